/*
 * Runs a tree of folders, sample libraries and presets, with a bar for new folder, search and
 * menu, and a detail pane beside it. Requests from rows, buttons, keys and dialogs arrive here as
 * callbacks; the work on disk and in the database is handed to the commands object or the
 * database, and refresh then searches again and lists the tree anew. A refresh may delete tree
 * items, so dialog answers carry copies and find items again by unique name. An empty
 * shownLibraryPath means the pane is hidden, so code that changes that path must also update
 * visibility and layout. Listings asked for in the middle of an item's or the database's own work
 * are put off through the async updaters.
 */
#include "library/OBFileBrowser.h"

#include "files/OBFileManager.h"
#include "library/OBFileBrowserImages.h"
#include "library/OBFileBrowserListing.h"
#include "processor/OBLogger.h"
#include "shell/OBModalManager.h"
#include "shell/OBSimpleTextboxModal.h"
#include "shell/OBYesNoModal.h"

namespace
{
    // The values are ARGB, with the leading ff making each colour fully opaque.
    constexpr juce::uint32 separatorColour = 0xffd3d3d3;
    constexpr juce::uint32 searchTextColour = 0xff808080;
    constexpr juce::uint32 searchHintColour = 0xffd3d3d3;

    // Searches depth first and returns the first match, the starting item included. It sees just
    // the items that exist at the moment, so an entry under a folder whose children have not been
    // listed gives nullptr.
    OBFileBrowserTreeViewItem* findByUniqueName (OBFileBrowserTreeViewItem& item, const juce::String& name)
    {
        if (item.getUniqueName() == name)
            return &item;
        for (int i = 0; i < item.getNumSubItems(); ++i)
            if (auto* child = dynamic_cast<OBFileBrowserTreeViewItem*> (item.getSubItem (i)))
                if (auto* found = findByUniqueName (*child, name))
                    return found;
        return nullptr;
    }
}

// The lambda holds the file manager by reference and is called again at each refresh, so the file
// manager must outlive the browser.
OBFileBrowser::OBFileBrowser (OBModalManager& manager, OBDatabase& db, OBFileManager& fileManager)
    : OBFileBrowser (&manager, db, [&fileManager] { return fileManager.getLibraryManager().getSampleLibraryDirectory(); },
                     OBFileBrowserCommands::Services::of (fileManager))
{
}

OBFileBrowser::OBFileBrowser (OBDatabase& db, OBFileManager& fileManager)
    : OBFileBrowser (nullptr, db, [&fileManager] { return fileManager.getLibraryManager().getSampleLibraryDirectory(); },
                     OBFileBrowserCommands::Services::of (fileManager))
{
}

OBFileBrowser::OBFileBrowser (OBDatabase& db, std::function<juce::File()> folderSource)
    : OBFileBrowser (nullptr, db, std::move (folderSource), {})
{
}

// The initialisers depend on the order of the members in the class: sampleLibraryFolder is set
// before rootItem calls it, and matchedFiles and matchedFolders exist before rootItem receives
// their addresses. The parameter folderSource has been moved from by then, which is why the member
// is the one called. Without a folder function the root gets an empty File.
OBFileBrowser::OBFileBrowser (OBModalManager* manager, OBDatabase& db, std::function<juce::File()> folderSource,
                              OBFileBrowserCommands::Services services)
    : database (db),
      modalManager (manager),
      sampleLibraryFolder (std::move (folderSource)),
      commands (db, std::move (services)),
      rootItem (this, db, sampleLibraryFolder ? sampleLibraryFolder() : juce::File(), {}, {},
                OBFileBrowserTreeViewItem::Root, 0, {}, {}, &matchedFiles, &matchedFolders)
{
    // Hiding the root opens it, which lists the top level.
    tree.setRootItem (&rootItem);
    tree.setRootItemVisible (false);
    tree.setMultiSelectEnabled (true);
    addAndMakeVisible (tree);

    // Both buttons get the same set-up; the pairs hold pointers to the members, so nothing is
    // copied but the images' handles.
    for (auto [button, image] : { std::pair { &newFolderButton, OBFileBrowserImages::getNewFolder() },
                                  std::pair { &menuButton, OBFileBrowserImages::getMenu() } })
    {
        OBFileBrowserImages::setButtonImage (*button, image);
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    searchBox.setMultiLine (false);
    searchBox.setJustification (juce::Justification::centredLeft);
    searchBox.setColour (juce::TextEditor::backgroundColourId, juce::Colours::white);
    searchBox.setColour (juce::TextEditor::textColourId, juce::Colour (searchTextColour));
    searchBox.setTextToShowWhenEmpty ("Search", juce::Colour (searchHintColour));
    searchBox.addListener (this);
    addAndMakeVisible (searchBox);

    // The pane is added hidden; setShownLibraryPath makes it visible once a library path is set.
    detail.addListener (this);
    addChildComponent (detail);

    // The stored text is already empty here, so without the force flag the call would return early
    // and the first refresh would not run.
    setSearchText ({}, true);
    // Registered last, so a database callback finds a browser whose members and first listing are
    // complete.
    database.listeners.add (this);

    // The message waits until the constructor has returned and the message loop runs. The browser
    // may be deleted in between, which turns the safe pointer null.
    if (! database.isOpen() && modalManager != nullptr)
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<OBFileBrowser> (this)]
        {
            if (safe != nullptr && safe->modalManager != nullptr)
                safe->modalManager->showMessage (databaseUnusableMessage (safe->database));
        });
}

juce::String OBFileBrowser::databaseUnusableMessage (const OBDatabase& db)
{
    return "The library database cannot be used (" + db.getLastError() + "): " + db.getDatabaseFile().getFullPathName()
         + ". Presets and libraries are not listed and favourites cannot be marked until it can be opened.";
}

OBFileBrowser::~OBFileBrowser()
{
    // Leaving the database's listener list comes first, so that no later announcement can trigger
    // an updater again after its pending update has been cancelled.
    database.listeners.remove (this);
    laterRefresh.cancelPendingUpdate();
    laterClearedQuestion.cancelPendingUpdate();
    searchBox.removeListener (this);
    detail.removeListener (this);
    newFolderButton.removeListener (this);
    menuButton.removeListener (this);
    // rootItem is declared after tree and is therefore destroyed before it; detaching it here
    // keeps the tree from holding a pointer to a dead item.
    tree.setRootItem (nullptr);
}

//==============================================================================
void OBFileBrowser::refresh (OBFileBrowserTreeViewItem& item)
{
    // The item to list again; it is swapped for the root below when the folder itself has changed.
    auto* target = &item;
    const auto folder = sampleLibraryFolder ? sampleLibraryFolder() : juce::File();
    // The folder is asked for anew at each refresh. After a change the given item may belong to
    // the old folder's listing, so from here on the root is used in its place.
    if (folder != rootItem.getFile())
    {
        rootItem.setRootFolder (folder);
        target = &rootItem;
    }

    // The arrays are emptied in place because rootItem was given their addresses. With an empty
    // search text they stay empty.
    matchedFiles.clearQuick();
    matchedFolders.clearQuick();
    if (searchText.isNotEmpty())
    {
        // Folders must be searched first: searchFolders assigns a new array to matchedFolders,
        // which would discard anything the library and preset searches had put there.
        searchFolders (folder);
        searchSampleLibraries (folder);
    }
    rootItem.setSearchText (searchText);

    // Closing the item drops the reason to keep its children; restoring the
    // saved openness opens it again, listing them with the new filter.
    const auto openness = rootItem.getOpennessState();
    target->setOpen (false);
    // The state can be null when there is nothing to record. It is matched by unique names and not
    // by pointers, so it also fits the newly created children.
    if (openness != nullptr)
        rootItem.restoreOpennessState (*openness);
}

void OBFileBrowser::setSearchText (const juce::String& text, bool force)
{
    // Pressing Return twice on "pad" searches once, while "Pad" after "pad" searches again. The
    // force flag skips this comparison.
    if (! force && text == searchText)
        return;

    searchText = text;
    refresh (rootItem);
}

void OBFileBrowser::searchFolders (const juce::File& folder)
{
    matchedFolders = OBFileBrowserListing::searchFolders (database, searchText, folder);
}

void OBFileBrowser::searchSampleLibraries (const juce::File& folder)
{
    // Libraries and presets are searched one after the other into the same two arrays, so the
    // tree's filter works on their combined result.
    OBFileBrowserListing::searchSampleLibraries (database, searchText, folder, matchedFiles, matchedFolders);
    OBFileBrowserListing::searchPresets (database, searchText, folder, matchedFiles, matchedFolders);
}

void OBFileBrowser::addListener (Listener* listener)    { listeners.add (listener); }
void OBFileBrowser::removeListener (Listener* listener) { listeners.remove (listener); }

void OBFileBrowser::setShownLibraryPath (const juce::String& path)
{
    // The path is stored first because isDetailPaneShown, and through it resized and paint, reads
    // it. This sets visibility and layout but not the pane's content: a caller that shows a
    // library must also call detail.showSampleLibrary.
    shownLibraryPath = path;
    detail.setVisible (isDetailPaneShown());
    resized();
    repaint();
}

OBFileBrowserTreeViewItem* OBFileBrowser::findItem (const juce::String& uniqueName)
{
    return findByUniqueName (rootItem, uniqueName);
}

OBFileBrowserTreeViewItem& OBFileBrowser::findItemOrRoot (const juce::String& uniqueName)
{
    // An empty name stands for the root, as in ItemCopy::parentName. A name that is no longer
    // listed also ends at the root, so the caller gets a usable item in each case.
    auto* item = uniqueName.isEmpty() ? nullptr : findItem (uniqueName);
    return item != nullptr ? *item : rootItem;
}

void OBFileBrowser::updateDetailFromSelection()
{
    // Takes the first sample library among the selected items; selected folders and presets are
    // passed over.
    OBFileBrowserTreeViewItem* first = nullptr;
    for (int i = 0; i < tree.getNumSelectedItems() && first == nullptr; ++i)
        if (auto* item = dynamic_cast<OBFileBrowserTreeViewItem*> (tree.getSelectedItem (i)))
            if (item->getType() == OBFileBrowserTreeViewItem::SampleLibrary)
                first = item;

    if (first == nullptr)
    {
        shownLibraryPath.clear();
    }
    else if (shownLibraryPath.isEmpty())
    {
        // Reached just when no library is shown yet. With A shown and both A and B selected, the
        // path is not empty, so the pane keeps A.
        shownLibraryPath = first->getFile().getFullPathName();
        detail.showSampleLibrary (first->getFile(), first->getSampleLibrary());
    }
    // The argument is the member itself; the call is made to bring visibility, layout and painting
    // in line with the path.
    setShownLibraryPath (shownLibraryPath);
}

//==============================================================================
OBFileBrowser::ItemCopy OBFileBrowser::copyOf (const OBFileBrowserTreeViewItem& item)
{
    ItemCopy copy;
    copy.type = item.getType();
    copy.file = item.getFile();
    copy.databaseId = item.getDatabaseId();
    copy.library = item.getSampleLibrary();
    // A parent that is the root is stored as an empty name, which findItemOrRoot turns back into
    // the root without a search. An item without a parent keeps the empty default.
    if (auto* parent = dynamic_cast<OBFileBrowserTreeViewItem*> (item.getParentItem()); parent != nullptr && parent != &item)
        copy.parentName = parent->getType() == OBFileBrowserTreeViewItem::Root ? juce::String() : parent->getUniqueName();
    return copy;
}

void OBFileBrowser::showDialog (std::shared_ptr<OBModal> dialog, int width, int height)
{
    // Without a manager the request ends here with a warning in the log, and the dialog is
    // released without having been shown.
    if (modalManager == nullptr)
    {
        OBLogger::logWarning ("The file browser has no modal manager to ask with");
        return;
    }
    modalManager->showModal (std::move (dialog), width, height, true);
}

void OBFileBrowser::askForNewFolder()
{
    // The browser may be closed while the dialog is open; the safe pointer then makes the answer
    // do nothing.
    showDialog (std::make_shared<OBSimpleTextboxModal> ("New Folder:", "Folder name", juce::String(),
                    [self = juce::Component::SafePointer<OBFileBrowser> (this)] (bool ok, const juce::String& name)
                    {
                        if (self != nullptr)
                            self->createFolder (ok, name);
                    }),
                textDialogWidth, textDialogHeight);
}

void OBFileBrowser::createFolder (bool ok, const juce::String& name)
{
    if (! ok)
        return;

    // With nothing selected the new folder goes into the library folder itself and the root is
    // opened afterwards.
    auto target = sampleLibraryFolder ? sampleLibraryFolder() : juce::File();
    auto* reopen = &rootItem;
    if (tree.getNumSelectedItems() > 0)
    {
        // The selection is read when the answer comes, and its first item decides. An item that
        // cannot have children stands for its parent.
        auto* selected = tree.getSelectedItem (0);
        if (selected != nullptr && ! selected->mightContainSubItems())
            selected = selected->getParentItem();
        // If the item arrived at is a sample library, nothing is created, since new folders go
        // into plain folders or the root.
        auto* item = dynamic_cast<OBFileBrowserTreeViewItem*> (selected);
        if (item == nullptr || item->getType() == OBFileBrowserTreeViewItem::SampleLibrary)
            return;
        target = item->getFile();
        reopen = item;
    }

    // The folder may have gone from the disk while the dialog was open. An empty File, as given
    // without a folder function, also stops here.
    if (! target.exists())
        return;

    commands.createFolder (target, name);
    // The name is taken before the refresh, which may delete the item that reopen points to; the
    // item is then looked up again by that name and opened to show the new folder.
    const auto reopenName = reopen == &rootItem ? juce::String() : reopen->getUniqueName();
    refresh (*reopen);
    findItemOrRoot (reopenName).setOpen (true);
}

void OBFileBrowser::renameFolder (bool ok, const juce::String& newName, const ItemCopy& item)
{
    if (! ok)
        return;
    // An empty File as the result means that nothing was renamed; the reason is then sorted out by
    // catchUpWithGoneEntry.
    const auto destination = commands.renameFolder (item.file, item.databaseId, newName);
    if (destination == juce::File())
    {
        catchUpWithGoneEntry (item);
        return;
    }
    searchAfterMove (destination);
    // item.file is still the old path, which is the one the pane may be showing. The parent is
    // found by name because the pointer known when the dialog opened may be stale.
    letGoOfShownLibraryIn (item.file);
    refresh (findItemOrRoot (item.parentName));
}

void OBFileBrowser::renameSampleLibrary (bool ok, const juce::String& newName, const ItemCopy& item)
{
    if (! ok)
        return;
    // Follows the same steps as renameFolder, but also hands over the library's record as copied
    // when the dialog opened.
    const auto destination = commands.renameSampleLibrary (item.file, item.library, item.databaseId, newName);
    if (destination == juce::File())
    {
        catchUpWithGoneEntry (item);
        return;
    }
    searchAfterMove (destination);
    letGoOfShownLibraryIn (item.file);
    refresh (findItemOrRoot (item.parentName));
}

// A rename that found nothing to move: another program renamed or removed
// the entry while the tree showed it. The tree then lists what is there now.
void OBFileBrowser::catchUpWithGoneEntry (const ItemCopy& item)
{
    // exists() can look through a link to its target, so a link whose target has gone needs the
    // second test to count as still present.
    if (item.file.exists() || item.file.isSymbolicLink())
        return;   // a refused name or a taken destination: nothing changes
    letGoOfShownLibraryIn (item.file);
    refresh (findItemOrRoot (item.parentName));
}

void OBFileBrowser::deleteConfirmed (bool yes, const ItemCopy& item)
{
    if (! yes)
        return;

    // The kind copied when the dialog opened chooses the command; a preset or the root leaves
    // through the last branch with nothing deleted.
    auto result = OBFileBrowserCommands::DeleteResult::failed;
    if (item.type == OBFileBrowserTreeViewItem::SampleLibrary)
        result = commands.deleteSampleLibrary (item.file, item.library);
    else if (item.type == OBFileBrowserTreeViewItem::Folder)
        result = commands.deleteFolder (item.file);
    else
        return;

    // The command refuses to delete the library that is loaded. The user is told, if there is a
    // modal manager, and the tree, selection and pane stay as they are.
    if (result == OBFileBrowserCommands::DeleteResult::loadedLibrary)
    {
        if (modalManager != nullptr)
            modalManager->showMessage (OBFileBrowserCommands::loadedLibraryMessage);
        return;
    }
    if (result != OBFileBrowserCommands::DeleteResult::deleted)
        return;   // the tree and the pane stay as they were

    // The path is emptied before the selection is cleared and again after it. Deselecting can call
    // back into updateDetailFromSelection, which may pick another library that is still selected;
    // the second call leaves the pane hidden whatever happened in between.
    shownLibraryPath.clear();
    tree.clearSelectedItems();
    setShownLibraryPath ({});
    refresh (rootItem);
    resized();
}

void OBFileBrowser::showBrowserMenu()
{
    juce::PopupMenu menu;
    menu.addItem (rescanId, "Rescan Samples Folder");
    menu.addItem (showFolderId, "Show Samples Folder...");
    // The choice comes through a callback, so the browser is held by a safe pointer here too.
    OBFileBrowserTreeViewItem::presentMenu (menu, &menuButton,
                                            [self = juce::Component::SafePointer<OBFileBrowser> (this)] (int id)
                                            {
                                                if (self != nullptr)
                                                    self->handleBrowserMenuResult (id);
                                            });
}

void OBFileBrowser::handleBrowserMenuResult (int id)
{
    if (id == rescanId)
    {
        // The rebuild runs on the database's thread: this refresh may still
        // see the previous index.
        database.rebuildSearchIndex (sampleLibraryFolder ? sampleLibraryFolder() : juce::File());
        refresh (rootItem);
    }
    else if (id == showFolderId)
    {
        // The service is optional: when no function was given, the menu entry does nothing.
        if (const auto& reveal = commands.getServices().revealSampleLibraryFolder)
            reveal();
    }
}

void OBFileBrowser::searchAfterMove (const juce::File& newFile)
{
    // For an entry now at /S/Bass/Kick the searches are given /S/Bass. The results hold until the
    // next refresh, which searches the whole library folder again. Folders come first for the same
    // reason as in refresh.
    searchFolders (newFile.getParentDirectory());
    searchSampleLibraries (newFile.getParentDirectory());
}

void OBFileBrowser::askDatabaseClearedQuestion()
{
    showDialog (std::make_shared<OBYesNoModal> ("The database was successfully cleared.\n\nWould you like to scan the preset directory for presets?",
                                                "Yes", "No",
                                                [self = juce::Component::SafePointer<OBFileBrowser> (this)] (bool yes)
                                                {
                                                    // Yes takes the same path as the menu's rescan
                                                    // entry, so the index rebuild and the refresh are
                                                    // kept in one place. No leaves the tree as the
                                                    // refresh before the question listed it.
                                                    if (self != nullptr && yes)
                                                        self->handleBrowserMenuResult (rescanId);
                                                }),
                clearedDialogWidth, clearedDialogHeight);
}

//==============================================================================
void OBFileBrowser::folderSelected (const juce::File&)   { resized(); }
void OBFileBrowser::folderDeselected (const juce::File&) { resized(); }

// A load of an entry that another program took away fails (the owner says
// so); the tree then lists what is there now.
void OBFileBrowser::loadButtonClicked (const juce::File& file, const OBDatabaseSampleLibrary& library)
{
    // The listeners run to the end before the disk is checked, so a load that failed because the
    // entry has gone is noticed straight away.
    listeners.call ([&] (Listener& l) { l.sampleLibraryLoadRequested (file, library); });
    catchUpIfGone (file);
}

void OBFileBrowser::sampleLibrarySelected (const juce::File& file, const OBDatabaseSampleLibrary& library)
{
    // A newly selected library replaces the one shown, unlike in updateDetailFromSelection. The
    // pane is filled before it becomes visible.
    shownLibraryPath = file.getFullPathName();
    detail.showSampleLibrary (file, library);
    setShownLibraryPath (shownLibraryPath);
}

void OBFileBrowser::sampleLibraryDeselected (const juce::File& file)
{
    // With A shown and B also selected, deselecting A empties the path and the update below moves
    // on to B. Deselecting B leaves the path alone and A stays shown.
    if (shownLibraryPath.equalsIgnoreCase (file.getFullPathName()))
        shownLibraryPath.clear();
    updateDetailFromSelection();
}

void OBFileBrowser::sampleLibraryDoubleClicked (const juce::File& file, const OBDatabaseSampleLibrary& library)
{
    listeners.call ([&] (Listener& l) { l.sampleLibraryLoadRequested (file, library); });
    catchUpIfGone (file);
}

void OBFileBrowser::presetDoubleClicked (const juce::File& file, const OBDatabasePreset& preset)
{
    listeners.call ([&] (Listener& l) { l.presetLoadRequested (file, preset); });
    catchUpIfGone (file);
}

void OBFileBrowser::itemMoved (const juce::File& oldFile, const juce::File& newFile, int databaseId)
{
    // Updates the matches and the pane after a move, but does not call refresh itself.
    commands.itemMoved (oldFile, newFile, databaseId);
    searchAfterMove (newFile);
    letGoOfShownLibraryIn (oldFile);
}

void OBFileBrowser::letGoOfShownLibraryIn (const juce::File& moved)
{
    // The pane's library went with the move: its old path no longer loads,
    // and its row comes back listed anew, unselected.
    if (shownLibraryPath.isEmpty())
        return;
    // Moving /S/Bass hides the pane for /S/Bass itself and for /S/Bass/Kick, but not for
    // /S/Bass2/Kick: the test goes by parent folders and not by the start of the text.
    const juce::File shown (shownLibraryPath);
    if (shown == moved || shown.isAChildOf (moved))
        setShownLibraryPath ({});
}

void OBFileBrowser::renameRequested (OBFileBrowserTreeViewItem* item)
{
    if (item == nullptr)
        return;

    // Copied while the item is certain to exist; the dialog's callback captures this copy and not
    // the pointer. Presets and the root are turned away before a dialog is made.
    const auto copy = copyOf (*item);
    const bool isFolder = copy.type == OBFileBrowserTreeViewItem::Folder;
    if (! isFolder && copy.type != OBFileBrowserTreeViewItem::SampleLibrary)
        return;

    const juce::Component::SafePointer<OBFileBrowser> self (this);
    // The text box starts with the entry's current display name, so the user edits it instead of
    // typing it anew.
    showDialog (std::make_shared<OBSimpleTextboxModal> (isFolder ? "Rename Folder:" : "Rename Sample Library:",
                                                        isFolder ? "Folder name" : "Sample Library name",
                                                        OBDatabase::getDisplayName (copy.file),
                                                        [self, copy, isFolder] (bool ok, const juce::String& name)
                                                        {
                                                            if (self == nullptr)
                                                                return;
                                                            if (isFolder)
                                                                self->renameFolder (ok, name, copy);
                                                            else
                                                                self->renameSampleLibrary (ok, name, copy);
                                                        }),
                textDialogWidth, textDialogHeight);
}

void OBFileBrowser::deleteRequested (OBFileBrowserTreeViewItem* item)
{
    if (item == nullptr)
        return;

    // The kind decides the wording here and the command in deleteConfirmed, so both must accept
    // the same kinds. A No also reaches deleteConfirmed, which then returns at once.
    const auto copy = copyOf (*item);
    juce::String question;
    if (copy.type == OBFileBrowserTreeViewItem::Folder)
        question = OBFileBrowserCommands::getDeleteFolderQuestion (copy.file);
    else if (copy.type == OBFileBrowserTreeViewItem::SampleLibrary)
        question = OBFileBrowserCommands::getDeleteLibraryQuestion (copy.file);
    else
        return;

    showDialog (std::make_shared<OBYesNoModal> (question, "Yes", "No",
                                                [self = juce::Component::SafePointer<OBFileBrowser> (this), copy] (bool yes)
                                                {
                                                    if (self != nullptr)
                                                        self->deleteConfirmed (yes, copy);
                                                }),
                deleteDialogWidth, deleteDialogHeight);
}

void OBFileBrowser::turnIntoFolderRequested (OBFileBrowserTreeViewItem* item)
{
    // The disk is asked now, so a library that is a single file, or whose folder has gone since it
    // was listed, is passed over.
    if (item == nullptr || item->getType() != OBFileBrowserTreeViewItem::SampleLibrary || ! item->getFile().isDirectory())
        return;
    // The library's row goes; its item is not used after the command.
    const auto file = item->getFile();
    commands.turnIntoFolder (file);
    letGoOfShownLibraryIn (file);
    refresh (rootItem);
}

void OBFileBrowser::markAsSampleLibraryRequested (OBFileBrowserTreeViewItem* item)
{
    if (item == nullptr || item->getType() != OBFileBrowserTreeViewItem::Folder || ! item->getFile().isDirectory())
        return;
    // The copy supplies the file and the parent's name after the command, so the item itself is
    // not touched again.
    const auto copy = copyOf (*item);
    commands.markAsSampleLibrary (copy.file);
    letGoOfShownLibraryIn (copy.file);
    refresh (findItemOrRoot (copy.parentName));
}

// A flip that could not be written (another program holding the file longer
// than the busy time-out) leaves the row as the database holds it, which is
// what the star then shows; a row that has gone gives the empty record.
// The row flipped is the one of the item's file: another copy of the program
// may have removed the row the item was listed with (or the user the whole
// database file) and given its id to another library or preset since.
namespace
{
    bool isRowOf (const juce::URL& rowFile, const juce::File& file)
    {
        // Both sides are compared as URL text without parameters, the same form in which
        // OBDatabaseText writes URLs to a column.
        return rowFile.toString (false) == juce::URL (file).toString (false);
    }
}

OBDatabaseSampleLibrary OBFileBrowser::toggleSampleLibraryFavorite (int libraryId, const juce::File& file)
{
    // Suppose the item was listed with id 7 and row 7 now belongs to another file: the URL lookup
    // may give row 12, and row 12 is the one flipped. If neither lookup fits, the record with id
    // -1 is returned and nothing is written.
    auto row = database.getSampleLibrary (libraryId);
    if (row.id == -1 || ! isRowOf (row.fileUrl, file))
        row = database.getSampleLibraryByFileUrl (juce::URL (file));
    if (row.id == -1)
        return row;
    const auto flipped = database.setSampleLibraryFavorite (row.id);
    return flipped.id != -1 ? flipped : database.getSampleLibrary (row.id);
}

OBDatabasePreset OBFileBrowser::togglePresetFavorite (int presetId, const juce::File& file)
{
    // Uses the same order as for libraries: the id first, then the file's URL, and the empty
    // record when neither finds the preset.
    auto row = database.getPreset (presetId);
    if (row.id == -1 || ! isRowOf (row.fileUrl, file))
        row = database.getPresetByFileUrl (juce::URL (file));
    if (row.id == -1)
        return row;
    const auto flipped = database.setPresetFavorite (row.id);
    return flipped.id != -1 ? flipped : database.getPreset (row.id);
}

// Another program renamed or removed what a row shows: the tree is listed
// again once the item's handler has returned, keeping which items are open.
void OBFileBrowser::entryGone (OBFileBrowserTreeViewItem* item)
{
    if (item != nullptr)
        catchUpIfGone (item->getFile());
}

void OBFileBrowser::catchUpIfGone (const juce::File& entry)
{
    if (entry.exists() || entry.isSymbolicLink())
        return;
    // The pane is hidden at once, but the listing waits: an immediate refresh could delete the row
    // whose handler is still running.
    letGoOfShownLibraryIn (entry);
    laterRefresh.triggerAsyncUpdate();
}

// The database announces a removal on the thread that made it, in the middle
// of its own work (possibly inside a transaction, possibly from an item of
// this tree): the tree is listed again afterwards, on the message thread.
void OBFileBrowser::sampleLibraryRemovedFromDatabase (int) { laterRefresh.triggerAsyncUpdate(); }

// Has its own updater, separate from the plain refresh, so a refresh already pending cannot
// swallow the question.
void OBFileBrowser::databaseCleared()                      { laterClearedQuestion.triggerAsyncUpdate(); }

//==============================================================================
void OBFileBrowser::paint (juce::Graphics& g)
{
    // At a height of 400 the line lies at y = 369. The bar's 30 pixels start at 370 and its top
    // margin of 2 ends the tree at 368, so the line falls into the gap and must follow any change
    // to that margin.
    const int y = getHeight() - barHeight - 1;
    // The tree and the pane share the width equally, so the line stops at the middle, where the
    // tree's column ends.
    const float right = isDetailPaneShown() ? (float) getWidth() / 2.0f : (float) getWidth();
    g.setColour (juce::Colour (separatorColour));
    g.drawHorizontalLine (y, 0.0f, right);
}

void OBFileBrowser::resized()
{
    using Item = juce::FlexItem;

    juce::FlexBox bar;
    bar.flexDirection = juce::FlexBox::Direction::row;
    bar.items.add (Item (newFolderButton).withWidth ((float) barButtonWidth));
    // The margins are given as top, right, bottom, left: the box is 26 pixels high in the 30-pixel
    // bar and touches the buttons at its sides.
    bar.items.add (Item (searchBox).withFlex (1.0f).withMargin ({ 2.0f, 0.0f, 2.0f, 0.0f }));
    bar.items.add (Item (menuButton).withWidth ((float) barButtonWidth));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (Item (tree).withFlex (1.0f));
    column.items.add (Item (bar).withHeight ((float) barHeight).withMargin ({ 2.0f, 0.0f, 0.0f, 0.0f }));

    // A nested box is held by reference and not copied, so bar and column must stay alive until
    // performLayout has run.
    juce::FlexBox whole;
    whole.flexDirection = juce::FlexBox::Direction::row;
    whole.items.add (Item (column).withFlex (1.0f));
    // When the pane is hidden it is left out of the layout, and the column takes the full width.
    if (isDetailPaneShown())
        whole.items.add (Item (detail).withFlex (1.0f));

    whole.performLayout (getLocalBounds());
}

void OBFileBrowser::buttonClicked (juce::Button* button)
{
    if (button == &newFolderButton)
        askForNewFolder();
    else if (button == &menuButton)
        showBrowserMenu();
}

bool OBFileBrowser::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets the key travel on to other handlers. With several items selected it
    // would be unclear which to load, so exactly one is required.
    if (! key.isKeyCode (juce::KeyPress::returnKey) || tree.getNumSelectedItems() != 1)
        return false;

    auto* item = dynamic_cast<OBFileBrowserTreeViewItem*> (tree.getSelectedItem (0));
    // The item reports whether it took the request, and that result decides whether the key counts
    // as used.
    return item != nullptr && item->requestLoad();
}

void OBFileBrowser::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (&editor == &searchBox)
        setSearchText (searchBox.getText(), false);
}
