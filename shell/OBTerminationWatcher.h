#pragma once

#include <JuceHeader.h>
#include <functional>

// Turns SIGTERM into a request on the message thread: the signal handler only
// sets a flag, which a timer polls. One watcher at a time; the previous
// handling of the signal comes back when it goes. Message thread.
class OBTerminationWatcher : private juce::Timer
{
public:
    static constexpr int pollMs = 100;

    explicit OBTerminationWatcher (std::function<void()> onRequest);
    ~OBTerminationWatcher() override;

private:
    void timerCallback() override;

    std::function<void()> onRequest;

    JUCE_DECLARE_NON_COPYABLE (OBTerminationWatcher)
};
