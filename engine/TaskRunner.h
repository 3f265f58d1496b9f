#pragma once

#include <JuceHeader.h>
#include <deque>
#include <functional>

// A named background thread that runs queued tasks one at a time, in the
// order they were added.
//
// Tasks added with addBackgroundTask (work nobody waits for, such as
// prefetching pictures) keep their own order and run only while no task of
// addTask waits: a task someone waits for is never queued behind them.
//
// The thread is created stopped and starts with the first addTask(). While
// the queue is empty it sleeps in waits of at most one second. Stopping it
// (stopAndClear or the destructor) asks the running task to finish through
// threadShouldExit() and waits for it; a running task is never killed, so a
// task that can run long should look at threadShouldExit() now and then.
// Tasks still queued when the runner stops are dropped unrun.
//
// A task that throws is reported in the log; the runner goes on with the
// tasks after it.
//
// Threads: addTask and stopAndClear may be called from any thread; tasks run
// on the runner's own thread, outside the task lock.
class TaskRunner : public juce::Thread
{
public:
    using Task = std::function<void()>;

    explicit TaskRunner (const juce::String& threadName);
    ~TaskRunner() override;

    // Appends the task and starts the thread when it is not running. When the
    // thread is still finishing after a stop request, waits for it to end
    // before starting it again.
    void addTask (Task task);

    // Appends the task after the other background tasks; it runs once no
    // task of addTask is waiting.
    void addBackgroundTask (Task task);

    // Asks the thread to stop and waits up to the time-out for the running
    // task to return, then drops every queued task. Returns true when the
    // thread has ended; false when the running task is still finishing (it
    // keeps the stop request and the thread ends as soon as it returns).
    bool stopAndClear (int timeOutMilliseconds);

    int getNumQueuedTasks() const;

    // How many tasks have thrown since the runner was made.
    int getNumFailedTasks() const { return failedTasks.load(); }

    void run() override;

    static constexpr int idleWaitMilliseconds = 1000;
    static constexpr int destructionTimeOutMilliseconds = 5000;

protected:
    // Stops the thread without ever killing it: waits up to the time-out,
    // reports a task that overruns it, and then waits for that task to end.
    // Derived classes call this first in their destructors, so that no task
    // runs while their members are destroyed.
    void stopWaitingForRunningTask (int timeOutMilliseconds);

    // Drops every queued task unrun.
    void deleteTasks();

    juce::CriticalSection taskLock;

private:
    static void report (const juce::String& text);
    void queue (std::deque<Task>& into, Task task);

    std::deque<Task> tasks, backgroundTasks;
    juce::CriticalSection startLock;
    std::atomic<int> failedTasks { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TaskRunner)
};
