#pragma once

#include <JuceHeader.h>

// What opening a file produced: the address asked for, where the content was
// really opened from when that differs (an installed copy, an unpacked
// folder), whether anything was loaded (or handed to a dialog that will load
// it), and whether the content came from a temporary folder.
struct PresetLoadResult
{
    juce::URL requestedFile;
    juce::URL resultingFile;
    bool loaded = false;
    bool fromTemporaryFolder = false;
};
