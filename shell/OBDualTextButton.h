#pragma once

#include <JuceHeader.h>

// A button with two lines: a bold main text above a plain secondary text,
// both in the look-and-feel's default typeface.
class OBDualTextButton : public juce::Button
{
public:
    OBDualTextButton();

    void setMainText (const juce::String&);
    void setSecondaryText (const juce::String&);
    const juce::String& getMainText() const noexcept { return mainText; }
    const juce::String& getSecondaryText() const noexcept { return secondaryText; }

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    juce::String mainText, secondaryText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBDualTextButton)
};
