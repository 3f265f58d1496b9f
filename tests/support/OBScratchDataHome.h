#pragma once

#include <JuceHeader.h>
#include <cstdlib>

// Points XDG_DATA_HOME (where the user's trash lives) at a folder for the
// life of the object, then puts back what was there.
struct OBScratchDataHome
{
    explicit OBScratchDataHome (const juce::File& folder)
        : old (std::getenv ("XDG_DATA_HOME") != nullptr ? std::getenv ("XDG_DATA_HOME") : ""),
          hadOld (std::getenv ("XDG_DATA_HOME") != nullptr)
    {
        folder.createDirectory();
        setenv ("XDG_DATA_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~OBScratchDataHome()
    {
        if (hadOld)
            setenv ("XDG_DATA_HOME", old.toRawUTF8(), 1);
        else
            unsetenv ("XDG_DATA_HOME");
    }

    const juce::String old;
    const bool hadOld;
};
