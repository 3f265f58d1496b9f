/*
 * Checks the envelope's stage lengths, levels and curves sample by sample, first on the bare
 * OBADSREnvelope and then through OBEnvelopeModulator, which is set up from a value tree element
 * and exposes its envelope through getEnvelope. A note runs from noteOn through attack, decay and
 * sustain until noteOff starts the release, which ends in the idle stage. Time moves on by single
 * samples, by skip or by a combined step, and the tests hold these ways against each other. Sample
 * rate and times are set before the note starts, except where a change during a stage is the
 * point.
 */
#include "engine/OBADSREnvelope.h"
#include "engine/OBEnvelopeModulator.h"
#include "model/OBIdentifiers.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
    // Attributes left out of the list stay absent from the element, so the modulator's own
    // defaults apply to them.
    juce::ValueTree envelopeElement (std::initializer_list<std::pair<juce::Identifier, double>> attributes)
    {
        juce::ValueTree e (OBIdentifiers::envelope);
        for (auto& [name, value] : attributes)
            e.setProperty (name, value, nullptr);
        return e;
    }

    // Values after note-on, one per sample, then after note-off.
    struct Run
    {
        // Entry 0 is the value after the first step, so an index equals the number of samples
        // already passed when that value was reached.
        std::vector<float> held, released;
        int releaseEnd = -1; // sample index (after note-off) at which the envelope went idle
    };

    // Plays one whole note from note-on. The sample rate must be set beforehand, and
    // releaseSamples must cover the release, or releaseEnd stays -1.
    Run play (OBEnvelopeModulator& env, int heldSamples, int releaseSamples)
    {
        Run r;
        env.noteOn();
        for (int n = 0; n < heldSamples; ++n)
        {
            env.getNextValue();
            r.held.push_back (env.getModulatedValue());
        }
        env.noteOff();
        for (int n = 0; n < releaseSamples; ++n)
        {
            env.getNextValue();
            r.released.push_back (env.getModulatedValue());
            // Only the first idle sample is recorded. The stage is checked after the step, so
            // released[releaseEnd] is the value given by the very step that ended the note.
            if (r.releaseEnd < 0 && env.getEnvelope().getStage() == OBADSREnvelope::idle)
                r.releaseEnd = n;
        }
        return r;
    }

    // Returns -1 when the level is never reached, which no expected index can match.
    int firstIndexAtOrAbove (const std::vector<float>& v, float level)
    {
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] >= level)
                return (int) i;
        return -1;
    }
}

TEST (OBADSREnvelope, ConstructionFigures)
{
    OBADSREnvelope env;
    EXPECT_EQ (env.getStage(), OBADSREnvelope::idle);
    EXPECT_EQ (env.getAttackSamples(), 463);
    EXPECT_EQ (env.getDecaySamples(), 1543);
    EXPECT_EQ (env.getReleaseSamples(), 13230);
    EXPECT_FLOAT_EQ (env.getSustain(), 0.5f);
    EXPECT_FLOAT_EQ (env.getNextSample(), 0.0f);
}

// Times too long to count in samples take the longest stage there is, at
// either rate: an attack still starting, a release still near its start.
TEST (OBADSREnvelope, TimesBeyondTheCountHoldTheLongestStage)
{
    // The largest 32-bit int. Even the shortest time here is beyond it: 100000 s at 44100 Hz is
    // 4.41e9 samples against about 2.15e9.
    constexpr int longest = 0x7fffffff;
    for (double rate : { 44100.0, 96000.0 })
        for (float seconds : { 1.0e5f, 1.0e15f, 1.0e20f, std::numeric_limits<float>::infinity() })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (seconds) + " s");
            OBADSREnvelope env;
            env.setSampleRate (rate);
            env.setAttackSeconds (seconds);
            env.setDecayMilliseconds (seconds * 1000.0f);
            env.setReleaseMilliseconds (seconds * 1000.0f);
            env.setSustain (1.0f);
            // The counts are read before any sample has been taken, so they are worked out
            // explicitly first.
            env.recompute();
            EXPECT_EQ (env.getAttackSamples(), longest);
            EXPECT_EQ (env.getDecaySamples(), longest);
            EXPECT_EQ (env.getReleaseSamples(), longest);

            env.noteOn();
            // One second is about 44100 of 2147483647 samples, some 0.00002 of the stage, so the
            // level should hardly have left 0.
            env.skip ((int) rate);
            EXPECT_EQ (env.getStage(), OBADSREnvelope::attackStage);
            EXPECT_LT (env.getNextSample(), 0.001f);

            // With no attack and a sustain of 1, a single sample brings the note to full level,
            // and the release below starts from 1.
            env.setAttackSeconds (0.0f);
            env.noteOn();
            env.getNextSample();
            env.noteOff();
            env.skip ((int) rate);
            EXPECT_EQ (env.getStage(), OBADSREnvelope::releaseStage);
            EXPECT_GT (env.getNextSample(), 0.99f);
        }
}

// A time changed while its stage runs (a knob turned during a note) goes on
// from the level reached: no jump, and the rest of the stage takes the new
// time, shorter or longer.
TEST (OBADSREnvelope, ATimeChangedDuringItsStageGoesOnFromTheLevelReached)
{
    struct Case { const char* name; int stage; float from, to; };
    const Case cases[] = {
        { "attack shortened", OBADSREnvelope::attackStage, 1.0f, 0.25f },
        { "attack lengthened", OBADSREnvelope::attackStage, 1.0f, 4.0f },
        { "decay shortened", OBADSREnvelope::decayStage, 1.0f, 0.25f },
        { "decay lengthened", OBADSREnvelope::decayStage, 1.0f, 4.0f },
        { "release shortened", OBADSREnvelope::releaseStage, 4.0f, 1.0f },
        { "release lengthened", OBADSREnvelope::releaseStage, 1.0f, 4.0f },
    };
    constexpr double rate = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Changes the time of the stage under test and leaves the other stages as they were.
        auto set = [&c] (OBADSREnvelope& e, float seconds)
        {
            if (c.stage == OBADSREnvelope::attackStage)      e.setAttackSeconds (seconds);
            else if (c.stage == OBADSREnvelope::decayStage)  e.setDecayMilliseconds (seconds * 1000.0f);
            else                                             e.setReleaseMilliseconds (seconds * 1000.0f);
        };
        OBADSREnvelope env;
        env.setSampleRate (rate);
        // Stages ahead of the one under test get zero length, so the count of samples below starts
        // where that stage starts.
        env.setAttackSeconds (c.stage == OBADSREnvelope::attackStage ? c.from : 0.0f);
        env.setDecayMilliseconds (c.stage == OBADSREnvelope::decayStage ? c.from * 1000.0f : 0.0f);
        env.setSustain (0.25f);
        env.setReleaseMilliseconds (c.from * 1000.0f);
        env.noteOn();
        // The release case needs one sample first, so that there is a level to fall from when the
        // note ends.
        if (c.stage == OBADSREnvelope::releaseStage)
        {
            env.getNextSample();
            env.noteOff();
        }

        // A quarter of the way through, the time changes.
        float before = 0.0f;
        // For the shortened attack this is 48000 / 4 = 12000 samples, as many as the whole new
        // stage of 0.25 s. Keeping the elapsed count instead of the level would jump straight to
        // the end.
        for (int n = 0; n < (int) (c.from * rate / 4); ++n)
            before = env.getNextSample();
        // The comparisons below mean nothing if the stage has already ended, so the test stops
        // here in that case.
        ASSERT_EQ (env.getStage(), c.stage);
        set (env, c.to);

        const float after = env.getNextSample();
        EXPECT_NEAR (after, before, 0.002f);

        // Three quarters of the new time remain.
        const int rest = (int) (c.to * rate * 3 / 4);
        // The end is bracketed by 10 ms on either side. For a new time of 0.25 s, rest is 9000:
        // the sample taken above and this skip make 8520, 480 short of the end, and the next skip
        // of 960 goes 480 past it.
        env.skip (rest - (int) (rate / 100) - 1);
        EXPECT_EQ (env.getStage(), c.stage);
        env.skip ((int) (rate / 50));
        EXPECT_NE (env.getStage(), c.stage);
    }
}

// A step at once gives what its first sample and a skip over the rest give,
// in every stage and across stage ends (the player's steps use it), with a
// sustain above 1 capped as a sample is.
TEST (OBADSREnvelope, StepIsTheFirstSampleThenASkip)
{
    for (float sustain : { 0.5f, 1.5f })
        for (int n : { 1, 7, 64 })
        {
            SCOPED_TRACE (juce::String (sustain) + " step " + juce::String (n));
            // Both get the same settings and note events; a takes one sample and skips the rest, b
            // does it in one call.
            OBADSREnvelope a, b;
            for (auto* e : { &a, &b })
            {
                e->setSampleRate (48000.0);
                // At 48 kHz the attack is about 96 samples, so with n = 64 it ends inside the
                // second step and a stage end is crossed within a step.
                e->setAttackSeconds (0.002f);
                e->setDecayMilliseconds (3.0f);
                e->setSustain (sustain);
                e->setReleaseMilliseconds (4.0f);
                e->recompute();
                e->noteOn();
            }
            // Dividing by n keeps the run near 70000 samples and the note-off near 60000 for each
            // step size. That leaves about 10000 samples for a release of about 192, so the
            // envelope is idle at the end.
            for (int step = 0; step < 70000 / n; ++step)
            {
                if (step == 60000 / n)
                {
                    a.noteOff();
                    b.noteOff();
                }
                const float first = a.getNextSample();
                // For n = 1 this skips 0 samples, which must leave the envelope unchanged.
                a.skip (n - 1);
                // Compared for equality without a tolerance: a small difference in rounding would
                // add up over a long note.
                ASSERT_EQ (b.nextStep (n), first) << "step " << step;
                ASSERT_EQ (b.getStage(), a.getStage()) << "step " << step;
                ASSERT_EQ (b.getRemaining(), a.getRemaining()) << "step " << step;
                ASSERT_EQ (b.getValue(), a.getValue()) << "step " << step;
            }
            EXPECT_EQ (b.getStage(), OBADSREnvelope::idle);
        }
}

TEST (OBEnvelopeModulator, AbsentAttributesGoStraightToSustainAndReleaseOverHalfASecond)
{
    OBEnvelopeModulator env (nullptr, juce::ValueTree (OBIdentifiers::envelope));
    env.setSampleRate (44100.0);
    EXPECT_EQ (env.getEnvelope().getReleaseSamples(), 22050);

    // 30000 samples outlast the 22050 of the release, so the idle stage is reached within the run.
    const auto r = play (env, 100, 30000);
    EXPECT_FLOAT_EQ (r.held.front(), 1.0f);
    EXPECT_FLOAT_EQ (r.held.back(), 1.0f);
    EXPECT_EQ (env.getEnvelope().getStage(), OBADSREnvelope::idle);

    // Falls steadily and stops at 0 once at or below 0.001, before 0.5 s are up.
    ASSERT_GT (r.releaseEnd, 20000);
    EXPECT_LE (r.releaseEnd, 22050);
    for (int n = 1; n <= r.releaseEnd; ++n)
        ASSERT_LE (r.released[(size_t) n], r.released[(size_t) n - 1]);
    // The sample before the end is still above 0.001, so the last one drops straight to 0 instead
    // of fading further.
    EXPECT_GT (r.released[(size_t) r.releaseEnd - 1], 0.001f);
    EXPECT_FLOAT_EQ (r.released[(size_t) r.releaseEnd], 0.0f);
}

TEST (OBEnvelopeModulator, StageTimesInSamples)
{
    // Times are in seconds and the expected counts are rate x time, for example 44100 x 0.2 =
    // 8820.
    struct Case { double rate; double attack, decay, sustain, release; int attackSamples, decaySamples, releaseSamples; };
    const Case cases[] = {
        { 48000.0, 0.010, 0.020, 0.5, 0.050, 480, 960, 2400 },
        { 44100.0, 0.100, 0.050, 0.25, 0.200, 4410, 2205, 8820 },
        { 96000.0, 0.001, 0.005, 0.8, 0.010, 96, 480, 960 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        namespace id = OBIdentifiers;
        // Straight-line stages so that every stage's end can be read off exactly.
        OBEnvelopeModulator env (nullptr, envelopeElement ({ { id::attack, c.attack }, { id::decay, c.decay },
                                                             { id::sustain, c.sustain }, { id::release, c.release },
                                                             { id::attackCurve, 0 }, { id::decayCurve, 0 },
                                                             { id::releaseCurve, 0 } }));
        env.setSampleRate (c.rate);
        const auto& core = env.getEnvelope();
        EXPECT_EQ (core.getAttackSamples(), c.attackSamples);
        EXPECT_EQ (core.getDecaySamples(), c.decaySamples);
        EXPECT_EQ (core.getReleaseSamples(), c.releaseSamples);

        // The extra 1000 samples leave room for a decay that ends a little late, so the last held
        // value is truly the sustain.
        const int held = c.attackSamples + c.decaySamples + 1000;
        const auto r = play (env, held, c.releaseSamples + 100);

        // Attack: 0 at the first sample, half way at half the attack, 1 after attackSamples.
        EXPECT_FLOAT_EQ (r.held[0], 0.0f);
        EXPECT_NEAR (r.held[(size_t) c.attackSamples / 2], 0.5f, 0.01f);
        EXPECT_EQ (firstIndexAtOrAbove (r.held, 1.0f), c.attackSamples);

        // Decay: reaches the sustain level decaySamples later, and holds it.
        int sustainAt = -1;
        // The search starts at the peak, because early attack values also lie below the sustain
        // level. If the level is never reached, sustainAt stays -1 and the check below fails.
        for (int n = c.attackSamples; n < held; ++n)
            if (r.held[(size_t) n] <= (float) c.sustain)
            {
                sustainAt = n;
                break;
            }
        EXPECT_NEAR (sustainAt - c.attackSamples, c.decaySamples, 2);
        EXPECT_FLOAT_EQ (r.held.back(), (float) c.sustain);

        // Release: straight down from the sustain level, ending when at or below 0.001.
        EXPECT_NEAR (r.released[(size_t) c.releaseSamples / 2], c.sustain / 2, 0.01);
        // A line from the sustain to 0 meets 0.001 after this share of the release: 2400 x (1 -
        // 0.001 / 0.5) = 2395.2, so 2395.
        const int expectedEnd = (int) (c.releaseSamples * (1.0 - 0.001 / c.sustain));
        EXPECT_NEAR (r.releaseEnd, expectedEnd, 2);
    }
}

TEST (OBEnvelopeModulator, AttackCurves)
{
    struct Case { double curve; float lowest, highest; };
    // Value a quarter of the way through the attack.
    const Case cases[] = { { 0, 0.24f, 0.26f }, { -100, 0.5f, 0.9f }, { 100, 0.0f, 0.1f }, { -50, 0.35f, 0.6f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.curve);
        OBEnvelopeModulator env (nullptr, envelopeElement ({ { OBIdentifiers::attack, 0.1 },
                                                             { OBIdentifiers::attackCurve, c.curve } }));
        env.setSampleRate (48000.0);
        // The attack is 0.1 x 48000 = 4800 samples, so 4801 values include its end and index 1200
        // is a quarter of the way. A negative curve lies above the straight line there, a positive
        // one below.
        const auto r = play (env, 4801, 0);
        const float quarter = r.held[1200];
        EXPECT_GE (quarter, c.lowest);
        EXPECT_LE (quarter, c.highest);
        for (size_t n = 1; n < r.held.size(); ++n)
            ASSERT_GE (r.held[n], r.held[n - 1]);
    }
}

TEST (OBEnvelopeModulator, SkipKeepsStageTimingWithoutComputingValues)
{
    // Attack and decay are 480 samples each, so the 40 steps of 64 below, 2560 samples, pass
    // through both and end in the sustain.
    auto element = envelopeElement ({ { OBIdentifiers::attack, 0.01 }, { OBIdentifiers::decay, 0.01 },
                                      { OBIdentifiers::sustain, 0.3 } });
    OBEnvelopeModulator stepped (nullptr, element);
    OBEnvelopeModulator reference (nullptr, element);
    stepped.setSampleRate (48000.0);
    reference.setSampleRate (48000.0);
    stepped.noteOn();
    reference.noteOn();

    // Stepped as a modulation set does: 63 skipped, then one computed.
    for (int step = 0; step < 40; ++step)
    {
        stepped.skip (63);
        stepped.getNextValue();
        // 63 skipped and one computed make 64, so both envelopes stand at the same sample when
        // compared.
        for (int n = 0; n < 64; ++n)
            reference.getNextValue();
        ASSERT_EQ (stepped.getEnvelope().getStage(), reference.getEnvelope().getStage()) << step;
        ASSERT_NEAR (stepped.getModulatedValue(), reference.getModulatedValue(), 1e-4f) << step;
    }
    EXPECT_FLOAT_EQ (stepped.getModulatedValue(), 0.3f);
}

TEST (OBEnvelopeModulator, ModAmountAndClampedSustain)
{
    // Attack and decay are absent, so the first value is already the sustain level, held down from
    // 4 to 1.
    OBEnvelopeModulator env (nullptr, envelopeElement ({ { OBIdentifiers::sustain, 4.0 },
                                                         { OBIdentifiers::modAmount, 0.5 } }));
    env.noteOn();
    env.getNextValue();
    EXPECT_FLOAT_EQ (env.getModulatedValue(), 0.5f); // sustain 1 x amount 0.5

    // Reset must clear the output as well as the stage, since the value is read without another
    // step.
    env.reset();
    EXPECT_EQ (env.getEnvelope().getStage(), OBADSREnvelope::idle);
    EXPECT_FLOAT_EQ (env.getModulatedValue(), 0.0f);
}
