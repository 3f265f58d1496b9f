#pragma once

#include <JuceHeader.h>

#include "engine/OBSamplerSound.h"
#include "instrument_ui/OBSlider.h"
#include "sample_editor/OBSampleFileChooser.h"
#include "sample_editor/OBSamplePositions.h"
#include "sample_editor/OBWaveformComponent.h"
#include "shell/OBDualTextButton.h"
#include "shell/OBNumericInput.h"

class OBWaveCache;
class OBFileManager;

// Every editable attribute of the selected samples but their key and
// velocity ranges, around the first sample's waveform. It shows the first
// selected sample and writes each edit to all of them through the undo
// manager. A new file comes from the file dialog or a drop.
//
// Message thread; sound notifications from other threads are posted to it.
class OBSampleEditorSampleDetails : public juce::Component,
                                    public juce::Button::Listener,
                                    public OBSlider::Listener,
                                    public juce::ValueTree::Listener,
                                    public OBSamplerSound::Listener,
                                    public juce::FileDragAndDropTarget
{
public:
    static constexpr juce::uint32 waveformBackground = 0xE61A1A1A;

    OBSampleEditorSampleDetails (juce::AudioFormatManager& formatManager, juce::UndoManager* undoManager,
                                 OBWaveCache* sampleFileCache, OBFileManager* fileManager);
    ~OBSampleEditorSampleDetails() override;

    void setSamples (const juce::Array<juce::ValueTree>& samples, OBSamplerSound::Ptr sound);
    void clear();
    const juce::Array<juce::ValueTree>& getSamples() const noexcept { return samples; }
    OBSamplerSound* getSound() const noexcept { return sound.get(); }

    void refreshAll();
    void refreshField (const juce::Identifier& property);
    void refreshPositions();
    void refreshSample();

    void browseForSample();
    void setSamplePath (const juce::String& path);

    // The dialog browseForSample opens (the framework's unless replaced).
    void setFileChooser (std::unique_ptr<OBSampleFileChooser>);

    // The part of a path after its last "/" or "\" (all of it without one).
    static juce::String fileNameOf (const juce::String& path);

    OBWaveformComponent waveform;
    OBDualTextButton sampleButton, pitchTrackingButton;
    OBNumericInput rootNoteField, tuningField, seqPositionField, sampleStartField, sampleEndField,
                   lengthField, volumeField, panField;
    OBDualTextButton loopModeButton;
    OBNumericInput loopStartField, loopEndField, loopLengthField, crossfadeField;

    void resized() override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override {}
    void sliderRightClicked (OBSlider*, const juce::MouseEvent&) override {}
    void soundChanged (OBSamplerSound&) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    void setPropertyOnSamples (const juce::Identifier& property, const juce::var& value);
    void releaseSound();
    static bool isSampleFile (const juce::String& path);

    juce::AudioFormatManager* formatManager;
    juce::Array<juce::ValueTree> samples;
    juce::UndoManager* undoManager;
    OBWaveCache* sampleFileCache;
    OBFileManager* fileManager;
    OBSamplerSound::Ptr sound;
    std::unique_ptr<OBSampleFileChooser> fileChooser;

    OBSamplePositions::Input cached;
    double fileSampleRate = -1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSampleEditorSampleDetails)
};
