#pragma once

#include <JuceHeader.h>
#include <optional>
#include "library/OBDatabasePreset.h"
#include "library/OBDatabaseSampleLibrary.h"

class OBDatabase;
struct OBFileBrowserEntry;

// One row of the file browser's tree: the hidden root (the sample-library
// folder), a plain folder, a sample library or a preset. An item lists its
// children when it opens (OBFileBrowserListing), paints its row, reports
// clicks, selection and double-clicks to its listener (the browser), and
// offers its context menu. The root item belongs to the browser; every other
// item to its parent, which deletes it when it lists its children again.
//
// Message thread only.
class OBFileBrowserTreeViewItem : public juce::TreeViewItem
{
public:
    enum ItemType
    {
        Root = 0,
        Folder = 1,
        SampleLibrary = 2,
        Preset = 3
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void folderSelected (const juce::File& folder) = 0;
        virtual void folderDeselected (const juce::File& folder) = 0;
        virtual void sampleLibrarySelected (const juce::File& file, const OBDatabaseSampleLibrary& library) = 0;
        virtual void sampleLibraryDeselected (const juce::File& file) = 0;
        virtual void sampleLibraryDoubleClicked (const juce::File& file, const OBDatabaseSampleLibrary& library) = 0;
        virtual void presetDoubleClicked (const juce::File& file, const OBDatabasePreset& preset) = 0;
        virtual void itemMoved (const juce::File& oldFile, const juce::File& newFile, int databaseId) = 0;
        virtual void renameRequested (OBFileBrowserTreeViewItem* item) = 0;
        virtual void deleteRequested (OBFileBrowserTreeViewItem* item) = 0;
        virtual void turnIntoFolderRequested (OBFileBrowserTreeViewItem* item) = 0;
        virtual void markAsSampleLibraryRequested (OBFileBrowserTreeViewItem* item) = 0;
        // Flip the mark of the item's row (the row of that file) and return
        // the row as it is then.
        virtual OBDatabaseSampleLibrary toggleSampleLibraryFavorite (int libraryId, const juce::File& file) = 0;
        virtual OBDatabasePreset togglePresetFavorite (int presetId, const juce::File& file) = 0;
        // The item's entry is no longer on the disk (another program renamed
        // or removed it): the tree should be listed again. Called from the
        // item's own handlers, so the item must not be deleted during it.
        virtual void entryGone (OBFileBrowserTreeViewItem*) {}
    };

    // The context menu's entries.
    enum MenuId
    {
        renameId = 1,
        deleteId = 2,
        markAsSampleLibraryId = 3,
        turnIntoFolderId = 4,
        loadId = 5,
        favoriteId = 6,
        revealId = 7
    };

    // Where item menus are shown: by default the framework's asynchronous
    // menu attached to the target. Tests put a recorder in its place. The
    // choice (0 when dismissed) must arrive later, on the message thread.
    using MenuPresenter = std::function<void (const juce::PopupMenu&, juce::Component* target,
                                              std::function<void (int)> onChoice)>;
    static void setMenuPresenter (MenuPresenter presenter);   // empty: the framework's menu
    // Shows a menu through the presenter (the browser's own menu too).
    static void presentMenu (const juce::PopupMenu& menu, juce::Component* target, std::function<void (int)> onChoice);

    // `name` is the row's name as the database has it; the display name adds
    // " [Sample Library]" or " [Preset]". The two file lists are the
    // browser's search results, shared by every item.
    OBFileBrowserTreeViewItem (Listener* listener, OBDatabase& database, const juce::File& file,
                               const OBDatabaseSampleLibrary& library, const OBDatabasePreset& preset,
                               ItemType type, int databaseId, const juce::String& name,
                               const juce::String& searchText,
                               const juce::Array<juce::File>* matchedFiles,
                               const juce::Array<juce::File>* matchedFolders);
    ~OBFileBrowserTreeViewItem() override;

    static juce::String makeDisplayName (ItemType type, const juce::String& name);
    static juce::String getUniqueName (ItemType type, const juce::File& file);
    static juce::String getDragDescription (ItemType type);
    // Whether an item of this type takes a drop of this description.
    static bool acceptsDrop (ItemType type, const juce::var& description);

    ItemType getType() const noexcept                              { return type; }
    int getDatabaseId() const noexcept                             { return databaseId; }
    const juce::String& getDisplayName() const noexcept            { return displayName; }
    // The entry the row stands for is no longer on the disk.
    bool isEntryGone() const;

    // A folder whose entries cannot be read (no permission): it does not
    // open and its row says so.
    bool cannotBeRead() const;
    const juce::File& getFile() const noexcept                     { return file; }
    const OBDatabaseSampleLibrary& getSampleLibrary() const noexcept { return library; }
    const OBDatabasePreset& getPreset() const noexcept             { return preset; }
    const juce::String& getSearchText() const noexcept             { return searchText; }
    Listener* getListener() const noexcept                         { return listener; }

    // The root's folder and search text, which the browser sets before each
    // refresh.
    void setRootFolder (const juce::File& folder);
    void setSearchText (const juce::String& text)                  { searchText = text; }

    // The item's menu as it would be shown (empty for the root and for a
    // folder that is not an existing folder).
    juce::PopupMenu createContextMenu() const;
    // Builds and shows the menu attached to the target; no menu when empty.
    void showContextMenu (juce::Component* target);
    void handleContextMenuResult (int id);

    // Add one child; false when the database could not register the file.
    bool addPresetItem (const juce::File& presetFile, const juce::String& libraryName, int libraryId,
                        const juce::String& productId, const juce::String& presetName, bool applyFilter);
    bool addSampleLibraryItem (const juce::File& libraryFile, const juce::String& name, const juce::String& productId);

    // The click on the star: flips the favourite in the database and shows
    // the record it gives back.
    void toggleFavorite();

    //==============================================================================
    bool mightContainSubItems() override;
    juce::String getUniqueName() const override;
    void itemOpennessChanged (bool isNowOpen) override;
    bool canBeSelected() const override;
    std::unique_ptr<juce::Component> createItemComponent() override;
    void paintItem (juce::Graphics&, int width, int height) override;
    void paintOpenCloseButton (juce::Graphics&, const juce::Rectangle<float>& area,
                               juce::Colour backgroundColour, bool isMouseOver) override;
    void itemClicked (const juce::MouseEvent&) override;
    void itemDoubleClicked (const juce::MouseEvent&) override;
    // Asks the listener to load this library or preset, as a double click
    // does; false (nothing asked) for any other kind of row.
    bool requestLoad();
    void itemSelectionChanged (bool isNowSelected) override;
    juce::var getDragSourceDescription() override;
    bool isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails&) override;
    void itemDropped (const juce::DragAndDropTarget::SourceDetails&, int insertIndex) override;

    static constexpr int starWidth = 20;   // clicks left of this flip the favourite

private:
    void addChild (const OBFileBrowserEntry& entry);
    void listChildren();

    OBDatabase& database;
    ItemType type;
    int databaseId;
    juce::String displayName;
    juce::File file;
    OBDatabaseSampleLibrary library;
    OBDatabasePreset preset;
    Listener* listener;
    juce::String searchText;
    const juce::Array<juce::File>* matchedFiles;
    const juce::Array<juce::File>* matchedFolders;
    mutable std::optional<bool> unreadable;   // asked of the disk once, when the row is first shown

    JUCE_DECLARE_WEAK_REFERENCEABLE (OBFileBrowserTreeViewItem)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBFileBrowserTreeViewItem)
};
