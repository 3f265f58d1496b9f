/*
 * Chooses the base folder, has the per-user folder created and checked, and on refusal logs
 * whether it could not be made or is not this user's private folder.
 */
#include "model/OBSystemTempFolder.h"
#include "processor/OBLogger.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

juce::File OBSystemTempFolder::get()
{
    auto base = juce::String::fromUTF8 (std::getenv ("TMPDIR"));
    if (! juce::File::isAbsolutePath (base) || ! juce::File (base).isDirectory())
        base = "/tmp";

    const auto userId = (unsigned int) getuid();
    const auto folder = juce::File (base).getChildFile ("Ombrellophone-" + juce::String (userId));

    if (ensurePrivateFolder (folder, userId))
        return folder;
    // Saved at once, because the calls below may overwrite errno before the message is built.
    const int reason = errno;

    // Nothing there: the folder could not be made (a temporary folder that
    // cannot be written), which is not the same fault as someone else's.
    struct stat info {};
    if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        OBLogger::logError ("OBSystemTempFolder::get() cannot create the temporary folder " + folder.getFullPathName()
                            + " (" + juce::String (std::strerror (reason)) + "): is " + base + " read-only?");
    else
        OBLogger::logError ("OBSystemTempFolder::get() refuses the temporary folder " + folder.getFullPathName()
                            + ": it is not a private folder of this user.");
    return {};
}

bool OBSystemTempFolder::ensurePrivateFolder (const juce::File& folder, unsigned int ownerUserId)
{
    const auto path = folder.getFullPathName();
    if (path.isEmpty())
        return false;

    const char* rawPath = path.toRawUTF8();

    // An existing entry is no failure yet; the checks below decide whether it can be used.
    if (::mkdir (rawPath, 0700) != 0 && errno != EEXIST)
        return false;

    struct stat info {};
    // lstat looks at a link itself, so a link to a folder fails the S_ISDIR test.
    if (::lstat (rawPath, &info) != 0)
        return false;

    if (! S_ISDIR (info.st_mode) || info.st_uid != (uid_t) ownerUserId)
        return false;

    // The umask can also take bits from a new folder's mode. The mask includes the setuid, setgid
    // and sticky bits, so 02700 is reset as well as 0755.
    if ((info.st_mode & 07777) != 0700 && ::chmod (rawPath, 0700) != 0)
        return false;

    return true;
}
