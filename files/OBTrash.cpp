#include "files/OBTrash.h"
#include "model/OBPathHelpers.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    bool pathExists (const juce::File& f)
    {
        struct stat info;
        return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0;
    }

    bool makePrivateFolder (const juce::File& folder)
    {
        if (folder.isDirectory())
            return true;
        if (! folder.getParentDirectory().createDirectory().wasOk())
            return false;
        return ::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0 || folder.isDirectory();
    }

    // Percent-encodes every byte outside the unreserved set; "/" stays.
    juce::String encodePath (const juce::String& path)
    {
        juce::String out;
        const char* bytes = path.toRawUTF8();
        for (auto* p = bytes; *p != 0; ++p)
        {
            const auto c = (unsigned char) *p;
            if (juce::CharacterFunctions::isLetterOrDigit ((char) c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
                out << (char) c;
            else
                out << "%" << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
        }
        return out;
    }
}

namespace
{
    // Writes the info file and renames the item into the trash folder.
    // 0 when moved, else the errno of the failed rename (or -1).
    int moveInto (const juce::File& item, const juce::File& trash)
    {
        const auto filesFolder = trash.getChildFile ("files");
        const auto infoFolder = trash.getChildFile ("info");

        if (! makePrivateFolder (trash) || ! makePrivateFolder (filesFolder) || ! makePrivateFolder (infoFolder))
            return -1;

        const auto baseName = item.getFileName();
        const auto text = "[Trash Info]\nPath=" + encodePath (item.getFullPathName())
                        + "\nDeletionDate=" + juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S") + "\n";

        for (int attempt = 0; attempt < 1000; ++attempt)
        {
            const auto name = attempt == 0 ? baseName : baseName + "." + juce::String (attempt + 1);
            const auto infoFile = getChildFileLiterally (infoFolder, name + ".trashinfo");
            const auto target = getChildFileLiterally (filesFolder, name);

            // The info file is created exclusively first: it reserves the name.
            const int fd = ::open (infoFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
            if (fd < 0)
            {
                if (errno == EEXIST)
                    continue;
                return -1;
            }

            const auto* bytes = text.toRawUTF8();
            const auto length = strlen (bytes);
            const bool written = ::write (fd, bytes, length) == (ssize_t) length;
            ::close (fd);

            if (! written || pathExists (target))
            {
                infoFile.deleteFile();
                if (! written)
                    return -1;
                continue;
            }

            if (std::rename (item.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
            {
                const int error = errno;
                infoFile.deleteFile();
                return error != 0 ? error : -1;
            }
            return 0;
        }
        return -1;
    }

    // The top folder of the file system holding the item (its mount point),
    // or the item itself when it is one. The folders above the item are
    // walked where they really are: a link on the way (a folder in the home
    // linked onto another disk) is not the top of that disk.
    juce::File topFolderOf (const juce::File& item)
    {
        struct stat info;
        if (::lstat (item.getFullPathName().toRawUTF8(), &info) != 0)
            return {};

        char buffer[PATH_MAX];
        if (::realpath (item.getParentDirectory().getFullPathName().toRawUTF8(), buffer) == nullptr)
            return {};

        auto top = item;
        const juce::File realParent (juce::String::fromUTF8 (buffer));
        for (auto parent = realParent; parent != top; parent = parent.getParentDirectory())
        {
            struct stat parentInfo;
            if (::stat (parent.getFullPathName().toRawUTF8(), &parentInfo) != 0 || parentInfo.st_dev != info.st_dev)
                break;
            top = parent;
        }
        return top;
    }

    // "$top/.Trash-<uid>", created private; refused when it is a link or
    // belongs to someone else.
    juce::File topTrashFolder (const juce::File& top)
    {
        const auto folder = top.getChildFile (".Trash-" + juce::String ((int) ::getuid()));
        if (! folder.exists() && ::mkdir (folder.getFullPathName().toRawUTF8(), 0700) != 0)
            return {};

        struct stat info;
        if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::getuid())
            return {};
        return folder;
    }
}

juce::File OBTrash::getHomeTrashFolder()
{
    const auto dataHome = juce::String::fromUTF8 (std::getenv ("XDG_DATA_HOME"));
    if (juce::File::isAbsolutePath (dataHome))
        return juce::File (dataHome).getChildFile ("Trash");

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/Trash");
}

bool OBTrash::moveToTrash (const juce::File& item)
{
    if (item == juce::File() || ! pathExists (item))
        return true;

    const auto trash = getHomeTrashFolder();

    // The trash itself (or a folder holding it) cannot go into the trash.
    if (trash == item || trash.isAChildOf (item))
        return false;

    const int error = moveInto (item, trash);
    if (error != EXDEV)
        return error == 0;

    // On another file system: that file system's own trash folder.
    const auto top = topFolderOf (item);
    if (top == juce::File() || top == item)
        return false;
    const auto topTrash = topTrashFolder (top);
    return topTrash != juce::File() && ! topTrash.isAChildOf (item) && moveInto (item, topTrash) == 0;
}
