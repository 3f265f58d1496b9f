/*
 * Declares the oscillator for shapes that keep one table at every frequency. The table is held by
 * reference and must outlive the oscillator; length leaves out the guard point, and resetPhase
 * keeps the increment.
 */
#pragma once

#include "engine/OBOscillator.h"
#include "engine/OBWavetables.h"

// Reads one table (of the sampler's wavetables) at a fixed phase increment.
class WavetableOscillator : public OBOscillator
{
public:
    explicit WavetableOscillator (const OBWavetables::Table& table);

    void setFrequency (float frequency, float sampleRate) noexcept override;
    void resetPhase() noexcept override  { phase = 0.0f; }
    float getNextSample() noexcept override;
    void skip (int numSamples) noexcept override;

    float getPhase() const noexcept { return phase; }
    int getLength() const noexcept  { return length; }

private:
    const OBWavetables::Table& table;
    int length;
    float phase = 0.0f, increment = 0.0f;
};
