#pragma once

#include <JuceHeader.h>

// Reads a file that the user names as an instrument or tuning file. Only a
// regular file is read: a folder, a named pipe or a device is refused before
// anything could block on it (the file is opened without waiting and checked
// on the open descriptor, so a pipe put in its place meanwhile is refused
// too). The read stops one byte past the limit, so a file that grows while
// it is read cannot make it run on.
namespace OBRegularFile
{
    enum class Status { ok, missing, notRegular, tooLarge, unreadable };

    struct Contents
    {
        Status status = Status::unreadable;
        juce::MemoryBlock bytes;   // the whole file when status is ok
        juce::String problem;      // why it was not read, for a message: "it is a folder", ...

        bool ok() const noexcept { return status == Status::ok; }
    };

    Contents read (const juce::File& file, juce::int64 maxBytes);
}
