#include "files/OBEntryMove.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
 #define RENAME_NOREPLACE (1 << 0)
#endif

namespace
{
    bool statEntry (const juce::File& f, struct stat& info)
    {
        return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0;
    }

    // 0, or the errno of the refused rename. EINVAL or ENOSYS: the file
    // system or the kernel does not know the flag.
    int renameWithoutReplacing (const char* from, const char* to)
    {
       #ifdef SYS_renameat2
        if (::syscall (SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
            return 0;
        return errno;
       #else
        juce::ignoreUnused (from, to);
        return ENOSYS;
       #endif
    }
}

bool OBEntryMove::move (const juce::File& source, const juce::File& destination)
{
    const auto from = source.getFullPathName();
    const auto to = destination.getFullPathName();
    if (from.isEmpty() || to.isEmpty())
        return false;

    struct stat sourceInfo;
    if (! statEntry (source, sourceInfo))
        return false;
    if (from == to)
        return true;

    struct stat destinationInfo;
    if (statEntry (destination, destinationInfo))
    {
        // Only the source itself under another letter case: the rename is a
        // change of case on a file system that folds it. Two links of one
        // file are two entries (a rename between them would do nothing).
        const bool sameEntry = destinationInfo.st_dev == sourceInfo.st_dev && destinationInfo.st_ino == sourceInfo.st_ino;
        if (! sameEntry || ! from.equalsIgnoreCase (to))
            return false;
        return std::rename (from.toRawUTF8(), to.toRawUTF8()) == 0;
    }

    const int error = renameWithoutReplacing (from.toRawUTF8(), to.toRawUTF8());
    if (error == 0)
        return true;
    if (error != EINVAL && error != ENOSYS)
        return false;

    // A file system without the flag: a hard link takes the destination's
    // name only when it is free; the source's name is then dropped. Folders
    // cannot be linked: for them the check just made has to do.
    if (! S_ISDIR (sourceInfo.st_mode))
    {
        if (::link (from.toRawUTF8(), to.toRawUTF8()) != 0)
            return false;
        if (::unlink (from.toRawUTF8()) == 0)
            return true;
        ::unlink (to.toRawUTF8());
        return false;
    }

    return ! statEntry (destination, destinationInfo) && std::rename (from.toRawUTF8(), to.toRawUTF8()) == 0;
}
