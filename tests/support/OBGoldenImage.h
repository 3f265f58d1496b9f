#pragma once

#include <JuceHeader.h>
#include <gtest/gtest.h>

// Golden-image checks for user-interface tests.
//
// A rendered picture is compared with tests/golden/NAME.png: a pixel counts
// as differing when a channel differs by more than `tolerance`, and the check
// passes while at most `allowedDifferingPixels` differ. On failure the actual
// picture and a diff (differing pixels in red) are written to
// BUILD/golden-failures/NAME.actual.png and NAME.diff.png.
//
// With OB_UPDATE_GOLDEN=1 in the environment the golden is rewritten from
// the actual picture instead (and the check passes); nothing else ever
// writes into tests/golden/. Look at each new golden before committing it.
struct OBGoldenOptions
{
    int tolerance = 8;
    int allowedDifferingPixels = 0;
};

juce::File obGoldenFolder();
juce::File obGoldenFailureFolder();

::testing::AssertionResult obMatchesGolden (const juce::Image& actual, const juce::String& name,
                                            OBGoldenOptions options = {});

// Renders the component with ob-ui-shot's renderer (the program's
// look-and-feel, embedded fonts only) at width x height, then compares.
::testing::AssertionResult obComponentMatchesGolden (juce::Component&, int width, int height,
                                                     const juce::String& name, OBGoldenOptions options = {});

// Renders one of ob-ui-shot's registered scenes at its default size.
::testing::AssertionResult obSceneMatchesGolden (const juce::String& sceneName, OBGoldenOptions options = {});
