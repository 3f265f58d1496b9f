/*
 * Answers questions about a tree's nodes by type. Positions count only children of the wanted
 * type, so siblings of other types do not shift them.
 */
#include "model/OBTreeHelpers.h"
#include "model/OBIdentifiers.h"

#include <atomic>

bool isUIControlType (const juce::ValueTree& node)
{
    if (! node.isValid())
        return false;

    namespace id = OBIdentifiers;
    const auto& type = node.getType();
    return type == id::button || type == id::control || type == id::image || type == id::label
        || type == id::labeled_knob || type == id::labeledKnob || type == id::multiFrameImage
        || type == id::menu || type == id::xyPad;
}

int getSampleIndex (const juce::ValueTree& group, const juce::ValueTree& sample)
{
    int count = 0;
    for (const auto& child : group)
    {
        if (! child.hasType (OBIdentifiers::sample))
            continue;
        // Trees compare equal when they refer to the same node, so two samples with identical
        // attributes keep separate positions.
        if (child == sample)
            return count;
        ++count;
    }
    return -1;
}

namespace
{
    std::atomic<std::uint64_t> childrenExamined { 0 };
}

std::uint64_t getNumChildrenExamined() noexcept
{
    return childrenExamined.load (std::memory_order_relaxed);
}

juce::ValueTree getChildOfTypeAtIndex (const juce::ValueTree& parent, const juce::Identifier& type, int index)
{
    if (index < 0)
        return {};

    int count = 0, examined = 0;
    juce::ValueTree found;
    for (const auto& child : parent)
    {
        ++examined;
        if (! child.hasType (type))
            continue;
        if (count == index)
        {
            found = child;
            break;
        }
        ++count;
    }
    // Added once per lookup, not per child, to keep atomic operations out of the loop. Relaxed
    // order is enough, as the count guards no other data.
    childrenExamined.fetch_add ((std::uint64_t) examined, std::memory_order_relaxed);
    return found;
}
