#pragma once

#include <JuceHeader.h>

// One row of "presets": a preset file, identified by the text of its file URL.
struct OBDatabasePreset
{
    int id = -1;
    int sampleLibraryId = -1;
    juce::String name;
    juce::URL fileUrl;
    juce::URL coverArtUrl;
    juce::String productId;
    juce::MemoryBlock appleBookmark;
    bool isFavorite = false;
};
