/*
 * Opens files for reading and accepts only regular ones, judging the type from the opened
 * descriptor rather than from the path. Descriptor resolves links, opens, checks and notes the
 * size and modification time; the stream, readText and the small queries are built on it and
 * report failure simply as empty or false. The separate read function opens the path as given and
 * returns a status and a reason, for callers that must tell the user what went wrong. Ownership of
 * a descriptor moves along with its object, so exactly one owner closes it.
 */
#include "files/OBRegularFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // realpath needs the whole path to exist, so a missing file or a dangling link yields an empty
    // File, which the Descriptor constructor takes as nothing to open.
    juce::File resolveLinks (const juce::File& file)
    {
        const auto path = file.getFullPathName();
        if (path.isEmpty())
            return {};

        char buffer[PATH_MAX];
        if (::realpath (path.toRawUTF8(), buffer) == nullptr)
            return {};
        return juce::File (juce::String::fromUTF8 (buffer));
    }

    // Reads the checked descriptor from the current position on.
    class DescriptorInputStream : public juce::InputStream
    {
    public:
        explicit DescriptorInputStream (OBRegularFile::Descriptor d)
            : descriptor (std::move (d)) {}

        juce::int64 getTotalLength() override   { return descriptor.getSize(); }
        // The end is the size noted at opening, not the file's present one. A failed read also
        // counts as the end, even when position lies before it.
        bool isExhausted() override             { return readFailed || position >= descriptor.getSize(); }
        juce::int64 getPosition() override      { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            // In a file of 100 bytes, -5 becomes 0 and 250 becomes 100, and the call still returns
            // true. Moving also clears the failure, so a reader may try the same place again.
            position = juce::jlimit ((juce::int64) 0, descriptor.getSize(), newPosition);
            readFailed = false;
            return true;
        }

        int read (void* destination, int maxBytes) override
        {
            if (maxBytes <= 0)
                return 0;

            for (;;)
            {
                // pread takes the offset as an argument and leaves the descriptor's own offset
                // alone, so position is the only cursor. A signal that interrupts the call before
                // any byte arrives is no failure, and the same read is repeated.
                const auto n = ::pread (descriptor.get(), destination, (size_t) maxBytes, (off_t) position);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                {
                    // Nothing where the file had bytes when it was opened: it
                    // was cut short, or its disk went away (an I/O error).
                    // The stream counts as exhausted from here until it is
                    // moved: a reader that asks again while it is not (the
                    // FLAC decoder) would otherwise ask for ever.
                    readFailed = position < descriptor.getSize();
                    return 0;
                }
                // Fewer bytes than asked for may arrive, so the cursor advances by what was really
                // read.
                position += n;
                return (int) n;
            }
        }

        const OBRegularFile::Descriptor& getDescriptor() const noexcept { return descriptor; }

    private:
        OBRegularFile::Descriptor descriptor;
        juce::int64 position = 0;
        bool readFailed = false;   // the last read brought nothing before the end
    };
}

namespace OBRegularFile
{
    Descriptor::Descriptor (const juce::File& file)
    {
        const auto real = resolveLinks (file);
        if (real == juce::File())
            return;

        // O_NONBLOCK: opening a FIFO without a writer returns at once instead
        // of waiting; the type of what was opened decides.
        const int opened = ::open (real.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (opened < 0)
            return;

        struct stat info {};
        // The check asks the open descriptor, so the file examined is the very one that will be
        // read, even if the path is replaced meanwhile.
        if (::fstat (opened, &info) != 0 || ! S_ISREG (info.st_mode))
        {
            ::close (opened);
            return;
        }

        // Regular files ignore the flag; it is cleared all the same so that
        // whoever reads the descriptor sees a plain one.
        const int flags = ::fcntl (opened, F_GETFL);
        if (flags >= 0)
            ::fcntl (opened, F_SETFL, flags & ~O_NONBLOCK);

        // The members are set only after every check has passed. From here this object owns the
        // descriptor and closes it unless it is moved from or released.
        fd = opened;
        size = (juce::int64) info.st_size;
        // Seconds and nanoseconds are joined into one number, so 5 s and 250 ns become 5000000250
        // and two writes within the same second can still differ.
        modifiedNs = (juce::int64) info.st_mtim.tv_sec * 1000000000 + (juce::int64) info.st_mtim.tv_nsec;
        resolved = real;
    }

    // Compares the open file with what was noted at opening. Another file put in its place under
    // the same path goes unnoticed, since the descriptor still refers to the old one. When the
    // state cannot be read the answer is false, so false does not prove the file unchanged.
    bool Descriptor::changedSinceOpened() const
    {
        struct stat info {};
        if (fd < 0 || ::fstat (fd, &info) != 0)
            return false;
        const auto modified = (juce::int64) info.st_mtim.tv_sec * 1000000000 + (juce::int64) info.st_mtim.tv_nsec;
        return (juce::int64) info.st_size != size || modified != modifiedNs;
    }

    Descriptor::~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }

    Descriptor::Descriptor (Descriptor&& other) noexcept
        : fd (other.fd), size (other.size), modifiedNs (other.modifiedNs), resolved (std::move (other.resolved))
    {
        // Without this both objects would close the same number, and the second close could hit an
        // unrelated file opened since.
        other.fd = -1;
    }

    Descriptor& Descriptor::operator= (Descriptor&& other) noexcept
    {
        if (this != &other)
        {
            // The descriptor held so far would leak if it were overwritten. The self check above
            // matters here: a self-move would otherwise close the file and end with -1.
            if (fd >= 0)
                ::close (fd);
            fd = other.fd;
            size = other.size;
            modifiedNs = other.modifiedNs;
            resolved = std::move (other.resolved);
            other.fd = -1;
        }
        return *this;
    }

    int Descriptor::release() noexcept
    {
        // The caller must close what it gets; the destructor then finds -1 and does nothing.
        const int handed = fd;
        fd = -1;
        return handed;
    }

    bool isReadable (const juce::File& file)
    {
        // The temporary closes the file again at once, so the answer holds only for this moment.
        return Descriptor (file).isOpen();
    }

    juce::File resolveReadable (const juce::File& file)
    {
        const Descriptor d (file);
        return d.isOpen() ? d.getResolvedFile() : juce::File();
    }

    std::unique_ptr<juce::InputStream> openStream (const juce::File& file)
    {
        Descriptor d (file);
        if (! d.isOpen())
            return {};
        return std::make_unique<DescriptorInputStream> (std::move (d));
    }

    bool changedSinceOpened (juce::InputStream& stream)
    {
        // A stream made elsewhere has no noted state to compare with, so it counts as unchanged.
        auto* ours = dynamic_cast<DescriptorInputStream*> (&stream);
        return ours != nullptr && ours->getDescriptor().changedSinceOpened();
    }

    juce::File getResolvedFile (juce::InputStream& stream)
    {
        auto* ours = dynamic_cast<DescriptorInputStream*> (&stream);
        return ours != nullptr ? ours->getDescriptor().getResolvedFile() : juce::File();
    }

    void allowAsManyOpenFilesAsTheSystemDoes()
    {
        rlimit limit {};
        // The soft limit may be raised up to the hard one without privileges: 256 with a hard
        // limit of 4096 becomes 4096. It applies to the whole process, and if raising it fails the
        // old limit stays.
        if (getrlimit (RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
            return;
        limit.rlim_cur = limit.rlim_max;
        setrlimit (RLIMIT_NOFILE, &limit);
    }

    bool readText (const juce::File& file, juce::String& text, juce::int64 maxBytes)
    {
        // Cleared first so that a caller that gets false never keeps the text of an earlier file.
        text.clear();

        Descriptor d (file);
        if (! d.isOpen() || d.getSize() > maxBytes)
            return false;

        DescriptorInputStream stream (std::move (d));
        juce::MemoryBlock bytes;
        // The size was checked at opening, but the file may grow afterwards, so the read is capped
        // as well. The cap also stays within int, which the string conversion below takes as its
        // length.
        stream.readIntoMemoryBlock (bytes, (ssize_t) juce::jmin (maxBytes, (juce::int64) std::numeric_limits<int>::max()));
        if (bytes.getSize() > (size_t) std::numeric_limits<int>::max())
            return false;

        text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
        return true;
    }
}

namespace
{
    // Opening a folder for reading succeeds, so it is the mode, not a failed open, that reveals
    // it.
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

    // Closes the descriptor on each of the many ways out of read. It is not copyable, because a
    // copy would close the same number twice.
    struct RawDescriptor
    {
        explicit RawDescriptor (int d) : fd (d) {}
        ~RawDescriptor() { if (fd >= 0) ::close (fd); }
        int fd;
        JUCE_DECLARE_NON_COPYABLE (RawDescriptor)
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
    RawDescriptor d (::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (d.fd < 0)
    {
        // errno is saved before any string is built, since later calls may overwrite it. ENOTDIR
        // means a part of the path is not a folder, so the file cannot exist there.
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

    // One byte more than allowed is asked for, to tell a full file from one that is too large:
    // with maxBytes 100 the limit is 101, so 100 bytes pass and a 101st gives tooLarge.
    const auto limit = (size_t) juce::jmax ((juce::int64) 0, maxBytes) + 1;
    char buffer[65536];
    while (c.bytes.getSize() < limit)
    {
        // The last request shrinks to what is left. With maxBytes 100000, a full first read of
        // 65536 leaves at most 34465.
        const auto wanted = juce::jmin (sizeof (buffer), limit - c.bytes.getSize());
        const auto got = ::read (d.fd, buffer, wanted);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            c.problem = errnoText (errno);
            // Bytes read before the error are dropped, so half a file is never handed out.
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
