/*
 * Runs one row of the file browser's tree: its children, painting, clicks, menu and drops. Opening
 * an item leads through itemOpennessChanged to listChildren, which deletes the old child items and
 * builds new ones from OBFileBrowserListing, so closing and reopening an item is how a branch is
 * refreshed. Children are given their parent's listener, database, search text and result lists.
 * Loading, favourites, renaming and deleting are passed to the listener, while a drop has the
 * files moved first and then tells the listener. Weak references guard the places where an item
 * may be deleted before it is used again.
 */
#include "library/OBFileBrowserTreeViewItem.h"

#include "files/OBFileNameCase.h"
#include "library/OBDatabase.h"
#include "library/OBFileBrowserCommands.h"
#include "library/OBFileBrowserImages.h"
#include "library/OBFileBrowserListing.h"
#include "library/OBFileBrowserReveal.h"
#include "library/OBFileBrowserTreeViewItemComponent.h"
#include "model/OBPathHelpers.h"
#include "processor/OBLogger.h"
#include "shell/OBEmbeddedFonts.h"

namespace
{
    // One presenter serves every item. It is a static inside the function, built at the first
    // call, and is returned by reference so that setMenuPresenter can replace it in place.
    OBFileBrowserTreeViewItem::MenuPresenter& menuPresenter()
    {
        static OBFileBrowserTreeViewItem::MenuPresenter presenter;
        return presenter;
    }

    // Both colours are written alpha first. The selected row is opaque (0xff), while a plain row
    // has alpha 0xb2, 178 of 255 or about 70 percent, so what lies behind it shows through.
    constexpr juce::uint32 selectedRowColour = 0xffadd8e6;
    constexpr juce::uint32 rowColour = 0xb2ffffff;
}

void OBFileBrowserTreeViewItem::setMenuPresenter (MenuPresenter presenter)
{
    menuPresenter() = std::move (presenter);
}

void OBFileBrowserTreeViewItem::presentMenu (const juce::PopupMenu& menu, juce::Component* target,
                                             std::function<void (int)> onChoice)
{
    // An empty std::function tests false, which is how an empty presenter brings back the
    // framework's menu. That branch shows a temporary copy, because the caller's menu is const.
    if (auto& presenter = menuPresenter())
        presenter (menu, target, std::move (onChoice));
    else
        juce::PopupMenu (menu).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target), std::move (onChoice));
}

// Lists nothing yet: the children come when the item opens. The two records are copied into the
// item, but the database, the listener and the two result lists are kept by reference or pointer,
// so they must outlive it. The lists must not be null once the item adds children, since they are
// dereferenced there.
OBFileBrowserTreeViewItem::OBFileBrowserTreeViewItem (Listener* l, OBDatabase& db, const juce::File& f,
                                                      const OBDatabaseSampleLibrary& libraryRecord,
                                                      const OBDatabasePreset& presetRecord, ItemType t, int id,
                                                      const juce::String& name, const juce::String& text,
                                                      const juce::Array<juce::File>* files,
                                                      const juce::Array<juce::File>* folders)
    : database (db), type (t), databaseId (id), displayName (makeDisplayName (t, name)), file (f),
      library (libraryRecord), preset (presetRecord), listener (l), searchText (text),
      matchedFiles (files), matchedFolders (folders)
{
}

OBFileBrowserTreeViewItem::~OBFileBrowserTreeViewItem() = default;

// The suffix depends on the type alone: "Strings" stays "Strings" for a folder and becomes
// "Strings [Sample Library]" for a library. The root gets an empty name.
juce::String OBFileBrowserTreeViewItem::makeDisplayName (ItemType t, const juce::String& name)
{
    // A name copied from a Mac has its accents apart from their letters, and
    // the framework draws such an accent over the next letter: the row shows
    // the letters whole (the name on disk stays as it is).
    const auto shown = OBFileNameCase::withComposedLetters (name);
    switch (t)
    {
        case Root:          return {};
        case Folder:        return shown;
        case SampleLibrary: return shown + " [Sample Library]";
        case Preset:        return shown + " [Preset]";
    }
    return shown;
}

// The tree saves and restores which items are open by these names, so siblings must differ. The
// type is part of the name: a path that turns from folder into library changes from "Folder_/a/b"
// to "SampleLibrary_/a/b", and the openness saved for the one does not apply to the other. The
// root's name leaves out its path, so it stays the same when the root folder changes.
juce::String OBFileBrowserTreeViewItem::getUniqueName (ItemType t, const juce::File& f)
{
    switch (t)
    {
        case Root:          return "Root";
        case Folder:        return "Folder_" + f.getFullPathName();
        case SampleLibrary: return "SampleLibrary_" + f.getFullPathName();
        case Preset:        return "Preset_" + f.getFullPathName();
    }
    return {};
}

// acceptsDrop compares against these same words, so the two must change together.
juce::String OBFileBrowserTreeViewItem::getDragDescription (ItemType t)
{
    switch (t)
    {
        case Root:
        case Folder:        return "Folder";
        case SampleLibrary: return "SampleLibrary";
        case Preset:        return "Preset";
    }
    return {};
}

// Only the root and folders take drops, and only of libraries and folders. A "Preset" description
// is refused, as is a value that is not a string.
bool OBFileBrowserTreeViewItem::acceptsDrop (ItemType t, const juce::var& description)
{
    if (t != Root && t != Folder)
        return false;
    const auto text = description.toString();
    return description.isString() && (text == "SampleLibrary" || text == "Folder");
}

void OBFileBrowserTreeViewItem::setRootFolder (const juce::File& folder)
{
    // Checked in debug builds only. The new path takes effect at the next listing; children
    // already listed stay until then.
    jassert (type == Root);
    file = folder;
}

//==============================================================================
bool OBFileBrowserTreeViewItem::addPresetItem (const juce::File& presetFile, const juce::String& libraryName,
                                               int libraryId, const juce::String& productId,
                                               const juce::String& presetName, bool applyFilter)
{
    const OBFileBrowserListing listing (database, searchText, *matchedFiles, *matchedFolders);
    std::optional<OBFileBrowserEntry> entry;
    if (! listing.makePresetEntry (presetFile, libraryName, libraryId, productId, presetName, applyFilter, entry))
        return false;
    // An empty entry with a true result means that there is no row to show, not that the call
    // failed. The caller gets true in both cases and cannot tell from it whether a row was added.
    if (entry)
        addChild (*entry);
    return true;
}

bool OBFileBrowserTreeViewItem::addSampleLibraryItem (const juce::File& libraryFile, const juce::String& name,
                                                      const juce::String& productId)
{
    const OBFileBrowserListing listing (database, searchText, *matchedFiles, *matchedFolders);
    std::optional<OBFileBrowserEntry> entry;
    if (! listing.makeSampleLibraryEntry (libraryFile, name, productId, entry))
        return false;
    // As with presets, success without an entry adds no row and still returns true.
    if (entry)
        addChild (*entry);
    return true;
}

void OBFileBrowserTreeViewItem::addChild (const OBFileBrowserEntry& entry)
{
    // addSubItem takes ownership of the new item. The child copies the search text as it is now,
    // so a later setSearchText on this item reaches the child only when the children are built
    // again.
    addSubItem (new OBFileBrowserTreeViewItem (listener, database, entry.file, entry.library, entry.preset,
                                               entry.type, entry.databaseId, entry.name, searchText,
                                               matchedFiles, matchedFolders));
}

void OBFileBrowserTreeViewItem::listChildren()
{
    // This deletes the child items and all that is below them, so a plain pointer to one of them
    // must not be used afterwards. New rows are appended in the order in which the listing returns
    // them.
    clearSubItems();
    const OBFileBrowserListing listing (database, searchText, *matchedFiles, *matchedFolders);
    for (const auto& entry : listing.listChildren (type, file, library))
        addChild (entry);
}

//==============================================================================
bool OBFileBrowserTreeViewItem::mightContainSubItems()
{
    // Answers without listing anything, so an empty folder still gets an arrow. Presets are
    // leaves, and an unreadable folder offers nothing to open.
    return type != Preset && ! cannotBeRead();
}

bool OBFileBrowserTreeViewItem::cannotBeRead() const
{
    if (type != Folder)
        return false;
    // The answer is kept because painting asks for it each time. A folder whose permissions change
    // keeps its old answer until its parent lists again and makes a new item. A path that is not a
    // directory counts as readable here; isEntryGone deals with missing entries.
    if (! unreadable)
        unreadable = file.isDirectory() && ! canListFolder (file);
    return *unreadable;
}

juce::String OBFileBrowserTreeViewItem::getUniqueName() const
{
    return getUniqueName (type, file);
}

void OBFileBrowserTreeViewItem::itemOpennessChanged (bool isNowOpen)
{
    // A closed item keeps its children until it opens again.
    if (! isNowOpen || type == Preset || cannotBeRead())
        return;
    // Tested before listChildren, so that the rows under a vanished entry are not cleared here.
    // Listing again is left to the listener, which must not delete this item during the call.
    if (isEntryGone())
    {
        if (listener != nullptr)
            listener->entryGone (this);
        return;
    }
    listChildren();
}

bool OBFileBrowserTreeViewItem::isEntryGone() const
{
    // A link whose target is missing fails exists() but is still an entry on the disk, so it does
    // not count as gone. The root is never reported as gone.
    return type != Root && ! file.exists() && ! file.isSymbolicLink();
}

bool OBFileBrowserTreeViewItem::canBeSelected() const
{
    return type != Root;
}

std::unique_ptr<juce::Component> OBFileBrowserTreeViewItem::createItemComponent()
{
    // The component keeps a reference to this item and calls showContextMenu on it when its button
    // is clicked.
    return std::make_unique<OBFileBrowserTreeViewItemComponent> (*this);
}

void OBFileBrowserTreeViewItem::paintItem (juce::Graphics& g, int width, int height)
{
    g.fillAll (juce::Colour (isSelected() ? selectedRowColour : rowColour));

    g.setColour (juce::Colours::black);
    // The program's own family, so that rows read the same on every desktop.
    const bool bold = databaseId > 0 || type == SampleLibrary;
    // Bold marks sample libraries and any other row with a positive database id. The text height
    // is 0.7 of the row's, so a row 20 pixels high gets 14; the limits keep the font height above
    // zero even for a row without height.
    g.setFont (obEmbeddedFont (bold ? OBEmbeddedFonts::bold : OBEmbeddedFonts::regular,
                               juce::jlimit (0.1f, 10000.0f, (float) height * 0.7f)));

    // Rows without a star start their text here. In a row 300 pixels wide a folder's name gets 300
    // - 5 - 30 = 265 pixels, and a library's, after its star, 300 - 20 - 30 = 250.
    int textStart = 5;
    if (type == SampleLibrary || type == Preset)
    {
        const bool favourite = type == SampleLibrary ? library.isFavorite : preset.isFavorite;
        // The picture ends at x = 15 but the click area reaches to starWidth, 20, which is also
        // where the text starts. itemClicked uses the same constant, so moving the star means
        // changing both.
        g.drawImage (favourite ? OBFileBrowserImages::getFilledStar() : OBFileBrowserImages::getOutlinedStar(),
                     juce::Rectangle<float> (0.0f, 2.0f, 15.0f, 15.0f), juce::RectanglePlacement::centred);
        textStart = starWidth;
    }

    // The text ends where the row's "..." button begins, so that a name too
    // long for the row shows its ellipsis.
    const int textWidth = width - textStart - OBFileBrowserTreeViewItemComponent::buttonWidth;
    if (cannotBeRead())
    {
        // The name in grey, and why the folder does not open.
        juce::AttributedString text;
        text.append (displayName, g.getCurrentFont(), juce::Colours::grey);
        text.append (" (cannot be read)", g.getCurrentFont(), juce::Colours::grey);
        text.setJustification (juce::Justification::centredLeft);
        // Without wrapping the name and its note stay on one line.
        text.setWordWrap (juce::AttributedString::none);
        text.draw (g, juce::Rectangle<int> (textStart, 0, textWidth, height).toFloat());
        return;
    }
    g.drawText (displayName, textStart, 0, textWidth, height, juce::Justification::centredLeft, true);
}

void OBFileBrowserTreeViewItem::paintOpenCloseButton (juce::Graphics& g, const juce::Rectangle<float>& area,
                                                      juce::Colour, bool isMouseOver)
{
    // The library browser's panel is white: dark arrows, darker under the
    // mouse, in the grey of the row buttons.
    juce::Path arrow;
    // The corners lie in a unit square. Open gives (0, 0), (1, 0), (0.5, 1), pointing down; closed
    // gives (0, 0), (1, 0.5), (0, 1), pointing right.
    arrow.addTriangle (0.0f, 0.0f, 1.0f, isOpen() ? 0.0f : 0.5f, isOpen() ? 0.5f : 0.0f, 1.0f);
    g.setColour (juce::Colour (0xff3c3c3c).withAlpha (isMouseOver ? 0.9f : 0.6f));
    // The margin is 4 pixels at the sides and a quarter of the height above and below. An area of
    // 20 by 20 leaves 12 by 10, and as proportions are kept the arrow comes out 10 by 10.
    g.fillPath (arrow, arrow.getTransformToScaleToFit (area.reduced (4.0f, area.getHeight() / 4.0f), true));
}

void OBFileBrowserTreeViewItem::itemClicked (const juce::MouseEvent& e)
{
    if (e.mouseWasDraggedSinceMouseDown())
        return;

    // A Ctrl-click on the star does both; the star flips first, so that the
    // menu's favourite entry names what choosing it will do.
    const juce::WeakReference<OBFileBrowserTreeViewItem> self (this);

    // The position is relative to the row, so x below starWidth means the star. Folders have none,
    // and a click there goes on to the menu test.
    if (e.mods.isLeftButtonDown() && (type == SampleLibrary || type == Preset) && e.position.x < (float) starWidth)
        toggleFavorite();

    // The weak reference is read first because toggleFavorite calls out to the listener.
    // isPopupMenu covers the right button, and Ctrl-click on a Mac; the second test makes
    // Ctrl-click work on the other platforms too.
    if (self != nullptr && (e.mods.isPopupMenu() || e.mods.isCtrlDown()))
        showContextMenu (e.eventComponent);
}

void OBFileBrowserTreeViewItem::toggleFavorite()
{
    if (listener == nullptr)
        return;

    if (type == SampleLibrary)
    {
        // The record is replaced as a whole by the one the listener returns, so the star shows
        // what was stored and not a guess. If the returned id differs, say 15 where the item had
        // 12, later calls pass 15. An id of -1 leaves databaseId as it was.
        library = listener->toggleSampleLibraryFavorite (databaseId, file);
        if (library.id != -1)
            databaseId = library.id;
    }
    else if (type == Preset)
    {
        preset = listener->togglePresetFavorite (databaseId, file);
        if (preset.id != -1)
            databaseId = preset.id;
    }
    repaintItem();
}

void OBFileBrowserTreeViewItem::itemDoubleClicked (const juce::MouseEvent& e)
{
    // A library therefore loads on a double-click and opens by its arrow, while a folder falls
    // through to the framework.
    if (! requestLoad())
        juce::TreeViewItem::itemDoubleClicked (e);   // opens or closes the folder
}

bool OBFileBrowserTreeViewItem::requestLoad()
{
    // No member is touched after the listener's call. Without a listener the result is false, so a
    // double-click then opens or closes a library as it does a folder.
    if (listener != nullptr && type == SampleLibrary)
        listener->sampleLibraryDoubleClicked (file, library);
    else if (listener != nullptr && type == Preset)
        listener->presetDoubleClicked (file, preset);
    else
        return false;
    return true;
}

void OBFileBrowserTreeViewItem::itemSelectionChanged (bool isNowSelected)
{
    if (listener == nullptr)
        return;

    // Deselecting passes just the file, as no record is needed to drop a selection. Selecting a
    // preset is not reported; the listener hears of presets through loading and the favourite
    // mark.
    switch (type)
    {
        case SampleLibrary:
            if (isNowSelected)
                listener->sampleLibrarySelected (file, library);
            else
                listener->sampleLibraryDeselected (file);
            break;
        case Root:
        case Folder:
            if (isNowSelected)
                listener->folderSelected (file);
            else
                listener->folderDeselected (file);
            break;
        case Preset:
            break;
    }
}

juce::var OBFileBrowserTreeViewItem::getDragSourceDescription()
{
    // Any text that is not empty makes the row draggable. Presets can therefore be dragged,
    // although acceptsDrop refuses them.
    return getDragDescription (type);
}

bool OBFileBrowserTreeViewItem::isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& details)
{
    return acceptsDrop (type, details.description);
}

void OBFileBrowserTreeViewItem::itemDropped (const juce::DragAndDropTarget::SourceDetails& details, int)
{
    if (type != Root && type != Folder)
        return;

    if (! file.isDirectory())
    {
        OBLogger::logError ("For some reason, a folder TreeViewItem exists for the folder \"" + file.getFullPathName()
                            + "\", but that doesn't seem to be a directory.");
        return;
    }

    // The drag's description tells only the kind of row, so the items to move are taken from the
    // selection of the source tree. The source may be the tree itself or a component inside it,
    // hence the search upwards.
    auto* source = details.sourceComponent.get();
    auto* tree = dynamic_cast<juce::TreeView*> (source);
    if (tree == nullptr && source != nullptr)
        tree = source->findParentComponentOfClass<juce::TreeView>();
    if (tree == nullptr || tree->getNumSelectedItems() == 0)
        return;

    // Must be taken before the loop closes anything, or the restored tree would come back with
    // those items closed. False leaves out the scroll position.
    const auto openness = tree->getOpennessState (false);

    // The selection as it is now: closing items below keeps their children,
    // and nothing is listed again before the loop ends.
    juce::Array<juce::WeakReference<OBFileBrowserTreeViewItem>> dragged;
    for (int i = 0; i < tree->getNumSelectedItems(); ++i)
        if (auto* item = dynamic_cast<OBFileBrowserTreeViewItem*> (tree->getSelectedItem (i)))
            dragged.add (item);

    const auto target = file;
    bool ranToEnd = true;
    for (auto& reference : dragged)
    {
        auto* item = reference.get();
        // Presets are never dropped: a preset's row id is no library's.
        if (item == nullptr || item->type == Root || item->type == Preset)
            continue;
        // Another program took it away meanwhile: nothing to move, and the
        // tree is listed again once the drop is over.
        if (item->isEntryGone())
        {
            if (listener != nullptr)
                listener->entryGone (item);
            continue;
        }

        // Skip passes over this item and goes on with the next, while stop ends the drop. Items
        // moved before a stop stay moved.
        const auto rule = OBFileBrowserCommands::getDropRule (item->file, target);
        if (rule == OBFileBrowserCommands::DropRule::skip)
            continue;
        if (rule == OBFileBrowserCommands::DropRule::stop)
        {
            ranToEnd = false;
            break;
        }

        const auto destination = OBFileBrowserCommands::moveIntoFolder (item->file, target);
        // An empty file means that the move did not happen, and it ends the drop in the same way
        // as a stop.
        if (destination == juce::File())
        {
            ranToEnd = false;
            break;
        }

        const auto oldFile = item->file;
        auto* oldParent = item->getParentItem();
        // The item itself still holds the old path; it is replaced, not updated, when its parent
        // lists again. The listener gets both paths, and the id, before any branch is closed.
        if (listener != nullptr)
            listener->itemMoved (oldFile, destination, item->databaseId);

        if (oldParent != nullptr)
            oldParent->setOpen (false);
        // Moving A/x into B closes A, where x was, and the parent of A's neighbour B, so that
        // reopening builds a new item for B as well. A target without a parent is the root and
        // closes itself.
        if (auto* targetParent = getParentItem())
            targetParent->setOpen (false);
        else
            setOpen (false);
    }

    // Reopening lists the closed items anew, which may delete this item. A
    // drop that stopped leaves the closed items closed, but never the hidden
    // root: the tree would show nothing and offer no way to open it.
    if (ranToEnd && openness != nullptr)
        tree->restoreOpennessState (*openness, false);
    else if (auto* root = tree->getRootItem(); root != nullptr && ! root->isOpen())
        root->setOpen (true);
}

//==============================================================================
juce::PopupMenu OBFileBrowserTreeViewItem::createContextMenu() const
{
    juce::PopupMenu menu;
    const auto favouriteText = [] (bool favourite) { return favourite ? "Unmark as Favorite" : "Mark as Favorite"; };

    switch (type)
    {
        case SampleLibrary:
            menu.addItem (loadId, "Load Sample Library...");
            menu.addItem (favoriteId, favouriteText (library.isFavorite));
            menu.addSeparator();
            menu.addItem (renameId, "Rename Sample Library...");
            menu.addItem (deleteId, "Delete Sample Library...");
            // Offered only for a library that is a directory and has no product id.
            if (file.isDirectory() && library.productId.isEmpty())
                menu.addItem (turnIntoFolderId, "Turn this sample library into a folder");
            menu.addItem (revealId, "Reveal in File Manager");
            break;

        case Preset:
            menu.addItem (loadId, "Load Preset...");
            menu.addItem (favoriteId, favouriteText (preset.isFavorite));
            menu.addItem (revealId, "Reveal in File Manager");
            break;

        case Folder:
            if (file.isDirectory())
            {
                // Any entry at all, hidden ones too, keeps the folder.
                const bool empty = juce::RangedDirectoryIterator (file, false, "*", juce::File::findFilesAndDirectories)
                                   == juce::RangedDirectoryIterator();
                menu.addItem (renameId, "Rename Folder...");
                // The entry is always listed for an existing folder but is greyed out unless the
                // folder is empty.
                menu.addItem (deleteId, "Delete Folder...", empty);
                menu.addItem (markAsSampleLibraryId, "Mark this folder as a sample library");
                menu.addItem (revealId, "Reveal in File Manager");
            }
            break;

        case Root:
            break;
    }

    return menu;
}

void OBFileBrowserTreeViewItem::showContextMenu (juce::Component* target)
{
    // Nothing a menu offers can act on an entry that has gone.
    if (isEntryGone())
    {
        if (listener != nullptr)
            listener->entryGone (this);
        return;
    }

    auto menu = createContextMenu();
    // Empty for the root, and for a folder row whose path is not a directory.
    if (menu.getNumItems() == 0)
        return;

    // The item may be gone when the choice arrives (a refresh lists the tree
    // again): the choice then does nothing.
    auto onChoice = [self = juce::WeakReference<OBFileBrowserTreeViewItem> (this)] (int id)
    {
        if (self != nullptr)
            self->handleContextMenuResult (id);
    };

    presentMenu (menu, target, std::move (onChoice));
}

void OBFileBrowserTreeViewItem::handleContextMenuResult (int id)
{
    // Each request may rebuild the tree and delete this item: nothing of it
    // is touched after the call.
    switch (id)
    {
        // Renaming, deleting and the two conversions are only asked for here; the listener carries
        // them out. The menu ids start at 1, so the 0 of a dismissed menu matches no case and
        // reaches the default.
        case renameId:              if (listener != nullptr) listener->renameRequested (this); break;
        case deleteId:              if (listener != nullptr) listener->deleteRequested (this); break;
        case markAsSampleLibraryId: if (listener != nullptr) listener->markAsSampleLibraryRequested (this); break;
        case turnIntoFolderId:      if (listener != nullptr) listener->turnIntoFolderRequested (this); break;

        case loadId:
            requestLoad();
            break;

        case favoriteId:
            if (databaseId > 0)
                toggleFavorite();
            break;

        case revealId:
            OBFileBrowserReveal::reveal (file);
            break;

        default:
            break;   // dismissed
    }
}
