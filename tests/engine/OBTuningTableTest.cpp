#include "engine/OBTuningTable.h"

#include <gtest/gtest.h>

#include <cmath>

// Keyboard mappings whose size differs from the scale's note count or from
// their formal octave, and entries that reach past it, against tables
// worked out by hand from the mapping's definition: key k plays degree
// entry[(k - middle) mod size] + floor ((k - middle) / size) x octave
// degree, the reference key sounds at the reference frequency.
namespace
{
    const char* const et12 = "12-tone\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n2/1\n";

    // Four notes: 5/4, 3/2, 7/4, 2/1.
    const char* const four = "four\n4\n5/4\n3/2\n7/4\n2/1\n";

    // The just major scale.
    const char* const justMajor = "just major\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n";

    struct Shape
    {
        const char* what;
        const char* scale;
        const char* mapping;
        std::vector<std::pair<int, double>> keys; // key, frequency in Hz
    };

    double at (double hz, double cents) { return hz * std::pow (2.0, cents / 1200.0); }

    const double c5_4 = 1200.0 * std::log2 (1.25), c3_2 = 1200.0 * std::log2 (1.5), c7_4 = 1200.0 * std::log2 (1.75);

    std::vector<Shape> shapes()
    {
        return {
            // Key 69 is degree 9 = 2 periods + 5/4, so key 60 lies 2400 + 386.3 cents below 440 Hz.
            { "twelve entries on a four-note scale", four,
              "12\n0\n127\n60\n69\n440.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n",
              { { 60, at (440.0, -2400.0 - c5_4) }, { 61, at (440.0, -2400.0) }, { 62, at (440.0, -2400.0 - c5_4 + c3_2) },
                { 63, at (440.0, -2400.0 - c5_4 + c7_4) }, { 64, at (440.0, -1200.0 - c5_4) }, { 69, 440.0 },
                { 72, at (440.0, 1200.0 - c5_4) }, { 59, at (440.0, -3600.0 - c5_4 + c7_4) }, { 48, at (440.0, -6000.0 - c5_4) } } },

            // Key 69 is pattern 1, entry 2: degree 14, so key 60 (degree 0) sits 1400 cents below.
            { "eight entries on a twelve-note scale, the last one the octave", et12,
              "8\n0\n127\n60\n69\n440.0\n12\n0\n2\n4\n5\n7\n9\n11\n12\n",
              { { 60, at (440.0, -1400.0) }, { 61, at (440.0, -1200.0) }, { 66, at (440.0, -300.0) },
                { 67, at (440.0, -200.0) }, { 68, at (440.0, -200.0) }, { 69, 440.0 }, { 70, at (440.0, 200.0) },
                { 59, at (440.0, -1400.0) }, { 52, at (440.0, -2600.0) } } },

            // Whole tones: key 66 is the octave of key 60; key 69 is degree 18.
            { "six entries on a twelve-note scale", et12,
              "6\n0\n127\n60\n69\n440.0\n12\n0\n2\n4\n6\n8\n10\n",
              { { 60, at (440.0, -1800.0) }, { 63, at (440.0, -1200.0) }, { 66, at (440.0, -600.0) },
                { 69, 440.0 }, { 72, at (440.0, 600.0) }, { 57, at (440.0, -2400.0) }, { 54, at (440.0, -3000.0) } } },

            // A major triad a pattern, the reference on the middle key.
            { "three entries on a twelve-note scale", et12,
              "3\n0\n127\n60\n60\n261.625565\n12\n0\n4\n7\n",
              { { 60, 261.625565 }, { 61, at (261.625565, 400.0) }, { 62, at (261.625565, 700.0) },
                { 63, 523.25113 }, { 64, at (523.25113, 400.0) }, { 59, at (261.625565, -500.0) },
                { 57, 130.8127825 }, { 69, 2093.00452 } } },

            // Entries past the formal octave: each key plays the degree it
            // names, so the keys do not rise in order.
            { "entries reaching past the formal octave", et12,
              "2\n0\n127\n60\n60\n261.625565\n12\n0\n14\n",
              { { 60, 261.625565 }, { 61, at (261.625565, 1400.0) }, { 62, 523.25113 },
                { 63, at (261.625565, 2600.0) }, { 59, at (261.625565, 200.0) }, { 58, 130.8127825 } } },

            // A formal octave of three degrees on a seven-note just scale:
            // the degrees, not the pitches, add up (key 64 is degree 6, 15/8).
            { "a formal octave that is not the scale's period", justMajor,
              "2\n0\n127\n60\n60\n264.0\n3\n0\n2\n",
              { { 60, 264.0 }, { 61, 330.0 }, { 62, 352.0 }, { 63, 440.0 }, { 64, 495.0 }, { 65, 594.0 },
                { 59, 247.5 }, { 58, 198.0 } } },

            // The reference key below the middle key, in the pattern before
            // it: key 57 is entry 2 less one octave, degree -8.
            { "reference key in a pattern below the middle key", et12,
              "5\n0\n127\n60\n57\n220.0\n12\n0\n2\n4\n7\n9\n",
              { { 57, 220.0 }, { 60, at (220.0, 800.0) }, { 55, at (220.0, -400.0) }, { 65, at (220.0, 2000.0) },
                { 62, 440.0 } } },
        };
    }
}

TEST (OBTuningTableTest, MappingShapesGiveTheHandWorkedFrequencies)
{
    for (const auto& shape : shapes())
    {
        SCOPED_TRACE (shape.what);
        const OBTuningTable table (OBScalaScale::parse (shape.scale), OBKeyboardMapping::parse (shape.mapping));
        for (const auto& [key, hz] : shape.keys)
        {
            EXPECT_TRUE (table.isMapped (key)) << key;
            EXPECT_NEAR (1200.0 * std::log2 (table.getFrequency (key) / hz), 0.0, 1e-6) << "key " << key;
        }
    }
}
