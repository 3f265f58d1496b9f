#pragma once

#include <JuceHeader.h>

// Grey, underlined text without a surface, for links to web pages. What a
// click does is the owner's (its listener or onClick).
class OBWebLinkButton : public juce::TextButton
{
public:
    static constexpr juce::uint32 textColourOn = 0xFF555555;
    static constexpr juce::uint32 textColourOff = 0xFF808080;

    OBWebLinkButton();

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBWebLinkButton)
};
