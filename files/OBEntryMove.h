#pragma once

#include <JuceHeader.h>

// Giving a file or folder a new path without ever replacing what is there.
// The framework's File::moveFileTo deletes a file or an empty folder at the
// destination first; this never does.
class OBEntryMove
{
public:
    // The entry at `source` gets the path `destination`, in one rename of the
    // file system. A move to the same path succeeds without change. It fails,
    // changing nothing, when the source does not exist, when something
    // already exists at the destination, or when the two lie on different
    // file systems. An existing destination that is the source itself (a
    // file system that ignores letter case, asked for a change of case only)
    // is renamed in place. A link is moved as the link.
    static bool move (const juce::File& source, const juce::File& destination);

private:
    OBEntryMove() = delete;
};
