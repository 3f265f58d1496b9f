#pragma once

#include <JuceHeader.h>

class OBAudioProcessor;
class OBAudioProcessorEditor;
class OBModalManager;

// The editor's sample-editing view. Message thread only.
class OBSampleEditor : public juce::Component
{
public:
    OBSampleEditor (OBAudioProcessor&, OBAudioProcessorEditor&, OBModalManager&);
    ~OBSampleEditor() override;

    // Brings the view up to the loaded preset.
    void refresh();

    void paint (juce::Graphics&) override;

private:
    OBAudioProcessor& processor;
    OBAudioProcessorEditor& editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSampleEditor)
};
