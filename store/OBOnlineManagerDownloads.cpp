// The download side of the store client: the download address, the download
// on a task of its own, and the installation of every library the archive
// holds into the sample-library folder, with the clean-up of older versions
// after an update.
//
// Locks: downloadsLock guards `downloads`. The download threads take it only
// in progress(); a task is never destroyed while it is held, since
// destroying a task waits for its thread.
#include "store/OBOnlineManager.h"
#include "model/OBAsciiCase.h"

#include "files/OBFileManager.h"
#include "files/OBTrash.h"
#include "files/OBLibraryManager.h"
#include "library/OBDatabase.h"
#include "model/OBPathHelpers.h"
#include "model/OBValueHelpers.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"
#include "store/OBStoreDownloadTask.h"
#include "store/OBStoreJson.h"
#include "store/OBStoreProduct.h"
#include "store/OBStoreTransport.h"

namespace
{
    // The address's last path segment, decoded, as a plain file name: a
    // server's text never names a place outside the sample-library folder.
    juce::String downloadFileName (const juce::URL& address)
    {
        auto name = juce::URL::removeEscapeChars (address.getFileName());
        name = name.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
        name = juce::File::createLegalFileName (name);
        if (name.isEmpty() || name == "." || name == "..")
            name = "download.zip";
        return name;
    }

    juce::File newArchiveFile()
    {
        const auto folder = getTempFolder();
        if (folder == juce::File())
            return {};
        for (;;)
        {
            const auto candidate = folder.getChildFile ("temp_" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".zip");
            if (! candidate.exists())
                return candidate;
        }
    }

    // Renames the folder, or copies it where the two lie on different file
    // systems (the private temporary folder often does).
    bool moveFolder (const juce::File& source, const juce::File& destination, OBLibraryManager::Work& work)
    {
        if (source.moveFileTo (destination))
            return true;
        if (destination.exists() || ! OBLibraryManager::copyDirectoryIntoPlace (source, destination, work))
            return false;
        source.deleteRecursively();
        return true;
    }

    // The work of an installation: the free space read as the file manager
    // reads it for its own installs.
    OBLibraryManager::Work installWork (OBAudioProcessor* processor)
    {
        OBLibraryManager::Work work;
        if (processor != nullptr)
            work.freeSpace = processor->getFileManager().getLibraryManager().getFreeSpaceReader();
        return work;
    }

    // A failure's text with what the work found wrong after it (a full disk).
    juce::String withReason (const juce::String& failure, const OBLibraryManager::Work& work)
    {
        return work.error.isEmpty() ? failure : failure + ". " + work.error;
    }

    // The folder's name without the bracketed number a taken name gave it
    // ("Lib(2).obbundle" is "Lib.obbundle"); the name itself when it has none.
    juce::String withoutFreeNameNumber (const juce::File& folder)
    {
        const auto name = folder.getFileName();
        const auto matches = getRegexMatches (".+(\\([0-9]+\\)).+", name);
        return matches.size() < 2 ? name : name.replace (matches[1], "");
    }

    // Moves every file of the older version that the newer one does not hold
    // at the same place (the user's own presets and samples saved into the
    // library) into the newer version's folder. Returns how many moved.
    int carryOverOwnFiles (const juce::File& older, const juce::File& newer)
    {
        int moved = 0;
        for (auto& file : older.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        {
            const auto target = getChildFileLiterally (newer, file.getRelativePathFrom (older));
            if (target.exists() || target.isSymbolicLink() || ! target.getParentDirectory().createDirectory().wasOk())
                continue;
            if (file.moveFileTo (target))
                ++moved;
        }
        return moved;
    }

    // What ended a failed download, after the status code: the status alone
    // (200 for a connection cut off halfway) says nothing of it.
    juce::String describeFailure (OBStoreDownloadTask::Failure failure, int status, const juce::File& target)
    {
        using Failure = OBStoreDownloadTask::Failure;
        const auto folder = target.getParentDirectory().getFullPathName();
        switch (failure)
        {
            case Failure::noConnection: return ". The store's server could not be reached.";
            case Failure::timedOut:     return status > 0 ? ". The store's server stopped sending the file."
                                                          : ". The store's server did not answer in time.";
            case Failure::cutOff:       return ". The connection was cut off before the whole file arrived.";
            case Failure::notWritten:   return ". The file could not be written to " + folder + ".";
            case Failure::diskFull:     return ". The disk is full: the file could not be written to " + folder + ".";
            case Failure::none:         break;
        }
        return {};
    }

    bool isArchive (const juce::File& file)
    {
        const auto extension = file.getFileExtension();
        return OBAsciiCase::equal (extension, ".zip") || OBAsciiCase::equal (extension, ".oblibrary");
    }
}

//==============================================================================
juce::File OBOnlineManager::getSampleLibraryFolder() const
{
    return processor != nullptr ? processor->getFileManager().getLibraryManager().getSampleLibraryDirectory() : juce::File();
}

int OBOnlineManager::getNumDownloads() const
{
    const juce::ScopedLock l (downloadsLock);
    return (int) downloads.size();
}

void OBOnlineManager::requestDownloadUrl (const juce::String& productId, bool replacesOlderVersions)
{
    const auto url = makeStoreUrl ("/api/products/" + juce::URL::addEscapeChars (productId, false) + "/download-url")
                         .withParameter ("k", makeRequestKey());
    // The product page closed before the address came: it starts nothing.
    const auto round = downloadsCleared;
    addressRequests.add (productId);
    makeApiRequest (url, false, false, [this, productId, replacesOlderVersions, round]
                                       (bool success, int status, const juce::String& body, const juce::String& error,
                                        const juce::StringPairArray& headers)
    {
        if (round != downloadsCleared)
            return;
        addressRequests.remove (addressRequests.indexOf (productId));
        handleDownloadUrlResponse (productId, replacesOlderVersions, success, status, body, error, headers);
    });
}

void OBOnlineManager::handleDownloadUrlResponse (const juce::String& productId, bool replacesOlderVersions, bool success,
                                                 int status, const juce::String& body, const juce::String& error,
                                                 const juce::StringPairArray&)
{
    if (! success || status != 200)
    {
        notifyDownloadFinished (false, productId, "Unable to find a download URL for this sample library. " + error);
        return;
    }

    const auto parsed = OBStoreJson::parse (body);
    if (parsed.isArray() || parsed.getDynamicObject() == nullptr)
    {
        notifyDownloadFinished (false, productId, "Unable to parse a download URL for this sample library. ");
        return;
    }

    const auto address = parsed.getProperty ("url", {}).toString();
    if (address.isEmpty())
    {
        notifyDownloadFinished (false, productId, "Unable to find a download URL for this sample library. ");
        return;
    }

    const juce::URL url (address);
    auto record = std::make_unique<DownloadRecord>();
    record->libraryFile = getChildFileLiterally (getSampleLibraryFolder(), downloadFileName (url));
    record->productId = productId;
    record->targetFile = newArchiveFile();
    record->replacesOlderVersions = replacesOlderVersions;
    record->sha256 = OBAsciiCase::toLower (parsed.getProperty ("sha256", {}).toString().trim());
    if (auto product = getProductById (productId))
    {
        record->title = product->title;
        record->version = product->latestVersion;
    }

    if (record->targetFile == juce::File())
    {
        notifyDownloadFinished (false, productId, "Unable to download the file: there is no temporary folder.");
        return;
    }

    OBStoreDownloadTask::Options options;
    options.url = juce::URL (url);
    options.target = record->targetFile;
    options.listener = this;
    options.loopbackTrustAnchor = getTrustAnchor();
    options.connectTimeoutMs = connectTimeoutMs.load();
    options.stallTimeoutMs = stallTimeoutMs.load();
    options.computeChecksum = record->sha256.isNotEmpty();

    const juce::ScopedLock l (downloadsLock);
    ++pendingWork;
    auto task = std::make_unique<OBStoreDownloadTask> (options);
    record->taskSerial = task->getSerial();
    record->task = std::move (task);
    downloads.push_back (std::move (record));
}

//==============================================================================
void OBOnlineManager::progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    std::weak_ptr<int> life = alive;
    auto* self = this;

    const juce::ScopedLock l (downloadsLock);
    for (auto& record : downloads)
    {
        if (record->task.get() != task)
            continue;
        juce::MessageManager::callAsync ([life, self, id = record->productId, bytesDownloaded, totalLength]
        {
            if (life.lock() != nullptr && ! self->isShuttingDown.load())
                self->notifyDownloadProgress (id, (double) bytesDownloaded / (double) totalLength);
        });
    }
}

void OBOnlineManager::finished (juce::URL::DownloadTask* task, bool success)
{
    auto* ours = dynamic_cast<OBStoreDownloadTask*> (task);
    const auto serial = ours != nullptr ? ours->getSerial() : (juce::int64) 0;
    const auto target = task->getTargetLocation();
    const auto status = task->statusCode();
    const auto failure = ours != nullptr ? ours->getFailure() : OBStoreDownloadTask::Failure::none;
    const auto checksum = ours != nullptr ? ours->getChecksum() : juce::String();

    std::weak_ptr<int> life = alive;
    auto* self = this;
    juce::MessageManager::callAsync ([life, self, serial, target, status, success, failure, checksum]
    {
        if (life.lock() != nullptr && ! self->isShuttingDown.load())
            self->handleDownloadFinished (serial, target, status, success, failure, checksum);
    });
}

void OBOnlineManager::handleDownloadFinished (juce::int64 serial, const juce::File& target, int status, bool success,
                                              OBStoreDownloadTask::Failure failure, const juce::String& checksum)
{
    std::unique_ptr<DownloadRecord> failed;   // destroyed after the lock is let go
    const juce::ScopedLock l (downloadsLock);

    auto found = std::find_if (downloads.begin(), downloads.end(), [&] (const std::unique_ptr<DownloadRecord>& r)
    {
        return ! r->handled && ((serial != 0 && r->taskSerial == serial) || r->targetFile.getFullPathName() == target.getFullPathName());
    });
    if (found == downloads.end())
    {
        OBLogger::logError ("Unable to find information about the download that just finished.");
        return;
    }

    auto& record = **found;
    record.handled = true;
    --pendingWork;
    const auto productId = record.productId;

    if (! success)
    {
        failed = std::move (*found);
        downloads.erase (found);
        notifyDownloadFinished (false, productId, "Unable to download the file. Status code: " + juce::String (status)
                                                      + describeFailure (failure, status, target));
        return;
    }

    // Nothing is unpacked from an archive that is not the one the store named.
    if (record.sha256.isNotEmpty() && checksum != record.sha256)
    {
        target.deleteFile();
        failed = std::move (*found);
        downloads.erase (found);
        notifyDownloadFinished (false, productId, "The downloaded file is damaged: its checksum does not match the store's.");
        return;
    }

    int installed = 0;
    extractionFolders.clear();
    try
    {
        unzipAndInstall (target, record.title, productId, record.version, installed, installSearchDepth);
    }
    catch (const DownloadHandlingError& e)
    {
        OBLogger::logError (e.getMessage());
        notifyDownloadFinished (false, productId, e.getMessage());
        target.deleteRecursively();
    }

    if (installed < 1)
    {
        notifyDownloadFinished (false, productId, "Zip file was empty: " + record.libraryFile.getFullPathName());
    }
    else
    {
        if (record.replacesOlderVersions)
        {
            updateCleanUp (productId, record.version);
            refreshProductFromDatabase (productId.getIntValue());
        }
        else if (auto product = getProductById (productId); product != nullptr && processor != nullptr)
        {
            // The version the database recorded for the download: the next
            // catalogue answer writes the product back, and would otherwise
            // write the version it held before.
            const auto row = processor->getDatabase().getProduct (productId.getIntValue());
            if (row.id != -1)
                product->installedVersion = row.downloadedVersion;
        }
        notifyDownloadFinished (true, productId, {});
    }

    // What was unpacked and not installed goes whatever the outcome: a failed
    // or empty archive leaves nothing behind in the temporary folder.
    for (auto& folder : extractionFolders)
        folder.deleteRecursively();
    extractionFolders.clear();
    target.deleteFile();
}

void OBOnlineManager::clearDownloads()
{
    std::vector<std::unique_ptr<DownloadRecord>> records;
    {
        const juce::ScopedLock l (downloadsLock);
        records.swap (downloads);
    }

    // The addresses still to come are cancelled with the downloads.
    ++downloadsCleared;
    juce::StringArray cancelled;
    cancelled.swapWith (addressRequests);
    for (auto& record : records)
    {
        if (record->handled)
            continue;
        --pendingWork;
        cancelled.add (record->productId);
    }

    // Outside the lock: a download thread may be waiting on it in progress().
    for (auto& record : records)
        if (record->task != nullptr && ! record->handled)
            record->targetFile.deleteFile();
    records.clear();

    for (auto& id : cancelled)
        notifyDownloadFinished (false, id, "Download cancelled.");
}

//==============================================================================
void OBOnlineManager::unzipAndInstall (const juce::File& archive, const juce::String& libraryName, const juce::String& productId,
                                       const OBVersionNumber& version, int& installedLibraryCount, int depth)
{
    if (depth <= 0 || ! isArchive (archive))
        return;

    const auto folder = archive.getParentDirectory().getNonexistentChildFile ("tmpDir", "", true);
    const auto failure = "Unable to unzip downloaded file to " + folder.getFullPathName();
    if (! folder.createDirectory().wasOk())
        throw DownloadHandlingError (failure);
    extractionFolders.add (folder);

    auto work = installWork (processor);
    if (! OBLibraryManager::extractArchiveInto (archive, folder, work))
        throw DownloadHandlingError (withReason (failure, work));

    archive.deleteFile();
    installLibraryFolder (folder, libraryName, productId, version, installedLibraryCount, depth - 1);
}

void OBOnlineManager::installLibraryFolder (const juce::File& folder, const juce::String& libraryName, const juce::String& productId,
                                            const OBVersionNumber& version, int& installedLibraryCount, int depth)
{
    if (folder.isDirectory() && OBLibraryManager::isInstallableLibraryFolder (folder))
    {
        auto name = folder.getFileNameWithoutExtension();
        if (installedLibraryCount >= 1)
            name << "_" << (installedLibraryCount + 2);

        const auto libraries = getSampleLibraryFolder();
        libraries.createDirectory();
        // The name comes from the archive: one beginning with "~" is a name
        // there, never a home folder ("./" keeps the framework's numbering).
        const auto destination = libraries.getNonexistentChildFile (name.startsWithChar ('~') ? "./" + name : name,
                                                                    ".obbundle", true);

        auto work = installWork (processor);
        if (libraries == juce::File() || ! moveFolder (folder, destination, work))
            throw DownloadHandlingError (withReason ("Unable to move directory from " + folder.getFullPathName() + " to "
                                                    + destination.getFullPathName(), work));

        if (folder != destination && folder.exists())
            folder.deleteRecursively();

        if (processor != nullptr)
        {
            auto& database = processor->getDatabase();
            auto rowName = libraryName;
            auto rowProduct = productId;
            auto rowVersion = version;
            const auto rowId = database.addOrUpdateSampleLibrary (destination, rowName, rowProduct, rowVersion);
            if (auto product = getProductById (productId))
                product->installedLibraries.add (database.getSampleLibrary (rowId));
        }

        ++installedLibraryCount;
        return;
    }

    // The listing in name order: the same archive installs the same way on
    // every file system.
    auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    children.sort();
    for (auto& child : children)
    {
        if (child.isSymbolicLink())
            continue;
        try
        {
            if (child.isDirectory())
                installLibraryFolder (child, libraryName, productId, version, installedLibraryCount, depth - 1);
            else
                unzipAndInstall (child, libraryName, productId, version, installedLibraryCount, depth - 1);
        }
        catch (const DownloadHandlingError&)
        {
            folder.deleteRecursively();
            throw;
        }
    }
}

//==============================================================================
void OBOnlineManager::updateCleanUp (const juce::String& productId, const OBVersionNumber& version)
{
    if (processor == nullptr)
        return;
    auto& database = processor->getDatabase();
    const auto libraries = getSampleLibraryFolder();

    // Only folders inside the sample-library folder are deleted or renamed: a
    // row may name any folder of the user's.
    auto ours = [&libraries] (const juce::File& f)
    {
        return libraries != juce::File() && OBLibraryManager::isReallyInside (f, libraries);
    };

    const auto rows = database.getSampleLibrariesForProduct (productId);

    // The folder of the newer version that takes an older one's place: the
    // one whose plain name is the older folder's, else the only one there is.
    auto newerFolderFor = [&rows, &version, &ours] (const juce::File& older)
    {
        juce::Array<juce::File> newer;
        for (auto& row : rows)
        {
            const auto folder = row.fileUrl.isLocalFile() ? row.fileUrl.getLocalFile() : juce::File();
            if (! (row.version < version) && folder.isDirectory() && ours (folder) && folder != older)
            {
                if (withoutFreeNameNumber (folder) == older.getFileName())
                    return folder;
                newer.add (folder);
            }
        }
        return newer.size() == 1 ? newer.getFirst() : juce::File();
    };

    juce::Array<int> gone;
    for (auto& row : rows)
    {
        if (! (row.version < version) || ! row.fileUrl.isLocalFile())
            continue;
        const auto path = row.fileUrl.getLocalFile();
        const bool present = path.getFullPathName().isNotEmpty() && path.exists() && ours (path);

        // What the user saved into the older version stays with the library;
        // only what the newer version brings replaces it. The rest goes to
        // the trash rather than away for good.
        if (const auto newer = present ? newerFolderFor (path) : juce::File(); newer != juce::File())
            if (const auto kept = carryOverOwnFiles (path, newer); kept > 0)
                OBLogger::logInfo ("updateCleanUp(): " + juce::String (kept) + " files of the user's moved from "
                                   + path.getFullPathName() + " to " + newer.getFullPathName());
        if (! present || OBTrash::moveToTrash (path))
            gone.add (row.id);
    }
    for (auto id : gone)
        database.removeSampleLibrary (id);

    for (auto& row : database.getSampleLibrariesForProduct (productId))
    {
        if (! row.fileUrl.isLocalFile())
            continue;
        const auto path = row.fileUrl.getLocalFile();
        const auto plain = withoutFreeNameNumber (path);
        if (plain == path.getFileName() || ! ours (path))
            continue;

        const auto renamed = getChildFileLiterally (path.getParentDirectory(), plain);
        if (! renamed.exists() && path.moveFileTo (renamed))
        {
            database.setSampleLibraryFileUrl (row.id, juce::URL (renamed));
            // A cover inside the folder moved with it.
            if (row.coverArtUrl.isLocalFile() && row.coverArtUrl.getLocalFile().isAChildOf (path))
                database.setSampleLibraryCoverArtUrl (row.id, juce::URL (renamed.getChildFile (
                                                          row.coverArtUrl.getLocalFile().getRelativePathFrom (path))));
        }
    }
}
