#pragma once

#include <JuceHeader.h>

// One sample file that the zones of an EXS instrument name.
struct OBEXSSample
{
    juce::String name;
    juce::String fileName;
};
