#pragma once

#include <JuceHeader.h>
#include "model/OBVersionNumber.h"

// One row of "sample_libraries": a library folder (or archive) the user has.
// A library is identified by the text of its folder's file URL.
struct OBDatabaseSampleLibrary
{
    int id = -1;
    juce::String name;
    juce::URL fileUrl;
    juce::URL coverArtUrl;
    OBVersionNumber version;
    juce::String productId;
    juce::MemoryBlock appleBookmark;
    bool isFavorite = false;
};
