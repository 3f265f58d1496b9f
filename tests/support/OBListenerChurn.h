#pragma once

// What the editor's panels do to a tree node while another thread works on
// it: a handle to the node starts and stops listening, over and over.
#include <JuceHeader.h>
#include <atomic>
#include <memory>
#include <vector>

namespace obtest
{
    // Sixteen listeners join and leave the node through a handle of their
    // own until done is set.
    inline void churnTreeListenersUntil (const juce::ValueTree& node, const std::atomic<bool>& done)
    {
        struct Panel : public juce::ValueTree::Listener {};
        std::vector<std::unique_ptr<Panel>> panels;
        for (int i = 0; i < 16; ++i)
            panels.push_back (std::make_unique<Panel>());

        while (! done.load())
        {
            juce::ValueTree view (node);
            for (auto& p : panels)
                view.addListener (p.get());
            for (auto& p : panels)
                view.removeListener (p.get());
        }
    }
}
