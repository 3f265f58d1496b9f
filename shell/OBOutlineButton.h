#pragma once

#include <JuceHeader.h>

// A text button with a thin frame in a colour its owner sets.
class OBOutlineButton : public juce::TextButton
{
public:
    enum ColourIds
    {
        // Black until the owner sets it.
        outlineColourId = 0x2000100
    };

    using juce::TextButton::TextButton;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBOutlineButton)
};
