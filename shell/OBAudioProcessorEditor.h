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

private:
    OBAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBAudioProcessorEditor)
};
