/*
 * Lists the children of a browser item and prepares the matches that narrow the list. The static
 * searches turn rows of the database's index into arrays of matched files and folders, adding the
 * folders above a match so that the tree can be opened down to it. An instance takes such arrays
 * with the search text, and listChildren sends an item to the folder or library listing. Both
 * build entries through makePresetEntry and makeSampleLibraryEntry, which look up a database row
 * and register the file if there is none.
 */
#include "library/OBFileBrowserListing.h"
#include "model/OBAsciiCase.h"

#include "files/OBLibraryManager.h"
#include "library/OBDatabase.h"
#include "model/OBPathHelpers.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace
{
    using Item = OBFileBrowserTreeViewItem;

    // Sorted by full path without regard to letter case (A to Z, the same
    // in every locale); names differing only in case keep one fixed order.
    void sortByPath (juce::Array<juce::File>& files)
    {
        // The case-blind result decides first. "/a/Bass" and "/a/bass" tie there, and the exact
        // comparison then puts "Bass" first, whatever order the disk gave.
        std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
        {
            const auto blind = OBAsciiCase::compare (a.getFullPathName(), b.getFullPathName());
            return blind != 0 ? blind < 0 : a.getFullPathName().compare (b.getFullPathName()) < 0;
        });
    }

    OBFileBrowserEntry makeEntry (Item::ItemType type, const juce::File& file, int databaseId, const juce::String& name)
    {
        OBFileBrowserEntry entry;
        entry.type = type;
        entry.file = file;
        entry.databaseId = databaseId;
        entry.name = name;
        return entry;
    }

    juce::File fileOf (const OBDatabaseSearchIndexFile& row)
    {
        return juce::File (juce::String::fromUTF8 (row.path.c_str()));
    }
}

// The text is copied, but the database and both arrays are held by reference: they must outlive
// this object. The arrays should also stay unchanged once isMatchedFile has been asked, as its set
// is not rebuilt.
OBFileBrowserListing::OBFileBrowserListing (OBDatabase& db, const juce::String& text,
                                            const juce::Array<juce::File>& files, const juce::Array<juce::File>& folders)
    : database (db), searchText (text), matchedFiles (files), matchedFolders (folders)
{
}

bool OBFileBrowserListing::isMatchedFile (const juce::File& file) const
{
    if (! matchedFilePaths)
    {
        matchedFilePaths.emplace();
        for (const auto& matched : matchedFiles)
            matchedFilePaths->insert (matched.getFullPathName());
    }
    return matchedFilePaths->count (file.getFullPathName()) > 0;
}

std::vector<OBFileBrowserEntry> OBFileBrowserListing::listChildren (Item::ItemType type, const juce::File& file,
                                                                    const OBDatabaseSampleLibrary& library) const
{
    // The root lists like a plain folder. A preset is a leaf and has no children.
    switch (type)
    {
        case Item::Root:
        case Item::Folder:        return listFolder (file);
        case Item::SampleLibrary: return listSampleLibrary (file, library);
        case Item::Preset:        break;
    }
    return {};
}

std::vector<OBFileBrowserEntry> OBFileBrowserListing::listFolder (const juce::File& folder) const
{
    std::vector<OBFileBrowserEntry> entries;

    auto subfolders = findFilesMatching (folder, 0, obFindFolders, "*");
    sortByPath (subfolders);
    for (const auto& sub : subfolders)
    {
        const auto name = OBDatabase::getDisplayName (sub);
        const bool shown = isEmptySearch() || matchedFolders.contains (sub) || OBAsciiCase::contains (name, searchText);
        // A library that is a folder also turns up in this pass. It is skipped here and left to
        // the second loop, or it would be listed twice, once as a plain folder.
        if (! shown || OBLibraryManager::isSampleLibrary (sub))
            continue;

        entries.push_back (makeEntry (Item::Folder, sub, 0, name));
    }

    auto presetsAndLibraries = findPresetsAndLibraries (folder, 0);
    sortByPath (presetsAndLibraries);
    // A match on the folder's own name lets through all presets and libraries directly in it:
    // searching "bass" in "Bass Loops" shows them whatever they are called. Sub-folders don't
    // profit from this; they need a match of their own.
    const bool folderNameMatches = ! isEmptySearch() && OBAsciiCase::contains (folder.getFileName(), searchText);
    for (const auto& file : presetsAndLibraries)
    {
        if (! (isEmptySearch() || isMatchedFile (file) || folderNameMatches))
            continue;

        // Stays empty when the file is neither kind or its registration failed, and the file is
        // then left out.
        std::optional<OBFileBrowserEntry> entry;
        // The preset goes in without a library (id -1), which registration may fill in. The filter
        // is off because the test above has already applied the search.
        if (OBAsciiCase::hasExtension (file, ".obpreset"))
            makePresetEntry (file, {}, -1, {}, OBDatabase::getDisplayName (file), false, entry);
        else if (OBLibraryManager::isSampleLibrary (file))
            makeSampleLibraryEntry (file, OBDatabase::getDisplayName (file), {}, entry);

        if (entry)
            entries.push_back (*entry);
    }

    return entries;
}

std::vector<OBFileBrowserEntry> OBFileBrowserListing::listSampleLibrary (const juce::File& libraryFile,
                                                                         const OBDatabaseSampleLibrary& library) const
{
    std::vector<OBFileBrowserEntry> entries;
    // Nothing is sorted here, so the entries keep the order findFilesMatching gives. The search is
    // left to makePresetEntry, where the library's name counts too.
    for (const auto& file : findFilesMatching (libraryFile, libraryPresetDepth, obFindFiles, "*.obpreset"))
    {
        std::optional<OBFileBrowserEntry> entry;
        makePresetEntry (file, library.name, library.id, library.productId, OBDatabase::getDisplayName (file), true, entry);
        if (entry)
            entries.push_back (*entry);
    }
    return entries;
}

bool OBFileBrowserListing::makePresetEntry (const juce::File& presetFile, const juce::String& libraryName, int libraryId,
                                            const juce::String& productId, const juce::String& presetName,
                                            bool applyFilter, std::optional<OBFileBrowserEntry>& entry) const
{
    // Cleared first, so that an early return can't leave the caller with an entry from an earlier
    // call.
    entry.reset();

    // An id of -1 means that there is no row for this file.
    auto row = database.getPresetByFileUrl (juce::URL (presetFile));
    if (row.id == -1)
    {
        // The registration may fill in the library from the preset's folder.
        auto name = libraryName;
        auto id = libraryId;
        auto product = productId;
        const int newId = database.addPresetFile (presetFile, presetName, name, id, product);
        if (newId == -1)
            return false;

        // The row is read back so that the entry carries what the database stored, which may
        // differ from the arguments.
        row = database.getPreset (newId);
        if (row.id == -1)
            return false;
    }

    // This comes after registration on purpose: a preset the search hides still gets its row, and
    // the result is true with an empty entry. One match is enough to keep it, so with "warm" as
    // the text each preset of a library named "Warm Keys" passes. The names tested are the
    // caller's, not the row's.
    if (applyFilter && ! isEmptySearch()
        && ! isMatchedFile (presetFile)
        && ! OBAsciiCase::contains (libraryName, searchText)
        && ! OBAsciiCase::contains (presetName, searchText))
        return true;

    entry = makeEntry (Item::Preset, presetFile, row.id, row.name);
    entry->preset = row;
    return true;
}

// Works like makePresetEntry but has no search filter, so the caller must have applied the search,
// as listFolder does.
bool OBFileBrowserListing::makeSampleLibraryEntry (const juce::File& libraryFile, const juce::String& name,
                                                   const juce::String& productId,
                                                   std::optional<OBFileBrowserEntry>& entry) const
{
    entry.reset();

    auto row = database.getSampleLibraryByFileUrl (juce::URL (libraryFile));
    if (row.id == -1)
    {
        // The library's information file may supply another name and product.
        auto workingName = name;
        auto product = productId;
        OBVersionNumber version;
        const int newId = database.addOrUpdateSampleLibrary (libraryFile, workingName, product, version);
        if (newId == -1)
            return false;

        row = database.getSampleLibrary (newId);
        if (row.id == -1)
            return false;
    }

    entry = makeEntry (Item::SampleLibrary, libraryFile, row.id, row.name);
    // The whole record travels with the entry, since listing the library's presets later needs its
    // name, id and product.
    entry->library = row;
    return true;
}

//==============================================================================
namespace
{
    // The files of an array, for adding each once without searching the
    // array: a search for a common word finds many thousand presets, and
    // each brings up to ten folders. Paths compare exactly: on this system
    // names differing in case are different folders.
    struct FileSet
    {
        // Starts from what the array already holds, so results can be appended to those of an
        // earlier search without repeats. While this object is in use, files must be added through
        // it, or the set and the array drift apart.
        explicit FileSet (juce::Array<juce::File>& files) : array (files)
        {
            for (const auto& file : files)
                paths.insert (file.getFullPathName());
        }

        void add (const juce::File& file)
        {
            if (paths.insert (file.getFullPathName()).second)
                array.add (file);
        }

        juce::Array<juce::File>& array;
        std::unordered_set<juce::String, OBPathHash> paths;
    };

    // What the walk up from a match asks of each folder, asked once a search:
    // the matches of one library share their folders.
    struct FolderFacts
    {
        bool exists (const juce::File& folder)
        {
            // try_emplace looks up and reserves the place in one step. The false is a placeholder,
            // replaced at once when the path is new; the disk is asked just that first time, so a
            // folder created or deleted during the search may go unnoticed.
            auto [place, added] = existing.try_emplace (folder.getFullPathName(), false);
            if (added)
                place->second = folder.exists();
            return place->second;
        }

        bool isSampleLibrary (const juce::File& folder)
        {
            auto [place, added] = libraries.try_emplace (folder.getFullPathName(), false);
            if (added)
                place->second = OBLibraryManager::isSampleLibrary (folder);
            return place->second;
        }

        std::unordered_map<juce::String, bool, OBPathHash> existing, libraries;
    };

    // Each of up to parentsOfAMatch folders above a match, nearest first,
    // with its count of folders between it and the match; the walk stops at
    // `folder` and at a folder that is gone.
    template <typename Visit>
    void forEachFolderAbove (const juce::File& match, const juce::File& folder, FolderFacts& facts, Visit&& visit)
    {
        // For "/L/A/B/x.obpreset" under "/L", the visits are "/L/A/B" with step 0 and "/L/A" with
        // step 1; the walk ends on reaching "/L", which is not visited.
        auto walk = match;
        for (int step = 0; step < OBFileBrowserListing::parentsOfAMatch; ++step)
        {
            walk = walk.getParentDirectory();
            // The order matters for cost: the two path tests come before the question that may go
            // to the disk. The parent of an empty path is empty again, so a row without a path
            // ends the walk at once.
            if (walk == folder || walk.getFullPathName().isEmpty() || ! facts.exists (walk))
                break;
            visit (walk, step);
        }
    }

    // The folders above a match: each to `matchedFolders` once, and with
    // `matchedFiles` each library among them too.
    void addFoldersAbove (const juce::File& match, const juce::File& folder, FileSet& matchedFolders,
                          FileSet* matchedFiles, FolderFacts& facts)
    {
        forEachFolderAbove (match, folder, facts, [&] (const juce::File& above, int)
        {
            matchedFolders.add (above);
            if (matchedFiles != nullptr && facts.isSampleLibrary (above))
                matchedFiles->add (above);
        });
    }

    // Whether the tree can show a preset the index found: an open library
    // lists its presets only down to libraryPresetDepth folders inside it,
    // counted from the outermost library above the preset (a library inside
    // another is not listed on its own).
    bool isListedPreset (const juce::File& preset, const juce::File& folder, FolderFacts& facts)
    {
        // The walk goes outwards and each library overwrites the count, so the outermost one
        // within reach decides. With the library "/L/Lib", "/L/Lib/A/x.obpreset" gives 1 and is
        // listed, while "/L/Lib/A/B/x.obpreset" gives 2 and is not. A preset with no library above
        // keeps -1 and passes.
        int foldersInside = -1;
        forEachFolderAbove (preset, folder, facts, [&] (const juce::File& above, int between)
        {
            if (facts.isSampleLibrary (above))
                foldersInside = between;
        });
        return foldersInside <= OBFileBrowserListing::libraryPresetDepth;
    }
}

juce::Array<juce::File> OBFileBrowserListing::searchFolders (OBDatabase& database, const juce::String& text,
                                                             const juce::File& folder)
{
    juce::Array<juce::File> folders;
    FileSet found (folders);
    FolderFacts facts;
    for (const auto& row : database.searchIndex (text, OBDatabaseSearchIndexFile::folder, folder.getFullPathName()))
    {
        found.add (fileOf (row));
        // With an empty text listFolder shows sub-folders without consulting the matches, so the
        // walk would be wasted work.
        if (text.isNotEmpty())
            addFoldersAbove (fileOf (row), folder, found, nullptr, facts);
    }
    return folders;
}

void OBFileBrowserListing::searchPresets (OBDatabase& database, const juce::String& text, const juce::File& folder,
                                          juce::Array<juce::File>& matchedFiles, juce::Array<juce::File>& matchedFolders)
{
    // An empty search shows presets and libraries without asking for matches, so the arrays can
    // stay as they are.
    if (text.isEmpty())
        return;

    FileSet files (matchedFiles), folders (matchedFolders);
    FolderFacts facts;
    for (const auto& row : database.searchIndex (text, OBDatabaseSearchIndexFile::preset, folder.getFullPathName()))
    {
        const auto file = fileOf (row);
        // Skipped before either array is touched; otherwise the folders and the library above
        // would appear as matches, with the preset nowhere inside them.
        if (! isListedPreset (file, folder, facts))
            continue;
        files.add (file);
        // Passing the file set also marks the libraries above the preset as matched, which is what
        // makes listFolder show them.
        addFoldersAbove (file, folder, folders, &files, facts);
    }
}

void OBFileBrowserListing::searchSampleLibraries (OBDatabase& database, const juce::String& text, const juce::File& folder,
                                                  juce::Array<juce::File>& matchedFiles,
                                                  juce::Array<juce::File>& matchedFolders)
{
    FileSet folders (matchedFolders);
    FolderFacts facts;
    for (const auto& row : database.searchIndex (text, OBDatabaseSearchIndexFile::sampleLibrary, folder.getFullPathName()))
    {
        const auto file = fileOf (row);
        // Appended directly, so a library that searchPresets has already added appears twice. The
        // listing is unaffected, as isMatchedFile asks a set of paths.
        matchedFiles.add (file);
        if (text.isEmpty())
            continue;

        // No file set is passed, so a library enclosing this one is recorded as a folder and not
        // as a matched file.
        addFoldersAbove (file, folder, folders, nullptr, facts);
    }
}
