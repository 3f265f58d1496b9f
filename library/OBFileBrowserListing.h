#pragma once

#include <JuceHeader.h>
#include "library/OBFileBrowserTreeViewItem.h"
#include "model/OBPathHash.h"

#include <optional>
#include <unordered_set>
#include <vector>

class OBDatabase;

// One child the file browser shows: what its tree item is made from.
struct OBFileBrowserEntry
{
    OBFileBrowserTreeViewItem::ItemType type = OBFileBrowserTreeViewItem::Folder;
    juce::File file;
    int databaseId = 0;          // the row's id for a library or preset, 0 otherwise
    juce::String name;           // the row's name; a folder's name without extension
    OBDatabaseSampleLibrary library;
    OBDatabasePreset preset;
};

// What the file browser lists inside an item, narrowed by its search:
// - in the sample-library folder and in a plain folder, the sub-folders
//   (sorted by path, letter case aside), then the presets and sample
//   libraries mixed in one order by path; never hidden names, plain ".zip"
//   archives or other files;
// - in a sample library, its presets and those one folder down, each folder's
//   by name (its own first).
// A preset or library the database has no row for is registered on the way
// (so the database fills as the user browses) and left out when that fails.
//
// The search: a folder is shown when its name holds the search text, when
// the search index found it, or when it leads to a folder, library or preset
// the index found within ten folders; a preset or library when the index
// found it (a library also when it holds a preset found) or when the name of
// the folder being listed holds the text; a library's preset when its name
// or the library's name holds the text.
//
// Message thread: it calls the database synchronously.
class OBFileBrowserListing
{
public:
    OBFileBrowserListing (OBDatabase& database, const juce::String& searchText,
                          const juce::Array<juce::File>& matchedFiles, const juce::Array<juce::File>& matchedFolders);

    // The children of an item of this type, file and library record.
    std::vector<OBFileBrowserEntry> listChildren (OBFileBrowserTreeViewItem::ItemType type, const juce::File& file,
                                                  const OBDatabaseSampleLibrary& library) const;

    std::vector<OBFileBrowserEntry> listFolder (const juce::File& folder) const;
    std::vector<OBFileBrowserEntry> listSampleLibrary (const juce::File& libraryFile,
                                                       const OBDatabaseSampleLibrary& library) const;

    // One preset or library. False when the database could not register it;
    // otherwise true, with `entry` set unless the search leaves it out.
    bool makePresetEntry (const juce::File& presetFile, const juce::String& libraryName, int libraryId,
                          const juce::String& productId, const juce::String& presetName, bool applyFilter,
                          std::optional<OBFileBrowserEntry>& entry) const;
    bool makeSampleLibraryEntry (const juce::File& libraryFile, const juce::String& name,
                                 const juce::String& productId, std::optional<OBFileBrowserEntry>& entry) const;

    //==============================================================================
    // The search, under the sample-library folder.

    // The folders the index holds whose names contain the text, and the
    // folders above each (below `folder`) that lead to it.
    static juce::Array<juce::File> searchFolders (OBDatabase& database, const juce::String& text,
                                                  const juce::File& folder);

    // Appends the libraries the index finds to `matchedFiles` and, for each,
    // up to searchIndexDepth folders above it (below `folder`) to
    // `matchedFolders`, each once.
    static void searchSampleLibraries (OBDatabase& database, const juce::String& text, const juce::File& folder,
                                       juce::Array<juce::File>& matchedFiles, juce::Array<juce::File>& matchedFolders);

    // Appends the presets the index finds (by name) and the libraries that
    // hold them to `matchedFiles`, and the folders leading to them to
    // `matchedFolders`, so that a search for a preset's name shows it. A
    // preset deeper inside a library than the library lists is left out.
    static void searchPresets (OBDatabase& database, const juce::String& text, const juce::File& folder,
                               juce::Array<juce::File>& matchedFiles, juce::Array<juce::File>& matchedFolders);

    static constexpr int parentsOfAMatch = 10;
    // A library lists its presets down to this many folders inside it.
    static constexpr int libraryPresetDepth = 1;

private:
    bool isEmptySearch() const noexcept { return searchText.isEmpty(); }
    // Whether the search matched the file, through a set of the matched
    // paths made on the first question: a common word matches many thousand
    // files, and an open library asks once a preset.
    bool isMatchedFile (const juce::File& file) const;

    OBDatabase& database;
    const juce::String searchText;
    const juce::Array<juce::File>& matchedFiles;
    const juce::Array<juce::File>& matchedFolders;
    mutable std::optional<std::unordered_set<juce::String, OBPathHash>> matchedFilePaths;
};
