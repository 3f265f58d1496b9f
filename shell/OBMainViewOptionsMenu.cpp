/*
 * Builds the main view's options menu and carries out the line chosen from it. rebuild() fills the
 * popup menu and a table of actions side by side; an item's ID is its row in that table counted
 * from one, which is how handleMenuAction() finds what to do. Lines that remove a MIDI mapping
 * point into a second table in a similar way. Menus, file choosers and text boxes answer later, so
 * their callbacks first test a shared flag that the destructor clears. The small MIDI learn menu
 * of a single control works with fixed IDs instead, and keyPressed() handles the shortcuts without
 * going through the tables.
 */
#include "shell/OBMainViewOptionsMenu.h"
#include "model/OBAsciiCase.h"

#include <algorithm>
#include "engine/OBTuningManager.h"
#include "model/OBPathHelpers.h"
#include "files/OBFileManager.h"
#include "files/OBFileReplace.h"
#include "library/OBDatabase.h"
#include "model/OBIdentifiers.h"
#include "model/OBValueHelpers.h"
#include "processor/OBLogger.h"
#include "shell/OBAboutBoxModal.h"
#include "shell/OBChooser.h"
#include "shell/OBConsoleLogModal.h"
#include "shell/OBModalManager.h"
#include "shell/OBSettingsModals.h"
#include "shell/OBSimpleTextboxModal.h"
#include "store/OBLoginModal.h"
#include "store/OBMyAccountModal.h"
#include "store/OBOnlineManager.h"

namespace id = OBIdentifiers;

namespace
{
    // Without a system dialog the framework's own shows every file; the
    // callers check what was chosen either way.
    juce::String patternsForPlatform (const juce::String& patterns)
    {
        return juce::FileChooser::isPlatformDialogAvailable() ? patterns : juce::String ("*");
    }

    // Both sides of MIDI learn use this test: the submenu to decide which children of the tab get
    // a line, and the beginLearn action to check the child it finds again.
    bool isPresetControl (const juce::ValueTree& tree)
    {
        return tree.hasType (id::labeled_knob) || tree.hasType (id::labeledKnob) || tree.hasType (id::control);
    }

    // Disabled lines carry numbers far above any table entry.
    constexpr int firstInformationItem = 1000000;
}

OBMainViewOptionsMenu::OBMainViewOptionsMenu (OBAudioProcessor& p, OBModalManager& manager, Host& h)
    : processor (p), modalManager (manager), host (h)
{
}

// Pending callbacks hold their own copy of the pointer to this flag, so they can still read it
// once this object is gone, and they return before touching any member.
OBMainViewOptionsMenu::~OBMainViewOptionsMenu()
{
    *alive = false;
}

//==============================================================================
void OBMainViewOptionsMenu::addMenuItem (juce::PopupMenu& menu, const juce::String& text, int kind, int value,
                                 const juce::URL& file, const juce::String& shortcut, bool ticked)
{
    // The row goes in first, so the size afterwards is the ID: the first item gets 1 and its
    // action sits in row 0. IDs must start at 1 because a popup menu reports 0 when it is
    // dismissed without a choice.
    menuActions.push_back ({ kind, value, file });
    juce::PopupMenu::Item item (text);
    item.itemID = (int) menuActions.size();
    item.isTicked = ticked;
    item.shortcutKeyDescription = shortcut;
    menu.addItem (item);
}

bool OBMainViewOptionsMenu::isLearnTarget (const juce::ValueTree& control) const
{
    // Value trees compare by the node they refer to, not by content, so two controls with equal
    // properties stay apart. The validity test matters because two invalid trees compare equal,
    // which would make a missing control match an empty target.
    return processor.isMidiLearnActive() && control.isValid() && processor.getMidiLearnTarget() == control;
}

void OBMainViewOptionsMenu::addMidiLearnMenuEntry (juce::PopupMenu& midiLearnMenu, const juce::ValueTree& control, int index)
{
    // The index means two things: for the groups tree it is one of the two learn constants, for a
    // control its position in the tab. handleMenuAction() takes 0 and above as a position, so the
    // constants have to be negative to be told apart. Any other combination adds no line.
    juce::String name;
    int kind = OBAudioProcessor::learnControl;
    if (control.hasType (id::groups))
    {
        if (index == OBAudioProcessor::learnMainTuning)
            name = "Global Tuning";
        else if (index == OBAudioProcessor::learnMainVolume)
            name = "Global Volume";
        else
            return;
        kind = index;
    }
    else if (isPresetControl (control) && index >= 0)
    {
        // A label that is present wins even when it is empty; the parameter name stands in only
        // when the property is missing. The third child labelled "Cutoff" reads "Control #3:
        // Cutoff", and with an empty label just "Control #3".
        auto text = control.getProperty (id::label).toString();
        if (! control.hasProperty (id::label))
            text = control.getProperty (id::parameterName).toString();
        name = "Control #" + juce::String (index + 1) + (text.isNotEmpty() ? ": " + text : juce::String());
    }
    else
        return;

    // The tree alone does not settle it: global volume and global tuning share the groups tree, so
    // the kind has to match as well.
    if (isLearnTarget (control) && processor.getMidiLearnKind() == kind)
        name << " (learn in progress)";

    const auto assignments = processor.getMidiLearnAssignments (kind, control);
    // A target without a mapping is a plain line that starts learning at once. With mappings the
    // same name becomes a submenu, which offers learning first and then one removal line per
    // assigned controller.
    if (assignments.empty())
    {
        addMenuItem (midiLearnMenu, name, beginLearn, index, {}, {}, false);
        return;
    }

    juce::PopupMenu entry;
    addMenuItem (entry, "Begin MIDI Learn", beginLearn, index, {}, {}, false);
    for (const auto& assignment : assignments)
    {
        // The size is read before the row is added below, so the action's value is the index that
        // row is about to get. Swapping the two statements would make each line point one row too
        // far.
        addMenuItem (entry, "Remove MIDI Mapping: CC# " + juce::String (assignment.ccNumber), removeMapping,
                     (int) midiLearnMappings.size(), {}, {}, false);
        midiLearnMappings.push_back ({ control, assignment });
    }
    midiLearnMenu.addSubMenu (name, entry);
}

juce::PopupMenu OBMainViewOptionsMenu::buildMidiLearnSubmenu()
{
    // The removal actions hold indexes into this table, so it is emptied and refilled in the same
    // pass as the action table that rebuild() clears.
    midiLearnMappings.clear();
    juce::PopupMenu learn;
    auto& instrument = processor.getInstrument();
    const auto groups = instrument.getGroupsTree();
    addMidiLearnMenuEntry (learn, groups, OBAudioProcessor::learnMainVolume);
    addMidiLearnMenuEntry (learn, groups, OBAudioProcessor::learnMainTuning);

    const auto tab = instrument.getUiTree().getChildWithName (id::tab);
    // The position counts every child of the tab, including those that get no line, because
    // beginLearn looks the control up with the same index. If children 0 and 2 are controls, the
    // menu shows #1 and #3.
    for (int i = 0; i < tab.getNumChildren(); ++i)
        if (const auto child = tab.getChild (i); isPresetControl (child))
            addMidiLearnMenuEntry (learn, child, i);

    // Cancelling is offered only while a learn is running, so starting or ending one has to be
    // followed by a rebuild for this line to come and go.
    if (processor.isMidiLearnActive())
    {
        learn.addSeparator();
        addMenuItem (learn, "Cancel MIDI Learn", cancelLearn, 0, {}, {}, false);
    }
    return learn;
}

void OBMainViewOptionsMenu::rebuild()
{
    // IDs are given out again from 1 on every rebuild, so a number taken from an earlier menu may
    // now mean another action. The menu and the table are cleared together to stay in step.
    optionsMenu.clear();
    menuActions.clear();
    auto& menu = optionsMenu;
    auto& fileManager = processor.getFileManager();

    addMenuItem (menu, "Load...", command, load, {}, {}, false);

    juce::PopupMenu recent;
    const auto& entries = fileManager.getRecentFiles().getEntries();
    // The URL travels inside the action, so the choice opens the file that was listed even if the
    // recent list has been reordered by then.
    for (const auto& entry : entries)
        addMenuItem (recent, entry.friendlyName, openFile, 0, entry.file, {}, false);
    if (! entries.isEmpty())
        recent.addSeparator();
    addMenuItem (recent, "Clear Menu", command, clearRecent, {}, {}, false);
    menu.addSubMenu ("Load Recent", recent);

    {
        // Libraries and presets are gathered into one list first, so that they are sorted
        // together. The stable sort keeps a library before a preset of the same name, as libraries
        // are added first.
        struct Favourite { juce::String name; juce::URL file; };
        std::vector<Favourite> favourites;
        auto& database = processor.getDatabase();
        for (const auto& library : database.getFavoriteSampleLibraries())
            favourites.push_back ({ library.name, library.fileUrl });
        for (const auto& preset : database.getFavoritePresets())
            if (! preset.fileUrl.isEmpty())
                favourites.push_back ({ preset.name, preset.fileUrl });
        // Exact text order: capitals before small letters.
        std::stable_sort (favourites.begin(), favourites.end(),
                          [] (const Favourite& a, const Favourite& b) { return a.name.compare (b.name) < 0; });

        juce::PopupMenu favouritesMenu;
        if (favourites.empty())
        {
            // These lines are added directly and not through addMenuItem(), so they take no row in
            // the action table. Their high IDs let findItem() and describe() tell them from lines
            // that do something.
            int info = firstInformationItem;
            for (auto* line : { "There are no favorites yet. Press BROWSE,", "then go to the FILE BROWSER tab. From",
                                "there you can mark some libraries as favorites." })
                favouritesMenu.addItem (info++, line, false);
        }
        // Whether a file exists is tested while the menu is built, so a favourite on a drive that
        // is plugged in later shows up after the next rebuild.
        for (const auto& favourite : favourites)
            if (favourite.file.isLocalFile() && favourite.file.getLocalFile().exists())
                addMenuItem (favouritesMenu, favourite.name, openFile, 0, favourite.file, {}, false);
        menu.addSubMenu ("Favorites", favouritesMenu);
    }

    addMenuItem (menu, "Reload", command, reload, {}, {}, false);
    addMenuItem (menu, "Browse Presets...", browsePresets, 0, {}, {}, false);
    addMenuItem (menu, "Show Samples Folder...", showSamplesFolder, 0, {}, {}, false);
    menu.addSeparator();

    // The state is remembered so that rebuildIfSignInChanged() can tell whether the account lines
    // still fit.
    builtSignedIn = processor.getOnlineManager().isUserLoggedIn();
    if (builtSignedIn)
    {
        addMenuItem (menu, "My Account...", myAccount, 0, {}, {}, false);
        addMenuItem (menu, "Logout...", command, logout, {}, {}, false);
    }
    else
        addMenuItem (menu, "Login...", command, login, {}, {}, false);
    menu.addSeparator();

    menu.addSubMenu ("MIDI Learn", buildMidiLearnSubmenu());
    addMenuItem (menu, "MIDI Input Settings...", midiInputSettings, 0, {}, {}, false);

    juce::PopupMenu tuning;
    addMenuItem (tuning, "Revert to Default Tuning", revertTuning, 0, {}, {}, false);
    addMenuItem (tuning, "Remap A4 (Midi Note 69) to frequency...", remapA4, 0, {}, {}, false);
    addMenuItem (tuning, "Load .kbm Keyboard Mapping...", loadKbm, 0, {}, {}, false);
    // The action carries no new value: the handler flips the setting as it stands when the line is
    // chosen. The tick shows the state at build time and is therefore refreshed by a rebuild.
    addMenuItem (tuning, "Load .scl Scale...", loadScl, 0, {}, {}, false);
    addMenuItem (tuning, "Select samples based on scale tuning", selectOnScaleTuning, 0, {}, {},
                 processor.getSelectSamplesBasedOnAdjustedTuning());
    menu.addSubMenu ("Tuning Settings", tuning);

    addMenuItem (menu, "Preferences...", command, preferences, {}, {}, false);
    addMenuItem (menu, "About...", about, 0, {}, {}, false);
    menu.addSeparator();

    juce::PopupMenu developer;
    addMenuItem (developer, "Save Preset...", command, savePreset, {}, {}, false);
    addMenuItem (developer, "Import EXS or SFZ File...", importInstrument, 0, {}, {}, false);
    developer.addSeparator();
    // The key names are only drawn beside the text; the keys themselves are handled in
    // keyPressed().
    addMenuItem (developer, "Preset Editor (beta)...", presetEditor, 0, {}, "F12", false);
    addMenuItem (developer, "Show Preset XML...", showPresetXml, 0, {}, "F11", false);
    developer.addSeparator();
    addMenuItem (developer, "Show Bounding Boxes", boundingBoxes, 0, {}, {}, host.isShowingBoundingBoxes());
    addMenuItem (developer, "Save Screenshot...", screenshot, 0, {}, {}, false);
    addMenuItem (developer, "Save Screenshot without BG...", screenshotWithoutBackground, 0, {}, {}, false);
    addMenuItem (developer, "Log Console...", command, logConsole, {}, {}, false);
    addMenuItem (developer, "Random Notes Test...", command, randomNotesTest, {}, {}, false);
    menu.addSubMenu ("Developer Tools", developer);
}

void OBMainViewOptionsMenu::rebuildIfSignInChanged()
{
    // Compares with the state the menu was built in, so a menu that still fits keeps its items and
    // their numbers.
    if (builtSignedIn != processor.getOnlineManager().isUserLoggedIn())
        rebuild();
}

void OBMainViewOptionsMenu::show()
{
    rebuildIfSignInChanged();

    // The callback keeps the table this menu was built with.
    auto weak = alive;
    // Asked before the menu opens, since an open popup can take the keyboard focus and change the
    // answer. The value is passed on together with the choice.
    const bool keysHere = modalManager.keysAreInThisWindow();
    // The call returns at once, and a rebuild may run while the menu is open, for instance when a
    // MIDI learn starts. That would renumber the member tables, so the result is looked up in the
    // copies captured here.
    optionsMenu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&host.getFileButton()),
                               [this, weak, keysHere, actions = menuActions, mappings = midiLearnMappings] (int result)
                               {
                                   // The flag is read through the captured pointer before anything
                                   // that needs this object.
                                   if (*weak)
                                       modalManager.actOnMenuChoice (keysHere, [&] { handleMenuAction (result, actions, mappings); });
                               });
}

int OBMainViewOptionsMenu::findItem (const juce::String& text) const
{
    // Searches the submenus too and returns the first line with exactly this text. Separators and
    // submenu headings are passed over by the test for a positive ID, information lines by the
    // upper limit. The 0 for no match is a number handleMenuAction() ignores.
    for (juce::PopupMenu::MenuItemIterator it (optionsMenu, true); it.next();)
        if (it.getItem().text == text && it.getItem().itemID > 0 && it.getItem().itemID < firstInformationItem)
            return it.getItem().itemID;
    return 0;
}

juce::String OBMainViewOptionsMenu::describe (const juce::PopupMenu& menu)
{
    // Gives one text line per item, indented by two spaces per level. The top of the options menu
    // reads "1 Load..." and then "Load Recent >", followed by the indented recent files.
    juce::String out;
    // A named std::function, because the lambda has to call itself for submenus and captures
    // itself by reference.
    std::function<void (const juce::PopupMenu&, int)> walk = [&] (const juce::PopupMenu& m, int depth)
    {
        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
        {
            const auto& item = it.getItem();
            out << juce::String::repeatedString ("  ", depth);
            if (item.isSeparator)
                out << "---";
            else
            {
                // Submenu headings and information lines are printed without a number, as neither
                // leads to an action.
                if (item.subMenu == nullptr && item.itemID < firstInformationItem)
                    out << item.itemID << " ";
                out << item.text;
                if (item.subMenu != nullptr)
                    out << " >";
                if (item.isTicked)
                    out << " [ticked]";
                if (! item.isEnabled)
                    out << " [disabled]";
                if (item.shortcutKeyDescription.isNotEmpty())
                    out << "  (" << item.shortcutKeyDescription << ")";
            }
            out << "\n";
            if (item.subMenu != nullptr)
                walk (*item.subMenu, depth + 1);
        }
    };
    walk (menu, 0);
    return out;
}

//==============================================================================
void OBMainViewOptionsMenu::handleMenuAction (int itemNumber)
{
    // Copies are needed here: several actions call rebuild(), which clears the member tables while
    // the other overload still works through references to the tables it was given.
    const auto actions = menuActions;
    const auto mappings = midiLearnMappings;
    handleMenuAction (itemNumber, actions, mappings);
}

void OBMainViewOptionsMenu::handleMenuAction (int itemNumber, const std::vector<MenuAction>& actions,
                                      const std::vector<MidiLearnMapping>& mappings)
{
    // Valid numbers run from 1 to the table's size. A dismissed menu gives 0 and does nothing, and
    // so does a number past the end.
    if (itemNumber <= 0 || itemNumber > (int) actions.size())
        return;

    // Item 3 is row 2, as IDs count from one.
    const auto action = actions[(size_t) itemNumber - 1];
    auto& fileManager = processor.getFileManager();
    auto& instrument = processor.getInstrument();

    switch (action.kind)
    {
        case openFile:
            if (! action.file.isEmpty())
                fileManager.loadFileWithInstallPrompt (action.file, false, false, OBLoadOrigin::user);
            break;

        case command:
            // For this kind the value is itself a code that picks the command; for other kinds it
            // is an index, or unused and 0.
            switch (action.value)
            {
                case load:            host.openPresetFile(); break;
                case savePreset:      host.savePresetAs(); break;
                case reload:          fileManager.reloadCurrentPreset(); break;
                case randomNotesTest: processor.toggleRandomNotesTest(); break;
                case preferences:     OBPreferencesModal::show (modalManager, processor); break;
                case login:
                    modalManager.showModal (std::make_shared<OBLoginModal> (processor, processor.getOnlineManager(), false),
                                            OBLoginModal::preferredWidth,
                                            OBLoginModal::preferredHeight (modalManager.getHeight()), true);
                    break;
                case logout:          processor.getOnlineManager().logout(); break;
                case clearRecent:     fileManager.getRecentFiles().clear(); break;
                case logConsole:
                {
                    const auto view = host.getViewBounds();
                    modalManager.showModal (std::make_shared<OBConsoleLogModal>(), view.getWidth() - 20,
                                            view.getHeight() - 20, true);
                    break;
                }
                default: break;
            }
            break;

        case beginLearn:
        {
            const int index = action.value;
            if (index >= 0)
            {
                // The control is looked up again in the current preset, which may have changed
                // since the menu was built. A position out of range gives an invalid tree, which
                // fails the type test like any other child that is no control, and nothing is
                // learned.
                const auto tab = instrument.getUiTree().getChildWithName (id::tab);
                const auto control = tab.getChild (index);
                if (! isPresetControl (control))
                    break;
                processor.startMidiLearn (control, OBAudioProcessor::learnControl);
            }
            else if (index == OBAudioProcessor::learnMainTuning || index == OBAudioProcessor::learnMainVolume)
                processor.startMidiLearn (instrument.getGroupsTree(), index);
            else
                break;
            // Puts the "learn in progress" mark and the cancel line into the menu. The breaks
            // above skip this, as nothing has changed then.
            rebuild();
            break;
        }

        case cancelLearn:
            processor.cancelMidiLearn();
            rebuild();
            break;

        case removeMapping:
            // The index belongs to the mappings handed in with the actions, not to the member
            // table, which a rebuild may have refilled in the meantime.
            if (action.value >= 0 && action.value < (int) mappings.size())
            {
                // Removes the assignment stored when the line was made, so it is the controller
                // named in the text even if the list of assignments has changed since.
                processor.removeMidiLearnBinding (mappings[(size_t) action.value].assignment);
                rebuild();
            }
            else
                OBLogger::logError (outOfBoundsMessage);
            break;

        case presetEditor:       host.setView (3, true); break;
        case midiInputSettings:  OBPerInstrumentUserSettingsModal::show (modalManager, processor); break;
        case importInstrument:   chooseInstrumentToImport(); break;
        case about:
            modalManager.showModal (std::make_shared<OBAboutBoxModal>(), OBAboutBoxModal::defaultWidth,
                                    OBAboutBoxModal::defaultHeight, true);
            break;
        case showSamplesFolder:  fileManager.revealSampleLibraryFolder(); break;
        case selectOnScaleTuning:
            processor.setSelectSamplesBasedOnAdjustedTuning (! processor.getSelectSamplesBasedOnAdjustedTuning());
            // The tick is fixed when the menu is built, so the flipped setting shows only after a
            // rebuild; the bounding boxes line below needs the same.
            rebuild();
            break;
        case revertTuning:       processor.getTuningManager().resetToDefault(); break;
        case remapA4:            remapReferenceFrequency(); break;
        case loadKbm:            chooseTuningFile (false); break;
        case loadScl:            chooseTuningFile (true); break;
        case browsePresets:      host.setView (2, true); break;
        case boundingBoxes:
            host.setShowBoundingBoxes (! host.isShowingBoundingBoxes());
            rebuild();
            break;
        case myAccount:
            modalManager.showModal (std::make_shared<OBMyAccountModal> (processor.getOnlineManager()), 400, 210, true);
            break;
        case screenshot:                  saveScreenshot (false); break;
        case screenshotWithoutBackground: saveScreenshot (true); break;
        case showPresetXml:               host.showCodeViewer(); break;
        default: break;
    }
}

//==============================================================================
void OBMainViewOptionsMenu::remapReferenceFrequency()
{
    auto weak = alive;
    modalManager.showModal (std::make_shared<OBSimpleTextboxModal> (
                                "Frequency for A 69", "Frequency for A", "440.0",
                                [this, weak] (bool confirmed, const juce::String& text)
                                {
                                    // The second test guards against a text box that is answered
                                    // after this object has gone.
                                    if (! confirmed || ! *weak)
                                        return;
                                    // Text that is no number reads NaN, outside the range;
                                    // a decimal comma is a point.
                                    const double hz = readLeadingNumber (typedNumberText (text));
                                    // Written as a negated "inside the range" because every
                                    // comparison with NaN is false: the inner test fails and the
                                    // function returns. The reversed form, below the lowest or
                                    // above the highest, would let NaN through.
                                    if (! (hz >= lowestReference && hz <= highestReference))
                                        return;
                                    // The tuning itself takes less and would ignore the
                                    // rest without a word: say why nothing changed.
                                    if (hz > OBTuningManager::maxReferenceFrequency)
                                    {
                                        // A frequency between the tuning's own maximum and the
                                        // wider limit tested above ends in this message, while one
                                        // beyond the wider limit is dropped silently.
                                        modalManager.showMessage ("Keyboard Mapping error: the reference frequency must lie between "
                                                                  + juce::String (OBTuningManager::minReferenceFrequency, 0) + " and "
                                                                  + juce::String (OBTuningManager::maxReferenceFrequency, 0) + " Hz.");
                                        return;
                                    }
                                    // The tuning manager reports a refusal by throwing. It is
                                    // caught here so that the exception does not leave the text
                                    // box's callback.
                                    try
                                    {
                                        processor.getTuningManager().setReferenceFrequency ((float) hz);
                                    }
                                    catch (const Tunings::TuningError& e)
                                    {
                                        modalManager.showMessage ("Keyboard Mapping error: " + juce::String (e.what()));
                                    }
                                }),
                            300, 110, true);
}

void OBMainViewOptionsMenu::chooseTuningFile (bool scale)
{
    // Serves both kinds of tuning file: the flag picks the title, the pattern, the starting
    // folder, the accepted extension, the loader and the wording of an error.
    OBChooser::Request request;
    request.title = scale ? "Select a Scala (.scl) file..." : "Select a Keyboard Mapping (.kbm) file...";
    request.patterns = patternsForPlatform (scale ? "*.scl" : "*.kbm");
    request.parent = &host.getViewComponent();
    // The next file is most often beside the one in use.
    auto& tuning = processor.getTuningManager();
    const auto inUse = scale ? tuning.getScaleFile() : tuning.getKeyboardMappingFile();
    // Without a file in use the request keeps its default starting place.
    if (inUse != juce::File())
        request.initialLocation = OBChooser::existingFolderFor (inUse.getParentDirectory());

    auto weak = alive;
    OBChooser::chooseFor (host.getViewComponent(), request, [this, weak, scale] (const juce::URL& chosen)
    {
        // An empty URL is not a local file either, so it ends here along with remote ones.
        if (! *weak || ! chosen.isLocalFile())
            return;
        const auto file = chosen.getLocalFile();
        // The dialog's pattern is no guarantee, as it is "*" when there is no platform dialog. A
        // file with another extension is ignored without a message.
        if (! OBAsciiCase::hasExtension (file, scale ? "scl" : "kbm"))
            return;
        // The loaders signal a bad file by exception; its text is shown behind a prefix that names
        // the kind of file.
        try
        {
            if (scale)
                processor.getTuningManager().loadSclFile (file);
            else
                processor.getTuningManager().loadKbmFile (file);
        }
        catch (const Tunings::TuningError& e)
        {
            modalManager.showMessage ((scale ? "Scale error: " : "Keyboard Mapping error: ") + juce::String (e.what()));
        }
    });
}

void OBMainViewOptionsMenu::chooseInstrumentToImport()
{
    OBChooser::Request request;
    request.title = "Select an EXS or SFZ file to import...";
    request.patterns = patternsForPlatform ("*.exs,*.sfz");
    request.parent = &host.getViewComponent();

    auto weak = alive;
    OBChooser::chooseFor (host.getViewComponent(), request, [this, weak] (const juce::URL& chosen)
    {
        if (! *weak || ! chosen.isLocalFile())
            return;
        // Exactly these letters: ".SFZ" is not taken.
        const auto extension = getFileTypeExtension (chosen.getLocalFile());
        // A file with any other extension is left alone without a message, which can happen when
        // the dialog lists every file.
        if (extension == ".exs")
            processor.getFileManager().importEXS (chosen);
        else if (extension == ".sfz")
            processor.getFileManager().importSFZ (chosen);
    });
}

void OBMainViewOptionsMenu::saveScreenshot (bool withoutBackground)
{
    OBChooser::Request request;
    request.title = withoutBackground ? "Save Screenshot (without Background Image)..." : "Save Screenshot...";
    // The flag also settles the format: PNG without the background, JPEG with it. The endings
    // passed on below and the choice of encoder in writeScreenshot() have to agree with this.
    request.patterns = patternsForPlatform (withoutBackground ? "*.png" : "*.jpg");
    request.flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                  | juce::FileBrowserComponent::warnAboutOverwriting;
    request.parent = &host.getViewComponent();

    auto weak = alive;
    OBChooser::chooseFor (host.getViewComponent(), request, [this, weak, withoutBackground] (const juce::URL& chosen)
    {
        if (! *weak || ! chosen.isLocalFile())
            return;
        // The picture is written to the file this call hands back, which need not be the chosen
        // one. That happens in a second callback, so the flag is tested once more there.
        modalManager.saveToChosenFile (chosen.getLocalFile(), withoutBackground ? ".png" : ".jpg;.jpeg",
                                       [this, weak, withoutBackground] (const juce::File& target)
        {
            if (*weak)
                writeScreenshot (target, withoutBackground);
        });
    });
}

void OBMainViewOptionsMenu::writeScreenshot (const juce::File& target, bool withoutBackground)
{
    const auto picture = host.renderView (2.0f, withoutBackground);
    // Without a picture nothing is written and an existing target stays as it is.
    if (! picture.isValid())
        return;

    // Written whole to a temporary file that then replaces the target, so
    // an older, longer picture leaves nothing behind it.
    juce::MemoryOutputStream bytes;
    juce::JPEGImageFormat jpeg;
    juce::PNGImageFormat png;
    // The cast gives both branches the common base type, so the reference binds to one of the two
    // encoders above; both must live until the writing is done.
    juce::ImageFileFormat& format = withoutBackground ? static_cast<juce::ImageFileFormat&> (png) : jpeg;
    // The picture is encoded in memory first, and a failure there skips the replacement, so the
    // target is not touched. Both failures end in the same message.
    if (! format.writeImageToStream (picture, bytes)
        || ! OBFileReplace::replaceWithData (target, bytes.getData(), bytes.getDataSize()))
        modalManager.showMessage ("The screenshot could not be saved to " + target.getFullPathName() + ".");
}

//==============================================================================
juce::PopupMenu OBMainViewOptionsMenu::buildMidiLearnMenu (int controlKind, const juce::ValueTree& control) const
{
    juce::PopupMenu menu;
    // Tree and kind are both compared, as several kinds can belong to one tree.
    const bool learning = isLearnTarget (control) && processor.getMidiLearnKind() == controlKind;
    menu.addItem (1, learning ? "MIDI Learn in progress" : "MIDI Learn", ! learning);
    if (learning)
        menu.addItem (2, "Cancel MIDI Learn");
    // Assignments are numbered in list order, so the third one gets 12.
    int n = 10;
    for (const auto& assignment : processor.getMidiLearnAssignments (controlKind, control))
        menu.addItem (n++, "Remove MIDI Automation: CC# " + juce::String (assignment.ccNumber));
    return menu;
}

void OBMainViewOptionsMenu::showMidiLearnMenu (int controlKind, const juce::ValueTree& control)
{
    auto weak = alive;
    // The control is captured by value. A copied tree refers to the same node, so the node stays
    // alive until the menu answers.
    buildMidiLearnMenu (controlKind, control)
        .showMenuAsync (juce::PopupMenu::Options(), [this, weak, controlKind, control] (int result)
                        {
                            if (*weak)
                                handleMidiLearnMenuResult (result, controlKind, control);
                        });
}

void OBMainViewOptionsMenu::handleMidiLearnMenuResult (int result, int controlKind, const juce::ValueTree& control)
{
    // A dismissed menu gives 0, which matches none of the branches.
    if (result == 1)
        processor.startMidiLearn (control, controlKind); // tells the listeners, which rebuild the menu
    else if (result == 2)
        processor.cancelMidiLearn();
    else if (result >= 10)
    {
        // The list is fetched again, as the menu kept no copy: result 12 means index 2. The bounds
        // test covers a list that has become shorter while the menu was open.
        const auto assignments = processor.getMidiLearnAssignments (controlKind, control);
        if (result - 10 < (int) assignments.size())
            processor.removeMidiLearnBinding (assignments[(size_t) (result - 10)]);
    }
}

//==============================================================================
bool OBMainViewOptionsMenu::keyPressed (const juce::KeyPress& key)
{
    // Returning true marks the key as used, and false lets it travel on to other components.
    const bool ctrl = key.getModifiers().isCtrlDown();
    const int code = key.getKeyCode();
    // Both letter cases are accepted, so the shortcut does not depend on which one the key code
    // arrives in.
    if (ctrl && (code == 'O' || code == 'o'))
    {
        host.openPresetFile();
        return true;
    }
    if (ctrl && (code == 'S' || code == 's'))
    {
        host.savePresetAs();
        return true;
    }
    // The function keys are compared by code alone, so they also work while a modifier is held.
    if (code == juce::KeyPress::F5Key)
    {
        processor.getFileManager().reloadCurrentPreset();
        return true;
    }
    if (code == juce::KeyPress::F11Key)
    {
        host.showCodeViewer();
        return true;
    }
    if (code == juce::KeyPress::F12Key)
    {
        host.toggleSampleEditor();
        return true;
    }
    return false;
}
