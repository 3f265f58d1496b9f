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

protected:
    // On a scaled screen the arrow is drawn from a picture with as many
    // pixels as the screen gives it, not enlarged from the 46 x 36 one.
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBBackButton)
};
