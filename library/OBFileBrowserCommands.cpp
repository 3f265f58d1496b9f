/*
 * Changes entries on disk first and only then makes the database and the rest of the instrument
 * follow, so a command whose move fails leaves the rows as they were. Renames and drops share one
 * path: check the request, move through OBEntryMove, then call itemMoved. The two conversions
 * between folder and library use the same helpers one by one, because the row and index entry
 * change kind as well as place. Deletions first ask the services what is loaded and refuse if it
 * would go too. No state is kept between calls beyond the database reference and the callbacks.
 */
#include "library/OBFileBrowserCommands.h"

#include "files/OBEntryMove.h"
#include "files/OBFileManager.h"
#include "files/OBLibraryManager.h"
#include "model/OBPathHelpers.h"
#include "library/OBDatabase.h"
#include "library/OBLibraryInfoFile.h"
#include "processor/OBLogger.h"

namespace
{
    constexpr const char* bundleExtension = ".obbundle";
    constexpr int maximumNumber = 100000;   // past it the move finds the name taken and fails

    // Case is ignored, so "Brass.OBBUNDLE" counts as a bundle too and gets no second extension in
    // markAsSampleLibrary.
    bool isBundleName (const juce::File& f) { return f.getFileName().endsWithIgnoreCase (bundleExtension); }

    // The entry is the other one, or lies inside it.
    bool isOrIsInside (const juce::File& file, const juce::File& entry)
    {
        // isAChildOf goes by whole path elements, not by leading text: a file in "/L/Brass 2" is
        // not inside "/L/Brass".
        return file == entry || file.isAChildOf (entry);
    }
}

// Starts from the library manager's set and replaces its callbacks with the file manager's. The
// lambdas capture the manager by reference, so it must outlive the returned Services and every
// command object built from it.
OBFileBrowserCommands::Services OBFileBrowserCommands::Services::of (OBFileManager& fileManager)
{
    auto services = of (fileManager.getLibraryManager());
    services.getCurrentLibrary = [&fileManager] { return fileManager.getCurrentLibraryAddress(); };
    services.getCurrentPreset = [&fileManager] { return fileManager.getCurrentPresetAddress(); };
    services.deleteLibraryFiles = [&fileManager] (const juce::File& f, const OBDatabaseSampleLibrary& row)
    {
        return fileManager.deleteLibraryFiles (f, row);
    };
    services.moveLibraryToTrash = [&fileManager] (const juce::String& path) { return fileManager.moveLibraryToTrash (path); };
    services.revealSampleLibraryFolder = [&fileManager] { fileManager.revealSampleLibraryFolder(); };
    services.entryMoved = [&fileManager] (const juce::File& oldEntry, const juce::File& newEntry)
    {
        fileManager.followMovedEntry (oldEntry, newEntry);
    };
    return services;
}

OBFileBrowserCommands::Services OBFileBrowserCommands::Services::of (OBLibraryManager& libraries)
{
    Services services;
    // Both callbacks give an empty address, which the deletion checks read as nothing loaded; with
    // these services no deletion is refused for that reason.
    services.getCurrentLibrary = services.getCurrentPreset = [] { return juce::URL(); };
    services.deleteLibraryFiles = [&libraries] (const juce::File& f, const OBDatabaseSampleLibrary& row)
    {
        return libraries.deleteLibraryFiles (f, row);
    };
    services.moveLibraryToTrash = [&libraries] (const juce::String& path) { return libraries.moveLibraryToTrash (path); };
    // An empty body rather than an unset std::function: calling an unset one would throw
    // std::bad_function_call.
    services.revealSampleLibraryFolder = [] {};
    services.entryMoved = [] (const juce::File&, const juce::File&) {};
    return services;
}

// The database is held by reference and must outlive this object.
OBFileBrowserCommands::OBFileBrowserCommands (OBDatabase& db, Services s)
    : database (db), services (std::move (s))
{
}

//==============================================================================
bool OBFileBrowserCommands::isValidEntryName (const juce::String& name)
{
    // A name beginning with a dot would hide the entry: the tree never lists one.
    return name.isNotEmpty() && ! name.startsWithChar ('.') && ! name.containsChar ('/');
}

juce::String OBFileBrowserCommands::getKeptExtension (const juce::File& library)
{
    const auto name = library.getFileName();
    // The last dot counts, so "Brass 1.5.obbundle" keeps ".obbundle" and the dot in the number is
    // left alone. Without a dot the index is -1 and nothing is kept.
    const int dot = name.lastIndexOfChar ('.');
    return dot >= 0 ? name.substring (dot) : juce::String();
}

juce::File OBFileBrowserCommands::createFolder (const juce::File& parent, const juce::String& name)
{
    // The parent is tested here because createDirectory would otherwise make missing parents
    // itself.
    if (! isValidEntryName (name) || ! parent.isDirectory())
        return {};
    const auto folder = getChildFileLiterally (parent, name);
    // createDirectory also reports success for a folder that already exists, so asking for an
    // existing name returns that folder.
    return folder.createDirectory().wasOk() && folder.isDirectory() ? folder : juce::File();
}

juce::File OBFileBrowserCommands::renameFolder (const juce::File& folder, int databaseId, const juce::String& newName)
{
    if (! isValidEntryName (newName))
        return {};
    const auto destination = getChildFileLiterally (folder.getParentDirectory(), newName);
    // Leaving here on failure keeps the rows naming the old place, where the folder still is.
    if (! OBEntryMove::move (folder, destination))
        return {};
    itemMoved (folder, destination, databaseId);
    return destination;
}

juce::File OBFileBrowserCommands::renameSampleLibrary (const juce::File& library, const OBDatabaseSampleLibrary& record,
                                                       int databaseId, const juce::String& newName)
{
    if (! isValidEntryName (newName))
        return {};
    // The typed name comes without the extension: "Strings" for "Brass.obbundle" gives
    // "Strings.obbundle".
    const auto destination = getChildFileLiterally (library.getParentDirectory(), newName + getKeptExtension (library));
    if (! OBEntryMove::move (library, destination))
        return {};
    itemMoved (library, destination, databaseId);

    juce::String productId, coverArt;
    // This version stands unless a store product is found below. The record is used only when its
    // id is not -1, the mark of a library without a row.
    OBVersionNumber version ("1.0.0");
    if (record.id != -1)
    {
        productId = record.productId;
        coverArt = record.coverArtUrl.toString (false);
    }
    if (productId.isNotEmpty())
    {
        const auto product = database.getProduct (productId.getIntValue());
        // A negative id means that no product was found; the record's cover art and version 1.0.0
        // then stay.
        if (product.productId >= 0)
        {
            coverArt = product.coverArtUrl.toString (false);
            version = product.downloadedVersion;
        }
    }

    // Nothing is written for a library that is a single file.
    OBLibraryManager::writeLibraryInfoFile (destination, newName, productId, juce::URL (coverArt), version);
    return destination;
}

//==============================================================================
juce::String OBFileBrowserCommands::getDeleteLibraryQuestion (const juce::File& library)
{
    return "Are you sure you want to delete\nthe \"" + OBDatabase::getDisplayName (library) + "\" sample library?";
}

juce::String OBFileBrowserCommands::getDeleteFolderQuestion (const juce::File& folder)
{
    return "Are you sure you want to delete\nthe \"" + folder.getFileName()
         + "\" folder? This will also delete any sample libraries inside this folder.";
}

bool OBFileBrowserCommands::holdsLoadedLibrary (const juce::File& entry) const
{
    // Both addresses are needed: a preset can be loaded from inside an entry while the library
    // address is empty or names another place. An unset callback counts as nothing loaded.
    for (const auto& get : { services.getCurrentLibrary, services.getCurrentPreset })
    {
        const auto address = get ? get() : juce::URL();
        // Only local addresses can be compared with a path on disk, so the others are passed over
        // here.
        if (address.toString (false).isNotEmpty() && address.isLocalFile()
            && isOrIsInside (address.getLocalFile(), entry))
            return true;
    }
    return false;
}

OBFileBrowserCommands::DeleteResult OBFileBrowserCommands::deleteSampleLibrary (const juce::File& library,
                                                                               const OBDatabaseSampleLibrary& record)
{
    // Compared as text against both the row's address and the one made from the path, since the
    // two may be spelt differently. This also matches an address that is not a local file, which
    // holdsLoadedLibrary passes over.
    const auto loaded = services.getCurrentLibrary ? services.getCurrentLibrary().toString (false) : juce::String();
    if (loaded.isNotEmpty()
        && (loaded == record.fileUrl.toString (false) || loaded == juce::URL (library).toString (false)))
        return DeleteResult::loadedLibrary;

    // A preset opened from inside the library is loaded without it as the
    // library's address: the instrument still plays from this folder.
    if (holdsLoadedLibrary (library))
        return DeleteResult::loadedLibrary;

    // An unset callback is reported as a failure, never as a deletion.
    if (! services.deleteLibraryFiles || ! services.deleteLibraryFiles (library, record))
        return DeleteResult::failed;
    return DeleteResult::deleted;
}

OBFileBrowserCommands::DeleteResult OBFileBrowserCommands::deleteFolder (const juce::File& folder)
{
    // The library the instrument plays from would go to the trash with its folder.
    if (holdsLoadedLibrary (folder))
        return DeleteResult::loadedLibrary;

    if (! services.moveLibraryToTrash || ! services.moveLibraryToTrash (folder.getFullPathName()))
    {
        OBLogger::logError ("File browser was unable to move the folder " + folder.getFullPathName() + " to the trash");
        return DeleteResult::failed;
    }
    return DeleteResult::deleted;
}

//==============================================================================
juce::File OBFileBrowserCommands::turnIntoFolder (const juce::File& library)
{
    if (! library.isDirectory())
        return library;

    // The old path is kept apart from the current one because the rows are still filed under it
    // after the rename.
    const auto old = library;
    auto current = old;
    if (isBundleName (old))
    {
        const auto renamed = getChildFileLiterally (old.getParentDirectory(), OBDatabase::getDisplayName (old));
        // The rename comes before the information file is deleted, so a failure here leaves the
        // library whole.
        if (! OBEntryMove::move (old, renamed))
        {
            // Still named as a library, it stays one: its information file,
            // row and favourite mark are kept rather than lost to a library
            // listed anew without them.
            OBLogger::logError ("OBFileBrowser was unable to rename folder " + old.getFullPathName() + " to " + renamed.getFullPathName());
            return old;
        }
        current = renamed;
    }

    const auto info = current.getChildFile (OBLibraryInfoFile::fileName);
    // A missing information file is no failure: the conversion just goes on.
    if (info.existsAsFile() && ! info.deleteFile())
    {
        // Its information file still makes it a library: it keeps its row
        // (and favourite mark), which follows a rename made above.
        OBLogger::logError ("File browser was unable to delete the file " + info.getFullPathName());
        // The library's row survives on this path, so its cover address has to move with the
        // folder.
        moveCoverAddresses (old, current);
        followInDatabase (old, current, true);
        tellEntryMoved (old, current);
        // The helpers above return early by themselves when the path is unchanged; this direct
        // call needs its own test.
        if (old != current)
            database.updateMovedSampleLibraries (old, current);
        return current;
    }

    // The favourite marks of the presets inside follow the folder; its index
    // rows are made anew below.
    followInDatabase (old, current, false);
    tellEntryMoved (old, current);

    // Looked up by the old address, as nothing on this path has moved the row to the new one. A
    // library without a row gives id -1 and there is nothing to remove.
    const auto row = database.getSampleLibraryByFileUrl (juce::URL (old));
    if (row.id != -1)
        database.removeSampleLibrary (row.id);

    // Takes the search-index lock itself and logs a failed insert.
    database.addToSearchIndex (old.getFullPathName(), current.getFullPathName(), OBDatabase::getDisplayName (current),
                               OBDatabaseSearchIndexFile::folder);
    return current;
}

juce::File OBFileBrowserCommands::markAsSampleLibrary (const juce::File& folder)
{
    if (! folder.isDirectory())
        return folder;

    const auto old = folder;
    auto current = old;
    if (! isBundleName (old))
    {
        const auto renamed = getChildFileLiterally (old.getParentDirectory(), OBDatabase::getDisplayName (old) + bundleExtension);
        // Unlike in turnIntoFolder, a failed rename does not end the command: current stays the
        // old path, and the information file and row below make the folder a library under its old
        // name.
        if (OBEntryMove::move (old, renamed))
            current = renamed;
        else
            OBLogger::logError ("File browser was unable to rename folder " + old.getFullPathName() + " to " + renamed.getFullPathName());
    }

    // The presets inside, their favourite marks and index rows follow the
    // folder; its own row is replaced by the library's below.
    followInDatabase (old, current, true);
    tellEntryMoved (old, current);

    auto name = OBDatabase::getDisplayName (current);
    juce::String productId;
    // The row still has the old address here; it is moved only further down. Its stored name and
    // product id, where not empty, win over the name taken from the folder.
    const auto row = database.getSampleLibraryByFileUrl (juce::URL (old));
    const bool found = row.id != -1;
    if (found)
    {
        if (row.name.isNotEmpty())
            name = row.name;
        if (row.productId.isNotEmpty())
            productId = row.productId;
    }

    // An existing information file is left untouched, since the write is tried only when there is
    // none. A failed write is logged, and the row and index entry are made all the same.
    if (! current.getChildFile (OBLibraryInfoFile::fileName).existsAsFile()
        && ! OBLibraryManager::writeLibraryInfoFile (current, name, productId, juce::URL(), OBVersionNumber ("1.0.0")))
        OBLogger::logError ("File browser was unable to create a OBLibraryInfo.xml file for " + current.getFullPathName());

    if (! found)
    {
        OBVersionNumber version;
        database.addOrUpdateSampleLibrary (current, name, productId, version);
    }
    else if (! old.getFullPathName().equalsIgnoreCase (current.getFullPathName()))
    {
        database.updateMovedSampleLibraries (old, current);
    }

    {
        // The writer is held from the first removal to the insertion, and the generation is read
        // under it, so all three calls work on the same index. The braces release it before
        // returning.
        const OBDatabase::ScopedIndexWriter indexWriter (database);
        const int generation = database.getCurrentSearchIndex();
        database.removeFromSearchIndex (generation, old.getFullPathName());
        // followInDatabase may already have brought the folder's own entry to the new path.
        // Without this removal the place could be listed twice, as a folder and as a library.
        database.removeFromSearchIndex (generation, current.getFullPathName());
        if (database.insertSearchIndexFile (generation, current.getFullPathName(), name, OBDatabaseSearchIndexFile::sampleLibrary) < 0)
            OBLogger::logError (indexFailureMessage);
    }
    return current;
}

void OBFileBrowserCommands::itemMoved (const juce::File& oldFile, const juce::File& newFile, int databaseId)
{
    moveCoverAddresses (oldFile, newFile);
    tellEntryMoved (oldFile, newFile);

    // Searches and the favourite marks of the presets follow the entry.
    followInDatabase (oldFile, newFile, true);

    // The id picks the kind of update: 0 or below moves the rows found under the old path, a
    // positive id changes that one library's address and name.
    if (databaseId <= 0)
    {
        database.updateMovedSampleLibraries (oldFile, newFile);
        return;
    }

    const juce::URL address (newFile);
    // The entry has already moved on disk, so a failure is logged rather than returned, and the
    // name below is still set.
    if (! database.setSampleLibraryFileUrl (databaseId, address))
        OBLogger::logError ("Unable to tell the internal sample database that sample library ID " + juce::String (databaseId)
                            + " has moved to " + address.toString (false));

    const auto name = OBDatabase::getDisplayName (newFile);
    if (! database.setSampleLibraryName (databaseId, name))
        OBLogger::logError ("Unable to tell the internal sample database that sample library ID " + juce::String (databaseId)
                            + " has been renamed to " + name);
}

void OBFileBrowserCommands::tellEntryMoved (const juce::File& oldFile, const juce::File& newFile)
{
    // Callers may pass equal paths, as the conversions do when no rename took place; nobody is
    // told of a move then.
    if (oldFile != newFile && services.entryMoved)
        services.entryMoved (oldFile, newFile);
}

void OBFileBrowserCommands::followInDatabase (const juce::File& oldFile, const juce::File& newFile, bool indexRowsFollow)
{
    const auto indexRows = indexRowsFollow ? OBDatabase::IndexRows::follow : OBDatabase::IndexRows::drop;
    if (oldFile != newFile && ! database.updateMovedPresetsAndIndex (oldFile, newFile, indexRows))
        OBLogger::logError ("Unable to tell the internal sample database that " + oldFile.getFullPathName()
                            + " has moved to " + newFile.getFullPathName());
}

// A library's cover picture mostly lies inside its folder and moves with it;
// a row still naming the old place would show no cover any more.
void OBFileBrowserCommands::moveCoverAddresses (const juce::File& oldFile, const juce::File& newFile)
{
    if (oldFile == newFile)
        return;
    // All rows are gone through because a moved folder may hold several libraries, each with its
    // own cover.
    for (const auto& row : database.getAllSampleLibraries())
    {
        if (row.coverArtUrl.toString (false).isEmpty() || ! row.coverArtUrl.isLocalFile())
            continue;
        const auto cover = row.coverArtUrl.getLocalFile();
        // Works on paths alone, so it does not matter that the picture has already moved. With
        // "/L/Brass" renamed to "/L/Strings", "/L/Brass/art/c.png" gives the relative path
        // "art/c.png" and so "/L/Strings/art/c.png".
        if (cover.isAChildOf (oldFile))
            database.setSampleLibraryCoverArtUrl (row.id, juce::URL (getChildFileLiterally (newFile, cover.getRelativePathFrom (oldFile))));
    }
}

//==============================================================================
OBFileBrowserCommands::DropRule OBFileBrowserCommands::getDropRule (const juce::File& dragged, const juce::File& target)
{
    // Only folders and libraries are dropped: a preset's row id is no
    // library's and must never be taken for one.
    if (! dragged.isDirectory() && ! OBLibraryInfoFile::isSampleLibrary (dragged))
        return DropRule::skip;
    // Skipping lets the rest of the drop go on: "/L/A/B" dropped onto "/L/A" is already where it
    // should be.
    if (dragged.getParentDirectory() == target)
        return DropRule::skip;
    // A folder cannot be moved into itself: "/L/A" dropped onto "/L/A" or onto "/L/A/B/C" ends the
    // drop.
    if (dragged == target || dragged == target.getParentDirectory() || target.isAChildOf (dragged))
        return DropRule::stop;
    return DropRule::move;
}

juce::File OBFileBrowserCommands::moveIntoFolder (const juce::File& dragged, const juce::File& target)
{
    const auto stem = OBDatabase::getDisplayName (dragged);
    // What follows the display name is the extension, kept apart so that a number goes before it:
    // "Strings" and ".obbundle" give "Strings2.obbundle", not "Strings.obbundle2".
    const auto extension = dragged.getFileName().substring (stem.length());
    auto destination = getChildFileLiterally (target, stem + extension);
    // Numbers without brackets, from 2; after a name ending in a digit, an
    // underscore first ("Brass 1_2").
    const auto numbered = stem + (juce::CharacterFunctions::isDigit (stem.getLastCharacter()) ? "_" : "");
    // The symbolic link test catches a link whose target is gone: exists follows the link and says
    // no, yet the name is taken. With "Strings.obbundle" and "Strings2.obbundle" there, the loop
    // ends at "Strings3.obbundle".
    for (int number = 2; number < maximumNumber && (destination.exists() || destination.isSymbolicLink()); ++number)
        destination = getChildFileLiterally (target, numbered + juce::String (number) + extension);
    return OBEntryMove::move (dragged, destination) ? destination : juce::File();
}

bool OBFileBrowserCommands::drop (const std::vector<DraggedEntry>& entries, const juce::File& target)
{
    if (! target.isDirectory())
        return false;

    // An empty list, or one where every entry is skipped, counts as a drop that ran to its end.
    for (const auto& entry : entries)
    {
        const auto rule = getDropRule (entry.file, target);
        if (rule == DropRule::skip)
            continue;
        // Entries moved before this one stay in the target; nothing is moved back.
        if (rule == DropRule::stop)
            return false;

        const auto destination = moveIntoFolder (entry.file, target);
        if (destination == juce::File())
            return false;
        // The rows follow straight after each move, not after the loop, so a drop that ends early
        // has still recorded the entries it moved.
        itemMoved (entry.file, destination, entry.databaseId);
    }
    return true;
}
