/*
 * Carries property changes, child additions and events from other threads to the message thread.
 * Records from a marked audio thread go into a fifo of fixed size, those from other threads into a
 * vector behind a lock. The timer set by startDraining calls drain, which performs the audio lane
 * first and then the vector, so order holds within a lane but not between the two. On the message
 * thread, setProperty and appendChild skip the queue and act at once.
 */
#include "processor/OBMessageThreadQueue.h"

#include "processor/OBLogger.h"

OBMessageThreadQueue::OBMessageThreadQueue (int capacity)
    : audioLane (capacity)
{
}

OBMessageThreadQueue::~OBMessageThreadQueue()
{
    // Records still queued here are discarded, not performed.
    stopTimer();
}

bool OBMessageThreadQueue::isOnMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

bool OBMessageThreadQueue::push (Lane& lane, Record&& record)
{
    const auto scope = lane.fifo.write (1);
    // A full fifo leaves the record unmoved and the caller decides what that means. Otherwise the
    // slot becomes readable when scope ends, after the record is in it.
    if (scope.blockSize1 + scope.blockSize2 < 1)
        return false;

    const int slot = scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2;
    // The slot was emptied when drained, so this assignment frees nothing.
    lane.slots[(size_t) slot] = std::move (record);
    return true;
}

bool OBMessageThreadQueue::post (Record&& record)
{
    if (OBLogger::isMarkedAudioThread())
    {
        if (push (audioLane, std::move (record)))
            return true;
        // Counted only: a log call from a marked thread is dropped, so drain reports the loss
        // later.
        ++dropped;
        return false;
    }

    const juce::ScopedLock sl (otherLock);
    otherRecords.push_back (std::move (record));
    return true;
}

void OBMessageThreadQueue::setProperty (juce::ValueTree target, const juce::Identifier& property, const juce::var& value,
                                        juce::UndoManager* undoManager, juce::ValueTree::Listener* excluded)
{
    Record r;
    r.kind = Record::setProperty;
    r.target = std::move (target);
    r.property = property;
    r.value = value;
    r.undoManager = undoManager;
    r.excludedListener = excluded;

    // Acting at once means this change can overtake records that other threads queued earlier.
    if (isOnMessageThread())
        perform (r);
    else
        post (std::move (r));
}

void OBMessageThreadQueue::appendChild (juce::ValueTree parent, juce::ValueTree child, juce::UndoManager* undoManager)
{
    Record r;
    r.kind = Record::appendChild;
    r.target = std::move (parent);
    r.child = std::move (child);
    r.undoManager = undoManager;

    if (isOnMessageThread())
        perform (r);
    else
        post (std::move (r));
}

bool OBMessageThreadQueue::postEvent (EventHandler& handler, int code, int first, int second, double number)
{
    Record r;
    r.kind = Record::event;
    // Kept as a plain pointer, so the handler must outlive the record until it is drained.
    r.handler = &handler;
    r.code = code;
    r.first = first;
    r.second = second;
    r.number = number;
    return post (std::move (r));
}

void OBMessageThreadQueue::perform (Record& r)
{
    switch (r.kind)
    {
        case Record::setProperty:
            if (! r.target.isValid())
                break;
            if (r.excludedListener != nullptr)
                r.target.setPropertyExcludingListener (r.excludedListener, r.property, r.value, r.undoManager);
            else
                r.target.setProperty (r.property, r.value, r.undoManager);
            break;

        case Record::removeProperty:
            if (r.target.isValid())
                r.target.removeProperty (r.property, r.undoManager);
            break;

        case Record::appendChild:
            // A child that already has a parent is passed over, so posting the same child twice
            // adds it once.
            if (r.target.isValid() && r.child.isValid() && ! r.child.getParent().isValid())
                r.target.appendChild (r.child, r.undoManager);
            break;

        case Record::event:
            if (r.handler != nullptr)
                r.handler->handleQueuedEvent (r);
            break;

        case Record::empty:
            break;
    }
}

int OBMessageThreadQueue::drainLane (Lane& lane)
{
    int handled = 0;
    // The count is read anew on each pass, so records arriving during handling are taken too.
    for (int ready = lane.fifo.getNumReady(); ready > 0; ready = lane.fifo.getNumReady())
    {
        // Take one record out and free the slot before handling it, so a
        // handler may post again.
        Record r;
        {
            const auto scope = lane.fifo.read (1);
            const int slot = scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2;
            r = std::move (lane.slots[(size_t) slot]);
            lane.slots[(size_t) slot] = Record();
        }
        perform (r);
        ++handled;
    }
    return handled;
}

int OBMessageThreadQueue::drain()
{
    jassert (juce::MessageManager::getInstanceWithoutCreating() == nullptr || isOnMessageThread());

    int handled = drainLane (audioLane);

    // Handlers may post again: take what is there now, then look again.
    for (;;)
    {
        std::vector<Record> records;
        {
            const juce::ScopedLock sl (otherLock);
            // Swapping keeps the lock short: handlers run without it, and their new records land
            // in the emptied member, not in the vector being walked.
            records.swap (otherRecords);
        }
        if (records.empty())
            break;
        for (auto& r : records)
            perform (r);
        handled += (int) records.size();
    }

    if (drained)
        drained();

    // The counter is not reset here; with 5 dropped and 3 reported, 2 are logged. One read serves
    // both uses, so drops that come later wait for the next drain.
    const int lost = dropped.load();
    if (lost != droppedReported)
    {
        OBLogger::logWarning ("OBMessageThreadQueue::drain() dropped " + juce::String (lost - droppedReported)
                              + " records from a full queue.");
        droppedReported = lost;
    }
    return handled;
}

int OBMessageThreadQueue::getNumPending() const
{
    const juce::ScopedLock sl (otherLock);
    return audioLane.fifo.getNumReady() + (int) otherRecords.size();
}

void OBMessageThreadQueue::startDraining (int intervalMs)
{
    startTimer (intervalMs);
}

void OBMessageThreadQueue::timerCallback()
{
    drain();
}
