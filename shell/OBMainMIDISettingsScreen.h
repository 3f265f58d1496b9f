#pragma once

#include "files/OBFileManager.h"
#include "instrument_ui/OBLabel.h"
#include "instrument_ui/OBSlider.h"
#include "shell/OBSettingsScreen.h"

class OBAudioProcessor;
class OBInstrument;

// The "Main" tab of the MIDI input settings: the preset's global tuning and
// the global MIDI settings (MPE, member channels, input channel, the two
// pitch-bend ranges). Every change takes effect at once; the MIDI settings
// are applied to the engine and saved as they change, the tuning is written
// to the preset only. Rows of the mode MPE is not in are hidden. The tuning
// follows the preset while the screen is open (a host automating it, a state
// or preset loaded), and so does a pitch-bend range the preset sets.
//
// Each control carries a component ID (the names below) so that tests and
// tools find it. Message thread only.
class OBMainMIDISettingsScreen : public OBSettingsScreen,
                                 public juce::Button::Listener,
                                 public OBSlider::Listener,
                                 public OBFileManager::Listener,
                                 private juce::ValueTree::Listener
{
public:
    explicit OBMainMIDISettingsScreen (OBAudioProcessor&);
    ~OBMainMIDISettingsScreen() override;

    // Shows the rows of the current MPE mode and names the master range.
    void updateMpeVisibility();

    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderRightClicked (OBSlider*, const juce::MouseEvent&) override {}
    void presetRebuilt() override;
    void resized() override;

    static juce::String mpeChannelsText (double value);
    static juce::String inputChannelText (double value);

    // The values typed into the two channel boxes, read the way the boxes
    // show them, so that a shown text edited gives what it names: "Channel 5"
    // (or a bare 5) is channel 5 and "All Channels" is 0; a channel range
    // ("Channels: 2 - 9") is the member count it spans, a bare number the
    // count itself. A text without a number gives `current` back.
    static double mpeChannelsValue (const juce::String& text, double current);
    static double inputChannelValue (const juce::String& text, double current);

    static constexpr int rowHeight = 30;
    static constexpr int labelWidth = 210;
    static constexpr int textBoxWidth = 90, textBoxHeight = 20;
    static constexpr int bubbleTimeoutMs = 2000;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    // Shows the preset's tuning when it differs from the slider's value.
    void showTuning();

    // Writes a MIDI setting through the processor (which applies and saves)
    // only when it differs from the stored one or is not stored yet: the
    // engine releases sounding notes whenever its MIDI layout is set.
    void writeIfChanged (const char* key, int value, void (OBAudioProcessor::*setter) (int));

    OBAudioProcessor& processor;
    OBInstrument& instrument;
    juce::ValueTree groupsTree;   // the preset's, listened to for the tuning

    OBLabel title;
    OBLabel tuningLabel;
    OBSlider tuningSlider;
    OBLabel mpeLabel;
    juce::ToggleButton mpeToggle { "Enabled" };
    OBLabel mpeChannelsLabel;
    OBSlider mpeChannelsSlider;
    OBLabel inputChannelLabel;
    OBSlider inputChannelSlider;
    OBLabel masterBendLabel;
    juce::Slider masterBendSlider;
    OBLabel noteBendLabel;
    juce::Slider noteBendSlider;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBMainMIDISettingsScreen)
};
