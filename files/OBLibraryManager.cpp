#include "files/OBLibraryManager.h"
#include "files/OBFileNameCase.h"
#include "files/OBRegularFile.h"
#include "files/OBTrash.h"
#include "library/OBDatabase.h"
#include "library/OBLibraryInfoFile.h"
#include "model/OBPathHelpers.h"
#include "processor/OBLogger.h"
#include "shell/OBApplicationProperties.h"

#include <cerrno>
#include <csignal>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>
#include <zip.h>
#include <cstring>
#include <cstdlib>

namespace
{
    constexpr const char* sampleLibraryUrlKey = "sampleLibraryUrl";
    constexpr juce::int64 tempFolderLifetimeMs = 172800000;   // 48 hours

    // The path with every link resolved; empty when it does not exist.
    juce::String realPathOf (const juce::File& f)
    {
        char buffer[PATH_MAX];
        if (f.getFullPathName().isEmpty() || ::realpath (f.getFullPathName().toRawUTF8(), buffer) == nullptr)
            return {};
        return juce::String::fromUTF8 (buffer);
    }

    bool pathIsInside (const juce::String& path, const juce::String& root)
    {
        if (root.isEmpty() || path.isEmpty())
            return false;
        if (root == "/")
            return path.length() > 1;
        return path.startsWith (root + "/");
    }

    juce::String userProfilePath()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    }

    // A stored folder text as a path: "%USERPROFILE%" is the home folder and
    // either separator divides names.
    juce::File folderFromText (const juce::String& text)
    {
        return OBLibraryManager::resolveFolderText (text);
    }

    // An archive entry's name as a relative path inside the unpacking folder,
    // or an empty text when the name would lead anywhere else: absolute
    // names, drive letters and ".." are refused. Either separator divides
    // names (archives made on Windows use "\").
    juce::String safeEntryPath (const juce::String& name)
    {
        const auto path = name.replaceCharacter ('\\', '/');
        if (path.startsWithChar ('/'))
            return {};
        if (path.length() >= 2 && path[1] == ':' && juce::CharacterFunctions::isLetter (path[0]))
            return {};

        juce::StringArray parts;
        parts.addTokens (path, "/", "");
        juce::StringArray kept;
        for (const auto& part : parts)
        {
            if (part == "..")
                return {};
            if (part.isNotEmpty() && part != ".")
                kept.add (part);
        }
        return kept.joinIntoString ("/");
    }

    // An archive opened with libzip, which reads zip64 archives and more
    // than 65,535 entries (the framework's reader stops at its 16-bit entry
    // count and drops the rest without a word).
    struct Archive
    {
        ~Archive()
        {
            if (zip != nullptr)
                zip_discard (zip);
        }

        zip_t* zip = nullptr;
        juce::MemoryBlock data;   // an archive read from an address
    };

    bool openArchive (const juce::URL& address, Archive& archive)
    {
        int error = 0;
        if (address.isLocalFile())
        {
            OBRegularFile::Descriptor descriptor (address.getLocalFile());
            if (! descriptor.isOpen())
                return false;
            const int fd = descriptor.release();
            archive.zip = zip_fdopen (fd, 0, &error);
            if (archive.zip == nullptr)
                ::close (fd);
            return archive.zip != nullptr;
        }

        auto web = address.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress));
        if (web == nullptr)
            return false;
        web->readIntoMemoryBlock (archive.data);

        zip_error_t zipError;
        zip_error_init (&zipError);
        auto* source = zip_source_buffer_create (archive.data.getData(), archive.data.getSize(), 0, &zipError);
        if (source != nullptr)
        {
            archive.zip = zip_open_from_source (source, ZIP_RDONLY, &zipError);
            if (archive.zip == nullptr)
                zip_source_free (source);
        }
        zip_error_fini (&zipError);
        return archive.zip != nullptr;
    }

    struct EntryInfo
    {
        juce::String name;           // empty when the name is not valid UTF-8
        bool validName = false;
        bool isLink = false;
        juce::int64 size = 0, compressedSize = 0;
        juce::Time modified;
    };

    // The name as the system that made the archive showed it: UTF-8 when the
    // entry says so or its bytes are valid UTF-8 (the macOS Finder sets no
    // flag), else code page 437 (Windows tools), turned into UTF-8; accented
    // letters composed (a Mac writes them as a letter and a combining
    // accent, which the browser would show apart and searches would miss).
    // Presets that name the other form still find their samples
    // (OBFileNameCase).
    bool readEntryInfo (zip_t* zip, zip_uint64_t index, EntryInfo& info)
    {
        zip_stat_t st;
        zip_stat_init (&st);
        if (zip_stat_index (zip, index, ZIP_FL_ENC_GUESS, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0
            || (st.valid & ZIP_STAT_SIZE) == 0 || (st.valid & ZIP_STAT_COMP_SIZE) == 0)
            return false;

        const auto rawLength = std::strlen (st.name);
        info.validName = rawLength < (size_t) std::numeric_limits<int>::max()
                         && juce::CharPointer_UTF8::isValidString (st.name, (int) rawLength);
        info.name = info.validName ? OBFileNameCase::withComposedLetters (juce::String::fromUTF8 (st.name, (int) rawLength))
                                   : juce::String();
        info.size = (juce::int64) juce::jmin (st.size, (zip_uint64_t) std::numeric_limits<juce::int64>::max());
        info.compressedSize = (juce::int64) juce::jmin (st.comp_size, (zip_uint64_t) std::numeric_limits<juce::int64>::max());
        info.modified = (st.valid & ZIP_STAT_MTIME) != 0 ? juce::Time ((juce::int64) st.mtime * 1000) : juce::Time();

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes (zip, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX)
            info.isLink = ((attributes >> 16) & S_IFMT) == S_IFLNK;
        return true;
    }

    // Bytes written so far of all there are to write, for the progress of
    // long work.
    struct Tally
    {
        const OBLibraryManager::Work& work;
        juce::int64 total = 0, done = 0;

        // Counts written bytes; false once the work is to stop.
        bool add (juce::int64 bytes)
        {
            done += bytes;
            work.report (total > 0 ? (double) done / (double) total : 1.0);
            return ! work.stopRequested();
        }
    };

    bool writeAll (int fd, const char* data, juce::int64 size)
    {
        for (juce::int64 done = 0; done < size;)
        {
            const auto w = ::write (fd, data + done, (size_t) (size - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
        return true;
    }

    bool unpackEntry (zip_t* zip, zip_uint64_t index, const EntryInfo& entry, const juce::File& folder,
                      const juce::String& realFolder, const juce::String& relativePath, Tally& tally)
    {
        const auto target = getChildFileLiterally (folder, relativePath);
        const bool isFolder = entry.name.endsWithChar ('/') || entry.name.endsWithChar ('\\');

        if (isFolder)
            return target.createDirectory().wasOk() && pathIsInside (realPathOf (target), realFolder);

        const auto parent = target.getParentDirectory();
        if (! parent.createDirectory().wasOk())
            return false;
        const auto realParent = realPathOf (parent);
        if (realParent != realFolder && ! pathIsInside (realParent, realFolder))
            return false;

        if (target.isDirectory() || (target.existsAsFile() && ! target.deleteFile()))
            return false;

        auto* in = zip_fopen_index (zip, index, 0);
        if (in == nullptr)
            return false;

        // Never more than the entry says it holds: the free space was
        // checked against the sizes the archive declares. Written straight
        // to the descriptor: the framework's stream syncs the disk on every
        // flush, which takes minutes over tens of thousands of files.
        juce::int64 written = 0;
        const int fd = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        bool ok = fd >= 0;
        {
            juce::HeapBlock<char> buffer (1 << 16);
            while (ok)
            {
                const auto n = zip_fread (in, buffer.get(), 1 << 16);
                if (n < 0)
                    ok = false;
                if (n <= 0)
                    break;
                written += n;
                ok = written <= entry.size && writeAll (fd, buffer.get(), n) && tally.add (n);
            }
        }
        if (fd >= 0 && ::close (fd) != 0)
            ok = false;
        // Closing reports a checksum that does not match.
        ok = zip_fclose (in) == 0 && ok && written == entry.size;

        if (! ok)
            return false;

        if (entry.modified != juce::Time())
            target.setLastModificationTime (entry.modified);
        return true;
    }

    // Unpacks one entry into the folder, or leaves it out (logged) when it
    // must not be written: a name that is not valid UTF-8 (it would become a
    // file name that the framework's text functions read past the end of,
    // each time the folder is listed), a name leading outside the folder, a
    // link. False only when an entry that may be written could not be.
    bool unpackSafeEntry (zip_t* zip, zip_uint64_t index, const EntryInfo& entry, const juce::File& folder,
                          const juce::String& realFolder, Tally& tally)
    {
        if (! entry.validName)
        {
            OBLogger::logWarning ("unzipLibraryToTempDir: skipped an entry whose name is not valid UTF-8.");
            return true;
        }
        if (entry.name.isEmpty())
            return true;

        const auto relativePath = safeEntryPath (entry.name);
        if (relativePath.isEmpty())
        {
            OBLogger::logWarning ("unzipLibraryToTempDir: skipped the entry \"" + entry.name
                                  + "\": it names a place outside the library.");
            return true;
        }
        if (entry.isLink)
        {
            OBLogger::logWarning ("unzipLibraryToTempDir: skipped the link entry \"" + entry.name + "\".");
            return true;
        }

        return unpackEntry (zip, index, entry, folder, realFolder, relativePath, tally);
    }

    // What copyFolderContent does with a child of the source: copy it as a
    // file or a folder, or skip it (with the reason for the log).
    enum class CopyKind { file, folder, skip };

    CopyKind copyKindOf (const juce::File& child, const juce::String& realRoot, juce::String& why)
    {
        if (child.isSymbolicLink())
        {
            const auto real = realPathOf (child);
            if (! pathIsInside (real, realRoot) || juce::File (real).isDirectory())
            {
                why = "it leads to a folder or out of the library";
                return CopyKind::skip;
            }
        }
        if (child.isDirectory())
            return CopyKind::folder;

        // A FIFO would block the copy for ever; a device could be endless.
        struct stat st {};
        if (::stat (child.getFullPathName().toRawUTF8(), &st) == 0 && ! S_ISREG (st.st_mode))
        {
            why = "it is not a regular file";
            return CopyKind::skip;
        }
        return CopyKind::file;
    }

    // The bytes copyFolderContent would copy.
    juce::int64 contentSize (const juce::File& source, const juce::String& realRoot)
    {
        juce::int64 total = 0;
        juce::String why;
        for (const auto& child : source.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        {
            const auto kind = copyKindOf (child, realRoot, why);
            if (kind == CopyKind::folder)
                total += contentSize (child, realRoot);
            else if (kind == CopyKind::file)
                total += juce::jmax ((juce::int64) 0, child.getSize());
        }
        return total;
    }

    // One file, in chunks, without the disk sync the framework's stream makes
    // at every flush; the target is replaced, never followed when a link.
    bool copyFile (const juce::File& source, const juce::File& target, Tally& tally)
    {
        OBRegularFile::Descriptor in (source);
        if (! in.isOpen() || target.isDirectory() || (target.existsAsFile() && ! target.deleteFile()))
            return false;

        const int fd = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        bool ok = fd >= 0;
        juce::HeapBlock<char> buffer (1 << 16);
        while (ok)
        {
            const auto n = ::read (in.get(), buffer.get(), 1 << 16);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                ok = n == 0;
                break;
            }
            ok = writeAll (fd, buffer.get(), n) && tally.add (n);
        }
        if (fd >= 0 && ::close (fd) != 0)
            ok = false;
        if (! ok)
            target.deleteFile();
        else
            target.setLastModificationTime (source.getLastModificationTime());
        return ok;
    }

    bool copyFolderContent (const juce::File& source, const juce::File& target, const juce::String& realRoot, Tally& tally)
    {
        if (target.isSymbolicLink())
            return false;
        if (! target.isDirectory() && (target.exists() || ! target.createDirectory().wasOk()))
            return false;

        bool ok = true;
        for (const auto& child : source.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        {
            if (tally.work.stopRequested())
                return false;

            const auto destination = getChildFileLiterally (target, child.getFileName());
            juce::String why;
            const auto kind = copyKindOf (child, realRoot, why);

            if (kind == CopyKind::skip)
                OBLogger::logWarning ("Not copying " + child.getFullPathName() + ": " + why + ".");
            else if (kind == CopyKind::folder)
                ok = copyFolderContent (child, destination, realRoot, tally) && ok;
            else if (! copyFile (child, destination, tally))
                ok = false;
        }
        return ok;
    }

    // A copy into the sample-library folder is made in a hidden folder beside
    // its target and renamed into place once whole: a program killed in the
    // middle leaves no half library that the browsers and the next rescan
    // would take for an installed one. The name holds the copying process's
    // id and machine, so that what a dead process left can be told from a
    // copy still being made by another program (on a shared folder, by
    // another machine).
    constexpr const char* unfinishedCopyMark = ".installing-";

    juce::String thisProcessName()
    {
        return juce::String ((int) ::getpid()) + "@" + juce::SystemStats::getComputerName();
    }

    juce::File unfinishedCopyFolderFor (const juce::File& target)
    {
        return getChildFileLiterally (target.getParentDirectory(),
                                      "." + target.getFileName() + unfinishedCopyMark + thisProcessName());
    }

    // The id of the process of this machine that was making this unfinished
    // copy; 0 when the name is not one of ours or names another machine.
    int unfinishedCopyOwner (const juce::String& name)
    {
        const auto mark = name.lastIndexOf (unfinishedCopyMark);
        if (! name.startsWithChar ('.') || mark < 1)
            return 0;
        const auto owner = name.substring (mark + (int) std::strlen (unfinishedCopyMark));
        const auto digits = owner.upToFirstOccurrenceOf ("@", false, false);
        if (owner.fromFirstOccurrenceOf ("@", false, false) != juce::SystemStats::getComputerName()
            || digits.isEmpty() || digits.length() > 9 || ! digits.containsOnly ("0123456789"))
            return 0;
        return digits.getIntValue();
    }

    // Removes the unfinished copies in the folder whose process is gone.
    void removeUnfinishedCopies (const juce::File& folder)
    {
        if (! folder.isDirectory())
            return;
        for (const auto& child : folder.findChildFiles (juce::File::findDirectories, false, ".*"))
        {
            const auto owner = unfinishedCopyOwner (child.getFileName());
            if (owner <= 0 || child.isSymbolicLink())
                continue;
            const bool ownerRuns = ::kill ((pid_t) owner, 0) == 0 || errno != ESRCH;
            if (ownerRuns)
                continue;
            OBLogger::logInfo ("Removing the unfinished copy " + child.getFullPathName() + " left by a program that stopped.");
            if (! child.deleteRecursively())
                OBLogger::logError ("Unable to delete the unfinished copy " + child.getFullPathName());
        }
    }

    // The one folder an unpacked folder holds besides the Finder's metadata
    // (its hidden folder file and "__MACOSX"); an empty file when it holds
    // any other file or more than one folder.
    juce::File singleTopFolder (const juce::File& folder)
    {
        juce::File top;
        for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        {
            const auto name = child.getFileName();
            if (name == ".DS_Store" || name == "__MACOSX")
                continue;
            if (! child.isDirectory() || top != juce::File())
                return {};
            top = child;
        }
        return top;
    }

    juce::String megabytes (juce::int64 bytes)
    {
        return juce::String ((double) bytes / (1024.0 * 1024.0), 1) + " MB";
    }

    // The archive's name without its extension: the name of its installed folder.
    juce::String archiveBaseName (const juce::URL& archive);

    juce::String fileNameOf (const juce::URL& url)
    {
        if (url.isLocalFile())
            return url.getLocalFile().getFileName();
        return url.getFileName().fromLastOccurrenceOf ("/", false, false);
    }

    juce::String archiveBaseName (const juce::URL& archive)
    {
        const auto fileName = fileNameOf (archive);
        auto base = fileName.containsChar ('.') ? fileName.upToLastOccurrenceOf (".", false, false) : fileName;
        if (base.isEmpty() || base == "." || base == "..")
            base = fileName.isEmpty() || fileName == "." || fileName == ".." ? juce::String ("Library") : fileName;
        return base;
    }
}

//==============================================================================
OBLibraryManager::OBLibraryManager (OBApplicationProperties& s, OBDatabase& d, Hooks h)
    : settings (s), database (d), hooks (std::move (h)),
      sampleLibraryFolder (getDefaultSampleLibraryFolder()),
      defaultSampleLibraryFolder (sampleLibraryFolder),
      defaultBundleFile (sampleLibraryFolder.getChildFile ("Tarnwell.obbundle"))
{
}

//==============================================================================
bool OBLibraryManager::isSampleLibrary (const juce::File& file)   { return OBLibraryInfoFile::isSampleLibrary (file); }
bool OBLibraryManager::isPresetFile (const juce::File& file)      { return file.getFileExtension().equalsIgnoreCase (".obpreset"); }

juce::File OBLibraryManager::presetListFolder (const juce::File& preset)
{
    const auto parent = preset.getParentDirectory();
    auto folder = parent;
    // The list reaches presets up to presetListDepth folders below its own.
    for (int up = 0; up <= presetListDepth && folder != folder.getParentDirectory();
         ++up, folder = folder.getParentDirectory())
        if (isSampleLibrary (folder))
            return folder;
    return parent;
}

bool OBLibraryManager::isInstallableLibraryFolder (const juce::File& folder)
{
    if (! folder.isDirectory())
        return false;
    if (folder.getChildFile (OBLibraryInfoFile::fileName).existsAsFile())
        return true;
    for (const auto& child : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (isPresetFile (child))
            return true;
    return false;
}

bool OBLibraryManager::writeLibraryInfoFile (const juce::File& folder, const juce::String& name, const juce::String& productId,
                                             const juce::URL& coverArt, const OBVersionNumber& version)
{
    return OBLibraryInfoFile::write (folder, name, productId, coverArt, version);
}

void OBLibraryManager::readLibraryInfoFile (const juce::File& folder, juce::String& name, juce::String& productId,
                                            juce::URL& coverArt, OBVersionNumber& version)
{
    OBLibraryInfoFile::read (folder, name, productId, coverArt, version);
}

//==============================================================================
bool OBLibraryManager::isReallyInside (const juce::File& file, const juce::File& folder)
{
    const auto realFolder = realPathOf (folder);
    if (realFolder.isEmpty() || file.getFullPathName().isEmpty())
        return false;

    // Resolve the nearest existing ancestor; the names below it are plain.
    auto existing = file.getParentDirectory();
    juce::String rest = file.getFileName();
    while (! existing.exists() && existing.getParentDirectory() != existing)
    {
        rest = existing.getFileName() + "/" + rest;
        existing = existing.getParentDirectory();
    }

    const auto realParent = realPathOf (existing);
    if (realParent.isEmpty())
        return false;
    return pathIsInside ((realParent == "/" ? "" : realParent) + "/" + rest, realFolder);
}

juce::int64 OBLibraryManager::freeSpaceOf (const juce::File& folder)
{
    struct statvfs info {};
    if (::statvfs (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return -1;
    return (juce::int64) info.f_bavail * (juce::int64) info.f_frsize;
}

juce::String OBLibraryManager::checkFreeSpace (juce::int64 bytes, const juce::File& folder, const FreeSpaceReader& freeSpace,
                                               const juce::String& what)
{
    if (! freeSpace)
        return {};

    auto existing = folder;
    while (! existing.isDirectory() && existing.getParentDirectory() != existing)
        existing = existing.getParentDirectory();

    const auto available = freeSpace (existing);
    if (available < 0)
        return {};

    const bool huge = bytes > std::numeric_limits<juce::int64>::max() / 2;
    const auto needed = huge ? bytes : bytes + bytes / 100 + freeSpaceMarginBytes;
    if (! huge && needed <= available)
        return {};

    return "Not enough free space to " + what + ": it needs " + megabytes (needed) + " and " + megabytes (available)
         + " are free in " + existing.getFullPathName() + ".";
}

juce::File OBLibraryManager::unzipLibraryToTempDir (const juce::URL& archive)
{
    Work work;
    return unzipLibraryToTempDir (archive, work);
}

juce::File OBLibraryManager::unzipLibraryToTempDir (const juce::URL& archive, const FreeSpaceReader& freeSpace)
{
    Work work;
    work.freeSpace = freeSpace;
    return unzipLibraryToTempDir (archive, work);
}

juce::File OBLibraryManager::unzipLibraryToTempDir (const juce::URL& archive, Work& work)
{
    const auto addressText = archive.toString (false);
    const auto shownName = archive.isLocalFile() ? archive.getLocalFile().getFullPathName() : addressText;
    work.error.clear();

    if (archive.isLocalFile())
    {
        const auto file = archive.getLocalFile();
        if (file.getFullPathName().isNotEmpty() && ! OBRegularFile::isReadable (file))
        {
            OBLogger::logError ("unzipLibraryToTempDir could not find file: " + addressText);
            work.error = "The library archive " + shownName + " could not be found.";
            return {};
        }
    }

    const auto folder = createTempDirectory();
    if (folder == juce::File())
    {
        work.error = "Unable to make a temporary folder to unpack " + shownName + " into.";
        return {};
    }

    // The log keeps its texts; the user reads why, without the function's name.
    auto fail = [&folder, &work] (const juce::String& message, const juce::String& forUser = {})
    {
        OBLogger::logError (message);
        work.error = forUser.isNotEmpty() ? forUser : message.fromFirstOccurrenceOf ("unzipLibraryToTempDir: ", false, false);
        folder.deleteRecursively();
        return juce::File();
    };
    const auto unreadable = "The library archive " + shownName + " could not be read whole: nothing of it was installed.";

    Archive zip;
    if (! openArchive (archive, zip))
        return fail ("Unable to open file: " + addressText, "Unable to open the library archive " + shownName + ".");

    // Every entry is known before anything is written: an archive that
    // cannot be read whole is refused, never installed in part.
    const auto count = zip_get_num_entries (zip.zip, 0);
    if (count < 0)
        return fail ("unzipLibraryToTempDir: Could not decompress file.", unreadable);

    std::vector<EntryInfo> entries ((size_t) count);
    juce::int64 total = 0;
    bool expandsTooFar = false;
    for (zip_int64_t i = 0; i < count; ++i)
    {
        auto& entry = entries[(size_t) i];
        if (! readEntryInfo (zip.zip, (zip_uint64_t) i, entry))
            return fail ("unzipLibraryToTempDir: Could not decompress file.", unreadable);

        total = entry.size > std::numeric_limits<juce::int64>::max() - total ? std::numeric_limits<juce::int64>::max()
                                                                            : total + entry.size;
        expandsTooFar = expandsTooFar || entry.size / maxExpansionRatio > entry.compressedSize;
    }

    const auto bomb = [&] (const juce::String& name)
    {
        return "The archive " + name + " is refused: an entry expands more than " + juce::String (maxExpansionRatio)
             + " times and the archive would unpack to " + megabytes (total) + ".";
    };
    if (expandsTooFar && total >= expansionCheckedFromBytes)
        return fail ("unzipLibraryToTempDir: " + bomb (addressText), bomb (shownName));

    const auto noRoom = checkFreeSpace (total, folder.getParentDirectory(), work.freeSpace, "unpack " + shownName);
    if (noRoom.isNotEmpty())
        return fail ("unzipLibraryToTempDir: " + noRoom);

    const auto realFolder = realPathOf (folder);
    Tally tally { work, total };

    for (zip_int64_t i = 0; i < count; ++i)
    {
        if (! unpackSafeEntry (zip.zip, (zip_uint64_t) i, entries[(size_t) i], folder, realFolder, tally))
        {
            if (work.stopRequested())
                return fail ("unzipLibraryToTempDir: Unpacking " + addressText + " was stopped.", "Unpacking " + shownName + " was stopped.");
            return fail ("unzipLibraryToTempDir: Could not decompress file.", unreadable);
        }
    }

    OBLogger::logInfo ("Found " + juce::String (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size())
                       + " files within library file.");

    // One top folder (besides the Finder's metadata) holds the library. A
    // library inside a further folder of its own (an archive of a download
    // folder, "Strings 1.2/Strings/...") is taken out of that one too: left
    // there it would be opened as a library of no presets (a library's
    // presets are not listed from the folder around it), and installed as
    // a library wrapped round the real one.
    auto holder = folder;
    for (auto top = singleTopFolder (holder); top != juce::File(); top = singleTopFolder (holder))
    {
        if (holder != folder && (isSampleLibrary (holder) || ! isSampleLibrary (top)))
            break;

        // Both folders lie in the temporary folder: the top folder is renamed
        // into place (a copy would sync each of possibly tens of thousands of
        // files to the disk); copied only where renaming fails.
        const auto unique = getUniqueTempDirectory();
        const bool moved = unique != juce::File() && ::rename (top.getFullPathName().toRawUTF8(), unique.getFullPathName().toRawUTF8()) == 0;
        if (! moved && (unique == juce::File() || ! copyDirectory (top, unique)))
        {
            if (holder != folder)
                holder.deleteRecursively();
            return fail ("unzipLibraryToTempDir: could not copy the library out of " + holder.getFullPathName());
        }

        holder.deleteRecursively();
        holder = unique;
    }
    return holder;
}

bool OBLibraryManager::copyDirectory (const juce::File& source, const juce::File& target)
{
    Work work;
    return copyDirectory (source, target, work);
}

bool OBLibraryManager::copyDirectory (const juce::File& source, const juce::File& target, Work& work)
{
    work.error.clear();
    if (! source.isDirectory() || target.getFullPathName().isEmpty())
        return false;

    if (target == source || isReallyInside (target, source))
    {
        OBLogger::logError ("Unable to copy the folder " + source.getFullPathName() + " into itself.");
        work.error = "Unable to copy the folder " + source.getFullPathName() + " into itself.";
        return false;
    }

    const auto realSource = realPathOf (source);
    Tally tally { work, contentSize (source, realSource) };

    work.error = checkFreeSpace (tally.total, target, work.freeSpace, "copy " + source.getFullPathName());
    if (work.error.isNotEmpty())
    {
        OBLogger::logError (work.error);
        return false;
    }

    const bool existed = target.exists();
    if (copyFolderContent (source, target, realSource, tally))
        return true;

    if (work.error.isEmpty())
        work.error = work.stopRequested() ? "Copying " + source.getFullPathName() + " was stopped."
                                          : "Unable to copy " + source.getFullPathName() + " to " + target.getFullPathName() + ".";
    if (! existed)
        target.deleteRecursively();
    return false;
}

bool OBLibraryManager::copyDirectoryIntoPlace (const juce::File& source, const juce::File& target, Work& work)
{
    removeUnfinishedCopies (target.getParentDirectory());
    const auto unfinished = unfinishedCopyFolderFor (target);
    if (unfinished.exists() && ! unfinished.deleteRecursively())
        return false;
    if (! copyDirectory (source, unfinished, work))
    {
        // The user knows the folder the copy was to become, not the hidden
        // one it was made in.
        work.error = work.error.replace (unfinished.getFullPathName(), target.getFullPathName());
        return false;
    }

    // Another program may have taken the name meanwhile: it is not
    // replaced.
    if (target.exists() || ::rename (unfinished.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        OBLogger::logError ("Unable to move the copy of " + source.getFullPathName() + " to " + target.getFullPathName());
        work.error = "Unable to copy " + source.getFullPathName() + " to " + target.getFullPathName() + ".";
        unfinished.deleteRecursively();
        return false;
    }
    return true;
}

juce::File OBLibraryManager::getInstallTargetForFolder (const juce::File& parent, const juce::String& name)
{
    // A bundle keeps its extension last ("Strings (0).obbundle"): after it,
    // the copy would be neither a bundle nor a library.
    const juce::String bundleExtension (".obbundle");
    const bool bundle = name.length() > bundleExtension.length() && name.endsWithIgnoreCase (bundleExtension);
    const auto stem = bundle ? name.dropLastCharacters (bundleExtension.length()) : name;
    const auto extension = bundle ? name.getLastCharacters (bundleExtension.length()) : juce::String();

    auto target = getChildFileLiterally (parent, name);
    for (int number = 0; target.exists(); ++number)
        target = getChildFileLiterally (parent, stem + " (" + juce::String (number) + ")" + extension);
    return target;
}

juce::File OBLibraryManager::getInstallTargetForArchive (const juce::File& parent, const juce::String& base)
{
    auto target = getChildFileLiterally (parent, base);
    if (! target.exists())
        return target;

    // A name that already ends in a bracketed number counts on from it.
    auto prefix = base;
    int number = 1;
    const auto open = base.lastIndexOfChar ('('), close = base.lastIndexOfChar (')');
    if (base.trimEnd().endsWithChar (')') && open > 0 && close > open + 1
        && base.substring (open + 1, close).containsOnly ("0123456789"))
    {
        number = base.substring (open + 1, close).getIntValue();
        prefix = base.substring (0, open).trimEnd();
    }

    do
        target = getChildFileLiterally (parent, prefix + " (" + juce::String (++number) + ")");
    while (target.exists());
    return target;
}

//==============================================================================
PresetLoadResult OBLibraryManager::installLibrary (const juce::URL& library, const juce::URL& libraryAddress,
                                                   bool installIntoLibrary, bool reuseCurrentState, int loadOrigin)
{
    if (installIntoLibrary && library.isLocalFile() && library.getLocalFile().getFullPathName().isNotEmpty())
    {
        Work work;
        work.freeSpace = freeSpaceReader;
        return openPreparedLibrary (prepareLibraryFolder (library, libraryAddress, sampleLibraryFolder, work),
                                    reuseCurrentState, loadOrigin);
    }
    return openLibraryFolder (library, libraryAddress, reuseCurrentState, loadOrigin);
}

OBLibraryManager::PreparedLibrary OBLibraryManager::prepareLibraryFolder (const juce::URL& library, const juce::URL& libraryAddress,
                                                                          const juce::File& installFolder, Work& work)
{
    PreparedLibrary prepared;
    prepared.requested = library;
    prepared.libraryAddress = libraryAddress;

    const auto source = library.isLocalFile() ? library.getLocalFile() : juce::File();
    if (source.getFullPathName().isEmpty())
        return prepared;

    if (installFolder == juce::File() || (! installFolder.isDirectory() && ! installFolder.createDirectory().wasOk()))
    {
        OBLogger::logError ("Unable to create directory " + library.toString (false) + ".");
        prepared.error = "Unable to create the sample-library folder " + installFolder.getFullPathName() + ".";
        return prepared;
    }

    const auto target = getInstallTargetForFolder (installFolder, source.getFileName());
    if (! copyDirectoryIntoPlace (source, target, work))
    {
        OBLogger::logError ("Unable to copy directory " + library.toString (false) + " to directory " + target.getFullPathName());
        prepared.error = work.error;
        return prepared;
    }

    prepared.folder = target;
    prepared.installed = true;
    return prepared;
}

OBLibraryManager::PreparedLibrary OBLibraryManager::prepareLibraryFile (const juce::URL& archive, const juce::File& installFolder,
                                                                        Work& work)
{
    PreparedLibrary prepared;
    prepared.requested = prepared.libraryAddress = archive;
    prepared.isArchive = true;
    prepared.base = archiveBaseName (archive);

    // Unpacking is the first half of the work when a copy follows.
    const bool installing = installFolder != juce::File();
    Work unpacking = work;
    if (installing && work.progress)
        unpacking.progress = [&work] (double f) { work.report (0.5 * f); };

    const auto unpacked = unzipLibraryToTempDir (archive, unpacking);
    work.error = unpacking.error;
    if (unpacked == juce::File())
    {
        prepared.error = work.error;
        return prepared;
    }

    prepared.folder = unpacked;
    if (! installing)
        return prepared;

    const auto target = getInstallTargetForArchive (installFolder, prepared.base);

    // Moved when the temporary folder shares the sample-library folder's file
    // system; copied otherwise.
    bool installed = installFolder.isDirectory()
                  && ::rename (unpacked.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    if (! installed)
    {
        Work copying = work;
        if (work.progress)
            copying.progress = [&work] (double f) { work.report (0.5 + 0.5 * f); };
        installed = copyDirectoryIntoPlace (unpacked, target, copying);
        work.error = copying.error;
        if (installed)
            unpacked.deleteRecursively();
    }

    if (installed)
    {
        prepared.folder = target;
        prepared.installed = true;
        prepared.libraryAddress = juce::URL (target);
        work.report (1.0);
        return prepared;
    }

    // Not installed: opened from its temporary folder, unless the work was
    // stopped, which leaves nothing behind.
    prepared.error = work.error;
    if (work.stopRequested())
    {
        unpacked.deleteRecursively();
        prepared.folder = juce::File();
    }
    return prepared;
}

PresetLoadResult OBLibraryManager::openPreparedLibrary (const PreparedLibrary& prepared, bool reuseCurrentState, int loadOrigin)
{
    PresetLoadResult result;
    result.requestedFile = prepared.requested;

    if (prepared.failed())
        return result;

    if (prepared.installed)
    {
        result.resultingFile = juce::URL (prepared.folder);
        if (prepared.isArchive)
        {
            juce::String name = prepared.base, productId;
            OBVersionNumber version;
            database.addOrUpdateSampleLibrary (prepared.folder, name, productId, version);
        }
    }
    else if (prepared.isArchive)
    {
        result.fromTemporaryFolder = true;
        if (prepared.folder.exists())
            database.touchTempDirectory (prepared.folder.getFullPathName());
    }

    result.loaded = openLibraryFolder (juce::URL (prepared.folder), prepared.libraryAddress, reuseCurrentState, loadOrigin).loaded;
    return result;
}

void OBLibraryManager::discardPreparedLibrary (const PreparedLibrary& prepared)
{
    if (prepared.isArchive && ! prepared.installed && prepared.folder != juce::File()
        && prepared.folder.isAChildOf (getTempFolder()))
        prepared.folder.deleteRecursively();
}

PresetLoadResult OBLibraryManager::openLibraryFolder (const juce::URL& library, const juce::URL& libraryAddress,
                                                      bool reuseCurrentState, int loadOrigin)
{
    PresetLoadResult result;
    result.requestedFile = library;

    if (! library.isLocalFile() || library.getLocalFile().getFullPathName().isEmpty())
        return result;

    addPresetsToSearchIndex (library.getLocalFile());

    if (libraryPresets.size() == 1)
    {
        if (hooks.loadPresetFile)
            result.loaded = hooks.loadPresetFile (libraryPresets.getFirst(), libraryAddress, libraryPresets,
                                                  reuseCurrentState, loadOrigin).loaded;
    }
    else if (libraryPresets.isEmpty())
    {
        OBLogger::logError ("The library " + library.toString (false) + " was found to be empty!");
        const auto folder = library.getLocalFile();
        if (hooks.reportError)
            hooks.reportError ("The library " + folder.getFullPathName()
                               + (folder.isDirectory() ? " holds no preset." : " could not be found."));
    }
    else
    {
        if (hooks.showPresetChooser)
            hooks.showPresetChooser (libraryPresets, libraryAddress);
        result.loaded = true;
    }

    return result;
}

PresetLoadResult OBLibraryManager::installLibraryFile (const juce::URL& archive, bool installIntoLibrary,
                                                       bool reuseCurrentState, int loadOrigin)
{
    Work work;
    work.freeSpace = freeSpaceReader;
    const auto installFolder = installIntoLibrary ? sampleLibraryFolder : juce::File();
    return openPreparedLibrary (prepareLibraryFile (archive, installFolder, work), reuseCurrentState, loadOrigin);
}

void OBLibraryManager::addPresetsToSearchIndex (const juce::File& libraryFolder)
{
    libraryPresets.clear();

    for (const auto& file : findPresetsAndLibraries (libraryFolder, 2))
    {
        if (! file.getFileExtension().equalsIgnoreCase (".obpreset"))
            continue;

        libraryPresets.add (juce::URL (file));

        const OBDatabase::ScopedIndexWriter indexWriter (database);
        const int generation = database.getCurrentSearchIndex();
        database.removeFromSearchIndex (generation, file.getFullPathName());
        if (database.insertSearchIndexFile (generation, file.getFullPathName(), file.getFileNameWithoutExtension(), 2) < 0)
            OBLogger::logError ("The database class was unable to add preset to the search index.");
    }
}

//==============================================================================
void OBLibraryManager::loadSampleLibraryDirectory()
{
    defaultSampleLibraryFolder = getDefaultSampleLibraryFolder();
    sampleLibraryFolder = defaultSampleLibraryFolder;

    juce::String stored;
    if (auto* file = settings.getUserSettings())
        stored = file->getValue (sampleLibraryDirectoryKey, {});

    const auto chosen = folderFromText (stored);
    if (chosen == juce::File())
        locationStatus = locationNeverChosen;
    else
        sampleLibraryFolder = chosen;

    // A file where the folder was cannot hold libraries either.
    if (sampleLibraryFolder == juce::File() || ! sampleLibraryFolder.isDirectory())
    {
        if (sampleLibraryFolder != defaultSampleLibraryFolder)
            locationStatus = locationMissing;
        else
            sampleLibraryFolder.createDirectory();
    }

    defaultBundleFile = sampleLibraryFolder.getChildFile ("Tarnwell.obbundle");
    removeUnfinishedCopies (sampleLibraryFolder);
}

juce::File OBLibraryManager::resolveFolderText (const juce::String& text)
{
    const auto path = text.replace ("%USERPROFILE%", userProfilePath()).replaceCharacter ('\\', '/');
    if (path.isEmpty())
        return {};
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

void OBLibraryManager::setSampleLibraryDirectory (const juce::String& folderText, const juce::String& addressText)
{
    const auto folder = folderFromText (folderText);
    const auto address = addressText.isNotEmpty() ? addressText : juce::URL (folder).toString (false);

    if (auto* file = settings.getUserSettings())
    {
        file->setValue (sampleLibraryDirectoryKey, folderText);
        file->setValue (sampleLibraryUrlKey, address);
    }

    sampleLibraryFolder = folder;
    settings.saveIfNeeded();

    if (hooks.sampleLibraryDirectoryChanged)
        hooks.sampleLibraryDirectoryChanged (sampleLibraryFolder.getFullPathName());

    locationStatus = locationFine;
}

void OBLibraryManager::cleanUpTempFolder()
{
    OBLogger::logInfo ("Cleaning up the temp folder");

    const auto tempRoot = getTempFolder();
    const auto oldest = juce::Time::currentTimeMillis() - tempFolderLifetimeMs;

    // Without the records nothing tells a folder still in use from one left
    // behind: nothing is deleted until a start-up that can read them.
    const auto rows = database.readTempDirectories();
    if (! rows)
    {
        OBLogger::logWarning ("The temporary folders could not be read from the database: none is deleted.");
        return;
    }

    juce::StringArray recorded;
    for (const auto& row : *rows)
    {
        const auto dir = juce::File::isAbsolutePath (row.path) ? juce::File (row.path) : juce::File();
        bool forget = false;

        if (row.createdAt < oldest)
        {
            OBLogger::logInfo ("About to delete the temporary directory: " + row.path);
            if (dir != juce::File() && dir.exists())
            {
                // Only folders of the program's own temporary folder are deleted.
                if (tempRoot == juce::File() || ! isReallyInside (dir, tempRoot))
                {
                    OBLogger::logWarning ("The temporary directory " + row.path
                                          + " is not inside the program's temporary folder: it is left alone.");
                    forget = true;
                }
                else if (! dir.deleteRecursively())
                {
                    OBLogger::logError ("Unable to delete the directory: " + row.path);
                }
            }
        }

        if (forget || dir == juce::File() || ! dir.exists())
        {
            if (! forget)
                OBLogger::logInfo ("The temporary directory " + row.path + "no longer exists. Removing record from database.");
            const juce::ScopedLock storageLock (database.getStorageLock());
            database.removeTempDirectory (row.id);
        }
        else
        {
            recorded.add (row.path);
        }
    }

    // An unpacking that never finished (the program was killed, or the
    // machine lost power) left its folder unrecorded: removed once it has
    // not changed for as long as a recorded folder is kept.
    if (tempRoot == juce::File())
        return;
    // The store's downloads and their unpacking folders are left the same way.
    auto leftBehind = tempRoot.findChildFiles (juce::File::findDirectories, false, "temp_*");
    leftBehind.addArray (tempRoot.findChildFiles (juce::File::findDirectories, false, "tmpDir*"));
    leftBehind.addArray (tempRoot.findChildFiles (juce::File::findFiles, false, "temp_*.zip"));
    for (const auto& dir : leftBehind)
    {
        if (dir.isSymbolicLink() || recorded.contains (dir.getFullPathName())
            || dir.getLastModificationTime().toMilliseconds() >= oldest)
            continue;
        OBLogger::logInfo ("Deleting the unrecorded temporary directory: " + dir.getFullPathName());
        if (! dir.deleteRecursively())
            OBLogger::logError ("Unable to delete the directory: " + dir.getFullPathName());
    }
}

//==============================================================================
PresetLoadResult OBLibraryManager::openLibraryFromBundle (const juce::Array<OBDatabaseSampleLibrary>& installedLibraries)
{
    if (installedLibraries.size() == 1)
        return hooks.loadFileWithInstallPrompt ? hooks.loadFileWithInstallPrompt (installedLibraries.getFirst().fileUrl, false, false, 3)
                                               : PresetLoadResult();

    PresetLoadResult result;
    if (installedLibraries.isEmpty())
        return result;

    if (hooks.showLibraryChooser && hooks.showLibraryChooser (installedLibraries))
    {
        result.loaded = true;
        return result;
    }

    OBLogger::logError ("We tried to load a sample library that has more than one sample library, but because there were "
                        "multiple sample libraries within that product, we need to show the choose product library dialog. "
                        "Unfortunately, the editor is not open, so we can't.");
    return result;
}

bool OBLibraryManager::isLibraryInUse (const juce::String& productId)
{
    const auto preset = hooks.getCurrentPreset ? hooks.getCurrentPreset() : juce::URL();
    const auto library = hooks.getCurrentLibrary ? hooks.getCurrentLibrary() : juce::URL();
    const auto presetText = preset.toString (false), libraryText = library.toString (false);

    if (presetText.isEmpty())
        return false;

    for (const auto& row : database.getSampleLibrariesForProduct (productId))
    {
        const auto rowText = row.fileUrl.toString (false);
        if (rowText.isEmpty())
            continue;
        if (rowText == presetText || rowText == libraryText)
            return true;
        if (! row.fileUrl.isLocalFile())
            continue;

        const auto folder = row.fileUrl.getLocalFile();
        if ((preset.isLocalFile() && preset.getLocalFile().isAChildOf (folder))
            || (library.isLocalFile() && library.getLocalFile().isAChildOf (folder)))
            return true;
    }
    return false;
}

bool OBLibraryManager::uninstallLibrary (const juce::String& productId)
{
    bool allRemoved = true;
    for (const auto& row : database.getSampleLibrariesForProduct (productId))
    {
        const auto folder = row.fileUrl.isLocalFile() ? row.fileUrl.getLocalFile() : juce::File();
        if (! deleteLibraryFiles (folder, row))
            allRemoved = false;
    }

    const auto text = productId.trim();
    if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.getIntValue() <= 0)
        return false;

    // A library still on disk keeps its product.
    if (! allRemoved)
        return false;

    return database.removeProduct (text.getIntValue());
}

bool OBLibraryManager::deleteLibraryFiles (const juce::File& folder, const OBDatabaseSampleLibrary& row)
{
    auto target = folder;
    if (row.id > 0 && row.fileUrl.toString (false).isNotEmpty() && row.fileUrl.isLocalFile())
        target = row.fileUrl.getLocalFile();

    // The library's cover image lives inside its folder and goes to the trash
    // with it; a cover path leading anywhere else is never deleted.
    if (! OBTrash::moveToTrash (target))
        return false;

    return database.removeSampleLibrary (row.id);
}

bool OBLibraryManager::moveLibraryToTrash (const juce::String& path)
{
    const juce::File item (path);
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! OBTrash::moveToTrash (item))
        return false;
    return database.removeMissingSampleLibraries (item);
}

//==============================================================================
bool OBLibraryManager::extractArchiveInto (const juce::File& archiveFile, const juce::File& folder,
                                           const FreeSpaceReader& freeSpace)
{
    Work work;
    work.freeSpace = freeSpace;
    return extractArchiveInto (archiveFile, folder, work);
}

bool OBLibraryManager::extractArchiveInto (const juce::File& archiveFile, const juce::File& folder, Work& work)
{
    work.error.clear();
    Archive zip;
    if (! openArchive (juce::URL (archiveFile), zip))
        return true;   // no archive: nothing to extract

    const auto realFolder = realPathOf (folder);
    if (realFolder.isEmpty())
        return false;

    // Every entry is known, and the limits checked, before anything is written.
    const auto count = zip_get_num_entries (zip.zip, 0);
    if (count < 0)
        return false;
    std::vector<EntryInfo> entries ((size_t) count);
    juce::int64 total = 0;
    bool expandsTooFar = false;
    for (zip_int64_t i = 0; i < count; ++i)
    {
        auto& entry = entries[(size_t) i];
        if (! readEntryInfo (zip.zip, (zip_uint64_t) i, entry))
            return false;
        total = entry.size > std::numeric_limits<juce::int64>::max() - total ? std::numeric_limits<juce::int64>::max()
                                                                            : total + entry.size;
        expandsTooFar = expandsTooFar || entry.size / maxExpansionRatio > entry.compressedSize;
    }
    const auto shownName = archiveFile.getFullPathName();
    if (expandsTooFar && total >= expansionCheckedFromBytes)
        work.error = "The archive " + shownName + " is refused: an entry expands more than "
                   + juce::String (maxExpansionRatio) + " times and the archive would unpack to " + megabytes (total) + ".";
    else
        work.error = checkFreeSpace (total, folder, work.freeSpace, "unpack " + shownName);
    if (work.error.isNotEmpty())
    {
        OBLogger::logError ("extractArchiveInto: " + work.error);
        return false;
    }

    Tally tally { work, total };
    for (zip_int64_t i = 0; i < count; ++i)
        if (! unpackSafeEntry (zip.zip, (zip_uint64_t) i, entries[(size_t) i], folder, realFolder, tally))
            return false;
    return true;
}
