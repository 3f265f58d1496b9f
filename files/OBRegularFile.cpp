#include "files/OBRegularFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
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
        bool isExhausted() override             { return position >= descriptor.getSize(); }
        juce::int64 getPosition() override      { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            position = juce::jlimit ((juce::int64) 0, descriptor.getSize(), newPosition);
            return true;
        }

        int read (void* destination, int maxBytes) override
        {
            if (maxBytes <= 0)
                return 0;

            for (;;)
            {
                const auto n = ::pread (descriptor.get(), destination, (size_t) maxBytes, (off_t) position);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return 0;
                position += n;
                return (int) n;
            }
        }

    private:
        OBRegularFile::Descriptor descriptor;
        juce::int64 position = 0;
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

        fd = opened;
        size = (juce::int64) info.st_size;
        resolved = real;
    }

    Descriptor::~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }

    Descriptor::Descriptor (Descriptor&& other) noexcept
        : fd (other.fd), size (other.size), resolved (std::move (other.resolved))
    {
        other.fd = -1;
    }

    Descriptor& Descriptor::operator= (Descriptor&& other) noexcept
    {
        if (this != &other)
        {
            if (fd >= 0)
                ::close (fd);
            fd = other.fd;
            size = other.size;
            resolved = std::move (other.resolved);
            other.fd = -1;
        }
        return *this;
    }

    int Descriptor::release() noexcept
    {
        const int handed = fd;
        fd = -1;
        return handed;
    }

    bool isReadable (const juce::File& file)
    {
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

    bool readText (const juce::File& file, juce::String& text, juce::int64 maxBytes)
    {
        text.clear();

        Descriptor d (file);
        if (! d.isOpen() || d.getSize() > maxBytes)
            return false;

        DescriptorInputStream stream (std::move (d));
        juce::MemoryBlock bytes;
        stream.readIntoMemoryBlock (bytes, (ssize_t) juce::jmin (maxBytes, (juce::int64) std::numeric_limits<int>::max()));
        if (bytes.getSize() > (size_t) std::numeric_limits<int>::max())
            return false;

        text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
        return true;
    }
}
