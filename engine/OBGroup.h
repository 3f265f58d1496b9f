#pragma once

#include <JuceHeader.h>

class OBAudioProcessor;
class OBMPESampler;
class OBInstrument;

// PLACEHOLDER: the least of a sample group that the instrument model needs:
// construction from its element, its index and its tag targets (positions in
// the model's tag list). The voice engine's group (sounds, effects, volume,
// listening to the element) replaces this file.
class OBGroup
{
public:
    OBGroup (OBAudioProcessor& processor, OBMPESampler& sampler, OBInstrument& instrument,
             const juce::ValueTree& groupElement, const juce::ValueTree& groupsElement, int groupIndex);
    virtual ~OBGroup() = default;

    static constexpr int maxTags = 128;

    juce::ValueTree element;
    int index = 0;
    int tagIndices[maxTags] = {};
    int tagCount = 0;
};
