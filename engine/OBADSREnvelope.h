#pragma once

#include "engine/OBEngineConfig.h"

#include <array>

// Attack-decay-sustain-release envelope with shaped stages, run one sample
// at a time. Shared by the envelope modulator and the wave players.
class OBADSREnvelope
{
public:
    enum Stage { idle = 0, attackStage = 1, decayStage = 2, sustainStage = 3, releaseStage = 4 };

    OBADSREnvelope();

    void setSampleRate (double rate);
    void recompute();

    // Times in seconds; each setter derives its stage length at once. A stage
    // under way goes on from where it is, the rest of it at the new time.
    void setAttackSeconds (float seconds);
    void setDecayMilliseconds (float ms);
    void setReleaseMilliseconds (float ms);
    void setSustain (float level);

    // The curves (-100..100) a wave player or the envelope element asks for;
    // taken into use at once and kept across sample-rate changes.
    void setAttackCurve (float curve);
    void setDecayCurve (float curve);
    void setReleaseCurve (float curve);

    void noteOn() noexcept;
    void noteOff() noexcept;
    float getNextSample() noexcept;
    void skip (int numSamples) noexcept;

    // A step of n (at least 1) samples: its first sample's level, the
    // envelope moved on past the step (getNextSample, then skip (n - 1)).
    // Inline in the sustain stage, where a held note spends most steps.
    float nextStep (int n) noexcept
    {
        if (stage == sustainStage)
        {
            value = sustain > 1.0f ? 1.0f : sustain;
            remaining = remaining > n ? remaining - n : 0;
            return value;
        }
        const float first = getNextSample();
        skip (n - 1);
        return first;
    }

    // The shaped position of a stage: curve -100..100, position 0..1.
    float curveValue (float curve, float position) const noexcept;

    // Back to idle with output 0.
    void resetToIdle() noexcept;

    int getStage() const noexcept          { return stage; }
    int getRemaining() const noexcept      { return remaining; }
    float getValue() const noexcept        { return value; }
    int getAttackSamples() const noexcept  { return attackSamples; }
    int getDecaySamples() const noexcept   { return decaySamples; }
    int getReleaseSamples() const noexcept { return releaseSamples; }
    float getSustain() const noexcept      { return sustain; }
    double getSampleRate() const noexcept  { return sampleRate; }

    static constexpr int curveTableSize = 101;

private:
    using CurveTable = std::array<float, curveTableSize>;

    static CurveTable makeCurveTable (float steepness, bool rising);
    static float lookup (const CurveTable& table, float position) noexcept;
    int samplesFor (float seconds) const noexcept;
    void retime (int timedStage, int& length, int newLength) noexcept;
    void endStage() noexcept;

    int stage = idle;
    float attack = 0.0105f, decay = 0.035f, release = 0.3f;
    float sustain = 0.5f;
    float configuredAttackCurve = -100.0f, configuredDecayCurve = 100.0f, configuredReleaseCurve = 100.0f;
    int remaining = OBEngineConfig::envelopeOpenEnded;
    int attackSamples = 1, decaySamples = 1, releaseSamples = 1;
    double sampleRate = 44100.0;
    float value = 0.0f;
    float attackCurve = -100.0f, decayCurve = 100.0f, releaseCurve = 100.0f;
    float peak = 1.0f;
    float releaseStart = 0.0f;
    float sustainInUse = 0.5f;
    // Last: a player steps its envelope every block, and what a step reads
    // besides the tables then shares a cache line or two.
    std::array<CurveTable, 3> curveTables;
};
