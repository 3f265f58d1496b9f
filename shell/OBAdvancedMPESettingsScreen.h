#pragma once

#include "files/OBFileManager.h"
#include "instrument_ui/OBLabel.h"
#include "shell/OBGenericGraph.h"
#include "shell/OBNumericInput.h"
#include "shell/OBSettingsScreen.h"
#include "shell/OBTextButton.h"

class OBAudioProcessor;

// The "MPE" tab: the timbre and pressure sensitivities (-100..100) and the
// response curves the voices apply with them, x raised to an exponent
// between 0.001 and 20 (1 at sensitivity 0). Edits change the running
// instance at once; only the two buttons write the settings file. A state
// or preset loaded while the screen is open brings its own sensitivities,
// which the screen then shows. Message thread only.
class OBAdvancedMPESettingsScreen : public OBSettingsScreen,
                                    public OBNumericInput::Listener,
                                    public OBFileManager::Listener
{
public:
    explicit OBAdvancedMPESettingsScreen (OBAudioProcessor&);
    ~OBAdvancedMPESettingsScreen() override;

    void numericInputValueChanged (OBNumericInput*, double newValue) override;
    void numericInputRightClicked (OBNumericInput*, const juce::MouseEvent&) override {}
    void presetRebuilt() override;
    void resized() override;

    void saveAsUserDefaultClicked();
    void restoreFactorySettingsClicked();

    OBGenericGraph& getTimbreGraph() noexcept { return timbreGraph; }
    OBGenericGraph& getPressureGraph() noexcept { return pressureGraph; }
    OBNumericInput& getTimbreInput() noexcept { return timbre; }
    OBNumericInput& getPressureInput() noexcept { return pressure; }
    OBTextButton& getSaveButton() noexcept { return saveButton; }
    OBTextButton& getRestoreButton() noexcept { return restoreButton; }

    static constexpr int graphSize = 120;

private:
    // Shows the instance's two sensitivities and their curves.
    void readValues();

    // The voices' response curve for the sensitivity that `read` returns
    // when the curve is evaluated.
    std::function<float (float)> responseCurve (float (OBAudioProcessor::*read)() const noexcept);

    OBAudioProcessor& processor;
    OBLabel title;
    OBNumericInput timbre, pressure;
    OBGenericGraph timbreGraph, pressureGraph;
    OBTextButton saveButton { saveDefaultText };
    OBTextButton restoreButton { restoreFactoryText };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBAdvancedMPESettingsScreen)
};
