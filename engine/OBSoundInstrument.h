#pragma once

#include <JuceHeader.h>

class OBWaveCache;

// What a sound needs of the instrument model it belongs to: the tag list, the
// per-note table, the preset tree, the global tuning, the sample-file cache
// and the preset folder that sample paths are written back relative to.
class OBSoundInstrument
{
public:
    virtual ~OBSoundInstrument() = default;

    // The index of the tag with this name, the tag being created when missing.
    virtual int getOrAddTag (const juce::String& tagName) = 0;

    // Marks a note (0..127) in the instrument's table of mapped notes.
    virtual void markNoteMapped (int note) = 0;

    // The preset's root element; its `groups` child is the last level of
    // attribute inheritance.
    virtual juce::ValueTree getPresetRoot() const = 0;

    virtual float getGlobalTuning() const = 0;

    virtual OBWaveCache& getWaveCache() = 0;

    // The folder of the current preset; may be unset.
    virtual juce::File getPresetFolder() const = 0;
};
