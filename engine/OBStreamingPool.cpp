/*
 * Runs queued streaming jobs on a fixed set of worker threads. A job waits in `queue`, sits in
 * `running` while a worker executes it, then leaves both or goes back to the end of `queue`;
 * `lock` guards these lists and `runAgain`. Wake-ups are counted apart under `wakeMutex`, and the
 * two locks are never held together. The pool keeps bare pointers and deletes no job, so a job has
 * to be taken out with removeJob before its owner deletes it.
 */
#include "engine/OBStreamingPool.h"

#include <chrono>
#include <thread>

struct OBStreamingPool::Worker : public juce::Thread
{
    Worker (OBStreamingPool& p, const juce::String& name) : juce::Thread (name), pool (p) {}

    void run() override
    {
        // Jobs are taken until the queue is empty, so a wake-up left over from a job another
        // worker took costs just one empty look.
        while (! threadShouldExit())
            if (! pool.runNextJob())
                pool.waitForJob (250);
    }

    OBStreamingPool& pool;
};

OBStreamingPool::OBStreamingPool (int numThreads, const juce::String& threadName)
{
    // Room for every player's job, so adding one from the audio thread does
    // not allocate.
    queue.ensureStorageAllocated (1024);
    running.ensureStorageAllocated (64);
    runAgain.ensureStorageAllocated (64);

    for (int i = 0; i < juce::jmax (1, numThreads); ++i)
        threads.add (new Worker (*this, threadName));
    for (auto* t : threads)
        t->startThread();
}

OBStreamingPool::~OBStreamingPool()
{
    // The exit flags come first, so a worker woken below leaves its loop instead of waiting again.
    for (auto* t : threads)
        t->signalThreadShouldExit();

    {
        const juce::ScopedLock sl (lock);
        for (auto* job : running)
            job->signalJobShouldExit();
        queue.clear();
        runAgain.clear();
    }

    wakeEveryThread();
    for (auto* t : threads)
        t->waitForThreadToExit (-1);
}

void OBStreamingPool::addJob (juce::ThreadPoolJob* job)
{
    if (job == nullptr)
        return;

    {
        const juce::ScopedLock sl (lock);
        if (running.contains (job))
        {
            // No wake-up is needed: the worker finishing the job queues it again and then looks at
            // the queue itself. Ten adds during one run give one further run.
            runAgain.addIfNotAlreadyThere (job);
            return;
        }
        if (queue.contains (job))
            return;
        queue.add (job);
    }
    wakeOneThread();
}

void OBStreamingPool::wakeOneThread()
{
    {
        const std::lock_guard<std::mutex> l (wakeMutex);
        // With 4 threads, 10 quick adds leave at most 4 wake-ups; that is enough, since a woken
        // worker keeps taking jobs until none is queued.
        wakeUps = juce::jmin (wakeUps + 1, threads.size());
    }
    wakeCondition.notify_one();
}

void OBStreamingPool::wakeEveryThread()
{
    {
        const std::lock_guard<std::mutex> l (wakeMutex);
        wakeUps = threads.size();
    }
    wakeCondition.notify_all();
}

void OBStreamingPool::waitForJob (int timeOutMs)
{
    std::unique_lock<std::mutex> l (wakeMutex);
    if (wakeCondition.wait_for (l, std::chrono::milliseconds (timeOutMs), [this] { return wakeUps > 0; }))
        --wakeUps;
}

bool OBStreamingPool::contains (const juce::ThreadPoolJob* job) const
{
    const juce::ScopedLock sl (lock);
    return queue.contains (const_cast<juce::ThreadPoolJob*> (job)) || running.contains (const_cast<juce::ThreadPoolJob*> (job));
}

bool OBStreamingPool::isJobRunning (const juce::ThreadPoolJob* job) const
{
    const juce::ScopedLock sl (lock);
    return running.contains (const_cast<juce::ThreadPoolJob*> (job));
}

int OBStreamingPool::getNumJobs() const
{
    const juce::ScopedLock sl (lock);
    return queue.size() + running.size();
}

juce::String OBStreamingPool::getThreadName (int index) const
{
    auto* t = threads[index];
    return t != nullptr ? t->getThreadName() : juce::String();
}

bool OBStreamingPool::removeJob (juce::ThreadPoolJob* job, bool interruptIfRunning, int timeOutMs)
{
    {
        const juce::ScopedLock sl (lock);
        queue.removeFirstMatchingValue (job);
        runAgain.removeFirstMatchingValue (job);
        if (! running.contains (job))
            return true;
        if (interruptIfRunning)
            job->signalJobShouldExit();
    }

    const auto startMs = juce::Time::getMillisecondCounter();
    for (;;)
    {
        {
            const juce::ScopedLock sl (lock);
            // addJob may have marked the running job again since the last look.
            runAgain.removeFirstMatchingValue (job);
            if (! running.contains (job))
                return true;
        }
        // The unsigned subtraction survives the counter's wrap: from 4294967290 to 10 is 16 ms.
        if (timeOutMs >= 0 && (int) (juce::Time::getMillisecondCounter() - startMs) >= timeOutMs)
            return false;
        juce::Thread::sleep (1);
    }
}

void OBStreamingPool::setJobDelayMicroseconds (int microseconds) noexcept
{
    jobDelayMicroseconds.store (juce::jmax (0, microseconds), std::memory_order_relaxed);
}

bool OBStreamingPool::runNextJob()
{
    juce::ThreadPoolJob* job = nullptr;
    {
        const juce::ScopedLock sl (lock);
        if (queue.isEmpty())
            return false;
        // Both steps share one hold of the lock, so contains() cannot miss a job on its way to a
        // worker.
        job = queue.removeAndReturn (0);
        running.add (job);
    }

    if (const int delay = jobDelayMicroseconds.load (std::memory_order_relaxed); delay > 0)
        std::this_thread::sleep_for (std::chrono::microseconds (delay));

    const auto status = job->runJob();

    {
        // One hold of the lock covers leaving `running` and the last use of the job, so removeJob
        // cannot find it gone while it is still read here. A job told to stop is not queued again,
        // even when it asks for another run.
        const juce::ScopedLock sl (lock);
        running.removeFirstMatchingValue (job);
        const bool again = runAgain.contains (job) || status == juce::ThreadPoolJob::jobNeedsRunningAgain;
        runAgain.removeFirstMatchingValue (job);
        if (again && ! job->shouldExit())
            queue.add (job);
    }
    return true;
}
