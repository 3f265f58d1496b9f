#pragma once

#include <JuceHeader.h>

// One group of an EXS instrument. Groups that follow one another form a
// round-robin sequence: each names the group it follows.
struct OBEXSGroup
{
    juce::String name;
    juce::int16 volumeDecibels = 0;
    juce::int16 pan = 0;

    // The group this one follows in a round-robin sequence, -1 for none.
    juce::int32 sequencePredecessor = -1;

    // 1-based place in the group's sequence; 0 when it is in none (or the
    // sequences have not been worked out yet).
    juce::int32 sequencePosition = 0;
};
