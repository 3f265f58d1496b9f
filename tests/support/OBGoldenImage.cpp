/*
 * Turns a rendered picture into a gtest result by comparing it with a stored PNG. The component
 * and scene checks only render, then hand the picture to obMatchesGolden, which makes every
 * decision about files. That function either rewrites the golden and stops, or clears old failure
 * pictures, compares, and leaves new ones only when the check fails.
 */
#include "support/OBGoldenImage.h"

#include "OBUiShot.h"

#include <cstdlib>

juce::File obGoldenFolder()
{
    return juce::File (OB_SOURCE_DIR).getChildFile ("tests/golden");
}

juce::File obGoldenFailureFolder()
{
    return juce::File (OB_TEST_BINARY_DIR).getChildFile ("golden-failures");
}

::testing::AssertionResult obMatchesGolden (const juce::Image& actual, const juce::String& name, OBGoldenOptions options)
{
    // Tested before the update branch, so an empty rendering can never replace a golden.
    if (! actual.isValid())
        return ::testing::AssertionFailure() << "nothing was rendered for golden \"" << name << "\"";

    const auto golden = obGoldenFolder().getChildFile (name + ".png");
    const auto* update = std::getenv ("OB_UPDATE_GOLDEN");

    // Only the exact value "1" switches to rewriting; "0", "true" or an empty value still
    // compares.
    if (update != nullptr && juce::String (update) == "1")
    {
        if (const auto written = OBUiShot::writePng (actual, golden); written.failed())
            return ::testing::AssertionFailure() << written.getErrorMessage();
        return ::testing::AssertionSuccess() << "rewrote " << golden.getFullPathName();
    }

    const auto failures = obGoldenFailureFolder();
    const auto actualFile = failures.getChildFile (name + ".actual.png");
    const auto diffFile = failures.getChildFile (name + ".diff.png");
    // Pictures from an earlier failure go first, so after a pass none remain under this name.
    actualFile.deleteFile();
    diffFile.deleteFile();

    const auto expected = OBUiShot::readPng (golden);
    if (! expected.isValid())
    {
        OBUiShot::writePng (actual, actualFile);
        return ::testing::AssertionFailure() << "no golden " << golden.getFullPathName()
                                             << " (actual picture in " << actualFile.getFullPathName()
                                             << "; OB_UPDATE_GOLDEN=1 writes it)";
    }

    // The size test stands apart from the pixel count: a picture of another size fails however
    // many differing pixels are allowed. With matching sizes and an allowance of 3, 3 differing
    // pixels pass and 4 fail.
    const auto comparison = OBUiShot::compareImages (actual, expected, options.tolerance);
    if (comparison.sizesMatch && comparison.differingPixels <= options.allowedDifferingPixels)
        return ::testing::AssertionSuccess();

    OBUiShot::writePng (actual, actualFile);
    if (comparison.diff.isValid())
        OBUiShot::writePng (comparison.diff, diffFile);

    auto failure = ::testing::AssertionFailure();
    failure << "golden \"" << name << "\": ";
    if (! comparison.sizesMatch)
        failure << "actual " << actual.getWidth() << "x" << actual.getHeight() << ", golden "
                << expected.getWidth() << "x" << expected.getHeight();
    else
        failure << comparison.describe() << ", tolerance " << options.tolerance;
    failure << "; actual " << actualFile.getFullPathName();
    if (comparison.diff.isValid())
        failure << ", diff " << diffFile.getFullPathName();
    return failure;
}

::testing::AssertionResult obComponentMatchesGolden (juce::Component& component, int width, int height,
                                                     const juce::String& name, OBGoldenOptions options)
{
    return obMatchesGolden (OBUiShot::renderComponent (component, width, height), name, options);
}

::testing::AssertionResult obSceneMatchesGolden (const juce::String& sceneName, OBGoldenOptions options)
{
    // Looked up before rendering, so a misspelt name is reported as an unknown scene. The scene's
    // name also serves as the golden's file name.
    if (OBUiShot::findScene (sceneName) == nullptr)
        return ::testing::AssertionFailure() << "ob-ui-shot has no scene \"" << sceneName << "\"";

    return obMatchesGolden (OBUiShot::renderScene (sceneName), sceneName, options);
}
