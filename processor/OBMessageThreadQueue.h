#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <functional>
#include <vector>

// The one hand-off from the audio thread and the loading thread to the
// message thread: a fixed-size lock-free FIFO of small records, drained on
// the message thread, which then makes the preset-tree edits (or handles the
// events) the records describe.
//
// Threads:
// - Records posted from the audio thread (marked with OBLogger) go to a
//   single-producer lane that takes no lock and never allocates: a record
//   holds references to existing trees, identifiers and values, and a slot is
//   emptied on the message thread when drained, so nothing is freed on the
//   audio thread either. A full lane drops the record and counts it.
// - Records from any other thread (those may allocate) go to a second list
//   under a short lock; it grows as needed, so a loading thread never waits
//   for the message thread.
// - On the message thread itself the tree-edit helpers write at once.
// - drain() runs on the message thread: from the queue's own timer once
//   started, or directly (tests, tools).
class OBMessageThreadQueue : private juce::Timer
{
public:
    struct Record;

    // Receives the event records the queue does not know itself.
    class EventHandler
    {
    public:
        virtual ~EventHandler() = default;
        virtual void handleQueuedEvent (const Record& record) = 0;
    };

    struct Record
    {
        enum Kind { empty = 0, setProperty, removeProperty, appendChild, event };

        Kind kind = empty;
        juce::ValueTree target;
        juce::ValueTree child;
        juce::Identifier property;
        juce::var value;
        juce::UndoManager* undoManager = nullptr;
        juce::ValueTree::Listener* excludedListener = nullptr;

        // Event records: handler, a code of the handler's own and its numbers.
        EventHandler* handler = nullptr;
        int code = 0;
        int first = 0;
        int second = 0;
        double number = 0.0;

        // A record moves on the thread that posts it (into the queue, and as
        // the queue grows); moving it copies the tree handles, as the
        // framework's ValueTree move reads the node's listener set, which the
        // message thread may be changing meanwhile. Assignments copy them too.
        Record() = default;
        Record (const Record&) = default;
        Record (Record&& other) noexcept : Record (static_cast<const Record&> (other)) {}
        Record& operator= (const Record&) = default;
        Record& operator= (Record&&) = default;
    };

    // capacity: records the audio-thread lane holds before it drops.
    explicit OBMessageThreadQueue (int audioCapacity = 1024);
    ~OBMessageThreadQueue() override;

    // Any thread. False when the record was dropped (a full audio lane, or no
    // message thread to hand it to).
    bool post (Record&& record);

    // Tree edits: made at once on the message thread, posted from elsewhere.
    // An excluded listener is not told of the change.
    void setProperty (juce::ValueTree target, const juce::Identifier& property, const juce::var& value,
                      juce::UndoManager* undoManager, juce::ValueTree::Listener* excludedListener = nullptr);
    void appendChild (juce::ValueTree parent, juce::ValueTree child, juce::UndoManager* undoManager);

    // Any thread: an event for the handler, handled on the message thread.
    bool postEvent (EventHandler& handler, int code, int first, int second, double number);

    // Message thread: carries out every record posted so far, in order per lane.
    // Returns the number of records handled.
    int drain();

    // Message thread: drains every intervalMs from now on.
    void startDraining (int intervalMs);

    // Message thread: called at the end of every drain (for a poster that
    // keeps what a full audio lane could not take).
    void setDrainedCallback (std::function<void()> callback) { drained = std::move (callback); }

    int getNumDropped() const noexcept { return dropped.load(); }
    int getNumPending() const;

    static bool isOnMessageThread();

private:
    struct Lane
    {
        explicit Lane (int capacity) : fifo (capacity), slots ((size_t) capacity) {}
        juce::AbstractFifo fifo;
        std::vector<Record> slots;
    };

    static bool push (Lane& lane, Record&& record);
    void perform (Record& record);
    int drainLane (Lane& lane);
    void timerCallback() override;

    Lane audioLane;
    juce::CriticalSection otherLock;
    std::vector<Record> otherRecords;
    std::atomic<int> dropped { 0 };
    int droppedReported = 0;
    std::function<void()> drained;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBMessageThreadQueue)
};
