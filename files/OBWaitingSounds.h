#pragma once

#include <JuceHeader.h>
#include <unordered_map>
#include <vector>

#include "engine/OBSamplerSound.h"

// The sounds of the open preset whose samples have not loaded yet, in the
// order they were added. The loading thread takes each one off as it loads
// and the message thread takes off sounds leaving the preset, so taking one
// off costs the same however many wait: an instrument of tens of thousands
// of sounds must not move the whole list once a sound.
//
// Threads: every operation takes the list's own lock (held only around the
// list; no other lock is taken under it). The list holds a reference to each
// sound; one taken off is let go of outside the lock.
class OBWaitingSounds
{
public:
    // Adds the sound unless it is waiting already.
    void add (OBSamplerSound::Ptr sound);
    void remove (OBSamplerSound* sound);
    void remove (const juce::ReferenceCountedArray<OBSamplerSound>& sounds);
    void clear();

    int size() const;

    // A load task is queued for the sound: false when one already is queued
    // or running, or when the sound no longer waits (the sound then needs no
    // other), true otherwise.
    bool markQueued (const OBSamplerSound* sound);
    // The sound's task is over: a later request queues a new one.
    void markFinished (const OBSamplerSound* sound);
    // The queued tasks were dropped unrun: every sound may be queued again.
    void markNoneQueued();

    // The waiting sounds in the order they were added.
    juce::ReferenceCountedArray<OBSamplerSound> getInOrder() const;

private:
    void compactIfSparse();   // under the lock

    struct Entry
    {
        juce::uint64 serial;
        OBSamplerSound::Ptr sound;
        bool queued = false;
    };

    mutable juce::CriticalSection lock;
    std::unordered_map<const OBSamplerSound*, Entry> waiting;
    // Every addition in order; an entry whose serial no longer matches was
    // taken off (or taken off and added again later).
    std::vector<std::pair<const OBSamplerSound*, juce::uint64>> order;
    juce::uint64 nextSerial = 0;
};
