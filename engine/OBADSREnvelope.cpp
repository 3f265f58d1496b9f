/*
 * Computes an envelope level from the current stage and a countdown of the samples left in it.
 * noteOn and noteOff choose the stage, getNextSample turns the count into a curve position and
 * that into a level, and endStage moves on to the following stage. The setters turn times into
 * stage lengths through samplesFor and retime, so a change also reaches a stage under way.
 */
#include "engine/OBADSREnvelope.h"

#include <algorithm>
#include <cmath>

OBADSREnvelope::OBADSREnvelope()
{
    curveTables[0] = makeCurveTable (1.6f, false);
    curveTables[1] = makeCurveTable (1.0f, true);
    curveTables[2] = makeCurveTable (1.6f, true);
    recompute();
}

OBADSREnvelope::CurveTable OBADSREnvelope::makeCurveTable (float k, bool rising)
{
    // f(e) = e / k + k^e over e in [-1, 9], normalised by f(9).
    auto f = [k] (float e) { return (double) e / k + (double) std::pow (k, e); };
    const double c = f (9.0f);

    CurveTable table {};
    for (int i = 0; i < curveTableSize; ++i)
    {
        const float e = (float) i * 10.0f / 100.0f - 1.0f;
        const auto normalised = (float) (f (e) / c);
        if (rising)
            table[(size_t) i] = normalised;
        else
            table[(size_t) (curveTableSize - 1 - i)] = 1.0f - normalised;
    }
    return table;
}

float OBADSREnvelope::lookup (const CurveTable& table, float position) noexcept
{
    const auto j = (int) (position * 100.0f);
    if (j < 0)
        return table[0];
    if (j + 1 > curveTableSize - 1)
        return table[(size_t) std::min (j, curveTableSize - 1)];

    // Position 0.255 gives j = 25 and a fraction of about 0.5. The return above keeps j + 1 inside
    // the table.
    const float frac = position * 100.0f - (float) j;
    return table[(size_t) j] + (table[(size_t) j + 1] - table[(size_t) j]) * frac;
}

float OBADSREnvelope::curveValue (float curve, float position) const noexcept
{
    curve = std::clamp (curve, -100.0f, 100.0f);
    if (position >= 1.0f)
        return 1.0f;
    if (position <= -1.0f)
        return -1.0f;

    const float straight = lookup (curveTables[1], position);
    if (curve == 0.0f)
        return straight;

    // The amount of curve blends the straight and the bent table. At position 0.5, a curve of 50
    // gives 0.5 * 0.12 + 0.5 * 0.5 = 0.31, and -100 gives about 0.88.
    const float w = std::abs (curve) / 100.0f;
    const float shaped = lookup (curveTables[curve > 0.0f ? 2 : 0], position);
    return w * shaped + (1.0f - w) * straight;
}

int OBADSREnvelope::samplesFor (float seconds) const noexcept
{
    // Milliseconds in single precision, as the times are stored, so that
    // 0.01 s at 48 kHz gives 480 samples rather than 479. A time longer than
    // the count holds (about 13 hours at 44.1 kHz, or an infinite one) gets
    // the longest stage, not a count wrapped by the conversion.
    const float ms = std::max (0.0f, seconds * 1000.0f);
    const double n = (double) ms * sampleRate / 1000.0;
    if (! (n < (double) 0x7fffffff))
        return 0x7fffffff;
    // At least one sample, because getNextSample divides by the stage lengths.
    return std::max (1, (int) n);
}

void OBADSREnvelope::retime (int timedStage, int& length, int newLength) noexcept
{
    // A stage under way keeps its place and its level: what is left of it
    // takes the new time (a knob turned during a release, or a new rate).
    if (stage == timedStage && newLength != length && length > 0)
        remaining = (int) std::clamp (std::round ((double) remaining * newLength / length), 0.0, (double) newLength);
    // Set last, because the scaling above needs the old length: 500 of 1000 samples left become
    // 100 of 200, the same position on the curve.
    length = newLength;
}

void OBADSREnvelope::setSampleRate (double rate)
{
    sampleRate = rate;
    recompute();
}

void OBADSREnvelope::recompute()
{
    retime (attackStage, attackSamples, samplesFor (attack));
    retime (decayStage, decaySamples, samplesFor (decay));
    retime (releaseStage, releaseSamples, samplesFor (release));
    sustain = std::clamp (sustain, 0.0f, 1.0f);
    sustainInUse = sustain;
    attackCurve = configuredAttackCurve;
    decayCurve = configuredDecayCurve;
    releaseCurve = configuredReleaseCurve;
}

void OBADSREnvelope::setAttackSeconds (float seconds)
{
    attack = seconds;
    retime (attackStage, attackSamples, samplesFor (attack));
}

void OBADSREnvelope::setDecayMilliseconds (float ms)
{
    decay = ms / 1000.0f;
    retime (decayStage, decaySamples, samplesFor (decay));
}

void OBADSREnvelope::setReleaseMilliseconds (float ms)
{
    release = ms / 1000.0f;
    retime (releaseStage, releaseSamples, samplesFor (release));
}

void OBADSREnvelope::setSustain (float level)
{
    sustain = std::clamp (level, 0.0f, 1.0f);
    sustainInUse = sustain;
}

void OBADSREnvelope::setAttackCurve (float curve)  { configuredAttackCurve = attackCurve = curve; }
void OBADSREnvelope::setDecayCurve (float curve)   { configuredDecayCurve = decayCurve = curve; }
void OBADSREnvelope::setReleaseCurve (float curve) { configuredReleaseCurve = releaseCurve = curve; }

// An attack starts at curve position 0 whatever the current level, so a retriggered note begins
// again from 0. Without an attack time the note starts at full level in the decay, and without
// either at the sustain level.
void OBADSREnvelope::noteOn() noexcept
{
    peak = 1.0f;
    if (attack > 0.0f)
    {
        stage = attackStage;
        remaining = attackSamples;
    }
    else if (decay > 0.0f)
    {
        value = 1.0f;
        stage = decayStage;
        remaining = decaySamples;
    }
    else
    {
        value = sustain;
        stage = sustainStage;
        remaining = OBEngineConfig::envelopeOpenEnded;
    }
}

void OBADSREnvelope::noteOff() noexcept
{
    if (stage == idle)
        return;

    if (release > 0.0f)
    {
        remaining = releaseSamples;
        // Starting from the current level avoids a jump when the note ends during its attack or
        // decay. A further noteOff during the release restarts it from the level reached.
        releaseStart = value;
        stage = releaseStage;
    }
    else
    {
        remaining = OBEngineConfig::envelopeOpenEnded;
        value = 0.0f;
        stage = idle;
    }
}

void OBADSREnvelope::resetToIdle() noexcept
{
    remaining = OBEngineConfig::envelopeOpenEnded;
    value = 0.0f;
    stage = idle;
}

void OBADSREnvelope::endStage() noexcept
{
    switch (stage)
    {
        case attackStage:
            if (decay > 0.0f)
            {
                stage = decayStage;
                remaining = decaySamples;
            }
            else
            {
                stage = sustainStage;
                remaining = OBEngineConfig::envelopeOpenEnded;
            }
            break;

        case decayStage:
            stage = sustainStage;
            remaining = OBEngineConfig::envelopeOpenEnded;
            break;

        case sustainStage:
            stage = releaseStage;
            remaining = releaseSamples;
            break;

        case releaseStage:
            resetToIdle();
            break;

        default:
            break;
    }
}

float OBADSREnvelope::getNextSample() noexcept
{
    switch (stage)
    {
        case idle:
            return 0.0f;

        case attackStage:
        {
            const int r = remaining, n = attackSamples;
            float v = 1.0f;
            if (n >= r)
                v = curveValue (attackCurve, (float) (n - r) / (float) n) * peak;
            value = v;
            if (v >= 1.0f || r == 0)
            {
                // The peak sample also counts as the first of the decay: endStage loads
                // decaySamples and the decrement at the end takes one off. An attack of 480
                // samples thus reaches 1 on the sample after them.
                value = 1.0f;
                endStage();
            }
            break;
        }

        case decayStage:
        {
            // The position runs from 1 down to 0, so the curve is read backwards. With curve 100,
            // sustain 0.5 and half the decay left, the level is 0.12 * 0.5 + 0.5 = 0.56.
            const float v = curveValue (decayCurve, (float) remaining / (float) decaySamples)
                              * (peak - sustainInUse) + sustainInUse;
            value = v;
            if (v <= sustain || remaining == 0)
            {
                value = sustain;
                endStage();
            }
            break;
        }

        case sustainStage:
            value = sustain;
            break;

        case releaseStage:
        {
            const float v = curveValue (releaseCurve, (float) remaining / (float) releaseSamples) * releaseStart;
            value = v;
            // A release that falls to 0.001 (-60 dB) ends before its count runs out, and one that
            // starts at or below that level ends on its first sample.
            if (v <= 0.001f || remaining == 0)
            {
                value = 0.0f;
                endStage();
            }
            break;
        }

        default:
            break;
    }

    // An open-ended stage counts down to 0 and rests there.
    if (remaining > 0)
        --remaining;

    if (value > 1.0f)
        value = 1.0f;
    return value;
}

// Only the count ends a stage here; an end by level waits for the next getNextSample. The stored
// value stays as last computed, unless a release runs out and resets it to 0.
void OBADSREnvelope::skip (int numSamples) noexcept
{
    // Sample by sample, a stage's count runs down to 0 and the sample after
    // ends a timed stage; the run down is taken in one go.
    int n = numSamples;
    while (n > 0)
    {
        const bool timed = stage == attackStage || stage == decayStage || stage == releaseStage;
        if (timed && remaining == 0)
            endStage();
        if (remaining > 0)
        {
            // With 3 attack samples left and 5 to skip, the first turn takes 3; the next enters a
            // decay of, say, 100 samples and takes 2, leaving 98, as five calls of getNextSample
            // would.
            const int d = std::min (remaining, n);
            remaining -= d;
            n -= d;
        }
        else if ((stage == attackStage || stage == decayStage || stage == releaseStage) && remaining == 0)
            --n;   // a stage of no samples: the next sample ends it
        else
            break; // nothing changes any more
    }
}
