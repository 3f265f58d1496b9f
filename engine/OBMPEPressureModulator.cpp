/*
 * Sets up the shared smoothed modulator for the MPE pressure element type.
 */
#include "engine/OBMPEPressureModulator.h"

#include "model/OBIdentifiers.h"

OBMPEPressureModulator::OBMPEPressureModulator (OBInstrument* owner, const juce::ValueTree& e)
    : OBMPESmoothedModulator (OBIdentifiers::mpePressure, owner)
{
    initialise (e);
}
