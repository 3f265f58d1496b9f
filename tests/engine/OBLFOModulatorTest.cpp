/*
 * Runs the LFO and the wavetable oscillators under it sample by sample and measures range, period
 * and phase. The tests build an LFO from a value tree element and the shared tables, and most then
 * pass it to run, which sums up the signal in a Trace. Later changes to the element reach the LFO
 * through refreshFromTree or applyPendingSettings. Other tests drive the oscillators directly with
 * extreme frequencies, where the phase must stay inside the table, and the last one checks the
 * tables themselves.
 */
#include "engine/OBLFOModulator.h"
#include "engine/SteppedWavetableOscillator.h"
#include "engine/WavetableOscillator.h"
#include "model/OBIdentifiers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    const OBWavetables& tables()
    {
        // Built on first use and kept until the program ends, so the tables outlive the LFOs and
        // oscillators made from them in the tests.
        static const OBWavetables t;
        return t;
    }

    juce::ValueTree lfoElement (const juce::String& shape, double frequency)
    {
        juce::ValueTree e (OBIdentifiers::lfo);
        // An empty name leaves the property out altogether, which is how the tests reach the
        // default shape.
        if (shape.isNotEmpty())
            e.setProperty (OBIdentifiers::shape, shape, nullptr);
        e.setProperty (OBIdentifiers::frequency, frequency, nullptr);
        return e;
    }

    struct Trace
    {
        // The extremes start far outside the signal's range, so the first sample replaces both.
        float minimum = 1e9f, maximum = -1e9f;
        double meanPeriod = 0.0; // samples between upward crossings of 0
        int crossings = 0;
    };

    // Runs the LFO sample by sample, as a voice would one value at a time.
    Trace run (OBLFOModulator& lfo, int numSamples)
    {
        Trace t;
        // The run continues from the LFO's present state instead of resetting it. This starting
        // value serves only to detect a crossing and does not enter the extremes.
        float previous = lfo.getModulatedValue();
        int first = -1, last = -1;
        for (int n = 1; n < numSamples; ++n)
        {
            lfo.getNextValue();
            const float v = lfo.getModulatedValue();
            t.minimum = std::min (t.minimum, v);
            t.maximum = std::max (t.maximum, v);
            if (previous < 0.0f && v >= 0.0f)
            {
                // The first crossing only marks the start, so crossings counts whole periods.
                // Crossings at 100, 541 and 982 give 2 periods and a mean of (982 - 100) / 2 =
                // 441.
                if (first < 0)
                    first = n;
                else
                    ++t.crossings;
                last = n;
            }
            previous = v;
        }
        // With fewer than two upward crossings the mean stays 0, which fails a later comparison
        // with the expected period.
        if (t.crossings > 0)
            t.meanPeriod = double (last - first) / t.crossings;
        return t;
    }
}

TEST (OBLFOModulator, EveryShapeSpansMinusOneToOneAtItsPeriod)
{
    struct Case { const char* shape; double rate; double frequency; float reach; };
    // The reach is how close to -1 and 1 the signal must come. The saw touches its extremes only
    // at the ends of its table, so it gets more slack, and the most at 441 Hz, where a period has
    // only about 218 samples.
    const Case cases[] = {
        { "sine",   44100.0,  10.0,  0.999f }, { "sine",   48000.0, 3.0,   0.999f }, { "sine",   96000.0, 441.0, 0.999f },
        { "square", 44100.0,  10.0,  1.0f },   { "square", 48000.0, 3.0,   1.0f },   { "square", 96000.0, 441.0, 1.0f },
        { "saw",    44100.0,  10.0,  0.99f },  { "saw",    48000.0, 3.0,   0.99f },  { "saw",    96000.0, 441.0, 0.9f },
        { "",       44100.0,  10.0,  0.999f }, // absent shape: sine
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.shape) + " " + juce::String (c.frequency) + " Hz at " + juce::String (c.rate));
        OBLFOModulator lfo (tables(), nullptr, lfoElement (c.shape, c.frequency));
        lfo.setSampleRate (c.rate);
        lfo.reset();
        lfo.getNextValue();

        const double period = c.rate / c.frequency;
        // Six and a half periods hold at least six upward crossings. The first is only the
        // starting mark, which leaves the five asserted below.
        const auto trace = run (lfo, (int) (period * 6.5));

        EXPECT_GE (trace.minimum, -1.0f - 1e-5f);
        EXPECT_LE (trace.maximum, 1.0f + 1e-5f);
        EXPECT_LE (trace.minimum, -c.reach);
        EXPECT_GE (trace.maximum, c.reach);
        ASSERT_GE (trace.crossings, 5);
        // The phase runs in single precision: slow rates drift by a few parts in 10^4.
        EXPECT_NEAR (trace.meanPeriod, period, std::max (1.0, period * 5e-4));
    }
}

TEST (OBLFOModulator, DefaultsAndModAmount)
{
    juce::ValueTree e (OBIdentifiers::lfo);
    e.setProperty (OBIdentifiers::modAmount, 3.0, nullptr); // clamped to 1
    OBLFOModulator lfo (tables(), nullptr, e);
    EXPECT_EQ (lfo.getShape(), OBLFOModulator::sineShape);
    EXPECT_FLOAT_EQ (lfo.getFrequency(), 10.0f);
    EXPECT_FALSE (lfo.isRetriggered());
    EXPECT_EQ (lfo.getNumBindings(), 0);

    const auto trace = run (lfo, 44100);
    // The element names no frequency, so this is the default of 10 Hz at the LFO's initial rate:
    // 44100 / 10 = 4410 samples.
    EXPECT_NEAR (trace.meanPeriod, 4410.0, 1.0);
    EXPECT_NEAR (trace.maximum, 1.0f, 1e-3f);

    e.setProperty (OBIdentifiers::modAmount, 0.25, nullptr);
    e.setProperty (OBIdentifiers::trigger, "attack", nullptr);
    // Reads the element again in the existing LFO, so the new amount and trigger apply without
    // building another one.
    lfo.refreshFromTree (e);
    EXPECT_TRUE (lfo.isRetriggered());
    EXPECT_LE (run (lfo, 8820).maximum, 0.25f + 1e-6f);
}

TEST (OBLFOModulator, SameShapeReadAgainKeepsThePhase)
{
    auto e = lfoElement ("saw", 5.0);
    OBLFOModulator lfo (tables(), nullptr, e);
    run (lfo, 1234);
    // Keeping the address shows whether the LFO kept its oscillator object or replaced it.
    const auto* before = &lfo.getOscillator();
    // The cast is unchecked and relies on the saw, and later the square, running on a stepped
    // oscillator. The phase must be above 0, or a restarted oscillator could not be told from one
    // that kept its place.
    const float phase = static_cast<const SteppedWavetableOscillator&> (lfo.getOscillator()).getPhase();
    ASSERT_GT (phase, 0.0f);

    lfo.refreshFromTree (e);
    EXPECT_EQ (&lfo.getOscillator(), before);
    EXPECT_FLOAT_EQ (static_cast<const SteppedWavetableOscillator&> (lfo.getOscillator()).getPhase(), phase);

    // A new shape starts its oscillator from phase 0.
    e.setProperty (OBIdentifiers::shape, "square", nullptr);
    lfo.refreshFromTree (e);
    EXPECT_EQ (lfo.getShape(), OBLFOModulator::squareShape);
    EXPECT_FLOAT_EQ (static_cast<const SteppedWavetableOscillator&> (lfo.getOscillator()).getPhase(), 0.0f);
}

TEST (OBLFOModulator, AttributeChangeReachesTheOscillatorAtTheNextStep)
{
    auto e = lfoElement ("sine", 10.0);
    OBLFOModulator lfo (tables(), nullptr, e);
    // Copies of a juce::ValueTree share the same data, so the LFO sees this change without being
    // handed the element again.
    e.setProperty (OBIdentifiers::frequency, 100.0, nullptr); // as a binding would
    EXPECT_FLOAT_EQ (lfo.getFrequency(), 10.0f);              // noted, not yet applied
    lfo.applyPendingSettings();
    EXPECT_FLOAT_EQ (lfo.getFrequency(), 100.0f);
    EXPECT_NEAR (run (lfo, 4410).meanPeriod, 441.0, 1.0);
}

TEST (OBLFOModulator, FrequencyOutsideZeroToSampleRateStaysInsideTheTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The list holds the sample rate itself, at which a sample advances one whole period, values
    // just and far beyond it, negative ones that move the phase backwards, and values that are no
    // finite number.
    const float frequencies[] = { -10.0f, -50000.0f, 44100.0f, 44100.5f, 88200.0f, 1.0e7f, -1.0e9f, nan, inf, -inf };

    for (float f : frequencies)
    {
        SCOPED_TRACE (f);
        WavetableOscillator sine (tables().getSineTable());
        SteppedWavetableOscillator saw (tables().getSawTables());
        sine.setFrequency (f, 44100.0f);
        saw.setFrequency (f, 44100.0f);

        for (int n = 0; n < 5000; ++n)
        {
            const float a = sine.getNextSample();
            const float b = saw.getNextSample();
            ASSERT_TRUE (std::isfinite (a) && std::isfinite (b));
            ASSERT_GE (sine.getPhase(), 0.0f);
            // The length itself is excluded. Reading between two points needs the one after the
            // phase's index, and the table's extra last entry covers that only up to index length
            // - 1.
            ASSERT_LT (sine.getPhase(), (float) sine.getLength());
            ASSERT_GE (saw.getPhase(), 0.0f);
            ASSERT_LT (saw.getPhase(), (float) saw.getLength());
            ASSERT_LE (std::abs (a), 1.0f + 1e-5f);
            ASSERT_LE (std::abs (b), 1.0f + 1e-5f);
        }

        // A single large jump must wrap as well as the small steps do; taking off one length would
        // not be enough here.
        sine.skip (1000003);
        saw.skip (1000003);
        EXPECT_GE (sine.getPhase(), 0.0f);
        EXPECT_LT (sine.getPhase(), (float) sine.getLength());
        EXPECT_GE (saw.getPhase(), 0.0f);
        EXPECT_LT (saw.getPhase(), (float) saw.getLength());
    }
}

TEST (OBLFOModulator, FrequencyWrittenOutOfRangeThroughTheElementStaysInRange)
{
    for (const char* shape : { "sine", "saw", "square" })
    {
        auto e = lfoElement (shape, 5.0);
        OBLFOModulator lfo (tables(), nullptr, e);
        // One LFO takes all four frequencies in turn, so each starts from the phase the previous
        // one left.
        for (double f : { 96000.0, -3.0e5, 44100.0, 1.0e12 })
        {
            SCOPED_TRACE (juce::String (shape) + " " + juce::String (f));
            e.setProperty (OBIdentifiers::frequency, f, nullptr); // as a binding writing the element would
            lfo.applyPendingSettings();
            for (int step = 0; step < 200; ++step)
            {
                // Going through skip and then a single step checks that both ways of moving on
                // keep the value in range.
                lfo.skip (63);
                lfo.getNextValue();
                const float v = lfo.getModulatedValue();
                ASSERT_TRUE (std::isfinite (v));
                ASSERT_LE (std::abs (v), 1.0f + 1e-5f);
            }
        }
    }
}

TEST (OBLFOModulator, NegativeFrequencyRunsTheShapeBackwards)
{
    OBLFOModulator lfo (tables(), nullptr, lfoElement ("sine", -10.0));
    // A sine played backwards still rises through 0 once a period, so run measures the same 4410
    // samples as for +10 Hz.
    const auto trace = run (lfo, 44100);
    EXPECT_NEAR (trace.meanPeriod, 4410.0, 1.0);
    EXPECT_NEAR (trace.maximum, 1.0f, 1e-3f);
}

TEST (SteppedWavetableOscillator, ChoosesAShorterTableForAShorterPeriod)
{
    // At 441 Hz the period is 100 samples and the table has 64 points; at 5000 Hz it is 8.82 and
    // the table has 8. At 20000 Hz the period is about 2.2, yet the length stays at 4.
    struct Case { float frequency; int length; };
    // period 44100 / f; the table used is the longest not longer than the period
    const Case cases[] = { { 10.0f, 1024 }, { 43.0f, 1024 }, { 441.0f, 64 }, { 5000.0f, 8 }, { 20000.0f, 4 } };
    for (const auto& c : cases)
    {
        SteppedWavetableOscillator osc (tables().getSquareTables());
        osc.setFrequency (c.frequency, 44100.0f);
        EXPECT_EQ (osc.getLength(), c.length) << c.frequency;
    }

    // Moving to another level keeps the position within the period.
    SteppedWavetableOscillator osc (tables().getSawTables());
    osc.setFrequency (10.0f, 44100.0f);
    // After 1000 of 4410 samples the phase is about 232 of 1024. On the 64-point table used at 441
    // Hz the same fraction is about 14.5, so the phase has to be rescaled when the level changes.
    osc.skip (1000);
    const float fraction = osc.getPhase() / (float) osc.getLength();
    osc.setFrequency (441.0f, 44100.0f);
    EXPECT_NEAR (osc.getPhase() / (float) osc.getLength(), fraction, 1e-5f);
}

TEST (OBWavetables, TablesAndGuards)
{
    const auto& t = tables();
    // There are 1024 points and a copy of the first at the end, so reading between the last point
    // and the next needs no wrap. Index 256 is a quarter period, the peak of the sine.
    ASSERT_EQ (t.getSineTable().size(), 1025u);
    EXPECT_FLOAT_EQ (t.getSineTable()[1024], t.getSineTable()[0]);
    EXPECT_NEAR (t.getSineTable()[256], 1.0f, 1e-6f);

    for (int level = 0; level < OBEngineConfig::numWavetableLevels; ++level)
    {
        const auto& saw = t.getSawTables()[(size_t) level];
        const auto& square = t.getSquareTables()[(size_t) level];
        // Every level halves the table: level 0 has 1024 points, level 4 has 64.
        const size_t size = (size_t) (1024 >> level);
        ASSERT_EQ (saw.size(), size + 1);
        ASSERT_EQ (square.size(), size + 1);
        EXPECT_FLOAT_EQ (saw[0], 1.0f);
        EXPECT_FLOAT_EQ (saw[size], saw[0]);
        EXPECT_GE (saw[size - 1], -1.0f);
        // The square is high for the first half and changes sign exactly at the middle index.
        EXPECT_FLOAT_EQ (square[size / 2 - 1], 1.0f);
        EXPECT_FLOAT_EQ (square[size / 2], -1.0f);
    }

    // The arguments are plus and minus half of pi, so a negative angle is covered too.
    EXPECT_NEAR (t.fastSine (1.5707963f), 1.0f, 1e-6f);
    EXPECT_NEAR (t.fastSine (-1.5707963f), -1.0f, 1e-6f);
}
