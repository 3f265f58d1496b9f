#pragma once

#include <JuceHeader.h>

// Every file the program reads (samples, impulse responses, presets, library
// archives and information files, imported instruments, MIDI files) is
// opened here. Only regular files are read: the path's links are resolved,
// the file is opened without blocking and the type of what was opened is
// checked, so that a FIFO, a device or a socket given where a file belongs
// reads like a missing file instead of blocking the reading thread forever
// (opening a FIFO for reading waits for a writer; reading a device may never
// end).
//
// Any thread. No state, no locks.
namespace OBRegularFile
{
    // An open descriptor on a checked regular file; closed with the object.
    class Descriptor
    {
    public:
        Descriptor() = default;
        explicit Descriptor (const juce::File& file);
        ~Descriptor();

        Descriptor (Descriptor&& other) noexcept;
        Descriptor& operator= (Descriptor&& other) noexcept;

        bool isOpen() const noexcept          { return fd >= 0; }
        int get() const noexcept              { return fd; }
        juce::int64 getSize() const noexcept  { return size; }

        // True when the file under the descriptor has been written to, cut
        // short or grown since it was opened (its size or modification time
        // moved). Replacing the file under its name does not count: the
        // descriptor still reads the file it opened.
        bool changedSinceOpened() const;

        // The path with every link resolved (empty when not open).
        const juce::File& getResolvedFile() const noexcept { return resolved; }

        // Hands the descriptor over; the caller closes it.
        int release() noexcept;

    private:
        int fd = -1;
        juce::int64 size = 0;
        juce::int64 modifiedNs = 0;
        juce::File resolved;

        JUCE_DECLARE_NON_COPYABLE (Descriptor)
    };

    // True when the path leads (through any links) to a regular file that
    // can be opened for reading.
    bool isReadable (const juce::File& file);

    // The path with its links resolved when it leads to a readable regular
    // file; an empty file otherwise. For readers that take a path (the
    // framework's memory-mapped sample readers).
    juce::File resolveReadable (const juce::File& file);

    // A stream on the file, reading the very descriptor that was checked;
    // null unless the file is a readable regular file.
    std::unique_ptr<juce::InputStream> openStream (const juce::File& file);

    // For a stream openStream made: whether its file changed since it was
    // opened (see Descriptor::changedSinceOpened). False for other streams.
    bool changedSinceOpened (juce::InputStream& stream);

    // For a stream openStream made: the file it reads, its links resolved
    // (what resolveReadable gives, without opening the file again). An empty
    // file for other streams.
    juce::File getResolvedFile (juce::InputStream& stream);

    // Raises this process's soft limit of open descriptors to its hard limit.
    // Every sample file of a loaded preset stays open (one reader each), and
    // a desktop session starts programs at a soft limit of 1024: a large
    // library would otherwise find its later samples "missing" and leave the
    // process unable to open anything else. Nothing here waits on
    // descriptors with select(), which cannot take numbers above 1023.
    void allowAsManyOpenFilesAsTheSystemDoes();

    // The whole file as text (UTF-8, UTF-16 with its byte-order mark, as the
    // framework reads text files). False, with the text empty, unless the
    // file is a readable regular file of at most maxBytes bytes.
    bool readText (const juce::File& file, juce::String& text,
                   juce::int64 maxBytes = std::numeric_limits<int>::max());

    // The whole file as bytes, for files the user names as an instrument or
    // tuning file, with the reason when it is not read (for a message). The
    // read stops one byte past the limit, so a file that grows while it is
    // read cannot make it run on.
    enum class Status { ok, missing, notRegular, tooLarge, unreadable };

    struct Contents
    {
        Status status = Status::unreadable;
        juce::MemoryBlock bytes;   // the whole file when status is ok
        juce::String problem;      // why it was not read: "it is a folder, not a file", ...

        bool ok() const noexcept { return status == Status::ok; }
    };

    Contents read (const juce::File& file, juce::int64 maxBytes);
}
