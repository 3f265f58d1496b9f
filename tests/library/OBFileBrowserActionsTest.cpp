/*
 * Drives the file browser through its dialogs, context menus, drags and detail pane, and checks
 * each answer against the folder on disk, the database and the rows listed. A fixture builds a
 * small library tree in a scratch folder and puts a browser and a modal manager over it. The tests
 * look rows up by type and path, act on them, and answer the topmost dialog by typing and pressing
 * its buttons. Clicks and relistings travel as messages, so a test drains the queue before it
 * looks at their result. Rows are deleted whenever the tree is relisted, so a row pointer must be
 * looked up again after that.
 */
#include "library/OBFileBrowser.h"

#include "files/OBLibraryManager.h"
#include "shell/OBApplicationProperties.h"
#include "shell/OBModalManager.h"
#include "shell/OBSimpleTextboxModal.h"
#include "shell/OBYesNoModal.h"

#include "OBUiShot.h"
#include "support/OBGoldenImage.h"
#include "support/OBLogWait.h"
#include "support/OBScratchLibraryFolder.h"

#include <gtest/gtest.h>

// The framework's own step of its message loop (modal loops are off in this build).
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    using Item = OBFileBrowserTreeViewItem;

    // Runs what is already queued and returns as soon as nothing is pending. The cap of 200
    // messages keeps a message that posts itself again from holding the test forever.
    void pumpMessages()
    {
        for (int i = 0; i < 200 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}
    }

    // Searches depth first in child order: a child is tested before its own children, and the
    // first hit wins. An empty `matches` accepts the first component of the type. Returns null
    // when nothing fits.
    template <typename Type>
    Type* findChild (juce::Component& parent, std::function<bool (Type&)> matches = {})
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* typed = dynamic_cast<Type*> (child); typed != nullptr && (! matches || matches (*typed)))
                return typed;
            if (auto* deeper = findChild<Type> (*child, matches))
                return deeper;
        }
        return nullptr;
    }

    // A dialog on the stack, seen as a person sees it.
    struct ShownDialog
    {
        OBModal* modal = nullptr;
        int width = 0, height = 0;

        juce::String text() const
        {
            auto* label = findChild<juce::Label> (*modal);
            return label != nullptr ? label->getText() : juce::String();
        }
        // The grey prompt of an empty editor. A dialog without an editor gives an empty string,
        // which is how the yes/no dialogs are told apart in the table of cases below.
        juce::String hint() const
        {
            auto* editor = findChild<juce::TextEditor> (*modal);
            return editor != nullptr ? editor->getTextToShowWhenEmpty() : juce::String();
        }
        juce::String entered() const
        {
            auto* editor = findChild<juce::TextEditor> (*modal);
            return editor != nullptr ? editor->getText() : juce::String();
        }
        // Replaces the whole text, including a name the dialog had filled in, and passes false so
        // that no change message is sent. The dialog must have an editor.
        void type (const juce::String& text) const { findChild<juce::TextEditor> (*modal)->setText (text, false); }
        // Finds the button by its exact caption. triggerClick() only posts the click, so the queue
        // is drained here and the answer has been acted on when press() returns.
        void press (const juce::String& buttonText) const
        {
            auto* button = findChild<juce::TextButton> (*modal, [&] (juce::TextButton& b) { return b.getButtonText() == buttonText; });
            // A failed ASSERT returns from press() only; the calling test goes on, with the
            // failure recorded.
            ASSERT_NE (button, nullptr) << buttonText;
            button->triggerClick();
            pumpMessages();
        }
    };

    // Writes each load request down as "file name, space, record name", for example
    // "Strings.obbundle Strings", so that one comparison checks both the file and the record
    // passed along.
    struct RecordingLoads : OBFileBrowser::Listener
    {
        void sampleLibraryLoadRequested (const juce::File& f, const OBDatabaseSampleLibrary& l) override
        {
            loads.add (f.getFileName() + " " + l.name);
        }
        juce::StringArray loads;
    };

    // The browser on a small folder, with a modal manager over it:
    //   Pads/Soft.obpreset
    //   Strings.obbundle/   library "Strings" with a cover picture
    //   Lead.obpreset
    struct OBFileBrowserActionsTest : ::testing::Test, OBScratchLibraryFolder
    {
        // What the browser is told is loaded at the moment it asks; a test assigns it to make a
        // library count as in use.
        juce::URL loadedLibrary;
        int reveals = 0;
        OBModalManager manager;
        std::unique_ptr<OBFileBrowser> browser;

        // The files are written before the browser is made, so its first listing holds them
        // without a refresh().
        void SetUp() override
        {
            scratch.write ("Libraries/Pads/Soft.obpreset");
            scratch.write ("Libraries/Strings.obbundle/OBLibraryInfo.xml",
                           "<OmbrellophoneLibraryInfo name=\"Strings\" coverArt=\"cover.png\"/>");
            scratch.write ("Libraries/Strings.obbundle/Violins.obpreset");
            scratch.write ("Libraries/Lead.obpreset");
            writeCover (at ("Strings.obbundle/cover.png"), 60, 40);

            // Starts from the ordinary services and replaces just two: the loaded library comes
            // from a field the tests set, and revealing the folder is merely counted.
            auto services = OBFileBrowserCommands::Services::of (libraries);
            services.getCurrentLibrary = [this] { return loadedLibrary; };
            services.revealSampleLibraryFolder = [this] { ++reveals; };
            manager.setBounds (0, 0, 800, 600);
            browser = std::make_unique<OBFileBrowser> (&manager, database, [this] { return root; }, services);
            // The size matters to the tests of the pane: with 400 by 300, the detail pane takes
            // the right half, 200 by 300.
            browser->setBounds (0, 0, 400, 300);
            pumpMessages();
        }

        // The browser goes first, while the manager it points to still has its dialogs. A test may
        // have reset it already; resetting an empty pointer does nothing.
        void TearDown() override
        {
            browser.reset();
            manager.dismissAll();
        }

        // Draws an ellipse on a plain ground and saves it as a PNG. For 60 by 40 the inset is 40 /
        // 5 = 8, so the ellipse is 44 by 24.
        static void writeCover (const juce::File& file, int width, int height)
        {
            juce::Image image (juce::Image::ARGB, width, height, true);
            juce::Graphics g (image);
            g.fillAll (juce::Colour (0xff2060a0));
            g.setColour (juce::Colour (0xfff0c040));
            g.fillEllipse (image.getBounds().toFloat().reduced ((float) height / 5.0f));
            // A FileOutputStream on an existing file starts at its end, so an old picture has to
            // go first or the new one would be appended to it.
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }


        // Finds a row by the unique name made of its type and full path; an empty path means the
        // root folder. Returns null when the tree has no such row. The pointer dies with the next
        // relisting, so the tests call this again rather than keep it.
        Item* item (Item::ItemType type, const juce::String& relative)
        {
            return browser->findItem (Item::getUniqueName (type, relative.isEmpty() ? root : at (relative)));
        }

        // The last entry is the topmost dialog. With no dialog open the result has a null `modal`,
        // which a test must check before it reads the text, unless it knows that one is open.
        ShownDialog top() const
        {
            if (manager.getModals().empty())
                return {};
            const auto& entry = manager.getModals().back();
            return { entry.modal.get(), entry.width, entry.height };
        }

        // The captions of the root's direct children in listed order. Presets and libraries carry
        // their kind, as in "Lead [Preset]", while folders show the bare name. The cast relies on
        // each child of the root being an Item.
        juce::StringArray topLevel()
        {
            juce::StringArray names;
            for (int i = 0; i < browser->getRootItem().getNumSubItems(); ++i)
                names.add (static_cast<Item*> (browser->getRootItem().getSubItem (i))->getDisplayName());
            return names;
        }
    };
}

// Opens each dialog over a message that is already there, so the count must go from 1 to 2 and
// back to 1. Every dialog is turned down, which leaves the rows in place and lets `strings` and
// `pads` serve for all the cases.
TEST_F (OBFileBrowserActionsTest, DialogsAskOverOpenModalsWithTheirTextsAndSizes)
{
    manager.showMessage ("Already open");
    auto* strings = item (Item::SampleLibrary, "Strings.obbundle");
    auto* pads = item (Item::Folder, "Pads");
    ASSERT_NE (strings, nullptr);
    ASSERT_NE (pads, nullptr);

    struct Case
    {
        std::function<void()> ask;
        juce::String text, hint, entered;
        int width, height;
    };

    // An empty hint marks a yes/no question, which is answered with "No"; the cases with a hint
    // are text dialogs and are answered with "Cancel".
    const Case cases[] {
        { [&] { browser->getNewFolderButton().triggerClick(); }, "New Folder:", "Folder name", "", 300, 110 },
        { [&] { pads->handleContextMenuResult (Item::renameId); }, "Rename Folder:", "Folder name", "Pads", 300, 110 },
        { [&] { strings->handleContextMenuResult (Item::renameId); }, "Rename Sample Library:", "Sample Library name", "Strings", 300, 110 },
        { [&] { strings->handleContextMenuResult (Item::deleteId); },
          "Are you sure you want to delete\nthe \"Strings\" sample library?", "", "", 300, 200 },
        { [&] { pads->handleContextMenuResult (Item::deleteId); },
          "Are you sure you want to delete\nthe \"Pads\" folder? This will also delete any sample libraries inside this folder.", "", "", 300, 200 },
    };

    for (const auto& c : cases)
    {
        c.ask();
        // The New Folder button's click arrives as a message, so its dialog is not there until the
        // queue has run.
        pumpMessages();
        ASSERT_EQ (manager.getModals().size(), 2u) << c.text;
        const auto dialog = top();
        EXPECT_EQ (dialog.text(), c.text);
        EXPECT_EQ (dialog.hint(), c.hint);
        EXPECT_EQ (dialog.entered(), c.entered);
        EXPECT_EQ (dialog.width, c.width) << c.text;
        EXPECT_EQ (dialog.height, c.height) << c.text;
        dialog.press (c.hint.isEmpty() ? "No" : "Cancel");
        EXPECT_EQ (manager.getModals().size(), 1u) << c.text;
    }

    // Nothing was answered: the disk is as it was.
    EXPECT_TRUE (at ("Pads/Soft.obpreset").existsAsFile());
    EXPECT_TRUE (at ("Strings.obbundle/Violins.obpreset").existsAsFile());
    EXPECT_EQ (topLevel(), juce::StringArray ({ "Pads", "Lead [Preset]", "Strings [Sample Library]" }));
}

// Two dialogs are stacked, the rename of Pads below and the deletion of Strings on top, and then
// the rows that opened them are destroyed. The answers come in reverse order of opening, topmost
// first.
TEST_F (OBFileBrowserActionsTest, AnswersActOnThePathCopiedWhenTheDialogOpenedAfterTheTreeWasRebuilt)
{
    auto* pads = item (Item::Folder, "Pads");
    ASSERT_NE (pads, nullptr);
    pads->setOpen (true);
    // The weak reference turns null when the row is deleted, which proves below that the answers
    // cannot be using the old row.
    const juce::WeakReference<Item> oldPads (pads);
    pads->handleContextMenuResult (Item::renameId);
    auto* strings = item (Item::SampleLibrary, "Strings.obbundle");
    strings->handleContextMenuResult (Item::deleteId);
    ASSERT_EQ (manager.getModals().size(), 2u);

    // A database notification lists the tree anew: both items are deleted.
    database.removeSampleLibrary (strings->getDatabaseId());
    pumpMessages();
    browser->refresh();
    EXPECT_EQ (oldPads.get(), nullptr);

    top().press ("Yes");
    EXPECT_FALSE (at ("Strings.obbundle").exists());
    // Deleting moves the whole library below Trash/files in the data folder, contents included,
    // rather than erasing it.
    EXPECT_TRUE (dataHome.getChildFile ("Trash/files/Strings.obbundle/Violins.obpreset").existsAsFile());

    top().type ("Keys");
    top().press ("OK");
    EXPECT_TRUE (at ("Keys/Soft.obpreset").existsAsFile());
    EXPECT_FALSE (at ("Pads").exists());
    EXPECT_TRUE (manager.getModals().empty());
    EXPECT_EQ (topLevel(), juce::StringArray ({ "Keys", "Lead [Preset]" }));

    // A typed path is refused: nothing leaves the sample-library folder.
    item (Item::Folder, "Keys")->handleContextMenuResult (Item::renameId);
    // `root` is the Libraries folder inside the scratch folder, so this name would lead to
    // "Escaped" beside Libraries, which is the place checked below.
    top().type ("../Escaped");
    top().press ("OK");
    EXPECT_TRUE (at ("Keys").isDirectory());
    EXPECT_FALSE (scratch.file ("Escaped").exists());

    // An answer after the browser itself is gone does nothing.
    item (Item::Folder, "Keys")->handleContextMenuResult (Item::renameId);
    // The dialog belongs to the manager and outlives the browser, so its buttons can still be
    // pressed.
    browser.reset();
    top().type ("Gone");
    top().press ("OK");
    EXPECT_TRUE (at ("Keys").isDirectory());
}

// Tries the same deletion three times: with the library loaded, with a trash that cannot take it,
// and with nothing in the way. Just the last may change the disk, the database, the selection or
// the pane.
TEST_F (OBFileBrowserActionsTest, DeletingRefusesTheLoadedLibraryAndKeepsThePaneWhenTheTrashFails)
{
    auto* strings = item (Item::SampleLibrary, "Strings.obbundle");
    ASSERT_NE (strings, nullptr);
    strings->setSelected (true, true);
    ASSERT_TRUE (browser->isDetailPaneShown());

    loadedLibrary = juce::URL (at ("Strings.obbundle"));
    strings->handleContextMenuResult (Item::deleteId);
    top().press ("Yes");
    // Pressing "Yes" closes the question and brings up this refusal in its place, so it is now the
    // topmost dialog and needs its own "OK".
    EXPECT_EQ (top().text(), "You can't delete the currently loaded library.");
    top().press ("OK");
    EXPECT_TRUE (at ("Strings.obbundle").isDirectory());

    // Something else loaded, but the trash is a plain file.
    loadedLibrary = {};
    // A plain file in the place of the Trash folder means that nothing can be created below it, so
    // the move to the trash fails.
    dataHome.getChildFile ("Trash").replaceWithText ("not a folder");
    item (Item::SampleLibrary, "Strings.obbundle")->handleContextMenuResult (Item::deleteId);
    top().press ("Yes");
    EXPECT_TRUE (manager.getModals().empty());
    EXPECT_TRUE (at ("Strings.obbundle").isDirectory());
    // An id above 0 shows that the record is still found by its address: a failed deletion must
    // leave the database as well as the folder untouched.
    EXPECT_GT (database.getSampleLibraryByFileUrl (juce::URL (at ("Strings.obbundle"))).id, 0);
    EXPECT_TRUE (browser->isDetailPaneShown());
    EXPECT_TRUE (item (Item::SampleLibrary, "Strings.obbundle")->isSelected());

    // With the plain file gone the trash folder can be made, and the same command now succeeds and
    // closes the pane.
    dataHome.getChildFile ("Trash").deleteFile();
    item (Item::SampleLibrary, "Strings.obbundle")->handleContextMenuResult (Item::deleteId);
    top().press ("Yes");
    EXPECT_FALSE (at ("Strings.obbundle").exists());
    EXPECT_FALSE (browser->isDetailPaneShown());
    EXPECT_FALSE (browser->getDetail().isVisible());
    EXPECT_EQ (topLevel(), juce::StringArray ({ "Pads", "Lead [Preset]" }));
}

// Another program renamed or removed the entry while the tree showed it:
// the rename makes nothing, and the tree lists what is there now instead of
// keeping a row that no command can act on.
TEST_F (OBFileBrowserActionsTest, ARenameOfAnEntryThatWentMeanwhileListsWhatIsThereNow)
{
    item (Item::Folder, "Pads")->setOpen (true);
    item (Item::SampleLibrary, "Strings.obbundle")->setSelected (true, true);
    ASSERT_TRUE (browser->isDetailPaneShown());
    // Both entries are moved behind the browser's back, into the folder that is open. No refresh
    // follows, so the old rows are still there to be acted on.
    ASSERT_TRUE (at ("Strings.obbundle").moveFileTo (at ("Pads/Strings Old.obbundle")));
    ASSERT_TRUE (at ("Lead.obpreset").moveFileTo (at ("Pads/Lead.obpreset")));

    item (Item::SampleLibrary, "Strings.obbundle")->handleContextMenuResult (Item::renameId);
    top().type ("Choir");
    top().press ("OK");
    EXPECT_FALSE (at ("Choir.obbundle").exists());
    // The command concerned Strings alone, yet the Lead row is gone too: the whole tree was listed
    // anew, not one row removed.
    EXPECT_EQ (topLevel(), juce::StringArray ({ "Pads" }));
    EXPECT_FALSE (browser->isDetailPaneShown());
    // The folder that stayed open shows what came in.
    ASSERT_NE (item (Item::Folder, "Pads"), nullptr);
    EXPECT_TRUE (item (Item::Folder, "Pads")->isOpen());
    EXPECT_NE (item (Item::SampleLibrary, "Pads/Strings Old.obbundle"), nullptr);

    // A folder, from inside an open folder.
    auto* pads = item (Item::Folder, "Pads");
    // "Elsewhere" lies beside Libraries, outside the tree, so the relisting finds nothing at all.
    // `pads` stays valid until then because the move itself does not rebuild the rows.
    ASSERT_TRUE (scratch.file ("Libraries/Pads").moveFileTo (scratch.file ("Elsewhere")));
    pads->handleContextMenuResult (Item::renameId);
    top().type ("Keys");
    top().press ("OK");
    EXPECT_FALSE (at ("Keys").exists());
    EXPECT_TRUE (topLevel().isEmpty());
    EXPECT_TRUE (manager.getModals().empty());

    // A name that is taken still does nothing and says nothing.
    scratch.makeFolder ("Libraries/Keys");
    scratch.makeFolder ("Libraries/Winds");
    // The two folders were made directly on disk, so the tree has no rows for them until it is
    // refreshed.
    browser->refresh();
    item (Item::Folder, "Winds")->handleContextMenuResult (Item::renameId);
    top().type ("Keys");
    top().press ("OK");
    EXPECT_TRUE (at ("Winds").isDirectory());
    EXPECT_EQ (topLevel(), juce::StringArray ({ "Keys", "Winds" }));
}

// Opening a folder or asking for the menu of a row whose entry another
// program took away lists the tree anew (it used to open empty, or offer no
// menu and keep the row).
TEST_F (OBFileBrowserActionsTest, ARowWhoseEntryWentIsListedAnewWhenOpenedOrClicked)
{
    std::vector<int> menus;
    // The presenter is shared by all the items, not held by one browser, and this one refers to
    // the local `menus`. It has to be taken out again before the test ends.
    Item::setMenuPresenter ([&menus] (const juce::PopupMenu& menu, juce::Component*, std::function<void (int)>)
                            {
                                menus.push_back (menu.getNumItems());
                            });
    item (Item::SampleLibrary, "Strings.obbundle")->setOpen (true);
    ASSERT_TRUE (scratch.file ("Libraries/Pads").moveFileTo (scratch.file ("Elsewhere")));
    // The row is still listed although its folder is gone. Opening it sets off the relisting,
    // which is done once the queue has been drained.
    item (Item::Folder, "Pads")->setOpen (true);
    pumpMessages();
    EXPECT_EQ (topLevel(), juce::StringArray ({ "Lead [Preset]", "Strings [Sample Library]" }));

    ASSERT_TRUE (at ("Lead.obpreset").moveFileTo (at ("Strings.obbundle/Lead.obpreset")));

    item (Item::Preset, "Lead.obpreset")->showContextMenu (nullptr);
    pumpMessages();
    // The presenter was never called: for an entry that went, the tree is listed anew instead of a
    // menu being shown.
    EXPECT_TRUE (menus.empty());
    EXPECT_EQ (topLevel(), juce::StringArray ({ "Strings [Sample Library]" }));
    // The open library stays open, with what came into it.
    ASSERT_NE (item (Item::SampleLibrary, "Strings.obbundle"), nullptr);
    EXPECT_TRUE (item (Item::SampleLibrary, "Strings.obbundle")->isOpen());
    EXPECT_NE (item (Item::Preset, "Strings.obbundle/Lead.obpreset"), nullptr);

    // The counterpart with an entry that exists: here the presenter is called at once, without
    // draining the queue.
    item (Item::SampleLibrary, "Strings.obbundle")->showContextMenu (nullptr);
    EXPECT_EQ (menus.size(), 1u);
    Item::setMenuPresenter ({});

    // A load asked for is still passed on (its owner says it failed).
    RecordingLoads loads;
    browser->addListener (&loads);
    ASSERT_TRUE (at ("Strings.obbundle").moveFileTo (at ("Strings Old.obbundle")));
    // The request succeeds and reaches the listener with the old file name and record; the
    // relisting comes after it, so the row is gone only once the messages have run.
    EXPECT_TRUE (item (Item::SampleLibrary, "Strings.obbundle")->requestLoad());
    pumpMessages();
    EXPECT_EQ (loads.loads, juce::StringArray ({ "Strings.obbundle Strings" }));
    EXPECT_EQ (item (Item::SampleLibrary, "Strings.obbundle"), nullptr);
    EXPECT_NE (item (Item::SampleLibrary, "Strings Old.obbundle"), nullptr);
    // The listener is a local object, so it must be taken off before it goes out of scope.
    browser->removeListener (&loads);

    // A dragged row whose entry went moves nothing; the tree lists anew.
    scratch.makeFolder ("Libraries/Keys");
    browser->refresh();
    // A drop moves what is selected in the source tree; the drag details carry no path. The row
    // therefore has to be selected before its folder is moved away.
    item (Item::SampleLibrary, "Strings Old.obbundle")->setSelected (true, true);
    ASSERT_TRUE (at ("Strings Old.obbundle").moveFileTo (scratch.file ("Away.obbundle")));
    const juce::DragAndDropTarget::SourceDetails details (juce::var ("SampleLibrary"), &browser->getTree(), {});
    item (Item::Folder, "Keys")->itemDropped (details, 0);
    pumpMessages();
    EXPECT_TRUE (scratch.file ("Away.obbundle").isDirectory());
    EXPECT_EQ (topLevel(), juce::StringArray ({ "Keys" }));
}

// The cases share one tree, so the folders made add up, and the numbers in their names keep a
// later case from meeting an earlier one's folder. With a library selected the dialog still opens,
// but its answer makes nothing.
TEST_F (OBFileBrowserActionsTest, NewFolderGoesIntoTheSelectedFolderOrBesideTheSelectedPreset)
{
    struct Case
    {
        juce::String selected;   // "" for no selection
        Item::ItemType type;
        juce::String expected;   // "" when nothing is made
    };

    for (const auto& c : { Case { "", Item::Root, "Made 1" },
                           Case { "Pads", Item::Folder, "Pads/Made 2" },
                           Case { "Pads/Soft.obpreset", Item::Preset, "Pads/Made 3" },
                           Case { "Strings.obbundle", Item::SampleLibrary, "" } })
    {
        browser->getTree().clearSelectedItems();
        // The preset in the third case lies inside Pads, so the folder is opened for its row to be
        // found.
        if (auto* pads = item (Item::Folder, "Pads"))
            pads->setOpen (true);
        if (c.selected.isNotEmpty())
        {
            auto* selected = item (c.type, c.selected);
            ASSERT_NE (selected, nullptr) << c.selected;
            selected->setSelected (true, true);
        }

        browser->getNewFolderButton().triggerClick();
        pumpMessages();
        // Types just the last part of the expected path: "Pads/Made 2" gives "Made 2", and "Made
        // 1", having no slash, is kept whole.
        top().type (c.expected.isEmpty() ? "Never" : c.expected.fromLastOccurrenceOf ("/", false, false));
        top().press ("OK");

        if (c.expected.isEmpty())
        {
            // Looks in both places the folder could have gone: beside the selected library and
            // inside it.
            EXPECT_FALSE (at ("Never").exists());
            EXPECT_FALSE (at ("Strings.obbundle/Never").exists());
            continue;
        }
        EXPECT_TRUE (at (c.expected).isDirectory()) << c.expected;
        // The folder it went into is open and lists the new folder.
        auto* parent = c.type == Item::Root ? &browser->getRootItem() : item (Item::Folder, "Pads");
        ASSERT_NE (parent, nullptr);
        EXPECT_TRUE (parent->isOpen());
        EXPECT_NE (item (Item::Folder, c.expected), nullptr) << c.expected;
    }
}

TEST_F (OBFileBrowserActionsTest, TheBrowserMenuRescansAndTheClearedDatabaseOffersARescan)
{
    // Keeps the last menu shown and its callback, so that the test can choose entries afterwards
    // and more than once. The presenter captures `this`, so the destructor removes it, and the
    // object must stay where it was made.
    struct MenuRecorder
    {
        MenuRecorder()
        {
            Item::setMenuPresenter ([this] (const juce::PopupMenu& menu, juce::Component* t, std::function<void (int)> onChoice)
            {
                entries.clear();
                for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                    entries.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);
                target = t;
                choose = std::move (onChoice);
            });
        }
        ~MenuRecorder() { Item::setMenuPresenter ({}); }
        juce::StringArray entries;
        juce::Component* target = nullptr;
        std::function<void (int)> choose;
    } menus;

    browser->getMenuButton().triggerClick();
    pumpMessages();
    EXPECT_EQ (menus.entries, juce::StringArray ({ "1 Rescan Samples Folder", "2 Show Samples Folder..." }));
    EXPECT_EQ (menus.target, &browser->getMenuButton());
    menus.choose (OBFileBrowser::showFolderId);
    EXPECT_EQ (reveals, 1);
    // 0 is what a popup menu reports when it is closed without a choice, so the count of reveals
    // stays at 1.
    menus.choose (0);
    EXPECT_EQ (reveals, 1);

    // A rescan indexes the folder on the database's thread; the search then finds it.
    scratch.write ("Libraries/Pads/Warm Pad.obbundle/OBLibraryInfo.xml", "<OmbrellophoneLibraryInfo name=\"Warm Pad\"/>");
    menus.choose (OBFileBrowser::rescanId);
    const auto indexed = [&]
    {
        for (const auto& row : database.getSearchIndexFiles (database.getCurrentSearchIndex()))
            if (juce::String::fromUTF8 (row.name.c_str()) == "Warm Pad")
                return true;
        return false;
    };
    // Waits up to 500 times 10 ms, about five seconds, and stops as soon as the row appears. A
    // fixed pause would be either slow or unreliable, as the indexing runs on another thread.
    for (int i = 0; i < 500 && ! indexed(); ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (indexed());

    // Calls the notification directly. The test does not empty the database itself; it checks the
    // question that follows and what "Yes" leads to.
    browser->databaseCleared();
    pumpMessages();
    const auto question = top();
    ASSERT_NE (question.modal, nullptr);
    EXPECT_EQ (question.text(), "The database was successfully cleared.\n\nWould you like to scan the preset directory for presets?");
    EXPECT_EQ (question.width, 300);
    EXPECT_EQ (question.height, 140);
    question.press ("Yes");
    EXPECT_TRUE (manager.getModals().empty());
    browser->setSearchText ("warm", false);
    // A search made before the rescan is done may find nothing, so it is repeated until rows
    // appear or about five seconds have passed.
    for (int i = 0; i < 500 && topLevel().isEmpty(); ++i)
    {
        juce::Thread::sleep (10);
        browser->setSearchText ("warm", true);
    }
    // Warm Pad lies inside Pads, so the filtered tree shows its parent folder at the top level,
    // while Lead and Strings, which do not match, drop out.
    EXPECT_EQ (topLevel(), juce::StringArray ({ "Pads" }));
}

TEST_F (OBFileBrowserActionsTest, ADropMovesTheSelectedLibraryIntoTheFolderAndItsRowFollows)
{
    auto* strings = item (Item::SampleLibrary, "Strings.obbundle");
    auto* pads = item (Item::Folder, "Pads");
    auto* lead = item (Item::Preset, "Lead.obpreset");
    ASSERT_TRUE (strings != nullptr && pads != nullptr && lead != nullptr);
    // The id is the fixed point across the move: the same record must afterwards hold the new
    // address, instead of a new record being made.
    const int id = strings->getDatabaseId();
    pads->setOpen (true);
    strings->setSelected (true, true);
    lead->setSelected (true, false);

    const juce::DragAndDropTarget::SourceDetails details (juce::var ("SampleLibrary"), &browser->getTree(), {});
    ASSERT_TRUE (pads->isInterestedInDragSource (details));
    pads->itemDropped (details, 0);

    EXPECT_TRUE (at ("Pads/Strings.obbundle/Violins.obpreset").existsAsFile());
    EXPECT_TRUE (at ("Lead.obpreset").existsAsFile());   // presets are never dropped
    EXPECT_EQ (database.getSampleLibrary (id).fileUrl, juce::URL (at ("Pads/Strings.obbundle")));
    // The drop listed the tree anew, so the row is looked up again before its open state is
    // checked.
    pads = item (Item::Folder, "Pads");
    ASSERT_NE (pads, nullptr);
    EXPECT_TRUE (pads->isOpen());
    EXPECT_NE (item (Item::SampleLibrary, "Pads/Strings.obbundle"), nullptr);
    EXPECT_EQ (topLevel(), juce::StringArray ({ "Pads", "Lead [Preset]" }));

    // A folder row whose folder has gone takes nothing.
    Item ghost (browser.get(), database, at ("Gone"), {}, {}, Item::Folder, 0, "Gone", {}, nullptr, nullptr);
    item (Item::SampleLibrary, "Pads/Strings.obbundle")->setSelected (true, true);
    ghost.itemDropped (details, 0);
    EXPECT_TRUE (at ("Pads/Strings.obbundle").isDirectory());
    // Waits for the line rather than reading the log once, so a message that is written a little
    // later still counts.
    EXPECT_TRUE (obWaitUntilLogged ("For some reason, a folder TreeViewItem exists for the folder \"" + at ("Gone").getFullPathName()
                                    + "\", but that doesn't seem to be a directory."));

    // Dropped back on the root.
    item (Item::SampleLibrary, "Pads/Strings.obbundle")->setSelected (true, true);
    browser->getRootItem().itemDropped (details, 0);
    EXPECT_TRUE (at ("Strings.obbundle").isDirectory());

    // A drop that stops after a move (a folder onto its own subfolder)
    // leaves the moved items' folders closed, but the top level listed.
    scratch.makeFolder ("Libraries/Alpha");
    scratch.makeFolder ("Libraries/Pads/Inner");
    browser->refresh();
    item (Item::Folder, "Pads")->setOpen (true);
    item (Item::Folder, "Alpha")->setSelected (true, true);
    item (Item::Folder, "Pads")->setSelected (true, false);
    // Alpha and Pads are both selected. Alpha moves into Inner, then Pads would have to go into
    // its own subfolder and the drop stops there, so one move is done and the other is not.
    item (Item::Folder, "Pads/Inner")->itemDropped (details, 0);
    EXPECT_TRUE (at ("Pads/Inner/Alpha").isDirectory());
    EXPECT_TRUE (at ("Pads/Inner").isDirectory());
    EXPECT_TRUE (browser->getRootItem().isOpen());
    EXPECT_EQ (topLevel(), juce::StringArray ({ "Pads", "Lead [Preset]", "Strings [Sample Library]" }));
}

TEST_F (OBFileBrowserActionsTest, TheDetailPaneFollowsTheSelectionAndLoadsWhatItShows)
{
    RecordingLoads loads;
    browser->addListener (&loads);
    auto& detail = browser->getDetail();
    EXPECT_FALSE (detail.isVisible());

    auto* strings = item (Item::SampleLibrary, "Strings.obbundle");
    ASSERT_NE (strings, nullptr);
    strings->setSelected (true, true);
    EXPECT_TRUE (detail.isVisible());
    // The browser is 400 wide; the pane takes the right 200 and its full height.
    EXPECT_EQ (detail.getBounds(), juce::Rectangle<int> (200, 0, 200, 300));
    EXPECT_EQ (detail.getNameLabel().getText(), "Strings");
    EXPECT_EQ (detail.getPathLabel().getText(), "FILE PATH\n" + at ("Strings.obbundle").getFullPathName());
    EXPECT_EQ (detail.getCoverImage().getImage().getWidth(), 60);

    // Layout: 10 inset, the name 30 high, LOAD the full width, the cover the
    // rest, the path 80 high at the bottom.
    EXPECT_EQ (detail.getNameLabel().getBounds(), juce::Rectangle<int> (10, 10, 180, 30));
    EXPECT_EQ (detail.getLoadButton().getBounds(), juce::Rectangle<int> (10, 50, 180, 30));
    EXPECT_EQ (detail.getCoverImage().getBounds(), juce::Rectangle<int> (10, 90, 180, 120));
    EXPECT_EQ (detail.getPathLabel().getBounds(), juce::Rectangle<int> (10, 210, 180, 80));
    EXPECT_EQ (detail.getLoadButton().getButtonText(), "LOAD");

    detail.getLoadButton().triggerClick();
    pumpMessages();
    EXPECT_EQ (loads.loads, juce::StringArray ({ "Strings.obbundle Strings" }));

    // A second library selected as well: the shown one stays.
    scratch.write ("Libraries/Winds.obbundle/OBLibraryInfo.xml", "<OmbrellophoneLibraryInfo name=\"Winds\"/>");
    browser->refresh();
    item (Item::SampleLibrary, "Strings.obbundle")->setSelected (true, true);
    // Adding Winds to the selection turns the pane to Winds. Taking it out again brings back
    // Strings, which is still selected.
    item (Item::SampleLibrary, "Winds.obbundle")->setSelected (true, false);
    EXPECT_EQ (detail.getNameLabel().getText(), "Winds");
    item (Item::SampleLibrary, "Winds.obbundle")->setSelected (false, false);
    EXPECT_EQ (detail.getShownFile(), at ("Strings.obbundle"));
    EXPECT_TRUE (detail.isVisible());

    // A folder alone hides the pane; the tree takes the whole width again.
    item (Item::Folder, "Pads")->setSelected (true, true);
    EXPECT_FALSE (detail.isVisible());
    EXPECT_EQ (browser->getTree().getWidth(), 400);
    browser->removeListener (&loads);
}

// The pane's library dragged into a folder, renamed, inside a folder that
// moved, or turned into a folder: its row comes back unselected and the old
// path loads nothing, so the pane goes (it used to stay with the old path,
// and LOAD failed).
TEST_F (OBFileBrowserActionsTest, TheDetailPaneLetsGoOfALibraryThatMoved)
{
    const juce::DragAndDropTarget::SourceDetails details (juce::var ("SampleLibrary"), &browser->getTree(), {});

    item (Item::SampleLibrary, "Strings.obbundle")->setSelected (true, true);
    ASSERT_TRUE (browser->isDetailPaneShown());
    item (Item::Folder, "Pads")->itemDropped (details, 0);
    ASSERT_TRUE (at ("Pads/Strings.obbundle").isDirectory());
    EXPECT_FALSE (browser->isDetailPaneShown());
    EXPECT_FALSE (browser->getDetail().isVisible());

    // The drop went into a closed folder, so it is opened before the moved library's row is looked
    // up.
    item (Item::Folder, "Pads")->setOpen (true);
    auto* moved = item (Item::SampleLibrary, "Pads/Strings.obbundle");
    ASSERT_NE (moved, nullptr);
    moved->setSelected (true, true);
    ASSERT_TRUE (browser->isDetailPaneShown());
    browser->renameRequested (moved);
    top().type ("Choir");
    top().press ("OK");
    // Only the name is typed; the ".obbundle" ending is kept by the rename.
    ASSERT_TRUE (at ("Pads/Choir.obbundle").isDirectory());
    EXPECT_FALSE (browser->isDetailPaneShown());

    scratch.makeFolder ("Libraries/Moved");
    browser->refresh();
    item (Item::Folder, "Pads")->setOpen (true);
    item (Item::SampleLibrary, "Pads/Choir.obbundle")->setSelected (true, true);
    ASSERT_TRUE (browser->isDetailPaneShown());
    item (Item::Folder, "Pads")->setSelected (true, true);     // the library stays shown beside the folder
    // Both the folder and the library inside it are now selected. Only Pads is to travel, with
    // Choir still in it, hence the expected path "Moved/Pads/Choir.obbundle".
    item (Item::SampleLibrary, "Pads/Choir.obbundle")->setSelected (true, false);
    const juce::DragAndDropTarget::SourceDetails folderDrag (juce::var ("Folder"), &browser->getTree(), {});
    item (Item::Folder, "Moved")->itemDropped (folderDrag, 0);
    ASSERT_TRUE (at ("Moved/Pads/Choir.obbundle").isDirectory());
    EXPECT_FALSE (browser->isDetailPaneShown());

    // A library turned into a folder is no library to show any more.
    scratch.write ("Libraries/Brass.obbundle/OBLibraryInfo.xml", "<OmbrellophoneLibraryInfo name=\"Brass\"/>");
    browser->refresh();
    item (Item::SampleLibrary, "Brass.obbundle")->setSelected (true, true);
    ASSERT_TRUE (browser->isDetailPaneShown());
    browser->turnIntoFolderRequested (item (Item::SampleLibrary, "Brass.obbundle"));
    // Turning a library into a folder takes the ending off its name: "Brass.obbundle" becomes
    // "Brass".
    ASSERT_TRUE (at ("Brass").isDirectory());
    EXPECT_FALSE (browser->isDetailPaneShown());

    // Another library's move leaves the shown one alone.
    scratch.write ("Libraries/Winds.obbundle/OBLibraryInfo.xml", "<OmbrellophoneLibraryInfo name=\"Winds\"/>");
    browser->refresh();
    item (Item::SampleLibrary, "Winds.obbundle")->setSelected (true, true);
    // Reports a move between two paths that are neither the shown library's nor on disk, so the
    // pane must compare paths and not close on every move.
    browser->itemMoved (at ("Elsewhere.obbundle"), at ("Moved/Elsewhere.obbundle"), -1);
    EXPECT_TRUE (browser->isDetailPaneShown());
}

// Uses a pane on its own, without a browser. The record's name comes first; without one, an
// existing library folder shows its name less the ending ("Bare"), while a preset, a plain folder
// or a missing library shows the full file name.
TEST_F (OBFileBrowserActionsTest, TheDetailPaneNamesCoversAndPathsByItsRules)
{
    OBFileBrowserDetail detail;
    scratch.makeFolder ("Libraries/Bare.obbundle");
    // A folder with a picture's name: the address exists, but there is no image file to read, so
    // no cover may appear.
    scratch.makeFolder ("Libraries/cover folder.png");

    struct Case
    {
        juce::String file, recordName, cover;
        juce::String shownName;
        bool hasCover;
    };

    for (const auto& c : { Case { "Strings.obbundle", "Named", "Strings.obbundle/cover.png", "Named", true },
                           Case { "Bare.obbundle", "", "missing.png", "Bare", false },
                           Case { "Lead.obpreset", "", "cover folder.png", "Lead.obpreset", false },
                           Case { "Gone.obbundle", "", "", "Gone.obbundle", false },
                           Case { "Pads", "", "https://store.invalid/cover.png", "Pads", false } })
    {
        OBDatabaseSampleLibrary record;
        record.name = c.recordName;
        if (c.cover.startsWith ("https:"))
            record.coverArtUrl = juce::URL (c.cover);
        else if (c.cover.isNotEmpty())
            record.coverArtUrl = juce::URL (at (c.cover));
        detail.showSampleLibrary (at (c.file), record);
        EXPECT_EQ (detail.getNameLabel().getText(), c.shownName) << c.file;
        EXPECT_EQ (detail.getCoverImage().getImage().isValid(), c.hasCover) << c.file;
        EXPECT_EQ (detail.getPathLabel().getText(), "FILE PATH\n" + at (c.file).getFullPathName());
    }
    // An empty file clears the path label altogether, heading included.
    detail.showSampleLibrary ({}, {});
    EXPECT_EQ (detail.getPathLabel().getText(), "");

    // The path shows only in a pane taller than 200.
    for (const auto& [height, shown] : { std::pair { 200, false }, std::pair { 201, true } })
    {
        // 200 and 201 sit on either side of the limit. At 201 the inset leaves 181; name, LOAD and
        // their gaps take 80 and the path 80, which leaves 21 for the cover.
        detail.setBounds (0, 0, 200, height);
        EXPECT_EQ (detail.getPathLabel().isVisible(), shown) << height;
        EXPECT_GE (detail.getCoverImage().getHeight(), 10);
    }

    // The grey line along the left edge.
    detail.setBounds (0, 0, 100, 100);
    // The image starts fully transparent, so a pixel that still reads 0 was not painted. The two
    // checks below show a line exactly one pixel wide.
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    juce::Graphics g (image);
    detail.paint (g);
    EXPECT_EQ (image.getPixelAt (0, 50).getARGB(), 0xffd3d3d3u);
    EXPECT_EQ (image.getPixelAt (1, 50).getARGB(), 0u);
}

TEST_F (OBFileBrowserActionsTest, GoldenBrowserWithTheDetailPaneAndACover)
{
    // The fixture's browser is replaced by one that the board owns. item() searches the fixture's
    // browser and cannot be used from here on, so the row is looked up through `shown`.
    browser.reset();
    const auto lookAndFeel = OBUiShot::makeLookAndFeel();
    OBUiShot::Board board (juce::Colours::white);
    board.setLookAndFeel (lookAndFeel.get());
    auto services = OBFileBrowserCommands::Services::of (libraries);
    auto& shown = board.place (std::make_unique<OBFileBrowser> (&manager, database, [this] { return root; }, services),
                               { 0, 0, 560, 320 });
    board.setBounds (0, 0, 560, 320);
    pumpMessages();

    auto* strings = shown.findItem (Item::getUniqueName (Item::SampleLibrary, at ("Strings.obbundle")));
    ASSERT_NE (strings, nullptr);
    strings->setOpen (true);
    strings->setSelected (true, true);
    // The path as it would read on a user's machine, not the scratch folder's.
    shown.getDetail().showSampleLibrary (juce::File ("/home/user/Sample Libraries/Strings.obbundle"), strings->getSampleLibrary());
    pumpMessages();

    EXPECT_TRUE (obComponentMatchesGolden (board, 560, 320, "file-browser-detail"));
    // The look and feel must not be destroyed while a component still uses it, so the board lets
    // go of it first.
    board.setLookAndFeel (nullptr);
}

TEST_F (OBFileBrowserActionsTest, ABrowserOnADatabaseThatCannotBeUsedSaysSoOnce)
{
    EXPECT_TRUE (manager.getModals().empty());   // the fixture's database opened

    const auto damaged = scratch.write ("Damaged.db", "this is not a database file, only text that fills a page");
    // Declared before the browser that refers to it, so it is destroyed after it. Opening the text
    // file as a database must fail without stopping the test.
    OBDatabase unusable (damaged);
    ASSERT_FALSE (unusable.isOpen());
    OBFileBrowser onDamaged (&manager, unusable, [this] { return root; }, OBFileBrowserCommands::Services::of (libraries));
    pumpMessages();

    // The queue has been drained, so exactly one dialog means the message was neither left out nor
    // shown again.
    ASSERT_EQ (manager.getModals().size(), 1u);
    EXPECT_EQ (top().text(), OBFileBrowser::databaseUnusableMessage (unusable));
    // The message has to give both the reason and the file's full path, so that a user can tell
    // which file is meant.
    EXPECT_TRUE (top().text().contains ("not a database")) << top().text();
    EXPECT_TRUE (top().text().contains (damaged.getFullPathName())) << top().text();
}
