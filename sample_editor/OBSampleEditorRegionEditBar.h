#pragma once

#include <JuceHeader.h>

#include "engine/OBSamplerSound.h"
#include "instrument_ui/OBSlider.h"
#include "shell/OBNumericInput.h"

// The strip of five fields above the mapper: the root note and the key and
// velocity ranges of the selected samples. It shows the first selected
// sample and writes every edit to all of them through the undo manager.
// Message thread only.
class OBSampleEditorRegionEditBar : public juce::Component,
                                    public juce::Button::Listener,
                                    public OBSlider::Listener,
                                    public juce::ValueTree::Listener,
                                    public OBSamplerSound::Listener
{
public:
    explicit OBSampleEditorRegionEditBar (juce::UndoManager* undoManager);
    ~OBSampleEditorRegionEditBar() override;

    void setSamples (const juce::Array<juce::ValueTree>& samples);
    void clear();
    const juce::Array<juce::ValueTree>& getSamples() const noexcept { return samples; }

    // Shows the property of the first sample (from the sample list, for
    // every property change of a sample element).
    void refreshField (const juce::Identifier& property);

    OBNumericInput rootNoteField, lowNoteField, highNoteField, lowVelocityField, highVelocityField;

    void resized() override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void buttonClicked (juce::Button*) override {}
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override {}
    void sliderRightClicked (OBSlider*, const juce::MouseEvent&) override {}
    void soundChanged (OBSamplerSound&) override {}

private:
    void resetRanges();
    void setRangeEndOnSamples (const juce::Identifier& property, int value);

    juce::Array<juce::ValueTree> samples;
    juce::UndoManager* undoManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSampleEditorRegionEditBar)
};
