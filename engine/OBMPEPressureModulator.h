#pragma once

#include "engine/OBMPESmoothedModulator.h"

// An `mpePressure` element: the note's MPE pressure, smoothed.
class OBMPEPressureModulator : public OBMPESmoothedModulator
{
public:
    OBMPEPressureModulator (OBInstrument* bindingOwner, const juce::ValueTree& element);

};
