#include <gtest/gtest.h>
#include "processor/OBOfflineRender.h"
#include "shell/OBTerminationWatcher.h"
#include <csignal>

// SIGTERM becomes one request on the message thread, and the process's
// earlier handling of the signal comes back when the watcher goes.
TEST (OBTerminationWatcher, SigtermBecomesOneRequestOnTheMessageThread)
{
    int requests = 0;
    bool onMessageThread = false;
    {
        OBTerminationWatcher watcher ([&] { ++requests; onMessageThread = juce::MessageManager::existsAndIsCurrentThread(); });
        ::raise (SIGTERM);
        ::raise (SIGTERM);
        EXPECT_TRUE (OBOfflineRender::pumpUntil ([&] { return requests > 0; }, 2000));
        OBOfflineRender::pumpUntil ([] { return false; }, 3 * OBTerminationWatcher::pollMs);
        EXPECT_EQ (requests, 1);
        EXPECT_TRUE (onMessageThread);
    }
    struct sigaction now {};
    ::sigaction (SIGTERM, nullptr, &now);
    EXPECT_EQ (now.sa_handler, SIG_DFL);
}
