#pragma once

#include <JuceHeader.h>
#include "instrument_ui/OBImageButton.h"
#include "library/OBDatabase.h"
#include "library/OBFileBrowserTreeViewItem.h"

class OBFileManager;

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
// Message thread only. The browser listens to the database; library
// removals, which the database may announce on any thread, refresh the tree
// later on the message thread.
class OBFileBrowser : public juce::Component,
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

    // The tree shows the file manager's sample-library folder as it is at
    // each refresh.
    OBFileBrowser (OBDatabase& database, OBFileManager& fileManager);
    // The tree shows the folder the function gives at each refresh (tools, tests).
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
    void setDetailPane (std::unique_ptr<juce::Component> pane);
    juce::Component* getDetailPane() const noexcept { return detailPane.get(); }
    void setShownLibraryPath (const juce::String& path);
    bool isDetailPaneShown() const noexcept { return detailPane != nullptr && shownLibraryPath.isNotEmpty(); }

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
    OBDatabaseSampleLibrary toggleSampleLibraryFavorite (int libraryId) override;
    OBDatabasePreset togglePresetFavorite (int presetId) override;

    // OBDatabase::Listener
    void sampleLibraryRemovedFromDatabase (int id) override;
    void databaseCleared() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;

private:
    // A refresh on the message thread after the database's call returns; any
    // thread may ask for one, and several requests make one refresh.
    struct LaterRefresh : juce::AsyncUpdater
    {
        explicit LaterRefresh (OBFileBrowser& b) : browser (b) {}
        ~LaterRefresh() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { browser.refresh(); }
        OBFileBrowser& browser;
    };

    juce::ListenerList<Listener> listeners;
    OBDatabase& database;
    std::function<juce::File()> sampleLibraryFolder;

    juce::String shownLibraryPath;
    std::unique_ptr<juce::Component> detailPane;

    juce::TreeView tree { "Sample List" };
    juce::Array<juce::File> matchedFiles, matchedFolders;
    OBFileBrowserTreeViewItem rootItem;

    OBImageButton newFolderButton { "New Folder" };
    OBImageButton menuButton { "Menu" };
    juce::TextEditor searchBox { "Search Box" };
    juce::String searchText;
    LaterRefresh laterRefresh { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBFileBrowser)
};
