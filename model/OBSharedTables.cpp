#include "model/OBSharedTables.h"

#include <cmath>

const OBVelocityCurveTables velocityCurveTables {
    juce::dsp::LookupTableTransform<float> ([] (float x) { return std::tanh (x); }, -20.0f, 20.0f, 1024),
    juce::dsp::LookupTableTransform<float> ([] (float x) { return std::atanh (x); }, 0.001f, 0.999f, 1024)
};
