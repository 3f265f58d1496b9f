#pragma once

#include <JuceHeader.h>

// Writes a user's file (a saved preset, a screenshot) so that the file it
// replaces is never left cut short: the bytes go to a hidden temporary file
// beside the target, which replaces the target only once all of them are on
// the disk. The framework's writers take a short write (a full disk, a file
// size limit) for success and would move the cut file over the only copy.
//
// Any thread. No state.
namespace OBFileReplace
{
    // The longest name of one entry that most file systems take, in bytes
    // (UTF-8): a file named longer cannot be written.
    constexpr int longestNameBytes = 255;

    // True when the target now holds exactly these bytes. On false the
    // target is as it was and no temporary file is left; a
    // target that is a folder is refused.
    bool replaceWithData (const juce::File& target, const void* data, size_t size);
}
