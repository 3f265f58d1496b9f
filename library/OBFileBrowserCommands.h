#pragma once

#include <JuceHeader.h>
#include "library/OBDatabaseSampleLibrary.h"

#include <vector>

class OBDatabase;
class OBFileManager;
class OBLibraryManager;

// What the file browser's commands do on disk and in the library database:
// new folders, renames, deletions, turning a library into a folder and back,
// and moves. The browser's dialogs call it with what they copied when they
// were opened (paths, ids, records), never with tree items, so a command
// works the same from the browser, from a test and from a tool.
//
// Every move goes through OBEntryMove: nothing at a destination is ever
// replaced. Names typed by the user must be a single file name.
// Failures are logged at error level where the messages below say so.
// Message thread (the database calls are synchronous).
class OBFileBrowserCommands
{
public:
    // What the commands need of the rest of the instrument.
    struct Services
    {
        // The loaded library's and preset's addresses (empty when none).
        std::function<juce::URL()> getCurrentLibrary, getCurrentPreset;
        // Moves a library to the trash and removes its row; false when the
        // trash did not take it (nothing is removed then).
        std::function<bool (const juce::File&, const OBDatabaseSampleLibrary&)> deleteLibraryFiles;
        // Moves a folder to the trash and removes the rows of the libraries
        // inside it; false when the trash did not take it.
        std::function<bool (const juce::String&)> moveLibraryToTrash;
        std::function<void()> revealSampleLibraryFolder;
        // Tells the instrument that an entry was renamed or moved (old, new),
        // so that a loaded preset or library inside it is still found.
        std::function<void (const juce::File&, const juce::File&)> entryMoved;

        static Services of (OBFileManager&);
        // Nothing loaded; the sample-library folder is not revealed (tools, tests).
        static Services of (OBLibraryManager&);
    };

    OBFileBrowserCommands (OBDatabase& database, Services services);

    OBDatabase& getDatabase() noexcept { return database; }
    const Services& getServices() const noexcept { return services; }

    // A name the user typed for a folder or library: one element of a path.
    // Empty names, names holding "/" and names beginning with a dot (".",
    // "..", and any name the tree would not list) are refused.
    static bool isValidEntryName (const juce::String& name);

    // The library's kept extension: the text from the last dot of its name
    // (".obbundle"), or nothing.
    static juce::String getKeptExtension (const juce::File& library);

    // Makes the folder `name` in `parent`. The new folder, or an empty file
    // when the name is refused, the parent is missing or the folder could
    // not be made.
    juce::File createFolder (const juce::File& parent, const juce::String& name);

    // Renames a plain folder within its parent and moves the rows of the
    // libraries inside it. The new path, or an empty file when nothing was
    // done (a refused name, a taken destination, a failed move).
    juce::File renameFolder (const juce::File& folder, int databaseId, const juce::String& newName);

    // Renames a library (keeping its extension), moves its row and rewrites
    // its information file with the new name; a store product's library keeps
    // the product's cover art and downloaded version. The new path, or an
    // empty file when nothing was done.
    juce::File renameSampleLibrary (const juce::File& library, const OBDatabaseSampleLibrary& record,
                                    int databaseId, const juce::String& newName);

    enum class DeleteResult
    {
        deleted,
        failed,          // the trash did not take it: disk and rows unchanged
        loadedLibrary    // refused: it is, or holds, what is loaded
    };

    static constexpr const char* loadedLibraryMessage = "You can't delete the currently loaded library.";
    static juce::String getDeleteLibraryQuestion (const juce::File& library);
    static juce::String getDeleteFolderQuestion (const juce::File& folder);

    // Moves the library to the trash and removes its row, unless it is the
    // loaded library or holds the loaded preset.
    DeleteResult deleteSampleLibrary (const juce::File& library, const OBDatabaseSampleLibrary& record);
    // Moves the folder to the trash and removes the rows of every library in
    // it, unless it holds the loaded library or preset. Rows stay when the
    // trash did not take the folder.
    DeleteResult deleteFolder (const juce::File& folder);

    // Whether the loaded library or preset is this entry or lies inside it.
    bool holdsLoadedLibrary (const juce::File& entry) const;

    // A library folder becomes a plain folder: ".obbundle" is dropped from
    // its name, its information file is deleted, its row removed, and the
    // search index lists it (and what it holds) as a folder. The folder's
    // path afterwards; a library whose rename failed is left as it was, and
    // one whose information file cannot be deleted stays a library (its row
    // following the rename).
    juce::File turnIntoFolder (const juce::File& library);

    // A plain folder becomes a library: it is renamed "*.obbundle" (its
    // extension replaced), gets an information file unless it has one, a
    // row (or its row follows the rename), and the search index lists it as
    // a library. The folder's path afterwards (unchanged when the rename
    // failed).
    juce::File markAsSampleLibrary (const juce::File& folder);

    // The database half of a move or rename: a folder (id 0 or below) moves
    // the rows of the libraries inside it, a library (its row id) gets its
    // new address and name. Cover pictures that lay inside the moved entry
    // keep their rows' addresses pointing at them.
    void itemMoved (const juce::File& oldFile, const juce::File& newFile, int databaseId);

    //==============================================================================
    // Drops onto a folder.
    enum class DropRule
    {
        move,
        skip,    // already in the target, or nothing that can be dropped
        stop     // the target itself, or a folder inside the dragged one
    };

    static DropRule getDropRule (const juce::File& dragged, const juce::File& target);

    // Moves the dragged entry into the target under a name not taken there
    // ("Strings.obbundle", then "Strings2.obbundle"...). The new path, or an
    // empty file when the move failed.
    static juce::File moveIntoFolder (const juce::File& dragged, const juce::File& target);

    struct DraggedEntry
    {
        juce::File file;
        int databaseId = 0;   // a library's row id; 0 for a folder
    };

    // The whole drop: each entry in order, skipped or moved (with its rows)
    // by the rules above; the first stop or failed move ends it. Returns
    // whether it ran to its end.
    bool drop (const std::vector<DraggedEntry>& entries, const juce::File& target);

    static constexpr const char* indexFailureMessage = "The database class was unable to add preset to the search index.";

private:
    void moveCoverAddresses (const juce::File& oldFile, const juce::File& newFile);
    void tellEntryMoved (const juce::File& oldFile, const juce::File& newFile);
    // The moved entry's preset rows follow it, and its index rows too unless
    // the caller indexes the new place itself.
    void followInDatabase (const juce::File& oldFile, const juce::File& newFile, bool indexRowsFollow);

    OBDatabase& database;
    Services services;

    JUCE_DECLARE_NON_COPYABLE (OBFileBrowserCommands)
};
