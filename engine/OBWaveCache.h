#pragma once

#include <JuceHeader.h>

class OBAudioProcessor;

// The processor's sample-file cache: one shared file object per sample path,
// under the cache's own lock. The file objects arrive with the sample loader;
// until then the cache holds none.
class OBWaveCache
{
public:
    explicit OBWaveCache (OBAudioProcessor& owner);
    ~OBWaveCache();

    // Deletes every entry under the cache's lock (the file manager's unload).
    void clear();

    // Frames x channels summed over the files that are open and held in
    // memory (the memory estimate multiplies by the sample size).
    juce::int64 getInMemorySampleCount() const;

    juce::CriticalSection& getLock() noexcept { return lock; }

private:
    OBAudioProcessor& owner;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBWaveCache)
};
