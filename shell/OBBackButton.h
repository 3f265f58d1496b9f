#pragma once

#include <JuceHeader.h>
#include "resources/OBBackButtonImage.h"

// The back arrow of the full-size dialogs: the compiled-in dotted arrow at
// its own size, full opacity normally, 0.8 under the mouse, 0.3 pressed.
class OBBackButton : public juce::ImageButton
{
public:
    OBBackButton();

    static juce::Image getImage();

    // The picture's size, which the button takes.
    static constexpr int imageWidth = OBBackButtonImage::width, imageHeight = OBBackButtonImage::height;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBBackButton)
};
