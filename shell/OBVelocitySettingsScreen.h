#pragma once

#include "files/OBFileManager.h"
#include "instrument_ui/OBLabel.h"
#include "shell/OBGenericGraph.h"
#include "shell/OBNumericInput.h"
#include "shell/OBSettingsScreen.h"
#include "shell/OBTextButton.h"

class OBAudioProcessor;

// The "Velocity" tab: the five values of the instance's velocity curve and a
// graph of the curve the voices apply to note-on velocities. Edits change
// the running instance at once; only the two buttons write the settings
// file, as the defaults new instances start with. A state or preset loaded
// while the screen is open brings its own values, which the screen then
// shows (so that what it shows is what plays, and what "Save as User
// Default" stores). Message thread only.
class OBVelocitySettingsScreen : public OBSettingsScreen,
                                 public OBNumericInput::Listener,
                                 public OBFileManager::Listener
{
public:
    explicit OBVelocitySettingsScreen (OBAudioProcessor&);
    ~OBVelocitySettingsScreen() override;

    void numericInputValueChanged (OBNumericInput*, double newValue) override;
    void numericInputRightClicked (OBNumericInput*, const juce::MouseEvent&) override {}
    void presetRebuilt() override;
    void resized() override;

    void saveAsUserDefaultClicked();
    void restoreFactorySettingsClicked();

    OBGenericGraph& getGraph() noexcept { return graph; }
    OBNumericInput& getOutLowInput() noexcept { return outLow; }
    OBNumericInput& getOutHighInput() noexcept { return outHigh; }
    OBNumericInput& getCompressionInput() noexcept { return compression; }
    OBNumericInput& getDriveInput() noexcept { return drive; }
    OBNumericInput& getRandomInput() noexcept { return random; }
    OBTextButton& getSaveButton() noexcept { return saveButton; }
    OBTextButton& getRestoreButton() noexcept { return restoreButton; }

    static constexpr int graphSize = 200;

private:
    void readValues();

    OBAudioProcessor& processor;
    OBLabel title;
    OBNumericInput outLow, outHigh, compression, drive, random;
    OBGenericGraph graph;
    OBTextButton saveButton { saveDefaultText };
    OBTextButton restoreButton { restoreFactoryText };
    juce::Random spread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBVelocitySettingsScreen)
};
