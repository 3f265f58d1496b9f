#include "library/OBFileBrowser.h"

#include "files/OBFileManager.h"
#include "library/OBFileBrowserImages.h"
#include "library/OBFileBrowserListing.h"

namespace
{
    constexpr juce::uint32 separatorColour = 0xffd3d3d3;
    constexpr juce::uint32 searchTextColour = 0xff808080;
    constexpr juce::uint32 searchHintColour = 0xffd3d3d3;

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

OBFileBrowser::OBFileBrowser (OBDatabase& db, OBFileManager& fileManager)
    : OBFileBrowser (db, [&fileManager] { return fileManager.getLibraryManager().getSampleLibraryDirectory(); })
{
}

OBFileBrowser::OBFileBrowser (OBDatabase& db, std::function<juce::File()> folderSource)
    : database (db),
      sampleLibraryFolder (std::move (folderSource)),
      rootItem (this, db, sampleLibraryFolder ? sampleLibraryFolder() : juce::File(), {}, {},
                OBFileBrowserTreeViewItem::Root, 0, {}, {}, &matchedFiles, &matchedFolders)
{
    // Hiding the root opens it, which lists the top level.
    tree.setRootItem (&rootItem);
    tree.setRootItemVisible (false);
    tree.setMultiSelectEnabled (true);
    addAndMakeVisible (tree);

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

    setSearchText ({}, true);
    database.listeners.add (this);
}

OBFileBrowser::~OBFileBrowser()
{
    database.listeners.remove (this);
    laterRefresh.cancelPendingUpdate();
    searchBox.removeListener (this);
    newFolderButton.removeListener (this);
    menuButton.removeListener (this);
    tree.setRootItem (nullptr);
}

//==============================================================================
void OBFileBrowser::refresh (OBFileBrowserTreeViewItem& item)
{
    auto* target = &item;
    const auto folder = sampleLibraryFolder ? sampleLibraryFolder() : juce::File();
    if (folder != rootItem.getFile())
    {
        rootItem.setRootFolder (folder);
        target = &rootItem;
    }

    matchedFiles.clearQuick();
    matchedFolders.clearQuick();
    if (searchText.isNotEmpty())
    {
        searchFolders (folder);
        searchSampleLibraries (folder);
    }
    rootItem.setSearchText (searchText);

    // Closing the item drops the reason to keep its children; restoring the
    // saved openness opens it again, listing them with the new filter.
    const auto openness = rootItem.getOpennessState();
    target->setOpen (false);
    if (openness != nullptr)
        rootItem.restoreOpennessState (*openness);
}

void OBFileBrowser::setSearchText (const juce::String& text, bool force)
{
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
    OBFileBrowserListing::searchSampleLibraries (database, searchText, folder, matchedFiles, matchedFolders);
}

void OBFileBrowser::addListener (Listener* listener)    { listeners.add (listener); }
void OBFileBrowser::removeListener (Listener* listener) { listeners.remove (listener); }

void OBFileBrowser::setDetailPane (std::unique_ptr<juce::Component> pane)
{
    if (detailPane != nullptr)
        removeChildComponent (detailPane.get());
    detailPane = std::move (pane);
    if (detailPane != nullptr)
        addChildComponent (*detailPane);
    setShownLibraryPath (shownLibraryPath);
}

void OBFileBrowser::setShownLibraryPath (const juce::String& path)
{
    shownLibraryPath = path;
    if (detailPane != nullptr)
        detailPane->setVisible (isDetailPaneShown());
    resized();
    repaint();
}

OBFileBrowserTreeViewItem* OBFileBrowser::findItem (const juce::String& uniqueName)
{
    return findByUniqueName (rootItem, uniqueName);
}

//==============================================================================
void OBFileBrowser::folderSelected (const juce::File&)   { resized(); }
void OBFileBrowser::folderDeselected (const juce::File&) { resized(); }

void OBFileBrowser::sampleLibrarySelected (const juce::File&, const OBDatabaseSampleLibrary&) {}
void OBFileBrowser::sampleLibraryDeselected (const juce::File&) {}

void OBFileBrowser::sampleLibraryDoubleClicked (const juce::File& file, const OBDatabaseSampleLibrary& library)
{
    listeners.call ([&] (Listener& l) { l.sampleLibraryLoadRequested (file, library); });
}

void OBFileBrowser::presetDoubleClicked (const juce::File& file, const OBDatabasePreset& preset)
{
    listeners.call ([&] (Listener& l) { l.presetLoadRequested (file, preset); });
}

// Moving, renaming, deleting and marking are actions of the browser that
// come with its detail pane; until then the requests change nothing.
void OBFileBrowser::itemMoved (const juce::File&, const juce::File&, int) {}
void OBFileBrowser::renameRequested (OBFileBrowserTreeViewItem*) {}
void OBFileBrowser::deleteRequested (OBFileBrowserTreeViewItem*) {}
void OBFileBrowser::turnIntoFolderRequested (OBFileBrowserTreeViewItem*) {}
void OBFileBrowser::markAsSampleLibraryRequested (OBFileBrowserTreeViewItem*) {}

OBDatabaseSampleLibrary OBFileBrowser::toggleSampleLibraryFavorite (int libraryId)
{
    return database.setSampleLibraryFavorite (libraryId);
}

OBDatabasePreset OBFileBrowser::togglePresetFavorite (int presetId)
{
    return database.setPresetFavorite (presetId);
}

// The database announces a removal on the thread that made it, in the middle
// of its own work (possibly inside a transaction, possibly from an item of
// this tree): the tree is listed again afterwards, on the message thread.
void OBFileBrowser::sampleLibraryRemovedFromDatabase (int) { laterRefresh.triggerAsyncUpdate(); }
void OBFileBrowser::databaseCleared()                      { laterRefresh.triggerAsyncUpdate(); }

//==============================================================================
void OBFileBrowser::paint (juce::Graphics& g)
{
    const int y = getHeight() - barHeight - 1;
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
    bar.items.add (Item (searchBox).withFlex (1.0f).withMargin ({ 2.0f, 0.0f, 2.0f, 0.0f }));
    bar.items.add (Item (menuButton).withWidth ((float) barButtonWidth));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (Item (tree).withFlex (1.0f));
    column.items.add (Item (bar).withHeight ((float) barHeight).withMargin ({ 2.0f, 0.0f, 0.0f, 0.0f }));

    juce::FlexBox whole;
    whole.flexDirection = juce::FlexBox::Direction::row;
    whole.items.add (Item (column).withFlex (1.0f));
    if (isDetailPaneShown())
        whole.items.add (Item (*detailPane).withFlex (1.0f));

    whole.performLayout (getLocalBounds());
}

void OBFileBrowser::buttonClicked (juce::Button*)
{
    // The new-folder button and the browser menu belong to the browser's
    // actions; they do nothing yet.
}

void OBFileBrowser::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (&editor == &searchBox)
        setSearchText (searchBox.getText(), false);
}
