/*
 * Builds the general preferences page and passes each change on to the processor or its file
 * manager, then reports the settings as unsaved. The library location can be typed, browsed for or
 * reset to the default. Typed text takes effect only through the Set button or the Return key, and
 * storedLibraryText holds the stored value it is compared with. updateSetButton shows Set only
 * while the two differ, and a refused location puts the stored text back.
 */
#include "shell/OBGeneralPreferencesScreen.h"

#include "files/OBDesktopOpener.h"
#include "files/OBFileManager.h"
#include "files/OBLibraryManager.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"
#include "shell/OBAudioProcessorEditor.h"
#include "shell/OBChooser.h"
#include "shell/OBModalManager.h"
#include "shell/OBSettingsPanel.h"

namespace
{
    // Text beginning with this is stored as typed, for example "%USERPROFILE%/Samples", and not as
    // the folder it resolves to.
    constexpr const char* profilePlaceholder = "%USERPROFILE%";
}

// p must not be null, as it is used throughout without a check. owner may be null; then refusals
// are made without a message.
OBGeneralPreferencesScreen::OBGeneralPreferencesScreen (OBAudioProcessor* p, OBPreferencesPanel* owner)
    : processor (p), panel (owner)
{
    jassert (processor != nullptr);

    setUpTitle (title, "General Preferences");
    addAndMakeVisible (title);

    libraryLabel.setText ("Library Location:", juce::dontSendNotification);
    libraryLabel.setName ("SampleLibraryLocationLabel");
    setUpRowLabel (libraryLabel, "Sample Library Location ");
    setUpRowLabel (keyboardLabel, "Onscreen keyboard:");
    keyboardLabel.setName ("RespondsToComputerKeyboardInputLabel");
    setUpRowLabel (loggingLabel, "Detailed Logging:");
    loggingLabel.setName ("RespondsToComputerKeyboardInputLabel");
    setUpRowLabel (midiOutputLabel, "MIDI Output");
    midiOutputLabel.setName ("midiOutputInputLabel");
    for (auto* label : { &libraryLabel, &keyboardLabel, &loggingLabel, &midiOutputLabel })
        addAndMakeVisible (*label);

    libraryField.setComponentID ("libraryField");
    libraryField.setMultiLine (false);
    libraryField.setJustification (juce::Justification::centredLeft);
    // The field is filled before its listener is added and without notification, so opening the
    // page does not count as an edit.
    storedLibraryText = readStoredLibraryText();
    libraryField.setText (storedLibraryText, juce::dontSendNotification);
    libraryField.addListener (this);
    addAndMakeVisible (libraryField);

    setButton.setComponentID ("set");
    browseButton.setComponentID ("browse");
    defaultButton.setComponentID ("useDefault");
    logFolderButton.setComponentID ("openLogFolder");
    keyboardToggle.setComponentID ("keyboard");
    loggingToggle.setComponentID ("logging");
    midiOutputToggle.setComponentID ("midiOutput");

    // Without notification, as these calls only mirror the present settings; a notified change
    // could write them back and report them as unsaved.
    keyboardToggle.setToggleState (processor->getOnscreenKeyboardRespondsToComputerKeyboard(), juce::dontSendNotification);
    loggingToggle.setToggleState (processor->isDetailedLoggingEnabled(), juce::dontSendNotification);
    midiOutputToggle.setToggleState (processor->isMidiOutputEnabled(), juce::dontSendNotification);

    // Added without being made visible, unlike the other buttons; updateSetButton decides when it
    // appears.
    addChildComponent (setButton);
    for (juce::Button* button : { (juce::Button*) &browseButton, (juce::Button*) &defaultButton,
                                  (juce::Button*) &keyboardToggle, (juce::Button*) &loggingToggle,
                                  (juce::Button*) &logFolderButton, (juce::Button*) &midiOutputToggle })
        addAndMakeVisible (*button);
    for (juce::Button* button : { (juce::Button*) &setButton, (juce::Button*) &browseButton,
                                  (juce::Button*) &defaultButton, (juce::Button*) &keyboardToggle,
                                  (juce::Button*) &loggingToggle, (juce::Button*) &logFolderButton,
                                  (juce::Button*) &midiOutputToggle })
        button->addListener (this);

    updateSetButton();
}

OBGeneralPreferencesScreen::~OBGeneralPreferencesScreen()
{
    libraryField.removeListener (this);
    for (juce::Button* button : { (juce::Button*) &setButton, (juce::Button*) &browseButton,
                                  (juce::Button*) &defaultButton, (juce::Button*) &keyboardToggle,
                                  (juce::Button*) &loggingToggle, (juce::Button*) &logFolderButton,
                                  (juce::Button*) &midiOutputToggle })
        button->removeListener (this);
}

// Returns the text as stored, with any placeholder unexpanded, so that it can be compared with the
// field. The file manager's current folder stands in when there is no settings object or no stored
// value.
juce::String OBGeneralPreferencesScreen::readStoredLibraryText() const
{
    const auto fallback = processor->getFileManager().getSampleLibraryFolder();
    if (auto* settings = processor->getUserSettings())
        return settings->getValue (OBLibraryManager::sampleLibraryDirectoryKey, fallback);
    return fallback;
}

void OBGeneralPreferencesScreen::applyTypedLibraryLocation()
{
    const auto typed = libraryField.getText();
    const auto folder = OBLibraryManager::resolveFolderText (typed);

    // Only a folder can hold the libraries. A relative text would name a
    // different folder in each host (each has its own working directory),
    // so the folder it names now is stored; the placeholder names the home
    // folder wherever it is read, so that text is kept as typed.
    if (folder != juce::File() && folder.isDirectory())
    {
        // Typing "Samples" while the working folder is /home/user stores "/home/user/Samples", and
        // the field is then rewritten to show that.
        const auto stored = typed.startsWith (profilePlaceholder) ? typed : folder.getFullPathName();
        processor->getFileManager().setSampleLibraryDirectory (stored, {});
        if (stored != typed)
            libraryField.setText (stored, juce::dontSendNotification);
        reportUnsavedSettings (processor->getGlobalSettings());
    }
    else
    {
        refuseLibraryLocation();
    }
    // Needed after both outcomes: it reads the stored text again and hides Set when the field now
    // matches it.
    updateSetButton();
}

// Shared by typed and browsed locations. The field goes back to the text last read from the
// settings, even when there is no modal manager to show the message.
void OBGeneralPreferencesScreen::refuseLibraryLocation()
{
    if (auto* manager = panel != nullptr ? panel->getModalManager() : nullptr)
        manager->showMessage (revertMessage);
    libraryField.setText (storedLibraryText, juce::sendNotification);
}

// Reads the setting again each time, since it may have changed since the last comparison. A new
// layout is made only when the button appears or disappears, because the first row has a place for
// it only while it is visible.
void OBGeneralPreferencesScreen::updateSetButton()
{
    storedLibraryText = readStoredLibraryText();
    const bool differs = libraryField.getText() != storedLibraryText;
    if (setButton.isVisible() != differs)
    {
        setButton.setVisible (differs);
        resized();
    }
}

// The setting is stored before the field changes, because the field's listener compares the new
// text with what is stored. In the other order, Set would appear for a folder already in use.
void OBGeneralPreferencesScreen::showLibraryFolder (const juce::File& folder, const juce::String& address)
{
    processor->getFileManager().setSampleLibraryDirectory (folder.getFullPathName(), address);
    libraryField.setText (folder.getFullPathName(), juce::sendNotification);
    reportUnsavedSettings (processor->getGlobalSettings());
}

void OBGeneralPreferencesScreen::buttonClicked (juce::Button* button)
{
    if (button == &setButton)
    {
        applyTypedLibraryLocation();
    }
    else if (button == &browseButton)
    {
        OBChooser::Request request;
        request.title = chooserTitle;
        // It opens where the setting points, not in the working folder.
        request.initialLocation = OBChooser::existingFolderFor (OBLibraryManager::resolveFolderText (readStoredLibraryText()));
        request.patterns = "*";
        request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
        request.parent = this;
        // The answer comes only while this screen exists.
        OBChooser::chooseFor (*this, request, [this] (const juce::URL& chosen)
        {
            // The framework's own folder chooser also takes the name of an
            // existing file typed in: refused as a typed one is.
            const auto folder = chosen.getLocalFile();
            // A path that is neither a folder nor empty names something unusable and is refused
            // with the message. An empty path names nothing, so the setting and field stay as they
            // are.
            if (folder.isDirectory())
                showLibraryFolder (folder, chosen.toString (false));
            else if (folder.getFullPathName().isNotEmpty())
                refuseLibraryLocation();
        });
    }
    else if (button == &defaultButton)
    {
        const auto folder = processor->getFileManager().getDefaultSampleLibraryFolder();
        showLibraryFolder (folder, juce::URL (folder).toString (false));
    }
    else if (button == &keyboardToggle)
    {
        // The choice is stored in the processor and also applied to the open editor, so it works
        // at once. With no editor open the cast gives nullptr and only the stored value changes.
        const bool on = keyboardToggle.getToggleState();
        processor->setOnscreenKeyboardRespondsToComputerKeyboard (on);
        if (auto* editor = dynamic_cast<OBAudioProcessorEditor*> (processor->getActiveEditor()))
            editor->setRespondsToComputerKeyboard (on);
        reportUnsavedSettings (processor->getGlobalSettings());
    }
    else if (button == &loggingToggle)
    {
        processor->setDetailedLoggingEnabled (loggingToggle.getToggleState());
        reportUnsavedSettings (processor->getGlobalSettings());
    }
    else if (button == &logFolderButton)
    {
        // Does nothing when no logger exists; opening the folder changes no setting, so nothing is
        // reported as unsaved.
        if (auto* logger = OBLogger::getInstance())
            OBDesktopOpener::showFolder (logger->getLogFolder());
    }
    else if (button == &midiOutputToggle)
    {
        processor->setMidiOutputEnabled (midiOutputToggle.getToggleState());
        reportUnsavedSettings (processor->getGlobalSettings());
    }
}

// Reached by typing and also by setText calls that notify, which is how a folder shown by code
// updates the Set button.
void OBGeneralPreferencesScreen::textEditorTextChanged (juce::TextEditor&)
{
    updateSetButton();
}

// Does the same as the Set button, but also works while that button is hidden.
void OBGeneralPreferencesScreen::textEditorReturnKeyPressed (juce::TextEditor&)
{
    applyTypedLibraryLocation();
}

void OBGeneralPreferencesScreen::resized()
{
    using Item = juce::FlexItem;
    juce::FlexBox rows[4];
    for (auto& row : rows)
        row.flexDirection = juce::FlexBox::Direction::row;

    // Margins are given as top, right, bottom, left, so these helpers add space only to the right
    // of an item.
    const auto label = [] (juce::Component& c) { return Item (c).withWidth ((float) labelWidth).withMargin ({ 0.0f, 5.0f, 0.0f, 0.0f }); };
    const auto fixed = [] (juce::Component& c, float width, float right) { return Item (c).withWidth (width).withMargin ({ 0.0f, right, 0.0f, 0.0f }); };
    const auto grow = [] (juce::Component& c) { return Item (c).withFlex (1.0f).withMargin ({ 0.0f, 5.0f, 0.0f, 0.0f }); };

    rows[0].items.add (label (libraryLabel));
    rows[0].items.add (grow (libraryField));
    // Set takes 50 pixels with its margin, all of it from the growing field. Besides the label and
    // the field themselves, the row uses 190 pixels without the button (5 + 5 + 90 + 90) and 240
    // with it.
    if (setButton.isVisible())
        rows[0].items.add (fixed (setButton, 40.0f, 10.0f));
    rows[0].items.add (fixed (browseButton, 80.0f, 10.0f));
    rows[0].items.add (fixed (defaultButton, 80.0f, 10.0f));

    rows[1].items.add (label (keyboardLabel));
    rows[1].items.add (grow (keyboardToggle));

    rows[2].items.add (label (loggingLabel));
    rows[2].items.add (fixed (loggingToggle, 80.0f, 5.0f));
    rows[2].items.add (fixed (logFolderButton, 120.0f, 10.0f));
    // An empty item takes up the rest of the row, so the toggle and the folder button keep their
    // fixed widths.
    rows[2].items.add (Item().withFlex (1.0f));

    rows[3].items.add (label (midiOutputLabel));
    rows[3].items.add (grow (midiOutputToggle));

    // The rows are passed by address and are local, so the layout has to be finished within this
    // call.
    layOutColumn (getLocalBounds(), title, { &rows[0], &rows[1], &rows[2], &rows[3] }, (float) rowHeight, 5.0f);
}
