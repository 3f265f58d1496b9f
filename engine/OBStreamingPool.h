#pragma once

#include <JuceHeader.h>
#include <atomic>
#include <condition_variable>
#include <mutex>

// A small pool of named worker threads for the wave players' streaming jobs.
// The framework's own pool names every thread "Pool"; these carry the name
// given here, so they can be told apart in a debugger or a profiler.
//
// A job is held at most once. Adding a job that is running at that moment
// runs it once more after it finishes, so a request made while the previous
// read is still ending is never lost.
//
// Each job added wakes one idle thread, not all of them: a project of many
// instances has a pool of one thread a processor in each, and every read the
// audio thread queues would otherwise wake each idle thread of its pool.
//
// The destructor asks the threads to stop and waits for them; a thread is
// never killed.
class OBStreamingPool
{
public:
    static constexpr const char* defaultThreadName = "WavePlayers";

    explicit OBStreamingPool (int numThreads = juce::SystemStats::getNumCpus(),
                              const juce::String& threadName = defaultThreadName);
    ~OBStreamingPool();

    // Queues the job unless it is queued already (see above for a running one).
    void addJob (juce::ThreadPoolJob* job);

    // Whether the job is queued or running.
    bool contains (const juce::ThreadPoolJob* job) const;
    bool isJobRunning (const juce::ThreadPoolJob* job) const;

    // Takes the job out of the queue. A running job is asked to stop when
    // interruptIfRunning, and waited for up to the time-out (-1: without
    // limit). True when the job is neither queued nor running afterwards.
    bool removeJob (juce::ThreadPoolJob* job, bool interruptIfRunning, int timeOutMs);

    int getNumThreads() const noexcept { return threads.size(); }
    juce::String getThreadName (int index) const;
    int getNumJobs() const;

    // Test and benchmark hook standing in for a slow disk: each worker waits
    // this long before every job it runs (the job counts as running while it
    // waits, as during a slow read). 0, the default, waits not at all. Safe to
    // change from any thread at any time.
    void setJobDelayMicroseconds (int microseconds) noexcept;
    int getJobDelayMicroseconds() const noexcept { return jobDelayMicroseconds.load (std::memory_order_relaxed); }

private:
    struct Worker;
    bool runNextJob();
    void wakeOneThread();
    void wakeEveryThread();
    void waitForJob (int timeOutMs);

    juce::OwnedArray<Worker> threads;
    mutable juce::CriticalSection lock;
    juce::Array<juce::ThreadPoolJob*> queue;
    juce::Array<juce::ThreadPoolJob*> running;
    juce::Array<juce::ThreadPoolJob*> runAgain;

    // Wake-ups owed to idle threads: one a job added, at most one a thread.
    // Held over a wait, so a job added between a thread's look at the queue
    // and its wait is never missed.
    std::mutex wakeMutex;
    std::condition_variable wakeCondition;
    int wakeUps = 0;
    std::atomic<int> jobDelayMicroseconds { 0 };

    JUCE_DECLARE_NON_COPYABLE (OBStreamingPool)
};
