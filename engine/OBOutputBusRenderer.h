#pragma once

#include <JuceHeader.h>
#include "effects/OBEffectChain.h"

class OBTempoManager;

// One output bus of the sampler: a stereo work buffer that the wave players
// add into, and the effect chain the buffer runs through before the bus is
// mixed to the host outputs. Bus 0 is the main bus (the preset's top-level
// effects); buses 1..16 are the preset's `bus` elements.
class OBOutputBusRenderer
{
public:
    static constexpr int numChannels = 2;

    explicit OBOutputBusRenderer (OBTempoManager& tempoManager);

    // Message thread, as the sampler is prepared: room for the longest block
    // the host announced, so that the first blocks allocate nothing.
    void prepare (int maximumBlockSize);

    // Audio thread, at the start of a block: the buffer fits the block and
    // is silent. Allocates only for a block longer than any before.
    void beginBlock (int numSamples);

    // Marks the buffer as holding sound (the players call it when they add).
    void markNotClear() noexcept { clear = false; }
    bool isClear() const noexcept { return clear; }

    juce::AudioBuffer<float>& getBuffer() noexcept { return buffer; }
    OBEffectChain& getEffectChain() noexcept       { return chain; }

    // Runs the bus's effects over its buffer.
    void process (const std::shared_ptr<OBModulationData>& modulation);

private:
    juce::AudioBuffer<float> buffer { numChannels, 0 };
    bool clear = false;
    OBEffectChain chain;
    juce::MidiBuffer noMidi;

    JUCE_DECLARE_NON_COPYABLE (OBOutputBusRenderer)
};

using OBOutputBusRenderers = juce::OwnedArray<OBOutputBusRenderer>;
