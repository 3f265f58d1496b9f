#include "engine/OBGroup.h"

#include "model/OBIdentifiers.h"
#include "model/OBInstrument.h"

OBGroup::OBGroup (OBAudioProcessor&, OBMPESampler&, OBInstrument& instrument,
                  const juce::ValueTree& groupElement, const juce::ValueTree&, int groupIndex)
    : element (groupElement), index (groupIndex)
{
    juce::StringArray names;
    names.addTokens (element.getProperty (OBIdentifiers::tags).toString(), ",", "\"");
    for (const auto& name : names)
        if (tagCount < maxTags)
            tagIndices[tagCount++] = instrument.getOrAddTag (name);
}
