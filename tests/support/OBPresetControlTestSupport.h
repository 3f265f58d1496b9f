#pragma once

// Helpers for tests of the preset panel's controls: an element from a short
// XML string, and the message loop run until nothing is queued.
#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace obtest
{
    inline juce::ValueTree element (const juce::String& xml)
    {
        auto tree = juce::ValueTree::fromXml (xml);
        EXPECT_TRUE (tree.isValid()) << xml;
        return tree;
    }

    inline void runMessageLoop()
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    }
}
