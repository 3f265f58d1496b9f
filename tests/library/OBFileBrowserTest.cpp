/*
 * Checks a file browser tree from the outside, over a scratch folder on disk and a SQLite database
 * file that the fixture makes anew for each test. Browser tests write files first, then build the
 * browser, look rows up by unique name and drive them with mouse events, keys or direct calls.
 * Other tests build single tree items without a tree and watch the listener they report to. Menus
 * are caught by a recorder in place of being shown, and the test runs the stored choice itself.
 * Some browser work is only posted, so the tests pump the message queue before they look at its
 * outcome, and they look items up again after a refresh, because old item pointers may no longer
 * hold.
 */
#include "library/OBFileBrowser.h"
#include "library/OBFileBrowserReveal.h"
#include "library/OBFileBrowserTreeViewItemComponent.h"
#include "model/OBPathHelpers.h"

#include "OBUiShot.h"
#include "support/OBGoldenImage.h"
#include "support/OBMouseEvents.h"
#include "support/OBScratchFolder.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

// The framework's own step of its message loop (modal loops are off in this build).
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    using Item = OBFileBrowserTreeViewItem;

    // Delivers what is waiting in the message queue and comes back as soon as it is empty, so a
    // test can see the outcome of posted work without a running message loop.
    void pumpMessages()
    {
        // The argument true makes the call return false on an empty queue, which ends the loop.
        // The limit of 200 ends it too when messages keep posting new ones, so a test cannot hang
        // here.
        for (int i = 0; i < 200 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}
    }

    // Every call a tree item makes of its listener, in order.
    struct RecordingItemListener : Item::Listener
    {
        void folderSelected (const juce::File& f) override                 { calls.add ("folderSelected " + f.getFileName()); }
        void folderDeselected (const juce::File& f) override               { calls.add ("folderDeselected " + f.getFileName()); }
        void sampleLibrarySelected (const juce::File& f, const OBDatabaseSampleLibrary&) override { calls.add ("librarySelected " + f.getFileName()); }
        void sampleLibraryDeselected (const juce::File& f) override        { calls.add ("libraryDeselected " + f.getFileName()); }
        void sampleLibraryDoubleClicked (const juce::File& f, const OBDatabaseSampleLibrary& l) override
        {
            // Both the file and the record's name go into the entry, because the two arrive
            // separately: a file "Strings" with a record named "Strings" gives "libraryLoad
            // Strings Strings".
            calls.add ("libraryLoad " + f.getFileName() + " " + l.name);
        }
        void presetDoubleClicked (const juce::File& f, const OBDatabasePreset& p) override
        {
            calls.add ("presetLoad " + f.getFileName() + " " + p.name);
        }
        // The entry holds neither the files nor the index, so it only shows that a move was
        // reported.
        void itemMoved (const juce::File&, const juce::File&, int) override { calls.add ("moved"); }
        void renameRequested (Item* i) override              { calls.add ("rename " + i->getDisplayName()); }
        void deleteRequested (Item* i) override              { calls.add ("delete " + i->getDisplayName()); }
        void turnIntoFolderRequested (Item* i) override      { calls.add ("turnIntoFolder " + i->getDisplayName()); }
        void markAsSampleLibraryRequested (Item* i) override { calls.add ("markAsLibrary " + i->getDisplayName()); }
        // Answers as a successful flip to favourite would, without touching a database. The
        // returned record has isFavorite true on each call, so a second toggle through this
        // listener does not clear the star.
        OBDatabaseSampleLibrary toggleSampleLibraryFavorite (int id, const juce::File&) override
        {
            calls.add ("toggleLibrary " + juce::String (id));
            return favourite<OBDatabaseSampleLibrary> (id);
        }
        OBDatabasePreset togglePresetFavorite (int id, const juce::File&) override
        {
            calls.add ("togglePreset " + juce::String (id));
            return favourite<OBDatabasePreset> (id);
        }

        // Serves both record types, since each has an id and an isFavorite field. The remaining
        // fields keep the values the record starts with.
        template <typename Row>
        static Row favourite (int id)
        {
            Row row;
            row.id = id;
            row.isFavorite = true;
            return row;
        }

        // Entries pile up across items until a test clears them, so a loop over several cases has
        // to clear the list first.
        juce::StringArray calls;
    };

    // Records the load requests the browser passes on to its own listeners. The entries carry the
    // record's id and not its name, so that a test can compare them with the item's
    // getDatabaseId().
    struct RecordingBrowserListener : OBFileBrowser::Listener
    {
        void sampleLibraryLoadRequested (const juce::File& f, const OBDatabaseSampleLibrary& l) override
        {
            loads.add ("library " + f.getFileName() + " " + juce::String (l.id));
        }
        void presetLoadRequested (const juce::File& f, const OBDatabasePreset& p) override
        {
            loads.add ("preset " + f.getFileName() + " " + juce::String (p.id));
        }
        juce::StringArray loads;
    };

    // Menus are recorded instead of shown; the test picks the choice.
    struct MenuRecorder
    {
        // The presenter is set on the class, not on one item, so it catches the menus of all items
        // while this recorder lives. It captures this recorder's address, so the recorder must
        // neither be copied nor moved while it is installed.
        MenuRecorder()
        {
            Item::setMenuPresenter ([this] (const juce::PopupMenu& menu, juce::Component* target, std::function<void (int)> onChoice)
            {
                shown.add (describe (menu));
                // The target tells how the menu was opened: from the rows it is the tree's content
                // component, from a row's button it is that button.
                lastTarget = target;
                // Only the callback of the latest menu is kept. Calling it with an entry's id has
                // the effect of the user picking that entry.
                choose = std::move (onChoice);
            });
        }
        // The presenter holds a pointer to this recorder, so it has to be replaced before the
        // recorder goes; a menu opened later would otherwise write into a dead object.
        ~MenuRecorder() { Item::setMenuPresenter ({}); }

        // Turns a menu into one line of text, so that order, ids, wording and enabled state are
        // compared in one go. A preset's menu, for instance, becomes "5 Load Preset...|6 Mark as
        // Favorite|7 Reveal in File Manager".
        static juce::String describe (const juce::PopupMenu& menu)
        {
            juce::StringArray entries;
            // The iterator stands before the first entry until next() is called, and next()
            // returns false after the last, so an empty menu gives an empty string.
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            {
                const auto& entry = it.getItem();
                entries.add (entry.isSeparator ? juce::String ("---")
                                               : juce::String (entry.itemID) + " " + entry.text + (entry.isEnabled ? "" : " (disabled)"));
            }
            return entries.joinIntoString ("|");
        }

        juce::StringArray shown;
        juce::Component* lastTarget = nullptr;
        // Empty until a menu has been shown, so a test must open one before it calls this.
        std::function<void (int)> choose;
    };

    // A small sample-library folder:
    //   Pads/Soft.obpreset
    //   Quiet/              empty
    //   Strings/            library "Strings": Violins.obpreset
    //   Lead.obpreset
    struct OBFileBrowserTest : ::testing::Test
    {
        // Declared first because the database and the folders below are made inside it. Members
        // are destroyed in reverse order, so the scratch folder also goes last, after the
        // database.
        OBScratchFolder scratch;
        // The database file lies beside "Libraries" and not in it, so it cannot turn up in the
        // listing.
        OBDatabase database { scratch.file ("SampleLibrary.db") };
        juce::File root = scratch.makeFolder ("Libraries");
        // Browsers get a callback that reads this member, not a copy of it. A test can point it at
        // another folder and call refresh() to have that one listed.
        juce::File shownFolder = root;

        void SetUp() override
        {
            // Files go on disk before a browser exists, since the listing shows what it finds
            // there. A test that adds files later has to refresh.
            scratch.write ("Libraries/Pads/Soft.obpreset");
            scratch.makeFolder ("Libraries/Quiet");
            scratch.write ("Libraries/Strings/OBLibraryInfo.xml", "<OmbrellophoneLibraryInfo name=\"Strings\"/>");
            scratch.write ("Libraries/Strings/Violins.obpreset");
            scratch.write ("Libraries/Lead.obpreset");
        }

        std::unique_ptr<OBFileBrowser> makeBrowser (int width = 400, int height = 300)
        {
            // The callback captures the fixture, which outlives a browser held in a test's local
            // variable.
            auto browser = std::make_unique<OBFileBrowser> (database, [this] { return shownFolder; });
            browser->setBounds (0, 0, width, height);
            // Delivers what the construction and the new size have posted, so that the rows are in
            // place before a test clicks on them.
            pumpMessages();
            return browser;
        }

        // Builds the same key that items carry and findItem looks for, such as "Folder_" followed
        // by the full path. The kind is part of the key, so a wrong type finds nothing even when
        // the path is right.
        static juce::String uniqueName (Item::ItemType type, const juce::File& file) { return Item::getUniqueName (type, file); }

        // Lists the children of the hidden root in tree order, so comparing the result checks the
        // sorting too. The cast relies on each child being an Item.
        static juce::StringArray topLevel (OBFileBrowser& browser)
        {
            juce::StringArray names;
            auto& rootItem = browser.getRootItem();
            for (int i = 0; i < rootItem.getNumSubItems(); ++i)
                names.add (static_cast<Item*> (rootItem.getSubItem (i))->getDisplayName());
            return names;
        }

        // Mouse events go straight to the component that holds the rows inside the viewport. Its
        // coordinates do not change with scrolling.
        static juce::Component& content (OBFileBrowser& browser) { return *browser.getTree().getViewport()->getViewedComponent(); }

        // A point on the item's row, `x` pixels into the item (content coordinates).
        static juce::Point<float> onRow (Item& item, float x)
        {
            // With false the position is relative to the whole tree content, which fits the
            // component that receives the clicks. The area begins at the item's own indent, so `x`
            // counts from there at any depth.
            const auto area = item.getItemPosition (false);
            // Ten pixels down is the middle of a row 20 pixels high.
            return { (float) area.getX() + x, (float) area.getY() + 10.0f };
        }
    };
}

// With 400 by 300 the bar takes the bottom 30 pixels, from y 270. The buttons take 30 pixels at
// each end, which leaves 400 - 60 = 340 for the search box, and the box is inset by 2 above and
// below: 272 and 26 high. The tree ends at 268, so 2 pixels stay free for the line.
TEST_F (OBFileBrowserTest, BuildsItsTreeBarAndSearchBoxAndLaysThemOut)
{
    auto browser = makeBrowser (400, 300);

    auto& tree = browser->getTree();
    EXPECT_EQ (tree.getName(), "Sample List");
    EXPECT_FALSE (tree.isRootItemVisible());
    EXPECT_TRUE (tree.isMultiSelectEnabled());
    EXPECT_EQ (&browser->getRootItem(), tree.getRootItem());
    // Drags that start in the tree find the browser itself as their container, so dropping a row
    // on another needs no container further up.
    EXPECT_EQ (juce::DragAndDropContainer::findParentDragContainerFor (&tree), browser.get());

    auto& search = browser->getSearchBox();
    EXPECT_EQ (search.getName(), "Search Box");
    EXPECT_FALSE (search.isMultiLine());
    EXPECT_EQ (search.getTextToShowWhenEmpty(), "Search");
    EXPECT_EQ (search.findColour (juce::TextEditor::backgroundColourId), juce::Colours::white);
    EXPECT_EQ (search.findColour (juce::TextEditor::textColourId).getARGB(), 0xff808080u);

    EXPECT_EQ (tree.getBounds(), juce::Rectangle<int> (0, 0, 400, 268));
    EXPECT_EQ (browser->getNewFolderButton().getBounds(), juce::Rectangle<int> (0, 270, 30, 30));
    EXPECT_EQ (search.getBounds(), juce::Rectangle<int> (30, 272, 340, 26));
    EXPECT_EQ (browser->getMenuButton().getBounds(), juce::Rectangle<int> (370, 270, 30, 30));

    // With the detail pane shown, tree and bar take the left half; the grey
    // line at height - 31 goes half way.
    EXPECT_FALSE (browser->getDetailPane()->isVisible());
    // A library path that is not empty brings up the detail pane, which takes the right half. The
    // bar then ends at 200, so its menu button starts at 200 - 30 = 170.
    browser->setShownLibraryPath (root.getChildFile ("Strings").getFullPathName());
    EXPECT_TRUE (browser->getDetailPane()->isVisible());
    EXPECT_EQ (browser->getDetailPane()->getBounds(), juce::Rectangle<int> (200, 0, 200, 300));
    EXPECT_EQ (browser->getMenuButton().getBounds(), juce::Rectangle<int> (170, 270, 30, 30));

    // Calls paint() alone, without the children, on a transparent image. A pixel the line does not
    // reach therefore stays 0, and the row read, 269, lies between the tree's end at 268 and the
    // bar's start at 270.
    const auto linePixel = [&] (int x)
    {
        juce::Image image (juce::Image::ARGB, 400, 300, true);
        juce::Graphics g (image);
        browser->paint (g);
        return image.getPixelAt (x, 300 - 31).getARGB();
    };
    EXPECT_EQ (linePixel (100), 0xffd3d3d3u);
    EXPECT_EQ (linePixel (300), 0u);
    // An empty path hides the pane again, and both the line and the tree go back to the full
    // width.
    browser->setShownLibraryPath ({});
    EXPECT_EQ (linePixel (300), 0xffd3d3d3u);
    EXPECT_EQ (tree.getWidth(), 400);

    // Each row carries its "..." button at its right end; the row itself lets
    // clicks through to the tree, the button takes its own.
    auto* lead = browser->findItem (uniqueName (Item::Preset, root.getChildFile ("Lead.obpreset")));
    // findItem gives null for an unknown name, so the tests stop here before they use the pointer.
    ASSERT_NE (lead, nullptr);
    // The tree wraps each row's component in a holder of its own, and the row is that holder's
    // first child. The holder can be missing when the row is not on display, hence the null check
    // before the cast.
    auto* row = dynamic_cast<OBFileBrowserTreeViewItemComponent*> (tree.getItemComponent (lead) != nullptr
                                                                        ? tree.getItemComponent (lead)->getChildComponent (0) : nullptr);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->getMenuButton().getBounds(), juce::Rectangle<int> (row->getWidth() - 30, 0, 30, 20));
    // Forty pixels in is over the name and away from the button. The hit lands on the tree's
    // holder and not on the row component, which shows that the row lets the mouse through.
    const auto rowCentre = onRow (*lead, 40.0f).toInt();
    EXPECT_EQ (content (*browser).getComponentAt (rowCentre), tree.getItemComponent (lead));
    // The button sits deeper than the content component, so its centre is taken in screen
    // coordinates and brought back to content coordinates for the lookup.
    const auto buttonCentre = row->getMenuButton().getScreenBounds().getCentre() - content (*browser).getScreenPosition();
    EXPECT_EQ (content (*browser).getComponentAt (buttonCentre), &row->getMenuButton());
}

TEST_F (OBFileBrowserTest, ItemsHaveTheirKindsNamesAndDragRules)
{
    struct Case
    {
        Item::ItemType type;
        juce::String name, display, unique, drag;
    };

    // All cases share one path that is not created on disk, so their unique names differ by the
    // kind in front of it. The root's name is plain "Root" without a path.
    const auto path = root.getChildFile ("X").getFullPathName();
    // In the last case the letter e followed by the combining accent U+0300 (bytes cc 80) has to
    // come out as the single character U+00E8 (bytes c3 a8).
    for (const auto& c : { Case { Item::Root, "ignored", "", "Root", "Folder" },
                           Case { Item::Folder, "Pads", "Pads", "Folder_" + path, "Folder" },
                           Case { Item::SampleLibrary, "Strings", "Strings [Sample Library]", "SampleLibrary_" + path, "SampleLibrary" },
                           Case { Item::Preset, "Soft", "Soft [Preset]", "Preset_" + path, "Preset" },
                           // A name copied from a Mac shows its letters whole
                           // (the framework draws a combining accent over the
                           // next letter).
                           Case { Item::Preset, juce::String::fromUTF8 ("Cre\xcc\x80me"),
                                  juce::String::fromUTF8 ("Cr\xc3\xa8me [Preset]"), "Preset_" + path, "Preset" } })
    {
        // The item stands alone, with no listener and no tree. Kind, name and path are enough for
        // all the answers checked below.
        Item item (nullptr, database, root.getChildFile ("X"), {}, {}, c.type, 0, c.name, {}, nullptr, nullptr);
        EXPECT_EQ (item.getDisplayName(), c.display);
        EXPECT_EQ (item.getUniqueName(), c.unique);
        EXPECT_EQ (item.getDragSourceDescription().toString(), c.drag);
        EXPECT_EQ (item.mightContainSubItems(), c.type != Item::Preset);
        EXPECT_EQ (item.canBeSelected(), c.type != Item::Root);

        // Only folders (and the root) take libraries and folders; presets
        // are dropped nowhere.
        for (const auto& description : { "SampleLibrary", "Folder", "Preset", "Something" })
        {
            // The source component is null, so the item has to decide by the description alone.
            const juce::DragAndDropTarget::SourceDetails details (juce::var (description), nullptr, {});
            // Both sides count: a folder takes "Folder" but not "Preset", and a library takes
            // nothing, although it can have children.
            const bool expected = (c.type == Item::Root || c.type == Item::Folder)
                               && (juce::String (description) == "SampleLibrary" || juce::String (description) == "Folder");
            EXPECT_EQ (item.isInterestedInDragSource (details), expected) << c.display << " <- " << description;
        }
    }
}

TEST_F (OBFileBrowserTest, ContextMenusFollowKindFavouriteProductAndFolderContents)
{
    // The folder's only content is a dot file. It still counts as content, so the delete entry
    // must be disabled here just as it is for a folder with a visible subfolder.
    scratch.write ("Libraries/Hidden Only/.keep");
    scratch.makeFolder ("Libraries/With Folder/Inner");

    OBDatabaseSampleLibrary plain, favourite, ofProduct;
    plain.id = favourite.id = ofProduct.id = 3;
    favourite.isFavorite = true;
    // A library with a product id loses the entry that turns it into a folder, while renaming and
    // deleting stay.
    ofProduct.productId = "42";
    OBDatabasePreset preset, favouritePreset;
    preset.id = favouritePreset.id = 4;
    favouritePreset.isFavorite = true;

    const juce::String libraryTail = "|---|1 Rename Sample Library...|2 Delete Sample Library...";
    // Shared by the folder cases, where only the delete entry varies. The ids belong to the
    // actions and not to the positions, so 7 follows 3 here.
    const juce::String folderMenu = "1 Rename Folder...|2 Delete Folder...|3 Mark this folder as a sample library|7 Reveal in File Manager";

    struct Case
    {
        Item::ItemType type;
        juce::String file;
        OBDatabaseSampleLibrary library;
        OBDatabasePreset preset;
        juce::String expected;
    };

    // The library on "Lead.obpreset" is a file and not a directory, so it gets no entry 4. A
    // folder item whose path is missing or is a plain file gets an empty menu, as the root does.
    const Case cases[] {
        { Item::SampleLibrary, "Strings", plain, {},
          "5 Load Sample Library...|6 Mark as Favorite" + libraryTail + "|4 Turn this sample library into a folder|7 Reveal in File Manager" },
        { Item::SampleLibrary, "Strings", favourite, {},
          "5 Load Sample Library...|6 Unmark as Favorite" + libraryTail + "|4 Turn this sample library into a folder|7 Reveal in File Manager" },
        { Item::SampleLibrary, "Strings", ofProduct, {}, "5 Load Sample Library...|6 Mark as Favorite" + libraryTail + "|7 Reveal in File Manager" },
        { Item::SampleLibrary, "Lead.obpreset", plain, {}, "5 Load Sample Library...|6 Mark as Favorite" + libraryTail + "|7 Reveal in File Manager" },
        { Item::Preset, "Lead.obpreset", {}, preset, "5 Load Preset...|6 Mark as Favorite|7 Reveal in File Manager" },
        { Item::Preset, "Lead.obpreset", {}, favouritePreset, "5 Load Preset...|6 Unmark as Favorite|7 Reveal in File Manager" },
        { Item::Folder, "Quiet", {}, {}, folderMenu },
        { Item::Folder, "Hidden Only", {}, {}, folderMenu.replace ("Delete Folder...", "Delete Folder... (disabled)") },
        { Item::Folder, "With Folder", {}, {}, folderMenu.replace ("Delete Folder...", "Delete Folder... (disabled)") },
        { Item::Folder, "Missing", {}, {}, "" },
        { Item::Folder, "Lead.obpreset", {}, {}, "" },
        { Item::Root, "", {}, {}, "" },
    };

    MenuRecorder recorder;
    for (const auto& c : cases)
    {
        // An empty name in the table stands for the library folder itself.
        const auto file = c.file.isEmpty() ? root : root.getChildFile (c.file);
        Item item (nullptr, database, file, c.library, c.preset, c.type, 3, "Name", {}, nullptr, nullptr);
        // The menu is compared directly first, so a wrong entry shows up apart from the question
        // whether the menu is presented.
        EXPECT_EQ (MenuRecorder::describe (item.createContextMenu()), c.expected) << c.file << " as kind " << (int) c.type;

        // An empty menu is not shown at all.
        const int before = recorder.shown.size();
        // A new target for each case, so that lastTarget can only match if this very call reached
        // the presenter.
        juce::Component target;
        item.showContextMenu (&target);
        EXPECT_EQ (recorder.shown.size(), before + (c.expected.isEmpty() ? 0 : 1));
        if (c.expected.isNotEmpty())
            EXPECT_EQ (recorder.lastTarget, &target);
    }
}

// Choices are handed to the item as ids, without opening a menu, and the listener's entry shows
// which request came out and with which record.
TEST_F (OBFileBrowserTest, MenuChoicesReachTheListener)
{
    RecordingItemListener listener;
    OBDatabaseSampleLibrary strings;
    strings.id = 7;
    strings.name = "Strings";
    OBDatabasePreset lead;
    lead.id = 9;
    lead.name = "Lead";

    struct Case
    {
        Item::ItemType type;
        // The toggles report this id, and 0 stands for an item without a database row.
        int databaseId;
        int choice;
        juce::String expected;
    };

    // Each item gets both records, and its kind decides which is passed on. That is why the preset
    // case reads "presetLoad Strings Lead": the shared file is "Strings", the preset record is
    // "Lead".
    for (const auto& c : { Case { Item::SampleLibrary, 7, 1, "rename Strings [Sample Library]" },
                           Case { Item::SampleLibrary, 7, 2, "delete Strings [Sample Library]" },
                           Case { Item::Folder, 0, 3, "markAsLibrary Strings" },
                           Case { Item::SampleLibrary, 7, 4, "turnIntoFolder Strings [Sample Library]" },
                           Case { Item::SampleLibrary, 7, 5, "libraryLoad Strings Strings" },
                           Case { Item::Preset, 9, 5, "presetLoad Strings Lead" },
                           Case { Item::SampleLibrary, 7, 6, "toggleLibrary 7" },
                           Case { Item::Preset, 9, 6, "togglePreset 9" },
                           Case { Item::Preset, 0, 6, "" },          // no row: nothing to flip
                           Case { Item::SampleLibrary, 7, 0, "" },   // dismissed
                           Case { Item::SampleLibrary, 7, 99, "" } })
    {
        listener.calls.clear();
        Item item (&listener, database, root.getChildFile ("Strings"), strings, lead, c.type, c.databaseId, "Strings",
                   {}, nullptr, nullptr);
        item.handleContextMenuResult (c.choice);
        EXPECT_EQ (listener.calls.joinIntoString ("|"), c.expected) << "choice " << c.choice;
    }

    // A choice that arrives after its item was deleted does nothing.
    MenuRecorder recorder;
    // Held by pointer so that it can be deleted between opening the menu and making the choice.
    auto item = std::make_unique<Item> (&listener, database, root.getChildFile ("Strings"), strings, lead,
                                        Item::SampleLibrary, 7, "Strings", juce::String(), nullptr, nullptr);
    juce::Component target;
    item->showContextMenu (&target);
    // The recorder still holds the callback after this, as an open menu would when a refresh
    // removes its row.
    item.reset();
    listener.calls.clear();
    // For a living library item, choice 1 would record a rename, so an empty list means the
    // callback noticed that its item was gone.
    recorder.choose (1);
    EXPECT_TRUE (listener.calls.isEmpty());
}

// The steps run in order and build on each other. After the two clicks at 10 the library's star is
// back off, 40 only selects, 5 sets the preset's star, 60 leaves it set, and 19, just inside the
// limit of 20, clears it.
TEST_F (OBFileBrowserTest, TheStarFlipsOnEachClickLeftOfTwentyPixelsAndFurtherRightOnlySelects)
{
    auto browser = makeBrowser();
    auto* strings = browser->findItem (uniqueName (Item::SampleLibrary, root.getChildFile ("Strings")));
    auto* lead = browser->findItem (uniqueName (Item::Preset, root.getChildFile ("Lead.obpreset")));
    ASSERT_NE (strings, nullptr);
    ASSERT_NE (lead, nullptr);
    auto& rows = content (*browser);

    struct Step
    {
        Item* item;
        float x;
        bool libraryFavourite, presetFavourite;
    };

    for (const auto& step : { Step { strings, 10.0f, true, false },
                              Step { strings, 10.0f, false, false },
                              Step { strings, 40.0f, false, false },
                              Step { lead, 5.0f, false, true },
                              Step { lead, 60.0f, false, true },
                              Step { lead, 19.0f, false, false } })
    {
        OBMouseEvents::click (rows, onRow (*step.item, step.x));
        EXPECT_TRUE (step.item->isSelected());
        // Each plain click replaces the selection of the step before, so exactly one item is
        // selected although two rows take turns.
        EXPECT_EQ (browser->getTree().getNumSelectedItems(), 1);
        EXPECT_EQ (strings->getSampleLibrary().isFavorite, step.libraryFavourite);
        EXPECT_EQ (lead->getPreset().isFavorite, step.presetFavourite);
        // The record held by the item and the row in the database are compared separately, because
        // a star could change on screen without being stored.
        EXPECT_EQ (database.getSampleLibrary (strings->getDatabaseId()).isFavorite, step.libraryFavourite);
        EXPECT_EQ (database.getPreset (lead->getDatabaseId()).isFavorite, step.presetFavourite);
    }

    // A folder row has no star.
    auto* pads = browser->findItem (uniqueName (Item::Folder, root.getChildFile ("Pads")));
    ASSERT_NE (pads, nullptr);
    OBMouseEvents::click (rows, onRow (*pads, 10.0f));
    EXPECT_TRUE (pads->isSelected());

    // A row whose database row has gone gets the empty record back: no star.
    OBMouseEvents::click (rows, onRow (*strings, 10.0f));
    ASSERT_TRUE (strings->getSampleLibrary().isFavorite);
    // The refresh that follows a removal is posted and not run inside this call, so `strings`
    // still points to the listed item, which carries the id of a row that is gone.
    database.removeSampleLibrary (strings->getDatabaseId());
    OBMouseEvents::click (rows, onRow (*strings, 10.0f));
    EXPECT_FALSE (strings->getSampleLibrary().isFavorite);
}

TEST_F (OBFileBrowserTest, AStarWhoseChangeCannotBeWrittenKeepsShowingWhatTheDatabaseHolds)
{
    // Another program holds the file for writing longer than this browser
    // waits: the flip fails, and each star keeps what the database says.
    OBDatabase waitsBriefly (database.getDatabaseFile(), 200);
    shownFolder = root;
    // Built by hand, because makeBrowser() would use the fixture's own database and not the one
    // with the short wait.
    auto browser = std::make_unique<OBFileBrowser> (waitsBriefly, [this] { return shownFolder; });
    browser->setBounds (0, 0, 400, 300);
    pumpMessages();
    auto* strings = browser->findItem (uniqueName (Item::SampleLibrary, root.getChildFile ("Strings")));
    auto* lead = browser->findItem (uniqueName (Item::Preset, root.getChildFile ("Lead.obpreset")));
    ASSERT_NE (strings, nullptr);
    ASSERT_NE (lead, nullptr);
    auto& rows = content (*browser);
    // The preset's star is set beforehand and the library's is not. The two failing clicks below
    // thus cover both directions: one must stay on, the other must stay off.
    OBMouseEvents::click (rows, onRow (*lead, 5.0f));
    ASSERT_TRUE (lead->getPreset().isFavorite);

    {
        // A second connection to the same file plays the other program. It has to be opened for
        // writing, or it could not take the write lock.
        SQLite::Database other (database.getDatabaseFile().getFullPathName().toStdString(), SQLite::OPEN_READWRITE);
        // IMMEDIATE takes the write lock at once, without waiting for a first write. Nothing is
        // committed, so leaving the block rolls back and frees the file; `holding` is declared
        // after `other` and therefore goes before its connection closes.
        SQLite::Transaction holding (other, SQLite::TransactionBehavior::IMMEDIATE);
        OBMouseEvents::click (rows, onRow (*lead, 5.0f));
        OBMouseEvents::click (rows, onRow (*strings, 10.0f));
        EXPECT_TRUE (lead->getPreset().isFavorite);
        // The id tells a kept record from an empty one. For the library below this is the check
        // that matters, since an empty record would show no star either.
        EXPECT_EQ (lead->getPreset().id, lead->getDatabaseId());
        EXPECT_FALSE (strings->getSampleLibrary().isFavorite);
        EXPECT_EQ (strings->getSampleLibrary().id, strings->getDatabaseId());
    }

    // Once the file is free the next click flips it.
    OBMouseEvents::click (rows, onRow (*lead, 5.0f));
    EXPECT_FALSE (lead->getPreset().isFavorite);
    // Read through the browser's own database object, to see that the flip was written and not
    // only shown.
    EXPECT_FALSE (waitsBriefly.getPreset (lead->getDatabaseId()).isFavorite);
}

// Another copy of the program removed the rows this browser listed (here
// the user removed the whole file, which that copy made anew) and gave
// their ids to other presets and libraries: a star flips the row of its own
// file, never the one that now has its id.
TEST_F (OBFileBrowserTest, AStarFlipsTheRowOfItsOwnFileAfterAnotherCopyReusedItsId)
{
    auto browser = makeBrowser();
    auto* strings = browser->findItem (uniqueName (Item::SampleLibrary, root.getChildFile ("Strings")));
    auto* lead = browser->findItem (uniqueName (Item::Preset, root.getChildFile ("Lead.obpreset")));
    ASSERT_NE (strings, nullptr);
    ASSERT_NE (lead, nullptr);
    // Noted before the file goes, because the rows added below have to end up with just these ids.
    const int leadId = lead->getDatabaseId(), stringsId = strings->getDatabaseId();

    ASSERT_TRUE (database.getDatabaseFile().deleteFile());
    // Opening the path again makes a new file with no rows, so its ids are handed out afresh. The
    // browser keeps its items and their old ids.
    OBDatabase other (database.getDatabaseFile());
    int preset = -1, library = -1;
    // Adds unrelated presets until one receives the id of the listed "Lead". If ids count up from
    // 1 and leadId is 2, the second insert hits it. The bound of leadId + 5 ends the loop if the
    // id never comes, and the check after the loops then fails.
    for (int i = 0; i < leadId + 5 && preset != leadId; ++i)
        preset = other.addOrUpdatePreset ("Other " + juce::String (i), juce::URL (root.getChildFile ("Other " + juce::String (i) + ".obpreset")), -1, "", "");
    for (int i = 0; i < stringsId + 5 && library != stringsId; ++i)
        library = other.insertSampleLibrary ("Other " + juce::String (i), juce::URL (root.getChildFile ("Other " + juce::String (i))), "", {}, {}, {});
    ASSERT_EQ (preset, leadId);
    ASSERT_EQ (library, stringsId);
    // "Lead" comes back under a different id, since its old one is taken. Id and file now point to
    // two different rows, which is the situation under test.
    const int leadAgain = other.addOrUpdatePreset ("Lead", juce::URL (root.getChildFile ("Lead.obpreset")), -1, "", "");

    auto& rows = content (*browser);
    OBMouseEvents::click (rows, onRow (*lead, 5.0f));
    EXPECT_TRUE (lead->getPreset().isFavorite);
    EXPECT_TRUE (other.getPreset (leadAgain).isFavorite);
    // The row that holds the old id belongs to an "Other" preset and must be left alone.
    EXPECT_FALSE (other.getPreset (leadId).isFavorite);

    // A file the database no longer knows gets the empty record: no star.
    OBMouseEvents::click (rows, onRow (*strings, 10.0f));
    // "Strings" was not inserted into the new file, so there is no row to flip, although its old
    // id exists there.
    EXPECT_FALSE (strings->getSampleLibrary().isFavorite);
    EXPECT_FALSE (other.getSampleLibrary (stringsId).isFavorite);
}

TEST_F (OBFileBrowserTest, RightClickOrCtrlClickSelectsAndOpensTheMenuAndDoubleClickAsksToLoad)
{
    auto browser = makeBrowser();
    RecordingBrowserListener loads;
    // The same listener is added twice on purpose. The list checked further down has each load
    // once, so a second add must have no effect.
    browser->addListener (&loads);
    browser->addListener (&loads);
    MenuRecorder menus;
    auto& rows = content (*browser);

    auto* strings = browser->findItem (uniqueName (Item::SampleLibrary, root.getChildFile ("Strings")));
    auto* lead = browser->findItem (uniqueName (Item::Preset, root.getChildFile ("Lead.obpreset")));
    ASSERT_NE (strings, nullptr);
    ASSERT_NE (lead, nullptr);

    OBMouseEvents::click (rows, onRow (*lead, 60.0f), OBMouseEvents::right);
    EXPECT_TRUE (lead->isSelected());
    ASSERT_EQ (menus.shown.size(), 1);
    EXPECT_EQ (menus.shown[0], "5 Load Preset...|6 Mark as Favorite|7 Reveal in File Manager");
    // A click on the row attaches the menu to the rows' content component.
    EXPECT_EQ (menus.lastTarget, &rows);

    // Ctrl and the left button on the star: the menu opens and the star flips.
    OBMouseEvents::click (rows, onRow (*strings, 10.0f),
                          juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    EXPECT_TRUE (strings->isSelected());
    ASSERT_EQ (menus.shown.size(), 2);
    // The library was not a favourite before this click, so the word "Unmark" shows that the star
    // flips before the menu is built.
    EXPECT_TRUE (menus.shown[1].contains ("6 Unmark as Favorite"));
    EXPECT_TRUE (strings->getSampleLibrary().isFavorite);

    // The row's "..." button opens the same menu, attached to the button.
    auto* leadRow = dynamic_cast<OBFileBrowserTreeViewItemComponent*> (browser->getTree().getItemComponent (lead)->getChildComponent (0));
    ASSERT_NE (leadRow, nullptr);
    // triggerClick() only posts the click, so the menu appears once the messages have been pumped.
    leadRow->getMenuButton().triggerClick();
    pumpMessages();
    ASSERT_EQ (menus.shown.size(), 3);
    EXPECT_EQ (menus.shown[2], menus.shown[0]);
    EXPECT_EQ (menus.lastTarget, &leadRow->getMenuButton());

    // "Load Preset..." asks exactly what a double-click asks.
    OBMouseEvents::click (rows, onRow (*lead, 60.0f), OBMouseEvents::right);
    // Picks the load entry of the menu opened just above; the recorder keeps only that latest
    // callback.
    menus.choose (Item::loadId);
    OBMouseEvents::doubleClick (rows, onRow (*lead, 60.0f));
    OBMouseEvents::doubleClick (rows, onRow (*strings, 60.0f));
    const auto leadLoad = "preset Lead.obpreset " + juce::String (lead->getDatabaseId());
    // The three entries are the menu choice, the double-click on the preset and the double-click
    // on the library, in that order. The single clicks before them asked for no load.
    EXPECT_EQ (loads.loads, juce::StringArray (juce::String (leadLoad), juce::String (leadLoad), "library Strings " + juce::String (strings->getDatabaseId())));

    // A double-click on a folder opens it instead.
    auto* pads = browser->findItem (uniqueName (Item::Folder, root.getChildFile ("Pads")));
    ASSERT_NE (pads, nullptr);
    EXPECT_FALSE (pads->isOpen());
    OBMouseEvents::doubleClick (rows, onRow (*pads, 60.0f));
    EXPECT_TRUE (pads->isOpen());
    // Still three, so opening the folder sent no load request.
    EXPECT_EQ (loads.loads.size(), 3);

    // One removal is enough, although the listener was added twice; the double-click after it adds
    // nothing.
    browser->removeListener (&loads);
    OBMouseEvents::doubleClick (rows, onRow (*lead, 60.0f));
    EXPECT_EQ (loads.loads.size(), 3);
}

// Return on one selected preset asks to load it, as a double click does;
// the tree keeps Return for opening folders and libraries, and a click on a
// row leaves the keyboard focus off its "..." button (which would open the
// row's menu on Return).
TEST_F (OBFileBrowserTest, ReturnLoadsTheSelectedPreset)
{
    auto browser = makeBrowser();
    RecordingBrowserListener loads;
    browser->addListener (&loads);
    auto& rows = content (*browser);
    const juce::KeyPress returnKey (juce::KeyPress::returnKey);

    auto* lead = browser->findItem (uniqueName (Item::Preset, root.getChildFile ("Lead.obpreset")));
    auto* pads = browser->findItem (uniqueName (Item::Folder, root.getChildFile ("Pads")));
    ASSERT_NE (lead, nullptr);
    ASSERT_NE (pads, nullptr);

    // With nothing selected the browser leaves the key unhandled, so it stays free for others.
    EXPECT_FALSE (browser->keyPressed (returnKey));
    OBMouseEvents::click (rows, onRow (*lead, 60.0f), OBMouseEvents::left);
    auto* leadRow = dynamic_cast<OBFileBrowserTreeViewItemComponent*> (browser->getTree().getItemComponent (lead)->getChildComponent (0));
    ASSERT_NE (leadRow, nullptr);
    // If the button took the focus on a click, the next Return would go to it and not to the tree.
    EXPECT_FALSE (leadRow->getMenuButton().getWantsKeyboardFocus());

    // A key goes to the focused component first and then up to its parents. The test asks in that
    // order: the tree declines Return for a preset, and the browser then takes it.
    EXPECT_FALSE (browser->getTree().keyPressed (returnKey));
    EXPECT_TRUE (browser->keyPressed (returnKey));
    EXPECT_EQ (loads.loads, juce::StringArray ("preset Lead.obpreset " + juce::String (lead->getDatabaseId())));

    OBMouseEvents::click (rows, onRow (*pads, 60.0f), OBMouseEvents::left);
    // For a folder the tree uses the key itself, so it would not travel on to the browser.
    EXPECT_TRUE (browser->getTree().keyPressed (returnKey));
    EXPECT_TRUE (pads->isOpen());
    // Asked directly all the same, the browser declines while a folder is selected, and the count
    // of loads stays at one.
    EXPECT_FALSE (browser->keyPressed (returnKey));
    EXPECT_EQ (loads.loads.size(), 1);
    browser->removeListener (&loads);
}

TEST_F (OBFileBrowserTest, SelectionTellsTheListenerOfLibrariesAndFoldersOnly)
{
    RecordingItemListener listener;
    Item folder (&listener, database, root.getChildFile ("Pads"), {}, {}, Item::Folder, 0, "Pads", {}, nullptr, nullptr);
    Item library (&listener, database, root.getChildFile ("Strings"), {}, {}, Item::SampleLibrary, 1, "Strings", {}, nullptr, nullptr);
    Item preset (&listener, database, root.getChildFile ("Lead.obpreset"), {}, {}, Item::Preset, 2, "Lead", {}, nullptr, nullptr);

    // The selection change is called directly on items outside a tree. The preset goes through the
    // same two calls and must leave no entry.
    for (auto* item : { &folder, &library, &preset })
    {
        item->itemSelectionChanged (true);
        item->itemSelectionChanged (false);
    }
    EXPECT_EQ (listener.calls, juce::StringArray ({ "folderSelected Pads", "folderDeselected Pads",
                                                    "librarySelected Strings", "libraryDeselected Strings" }));
}

TEST_F (OBFileBrowserTest, RefreshKeepsOpenItemsByNameAndShowsWhatChangedOnDisk)
{
    auto browser = makeBrowser();
    auto* pads = browser->findItem (uniqueName (Item::Folder, root.getChildFile ("Pads")));
    ASSERT_NE (pads, nullptr);
    // The open state is what the refresh must carry over from the old item to the one that takes
    // its place.
    pads->setOpen (true);
    EXPECT_EQ (pads->getNumSubItems(), 1);

    scratch.write ("Libraries/Pads/Bright.obpreset");
    scratch.makeFolder ("Libraries/Added");
    browser->refresh();

    // A refresh lists the folder anew, so the old pointer must not be used after it and the item
    // is looked up again.
    pads = browser->findItem (uniqueName (Item::Folder, root.getChildFile ("Pads")));
    ASSERT_NE (pads, nullptr);
    EXPECT_TRUE (pads->isOpen());
    ASSERT_EQ (pads->getNumSubItems(), 2);
    EXPECT_EQ (static_cast<Item*> (pads->getSubItem (0))->getDisplayName(), "Bright [Preset]");
    // Ordinary folders come first, each sorted by name, and "Lead" and "Strings" follow them.
    EXPECT_EQ (topLevel (*browser), juce::StringArray ({ "Added", "Pads", "Quiet", "Lead [Preset]", "Strings [Sample Library]" }));

    // A renamed folder is a new item and comes back closed.
    ASSERT_TRUE (root.getChildFile ("Pads").moveFileTo (root.getChildFile ("Pads 2")));
    // The open state is matched by unique name, which contains the path. "Folder_" with ".../Pads
    // 2" matches nothing that was open before.
    browser->refresh();
    auto* renamed = browser->findItem (uniqueName (Item::Folder, root.getChildFile ("Pads 2")));
    ASSERT_NE (renamed, nullptr);
    EXPECT_FALSE (renamed->isOpen());

    // After the sample-library folder changes, the next refresh lists the new one.
    shownFolder = scratch.makeFolder ("Other Libraries");
    scratch.write ("Other Libraries/Elsewhere.obpreset");
    // The browser asks its callback for the folder again on each refresh, so no new browser is
    // needed after the member has changed.
    browser->refresh();
    EXPECT_EQ (browser->getRootItem().getFile(), shownFolder);
    EXPECT_EQ (topLevel (*browser), juce::StringArray ({ "Elsewhere [Preset]" }));
}

// A folder the user may not read is not shown as an empty one: its row does
// not open and says why; a readable empty folder still opens.
TEST_F (OBFileBrowserTest, AFolderThatCannotBeReadSaysSoAndDoesNotOpen)
{
    const auto locked = scratch.makeFolder ("Libraries/Locked");
    scratch.write ("Libraries/Locked/Hidden.obpreset");
    // Mode 0 takes all rights away, so an ordinary user cannot list the folder although it exists
    // and holds a preset.
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
    // Gives the rights back however the test ends, including a failed ASSERT or the skip below, so
    // that the scratch folder can be cleared away afterwards.
    struct Restore { juce::File f; ~Restore() { ::chmod (f.getFullPathName().toRawUTF8(), 0755); } } restore { locked };
    // The superuser can list a folder whatever its mode, and then there would be nothing to see
    // here.
    if (canListFolder (locked))
        GTEST_SKIP() << "this user reads any folder (run as another user to see the case)";

    auto browser = makeBrowser();
    for (const auto* name : { "Locked", "Quiet" })
    {
        SCOPED_TRACE (name);
        auto* item = browser->findItem (uniqueName (Item::Folder, root.getChildFile (name)));
        ASSERT_NE (item, nullptr);
        const bool readable = juce::String (name) == "Quiet";
        EXPECT_EQ (item->cannotBeRead(), ! readable);
        EXPECT_EQ (item->mightContainSubItems(), readable);
        item->setOpen (true);
        // Both counts are 0 for different reasons: "Quiet" has no content, while "Locked" must not
        // list its preset.
        EXPECT_EQ (item->getNumSubItems(), 0);
    }
}

TEST_F (OBFileBrowserTest, TheSearchRunsOnReturnOnlyAndNotTwiceForTheSameText)
{
    // The search reads an index in the database, so the index has to cover the scratch files
    // before the first search runs.
    ASSERT_TRUE (database.rebuildSearchIndexNow (root));
    auto browser = makeBrowser();
    auto& box = browser->getSearchBox();
    const juce::StringArray everything { "Pads", "Quiet", "Lead [Preset]", "Strings [Sample Library]" };
    EXPECT_EQ (topLevel (*browser), everything);

    // Typing alone changes nothing.
    box.setText ("str", true);
    EXPECT_EQ (topLevel (*browser), everything);
    // This is the text of the last search that ran, not what stands in the box.
    EXPECT_EQ (browser->getSearchText(), "");

    // Calls the box's Return handler directly, so the test needs neither focus nor a real key
    // event.
    browser->textEditorReturnKeyPressed (box);
    EXPECT_EQ (browser->getSearchText(), "str");
    EXPECT_EQ (topLevel (*browser), juce::StringArray ({ "Strings [Sample Library]" }));
    EXPECT_EQ (browser->getMatchedFiles(), juce::Array<juce::File> ({ root.getChildFile ("Strings") }));

    // The same text again leaves the tree as it is: a listing again would
    // lose the selection.
    browser->getRootItem().getSubItem (0)->setSelected (true, true);
    // The selection serves as the witness: a new listing makes new, unselected items, so one
    // selected item means the tree was left alone.
    browser->textEditorReturnKeyPressed (box);
    EXPECT_EQ (browser->getTree().getNumSelectedItems(), 1);

    // Letter case counts as a change of text; the search itself ignores it.
    box.setText ("STR", true);
    browser->textEditorReturnKeyPressed (box);
    // No selection left means the listing did run again, although it finds the same library.
    EXPECT_EQ (browser->getTree().getNumSelectedItems(), 0);
    EXPECT_EQ (topLevel (*browser), juce::StringArray ({ "Strings [Sample Library]" }));

    // Searching for empty text brings back the whole tree and clears the list of matches.
    box.setText ({}, true);
    browser->textEditorReturnKeyPressed (box);
    EXPECT_EQ (topLevel (*browser), everything);
    EXPECT_TRUE (browser->getMatchedFiles().isEmpty());
}

// A search shows what it found however deep: a folder found by the index
// brings the folders above it, and a preset found by its name brings its
// library or folders, with only the matching presets inside.
TEST_F (OBFileBrowserTest, TheSearchShowsDeepFoldersAndPresetsFoundByName)
{
    // Both extra files are written before the index is built, so the index includes them.
    scratch.write ("Libraries/Deep/Inner Pads/Warm.obpreset");
    scratch.write ("Libraries/Strings/Cellos.obpreset");
    ASSERT_TRUE (database.rebuildSearchIndexNow (root));
    auto browser = makeBrowser();

    // Every row with its depth, every item opened.
    std::function<void (juce::TreeViewItem&, int, juce::StringArray&)> walk =
        [&walk] (juce::TreeViewItem& parent, int depth, juce::StringArray& rows)
    {
        for (int i = 0; i < parent.getNumSubItems(); ++i)
        {
            auto* item = static_cast<Item*> (parent.getSubItem (i));
            rows.add (juce::String (depth) + " " + item->getDisplayName());
            // Opened before the walk goes down, since a closed item need not have listed its
            // children yet.
            item->setOpen (true);
            walk (*item, depth + 1, rows);
        }
    };

    // "inner" finds the folder and "warm" the preset in it, and both give the same three rows,
    // since the parents are shown as well. "violins" must leave out "Cellos", which lies in the
    // same library. A text without a match gives an empty tree.
    const struct { const char* text; juce::StringArray rows; } cases[] = {
        { "inner",   { "0 Deep", "1 Inner Pads", "2 Warm [Preset]" } },
        { "warm",    { "0 Deep", "1 Inner Pads", "2 Warm [Preset]" } },
        { "violins", { "0 Strings [Sample Library]", "1 Violins [Preset]" } },
        { "soft",    { "0 Pads", "1 Soft [Preset]" } },
        { "nothing", {} },
    };
    for (const auto& c : cases)
    {
        browser->setSearchText (c.text, true);
        juce::StringArray rows;
        walk (browser->getRootItem(), 0, rows);
        EXPECT_EQ (rows, c.rows) << c.text;
    }
}

TEST_F (OBFileBrowserTest, ALibraryRemovedFromTheDatabaseRefreshesTheTreeAfterwards)
{
    auto browser = makeBrowser();
    auto* strings = browser->findItem (uniqueName (Item::SampleLibrary, root.getChildFile ("Strings")));
    ASSERT_NE (strings, nullptr);
    // Kept so that the library's new registration can be told from its old one.
    const int oldId = strings->getDatabaseId();

    ASSERT_TRUE (database.removeSampleLibrary (oldId));
    // Not in the middle of the database's call: the item is still there.
    EXPECT_EQ (browser->findItem (uniqueName (Item::SampleLibrary, root.getChildFile ("Strings"))), strings);

    // Runs the posted refresh. The folder "Strings" is still on disk, so it is listed and
    // registered again and gets a new id.
    pumpMessages();
    strings = browser->findItem (uniqueName (Item::SampleLibrary, root.getChildFile ("Strings")));
    ASSERT_NE (strings, nullptr);
    EXPECT_NE (strings->getDatabaseId(), oldId);   // registered again as listed

    // A refresh posted for a browser that is gone does nothing.
    database.removeSampleLibrary (strings->getDatabaseId());
    // The browser goes while its refresh is still waiting in the queue; the pump after it must
    // then deliver nothing to the dead object.
    browser.reset();
    pumpMessages();
}

TEST_F (OBFileBrowserTest, ALibraryRemovedOnAnotherThreadRefreshesTheTreeOnTheMessageThread)
{
    auto browser = makeBrowser();
    auto* strings = browser->findItem (uniqueName (Item::SampleLibrary, root.getChildFile ("Strings")));
    ASSERT_NE (strings, nullptr);
    const int oldId = strings->getDatabaseId();

    std::thread remover ([&] { database.removeSampleLibrary (oldId); });
    // Waiting for the thread makes sure the removal is finished and its notice has been sent. The
    // unchanged pointer below then shows that the tree is not rebuilt on the other thread, and the
    // join also keeps the captured locals alive long enough.
    remover.join();
    EXPECT_EQ (browser->findItem (uniqueName (Item::SampleLibrary, root.getChildFile ("Strings"))), strings);

    // This thread now takes the posted refresh, which is where the tree may be changed.
    pumpMessages();
    strings = browser->findItem (uniqueName (Item::SampleLibrary, root.getChildFile ("Strings")));
    ASSERT_NE (strings, nullptr);
    EXPECT_NE (strings->getDatabaseId(), oldId);
}

TEST_F (OBFileBrowserTest, RevealingOpensTheFolderThroughAnArgumentListNeverAShell)
{
    // A recording xdg-open first in PATH.
    const auto bin = scratch.makeFolder ("bin");
    const auto record = scratch.file ("xdg-open.log");
    const auto opener = bin.getChildFile ("xdg-open");
    // The script writes the number of its arguments and then each argument on its own line. A path
    // that had been split or expanded on the way would change that count or the text.
    opener.replaceWithText ("#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } >> '"
                            + record.getFullPathName() + "'\n", false, false, "\n");
    ASSERT_EQ (chmod (opener.getFullPathName().toRawUTF8(), 0755), 0);
    const auto oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    // The folder goes in front of the old PATH, so this script is found before an installed
    // xdg-open, while the commands the script needs are still found.
    setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    // A folder that really has this name, with quotes and a command substitution in it. If the
    // path went through a shell, the command would run and leave a file called "pwned".
    const auto hostile = scratch.makeFolder ("Libraries/a\"$(touch pwned)\"b");
    // A preset that is also an executable script. Opening the file itself could run it and leave a
    // file called "ran", so its folder must be opened instead.
    const auto runnable = scratch.file ("Libraries/Pads/run-me.obpreset");
    runnable.replaceWithText ("#!/bin/sh\ntouch ran\n", false, false, "\n");
    ASSERT_EQ (chmod (runnable.getFullPathName().toRawUTF8(), 0755), 0);

    struct Case
    {
        Item::ItemType type;
        juce::File file;
        juce::File expectedFolder;
    };

    RecordingItemListener listener;
    // A plain folder is opened itself. A preset leads to the folder around it, and so does a
    // library, although it is a directory: "Strings" opens the folder that contains it.
    for (const auto& c : { Case { Item::Folder, hostile, hostile },
                           Case { Item::Preset, runnable, root.getChildFile ("Pads") },
                           Case { Item::SampleLibrary, root.getChildFile ("Strings"), root } })
    {
        // The script appends to its log, so the lines of the case before have to go first.
        record.deleteFile();
        EXPECT_EQ (OBFileBrowserReveal::getFolderToOpen (c.file), c.expectedFolder);

        Item item (&listener, database, c.file, {}, {}, c.type, 1, "x", {}, nullptr, nullptr);
        item.handleContextMenuResult (Item::revealId);

        // The opener is a separate process that finishes in its own time. The loop looks every 10
        // ms, up to 500 times, so it gives up after about 5 seconds.
        for (int i = 0; i < 500 && record.loadFileAsString().trim().isEmpty(); ++i)
            juce::Thread::sleep (10);
        // The log may hold its first line before the rest is written, so a short pause follows
        // before it is read as a whole.
        juce::Thread::sleep (50);
        EXPECT_EQ (juce::StringArray::fromLines (record.loadFileAsString().trimEnd()),
                   juce::StringArray (juce::String ("1"), c.expectedFolder.getFullPathName()));
    }

    setenv ("PATH", oldPath.toRawUTF8(), 1);
    // Revealing is done by the item itself and sends the listener nothing.
    EXPECT_TRUE (listener.calls.isEmpty());
    // A relative "touch" leaves its file in the directory where it runs, so the working directory
    // and the folders involved are all searched.
    for (const auto& folder : { juce::File::getCurrentWorkingDirectory(), scratch.folder, root, root.getChildFile ("Pads"), hostile })
    {
        EXPECT_FALSE (folder.getChildFile ("pwned").exists()) << folder.getFullPathName();
        EXPECT_FALSE (folder.getChildFile ("ran").exists()) << folder.getFullPathName();
    }
}

TEST_F (OBFileBrowserTest, GoldenBrowserWithOpenFoldersAFavouriteAndASelection)
{
    scratch.write ("Libraries/Pads/Deep/Evening.obpreset");
    scratch.write ("Libraries/Strings/Sub/Cellos.obpreset");
    scratch.write ("Libraries/A library with a name far too long to fit into the row/OBLibraryInfo.xml",
                   "<OmbrellophoneLibraryInfo name=\"A library with a name far too long to fit into the row\"/>");

    // On the library browser's white panel.
    const auto lookAndFeel = OBUiShot::makeLookAndFeel();
    // Declared after the look and feel, so the board is destroyed before it.
    OBUiShot::Board board (juce::Colours::white);
    board.setLookAndFeel (lookAndFeel.get());
    // The board owns the browser from here on and the test keeps a reference, which is valid as
    // long as the board is.
    auto& browser = board.place (std::make_unique<OBFileBrowser> (database, [this] { return shownFolder; }), { 0, 0, 360, 300 });
    board.setBounds (0, 0, 360, 300);
    pumpMessages();

    auto* pads = browser.findItem (uniqueName (Item::Folder, root.getChildFile ("Pads")));
    auto* strings = browser.findItem (uniqueName (Item::SampleLibrary, root.getChildFile ("Strings")));
    ASSERT_NE (pads, nullptr);
    ASSERT_NE (strings, nullptr);
    pads->setOpen (true);
    strings->setOpen (true);
    // Flips the star without a click, so the picture does not depend on mouse positions.
    strings->toggleFavorite();
    // Looked up once "Pads" is open and its children are listed.
    auto* soft = browser.findItem (uniqueName (Item::Preset, root.getChildFile ("Pads/Soft.obpreset")));
    ASSERT_NE (soft, nullptr);
    soft->setSelected (true, true);
    // Lets posted layout work finish, so that the picture shows the opened and selected rows in
    // their final places.
    pumpMessages();

    EXPECT_TRUE (obComponentMatchesGolden (board, 360, 300, "file-browser"));
    // The board only points to the look and feel, so it is detached before that object goes.
    board.setLookAndFeel (nullptr);
}
