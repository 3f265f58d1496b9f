#pragma once

#include <JuceHeader.h>

#include "engine/OBVelocityCurve.h"

// The settings the voices' velocity curve applies to every note-on velocity:
// output range, drive, compression and randomisation (written on the message
// thread, read by the voices on the audio thread), plus two fixed curves over
// 0..1 that are each other's inverse.
struct OBVelocityPreprocessor
{
    OBVelocityPreprocessor();

    static constexpr int tableSize = 1024;

    // x in 0..1, d = x - 0.5: d^0.2 / 1.74 + 0.5 (mirrored below the centre).
    static float expandCurve (float x) noexcept;
    // (1.74 d)^5 + 0.5.
    static float compressCurve (float x) noexcept;

    // The five values as the velocity curve takes them (each read once).
    OBVelocityCurve::Settings getSettings() const noexcept;

    std::atomic<int> outLow { 0 };
    std::atomic<int> outHigh { 127 };
    std::atomic<float> drive { 0.0f };
    std::atomic<float> compression { 0.0f };
    std::atomic<int> randomisation { 0 };

    juce::dsp::LookupTableTransform<float> expandTable;
    juce::dsp::LookupTableTransform<float> compressTable;
};
