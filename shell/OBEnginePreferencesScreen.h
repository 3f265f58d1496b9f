#pragma once

#include "instrument_ui/OBLabel.h"
#include "shell/OBSettingsScreen.h"

class OBAudioProcessor;

// The "Engine" tab of the preferences dialog: the sampling engine's mode,
// the disk-streaming buffer sizes, the voice count, idle effects and an
// estimate of the memory in use. The changes stay in the controls and are
// applied, once, when the screen is destroyed (another tab is shown or the
// dialog closes), and only when something was touched.
//
// Each control carries a component ID (the names below) so that tests and
// tools find it. Message thread only.
class OBEnginePreferencesScreen : public OBSettingsScreen,
                                  public juce::Button::Listener,
                                  public juce::Slider::Listener
{
public:
    explicit OBEnginePreferencesScreen (OBAudioProcessor*);
    ~OBEnginePreferencesScreen() override;

    // The mode toggles only without "Auto"; the buffer sliders only without
    // "Auto" and with "Disk Streaming".
    void updateEnabledStates();

    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    // The estimate as the field shows it: two decimals and " MB".
    static juce::String memoryText (float mebibytes);

    static constexpr int modeRadioGroup = 1001;
    static constexpr int labelWidth = 200, rowHeight = 30;
    static constexpr int textBoxWidth = 80, textBoxHeight = 20;

private:
    bool engineSettingsChanged = false;
    OBAudioProcessor* const processor;
    OBLabel title;
    OBLabel effectsLabel;
    juce::ToggleButton effectsToggle { "Disable when not in use" };
    OBLabel maxVoicesLabel;
    juce::Slider maxVoicesSlider;
    OBLabel modeLabel;
    juce::ToggleButton autoToggle { "Auto" };
    juce::ToggleButton ramToggle { "RAM" };
    juce::ToggleButton diskToggle { "Disk Streaming" };
    OBLabel preloadLabel;
    juce::Slider preloadSlider;
    OBLabel readBufferLabel;
    juce::Slider readBufferSlider;
    OBLabel memoryLabel;
    juce::TextEditor memoryField;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBEnginePreferencesScreen)
};
