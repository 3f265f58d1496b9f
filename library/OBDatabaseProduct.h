#pragma once

#include <JuceHeader.h>
#include "model/OBVersionNumber.h"

// One row of "products": a store product, identified by the store's product id.
struct OBDatabaseProduct
{
    int id = -1;
    int productId = -1;
    juce::String name;
    OBVersionNumber latestVersion;
    OBVersionNumber downloadedVersion;
    juce::URL coverArtUrl;
    juce::String shortDescription;
    juce::String longDescription;
    float price = 0.0f;
    juce::String publisherName;
    int publisherId = -1;
    juce::int64 releaseDate = 0;   // milliseconds since 1970
    juce::URL onlineUrl;
    bool forPatronsOnly = false;
};
