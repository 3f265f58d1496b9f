#pragma once

#include <JuceHeader.h>

// What a sample file needs of its owner to find itself on disk: the folders a
// relative sample path is tried under, in order, and somewhere to report the
// folder that worked. The file manager's folders stand behind it.
//
// The getters may be called from the loading thread and the message thread at
// once; implementations guard their folders.
class OBSampleFileHost
{
public:
    virtual ~OBSampleFileHost() = default;

    // The folder of the current preset (tried first; sounds write their
    // paths back relative to it). May be unset.
    virtual juce::File getPresetFolder() const = 0;

    // The current sample folder (tried second). May be unset.
    virtual juce::File getSampleFolder() const = 0;

    // The current preset file; its folder is tried third. May be unset.
    virtual juce::File getCurrentPresetFile() const = 0;

    // A sample opened under this base folder: it becomes the sample folder,
    // so the next sample is tried there first, and is recorded in the state
    // tree. Called on the thread that opened the file.
    virtual void sampleFolderFound (const juce::File& folder) = 0;

    // The one file that the relative path names under the base folder when
    // letter case is ignored (OBFileNameCase::findIgnoringCase), asked for
    // once no base folder holds the file as named.
    virtual juce::File findIgnoringCase (const juce::File& base, const juce::String& relativePath) = 0;
};
