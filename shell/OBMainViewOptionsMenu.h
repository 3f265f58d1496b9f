#pragma once

#include <JuceHeader.h>
#include <vector>
#include "processor/OBAudioProcessor.h"

class OBModalManager;

// The FILE... menu of the main view, the MIDI-learn menus of its controls and
// its keyboard commands. The menu is built ahead of time: the main view calls
// rebuild() whenever something it shows changes (MIDI learn, login, recent
// files, favourites, a preset load), so opening it costs nothing.
//
// Every item takes the next number from 1 in the order it is added; the
// action table maps a number to what it does. The table belongs to one
// rebuild: the menu shown hands its callback a copy of the table it was
// built with, so a rebuild while the menu is open cannot make a choice run
// another item.
//
// The view's own services (the editor's open and save, the XML viewer, the
// views, the panel's bounding boxes, its pictures) come through Host.
// Message thread only.
class OBMainViewOptionsMenu
{
public:
    struct MenuAction
    {
        int kind = 0;   // see Kind
        int value = 0;  // a command for `command`, a control index for `beginLearn`, a mapping for `removeMapping`
        juce::URL file; // for `openFile`
    };

    enum Kind
    {
        openFile = 1, command = 2, beginLearn = 4, cancelLearn = 5, removeMapping = 6, presetEditor = 8,
        midiInputSettings = 9, importInstrument = 11, about = 17, showSamplesFolder = 19, selectOnScaleTuning = 20,
        revertTuning = 21, remapA4 = 22, loadKbm = 23, loadScl = 24, browsePresets = 26, boundingBoxes = 27,
        myAccount = 28, screenshot = 29, screenshotWithoutBackground = 30, showPresetXml = 32
    };

    enum Command
    {
        load = -3, savePreset = -4, reload = -5, randomNotesTest = -6, preferences = -9, login = -10,
        logout = -12, clearRecent = -14, logConsole = -15
    };

    // A mapping the MIDI Learn submenu offers to remove.
    struct MidiLearnMapping
    {
        juce::ValueTree control;
        OBAudioProcessor::MidiLearnAssignment assignment;
    };

    struct Host
    {
        virtual ~Host() = default;
        virtual void openPresetFile() = 0;
        virtual void savePresetAs() = 0;
        virtual void showCodeViewer() = 0;
        virtual void setView (int view, bool forceClear) = 0;
        // F12: the sample editor shown, or put away again.
        virtual void toggleSampleEditor() = 0;
        virtual bool isShowingBoundingBoxes() = 0;
        virtual void setShowBoundingBoxes (bool) = 0;
        // The main view's whole area at the given scale, its background left
        // out when asked.
        virtual juce::Image renderView (float scale, bool withoutBackground) = 0;
        // The main view's size (the console is shown 20 smaller).
        virtual juce::Rectangle<int> getViewBounds() = 0;
        // Where the menus open, and who owns the choosers.
        virtual juce::Component& getFileButton() = 0;
        virtual juce::Component& getViewComponent() = 0;
    };

    OBMainViewOptionsMenu (OBAudioProcessor& processor, OBModalManager& modalManager, Host& host);
    ~OBMainViewOptionsMenu();

    // Builds the menu and its action table again from the current state.
    void rebuild();

    // Builds the menu again when the user was signed in or out since it was
    // built without a word to the listeners (a registration signs the new
    // account in silently, and the menu offered "Login..." to it, without
    // "My Account..." and "Logout..."). show() does this first.
    void rebuildIfSignInChanged();

    // Shows the menu under the FILE... button; the choice runs later.
    void show();

    // Runs item `itemNumber` of a table (the current one when none is given);
    // 0 and numbers without an entry do nothing.
    void handleMenuAction (int itemNumber);
    void handleMenuAction (int itemNumber, const std::vector<MenuAction>& actions,
                           const std::vector<MidiLearnMapping>& mappings);

    // The context menu of one control: kind 0 a preset control (its element),
    // -1 Global Tuning and -2 Global Volume (both on the `groups` element).
    void showMidiLearnMenu (int controlKind, const juce::ValueTree& control);
    juce::PopupMenu buildMidiLearnMenu (int controlKind, const juce::ValueTree& control) const;
    void handleMidiLearnMenuResult (int result, int controlKind, const juce::ValueTree& control);

    // The main view's keys; false for keys it leaves to the on-screen keyboard.
    bool keyPressed (const juce::KeyPress& key);

    const juce::PopupMenu& getMenu() const noexcept { return optionsMenu; }
    const std::vector<MenuAction>& getMenuActions() const noexcept { return menuActions; }
    const std::vector<MidiLearnMapping>& getMidiLearnMappings() const noexcept { return midiLearnMappings; }

    // The item number of the first item with this text (0 when none), for
    // tests and tools.
    int findItem (const juce::String& text) const;

    // The menu as an indented list of its items (ticks, disabled items,
    // shortcut texts and submenus shown), one line each.
    static juce::String describe (const juce::PopupMenu& menu);

    static constexpr const char* outOfBoundsMessage
        = "midiLearnRemoveMapping menu handler received an index that was out of bounds. This should never happen.";

    // The Remap A4 dialog's range; the tuning itself takes less.
    static constexpr double lowestReference = 50.0, highestReference = 12000.0;

private:
    void addMenuItem (juce::PopupMenu& menu, const juce::String& text, int kind, int value, const juce::URL& file,
                      const juce::String& shortcut, bool ticked);
    void addMidiLearnMenuEntry (juce::PopupMenu& midiLearnMenu, const juce::ValueTree& control, int index);
    juce::PopupMenu buildMidiLearnSubmenu();
    bool isLearnTarget (const juce::ValueTree& control) const;

    void remapReferenceFrequency();
    void chooseTuningFile (bool scale);
    void chooseInstrumentToImport();
    void saveScreenshot (bool withoutBackground);
    void writeScreenshot (const juce::File& target, bool withoutBackground);
    void toggleRandomNotes();

    OBAudioProcessor& processor;
    OBModalManager& modalManager;
    Host& host;

    juce::PopupMenu optionsMenu;
    std::vector<MenuAction> menuActions;
    std::vector<MidiLearnMapping> midiLearnMappings;
    bool builtSignedIn = false;        // the account entries' sign-in state

    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (OBMainViewOptionsMenu)
};
