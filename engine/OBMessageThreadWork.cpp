/*
 * Runs work directly when already on the message thread, and otherwise passes it through one
 * locked queue that drain empties batch by batch.
 */
#include "engine/OBMessageThreadWork.h"

juce::CriticalSection& OBMessageThreadWork::getLock()
{
    static juce::CriticalSection lock;
    return lock;
}

std::vector<OBMessageThreadWork::Work>& OBMessageThreadWork::getQueue()
{
    static std::vector<Work> queue;
    return queue;
}

void OBMessageThreadWork::post (Work work)
{
    // Calling an empty std::function would throw, so it is never queued.
    if (work == nullptr)
        return;

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm != nullptr && mm->isThisTheMessageThread())
    {
        // Keep the order: whatever was queued before runs first.
        drain();
        work();
        return;
    }

    bool first = false;
    {
        const juce::ScopedLock sl (getLock());
        // Only the post that finds the queue empty asks for a drain; later ones are covered by
        // that same request.
        first = getQueue().empty();
        getQueue().push_back (std::move (work));
    }

    if (first && mm != nullptr)
        juce::MessageManager::callAsync ([] { drain(); });
}

void OBMessageThreadWork::drain()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || ! mm->isThisTheMessageThread())
        return;

    for (;;)
    {
        std::vector<Work> batch;
        {
            const juce::ScopedLock sl (getLock());
            // Taking the whole queue keeps the lock short, so other threads can post while the
            // batch runs; the loop then collects what they added.
            batch.swap (getQueue());
        }

        if (batch.empty())
            return;

        for (auto& w : batch)
            w();
    }
}

int OBMessageThreadWork::getNumPending()
{
    const juce::ScopedLock sl (getLock());
    return (int) getQueue().size();
}
