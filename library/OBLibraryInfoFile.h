#pragma once

#include <JuceHeader.h>
#include "model/OBVersionNumber.h"

// The "OBLibraryInfo.xml" file of a sample-library folder: its name, store
// product id, cover art (a path relative to the folder) and version.
class OBLibraryInfoFile
{
public:
    static constexpr const char* fileName = "OBLibraryInfo.xml";
    static constexpr const char* rootElement = "OmbrellophoneLibraryInfo";

    // Replaces each value by the file's attribute when the folder holds the
    // file and the attribute is present; otherwise changes nothing. A cover
    // art path that is absolute or leads out of the folder is not taken.
    static void read (const juce::File& folder, juce::String& name, juce::String& productId,
                      juce::URL& coverArt, OBVersionNumber& version);

    // Writes the file (keeping other attributes it holds; the cover art only
    // when it lies inside the folder). False without
    // writing when the target is neither a folder nor a ".obbundle" path;
    // false (logged) when the write fails. A file that would not change is
    // not written again.
    static bool write (const juce::File& folder, const juce::String& name, const juce::String& productId,
                       const juce::URL& coverArt, const OBVersionNumber& version);

    // A folder holding the info file, or any path ending ".oblibrary" or
    // ".obbundle" (any case).
    static bool isSampleLibrary (const juce::File& file);

    static bool isPresetFile (const juce::File& file);
};
