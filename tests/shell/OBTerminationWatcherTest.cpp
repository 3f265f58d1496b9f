#include <gtest/gtest.h>
#include "processor/OBOfflineRender.h"
#include "shell/OBQuitSequence.h"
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

// Every framework modal component is asked to leave with the result 0; the
// count tells the quit whether to wait.
TEST (OBQuitSequence, FrameworkModalsLeaveWithResultZero)
{
    juce::Array<int> results;
    auto modal = [&results]
    {
        auto c = std::make_unique<juce::Component>();
        c->enterModalState (false, juce::ModalCallbackFunction::create ([&results] (int r) { results.add (r); }));
        return c;
    };
    auto first = modal();
    auto second = modal();
    ASSERT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 2);

    EXPECT_EQ (OBQuitSequence::dismissFrameworkModals(), 2);
    EXPECT_FALSE (first->isCurrentlyModal (false));
    EXPECT_FALSE (second->isCurrentlyModal (false));
    OBOfflineRender::pumpUntil ([&] { return results.size() == 2; }, 2000);
    EXPECT_EQ (results, juce::Array<int> ({ 0, 0 }));
    EXPECT_EQ (OBQuitSequence::dismissFrameworkModals(), 0);
}
