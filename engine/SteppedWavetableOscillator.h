#pragma once

#include "engine/OBOscillator.h"
#include "engine/OBWavetables.h"

// Reads one of a set of tables of decreasing size, choosing the level by the
// period so that fast shapes read a shorter (smoother) table.
class SteppedWavetableOscillator : public OBOscillator
{
public:
    explicit SteppedWavetableOscillator (const OBWavetables::TableSet& tables);

    void setFrequency (float frequency, float sampleRate) noexcept override;
    void resetPhase() noexcept override  { phase = 0.0f; }
    float getNextSample() noexcept override;
    void skip (int numSamples) noexcept override;

    int getLevel() const noexcept   { return level; }
    int getLength() const noexcept  { return length; }
    float getPhase() const noexcept { return phase; }

private:
    static int lengthOf (const OBWavetables::Table& t) noexcept { return (int) t.size() - 1; }

    const OBWavetables::TableSet& tables;
    int length;
    int numLevels = OBEngineConfig::numWavetableLevels;
    float phase = 0.0f, increment = 0.0f;
    float lastFrequency = 0.0f, lastSampleRate = 0.0f;
    int level = 0;
};
