/*
 * Checks a runner that executes queued callables on its own thread: their order, background
 * priority, failures, stopping and destruction. The tests hold that thread inside a first task, by
 * an event or by polling for the exit request, so that what they queue next is still waiting when
 * they look. Results come back through a locked recorder, atomics or events, and the test thread
 * polls for them with a time limit.
 */
#include "engine/TaskRunner.h"
#include <gtest/gtest.h>
#include <mutex>
#include <numeric>

namespace
{
    // Waits (bounded) until the condition holds; false if it never did.
    template <typename Condition>
    bool eventually (Condition condition)
    {
        // 2000 rounds of 5 ms give the condition at least 10 seconds.
        for (int i = 0; i < 2000; ++i)
        {
            if (condition())
                return true;
            juce::Thread::sleep (5);
        }
        // One more look, as the condition may have come true during the last sleep.
        return condition();
    }

    // Filled on the runner's thread and read on the test's: get() copies under the lock, so the
    // caller can compare the list while tasks still add to it.
    struct Recorder
    {
        std::mutex mutex;
        std::vector<int> order;
        void add (int n) { std::lock_guard<std::mutex> l (mutex); order.push_back (n); }
        std::vector<int> get() { std::lock_guard<std::mutex> l (mutex); return order; }
    };
}

TEST (TaskRunnerTest, RunsTasksInOrderOnItsOwnNamedThread)
{
    TaskRunner runner ("Test Runner");
    EXPECT_FALSE (runner.isThreadRunning());

    Recorder recorder;
    juce::String threadName;
    for (int i = 0; i < 50; ++i)
        runner.addTask ([&recorder, &threadName, i]
        {
            // Written without a lock of its own: the add() below releases the mutex after it, and
            // the test reads the name only once get() has shown all 50 entries.
            if (i == 0)
                threadName = juce::Thread::getCurrentThread()->getThreadName();
            recorder.add (i);
        });

    ASSERT_TRUE (eventually ([&] { return recorder.get().size() == 50; }));
    std::vector<int> expected (50);
    std::iota (expected.begin(), expected.end(), 0);
    EXPECT_EQ (recorder.get(), expected);
    EXPECT_EQ (threadName, "Test Runner");
    EXPECT_TRUE (runner.isThreadRunning());   // idles until stopped
}

// Background work waits while any other task is queued, also one added
// after it; each kind keeps its own order.
TEST (TaskRunnerTest, BackgroundTasksMakeWayForTasksAddedAfterThem)
{
    TaskRunner runner ("Lanes");
    Recorder recorder;
    juce::WaitableEvent started, release;

    // Keeps the thread busy so that everything added below has to queue.
    runner.addTask ([&] { started.signal(); release.wait (10000); recorder.add (0); });
    ASSERT_TRUE (started.wait (10000));
    for (int i = 11; i <= 13; ++i)
        runner.addBackgroundTask ([&recorder, i] { recorder.add (i); });
    runner.addTask ([&] { recorder.add (1); });
    runner.addTask ([&] { recorder.add (2); });
    // Three background and two ordinary tasks; the running one no longer counts.
    EXPECT_EQ (runner.getNumQueuedTasks(), 5);
    release.signal();

    ASSERT_TRUE (eventually ([&] { return recorder.get().size() == 6; }));
    EXPECT_EQ (recorder.get(), (std::vector<int> { 0, 1, 2, 11, 12, 13 }));
}

TEST (TaskRunnerTest, AFailingTaskIsReportedAndTheTasksAfterItStillRun)
{
    TaskRunner runner ("Failures");
    Recorder recorder;

    runner.addTask ([&] { recorder.add (1); });
    runner.addTask ([] { throw std::runtime_error ("broken task"); });
    runner.addTask (TaskRunner::Task());            // an empty task is a failure too
    runner.addTask ([] { throw 42; });              // not even an exception type
    runner.addTask ([&] { recorder.add (2); });

    // The three failing tasks sit between the two recording ones, so once 2 is recorded they have
    // all had their turn.
    ASSERT_TRUE (eventually ([&] { return recorder.get().size() == 2; }));
    EXPECT_EQ (recorder.get(), (std::vector<int> { 1, 2 }));
    EXPECT_EQ (runner.getNumFailedTasks(), 3);
    EXPECT_TRUE (runner.isThreadRunning());
}

TEST (TaskRunnerTest, StopDropsQueuedTasksAndALaterTaskStartsItAgain)
{
    TaskRunner runner ("Stopping");
    Recorder recorder;
    std::atomic<bool> started { false };

    // The first task runs until it is asked to stop.
    runner.addTask ([&]
    {
        started = true;
        while (! juce::Thread::currentThreadShouldExit())
            juce::Thread::sleep (1);
        // Reached only after the stop request, so a recorded 0 shows that the stop waited for this
        // task.
        recorder.add (0);
    });
    for (int i = 1; i <= 5; ++i)
        runner.addTask ([&recorder, i] { recorder.add (i); });

    // Without this wait the stop could drop the first task along with the queued ones, and 0 would
    // never be recorded.
    ASSERT_TRUE (eventually ([&] { return started.load(); }));
    EXPECT_TRUE (runner.stopAndClear (5000));
    EXPECT_FALSE (runner.isThreadRunning());
    EXPECT_EQ (runner.getNumQueuedTasks(), 0);
    EXPECT_EQ (recorder.get(), (std::vector<int> { 0 }));   // the running one finished, none of the queued ran

    runner.addTask ([&] { recorder.add (9); });
    ASSERT_TRUE (eventually ([&] { return recorder.get().size() == 2; }));
    EXPECT_EQ (recorder.get().back(), 9);
}

TEST (TaskRunnerTest, AStopThatTimesOutLetsTheRunningTaskFinishInsteadOfKillingIt)
{
    TaskRunner runner ("Slow");
    juce::WaitableEvent release, started;
    std::atomic<bool> finished { false };
    Recorder recorder;

    runner.addTask ([&]
    {
        started.signal();
        // -1 waits without a time limit, so only the signal below ends this task.
        release.wait (-1);           // ignores the stop request
        finished = true;
    });
    runner.addTask ([&] { recorder.add (1); });

    ASSERT_TRUE (started.wait (10000));
    // 20 ms pass while the task is still blocked, hence false; the queue is emptied all the same.
    EXPECT_FALSE (runner.stopAndClear (20));
    EXPECT_FALSE (finished.load());
    EXPECT_EQ (runner.getNumQueuedTasks(), 0);

    release.signal();
    ASSERT_TRUE (eventually ([&] { return finished.load(); }));

    // A task added while the old thread may still be ending starts a new one.
    runner.addTask ([&] { recorder.add (2); });
    ASSERT_TRUE (eventually ([&] { return recorder.get().size() == 1; }));
    // No 1 here: the timed-out stop had dropped that task.
    EXPECT_EQ (recorder.get(), (std::vector<int> { 2 }));
}

TEST (TaskRunnerTest, DestructionStopsTheRunnerAndDropsWhatIsQueued)
{
    // Declared outside the block so that the counter can still be read after the runner is
    // destroyed.
    std::atomic<int> ran { 0 };
    std::atomic<bool> started { false };
    {
        TaskRunner runner ("Doomed");
        runner.addTask ([&]
        {
            started = true;
            while (! juce::Thread::currentThreadShouldExit())
                juce::Thread::sleep (1);
        });
        for (int i = 0; i < 10; ++i)
            runner.addTask ([&] { ++ran; });
        ASSERT_TRUE (eventually ([&] { return started.load(); }));
    }
    EXPECT_EQ (ran.load(), 0);
}
