#pragma once

#include <JuceHeader.h>
#include <functional>
#include <vector>

// Hands small pieces of work (tree writes, mostly) from a background thread
// to the message thread, in the order they were posted.
//
// post() runs the work at once when it is called on the message thread;
// from any other thread it queues the work and asks the message thread to
// drain the queue. The loading thread uses it for every preset-tree write, so
// the tree is only ever changed on the message thread.
//
// Not for the audio thread: posting allocates and takes a lock. The audio
// thread's records go through processor/OBMessageThreadQueue instead.
class OBMessageThreadWork
{
public:
    using Work = std::function<void()>;

    static void post (Work work);

    // Runs everything queued so far. Message thread only (does nothing
    // elsewhere); the asynchronous drain calls this, and tests call it to
    // settle posted writes without running a dispatch loop.
    static void drain();

    static int getNumPending();

    // A tree handle for work posted from another thread. The framework's
    // ValueTree move reads the node's listener set, which the message thread
    // may be changing at that moment; moving this handle copies the tree
    // handle instead, which only counts a reference.
    struct TreeHandle
    {
        TreeHandle (const juce::ValueTree& t) noexcept : tree (t) {}
        TreeHandle (const TreeHandle& other) noexcept : tree (other.tree) {}
        TreeHandle (TreeHandle&& other) noexcept : tree (other.tree) {}
        TreeHandle& operator= (const TreeHandle&) = delete;

        juce::ValueTree tree;
    };

private:
    static juce::CriticalSection& getLock();
    static std::vector<Work>& getQueue();

    OBMessageThreadWork() = delete;
};
