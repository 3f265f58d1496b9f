#include "engine/OBSoundReleasePool.h"

#include <algorithm>
#include <iterator>

#if defined (__GLIBC__)
 #include <malloc.h>
#endif

namespace
{
    // The buffers of a preset's sounds (preload and streaming buffers, samples
    // held in memory) are many blocks made on the loading thread; once they
    // are freed, glibc keeps the pages resident until told otherwise, so after
    // a large preset gave way to a small one the program went on holding
    // hundreds of megabytes it no longer used.
    void handFreedMemoryBackNow()
    {
       #if defined (__GLIBC__)
        malloc_trim (0);
       #endif
    }
}

OBSoundReleasePool::~OBSoundReleasePool()
{
    stopTimer();
    cancelPendingUpdate();
    const bool deleted = releaseHeld();
    if (deleted || memoryHandBackPending.exchange (false))
        handFreedMemoryBackNow();
}

void OBSoundReleasePool::handFreedMemoryBackSoon (size_t soundsDeleted)
{
    if (soundsDeleted == 0)
        return;

    // Once for all the sounds an edit deletes (a delete of a thousand samples
    // retires them one by one): a trim walks the whole heap.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        ++numMemoryHandBacks;
        handFreedMemoryBackNow();
        return;
    }
    memoryHandBackPending = true;
    triggerAsyncUpdate();
}

void OBSoundReleasePool::handleAsyncUpdate()
{
    if (memoryHandBackPending.exchange (false))
    {
        ++numMemoryHandBacks;
        handFreedMemoryBackNow();
    }
}

void OBSoundReleasePool::retire (OBSamplerSound::Ptr sound)
{
    std::vector<OBSamplerSound::Ptr> one;
    one.push_back (std::move (sound));
    retire (std::move (one));
}

void OBSoundReleasePool::retire (std::vector<OBSamplerSound::Ptr> sounds, bool collectNow)
{
    {
        const juce::ScopedLock sl (lock);
        for (auto& sound : sounds)
            if (sound != nullptr && heldSet.insert (sound.get()).second)
                held.push_back (std::move (sound));
    }
    sounds.clear();   // what was held already goes outside the lock
    if (collectNow)
        collect();
    else
        updateTimer (true);
}

void OBSoundReleasePool::collect()
{
    // The sounds are deleted outside the lock: a sound's destructor takes
    // its file's lock and the tree's listener lists.
    std::vector<OBSamplerSound::Ptr> freed;
    bool anythingHeld = false;
    {
        const juce::ScopedLock sl (lock);
        // A count of one is the pool's own: no list hands the sound out any
        // more, so nothing can take a new reference to it.
        const auto firstFreed = std::stable_partition (held.begin(), held.end(),
                                                       [] (const OBSamplerSound::Ptr& s) { return s->getReferenceCount() > 1; });
        std::move (firstFreed, held.end(), std::back_inserter (freed));
        held.erase (firstFreed, held.end());
        for (const auto& s : freed)
            heldSet.erase (s.get());
        anythingHeld = ! held.empty();
    }
    const auto deleted = freed.size();
    freed.clear();
    handFreedMemoryBackSoon (deleted);
    updateTimer (anythingHeld);
}

bool OBSoundReleasePool::releaseHeld()
{
    std::vector<OBSamplerSound::Ptr> dropped;
    {
        const juce::ScopedLock sl (lock);
        dropped.swap (held);
        heldSet.clear();
    }
    const bool any = ! dropped.empty();
    dropped.clear();
    return any;
}

void OBSoundReleasePool::releaseAll()
{
    handFreedMemoryBackSoon (releaseHeld() ? 1 : 0);
    updateTimer (false);
}

int OBSoundReleasePool::getNumHeld() const
{
    const juce::ScopedLock sl (lock);
    return (int) held.size();
}

bool OBSoundReleasePool::holds (const OBSamplerSound* sound) const
{
    const juce::ScopedLock sl (lock);
    return heldSet.count (sound) != 0;
}

void OBSoundReleasePool::updateTimer (bool anythingHeld)
{
    if (! anythingHeld)
        stopTimer();
    else if (! isTimerRunning() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (collectIntervalMs);
}
