#pragma once

#include <JuceHeader.h>

class OBAudioProcessorEditor;
class OBMainViewScreen;

// The main view's background in pictures: shared by `ob-ui-shot --editor`
// and the main view's golden tests.
namespace OBShotBackground
{
    // "X,Y": two whole numbers of at least 0.
    bool parsePoint (const juce::String& text, juce::Point<int>& point);

    // Scrolls the preset's panel to the position as a user would (the panel
    // then moves the background by the same offset), and hides the
    // background as the screenshot without it does.
    void prepare (OBMainViewScreen&, juce::Point<int> scroll, bool hideBackground);

    // The editor painted at its own size, its main view prepared so.
    juce::Image render (OBAudioProcessorEditor&, juce::Point<int> scroll, bool hideBackground);
}
