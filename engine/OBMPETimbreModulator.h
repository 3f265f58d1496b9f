#pragma once

#include "engine/OBMPESmoothedModulator.h"

// An `mpeTimbre` element: the note's MPE timbre, smoothed.
class OBMPETimbreModulator : public OBMPESmoothedModulator
{
public:
    OBMPETimbreModulator (OBInstrument* bindingOwner, const juce::ValueTree& element);

    // A new note starts from its own first timbre value.
    void reset() override { restart(); }
};
