/*
 * Checks how a MIDI velocity from 0 to 127 is reshaped by drive, compression, an output range and
 * a random spread. Fixed-number cases go through mapWith, which hands the static map its settings,
 * tables and random number, so each result is repeatable. Others use a curve object, which keeps
 * its own settings between calls and can draw from a generator.
 */
#include "engine/OBVelocityCurve.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using Settings = OBVelocityCurve::Settings;

    // The default uniform of 0.5 is the centre of the random spread and shifts nothing. The static
    // tables are built on the first call and then shared.
    int mapWith (const Settings& s, int v, float uniform = 0.5f)
    {
        static const OBVelocityCurve::ShapeTables tables;
        return OBVelocityCurve::map (v, s, tables, uniform);
    }
}

TEST (OBVelocityCurveTest, DefaultsLeaveEveryVelocityAlone)
{
    OBVelocityCurve curve;
    for (int v = 0; v <= 127; ++v)
        EXPECT_EQ (curve.map (v), v);
    EXPECT_EQ (curve.map (-5), 0);
    EXPECT_EQ (curve.map (300), 127);
}

TEST (OBVelocityCurveTest, OutputRangeSetsTheEndPoints)
{
    Settings s;
    s.outputLow = 20;
    s.outputHigh = 100;
    EXPECT_EQ (mapWith (s, 0), 20);
    EXPECT_EQ (mapWith (s, 127), 100);
    // 80 x 64 / 127 is 40.3, cut to 40, so 60 is expected.
    EXPECT_EQ (mapWith (s, 64), 20 + (int) (80.0 * 64 / 127));

    // A reversed range turns the curve round.
    s.outputLow = 127;
    s.outputHigh = 0;
    EXPECT_EQ (mapWith (s, 0), 127);
    EXPECT_EQ (mapWith (s, 127), 0);
}

TEST (OBVelocityCurveTest, DriveBendsTheCurve)
{
    Settings s;
    s.drive = 1.0f;
    EXPECT_EQ (mapWith (s, 64), (int) (127.0 * std::tanh (5.0 * 64 / 127))); // 125
    EXPECT_EQ (mapWith (s, 64), 125);
    EXPECT_EQ (mapWith (s, 0), 0);

    // Half drive is halfway between straight and full drive; negative drive
    // lowers the middle.
    s.drive = 0.5f;
    EXPECT_NEAR (mapWith (s, 32), 0.5 * (32 + 127.0 * std::tanh (5.0 * 32 / 127)), 1.0);
    s.drive = -1.0f;
    EXPECT_LT (mapWith (s, 64), 64);
    // Full negative drive is the inverse of the tanh curve: 64 comes out near 14. The tolerance of
    // 1 absorbs the conversion to int.
    EXPECT_NEAR (mapWith (s, 64), 127.0 * std::atanh (64.0 / 127) / 5.0, 1.0);
}

TEST (OBVelocityCurveTest, CompressionPullsTowardsOrAwayFromTheMiddle)
{
    Settings s;
    // Positive values push velocities away from the middle, negative ones draw them in.
    s.compression = 1.0f;
    EXPECT_GT (mapWith (s, 80), 80);
    EXPECT_LT (mapWith (s, 40), 40);
    s.compression = -1.0f;
    EXPECT_LT (mapWith (s, 80), 80);
    EXPECT_GT (mapWith (s, 40), 40);

    // The two shapes undo each other.
    const OBVelocityCurve::ShapeTables t;
    for (float x : { 0.1f, 0.3f, 0.45f, 0.6f, 0.9f })
        EXPECT_NEAR (t.flattening.processSample (t.expansion.processSample (x)), x, 0.01f) << x;
}

TEST (OBVelocityCurveTest, EveryShapeIsMonotonicAndStaysInRange)
{
    for (float drive : { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f })
        for (float compression : { -1.0f, -0.3f, 0.0f, 0.3f, 1.0f })
        {
            Settings s;
            s.drive = drive;
            s.compression = compression;
            s.outputLow = 10;
            s.outputHigh = 120;
            int previous = mapWith (s, 0);
            // One step under outputLow is tolerated, since conversion to int turns a value just
            // below 10 into 9.
            EXPECT_GE (previous, 9) << drive << " " << compression;
            for (int v = 1; v <= 127; ++v)
            {
                const int out = mapWith (s, v);
                EXPECT_GE (out, previous) << "drive " << drive << " compression " << compression << " v " << v;
                EXPECT_LE (out, 120);
                previous = out;
            }
        }
}

TEST (OBVelocityCurveTest, RandomSpreadsWithinItsAmount)
{
    Settings s;
    s.random = 10;
    EXPECT_EQ (mapWith (s, 64, 0.5f), 64);
    EXPECT_NEAR (mapWith (s, 64, 0.0f), 54, 1);
    EXPECT_NEAR (mapWith (s, 64, 0.9999999f), 74, 1);
    EXPECT_EQ (mapWith (s, 2, 0.0f), 0);      // clamped at the bottom
    EXPECT_EQ (mapWith (s, 127, 0.9999999f), 127); // and at the top

    OBVelocityCurve curve;
    curve.setRandom (10);
    // The fixed seed repeats the same 500 draws, so the spread checks below cannot fail by chance.
    juce::Random generator (1234);
    int lowest = 127, highest = 0;
    for (int i = 0; i < 500; ++i)
    {
        const int out = curve.map (64, generator);
        lowest = std::min (lowest, out);
        highest = std::max (highest, out);
    }
    EXPECT_GE (lowest, 53);
    EXPECT_LE (highest, 74);
    // Without these two checks, a map that ignored the generator and returned 64 each time would
    // pass.
    EXPECT_LT (lowest, 60);
    EXPECT_GT (highest, 68);
}

TEST (OBVelocityCurveTest, SettersKeepValuesInRange)
{
    OBVelocityCurve curve;
    curve.setSettings ({ -5, 200, 2.0f, -3.0f, 100 });
    const auto s = curve.getSettings();
    EXPECT_EQ (s.outputLow, 0);
    EXPECT_EQ (s.outputHigh, 127);
    EXPECT_EQ (s.drive, 1.0f);
    EXPECT_EQ (s.compression, -1.0f);
    EXPECT_EQ (s.random, 64);

    // A clamp built on comparisons alone can let NaN through, as comparing with NaN is false;
    // drive must fall back to 0.
    curve.setDrive (std::nanf (""));
    EXPECT_EQ (curve.getSettings().drive, 0.0f);
}
