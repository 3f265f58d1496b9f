/*
 * Drives the options menu by item text and checks the menu lines, the processor state, the dialogs
 * opened and the calls made on the view. A test rebuilds the menu, looks up an item's number and
 * hands it to handleMenuAction, which finds the action in the table of that build; a number is
 * therefore valid only together with its own tables. File choosers are replaced by a fake that
 * records requests and answers on demand. The last two tests go further: one sends keys through a
 * real editor, the other sends MIDI through processBlock to a learned knob.
 */
#include <gtest/gtest.h>
#include "engine/OBTuningManager.h"
#include "files/OBFileManager.h"
#include "library/OBDatabase.h"
#include "model/OBIdentifiers.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"
#include "shell/OBModalTestSupport.h"
#include "shell/OBMainViewOptionsMenu.h"
#include "shell/OBSimpleMessageModal.h"
#include "shell/OBSimpleTextboxModal.h"
#include "store/OBMyAccountModal.h"
#include "support/OBFakeChooser.h"
#include "support/OBMessagePump.h"
#include "support/OBProcessorTestSupport.h"
#include "support/OBScratchFolder.h"

namespace id = OBIdentifiers;

// The FILE... menu on a real processor, with a real library database in the
// scratch home folder for the favourites. The view's own services are a
// recording stand-in.
namespace
{
    // Stands in for the main view: each request adds a short text to calls, in order, so a test
    // can compare a whole sequence as one string. The plain getters add nothing, because a rebuild
    // may ask them at any time.
    struct RecordingHost : public OBMainViewOptionsMenu::Host
    {
        void openPresetFile() override { calls.add ("open"); }
        void savePresetAs() override { calls.add ("save"); }
        void showCodeViewer() override { calls.add ("xml"); }
        // A forced switch to view 2 is recorded as "view 2 clear".
        void setView (int view, bool force) override { calls.add ("view " + juce::String (view) + (force ? " clear" : "")); }
        void toggleSampleEditor() override { calls.add ("sample editor"); }
        bool isShowingBoundingBoxes() override { return boxes; }
        void setShowBoundingBoxes (bool b) override { boxes = b; calls.add (b ? "boxes on" : "boxes off"); }
        juce::Image renderView (float scale, bool withoutBackground) override
        {
            calls.add ("render " + juce::String (scale, 1) + (withoutBackground ? " without background" : ""));
            // Scale 2 gives an 80 x 40 image, which lets the screenshot test recognise the scale
            // from the saved file.
            juce::Image image (juce::Image::ARGB, (int) (40 * scale), (int) (20 * scale), true);
            juce::Graphics (image).fillAll (juce::Colours::orange);
            return image;
        }
        juce::Rectangle<int> getViewBounds() override { return { 0, 0, 812, 375 }; }
        juce::Component& getFileButton() override { return button; }
        juce::Component& getViewComponent() override { return view; }

        juce::StringArray calls;
        bool boxes = false;
        juce::Component button, view;
    };

    // Gives each test a fresh processor and menu over a recording view. Dialogs go to the manager
    // inside host, where the helpers below inspect the topmost one.
    class MainViewOptionsMenuFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Settings left by an earlier test are removed before the processor exists, so that it
            // starts from the defaults.
            obtest::removeGlobalSettings();
            processor = std::make_unique<OBAudioProcessor>();
            menu = std::make_unique<OBMainViewOptionsMenu> (*processor, host.manager, view);
        }

        void TearDown() override
        {
            // Dialogs go first, while the menu and processor they may refer to still exist; the
            // menu goes before the processor it was built on.
            host.manager.dismissAll();
            menu.reset();
            processor.reset();
        }

        // The preset's first tab holds these children; a second tab one more knob.
        void loadControls (const juce::String& firstTabChildren)
        {
            // The knob "Far" sits in the second tab so that a test can tell whether entries are
            // taken from the first tab alone.
            const auto preset = scratch.write ("controls.obpreset",
                "<Ombrellophone><ui><tab>" + firstTabChildren + "</tab><tab><labeled-knob label=\"Far\"/></tab></ui>"
                "<groups/></Ombrellophone>");
            // A failed ASSERT leaves only this helper, not the test that called it.
            ASSERT_TRUE (processor->getFileManager().openFile (juce::URL (preset), false, false, OBLoadOrigin::user).loaded);
        }

        // Rebuilds before describing, so the text shows the current state, and item numbers taken
        // earlier may no longer fit.
        juce::String described()
        {
            menu->rebuild();
            return OBMainViewOptionsMenu::describe (menu->getMenu());
        }

        // The lines of one submenu (its items, one level deeper than its title).
        juce::StringArray submenu (const juce::String& title)
        {
            // Collects the lines after the unindented title up to the next unindented one and
            // takes two spaces off each. A nested submenu's items thus keep two spaces of their
            // own. A title that is not there gives an empty list, as an empty submenu does.
            juce::StringArray lines, out;
            lines.addLines (described());
            bool inside = false;
            for (const auto& line : lines)
            {
                if (line == title + " >")
                {
                    inside = true;
                    continue;
                }
                if (inside && ! line.startsWith ("  "))
                    break;
                if (inside)
                    out.add (line.substring (2));
            }
            return out;
        }

        // Joins the lines with "|" and drops a leading item number but keeps the indent: "  2
        // Clear Menu" becomes "  Clear Menu". Titles, separators and a line made up of digits
        // alone stay as they are, so expectations need not change when items are renumbered.
        juce::String withoutNumbers (const juce::StringArray& lines)
        {
            juce::StringArray out;
            for (auto line : lines)
            {
                const auto trimmed = line.trimStart();
                const auto indent = line.substring (0, line.length() - trimmed.length());
                out.add (indent + (trimmed.containsOnly ("0123456789") || ! trimmed.upToFirstOccurrenceOf (" ", false, false).containsOnly ("0123456789")
                                   ? trimmed : trimmed.fromFirstOccurrenceOf (" ", false, false)));
            }
            return out.joinIntoString ("|");
        }

        // The number returned belongs to the tables of this rebuild; use it before the next one.
        int itemFor (const juce::String& text) { menu->rebuild(); return menu->findItem (text); }

        OBModal* top() { return host.manager.getModals().empty() ? nullptr : host.manager.getModals().back().modal.get(); }

        // Returns an empty text when no dialog is open, when the topmost one is not a message, or
        // when it has no label, so comparing with "" checks that no message is showing.
        juce::String topMessage()
        {
            auto* message = dynamic_cast<OBSimpleMessageModal*> (top());
            auto* label = message != nullptr ? obtest::findChild<juce::Label> (*message) : nullptr;
            return label != nullptr ? label->getText() : juce::String();
        }

        // Members are destroyed from last to first, so the menu and processor would go before the
        // view and host they use, and the scratch folder goes last.
        OBScratchFolder scratch;
        obtest::ModalHost host;
        RecordingHost view;
        std::unique_ptr<OBAudioProcessor> processor;
        std::unique_ptr<OBMainViewOptionsMenu> menu;
    };
}

TEST_F (MainViewOptionsMenuFixture, TopLevelItemsInOrderNumberedAsAdded)
{
    // Submenu titles carry no number of their own, so "Clear Menu" inside "Load Recent" is 2,
    // directly after "Load...".
    const auto text = described();
    juce::StringArray top;
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.isNotEmpty() && ! line.startsWith (" "))
            top.add (line);
    EXPECT_EQ (withoutNumbers (top),
               "Load...|Load Recent >|Favorites >|Reload|Browse Presets...|Show Samples Folder...|---|Login...|---|"
               "MIDI Learn >|MIDI Input Settings...|Tuning Settings >|Preferences...|About...|---|Developer Tools >");

    // Numbers follow the order of adding, submenus included.
    EXPECT_TRUE (text.startsWith ("1 Load...\nLoad Recent >\n  2 Clear Menu\n")) << text;
    EXPECT_EQ (withoutNumbers (submenu ("Developer Tools")),
               "Save Preset...|Import EXS or SFZ File...|---|Preset Editor (beta)...  (F12)|Show Preset XML...  (F11)|---|"
               "Show Bounding Boxes|Save Screenshot...|Save Screenshot without BG...|Log Console...|Random Notes Test...");
    EXPECT_EQ (withoutNumbers (submenu ("Tuning Settings")),
               "Revert to Default Tuning|Remap A4 (Midi Note 69) to frequency...|Load .kbm Keyboard Mapping...|"
               "Load .scl Scale...|Select samples based on scale tuning");

    // Ticks follow the setting and the panel.
    processor->setSelectSamplesBasedOnAdjustedTuning (true);
    // The flag is set directly, without a recorded call; the tick appears because described()
    // rebuilds and asks the view again.
    view.boxes = true;
    EXPECT_TRUE (described().contains ("Select samples based on scale tuning [ticked]"));
    EXPECT_TRUE (described().contains ("Show Bounding Boxes [ticked]"));
}

TEST_F (MainViewOptionsMenuFixture, RecentFilesAndFavourites)
{
    // Without recent files there is no separator above "Clear Menu" either.
    EXPECT_EQ (withoutNumbers (submenu ("Load Recent")), "Clear Menu");

    auto& recent = processor->getFileManager().getRecentFiles();
    recent.addFile ("Strings", juce::URL (scratch.write ("Strings.obpreset")), {});
    recent.addFile ("Piano", juce::URL (scratch.write ("Piano.obpreset")), {});
    // The file added last comes first.
    EXPECT_EQ (withoutNumbers (submenu ("Load Recent")), "Piano|Strings|---|Clear Menu");
    // The number can be looked up without another rebuild because submenu() has just made one.
    menu->handleMenuAction (menu->findItem ("Clear Menu"));
    EXPECT_EQ (recent.getEntries().size(), 0);

    EXPECT_EQ (withoutNumbers (submenu ("Favorites")),
               "There are no favorites yet. Press BROWSE, [disabled]|then go to the FILE BROWSER tab. From [disabled]|"
               "there you can mark some libraries as favorites. [disabled]");

    // Favourites whose files are gone are not offered.
    auto& database = processor->getDatabase();
    // scratch.file only names a path here; the file is never created.
    const int gone = database.insertSampleLibrary ("Gone", juce::URL (scratch.file ("Gone.oblibrary")), {}, {}, {}, {});
    database.setSampleLibraryFavorite (gone);
    // The database does hold a favourite, so the hint for having none is not shown either, and the
    // submenu stays empty.
    EXPECT_EQ (withoutNumbers (submenu ("Favorites")), "");

    // Libraries and presets together, in exact (case-sensitive) text order.
    for (auto* name : { "beta", "Alpha", "alpha", "Beta" })
    {
        // Each library gets a real folder, since one whose file is missing would be left out. The
        // names are added out of order so that the sorting shows.
        const int row = database.insertSampleLibrary (name, juce::URL (scratch.makeFolder (juce::String ("lib-") + name)), {}, {}, {}, {});
        database.setSampleLibraryFavorite (row);
    }
    juce::String libraryName, productId;
    int libraryId = 0;
    const int preset = database.addPresetFile (scratch.write ("Bells.obpreset"), "Bells", libraryName, libraryId, productId);
    database.setPresetFavorite (preset);
    // Capitals come before small letters in this order, and "Bells" precedes "Beta" because l
    // comes before t.
    EXPECT_EQ (withoutNumbers (submenu ("Favorites")), "Alpha|Bells|Beta|alpha|beta");

    // Opening one loads its file.
    const int item = itemFor ("Bells");
    ASSERT_GT (item, 0);
    // Item numbers start at 1 and the action table at 0, so item n has its action at n - 1.
    EXPECT_EQ (menu->getMenuActions()[(size_t) item - 1].kind, (int) OBMainViewOptionsMenu::openFile);
    EXPECT_EQ (menu->getMenuActions()[(size_t) item - 1].file.getLocalFile(), scratch.file ("Bells.obpreset"));
}

TEST_F (MainViewOptionsMenuFixture, MidiLearnEntriesFollowTheFirstTabAndTheAssignments)
{
    // The children have indexes 0 to 4. The label at index 1 gets no entry but still counts, so
    // "Drive" is #3, and the knob without a label is listed by its number alone. "Far" from the
    // second tab does not appear.
    loadControls ("<labeled-knob label=\"Cutoff\"/><label text=\"not a control\"/><control parameterName=\"Drive\"/>"
                  "<labeledKnob/><labeled-knob label=\"Attack\"/>");
    EXPECT_EQ (withoutNumbers (submenu ("MIDI Learn")),
               "Global Volume|Global Tuning|Control #1: Cutoff|Control #3: Drive|Control #4|Control #5: Attack");

    // Learning from the menu marks the entry and offers to cancel.
    menu->handleMenuAction (itemFor ("Control #5: Attack"));
    const auto tab = processor->getInstrument().getUiTree().getChild (0);
    EXPECT_TRUE (processor->isMidiLearnActive());
    // Control numbers start at 1, so #5 is child 4.
    EXPECT_EQ (processor->getMidiLearnTarget(), tab.getChild (4));
    EXPECT_EQ (withoutNumbers (submenu ("MIDI Learn")),
               "Global Volume|Global Tuning|Control #1: Cutoff|Control #3: Drive|Control #4|"
               "Control #5: Attack (learn in progress)|---|Cancel MIDI Learn");

    // Two controllers on one control: a submenu with Begin and two removals.
    ASSERT_TRUE (processor->completeMidiLearn (20));
    // The second learn is started on the processor directly, because the entry for this control
    // has now become a submenu.
    processor->startMidiLearn (tab.getChild (4), OBAudioProcessor::learnControl);
    ASSERT_TRUE (processor->completeMidiLearn (21));
    const auto lines = submenu ("MIDI Learn");
    EXPECT_EQ (withoutNumbers (lines),
               "Global Volume|Global Tuning|Control #1: Cutoff|Control #3: Drive|Control #4|Control #5: Attack >|"
               "  Begin MIDI Learn|  Remove MIDI Mapping: CC# 20|  Remove MIDI Mapping: CC# 21");
    // There is one mapping for each removal item; the items refer to this list, which is rebuilt
    // along with the menu.
    ASSERT_EQ (menu->getMidiLearnMappings().size(), 2u);

    menu->handleMenuAction (itemFor ("Remove MIDI Mapping: CC# 20"));
    const auto left = processor->getMidiLearnAssignments (OBAudioProcessor::learnControl, tab.getChild (4));
    // Only the chosen controller goes; the other assignment on the same knob remains.
    ASSERT_EQ (left.size(), 1u);
    EXPECT_EQ (left[0].ccNumber, 21);

    // The global entries learn on the `groups` element with their own kinds.
    menu->handleMenuAction (itemFor ("Global Tuning"));
    // Volume and tuning share this target, so the kind is what tells them apart and decides which
    // entry is marked.
    EXPECT_EQ (processor->getMidiLearnTarget(), processor->getInstrument().getGroupsTree());
    EXPECT_EQ (processor->getMidiLearnKind(), (int) OBAudioProcessor::learnMainTuning);
    EXPECT_TRUE (described().contains ("Global Tuning (learn in progress)"));
    EXPECT_FALSE (described().contains ("Global Volume (learn in progress)"));
    menu->handleMenuAction (itemFor ("Cancel MIDI Learn"));
    EXPECT_FALSE (processor->isMidiLearnActive());
}

TEST_F (MainViewOptionsMenuFixture, ActionsRunFromTheTableTheMenuWasShownWith)
{
    // Nothing for 0 or an unknown number.
    menu->rebuild();
    menu->handleMenuAction (0);
    // A number far beyond the table must be ignored, not used as an index.
    menu->handleMenuAction (100000);
    EXPECT_TRUE (view.calls.isEmpty());
    EXPECT_FALSE (host.manager.hasModals());

    // A removal beyond the mappings logs and changes nothing.
    const std::vector<OBMainViewOptionsMenu::MenuAction> table { { OBMainViewOptionsMenu::removeMapping, 3, {} } };
    // Number 1 picks the only action in the table, whose index 3 has no counterpart in the empty
    // list of mappings.
    menu->handleMenuAction (1, table, {});
    EXPECT_TRUE (OBLogger::getInstance()->getLogText().contains (OBMainViewOptionsMenu::outOfBoundsMessage));

    // The menu is shown with two recent files; a rebuild while it is open
    // (the list cleared) moves the numbers, yet the shown item runs.
    auto& recent = processor->getFileManager().getRecentFiles();
    recent.addFile ("A", juce::URL (scratch.write ("A.obpreset")), {});
    recent.addFile ("B", juce::URL (scratch.write ("B.obpreset")), {});
    const int browse = itemFor ("Browse Presets...");
    // Both are copies, since auto drops a reference; the rebuild below cannot change them.
    const auto shownActions = menu->getMenuActions();
    const auto shownMappings = menu->getMidiLearnMappings();
    recent.clear();
    menu->rebuild();
    // With the two recent files gone, the items after them move to lower numbers, so the old
    // number would now pick a different action from the new table.
    EXPECT_NE (menu->findItem ("Browse Presets..."), browse);
    menu->handleMenuAction (browse, shownActions, shownMappings);
    EXPECT_EQ (view.calls.joinIntoString (","), "view 2 clear");

    // The view's own services.
    view.calls.clear();
    for (auto* item : { "Load...", "Save Preset...", "Preset Editor (beta)...", "Show Preset XML...", "Show Bounding Boxes" })
        menu->handleMenuAction (itemFor (item));
    // The entries that go to the view are recorded in the order chosen. The boxes were off, so
    // choosing their entry turns them on.
    EXPECT_EQ (view.calls.joinIntoString (","), "open,save,view 3 clear,xml,boxes on");

    // Dialogs at their sizes, over what is shown.
    struct Case { const char* item; int w, h; };
    // The expected sizes are in pixels. The log console's 792 x 355 is 20 less each way than the
    // 812 x 375 that the recording view reports.
    for (const auto& c : { Case { "Preferences...", 650, 260 }, Case { "MIDI Input Settings...", 570, 278 },
                           Case { "About...", 300, 190 }, Case { "Log Console...", 792, 355 },
                           Case { "Login...", 400, 180 } })
    {
        SCOPED_TRACE (c.item);
        menu->handleMenuAction (itemFor (c.item));
        ASSERT_TRUE (host.manager.hasModals());
        EXPECT_EQ (host.manager.getModals().back().width, c.w);
        EXPECT_EQ (host.manager.getModals().back().height, c.h);
    }
    // The dialogs stack: none was closed in the loop, so five are open and back() was each time
    // the newest.
    EXPECT_EQ (host.manager.getModals().size(), 5u);

    // "My Account..." is offered while signed in; its action opens the account dialog.
    const std::vector<OBMainViewOptionsMenu::MenuAction> account { { OBMainViewOptionsMenu::myAccount, 0, {} } };
    // A hand-made table reaches this action, because the menu of a signed-out user offers
    // "Login..." in its place.
    menu->handleMenuAction (1, account, {});
    EXPECT_NE (dynamic_cast<OBMyAccountModal*> (host.manager.getModals().back().modal.get()), nullptr);
    EXPECT_EQ (host.manager.getModals().back().width, 400);
    EXPECT_EQ (host.manager.getModals().back().height, 210);

    // The random-note test runs until chosen again.
    menu->handleMenuAction (itemFor ("Random Notes Test..."));
    // The same entry starts and stops the test, so choosing it twice also leaves the processor
    // quiet for what follows.
    EXPECT_TRUE (processor->isRandomNotesTestRunning());
    menu->handleMenuAction (itemFor ("Random Notes Test..."));
    EXPECT_FALSE (processor->isRandomNotesTestRunning());

    menu->handleMenuAction (itemFor ("Select samples based on scale tuning"));
    EXPECT_TRUE (processor->getSelectSamplesBasedOnAdjustedTuning());
}

TEST_F (MainViewOptionsMenuFixture, RemapA4AcceptsFiftyToTwelveThousandAndReportsTheTuningsRefusal)
{
    auto& tuning = processor->getTuningManager();
    // Opens the dialog through the menu, types a text and presses OK. A failed ASSERT in here ends
    // only this call, not the test.
    auto enter = [&] (const juce::String& text)
    {
        // Closes whatever the previous entry left open, so that top() finds the new text box and
        // topMessage() cannot return an old error.
        host.manager.dismissAll();
        menu->handleMenuAction (itemFor ("Remap A4 (Midi Note 69) to frequency..."));
        auto* box = dynamic_cast<OBSimpleTextboxModal*> (top());
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (host.manager.getModals().back().width, 300);
        EXPECT_EQ (host.manager.getModals().back().height, 110);
        auto* editor = obtest::findChild<juce::TextEditor> (*box);
        ASSERT_NE (editor, nullptr);
        // The field begins at 440.0 on each opening, even after another frequency has been set.
        EXPECT_EQ (editor->getText(), "440.0");
        editor->setText (text);
        // triggerClick only posts the click, so the pending messages must be dispatched before the
        // result can be checked.
        obtest::findButton (*box, "OK")->triggerClick();
        obDispatchPendingMessages();
    };

    // A decimal comma, as a desktop set to German writes it, is a point.
    enter ("432,5");
    EXPECT_DOUBLE_EQ (tuning.getReferenceFrequency(), 432.5);
    enter ("432");
    EXPECT_DOUBLE_EQ (tuning.getReferenceFrequency(), 432.0);
    // Text that is no number, a value above 12000 and one below 50 are dropped silently: the
    // frequency stays at 432 and no message appears.
    for (auto* text : { "abc", "13000", "49" })
    {
        SCOPED_TRACE (text);
        enter (text);
        EXPECT_DOUBLE_EQ (tuning.getReferenceFrequency(), 432.0);
        EXPECT_EQ (topMessage(), "");
    }
    // Inside the dialog's range, beyond what the tuning takes.
    enter ("1500");
    // 1500 passes the dialog's own check of 50 to 12000, so this refusal comes from the tuning and
    // is reported, with the old frequency kept.
    EXPECT_TRUE (topMessage().startsWith ("Keyboard Mapping error: ")) << topMessage();
    EXPECT_DOUBLE_EQ (tuning.getReferenceFrequency(), 432.0);
}

// The scale and mapping choosers open beside the file in use (or the nearest
// folder above it still there); with none in use, at the system's place.
TEST_F (MainViewOptionsMenuFixture, TuningChoosersStartBesideTheFileInUse)
{
    obtest::FakeChooser chooser;
    auto& tuning = processor->getTuningManager();
    // Both files have to be valid, because it is the file loaded into the tuning that decides
    // where the chooser starts.
    const auto scl = scratch.write ("Tunings/Scales/five.scl", "! five.scl\nfive\n5\n200.0\n400.0\n600.0\n800.0\n2/1\n");
    const auto kbm = scratch.write ("Tunings/Maps/plain.kbm", "0\n0\n127\n60\n69\n440.0\n0\n");

    struct Case { const char* item; std::function<void()> before; juce::File start; };
    // The cases build on each other and must run in this order. The last one deletes the folder of
    // the scale loaded in the third; "Tunings" still exists, as it also holds "Maps", and becomes
    // the nearest folder left.
    const Case cases[] = {
        { "Load .scl Scale...", [] {}, juce::File() },
        { "Load .kbm Keyboard Mapping...", [] {}, juce::File() },
        { "Load .scl Scale...", [&] { tuning.loadSclFile (scl); }, scl.getParentDirectory() },
        { "Load .kbm Keyboard Mapping...", [&] { tuning.loadKbmFile (kbm); }, kbm.getParentDirectory() },
        { "Load .scl Scale...", [&] { scl.getParentDirectory().deleteRecursively(); }, scratch.file ("Tunings") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.item);
        c.before();
        menu->handleMenuAction (itemFor (c.item));
        ASSERT_TRUE (chooser.isOpen());
        // An empty juce::File has an empty path, so the first two cases expect no folder to be
        // requested.
        EXPECT_EQ (chooser.requests.back().initialLocation.getFullPathName(), c.start.getFullPathName());
        // Closing the chooser lets the next round's isOpen() prove that a new one was opened.
        chooser.cancel();
    }
}

TEST_F (MainViewOptionsMenuFixture, TuningAndImportChoosersCheckTheirFiles)
{
    obtest::FakeChooser chooser;

    menu->handleMenuAction (itemFor ("Load .scl Scale..."));
    ASSERT_TRUE (chooser.isOpen());
    EXPECT_EQ (chooser.requests.back().title, "Select a Scala (.scl) file...");
    // The file has the right extension but holds nothing except a comment line, so it gets as far
    // as the parser and fails there.
    chooser.choose (scratch.write ("broken.scl", "! nothing here\n"));
    EXPECT_TRUE (topMessage().startsWith ("Scale error: ")) << topMessage();
    // Without this, a later topMessage() could read the old error.
    host.manager.dismissAll();

    menu->handleMenuAction (itemFor ("Load .kbm Keyboard Mapping..."));
    EXPECT_EQ (chooser.requests.back().title, "Select a Keyboard Mapping (.kbm) file...");
    chooser.choose (scratch.write ("broken.kbm", "not a mapping\n"));
    EXPECT_TRUE (topMessage().startsWith ("Keyboard Mapping error: ")) << topMessage();
    host.manager.dismissAll();

    // A file of another kind is not read at all.
    menu->handleMenuAction (itemFor ("Load .scl Scale..."));
    // The content is the same as in broken.scl, which raised an error when read. No dialog here
    // therefore means that the extension alone turned the file away.
    chooser.choose (scratch.write ("notes.txt", "! nothing here\n"));
    EXPECT_FALSE (host.manager.hasModals());

    // The import takes ".sfz" and ".exs" in any letter case, and nothing else.
    scratch.write ("drum.wav");
    scratch.write ("loud.wav");
    // The whole groups tree as text: comparing it shows whether an import changed anything, and
    // searching it shows whether a sample arrived.
    auto groups = [&] { return processor->getInstrument().getGroupsTree().toXmlString(); };
    const auto before = groups();
    menu->handleMenuAction (itemFor ("Import EXS or SFZ File..."));
    EXPECT_EQ (chooser.requests.back().title, "Select an EXS or SFZ file to import...");
    // The text is the same kind of region as in the accepted files below, so only the extension
    // can be the reason that nothing is imported.
    chooser.choose (scratch.write ("Kit.txt", "<region> sample=drum.wav\n"));
    EXPECT_EQ (groups(), before);

    // Each file names a different sample, so the second round cannot pass on what the first one
    // imported.
    for (auto [name, sample] : { std::pair { "Kit.sfz", "drum.wav" }, std::pair { "Kit.SFZ", "loud.wav" } })
    {
        menu->handleMenuAction (itemFor ("Import EXS or SFZ File..."));
        chooser.choose (scratch.write (name, juce::String ("<region> sample=") + sample + "\n"));
        EXPECT_TRUE (groups().contains (sample)) << name << "\n" << groups();
    }
}

TEST_F (MainViewOptionsMenuFixture, ScreenshotsReplaceWhatTheFileHeld)
{
    obtest::FakeChooser chooser;
    const auto target = scratch.file ("shot.jpg");
    // The old content is far larger than a screenshot. Had the new picture been appended or
    // written over the start without shortening the file, its size would stay at 200000 or more
    // and fail the limit below.
    juce::MemoryBlock old (200000);
    old.fillWith (0x5a);
    target.replaceWithData (old.getData(), old.getSize());

    menu->handleMenuAction (itemFor ("Save Screenshot..."));
    ASSERT_TRUE (chooser.isOpen());
    EXPECT_EQ (chooser.requests.back().title, "Save Screenshot...");
    EXPECT_NE (chooser.requests.back().flags & juce::FileBrowserComponent::warnAboutOverwriting, 0);
    chooser.choose (target);
    EXPECT_EQ (view.calls.joinIntoString (","), "render 2.0");
    EXPECT_LT (target.getSize(), 100000);
    const auto picture = juce::ImageFileFormat::loadFrom (target);
    ASSERT_TRUE (picture.isValid());
    // The recording view draws 40 pixels across at scale 1, so 80 confirms that scale 2 reached
    // the file.
    EXPECT_EQ (picture.getWidth(), 80);

    const auto png = scratch.file ("shot.png");
    png.replaceWithData (old.getData(), old.getSize());
    menu->handleMenuAction (itemFor ("Save Screenshot without BG..."));
    EXPECT_EQ (chooser.requests.back().title, "Save Screenshot (without Background Image)...");
    chooser.choose (png);
    EXPECT_TRUE (view.calls.contains ("render 2.0 without background"));
    juce::PNGImageFormat format;
    juce::FileInputStream in (png);
    // The check looks at the start of the file, where filler bytes would be found if the old
    // content had stayed. It also shows that a name ending in .png gets PNG data.
    EXPECT_TRUE (format.canUnderstand (in));
    EXPECT_LT (png.getSize(), 100000);

    // A name typed without its extension gets it; ".jpeg" counts as one.
    for (const auto& [typed, written] : { std::pair { "typed", "typed.jpg" }, std::pair { "other.jpeg", "other.jpeg" } })
    {
        menu->handleMenuAction (itemFor ("Save Screenshot..."));
        chooser.choose (scratch.file (typed));
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (scratch.file (written)).isValid()) << typed;
        // "typed" must not exist under its bare name, since only "typed.jpg" is written, while
        // "other.jpeg" must exist exactly as typed.
        EXPECT_EQ (scratch.file (typed).exists(), juce::String (typed) == written) << typed;
    }
}

TEST_F (MainViewOptionsMenuFixture, KeysAndTheControlMenu)
{
    // An empty call means that nothing is asked of the view. F5 is such a key and is still
    // handled, whereas the plain letters are not handled, which leaves them to whoever else
    // listens.
    struct Key { juce::KeyPress key; const char* call; bool handled; };
    const Key keys[] = {
        { juce::KeyPress ('O', juce::ModifierKeys::ctrlModifier, 0), "open", true },
        { juce::KeyPress ('S', juce::ModifierKeys::ctrlModifier, 0), "save", true },
        { juce::KeyPress (juce::KeyPress::F11Key), "xml", true },
        { juce::KeyPress (juce::KeyPress::F12Key), "sample editor", true },
        { juce::KeyPress (juce::KeyPress::F5Key), "", true },
        { juce::KeyPress ('O', {}, 'o'), "", false },
        { juce::KeyPress ('S', {}, 's'), "", false },
        { juce::KeyPress ('A', {}, 'a'), "", false },
    };
    for (const auto& k : keys)
    {
        SCOPED_TRACE (k.key.getTextDescription());
        view.calls.clear();
        EXPECT_EQ (menu->keyPressed (k.key), k.handled);
        EXPECT_EQ (view.calls.joinIntoString (","), k.call);
    }

    // One control's own menu.
    loadControls ("<labeled-knob label=\"Cutoff\"/>");
    const auto knob = processor->getInstrument().getUiTree().getChild (0).getChild (0);
    // Builds the control's menu afresh on each call and lists it as number and text, since the
    // entries depend on the learning state and the assignments at that moment.
    auto texts = [&]
    {
        juce::StringArray lines;
        auto m = menu->buildMidiLearnMenu (OBAudioProcessor::learnControl, knob);
        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
            lines.add (juce::String (it.getItem().itemID) + " " + it.getItem().text + (it.getItem().isEnabled ? "" : " [disabled]"));
        return lines.joinIntoString ("|");
    };
    EXPECT_EQ (texts(), "1 MIDI Learn");
    // Result 1 begins learning. While it runs, that entry is disabled and 2 offers to cancel.
    menu->handleMidiLearnMenuResult (1, OBAudioProcessor::learnControl, knob);
    EXPECT_EQ (texts(), "1 MIDI Learn in progress [disabled]|2 Cancel MIDI Learn");
    ASSERT_TRUE (processor->completeMidiLearn (7));
    EXPECT_EQ (texts(), "1 MIDI Learn|10 Remove MIDI Automation: CC# 7");
    // Removal numbers start at 10, one for each assignment in order. With a single assignment, 11
    // points past the end and must change nothing.
    menu->handleMidiLearnMenuResult (11, OBAudioProcessor::learnControl, knob); // nothing there
    menu->handleMidiLearnMenuResult (10, OBAudioProcessor::learnControl, knob);
    EXPECT_EQ (texts(), "1 MIDI Learn");
}

//==============================================================================
// The menu inside the real editor: F12 twice returns to the main view, O
// without Ctrl plays into the keyboard state, and the preset editor's
// "Sequence Manager..." opens the sequence list over it.
#include "shell/OBAudioProcessorEditor.h"
#include "shell/OBEditorTestSupport.h"
#include "shell/OBSequenceManagerModal.h"

// Sends keys to the real main view rather than to the menu alone, so it covers what happens to a
// key the menu does not take.
TEST (OBMainViewOptionsMenuInEditor, KeysReachTheEditorAndThePresetEditorOpensTheSequences)
{
    obtest::EditorRig rig;
    rig.load (rig.preset ("keys.obpreset"));
    auto& editor = rig.open();
    auto& view = editor.getMainView();

    // The same key leads there and back, so both the view value and the visibility of the sample
    // editor are checked after each press.
    ASSERT_TRUE (view.keyPressed (juce::KeyPress (juce::KeyPress::F12Key)));
    EXPECT_EQ (editor.getView(), OBEditorView::sampleEditor);
    EXPECT_TRUE (editor.getSampleEditor().isVisible());
    ASSERT_TRUE (view.keyPressed (juce::KeyPress (juce::KeyPress::F12Key)));
    EXPECT_EQ (editor.getView(), OBEditorView::main);
    EXPECT_FALSE (editor.getSampleEditor().isVisible());

    // O without Ctrl is the keyboard's key (its notes sound through the key
    // state, which only a real window has); with Ctrl it opens the chooser.
    obtest::FakeChooser chooser;
    // The menu alone reports this key as not handled; the view still returns true for it.
    EXPECT_TRUE (view.keyPressed (juce::KeyPress ('O', {}, 'o')));
    EXPECT_FALSE (chooser.isOpen());
    EXPECT_TRUE (view.keyPressed (juce::KeyPress ('O', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_TRUE (chooser.isOpen());
    chooser.cancel();

    editor.setView (OBEditorView::sampleEditor, false);
    // Passes the menu result directly, so no popup has to be opened and clicked.
    editor.getSampleEditor().handleFileMenuResult (OBSampleEditor::sequenceManagerItem);
    auto& manager = editor.getModalManager();
    ASSERT_TRUE (manager.hasModals());
    EXPECT_NE (dynamic_cast<OBSequenceManagerModal*> (manager.getModals().back().modal.get()), nullptr);
    EXPECT_EQ (manager.getModals().back().width, 400);
    EXPECT_EQ (manager.getModals().back().height, 210);
}

// A knob learned from its own menu follows its controller through the audio
// road (a block's MIDI, the audio thread's hand-over, the message thread's
// write), and stops following once the menu removes the assignment.
TEST_F (MainViewOptionsMenuFixture, ALearnedKnobFollowsItsControllerUntilTheMenuRemovesIt)
{
    // The range of 0 to 10 makes the ends of the controller easy to check: 127 must give 10 and 0
    // must give 0. The start value of 5 is neither end.
    loadControls ("<labeled-knob label=\"Cutoff\" minValue=\"0\" maxValue=\"10\" value=\"5\"/>");
    auto knob = processor->getInstrument().getUiTree().getChild (0).getChild (0);
    // The processor has to be prepared before its first block, here with the same block size as
    // the buffers below.
    processor->prepareToPlay (44100.0, 256);

    // Sends controller 21 on channel 1 through one block and then carries the change across by
    // hand: draining the queue and dispatching the messages stand in for a running message loop.
    // Without these two steps the knob's value would not be up to date when it is read.
    auto controller = [this] (int value)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, value), 10);
        processor->processBlock (buffer, midi);
        processor->getInstrument().getMessageThreadQueue().drain();
        obDispatchPendingMessages();
    };

    controller (100);                        // not learned yet: nothing moves
    EXPECT_DOUBLE_EQ ((double) knob[id::value], 5.0);

    menu->handleMidiLearnMenuResult (1, OBAudioProcessor::learnControl, knob);
    ASSERT_TRUE (processor->isMidiLearnActive());
    // This message ends the learning and ties controller 21 to the knob; what it does to the value
    // is left unchecked.
    controller (64);                         // the learning message itself
    EXPECT_FALSE (processor->isMidiLearnActive());
    controller (127);
    EXPECT_NEAR ((double) knob[id::value], 10.0, 1.0e-6);
    // The knob is left at 0, so that the final 127 would visibly move it if the assignment were
    // still there.
    controller (0);
    EXPECT_NEAR ((double) knob[id::value], 0.0, 1.0e-6);

    auto m = menu->buildMidiLearnMenu (OBAudioProcessor::learnControl, knob);
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
        texts.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);
    EXPECT_EQ (texts.joinIntoString ("|"), "1 MIDI Learn|10 Remove MIDI Automation: CC# 21");

    // Number 10 is the first and only assignment listed above.
    menu->handleMidiLearnMenuResult (10, OBAudioProcessor::learnControl, knob);
    controller (127);
    // The same message moved the knob to 10 before, so an unchanged 0 shows that the link is gone
    // from the audio path as well as from the menu.
    EXPECT_NEAR ((double) knob[id::value], 0.0, 1.0e-6);
    EXPECT_TRUE (processor->getMidiLearnAssignments (OBAudioProcessor::learnControl, knob).empty());
}
