#pragma once

#include <JuceHeader.h>
#include <atomic>

// A small pool of named worker threads for the wave players' streaming jobs.
// The framework's own pool names every thread "Pool"; these carry the name
// given here, so they can be told apart in a debugger or a profiler.
//
// A job is held at most once. Adding a job that is running at that moment
// runs it once more after it finishes, so a request made while the previous
// read is still ending is never lost.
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

    juce::OwnedArray<Worker> threads;
    mutable juce::CriticalSection lock;
    juce::Array<juce::ThreadPoolJob*> queue;
    juce::Array<juce::ThreadPoolJob*> running;
    juce::Array<juce::ThreadPoolJob*> runAgain;
    juce::WaitableEvent jobAdded;
    std::atomic<int> jobDelayMicroseconds { 0 };

    JUCE_DECLARE_NON_COPYABLE (OBStreamingPool)
};
