#pragma once

#include <JuceHeader.h>
#include <optional>
#include "engine/TaskRunner.h"
#include "library/OBDatabaseSampleLibrary.h"
#include "library/OBDatabasePreset.h"
#include "library/OBDatabaseProduct.h"
#include "library/OBDatabaseSearchIndexFile.h"
#include "library/OBDatabaseTempDirectory.h"

class OBDatabaseStorage;

// The local library database of one instrument instance: the user's sample
// libraries, their presets, the store's products, the temporary folders the
// file manager made, and a two-generation search index of the sample-library
// folder, in the SQLite file "SampleLibrary.db" of the application-data
// folder. Every instance and every program of the product share that file.
//
// Threads and locks. Any thread may call the operations. The storage lock
// guards every use of the file; it is re-entrant, so operations call one
// another. The search-index lock is held for a whole index rebuild or update.
// Lock order: search-index lock, then storage lock; nothing takes the
// search-index lock while holding the storage lock. Rebuilds run on the
// database's own task thread.
//
// Errors. Every operation catches the errors of the file, logs them at
// warning level as "SQLite error: " + text and gives its empty result: an
// empty array, a record with id -1, -1 or false. A database that cannot be
// opened (corrupt, locked, unwritable) leaves the database closed: every
// operation then gives its empty result. A file the user removes or
// replaces while it is open is followed: the next use opens the file at the
// database's place (made anew, empty, when nothing is there), as every other
// copy of the program does.
//
// Listeners hear of added rows and changed favourites on the message thread
// (posted when raised elsewhere); removals on the caller's thread.
class OBDatabase : public TaskRunner
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void itemAddedToDatabase (int /*id*/) {}
        virtual void sampleLibraryRemovedFromDatabase (int /*id*/) {}
        virtual void databaseItemChanged (int /*id*/) {}
        virtual void databaseCleared() {}
        virtual void favouritesChanged() {}
    };

    // Listeners add and remove themselves here, on the message thread.
    juce::ListenerList<Listener> listeners;

    // Opens "SampleLibrary.db" in the application-data folder.
    OBDatabase();
    // Opens the given file (tests and tools); a write that meets another
    // connection's write waits for it up to the busy time-out (5 s unless given).
    explicit OBDatabase (const juce::File& databaseFile, int busyTimeOutMilliseconds = -1);
    ~OBDatabase() override;

    // Opens and synchronises the file; a second call does nothing. Returns
    // whether the database is open.
    bool initialise();
    bool isOpen() const;

    juce::File getDatabaseFile() const { return databaseFile; }
    static juce::File getDefaultDatabaseFile();

    // The last error logged by this database ("" when none).
    juce::String getLastError() const;
    // One line per table: its name and what opening did to it.
    juce::StringArray getSchemaReport() const;
    // The highest "schema_version" row, 0 when there is none.
    int getSchemaVersion();

    // Where a full rebuild of the search index starts: the instrument's
    // sample-library folder. Without a source, the default "Sample Libraries"
    // folder of the application-data folder.
    void setSampleLibraryFolderSource (std::function<juce::File()> source);

    void notifyFavouritesChanged();

    // Index writers take turns: a rebuild, or an update of the current
    // generation in place, holds this for its whole run. It takes the
    // search-index lock and then a lock on the file "<database>-index.lock"
    // beside the database, which every connection to the same file holds in
    // turn, in this process or another (released when a process ends, even
    // killed). Take it first, never while holding the storage lock or inside
    // a ScopedTransaction. Callers that group index changes of their own
    // (remove an entry, insert it again) hold one around them.
    class ScopedIndexWriter
    {
    public:
        // A rebuild waits until the file's lock is free; any other writer
        // waits up to the busy time-out and then goes on beside the holder.
        enum class Wait { untilFree, aBriefWhile };
        explicit ScopedIndexWriter (OBDatabase& database, Wait waitFor = Wait::aBriefWhile);
        ~ScopedIndexWriter();
        // False only when the database's own thread was asked to stop while
        // it waited.
        bool isHeld() const { return held; }

    private:
        const juce::ScopedLock indexLock;
        int lockFile = -1;
        bool held = true;
        JUCE_DECLARE_NON_COPYABLE (ScopedIndexWriter)
    };

    juce::CriticalSection& getSearchIndexLock() { return searchIndexLock; }
    juce::CriticalSection& getStorageLock() { return storageLock; }

    // Runs a group of changes as one transaction under the storage lock.
    // Changes made by other threads wait until it ends. Nested uses join the
    // outermost one. Rolled back unless commit() is called.
    // It holds the storage lock, so the operations that take the search-index
    // lock (addToSearchIndex, addLibraryPresets, rebuildSearchIndexNow) must
    // not be called inside it; they make their own transaction.
    class ScopedTransaction
    {
    public:
        explicit ScopedTransaction (OBDatabase& database);
        ~ScopedTransaction();
        bool commit();
        bool isActive() const { return active; }

    private:
        OBDatabase& db;
        const juce::ScopedLock storageLock;
        bool outermost = false, active = false, finished = false;
        JUCE_DECLARE_NON_COPYABLE (ScopedTransaction)
    };

    //==============================================================================
    // Search index
    int getCurrentSearchIndex();
    bool setCurrentSearchIndex (int generation);
    void clearSearchIndex (int generation);
    int insertSearchIndexFile (int generation, const juce::String& path, const juce::String& name, int kind);
    bool removeFromSearchIndex (int generation, const juce::String& path);
    void indexDirectory (int generation, const juce::File& folder, int depth);
    void indexSampleLibraryFolder (int generation, const juce::File& folder, int depth, int libraryId);
    bool addToSearchIndex (const juce::String& oldPath, const juce::String& path, const juce::String& name, int kind);
    void rebuildSearchIndex();
    void rebuildSearchIndex (const juce::File& sampleLibraryFolder);
    // Runs a rebuild on the calling thread; returns whether it completed.
    bool rebuildSearchIndexNow (const juce::File& sampleLibraryFolder);
    juce::Array<OBDatabaseSearchIndexFile> searchIndex (const juce::String& text, int kind, const juce::String& folder);
    juce::Array<OBDatabaseSearchIndexFile> getSearchIndexFiles (int generation);
    juce::File getNextPresetInIndex (const juce::File& file);
    juce::File getPreviousPresetInIndex (const juce::File& file);

    // Registers the presets of one library and enters them in the current
    // search-index generation, all in one transaction. Returns how many were
    // added, or -1 (nothing kept) on failure.
    int addLibraryPresets (const juce::Array<juce::File>& presetFiles, int libraryId, const juce::String& productId);

    static constexpr int searchIndexDepth = 10;
    static juce::String getDisplayName (const juce::File& file);

    //==============================================================================
    // Sample libraries
    juce::Array<OBDatabaseSampleLibrary> getAllSampleLibraries();
    OBDatabaseSampleLibrary getSampleLibrary (int id);
    OBDatabaseSampleLibrary getSampleLibraryByFileUrl (const juce::URL& url);
    juce::Array<OBDatabaseSampleLibrary> getSampleLibrariesForProduct (const juce::String& productId);
    juce::Array<OBDatabaseSampleLibrary> getSampleLibraryForProduct (const juce::String& productId) { return getSampleLibrariesForProduct (productId); }
    juce::Array<OBDatabaseSampleLibrary> getSampleLibrariesWithFileUrlContaining (const juce::String& text);
    juce::Array<OBDatabaseSampleLibrary> getFavoriteSampleLibraries();
    int insertSampleLibrary (const juce::String& name, const juce::URL& url, const juce::String& productId,
                             const juce::MemoryBlock& bookmark, const juce::URL& coverArtUrl, const OBVersionNumber& version);
    int addOrUpdateSampleLibrary (const juce::File& folder, juce::String& name, juce::String& productId, OBVersionNumber& version);
    bool setSampleLibraryFileUrl (int id, const juce::URL& url);
    bool setSampleLibraryName (int id, const juce::String& name);
    bool setSampleLibraryCoverArtUrl (int id, const juce::URL& coverArtUrl);
    bool setSampleLibraryProductId (int id, const juce::String& productId);
    bool setSampleLibraryBookmark (int id, const juce::MemoryBlock& bookmark);
    OBDatabaseSampleLibrary setSampleLibraryFavorite (int id);
    bool removeSampleLibrary (int id);
    bool removeMissingSampleLibraries (const juce::File& folder);
    bool updateMovedSampleLibraries (const juce::File& oldFolder, const juce::File& newFolder);

    // An entry (folder, library or preset) that the program moved or renamed:
    // the preset rows at or below its old place, favourite marks included,
    // follow it. The current search-index rows there follow it too (its own
    // row taking the new display name), or are dropped for a caller that
    // indexes the new place itself. Rows already at the new place (left from
    // an earlier move) give way.
    enum class IndexRows { follow, drop };
    bool updateMovedPresetsAndIndex (const juce::File& oldEntry, const juce::File& newEntry,
                                     IndexRows indexRows = IndexRows::follow);

    //==============================================================================
    // Presets
    OBDatabasePreset getPreset (int id);
    OBDatabasePreset getPresetByFileUrl (const juce::URL& url);
    juce::Array<OBDatabasePreset> getAllPresets();
    juce::Array<OBDatabasePreset> getPresetsForSampleLibrary (int libraryId);
    juce::Array<OBDatabasePreset> getFavoritePresets();
    int addOrUpdatePreset (const juce::String& name, const juce::URL& url, int libraryId,
                           const juce::String& productId, const juce::String& bookmark);
    int addPresetFile (const juce::File& file, const juce::String& name, juce::String& libraryName,
                       int& libraryId, juce::String& productId);
    OBDatabasePreset setPresetFavorite (int id);
    bool removePreset (int id);

    //==============================================================================
    // Products
    juce::Array<OBDatabaseProduct> getAllProducts();
    OBDatabaseProduct getProduct (int productId);
    int addOrUpdateProduct (int productId, const juce::String& name, const juce::URL& coverArtUrl,
                            const OBVersionNumber& latestVersion, const OBVersionNumber& downloadedVersion,
                            const juce::String& shortDescription, const juce::String& longDescription,
                            float price, const juce::String& publisherName, int publisherId,
                            juce::int64 releaseDate, const juce::URL& onlineUrl, bool forPatronsOnly);
    bool removeProduct (int productId);

    //==============================================================================
    // Temporary folders
    juce::Array<OBDatabaseTempDirectory> getAllTempDirectories();
    // The same, or nothing when the table could not be read (the database
    // is locked, damaged or not open), which is not the same as no rows.
    std::optional<juce::Array<OBDatabaseTempDirectory>> readTempDirectories();
    OBDatabaseTempDirectory getTempDirectoryByPath (const juce::String& path);
    // Records the folder with the given time (milliseconds since 1970; now
    // when left out). Returns whether it was stored.
    bool addTempDirectory (const juce::String& path, juce::int64 createdAt = -1);
    bool touchTempDirectory (const juce::String& path) { return addTempDirectory (path); }
    // The folders last recorded longer ago than the given age.
    juce::Array<OBDatabaseTempDirectory> getTempDirectoriesOlderThan (juce::RelativeTime age);
    bool removeTempDirectory (int id);

private:
    struct IndexEntry;
    using IndexPlan = std::vector<IndexEntry>;

    template <typename Result, typename Operation>
    Result handled (Result fallback, Operation&& operation, bool logNotFound = true);
    // As handled, for an operation that reads rows and writes them back: in
    // one write transaction, so that another connection's change of the same
    // row in between (a favourite marked in another instrument) is not undone.
    template <typename Result, typename Operation>
    Result changed (Result fallback, Operation&& operation);

    void logStorageError (const juce::String& text);
    void logOtherError();
    void logFromAnyThread (int level, const juce::String& text);
    void callOnMessageThread (std::function<void()> call);
    void announceItemAdded (int id);

    bool stopRequested() const;
    bool collectFolder (const juce::File& folder, int depth, IndexPlan& plan);
    bool collectLibraryFolder (const juce::File& folder, int depth, int libraryEntry, int libraryId, IndexPlan& plan);
    bool writePlan (int generation, IndexPlan& plan);
    // Writes entries from the position on, until the end or until the time
    // given has passed; moves the position past what it wrote.
    bool writePlan (int generation, IndexPlan& plan, size_t& position, double milliseconds);
    bool runRebuild (const juce::File& root);
    std::vector<OBDatabaseSampleLibrary> librariesInside (const juce::File& folder);

    static juce::Array<juce::File> listFolder (const juce::File& folder);

    // A file as the file system knows it, whatever its name: zeros when
    // nothing is at the path, not known when the path cannot be looked at.
    struct FileIdentity
    {
        std::uint64_t device = 0, inode = 0;
        bool known = true;
        bool operator== (const FileIdentity& other) const { return device == other.device && inode == other.inode; }
    };
    static FileIdentity identityOf (const juce::File& file);

    // Opens the file at the database's place (storage lock held).
    bool openStorage();
    // Before a use outside any transaction (storage lock held): when the
    // file at the database's place is no longer the one open (the user
    // removed or replaced it), opens that one instead.
    void followFileAtItsPlace();

    const juce::File databaseFile;
    const int busyTimeOut;
    std::unique_ptr<OBDatabaseStorage> storage;
    FileIdentity openedFile;
    int openings = 0;   // how many times a file was opened (storage lock)
    // An open that failed because another program held the file for writing
    // longer than the busy time-out is tried again at a later use, not
    // before this time (milliseconds, the high-resolution counter).
    bool openWasBusy = false;
    double nextOpenAttempt = 0.0;
    juce::CriticalSection storageLock;
    bool initialised = false;
    int transactionDepth = 0;
    juce::CriticalSection searchIndexLock;

    juce::StringArray schemaReport;
    mutable juce::CriticalSection errorLock;
    juce::String lastError;
    std::function<juce::File()> sampleLibraryFolderSource;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBDatabase)
};
