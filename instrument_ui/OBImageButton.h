#pragma once

#include <JuceHeader.h>

// An image button that keeps its own opacity for when it is disabled; the
// look-and-feel multiplies the image's opacity by it.
class OBImageButton : public juce::ImageButton
{
public:
    using juce::ImageButton::ImageButton;

    float disabledOpacity = 0.5f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBImageButton)
};
