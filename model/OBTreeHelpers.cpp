#include "model/OBTreeHelpers.h"
#include "model/OBIdentifiers.h"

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
        if (child == sample)
            return count;
        ++count;
    }
    return -1;
}

juce::ValueTree getChildOfTypeAtIndex (const juce::ValueTree& parent, const juce::Identifier& type, int index)
{
    if (index < 0)
        return {};

    int count = 0;
    for (const auto& child : parent)
    {
        if (! child.hasType (type))
            continue;
        if (count == index)
            return child;
        ++count;
    }
    return {};
}
