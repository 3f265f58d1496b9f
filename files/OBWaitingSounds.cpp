/*
 * Keeps the sounds still to load in a map keyed by sound pointer, so finding or dropping one needs
 * no search, beside a vector that remembers the order of additions. Taking a sound off changes the
 * map; its order entry stays behind until compactIfSparse or clear drops it. Each addition gets a
 * fresh serial stored in both containers, and an order entry counts only while the map holds the
 * same serial under its key.
 */
#include "files/OBWaitingSounds.h"

#include <utility>

void OBWaitingSounds::add (OBSamplerSound::Ptr sound)
{
    if (sound == nullptr)
        return;

    const juce::ScopedLock sl (lock);
    // Taken before the move below, which leaves `sound` empty.
    const auto* key = sound.get();
    if (waiting.count (key) != 0)
        return;
    const auto serial = nextSerial++;
    waiting.emplace (key, Entry { serial, std::move (sound), false });
    order.emplace_back (key, serial);
}

void OBWaitingSounds::remove (OBSamplerSound* sound)
{
    OBSamplerSound::Ptr dropped;   // let go of outside the lock
    {
        const juce::ScopedLock sl (lock);
        const auto found = waiting.find (sound);
        if (found == waiting.end())
            return;
        // Moved out before the erase: if this is the last reference, the sound is then destroyed
        // after the lock's scope has ended.
        dropped = std::move (found->second.sound);
        waiting.erase (found);
        compactIfSparse();
    }
}

void OBWaitingSounds::remove (const juce::ReferenceCountedArray<OBSamplerSound>& sounds)
{
    std::vector<OBSamplerSound::Ptr> dropped;
    {
        const juce::ScopedLock sl (lock);
        for (auto* s : sounds)
            if (const auto found = waiting.find (s); found != waiting.end())
            {
                dropped.push_back (std::move (found->second.sound));
                waiting.erase (found);
            }
        compactIfSparse();
    }
}

void OBWaitingSounds::clear()
{
    std::unordered_map<const OBSamplerSound*, Entry> dropped;
    {
        const juce::ScopedLock sl (lock);
        dropped.swap (waiting);
        order.clear();
    }
}

int OBWaitingSounds::size() const
{
    const juce::ScopedLock sl (lock);
    return (int) waiting.size();
}

bool OBWaitingSounds::markQueued (const OBSamplerSound* sound)
{
    const juce::ScopedLock sl (lock);
    // A sound no longer waiting loaded (or left the preset) since the caller
    // listed it: a second task would load it again and give it to the
    // sampler twice.
    const auto found = waiting.find (sound);
    if (found == waiting.end())
        return false;
    // The exchange returns the old flag: the first request finds false and gets true back, a
    // second one finds true and gets false.
    return ! std::exchange (found->second.queued, true);
}

void OBWaitingSounds::markFinished (const OBSamplerSound* sound)
{
    const juce::ScopedLock sl (lock);
    if (const auto found = waiting.find (sound); found != waiting.end())
        found->second.queued = false;
}

void OBWaitingSounds::markNoneQueued()
{
    const juce::ScopedLock sl (lock);
    for (auto& entry : waiting)
        entry.second.queued = false;
}

juce::ReferenceCountedArray<OBSamplerSound> OBWaitingSounds::getInOrder() const
{
    const juce::ScopedLock sl (lock);
    juce::ReferenceCountedArray<OBSamplerSound> inOrder;
    inOrder.ensureStorageAllocated ((int) waiting.size());
    // Add A (serial 0), add B (1), take A off, add A again (2): the order list holds A0, B1, A2.
    // A0 no longer matches, so the result is B, A, with A listed once.
    for (const auto& [key, serial] : order)
        if (const auto found = waiting.find (key); found != waiting.end() && found->second.serial == serial)
            inOrder.add (found->second.sound);
    return inOrder;
}

void OBWaitingSounds::compactIfSparse()
{
    // The order list keeps what was taken off until it is mostly that.
    if (order.size() < 64 || order.size() < 2 * waiting.size())
        return;
    // With 100 order entries and 40 sounds waiting the list is rewritten to 40; with 60 waiting,
    // 100 is below 120 and it stays.
    std::vector<std::pair<const OBSamplerSound*, juce::uint64>> kept;
    kept.reserve (waiting.size());
    for (const auto& entry : order)
        if (const auto found = waiting.find (entry.first); found != waiting.end() && found->second.serial == entry.second)
            kept.push_back (entry);
    order.swap (kept);
}
