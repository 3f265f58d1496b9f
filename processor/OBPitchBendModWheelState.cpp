#include "processor/OBPitchBendModWheelState.h"

OBPitchBendModWheelState::OBPitchBendModWheelState() = default;
OBPitchBendModWheelState::~OBPitchBendModWheelState() = default;

void OBPitchBendModWheelState::processNextMidiBuffer (juce::MidiBuffer&, int) {}
