/*
 * Ties the shared MPE smoothing to the `mpeTimbre` type and element.
 */
#include "engine/OBMPETimbreModulator.h"

#include "model/OBIdentifiers.h"

OBMPETimbreModulator::OBMPETimbreModulator (OBInstrument* owner, const juce::ValueTree& e)
    : OBMPESmoothedModulator (OBIdentifiers::mpeTimbre, owner)
{
    initialise (e);
}
