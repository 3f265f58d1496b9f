/*
 * Runs the tail stage of a two-stage convolver on its own thread. A flag says that tail work is
 * waiting, a semaphore wakes the thread for it, and an event tells an offline caller that it is
 * done. The thread is stopped before the base is set up again and before the semaphore is
 * destroyed, since it uses both.
 */
#include "effects/convolution/OBMultiThreadedConvolver.h"

#include <cerrno>
#include <ctime>

OBMultiThreadedConvolver::OBMultiThreadedConvolver()
{
    sem_init (&wakeUp, 0, 0);
}

OBMultiThreadedConvolver::~OBMultiThreadedConvolver()
{
    stopBackgroundThread();
    sem_destroy (&wakeUp);
}

void OBMultiThreadedConvolver::stopBackgroundThread()
{
    thread.signalThreadShouldExit();
    sem_post (&wakeUp);
    thread.stopThread (1000);
}

bool OBMultiThreadedConvolver::init (int headBlockSize, int tailBlockSize, const float* impulse, int impulseLength)
{
    stopBackgroundThread();
    // A request left over from the old response must not run on the new one.
    pending.store (false);

    if (! OBTwoStageConvolver::init (headBlockSize, tailBlockSize, impulse, impulseLength))
        return false;

    if (hasTail())
        thread.startThread();
    return true;
}

void OBMultiThreadedConvolver::startBackgroundProcessing()
{
    // Set before the post: a thread woken first would find no work and sleep again.
    pending.store (true, std::memory_order_release);
    sem_post (&wakeUp);
}

void OBMultiThreadedConvolver::waitForBackgroundProcessing()
{
    if (! waitsForTail.load (std::memory_order_relaxed))
        return;

    // The 10 ms limit lets the conditions be checked again, so a thread that has stopped cannot
    // hang the caller.
    while (! isTailResultReady() && hasOutstandingTailWork() && thread.isThreadRunning())
        blockDone.wait (10);
}

void OBMultiThreadedConvolver::BackgroundThread::run()
{
    // As on the audio thread: a quiet input against a response's quiet end
    // gives results too small for normal floats, which would slow the tail
    // stage down until it comes late.
    juce::ScopedNoDenormals noDenormals;

    while (! threadShouldExit())
    {
        if (owner.pending.exchange (false, std::memory_order_acq_rel))
        {
            owner.doBackgroundProcessing();
            owner.blockDone.signal();
        }

        timespec until {};
        clock_gettime (CLOCK_REALTIME, &until);
        until.tv_nsec += 500L * 1000 * 1000;
        // The nanoseconds must stay below one second: 700 ms + 500 ms becomes one second more and
        // 200 ms.
        if (until.tv_nsec >= 1000L * 1000 * 1000)
        {
            until.tv_sec += 1;
            until.tv_nsec -= 1000L * 1000 * 1000;
        }
        // The deadline is absolute, so a wait restarted after a signal does not grow longer.
        while (sem_timedwait (&owner.wakeUp, &until) != 0 && errno == EINTR) {}
    }
}
