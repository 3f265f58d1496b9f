#pragma once

#include <JuceHeader.h>

// Process-wide lookup tables shared by the engine.
// The velocity curve reads these two: tanh over -20..20 and atanh over
// 0.001..0.999, 1024 points each, input clamped to the range.
struct OBVelocityCurveTables
{
    juce::dsp::LookupTableTransform<float> tanhTable;
    juce::dsp::LookupTableTransform<float> atanhTable;
};

extern const OBVelocityCurveTables velocityCurveTables;
