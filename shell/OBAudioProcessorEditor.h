#pragma once

#include <JuceHeader.h>

class OBAudioProcessor;

// The plug-in's editor window content.
class OBAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit OBAudioProcessorEditor (OBAudioProcessor&);
    ~OBAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Whether the on-screen keyboard plays from the computer keyboard: read
    // from the settings when the editor is built, set by the preferences at
    // once when they change.
    void setRespondsToComputerKeyboard (bool shouldRespond) { respondsToComputerKeyboard = shouldRespond; }
    bool getRespondsToComputerKeyboard() const noexcept { return respondsToComputerKeyboard; }

private:
    OBAudioProcessor& processor;
    bool respondsToComputerKeyboard = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBAudioProcessorEditor)
};
