#include "files/OBRegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    juce::String kindOf (mode_t mode)
    {
        if (S_ISDIR (mode))  return "it is a folder, not a file";
        if (S_ISFIFO (mode)) return "it is a named pipe, not a file";
        if (S_ISCHR (mode) || S_ISBLK (mode)) return "it is a device, not a file";
        if (S_ISSOCK (mode)) return "it is a socket, not a file";
        return "it is not a regular file";
    }

    juce::String errnoText (int error)
    {
        return juce::String (juce::CharPointer_UTF8 (std::strerror (error)));
    }

    struct Descriptor
    {
        explicit Descriptor (int d) : fd (d) {}
        ~Descriptor() { if (fd >= 0) ::close (fd); }
        int fd;
        JUCE_DECLARE_NON_COPYABLE (Descriptor)
    };
}

OBRegularFile::Contents OBRegularFile::read (const juce::File& file, juce::int64 maxBytes)
{
    Contents c;
    const auto path = file.getFullPathName();
    if (path.isEmpty())
    {
        c.status = Status::missing;
        c.problem = "no file is named";
        return c;
    }

    // O_NONBLOCK keeps the open of a pipe with no writer from waiting; the
    // descriptor's own type is what counts.
    Descriptor d (::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (d.fd < 0)
    {
        const int error = errno;
        c.status = error == ENOENT || error == ENOTDIR ? Status::missing : Status::unreadable;
        c.problem = error == ENOENT || error == ENOTDIR ? juce::String ("it does not exist") : errnoText (error);
        return c;
    }

    struct stat info {};
    if (::fstat (d.fd, &info) != 0)
    {
        c.problem = errnoText (errno);
        return c;
    }

    if (! S_ISREG (info.st_mode))
    {
        c.status = Status::notRegular;
        c.problem = kindOf (info.st_mode);
        return c;
    }

    // Back to blocking reads: a regular file never waits anyway.
    if (const int flags = ::fcntl (d.fd, F_GETFL); flags >= 0)
        ::fcntl (d.fd, F_SETFL, flags & ~O_NONBLOCK);

    const auto limit = (size_t) juce::jmax ((juce::int64) 0, maxBytes) + 1;
    char buffer[65536];
    while (c.bytes.getSize() < limit)
    {
        const auto wanted = juce::jmin (sizeof (buffer), limit - c.bytes.getSize());
        const auto got = ::read (d.fd, buffer, wanted);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            c.problem = errnoText (errno);
            c.bytes.reset();
            return c;
        }
        if (got == 0)
            break;
        c.bytes.append (buffer, (size_t) got);
    }

    if ((juce::int64) c.bytes.getSize() > maxBytes)
    {
        c.status = Status::tooLarge;
        c.problem = "it is too large";
        c.bytes.reset();
        return c;
    }

    c.status = Status::ok;
    return c;
}
