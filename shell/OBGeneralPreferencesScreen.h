#pragma once

#include "instrument_ui/OBLabel.h"
#include "shell/OBSettingsScreen.h"
#include "shell/OBTextButton.h"

class OBAudioProcessor;
class OBPreferencesPanel;

// The "General" tab of the preferences dialog: the sample-library folder,
// whether the computer keyboard plays the on-screen keyboard, detailed
// logging with a way to the log folder, and MIDI output. Every change is
// written to the settings and saved at once; the first change the screen
// cannot save (a settings folder that cannot be written) is reported in a
// message, since the change then holds only until the program is closed.
//
// A typed library location is taken only when it names an existing folder
// (a relative one is stored as the absolute path it names; one starting
// with "%USERPROFILE%" as typed); anything else is refused with a message
// and the field goes back to the stored text.
//
// Each control carries a component ID (the names below) so that tests and
// tools find it. Message thread only.
class OBGeneralPreferencesScreen : public OBSettingsScreen,
                                   public juce::Button::Listener,
                                   public juce::TextEditor::Listener
{
public:
    OBGeneralPreferencesScreen (OBAudioProcessor*, OBPreferencesPanel*);
    ~OBGeneralPreferencesScreen() override;

    // Stores the field's text as the library folder when it names one, or
    // reverts the field.
    void applyTypedLibraryLocation();

    // Re-reads the stored library text and shows "Set" exactly while the
    // field differs from it.
    void updateSetButton();

    void buttonClicked (juce::Button*) override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    static constexpr const char* revertMessage =
        "The directory you entered does not exist. Reverting to previous value.";
    static constexpr const char* chooserTitle = "Select your sample library location...";
    static constexpr int labelWidth = 150, rowHeight = 30;

private:
    juce::String readStoredLibraryText() const;
    void showLibraryFolder (const juce::File& folder, const juce::String& address);
    // Says the location is no folder and shows the stored one again.
    void refuseLibraryLocation();

    OBAudioProcessor* const processor;
    OBPreferencesPanel* const panel;
    OBLabel title;
    OBLabel libraryLabel;
    juce::TextEditor libraryField;
    juce::String storedLibraryText;
    OBTextButton setButton { "Set" };
    OBTextButton browseButton { "Browse" };
    OBTextButton defaultButton { "Use Default" };
    OBLabel keyboardLabel;
    juce::ToggleButton keyboardToggle { "Enable input from computer keyboard" };
    OBLabel loggingLabel;
    juce::ToggleButton loggingToggle { "Enabled" };
    OBTextButton logFolderButton { "Open Log Folder" };
    OBLabel midiOutputLabel;
    juce::ToggleButton midiOutputToggle { "Enabled" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBGeneralPreferencesScreen)
};
