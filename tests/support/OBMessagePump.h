#pragma once

#include <JuceHeader.h>

#include <functional>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

// Runs the messages already posted to the message thread (asynchronous slider
// notifications, callAsync), as the event loop would, without blocking.
inline void obDispatchPendingMessages (int rounds = 20)
{
    for (int i = 0; i < rounds; ++i)
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}

// Runs the message loop for a while, or until the condition holds; returns
// whether it held (true after the whole while when there is none).
inline bool obPumpMessages (int milliseconds, const std::function<bool()>& done = {})
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (done && done())
            return true;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return done ? done() : true;
}
