#include "library/OBDatabase.h"
#include "files/OBFileNameCase.h"
#include "model/OBAsciiCase.h"
#include "model/OBValueHelpers.h"
#include "library/OBDatabaseStorage.h"
#include <sqlite3.h>
#include "library/OBLibraryInfoFile.h"
#include "model/OBPathHelpers.h"
#include "processor/OBLogger.h"
#include <iostream>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using V = OBDatabaseValue;

    constexpr const char* currentIndexSetting = "current_index";

    // A rebuild writes its generation in transactions of about this length
    // and pauses between them, so that other connections (other instruments,
    // other programs) write in the pauses instead of waiting for the whole
    // rebuild. A waiting connection looks again at least every 100 ms
    // (SQLite's busy handler), so the pause is a little longer than that.
    constexpr double rebuildSliceMilliseconds = 250.0;
    constexpr int rebuildPauseMilliseconds = 110;

    std::string utf8 (const juce::String& s) { return s.toStdString(); }

    // The path with every link resolved; empty when it cannot be resolved.
    std::string resolvedPath (const juce::File& file)
    {
        char* resolved = ::realpath (file.getFullPathName().toRawUTF8(), nullptr);
        if (resolved == nullptr)
            return {};
        std::string path (resolved);
        std::free (resolved);
        return path;
    }

    // True for a link that leads to `folder` (the folder holding it) or to a
    // folder above it: walking into it would go round a loop (or over the
    // whole disk, for a link to "/").
    bool leadsBackUp (const juce::File& child, const juce::File& folder)
    {
        if (! child.isSymbolicLink())
            return false;
        const auto target = resolvedPath (child);
        const auto here = resolvedPath (folder);
        if (target.empty() || here.empty())
            return false;
        return here == target || target == "/"
            || (here.compare (0, target.size(), target) == 0 && here[target.size()] == '/');
    }

    // A product id text names a product when it is a decimal number above 0.
    int productNumber (const juce::String& text)
    {
        const auto t = text.trim();
        if (t.isEmpty() || ! t.containsOnly ("0123456789"))
            return 0;
        return juce::jmax (0, parseLeadingInteger (t));
    }

    // The text of a file URL, as the tables keep it.
    juce::String urlText (const juce::URL& url) { return url.toString (false); }

    // A LIKE pattern that matches the text literally (with ESCAPE '\').
    juce::String likeLiteral (const juce::String& text)
    {
        return text.replace ("\\", "\\\\").replace ("%", "\\%").replace ("_", "\\_");
    }

    template <typename T>
    juce::Array<T> toArray (const std::vector<T>& rows)
    {
        juce::Array<T> result;
        result.ensureStorageAllocated ((int) rows.size());
        for (auto& r : rows)
            result.add (r);
        return result;
    }

    // Reads a library's "OBLibraryInfo.xml", completed from its product's
    // row, and writes it back when that changes it.
    void updateLibraryInfoFile (OBDatabase& db, const juce::File& folder, juce::String& name, juce::String& productId,
                                juce::URL& coverArt, OBVersionNumber& workingVersion)
    {
        if (productNumber (productId) > 0)
        {
            const auto product = db.getProduct (productNumber (productId));
            if (product.productId >= 0)
            {
                if (workingVersion.isZero() && ! product.downloadedVersion.isZero())
                    workingVersion = product.downloadedVersion;
                if (urlText (product.coverArtUrl).isNotEmpty())
                    coverArt = product.coverArtUrl;
            }
        }

        OBLibraryInfoFile::read (folder, name, productId, coverArt, workingVersion);
        OBLibraryInfoFile::write (folder, name, productId, coverArt, workingVersion);
    }
}

//==============================================================================
namespace
{
    // A database file removed while a program had it open leaves its
    // write-ahead log and its shared-memory index behind, still in use by
    // that program. A new file opened beside them shares that program's
    // index: SQLite then fails to open it ("disk I/O error") or the two
    // programs write over each other's pages. So they are removed before a
    // new file is made. A live database always has its main file, made
    // before the other two: they are left over only when they are there and
    // the main file is not (looked at in that order). Openers that find them
    // take turns on the folder until the new file is made, so that one never
    // removes what another has just made for the new file.
    struct LeftoversOfARemovedFile
    {
        explicit LeftoversOfARemovedFile (const juce::File& file)
            : log (file.getFullPathName() + "-wal"), index (file.getFullPathName() + "-shm"), main (file)
        {
            if (! found())
                return;
            folder = ::open (file.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folder >= 0)
                while (::flock (folder, LOCK_EX) != 0 && errno == EINTR) {}
            if (found())
            {
                OBLogger::log (300, "The library database file " + file.getFullPathName()
                                        + " was removed; removing its log and index left beside it");
                ::unlink (log.toRawUTF8());
                ::unlink (index.toRawUTF8());
            }
        }

        ~LeftoversOfARemovedFile()
        {
            if (folder >= 0)
                ::close (folder);   // lets go of the turn
        }

        bool found() const
        {
            const bool either = ::access (log.toRawUTF8(), F_OK) == 0 || ::access (index.toRawUTF8(), F_OK) == 0;
            return either && ! main.exists();
        }

        const juce::String log, index;
        const juce::File main;
        int folder = -1;
        JUCE_DECLARE_NON_COPYABLE (LeftoversOfARemovedFile)
    };
}

//==============================================================================
struct OBDatabase::IndexEntry
{
    juce::File file;
    juce::String name;
    int kind = OBDatabaseSearchIndexFile::folder;
    int libraryEntry = -1;   // the plan entry of the library a preset lies in
    int libraryId = -1;      // the library row of a preset when known beforehand
    int rowId = -1;          // a library's row once registered
};

//==============================================================================
OBDatabase::OBDatabase() : OBDatabase (getDefaultDatabaseFile()) {}

OBDatabase::OBDatabase (const juce::File& file, int busyTimeOutMilliseconds)
    : TaskRunner (juce::String()), databaseFile (file),
      busyTimeOut (busyTimeOutMilliseconds >= 0 ? busyTimeOutMilliseconds : OBDatabaseStorage::busyTimeOutMilliseconds)
{
    initialise();
}

OBDatabase::~OBDatabase()
{
    alive->store (false);

    // The running rebuild sees the stop request between two entries and
    // ends without switching the index; queued rebuilds are dropped.
    stopWaitingForRunningTask (1000);

    { const juce::ScopedLock il (searchIndexLock); }
    {
        const juce::ScopedLock sl (storageLock);
        storage.reset();
    }
}

juce::File OBDatabase::getDefaultDatabaseFile()
{
    return getAppDataFolder().getChildFile ("SampleLibrary.db");
}

bool OBDatabase::initialise()
{
    const juce::ScopedLock sl (storageLock);
    if (initialised)
        return storage != nullptr;
    initialised = true;
    return openStorage();
}

bool OBDatabase::openStorage()
{
    schemaReport.clear();

    // Programs that open a new file at the same moment meet each other's
    // locks without SQLite waiting (turning on write-ahead logging needs the
    // file alone): such an open is tried again until the busy time-out.
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + busyTimeOut;
    for (;;)
    {
        try
        {
            databaseFile.getParentDirectory().createDirectory();
            const LeftoversOfARemovedFile leftovers (databaseFile);
            auto opened = std::make_unique<OBDatabaseStorage> (databaseFile, busyTimeOut);

            // One write transaction, so that two programs opening the file at
            // the same moment synchronise it one after the other.
            SQLite::Transaction transaction (opened->getDatabase(), SQLite::TransactionBehavior::IMMEDIATE);
            std::map<std::string, std::vector<std::string>> columnsLeftOut;
            const auto results = opened->synchronise (&columnsLeftOut);
            transaction.commit();

            for (auto& [table, result] : results)
                schemaReport.add (juce::String (table) + ": " + OBDatabaseSchema::describe (result));

            // Columns another version added that this one had to rebuild a
            // table without: the rows stay, what those columns held does not.
            for (auto& [table, columns] : columnsLeftOut)
            {
                juce::StringArray names;
                for (auto& column : columns)
                    names.add ("\"" + juce::String (column) + "\"");
                logFromAnyThread (300, "Library database: the table \"" + juce::String (table)
                                         + "\" was rebuilt with the columns of this version; the values of "
                                         + names.joinIntoString (", ") + " (from another version) were left out");
            }

            storage = std::move (opened);
            openedFile = identityOf (databaseFile);
            ++openings;
        }
        catch (const SQLite::Exception& e)
        {
            const bool busy = e.getErrorCode() == SQLITE_BUSY || e.getErrorCode() == SQLITE_LOCKED;
            if (busy && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
            {
                juce::Thread::sleep (20);
                continue;
            }
            openWasBusy = busy;
            nextOpenAttempt = juce::Time::getMillisecondCounterHiRes() + busyTimeOut;
            logStorageError (e.what());
        }
        catch (const std::exception& e)    { logStorageError (e.what()); }
        catch (...)                        { logOtherError(); }
        return storage != nullptr;
    }
}

OBDatabase::FileIdentity OBDatabase::identityOf (const juce::File& file)
{
    struct stat st {};
    if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
    {
        FileIdentity none;
        none.known = errno == ENOENT || errno == ENOTDIR;
        return none;
    }
    return { (std::uint64_t) st.st_dev, (std::uint64_t) st.st_ino, true };
}

void OBDatabase::followFileAtItsPlace()
{
    // Another program held the file for writing when it was opened (opening
    // brings the tables in line, which writes): the file is opened at a
    // later use instead of staying closed for the instrument's whole life.
    // Tries wait for the file no more than half of the time it is held.
    if (storage == nullptr && openWasBusy && juce::Time::getMillisecondCounterHiRes() >= nextOpenAttempt)
    {
        openWasBusy = false;
        if (openStorage())
            logFromAnyThread (200, "The library database file " + databaseFile.getFullPathName() + " was opened at last");
    }
    if (storage == nullptr || transactionDepth > 0)
        return;
    const auto now = identityOf (databaseFile);
    if (! now.known || now == openedFile)
        return;

    // The user removed (or replaced) the file while this copy had it open.
    // Whatever this copy wrote to it now would be lost with it, and the
    // other copies open the file at the database's place: so does this one,
    // made anew when nothing is there. The old connection is closed without
    // folding its log into the removed file: the log at the database's place
    // may be the new file's by now.
    logFromAnyThread (300, "The library database file " + databaseFile.getFullPathName()
                               + " was removed or replaced while open; opening the file now at its place");
    sqlite3_db_config (storage->getDatabase().getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    storage.reset();
    if (openStorage())
        notifyFavouritesChanged();
}

bool OBDatabase::isOpen() const
{
    const juce::ScopedLock sl (storageLock);
    return storage != nullptr;
}

juce::String OBDatabase::getLastError() const
{
    const juce::ScopedLock sl (errorLock);
    return lastError;
}

juce::StringArray OBDatabase::getSchemaReport() const
{
    const juce::ScopedLock sl (storageLock);
    return schemaReport;
}

int OBDatabase::getSchemaVersion()
{
    return handled (0, [&] (OBDatabaseStorage& s)
    {
        auto row = s.schemaVersions.selectFirst (s.getDatabase(), "ORDER BY \"version\" DESC", {});
        return row ? row->version : 0;
    });
}

void OBDatabase::setSampleLibraryFolderSource (std::function<juce::File()> source)
{
    const juce::ScopedLock sl (storageLock);
    sampleLibraryFolderSource = std::move (source);
}

//==============================================================================
template <typename Result, typename Operation>
Result OBDatabase::handled (Result fallback, Operation&& operation, bool logNotFound)
{
    const juce::ScopedLock sl (storageLock);
    followFileAtItsPlace();
    if (storage == nullptr)
        return fallback;

    try
    {
        return operation (*storage);
    }
    catch (const OBDatabaseNotFound& e)  { if (logNotFound) logStorageError (e.what()); }
    catch (const SQLite::Exception& e)   { logStorageError (e.what()); }
    catch (...)                          { logOtherError(); }
    return fallback;
}

template <typename Result, typename Operation>
Result OBDatabase::changed (Result fallback, Operation&& operation)
{
    return handled (fallback, [&] (OBDatabaseStorage& s)
    {
        ScopedTransaction transaction (*this);
        if (! transaction.isActive())
            return fallback;
        auto result = operation (s);
        return transaction.commit() ? result : fallback;
    });
}

void OBDatabase::logStorageError (const juce::String& text)
{
    {
        const juce::ScopedLock sl (errorLock);
        lastError = text;
    }
    logFromAnyThread (300, "SQLite error: " + text);
}

void OBDatabase::logOtherError()
{
    {
        const juce::ScopedLock sl (errorLock);
        lastError = "Unknown SQLite unknown error";
    }
    logFromAnyThread (300, "Unknown SQLite unknown error");
}

void OBDatabase::logFromAnyThread (int level, const juce::String& text)
{
    // The log writes on the message thread only: other threads hand it over.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
        return;
    if (mm->isThisTheMessageThread())
        OBLogger::log (level, text);
    else
        juce::MessageManager::callAsync ([level, text] { OBLogger::log (level, text); });
}

void OBDatabase::callOnMessageThread (std::function<void()> call)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
        return;

    if (mm->isThisTheMessageThread())
    {
        call();
        return;
    }

    // Posted calls keep their order; one that arrives after the database
    // has gone does nothing.
    juce::MessageManager::callAsync ([token = alive, call = std::move (call)]
    {
        if (token->load())
            call();
    });
}

void OBDatabase::announceItemAdded (int id)
{
    callOnMessageThread ([this, id] { listeners.call ([id] (Listener& l) { l.itemAddedToDatabase (id); }); });
}

void OBDatabase::notifyFavouritesChanged()
{
    callOnMessageThread ([this] { listeners.call ([] (Listener& l) { l.favouritesChanged(); }); });
}

//==============================================================================
OBDatabase::ScopedTransaction::ScopedTransaction (OBDatabase& database)
    : db (database), storageLock (database.storageLock)
{
    db.followFileAtItsPlace();
    if (db.storage == nullptr)
        return;

    if (db.transactionDepth > 0)
    {
        ++db.transactionDepth;
        active = true;
        return;
    }

    try
    {
        // IMMEDIATE takes the file's write lock now (waiting for another
        // program's write), so the group cannot fail half-way on a busy file.
        db.storage->getDatabase().exec ("BEGIN IMMEDIATE");
        ++db.transactionDepth;
        outermost = active = true;
    }
    catch (const SQLite::Exception& e) { db.logStorageError (e.what()); }
}

OBDatabase::ScopedTransaction::~ScopedTransaction()
{
    if (! active)
        return;

    --db.transactionDepth;
    // A statement that failed for want of room (a full disk) may have rolled
    // the transaction back already: a second rollback would fail and its
    // message would replace the reason kept for the user.
    if (outermost && ! finished && db.storage != nullptr
        && sqlite3_get_autocommit (db.storage->getDatabase().getHandle()) == 0)
    {
        try { db.storage->getDatabase().exec ("ROLLBACK"); }
        catch (const SQLite::Exception& e) { db.logStorageError (e.what()); }
    }
}

bool OBDatabase::ScopedTransaction::commit()
{
    if (! active || finished)
        return false;
    if (! outermost)
        return true;

    try
    {
        db.storage->getDatabase().exec ("COMMIT");
        finished = true;
        return true;
    }
    catch (const SQLite::Exception& e) { db.logStorageError (e.what()); }
    return false;
}

//==============================================================================
namespace
{
    // The databases whose index writer lock this thread holds: a writer
    // nested in another of the same database (same thread) takes no second
    // lock on the file, which would wait for the first for ever.
    thread_local std::vector<const OBDatabase*> heldIndexWriters;
    constexpr int nestedWriter = -2;
}

OBDatabase::ScopedIndexWriter::ScopedIndexWriter (OBDatabase& database, Wait waitFor)
    : indexLock (database.searchIndexLock)
{
    if (std::find (heldIndexWriters.begin(), heldIndexWriters.end(), &database) != heldIndexWriters.end())
    {
        lockFile = nestedWriter;
        return;
    }
    heldIndexWriters.push_back (&database);

    // flock() locks belong to the open file, so two connections of one
    // process exclude each other as two processes do. Without a lock file
    // (a folder that cannot be written) the writer goes on unguarded: the
    // database there cannot be written either.
    const auto path = database.databaseFile.getFullPathName() + "-index.lock";
    lockFile = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFile < 0)
        return;

    // Polled, so that the database's own thread still sees a stop request.
    // An update in place (a rename, a new folder in the browser, on the
    // message thread) waits no longer than a write waits for the file: a
    // rebuild in another program can take many seconds, and the update then
    // goes on beside it, as it did before writers took turns (the rebuild
    // may miss it until the next one).
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + database.busyTimeOut;
    while (::flock (lockFile, LOCK_EX | LOCK_NB) != 0)
    {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return;
        if (database.stopRequested())
        {
            held = false;
            return;
        }
        if (waitFor == Wait::aBriefWhile && juce::Time::getMillisecondCounterHiRes() >= giveUpAt)
        {
            database.logFromAnyThread (300, "The search index is being rebuilt by another program: updated beside it");
            ::close (lockFile);
            lockFile = -1;
            return;
        }
        juce::Thread::sleep (10);
    }
}

OBDatabase::ScopedIndexWriter::~ScopedIndexWriter()
{
    if (lockFile == nestedWriter)
        return;
    if (lockFile >= 0)
        ::close (lockFile);   // lets go of the lock
    heldIndexWriters.pop_back();   // writers end in the reverse order of their start
}

//==============================================================================
// Search index

int OBDatabase::getCurrentSearchIndex()
{
    return handled (1, [&] (OBDatabaseStorage& s)
    {
        auto row = s.settings.selectFirst (s.getDatabase(), "WHERE \"name\" = ?", { V (currentIndexSetting) });
        if (! row)
        {
            OBDatabaseSetting setting;
            setting.name = currentIndexSetting;
            setting.value = "1";
            s.settings.insert (s.getDatabase(), setting);
            return 1;
        }
        return parseLeadingInteger (juce::String::fromUTF8 (row->value.c_str()));
    });
}

bool OBDatabase::setCurrentSearchIndex (int generation)
{
    return handled (false, [&] (OBDatabaseStorage& s)
    {
        auto row = s.settings.selectFirst (s.getDatabase(), "WHERE \"name\" = ?", { V (currentIndexSetting) });
        OBDatabaseSetting setting = row ? *row : OBDatabaseSetting();
        setting.name = currentIndexSetting;
        setting.value = std::to_string (generation);
        if (row)
            s.settings.update (s.getDatabase(), setting);
        else
            s.settings.insert (s.getDatabase(), setting);
        return true;
    });
}

void OBDatabase::clearSearchIndex (int generation)
{
    handled (false, [&] (OBDatabaseStorage& s)
    {
        s.searchIndex.removeWhere (s.getDatabase(), "WHERE \"search_index\" = ?", { V ((std::int64_t) generation) });
        return true;
    });
}

int OBDatabase::insertSearchIndexFile (int generation, const juce::String& path, const juce::String& name, int kind)
{
    return handled (-1, [&] (OBDatabaseStorage& s)
    {
        OBDatabaseSearchIndexFile row;
        row.searchIndex = generation;
        row.path = utf8 (path);
        // A name copied from a Mac has its accents apart from their letters:
        // the index keeps it whole, as searches are typed (the path stays
        // as the disk has it).
        row.name = utf8 (OBFileNameCase::withComposedLetters (name));
        row.isPreset = kind;
        return s.searchIndex.insert (s.getDatabase(), row);
    });
}

bool OBDatabase::removeFromSearchIndex (int generation, const juce::String& path)
{
    return handled (false, [&] (OBDatabaseStorage& s)
    {
        s.searchIndex.removeWhere (s.getDatabase(), "WHERE \"search_index\" = ? AND \"path\" = ?",
                                   { V ((std::int64_t) generation), V (utf8 (path)) });
        return true;
    });
}

juce::String OBDatabase::getDisplayName (const juce::File& file)
{
    const auto name = file.getFileName();
    const auto dot = name.lastIndexOfChar ('.');
    return dot > 0 ? name.substring (0, dot) : name;
}

juce::Array<juce::File> OBDatabase::listFolder (const juce::File& folder)
{
    juce::Array<juce::File> children;
    if (! folder.isDirectory())
        return children;

    for (auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        if (! child.getFileName().startsWithChar ('.'))
            children.add (child);

    std::sort (children.begin(), children.end(), [] (const juce::File& a, const juce::File& b)
    {
        return OBAsciiCase::compare (a.getFullPathName(), b.getFullPathName()) < 0;
    });
    return children;
}

bool OBDatabase::stopRequested() const
{
    return juce::Thread::getCurrentThread() == this && threadShouldExit();
}

bool OBDatabase::collectFolder (const juce::File& folder, int depth, IndexPlan& plan)
{
    for (auto& child : listFolder (folder))
    {
        if (stopRequested())
            return false;

        IndexEntry entry;
        entry.file = child;
        entry.name = getDisplayName (child);

        if (OBLibraryInfoFile::isPresetFile (child))
        {
            entry.kind = OBDatabaseSearchIndexFile::preset;
            plan.push_back (entry);
        }
        else if (OBLibraryInfoFile::isSampleLibrary (child))
        {
            entry.kind = OBDatabaseSearchIndexFile::sampleLibrary;
            const int libraryEntry = (int) plan.size();
            plan.push_back (entry);
            if (child.isDirectory() && depth > 0 && ! leadsBackUp (child, folder)
                && ! collectLibraryFolder (child, depth - 1, libraryEntry, -1, plan))
                return false;
        }
        else if (child.isDirectory())
        {
            entry.kind = OBDatabaseSearchIndexFile::folder;
            plan.push_back (entry);
            if (depth > 0 && ! leadsBackUp (child, folder) && ! collectFolder (child, depth - 1, plan))
                return false;
        }
    }
    return true;
}

bool OBDatabase::collectLibraryFolder (const juce::File& folder, int depth, int libraryEntry, int libraryId, IndexPlan& plan)
{
    for (auto& child : listFolder (folder))
    {
        if (stopRequested())
            return false;

        if (OBLibraryInfoFile::isPresetFile (child))
        {
            IndexEntry entry;
            entry.file = child;
            entry.name = getDisplayName (child);
            entry.kind = OBDatabaseSearchIndexFile::preset;
            entry.libraryEntry = libraryEntry;
            entry.libraryId = libraryId;
            plan.push_back (entry);
        }
        else if (child.isDirectory() && depth > 0 && ! leadsBackUp (child, folder))
        {
            if (! collectLibraryFolder (child, depth - 1, libraryEntry, libraryId, plan))
                return false;
        }
    }
    return true;
}

bool OBDatabase::writePlan (int generation, IndexPlan& plan)
{
    size_t position = 0;
    return writePlan (generation, plan, position, 0.0);
}

bool OBDatabase::writePlan (int generation, IndexPlan& plan, size_t& position, double milliseconds)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (; position < plan.size(); ++position)
    {
        if (stopRequested())
            return false;
        if (milliseconds > 0.0 && juce::Time::getMillisecondCounterHiRes() - start >= milliseconds)
            return true;

        auto& entry = plan[position];

        const auto path = entry.file.getFullPathName();
        auto name = entry.name;

        if (entry.kind == OBDatabaseSearchIndexFile::preset)
        {
            int libraryId = entry.libraryEntry >= 0 ? plan[(size_t) entry.libraryEntry].rowId : entry.libraryId;
            juce::String libraryName, productId;
            if (addPresetFile (entry.file, name, libraryName, libraryId, productId) < 0)
                return false;
        }
        else if (entry.kind == OBDatabaseSearchIndexFile::sampleLibrary)
        {
            juce::String productId;
            OBVersionNumber version;
            entry.rowId = addOrUpdateSampleLibrary (entry.file, name, productId, version);
            if (entry.rowId < 0)
                return false;
        }

        if (insertSearchIndexFile (generation, path, name, entry.kind) < 0)
            return false;
    }
    return true;
}

void OBDatabase::indexDirectory (int generation, const juce::File& folder, int depth)
{
    IndexPlan plan;
    if (! collectFolder (folder, depth, plan))
        return;
    ScopedTransaction transaction (*this);
    if (transaction.isActive() && writePlan (generation, plan))
        transaction.commit();
}

void OBDatabase::indexSampleLibraryFolder (int generation, const juce::File& folder, int depth, int libraryId)
{
    IndexPlan plan;
    if (! collectLibraryFolder (folder, depth, -1, libraryId, plan))
        return;
    ScopedTransaction transaction (*this);
    if (transaction.isActive() && writePlan (generation, plan))
        transaction.commit();
}

bool OBDatabase::addToSearchIndex (const juce::String& oldPath, const juce::String& path, const juce::String& name, int kind)
{
    const ScopedIndexWriter writer (*this);

    // A folder's inside is listed before the write starts, so the storage
    // lock is not held while the disk is read.
    IndexPlan plan;
    if (kind == OBDatabaseSearchIndexFile::folder && ! collectFolder (juce::File (path), searchIndexDepth, plan))
        return false;

    ScopedTransaction transaction (*this);
    if (! transaction.isActive())
        return false;

    const int generation = getCurrentSearchIndex();
    removeFromSearchIndex (generation, oldPath);
    const int id = insertSearchIndexFile (generation, path, name, kind);
    if (id < 0)
    {
        logFromAnyThread (400, "The database class was unable to add preset to the search index.");
        return false;
    }

    if (! writePlan (generation, plan))
        return false;

    return transaction.commit() && id != 0;
}

void OBDatabase::rebuildSearchIndex()
{
    std::function<juce::File()> source;
    {
        const juce::ScopedLock sl (storageLock);
        source = sampleLibraryFolderSource;
    }
    rebuildSearchIndex (source ? source() : getDefaultSampleLibraryFolder());
}

void OBDatabase::rebuildSearchIndex (const juce::File& sampleLibraryFolder)
{
    addTask ([this, sampleLibraryFolder]
    {
        if (! runRebuild (sampleLibraryFolder) && ! stopRequested())
            logFromAnyThread (300, "The search index of " + sampleLibraryFolder.getFullPathName()
                                       + " could not be rebuilt; the previous index stays in use.");
    });
}

bool OBDatabase::rebuildSearchIndexNow (const juce::File& sampleLibraryFolder)
{
    return runRebuild (sampleLibraryFolder);
}

bool OBDatabase::runRebuild (const juce::File& root)
{
    const ScopedIndexWriter writer (*this, ScopedIndexWriter::Wait::untilFree);
    if (! writer.isHeld() || ! isOpen())
        return false;

    const int current = getCurrentSearchIndex();
    const int next = current == 1 ? 2 : 1;
    int openedAs = 0;
    {
        const juce::ScopedLock sl (storageLock);
        openedAs = openings;
    }

    // Read the folders first, then write the new generation in short
    // transactions (other connections write between them) and switch to it
    // in one step: readers keep the old generation until the switch. No
    // other writer touches the index meanwhile (the index writer lock), and
    // a rebuild that ends early leaves only rows of a generation no reader
    // looks at.
    IndexPlan plan;
    if (! collectFolder (root, searchIndexDepth, plan))
        return false;

    // Library info files that need rewriting are written now, outside the
    // write transactions: a written file is synced to the disk, which on a
    // busy machine can take longer than another connection waits for the
    // database. Registering the library below then finds it up to date.
    for (auto& entry : plan)
    {
        if (stopRequested())
            return false;
        if (entry.kind != OBDatabaseSearchIndexFile::sampleLibrary)
            continue;
        auto name = entry.name;
        juce::String productId;
        juce::URL coverArt;
        OBVersionNumber version;
        updateLibraryInfoFile (*this, entry.file, name, productId, coverArt, version);
    }

    size_t position = 0;
    bool cleared = false;
    do
    {
        ScopedTransaction transaction (*this);
        if (! transaction.isActive())
            return false;
        // The file was removed meanwhile (this connection now has the one at
        // its place): what was written went with it, and the rest alone
        // would give the new file an index of part of the folder, with
        // presets pointing at libraries of the removed file.
        if (openings != openedAs)
        {
            logFromAnyThread (300, "The search index rebuild stopped: the library database file was removed while it ran");
            return false;
        }
        if (! cleared)
        {
            clearSearchIndex (next);
            cleared = true;
        }
        if (! writePlan (next, plan, position, rebuildSliceMilliseconds))
            return false;
        if (position >= plan.size() && ! setCurrentSearchIndex (next))
            return false;
        if (! transaction.commit())
            return false;
        if (position < plan.size())
            juce::Thread::sleep (rebuildPauseMilliseconds);
    }
    while (position < plan.size());

    return true;
}

juce::Array<OBDatabaseSearchIndexFile> OBDatabase::searchIndex (const juce::String& text, int kind, const juce::String& folder)
{
    return handled (juce::Array<OBDatabaseSearchIndexFile>(), [&] (OBDatabaseStorage& s)
    {
        const int generation = getCurrentSearchIndex();
        // The folder is a path and matches literally; the search text keeps
        // LIKE's wildcards. Accented letters match in either form: the
        // index keeps names composed, an index written before may not.
        return toArray (s.searchIndex.select (s.getDatabase(),
            "WHERE \"search_index\" = ? AND \"is_preset\" = ? AND \"path\" LIKE ? ESCAPE '\\' "
            "AND (\"name\" LIKE ? OR \"name\" LIKE ?) ORDER BY \"name\" COLLATE NOCASE ASC",
            { V ((std::int64_t) generation), V ((std::int64_t) kind), V (utf8 (likeLiteral (folder) + "%")),
              V (utf8 ("%" + OBFileNameCase::withComposedLetters (text) + "%")),
              V (utf8 ("%" + OBFileNameCase::withDecomposedLetters (text) + "%")) }));
    });
}

juce::Array<OBDatabaseSearchIndexFile> OBDatabase::getSearchIndexFiles (int generation)
{
    return handled (juce::Array<OBDatabaseSearchIndexFile>(), [&] (OBDatabaseStorage& s)
    {
        return toArray (s.searchIndex.select (s.getDatabase(), "WHERE \"search_index\" = ? ORDER BY \"path\" ASC",
                                              { V ((std::int64_t) generation) }));
    });
}

juce::File OBDatabase::getNextPresetInIndex (const juce::File& file)
{
    return handled (juce::File(), [&] (OBDatabaseStorage& s)
    {
        auto row = s.searchIndex.selectFirst (s.getDatabase(),
            "WHERE \"search_index\" = ? AND \"is_preset\" = 2 AND \"path\" > ? ORDER BY \"path\" ASC",
            { V ((std::int64_t) getCurrentSearchIndex()), V (utf8 (file.getFullPathName())) });
        return row ? juce::File (juce::String::fromUTF8 (row->path.c_str())) : juce::File();
    });
}

juce::File OBDatabase::getPreviousPresetInIndex (const juce::File& file)
{
    return handled (juce::File(), [&] (OBDatabaseStorage& s)
    {
        auto row = s.searchIndex.selectFirst (s.getDatabase(),
            "WHERE \"search_index\" = ? AND \"is_preset\" = 2 AND \"path\" < ? ORDER BY \"path\" DESC",
            { V ((std::int64_t) getCurrentSearchIndex()), V (utf8 (file.getFullPathName())) });
        return row ? juce::File (juce::String::fromUTF8 (row->path.c_str())) : juce::File();
    });
}

int OBDatabase::addLibraryPresets (const juce::Array<juce::File>& presetFiles, int libraryId, const juce::String& productId)
{
    const ScopedIndexWriter writer (*this);
    ScopedTransaction transaction (*this);
    if (! transaction.isActive())
        return -1;

    const int generation = getCurrentSearchIndex();
    int added = 0;
    for (auto& file : presetFiles)
    {
        const auto name = file.getFileNameWithoutExtension();
        const auto path = file.getFullPathName();
        if (addOrUpdatePreset (name, juce::URL (file), libraryId, productId, {}) < 0
            || ! removeFromSearchIndex (generation, path)
            || insertSearchIndexFile (generation, path, name, OBDatabaseSearchIndexFile::preset) < 0)
            return -1;
        ++added;
    }
    return transaction.commit() ? added : -1;
}

//==============================================================================
// Sample libraries

juce::Array<OBDatabaseSampleLibrary> OBDatabase::getAllSampleLibraries()
{
    return handled (juce::Array<OBDatabaseSampleLibrary>(), [&] (OBDatabaseStorage& s)
    {
        return toArray (s.sampleLibraries.select (s.getDatabase(), "ORDER BY \"name\" COLLATE NOCASE ASC"));
    });
}

OBDatabaseSampleLibrary OBDatabase::getSampleLibrary (int id)
{
    return handled (OBDatabaseSampleLibrary(), [&] (OBDatabaseStorage& s)
    {
        return s.sampleLibraries.get (s.getDatabase(), id);
    });
}

OBDatabaseSampleLibrary OBDatabase::getSampleLibraryByFileUrl (const juce::URL& url)
{
    return handled (OBDatabaseSampleLibrary(), [&] (OBDatabaseStorage& s)
    {
        auto row = s.sampleLibraries.selectFirst (s.getDatabase(), "WHERE \"file_url\" = ?", { V (utf8 (urlText (url))) });
        return row ? *row : OBDatabaseSampleLibrary();
    });
}

juce::Array<OBDatabaseSampleLibrary> OBDatabase::getSampleLibrariesForProduct (const juce::String& productId)
{
    return handled (juce::Array<OBDatabaseSampleLibrary>(), [&] (OBDatabaseStorage& s)
    {
        return toArray (s.sampleLibraries.select (s.getDatabase(), "WHERE \"product_id\" = ?", { V (utf8 (productId)) }));
    });
}

juce::Array<OBDatabaseSampleLibrary> OBDatabase::getSampleLibrariesWithFileUrlContaining (const juce::String& text)
{
    return handled (juce::Array<OBDatabaseSampleLibrary>(), [&] (OBDatabaseStorage& s)
    {
        return toArray (s.sampleLibraries.select (s.getDatabase(), "WHERE \"file_url\" LIKE ?", { V (utf8 ("%" + text + "%")) }));
    });
}

juce::Array<OBDatabaseSampleLibrary> OBDatabase::getFavoriteSampleLibraries()
{
    return handled (juce::Array<OBDatabaseSampleLibrary>(), [&] (OBDatabaseStorage& s)
    {
        return toArray (s.sampleLibraries.select (s.getDatabase(), "WHERE \"is_favorite\" <> 0 ORDER BY \"name\" COLLATE NOCASE ASC"));
    });
}

int OBDatabase::insertSampleLibrary (const juce::String& name, const juce::URL& url, const juce::String& productId,
                                     const juce::MemoryBlock& bookmark, const juce::URL& coverArtUrl,
                                     const OBVersionNumber& version)
{
    bool added = false;
    const int id = changed (-1, [&] (OBDatabaseStorage& s)
    {
        auto row = s.sampleLibraries.selectFirst (s.getDatabase(), "WHERE \"file_url\" = ?", { V (utf8 (urlText (url))) });
        if (! row)
        {
            OBDatabaseSampleLibrary library;
            library.name = name;
            library.fileUrl = url;
            library.productId = productId;
            library.appleBookmark = bookmark;
            library.coverArtUrl = coverArtUrl;
            library.version = version;
            added = true;
            return s.sampleLibraries.insert (s.getDatabase(), library);
        }

        // A known library keeps its name, cover art and version.
        bool changed = false;
        if (bookmark.getSize() > 0)        { row->appleBookmark = bookmark; changed = true; }
        if (productId.isNotEmpty())        { row->productId = productId; changed = true; }
        if (changed)
            s.sampleLibraries.update (s.getDatabase(), *row);
        return row->id;
    });

    if (added && id >= 0)
        announceItemAdded (id);
    return id;
}

int OBDatabase::addOrUpdateSampleLibrary (const juce::File& folder, juce::String& name, juce::String& productId,
                                          OBVersionNumber& version)
{
    juce::URL coverArt;
    OBVersionNumber workingVersion = version;
    updateLibraryInfoFile (*this, folder, name, productId, coverArt, workingVersion);

    if (productNumber (productId) > 0)
    {
        changed (false, [&] (OBDatabaseStorage& s)
        {
            auto product = s.products.selectFirst (s.getDatabase(), "WHERE \"product_id\" = ?",
                                                   { V ((std::int64_t) productNumber (productId)) });
            if (! product)
                return false;

            bool changed = false;
            if (urlText (coverArt).isNotEmpty() && urlText (coverArt) != urlText (product->coverArtUrl))
            {
                product->coverArtUrl = coverArt;
                changed = true;
            }
            if (! workingVersion.isZero() && workingVersion != product->downloadedVersion)
            {
                product->downloadedVersion = workingVersion;
                changed = true;
            }
            if (changed)
                s.products.update (s.getDatabase(), *product);
            return changed;
        });
    }

    return insertSampleLibrary (name, juce::URL (folder), productId, {}, coverArt, workingVersion);
}

bool OBDatabase::setSampleLibraryFileUrl (int id, const juce::URL& url)
{
    return changed (false, [&] (OBDatabaseStorage& s)
    {
        auto row = s.sampleLibraries.get (s.getDatabase(), id);
        row.fileUrl = url;
        return s.sampleLibraries.update (s.getDatabase(), row);
    });
}

bool OBDatabase::setSampleLibraryName (int id, const juce::String& name)
{
    return changed (false, [&] (OBDatabaseStorage& s)
    {
        auto row = s.sampleLibraries.get (s.getDatabase(), id);
        row.name = name;
        return s.sampleLibraries.update (s.getDatabase(), row);
    });
}

bool OBDatabase::setSampleLibraryCoverArtUrl (int id, const juce::URL& coverArtUrl)
{
    return changed (false, [&] (OBDatabaseStorage& s)
    {
        auto row = s.sampleLibraries.get (s.getDatabase(), id);
        row.coverArtUrl = coverArtUrl;
        return s.sampleLibraries.update (s.getDatabase(), row);
    });
}

bool OBDatabase::setSampleLibraryProductId (int id, const juce::String& productId)
{
    return changed (false, [&] (OBDatabaseStorage& s)
    {
        auto row = s.sampleLibraries.get (s.getDatabase(), id);
        row.productId = productId;
        return s.sampleLibraries.update (s.getDatabase(), row);
    });
}

bool OBDatabase::setSampleLibraryBookmark (int id, const juce::MemoryBlock& bookmark)
{
    return changed (false, [&] (OBDatabaseStorage& s)
    {
        auto row = s.sampleLibraries.get (s.getDatabase(), id);
        row.appleBookmark = bookmark;
        return s.sampleLibraries.update (s.getDatabase(), row);
    });
}

OBDatabaseSampleLibrary OBDatabase::setSampleLibraryFavorite (int id)
{
    return changed (OBDatabaseSampleLibrary(), [&] (OBDatabaseStorage& s)
    {
        auto row = s.sampleLibraries.selectFirst (s.getDatabase(), "WHERE \"sample_library_id\" = ?", { V ((std::int64_t) id) });
        if (! row)
            return OBDatabaseSampleLibrary();
        row->isFavorite = ! row->isFavorite;
        s.sampleLibraries.update (s.getDatabase(), *row);
        notifyFavouritesChanged();
        return *row;
    });
}

bool OBDatabase::removeSampleLibrary (int id)
{
    return handled (false, [&] (OBDatabaseStorage& s)
    {
        const bool removed = s.sampleLibraries.remove (s.getDatabase(), id) > 0;
        if (removed)
            listeners.call ([id] (Listener& l) { l.sampleLibraryRemovedFromDatabase (id); });
        return removed;
    });
}

std::vector<OBDatabaseSampleLibrary> OBDatabase::librariesInside (const juce::File& folder)
{
    // The folder's own URL, or that URL followed by "/" as a plain prefix:
    // no character of the path acts as a wildcard.
    const auto folderUrl = urlText (juce::URL (folder));
    const auto prefix = folderUrl + "/";
    return storage->sampleLibraries.select (storage->getDatabase(),
        "WHERE \"file_url\" = ? OR substr(\"file_url\", 1, length(?)) = ?",
        { V (utf8 (folderUrl)), V (utf8 (prefix)), V (utf8 (prefix)) });
}

bool OBDatabase::removeMissingSampleLibraries (const juce::File& folder)
{
    return handled (false, [&] (OBDatabaseStorage&)
    {
        const auto libraries = librariesInside (folder);
        std::cout << "Found sample libraries to delete from the database: " << libraries.size() << std::endl;
        ScopedTransaction transaction (*this);
        if (! transaction.isActive())
            return false;
        for (auto& library : libraries)
            removeSampleLibrary (library.id);
        return transaction.commit();
    });
}

bool OBDatabase::updateMovedSampleLibraries (const juce::File& oldFolder, const juce::File& newFolder)
{
    return handled (false, [&] (OBDatabaseStorage&)
    {
        const auto oldText = urlText (juce::URL (oldFolder));
        const auto newText = urlText (juce::URL (newFolder));
        const auto libraries = librariesInside (oldFolder);
        std::cout << "Found sample libraries to update in the database: " << libraries.size() << std::endl;

        ScopedTransaction transaction (*this);
        if (! transaction.isActive())
            return false;
        for (auto& library : libraries)
        {
            const auto text = urlText (library.fileUrl);
            const int position = oldText.isEmpty() ? 0 : text.indexOf (oldText);
            if (position < 0)
                continue;
            const auto moved = text.replaceSection (position, oldText.length(), newText);
            if (moved != text && ! setSampleLibraryFileUrl (library.id, juce::URL (moved)))
                return false;
        }
        return transaction.commit();
    });
}

bool OBDatabase::updateMovedPresetsAndIndex (const juce::File& oldEntry, const juce::File& newEntry, IndexRows indexRows)
{
    if (oldEntry == newEntry)
        return true;

    const ScopedIndexWriter writer (*this);
    return handled (false, [&] (OBDatabaseStorage& s)
    {
        auto& db = s.getDatabase();

        // Plain prefixes: no character of a path acts as a wildcard.
        const char* const inside = "(\"file_url\" = ? OR substr(\"file_url\", 1, length(?)) = ?)";
        const char* const below = "(\"path\" = ? OR substr(\"path\", 1, length(?)) = ?)";
        auto place = [] (const juce::String& text) -> std::vector<OBDatabaseValue>
        {
            return { V (utf8 (text)), V (utf8 (text + "/")), V (utf8 (text + "/")) };
        };
        auto withGeneration = [] (int generation, std::vector<OBDatabaseValue> values)
        {
            values.insert (values.begin(), V ((std::int64_t) generation));
            return values;
        };

        ScopedTransaction transaction (*this);
        if (! transaction.isActive())
            return false;

        const auto oldUrl = urlText (juce::URL (oldEntry)), newUrl = urlText (juce::URL (newEntry));
        const auto presets = s.presets.select (db, std::string ("WHERE ") + inside, place (oldUrl));
        s.presets.removeWhere (db, std::string ("WHERE ") + inside, place (newUrl));
        for (auto row : presets)
        {
            row.fileUrl = juce::URL (newUrl + urlText (row.fileUrl).substring (oldUrl.length()));
            s.presets.update (db, row);
        }

        const int generation = getCurrentSearchIndex();
        const auto oldPath = oldEntry.getFullPathName(), newPath = newEntry.getFullPathName();
        const auto atOrBelow = std::string ("WHERE \"search_index\" = ? AND ") + below;
        std::vector<OBDatabaseSearchIndexFile> rows;
        if (indexRows == IndexRows::follow)
            rows = s.searchIndex.select (db, atOrBelow, withGeneration (generation, place (oldPath)));
        s.searchIndex.removeWhere (db, atOrBelow, withGeneration (generation, place (newPath)));
        s.searchIndex.removeWhere (db, atOrBelow, withGeneration (generation, place (oldPath)));
        for (auto row : rows)
        {
            const auto path = juce::String::fromUTF8 (row.path.c_str());
            row.path = utf8 (newPath + path.substring (oldPath.length()));
            if (path == oldPath)
                row.name = utf8 (getDisplayName (newEntry));
            s.searchIndex.insert (db, row);
        }

        return transaction.commit();
    });
}

//==============================================================================
// Presets

OBDatabasePreset OBDatabase::getPreset (int id)
{
    return handled (OBDatabasePreset(), [&] (OBDatabaseStorage& s) { return s.presets.get (s.getDatabase(), id); });
}

OBDatabasePreset OBDatabase::getPresetByFileUrl (const juce::URL& url)
{
    return handled (OBDatabasePreset(), [&] (OBDatabaseStorage& s)
    {
        auto row = s.presets.selectFirst (s.getDatabase(), "WHERE \"file_url\" = ?", { V (utf8 (urlText (url))) });
        return row ? *row : OBDatabasePreset();
    });
}

juce::Array<OBDatabasePreset> OBDatabase::getAllPresets()
{
    return handled (juce::Array<OBDatabasePreset>(), [&] (OBDatabaseStorage& s)
    {
        return toArray (s.presets.select (s.getDatabase(), "ORDER BY \"preset_id\" ASC"));
    });
}

juce::Array<OBDatabasePreset> OBDatabase::getPresetsForSampleLibrary (int libraryId)
{
    return handled (juce::Array<OBDatabasePreset>(), [&] (OBDatabaseStorage& s)
    {
        return toArray (s.presets.select (s.getDatabase(), "WHERE \"sample_library_id\" = ?", { V ((std::int64_t) libraryId) }));
    });
}

juce::Array<OBDatabasePreset> OBDatabase::getFavoritePresets()
{
    return handled (juce::Array<OBDatabasePreset>(), [&] (OBDatabaseStorage& s)
    {
        return toArray (s.presets.select (s.getDatabase(), "WHERE \"is_favorite\" <> 0 ORDER BY \"name\" COLLATE NOCASE ASC"));
    });
}

int OBDatabase::addOrUpdatePreset (const juce::String& name, const juce::URL& url, int libraryId,
                                   const juce::String& productId, const juce::String& bookmark)
{
    if (urlText (url).isEmpty())
    {
        logFromAnyThread (300, "Tried to call OBDatabase::addOrUpdatePreset with an empty `fileUrl`. Tsk tsk.");
        return -1;
    }

    const auto bookmarkData = decodeBlockText (bookmark);

    bool added = false;
    const int id = changed (-1, [&] (OBDatabaseStorage& s)
    {
        auto row = s.presets.selectFirst (s.getDatabase(), "WHERE \"file_url\" = ?", { V (utf8 (urlText (url))) });
        if (! row)
        {
            OBDatabasePreset preset;
            preset.name = name;
            preset.fileUrl = url;
            preset.productId = productId;
            preset.appleBookmark = bookmarkData;
            preset.sampleLibraryId = libraryId;
            added = true;
            return s.presets.insert (s.getDatabase(), preset);
        }

        // The stored name stays.
        if (bookmarkData.getSize() > 0)
            row->appleBookmark = bookmarkData;
        if (productId.isNotEmpty() && productId != row->productId)
            row->productId = productId;
        if (libraryId >= 0)
            row->sampleLibraryId = libraryId;
        s.presets.update (s.getDatabase(), *row);
        return row->id;
    });

    if (added && id >= 0)
        announceItemAdded (id);
    return id;
}

int OBDatabase::addPresetFile (const juce::File& file, const juce::String& name, juce::String& libraryName,
                               int& libraryId, juce::String& productId)
{
    juce::URL coverArt;
    OBVersionNumber version;

    if (productId.isEmpty() || libraryId == -1)
    {
        const auto parent = file.getParentDirectory();
        if (OBLibraryInfoFile::isSampleLibrary (parent))
        {
            OBVersionNumber noVersion;
            libraryId = addOrUpdateSampleLibrary (parent, libraryName, productId, noVersion);
            if (libraryId < 0)
                return -1;
        }
        else
        {
            OBLibraryInfoFile::read (parent, libraryName, productId, coverArt, version);
        }
    }

    const int product = productNumber (productId);
    if (product > 0 && getProduct (product).productId == -1)
        addOrUpdateProduct (product, libraryName, coverArt, {}, version, {}, {}, -1.0f, {}, -1, 0, {}, false);

    return addOrUpdatePreset (name, juce::URL (file), libraryId, productId, {});
}

OBDatabasePreset OBDatabase::setPresetFavorite (int id)
{
    return changed (OBDatabasePreset(), [&] (OBDatabaseStorage& s)
    {
        auto row = s.presets.selectFirst (s.getDatabase(), "WHERE \"preset_id\" = ?", { V ((std::int64_t) id) });
        if (! row)
            return OBDatabasePreset();
        row->isFavorite = ! row->isFavorite;
        s.presets.update (s.getDatabase(), *row);
        notifyFavouritesChanged();
        return *row;
    });
}

bool OBDatabase::removePreset (int id)
{
    return handled (false, [&] (OBDatabaseStorage& s)
    {
        const bool removed = s.presets.remove (s.getDatabase(), id) > 0;
        listeners.call ([id] (Listener& l) { l.databaseItemChanged (id); });
        return removed;
    });
}

//==============================================================================
// Products

juce::Array<OBDatabaseProduct> OBDatabase::getAllProducts()
{
    return handled (juce::Array<OBDatabaseProduct>(), [&] (OBDatabaseStorage& s)
    {
        return toArray (s.products.select (s.getDatabase(), "ORDER BY \"name\" COLLATE NOCASE ASC"));
    });
}

OBDatabaseProduct OBDatabase::getProduct (int productId)
{
    return handled (OBDatabaseProduct(), [&] (OBDatabaseStorage& s)
    {
        auto row = s.products.selectFirst (s.getDatabase(), "WHERE \"product_id\" = ?", { V ((std::int64_t) productId) });
        return row ? *row : OBDatabaseProduct();
    }, false);
}

int OBDatabase::addOrUpdateProduct (int productId, const juce::String& name, const juce::URL& coverArtUrl,
                                    const OBVersionNumber& latestVersion, const OBVersionNumber& downloadedVersion,
                                    const juce::String& shortDescription, const juce::String& longDescription,
                                    float price, const juce::String& publisherName, int publisherId,
                                    juce::int64 releaseDate, const juce::URL& onlineUrl, bool forPatronsOnly)
{
    if (productId < 0)
        return -1;

    return changed (-1, [&] (OBDatabaseStorage& s)
    {
        auto existing = s.products.selectFirst (s.getDatabase(), "WHERE \"product_id\" = ?", { V ((std::int64_t) productId) });
        OBDatabaseProduct product = existing ? *existing : OBDatabaseProduct();

        product.productId = productId;
        product.forPatronsOnly = forPatronsOnly;
        product.name = name;
        product.shortDescription = shortDescription;
        product.longDescription = longDescription;
        product.publisherName = publisherName;
        // Addresses are copied by construction (see OBStoreTransport::Request::url).
        if (urlText (coverArtUrl).isNotEmpty())   product.coverArtUrl = juce::URL (coverArtUrl);
        if (urlText (onlineUrl).isNotEmpty())     product.onlineUrl = juce::URL (onlineUrl);
        if (price != -1.0f)                       product.price = price;
        if (publisherId != -1)                    product.publisherId = publisherId;
        if (releaseDate != 0)                     product.releaseDate = releaseDate;
        if (! latestVersion.isZero())             product.latestVersion = latestVersion;
        if (! downloadedVersion.isZero())         product.downloadedVersion = downloadedVersion;

        if (existing)
            s.products.update (s.getDatabase(), product);
        else
            s.products.insert (s.getDatabase(), product);
        return productId;
    });
}

bool OBDatabase::removeProduct (int productId)
{
    return handled (false, [&] (OBDatabaseStorage& s)
    {
        s.products.removeWhere (s.getDatabase(), "WHERE \"product_id\" = ?", { V ((std::int64_t) productId) });
        return true;
    });
}

//==============================================================================
// Temporary folders

juce::Array<OBDatabaseTempDirectory> OBDatabase::getAllTempDirectories()
{
    return readTempDirectories().value_or (juce::Array<OBDatabaseTempDirectory>());
}

std::optional<juce::Array<OBDatabaseTempDirectory>> OBDatabase::readTempDirectories()
{
    using Rows = std::optional<juce::Array<OBDatabaseTempDirectory>>;
    return handled (Rows(), [&] (OBDatabaseStorage& s) -> Rows
    {
        return toArray (s.tempDirectories.select (s.getDatabase(), "ORDER BY \"created_at\" ASC"));
    });
}

OBDatabaseTempDirectory OBDatabase::getTempDirectoryByPath (const juce::String& path)
{
    return handled (OBDatabaseTempDirectory(), [&] (OBDatabaseStorage& s)
    {
        auto row = s.tempDirectories.selectFirst (s.getDatabase(), "WHERE \"path\" = ?", { V (utf8 (path)) });
        return row ? *row : OBDatabaseTempDirectory();
    });
}

bool OBDatabase::addTempDirectory (const juce::String& path, juce::int64 createdAt)
{
    const auto time = createdAt >= 0 ? createdAt : juce::Time::currentTimeMillis();
    return changed (false, [&] (OBDatabaseStorage& s)
    {
        auto row = s.tempDirectories.selectFirst (s.getDatabase(), "WHERE \"path\" = ?", { V (utf8 (path)) });
        OBDatabaseTempDirectory folder = row ? *row : OBDatabaseTempDirectory();
        folder.path = path;
        folder.createdAt = time;
        if (row)
            return s.tempDirectories.update (s.getDatabase(), folder);
        return s.tempDirectories.insert (s.getDatabase(), folder) >= 0;
    });
}

juce::Array<OBDatabaseTempDirectory> OBDatabase::getTempDirectoriesOlderThan (juce::RelativeTime age)
{
    const auto limit = juce::Time::currentTimeMillis() - age.inMilliseconds();
    return handled (juce::Array<OBDatabaseTempDirectory>(), [&] (OBDatabaseStorage& s)
    {
        return toArray (s.tempDirectories.select (s.getDatabase(), "WHERE \"created_at\" < ? ORDER BY \"created_at\" ASC",
                                                  { V ((std::int64_t) limit) }));
    });
}

bool OBDatabase::removeTempDirectory (int id)
{
    return handled (false, [&] (OBDatabaseStorage& s) { return s.tempDirectories.remove (s.getDatabase(), id) > 0; });
}
