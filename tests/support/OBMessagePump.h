#pragma once

#include <JuceHeader.h>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

// Runs the messages already posted to the message thread (asynchronous slider
// notifications, callAsync), as the event loop would, without blocking.
inline void obDispatchPendingMessages (int rounds = 20)
{
    for (int i = 0; i < rounds; ++i)
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}
