/*
 * Passes SIGTERM from the signal handler to a callback through one atomic flag, which a timer
 * reads and clears.
 */
#include "shell/OBTerminationWatcher.h"
#include <atomic>
#include <csignal>

namespace
{
    std::atomic<int> terminationRequested { 0 };
    static_assert (std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

    struct sigaction previousAction;

    extern "C" void noteTermination (int) { terminationRequested.store (1); }
}

OBTerminationWatcher::OBTerminationWatcher (std::function<void()> callback)
    : onRequest (std::move (callback))
{
    // Drops a request left from an earlier watcher before the handler goes in.
    terminationRequested.store (0);
    struct sigaction action {};
    action.sa_handler = noteTermination;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (SIGTERM, &action, &previousAction);
    startTimer (pollMs);
}

OBTerminationWatcher::~OBTerminationWatcher()
{
    stopTimer();
    ::sigaction (SIGTERM, &previousAction, nullptr);
}

void OBTerminationWatcher::timerCallback()
{
    // exchange clears the flag as it reads it: several signals between two ticks give one call.
    if (terminationRequested.exchange (0) != 0 && onRequest != nullptr)
        onRequest();
}
