#pragma once

#include "engine/OBWaveCacheFile.h"
#include "model/OBPathHash.h"

#include <unordered_map>
#include <unordered_set>

// The sample files of one instrument instance, one object per path text, so
// that sounds naming the same path share one file, one reader and one copy in
// memory. Keys compare exactly: "a\b.wav" and "a/b.wav" are two entries
// (both open the same file on disk).
//
// The cache holds a reference to each file; remove() and clear() drop it, and
// a file still bound to a sound or playing in a voice lives on until they let
// go. The cache lock guards only the list: a file found or created under it is
// used after the lock is released.
class OBWaveCache
{
public:
    explicit OBWaveCache (OBSampleFileHost& host);
    ~OBWaveCache();

    // The file for this path text, created (unopened) on first use.
    OBWaveCacheFile::Ptr getOrCreate (const juce::String& pathText);

    // Takes the file out of the cache. Called when no sound of the instrument
    // uses it any more.
    void remove (OBWaveCacheFile* file);

    // Takes all of these out in one pass over the list (a whole group or
    // preset of sounds going at once).
    void remove (const std::unordered_set<const OBWaveCacheFile*>& gone);

    void clear();

    int size() const;
    bool contains (const OBWaveCacheFile* file) const;

    // Bytes of sample data held in memory over every open file (64 bits: a
    // library of long samples passes 2 GB easily).
    juce::int64 getMemoryUsage() const;

    // Frames x channels held in memory; getMemoryUsage / sizeof (float).
    juce::int64 getInMemorySampleCount() const;

    juce::CriticalSection& getLock() noexcept { return lock; }

private:
    OBSampleFileHost& host;
    juce::ReferenceCountedArray<OBWaveCacheFile> files;   // in the order created
    // The same files by path text: an instrument of tens of thousands of
    // samples looks each one up as it binds.
    std::unordered_map<juce::String, OBWaveCacheFile*, OBPathHash> byPath;
    mutable juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBWaveCache)
};
