#pragma once

#include <JuceHeader.h>

// One row of "temp_directories": a temporary folder the file manager made,
// with the time it was last recorded (milliseconds since 1970).
struct OBDatabaseTempDirectory
{
    int id = -1;
    juce::String path;
    juce::int64 createdAt = 0;
};
