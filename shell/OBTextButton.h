#pragma once

#include <JuceHeader.h>

// A text button that keeps its own opacity for when it is disabled; the
// look-and-feel draws its surface and text with it.
class OBTextButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    float disabledOpacity = 0.5f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBTextButton)
};
