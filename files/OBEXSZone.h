#pragma once

#include <JuceHeader.h>

// One zone of an EXS instrument: a sample mapped to a key and velocity range,
// with its tuning, level, play range and loop. A zone names its group and its
// sample by their positions in the instrument's group and sample lists.
struct OBEXSZone
{
    juce::String name;
    bool pitchFollowsKey = true;
    bool velocityRangeOn = false;

    juce::int16 rootKey = 0, lowKey = 0, highKey = 0;
    juce::int16 lowVelocity = 0, highVelocity = 0;

    juce::int16 fineTuningCents = 0;
    juce::int16 coarseTuningSemitones = 0;
    juce::int16 pan = 0;
    float volumeDecibels = 0.0f;

    juce::int32 sampleStart = 0, sampleEnd = 0;
    juce::int32 loopStart = 0, loopEnd = 0;
    juce::int32 loopCrossfadeMilliseconds = 0;
    bool loopOn = false;
    bool equalPowerCrossfade = false;

    // -1: the zone belongs to no group.
    juce::int32 groupIndex = -1;
    juce::int32 sampleIndex = -1;
};
