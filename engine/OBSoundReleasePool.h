#pragma once

#include <JuceHeader.h>
#include <unordered_set>
#include <vector>

#include "engine/OBSamplerSound.h"

// Keeps the sounds the sampler and the groups let go of alive until nothing
// else holds them, so that a sound is always deleted here, on the message
// thread. A wave player still playing a removed sound, its streaming job
// reading for it, or a load task still binding its file, each hold a
// reference of their own; without the pool whichever of them let go last
// would delete the sound on the audio thread (freeing its buffers and leaving
// the tree's listener lists there) or on a worker thread.
//
// The pool looks at what it holds whenever a sound is retired, on a short
// timer of its own while it holds anything, and when collect() is called;
// releaseAll() lets go of everything (the sampler's destructor, once its
// players and streaming jobs have ended).
//
// Threads: retire, collect and releaseAll run on the message thread (or on
// the one thread of a program without a message loop). Other threads only
// ever drop references the pool outlives. The pool's lock is held only
// around its own list, never while a sound is deleted, and no other lock is
// taken under it.
class OBSoundReleasePool : private juce::Timer,
                           private juce::AsyncUpdater
{
public:
    static constexpr int collectIntervalMs = 200;

    OBSoundReleasePool() = default;
    ~OBSoundReleasePool() override;

    // Holds the sound (once, however often it is retired), then lets go of
    // what no one else holds any more.
    void retire (OBSamplerSound::Ptr sound);

    // The same for many sounds at once, looking at what is held only once
    // (or not at all, for a caller that retires a lot in several steps and
    // calls collect() at the end).
    void retire (std::vector<OBSamplerSound::Ptr> sounds, bool collectNow = true);

    // Deletes every sound only the pool still holds.
    void collect();

    // Lets go of every sound; a sound still held elsewhere is its holder's to
    // delete.
    void releaseAll();

    int getNumHeld() const;
    bool holds (const OBSamplerSound* sound) const;

    // True from the deletion of sounds until their freed memory has been
    // handed back to the system (on the next message, once for all the
    // sounds deleted until then).
    bool isMemoryHandBackPending() const noexcept { return memoryHandBackPending; }
    // How often freed memory has been handed back.
    int getNumMemoryHandBacks() const noexcept { return numMemoryHandBacks; }

private:
    void timerCallback() override { collect(); }
    void updateTimer (bool anythingHeld);
    void handFreedMemoryBackSoon (size_t soundsDeleted);
    void handleAsyncUpdate() override;
    // Lets go of every sound; true when it held any.
    bool releaseHeld();

    std::atomic<bool> memoryHandBackPending { false };
    std::atomic<int> numMemoryHandBacks { 0 };

    mutable juce::CriticalSection lock;
    std::vector<OBSamplerSound::Ptr> held;
    std::unordered_set<const OBSamplerSound*> heldSet;   // the same sounds, to hold each once

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSoundReleasePool)
};
