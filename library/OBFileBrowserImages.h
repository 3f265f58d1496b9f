#pragma once

#include <JuceHeader.h>

// The file browser's pictures, drawn from the embedded drawings into
// 100 x 100 images once per process and kept in the framework's image cache.
// Message thread.
class OBFileBrowserImages
{
public:
    static constexpr int size = 100;

    static juce::Image getThreeDots();      // a row's menu button
    static juce::Image getNewFolder();      // a folder with a plus sign
    static juce::Image getMenu();           // three horizontal bars
    static juce::Image getFilledStar();     // a favourite
    static juce::Image getOutlinedStar();   // not a favourite

    // Gives an image button the picture at full size (proportions kept) with
    // the opacities 1.0 normally, 0.8 under the mouse and 0.3 pressed.
    static void setButtonImage (juce::ImageButton&, const juce::Image&);

private:
    OBFileBrowserImages() = delete;
};
