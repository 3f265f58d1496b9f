#include "processor/OBMessageThreadQueue.h"
#include "processor/OBLogger.h"
#include "model/OBIdentifiers.h"
#include "support/OBListenerChurn.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace id = OBIdentifiers;

namespace
{
    struct Collector : OBMessageThreadQueue::EventHandler
    {
        void handleQueuedEvent (const OBMessageThreadQueue::Record& r) override { codes.push_back (r.code); }
        std::vector<int> codes;
    };

    struct CountingListener : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
        int changes = 0;
    };
}

TEST (OBMessageThreadQueue, MessageThreadEditsAreMadeAtOnce)
{
    OBMessageThreadQueue queue;
    juce::UndoManager undo;
    juce::ValueTree parent (id::tags), child (id::tag);
    CountingListener listener;
    parent.addListener (&listener);

    queue.setProperty (parent, id::name, "x", nullptr, &listener);
    queue.appendChild (parent, child, &undo);

    EXPECT_EQ (parent.getProperty (id::name).toString(), "x");
    EXPECT_EQ (listener.changes, 0);
    EXPECT_EQ (parent.getChild (0), child);
    EXPECT_TRUE (undo.canUndo());
    EXPECT_EQ (queue.getNumPending(), 0);
    parent.removeListener (&listener);
}

TEST (OBMessageThreadQueue, OtherThreadsPostAndTheDrainAppliesInOrder)
{
    OBMessageThreadQueue queue;
    Collector collector;
    juce::ValueTree tree (id::tag);

    std::thread loader ([&]
    {
        for (int i = 0; i < 3000; ++i) // more than the audio lane holds: other threads never wait
            queue.setProperty (tree, id::volume, i, nullptr);
        queue.postEvent (collector, 7, 0, 0, 0.0);
    });
    loader.join();

    EXPECT_EQ (queue.getNumPending(), 3001);
    EXPECT_FALSE (tree.hasProperty (id::volume));
    EXPECT_EQ (queue.drain(), 3001);

    EXPECT_EQ ((int) tree.getProperty (id::volume), 2999);
    EXPECT_EQ (collector.codes, std::vector<int> { 7 });
    EXPECT_EQ (queue.getNumDropped(), 0);
}

// A loading thread posts edits of a node while panels on the message thread
// start and stop listening to it: queuing a record copies its tree handles
// (the framework's ValueTree move reads the node's listener set), so no race
// is reported in the ThreadSanitizer build, and every edit arrives.
TEST (OBMessageThreadQueue, EditsPostedWhilePanelsListenToTheNodeThread)
{
    OBMessageThreadQueue queue;
    juce::ValueTree tree (id::tag);
    std::atomic<bool> done { false };

    std::thread loader ([&]
    {
        for (int i = 0; i < 2000; ++i)
            queue.setProperty (tree, id::volume, i, nullptr);
        done = true;
    });

    obtest::churnTreeListenersUntil (tree, done);
    loader.join();

    EXPECT_EQ (queue.drain(), 2000);
    EXPECT_EQ ((int) tree.getProperty (id::volume), 1999);
}

TEST (OBMessageThreadQueue, FullAudioLaneDropsAndCounts)
{
    OBMessageThreadQueue queue (4);
    Collector collector;

    std::thread audio ([&]
    {
        OBLogger::markAudioThread();
        for (int i = 0; i < 6; ++i)
            queue.postEvent (collector, i, 0, 0, 0.0);
    });
    audio.join();

    EXPECT_EQ (queue.getNumDropped(), 6 - 3); // an AbstractFifo of 4 holds 3
    EXPECT_EQ (queue.drain(), 3);
    EXPECT_EQ (collector.codes, (std::vector<int> { 0, 1, 2 }));
}
