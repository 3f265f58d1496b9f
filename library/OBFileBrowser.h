#pragma once

#include <JuceHeader.h>
#include "instrument_ui/OBImageButton.h"
#include "library/OBDatabase.h"
#include "library/OBFileBrowserCommands.h"
#include "library/OBFileBrowserDetail.h"
#include "library/OBFileBrowserTreeViewItem.h"
#include "shell/OBModal.h"

class OBFileManager;
class OBModalManager;

// The "FILE BROWSER" tab's content: the user's sample-library folder as a
// tree of folders, sample libraries and presets (OBFileBrowserTreeViewItem),
// and under it a bar with the new-folder button, the search box and the menu
// button. A double-click (or an item menu's load entry) asks the browser's
// listeners to load a library or a preset; the star of a row flips its
// favourite in the database.
//
// The search runs when Return is pressed in the search box: the database's
// search index gives the folders and libraries that match, and the tree is
// listed again keeping which items are open.
//
// The items' requests (new folder, rename, delete, turning a library into a
// folder and back, drops) ask through the editor's modal manager where they
// need an answer; what each does on disk and in the database is
// OBFileBrowserCommands. A dialog's answer acts on what was copied when it
// opened (path, kind, id, record), never on the tree item, which a refresh
// may have deleted meanwhile; the tree is then refreshed from the item's
// parent found again by its path, else from the root.
//
// The detail pane (OBFileBrowserDetail) shares the width with the tree while
// a sample library is selected.
//
// Message thread only. The browser listens to the database; library
// removals, which the database may announce on any thread, refresh the tree
// later on the message thread.
class OBFileBrowser : public juce::Component,
                      public OBFileBrowserDetail::Listener,
                      public OBFileBrowserTreeViewItem::Listener,
                      public juce::DragAndDropContainer,
                      public juce::Button::Listener,
                      public juce::TextEditor::Listener,
                      public OBDatabase::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void sampleLibraryLoadRequested (const juce::File&, const OBDatabaseSampleLibrary&) {}
        virtual void presetLoadRequested (const juce::File&, const OBDatabasePreset&) {}
    };

    static constexpr int barHeight = 30;
    static constexpr int barButtonWidth = 30;

    static constexpr int textDialogWidth = 300, textDialogHeight = 110;
    static constexpr int deleteDialogWidth = 300, deleteDialogHeight = 200;
    static constexpr int clearedDialogWidth = 300, clearedDialogHeight = 140;

    // Shown once when the browser opens on a library database that cannot be
    // used (a damaged or unreadable file): without it presets and libraries
    // cannot be listed, searched or marked.
    static juce::String databaseUnusableMessage (const OBDatabase& db);

    // The browser menu's entries.
    enum BrowserMenuId
    {
        rescanId = 1,
        showFolderId = 2
    };

    // The tree shows the file manager's sample-library folder as it is at
    // each refresh; the dialogs go through the modal manager.
    OBFileBrowser (OBModalManager& modalManager, OBDatabase& database, OBFileManager& fileManager);
    // The same without a modal manager: requests that need an answer do nothing.
    OBFileBrowser (OBDatabase& database, OBFileManager& fileManager);
    // The tree shows the folder the function gives at each refresh (tools,
    // tests); the commands use the given services. Without a modal manager,
    // requests that need an answer do nothing.
    OBFileBrowser (OBModalManager* modalManager, OBDatabase& database, std::function<juce::File()> sampleLibraryFolder,
                   OBFileBrowserCommands::Services services);
    OBFileBrowser (OBDatabase& database, std::function<juce::File()> sampleLibraryFolder);
    ~OBFileBrowser() override;

    // Runs the search again and lists the item's children again, keeping
    // which items of the tree are open (selection and scroll position are
    // not kept). When the sample-library folder has changed, the whole tree
    // is listed from the new folder.
    void refresh (OBFileBrowserTreeViewItem& item);
    void refresh() { refresh (rootItem); }

    // Stores the text and refreshes when it differs from the stored one
    // (letter case counts) or when forced.
    void setSearchText (const juce::String& text, bool force);
    const juce::String& getSearchText() const noexcept { return searchText; }

    void searchFolders (const juce::File& folder);
    void searchSampleLibraries (const juce::File& folder);

    void addListener (Listener*);
    void removeListener (Listener*);

    // The detail pane shares the width with the tree while a library path is
    // shown in it.
    OBFileBrowserDetail& getDetail() noexcept                  { return detail; }
    OBFileBrowserDetail* getDetailPane() noexcept              { return &detail; }
    void setShownLibraryPath (const juce::String& path);
    const juce::String& getShownLibraryPath() const noexcept   { return shownLibraryPath; }
    bool isDetailPaneShown() const noexcept                    { return shownLibraryPath.isNotEmpty(); }

    // Shows the first selected library in the pane (keeping the one shown
    // while it stays selected), or hides the pane when none is selected.
    void updateDetailFromSelection();

    // Hides the pane when the library it shows is `moved` or lies inside it.
    void letGoOfShownLibraryIn (const juce::File& moved);

    //==============================================================================
    // What a dialog copies of the item it was opened for.
    struct ItemCopy
    {
        OBFileBrowserTreeViewItem::ItemType type = OBFileBrowserTreeViewItem::Root;
        juce::File file;
        int databaseId = 0;
        OBDatabaseSampleLibrary library;
        juce::String parentName;   // the parent item's unique name ("" for the root)
    };
    static ItemCopy copyOf (const OBFileBrowserTreeViewItem& item);

    // The answers of the dialogs (OK or Yes first). Each acts on the disk as
    // it is when the answer comes.
    void createFolder (bool ok, const juce::String& name);
    void renameFolder (bool ok, const juce::String& newName, const ItemCopy& item);
    void renameSampleLibrary (bool ok, const juce::String& newName, const ItemCopy& item);
    void deleteConfirmed (bool yes, const ItemCopy& item);

    // The new-folder button's question, and the menu button's menu and its choice.
    void askForNewFolder();
    void showBrowserMenu();
    void handleBrowserMenuResult (int id);

    OBFileBrowserCommands& getCommands() noexcept              { return commands; }
    OBModalManager* getModalManager() const noexcept           { return modalManager; }

    juce::TreeView& getTree() noexcept                         { return tree; }
    OBFileBrowserTreeViewItem& getRootItem() noexcept          { return rootItem; }
    juce::TextEditor& getSearchBox() noexcept                  { return searchBox; }
    juce::ImageButton& getNewFolderButton() noexcept           { return newFolderButton; }
    juce::ImageButton& getMenuButton() noexcept                { return menuButton; }
    const juce::Array<juce::File>& getMatchedFiles() const noexcept   { return matchedFiles; }
    const juce::Array<juce::File>& getMatchedFolders() const noexcept { return matchedFolders; }
    OBDatabase& getDatabase() noexcept                         { return database; }

    // The listed item with this unique name, or nullptr.
    OBFileBrowserTreeViewItem* findItem (const juce::String& uniqueName);

    //==============================================================================
    // OBFileBrowserDetail::Listener
    void loadButtonClicked (const juce::File&, const OBDatabaseSampleLibrary&) override;

    // OBFileBrowserTreeViewItem::Listener
    void folderSelected (const juce::File&) override;
    void folderDeselected (const juce::File&) override;
    void sampleLibrarySelected (const juce::File&, const OBDatabaseSampleLibrary&) override;
    void sampleLibraryDeselected (const juce::File&) override;
    void sampleLibraryDoubleClicked (const juce::File&, const OBDatabaseSampleLibrary&) override;
    void presetDoubleClicked (const juce::File&, const OBDatabasePreset&) override;
    void itemMoved (const juce::File& oldFile, const juce::File& newFile, int databaseId) override;
    void renameRequested (OBFileBrowserTreeViewItem*) override;
    void deleteRequested (OBFileBrowserTreeViewItem*) override;
    void turnIntoFolderRequested (OBFileBrowserTreeViewItem*) override;
    void markAsSampleLibraryRequested (OBFileBrowserTreeViewItem*) override;
    OBDatabaseSampleLibrary toggleSampleLibraryFavorite (int libraryId, const juce::File& file) override;
    OBDatabasePreset togglePresetFavorite (int presetId, const juce::File& file) override;
    void entryGone (OBFileBrowserTreeViewItem*) override;

    // OBDatabase::Listener
    void sampleLibraryRemovedFromDatabase (int id) override;
    void databaseCleared() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    // Return on a selected preset or library loads it, as a double click
    // does (the tree itself opens and closes folders on Return).
    bool keyPressed (const juce::KeyPress&) override;

private:
    // Work on the message thread after the database's call returns; any
    // thread may ask for it, and several requests run it once.
    struct Later : juce::AsyncUpdater
    {
        explicit Later (std::function<void()> f) : run (std::move (f)) {}
        ~Later() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { run(); }
        std::function<void()> run;
    };

    // The item with this unique name, else the root item.
    OBFileBrowserTreeViewItem& findItemOrRoot (const juce::String& uniqueName);
    // Lists the item's parent again when its entry is no longer on the disk.
    void catchUpWithGoneEntry (const ItemCopy& item);
    // The same for a row's entry, later (from an item's own handler).
    void catchUpIfGone (const juce::File& entry);
    // What a move does to the search results: the new parent's matches.
    void searchAfterMove (const juce::File& newFile);
    void showDialog (std::shared_ptr<OBModal> dialog, int width, int height);
    void askDatabaseClearedQuestion();

    juce::ListenerList<Listener> listeners;
    OBDatabase& database;
    OBModalManager* modalManager = nullptr;
    std::function<juce::File()> sampleLibraryFolder;
    OBFileBrowserCommands commands;

    juce::String shownLibraryPath;
    OBFileBrowserDetail detail;

    // The tree takes only its own rows' drags. Files dragged in from the
    // desktop go on to the window, which opens them; the framework's tree
    // would take every file drag and hand it to no row.
    struct Tree : juce::TreeView
    {
        using juce::TreeView::TreeView;
        bool isInterestedInFileDrag (const juce::StringArray&) override { return false; }
    };
    Tree tree { "Sample List" };
    juce::Array<juce::File> matchedFiles, matchedFolders;
    OBFileBrowserTreeViewItem rootItem;

    OBImageButton newFolderButton { "New Folder" };
    OBImageButton menuButton { "Menu" };
    juce::TextEditor searchBox { "Search Box" };
    juce::String searchText;
    Later laterRefresh { [this] { refresh(); } };
    Later laterClearedQuestion { [this] { refresh(); askDatabaseClearedQuestion(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBFileBrowser)
};
