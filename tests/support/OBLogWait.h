#pragma once

#include <JuceHeader.h>
#include "processor/OBLogger.h"

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

// Runs the message loop until the current log file holds the text, for at
// most a few seconds (messages logged off the message thread arrive later).
inline bool obWaitUntilLogged (const juce::String& text)
{
    for (int i = 0; i < 1000; ++i)
    {
        if (OBLogger::getInstance()->getLogText().contains (text))
            return true;
        juce::dispatchNextMessageOnSystemQueue (true);
        juce::Thread::sleep (2);
    }
    return false;
}
