#include "engine/OBTuningManager.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    double standard (int key) { return 440.0 * std::pow (2.0, (key - 69) / 12.0); }
    double noteOf (double hz) { return 12.0 * std::log2 (hz / 440.0) + 69.0; }

    // 5-limit just intonation, twelve notes.
    const char* justScale =
        "! just12.scl\n"
        "5-limit just intonation\n"
        " 12\n"
        "!\n"
        " 16/15\n 9/8\n 6/5\n 5/4\n 4/3\n 45/32\n 3/2\n 8/5\n 5/3\n 9/5\n 15/8\n 2/1\n";

    // Seven-note just major scale, for the white-key mapping.
    const char* justMajor = "just major\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2\n";

    // White keys from C; C4 (key 60) is the reference at 264 Hz; only keys
    // 36..96 are retuned.
    const char* whiteKeysFromC =
        "12\n36\n96\n60\n60\n264.0\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n";

    struct OBTuningManagerTest : public ::testing::Test
    {
        void SetUp() override
        {
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tuning", "");
            ASSERT_TRUE (folder.createDirectory());
        }
        void TearDown() override { folder.deleteRecursively(); }

        juce::File write (const juce::String& name, const char* text)
        {
            auto f = folder.getChildFile (name);
            f.replaceWithText (text);
            return f;
        }

        std::vector<double> frequencies (const OBTuningManager& m)
        {
            std::vector<double> f;
            for (int key = 0; key < 128; ++key)
                f.push_back (m.getTuningTable().getFrequency (key));
            return f;
        }

        juce::File folder;
    };
}

TEST_F (OBTuningManagerTest, DefaultIsEqualTemperamentAtA440AndInactive)
{
    OBTuningManager m;
    EXPECT_FALSE (m.isActive());
    EXPECT_EQ (m.getReferenceFrequency(), 440.0);
    for (int key = 0; key < 128; ++key)
    {
        EXPECT_NEAR (m.getTuningTable().getFrequency (key), standard (key), standard (key) * 1e-12) << key;
        EXPECT_TRUE (m.getTuningTable().isMapped (key));
        EXPECT_EQ (m.getAdjustedNote (key), (float) key); // exactly: inactive
    }

    // An equal-tempered scale loaded from a file is active and still plays
    // every key at its own pitch.
    m.loadSclFile (write ("et.scl", "12-TET\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n"
                                    "800.0\n900.0\n1000.0\n1100.0\n2/1\n"));
    EXPECT_TRUE (m.isActive());
    for (int key = 0; key < 128; ++key)
        EXPECT_NEAR (m.getAdjustedNote (key), key, 1e-4) << key;
}

TEST_F (OBTuningManagerTest, JustIntonationScaleOnTheStandardMapping)
{
    OBTuningManager m;
    const auto scl = write ("just12.scl", justScale);
    m.loadSclFile (scl);
    EXPECT_EQ (m.getScaleFile(), scl);
    EXPECT_EQ (m.getScale().getDescription(), "5-limit just intonation");

    // Key 69 stays at 440 Hz and is degree 9 (5/3) above key 60.
    const auto& t = m.getTuningTable();
    const double c4 = 440.0 * 3.0 / 5.0;
    const std::vector<std::pair<int, double>> expected {
        { 60, c4 }, { 61, c4 * 16 / 15 }, { 64, c4 * 5 / 4 }, { 66, c4 * 45 / 32 }, { 67, c4 * 3 / 2 },
        { 69, 440.0 }, { 71, c4 * 15 / 8 }, { 72, c4 * 2 }, { 48, c4 / 2 }, { 55, c4 * 3 / 4 }, { 84, c4 * 4 },
    };
    for (const auto& [key, hz] : expected)
    {
        EXPECT_NEAR (t.getFrequency (key), hz, hz * 1e-12) << key;
        EXPECT_NEAR (m.getAdjustedNote (key), noteOf (hz), 1e-4) << key;
    }
}

TEST_F (OBTuningManagerTest, KeyboardMappingSetsReferenceAndLeavesUnmappedKeysAtStandardPitch)
{
    OBTuningManager m;
    m.loadSclFile (write ("major.scl", justMajor));
    const auto kbm = write ("white.kbm", whiteKeysFromC);
    m.loadKbmFile (kbm);
    EXPECT_EQ (m.getKeyboardMappingFile(), kbm);
    EXPECT_EQ (m.getReferenceFrequency(), 440.0); // the stored A4 is the host state's, not the file's

    const auto& t = m.getTuningTable();
    const std::vector<std::pair<int, double>> white {
        { 60, 264.0 }, { 62, 297.0 }, { 64, 330.0 }, { 65, 352.0 }, { 67, 396.0 }, { 69, 440.0 },
        { 71, 495.0 }, { 72, 528.0 }, { 48, 132.0 }, { 36, 66.0 }, { 96, 2112.0 },
    };
    for (const auto& [key, hz] : white)
    {
        EXPECT_TRUE (t.isMapped (key)) << key;
        EXPECT_NEAR (t.getFrequency (key), hz, 1e-9) << key;
        EXPECT_NEAR (m.getAdjustedNote (key), noteOf (hz), 1e-4) << key;
    }

    // Black keys ("x") and keys outside 36..96 are not retuned.
    for (int key : { 61, 63, 66, 68, 70, 35, 0, 97, 127 })
    {
        EXPECT_FALSE (t.isMapped (key)) << key;
        EXPECT_NEAR (t.getFrequency (key), standard (key), 1e-9) << key;
        EXPECT_NEAR (m.getAdjustedNote (key), key, 1e-4) << key;
    }

    // Back to the standard mapping: the scale stays, laid out linearly from
    // key 60, so key 69 is degree 9 (an octave and a major third up) at 440 Hz.
    m.resetKeyboardMapping();
    EXPECT_EQ (m.getKeyboardMappingFile(), juce::File());
    EXPECT_TRUE (m.isActive());
    EXPECT_NEAR (m.getTuningTable().getFrequency (69), 440.0, 1e-9);
    EXPECT_NEAR (m.getTuningTable().getFrequency (60), 440.0 / 2.5, 1e-9);
    EXPECT_TRUE (m.getTuningTable().isMapped (61));
}

TEST_F (OBTuningManagerTest, ReferenceFrequencyRangeAndEffect)
{
    OBTuningManager m;

    for (float ignored : { 49.0f, 49.99f, 1000.01f, 1001.0f, -440.0f, 0.0f, std::nanf ("") })
    {
        m.setReferenceFrequency (ignored);
        EXPECT_EQ (m.getReferenceFrequency(), 440.0) << ignored;
        EXPECT_FALSE (m.isActive());
        EXPECT_NEAR (m.getTuningTable().getFrequency (69), 440.0, 1e-9);
    }

    m.setReferenceFrequency (432.0f);
    EXPECT_TRUE (m.isActive());
    EXPECT_EQ (m.getReferenceFrequency(), 432.0);
    EXPECT_NEAR (m.getAdjustedNote (69), 12.0 * std::log2 (432.0 / 440.0) + 69.0, 1e-4); // about 68.68
    EXPECT_NEAR (m.getAdjustedNote (60), 12.0 * std::log2 (432.0 / 440.0) + 60.0, 1e-4);
    // The bottom key is as exact as the middle (about 8.03 Hz).
    EXPECT_NEAR (m.getAdjustedNote (0), 12.0 * std::log2 (432.0 / 440.0), 1e-4);

    for (float edge : { 50.0f, 1000.0f })
    {
        m.setReferenceFrequency (edge);
        EXPECT_EQ (m.getReferenceFrequency(), edge);
        EXPECT_NEAR (m.getTuningTable().getFrequency (69), edge, 1e-9);
    }

    // A4 = 1000 Hz puts the top keys above 13 kHz, where the conversion stops.
    EXPECT_NEAR (m.getAdjustedNote (127), OBTuningManager::frequencyToNote (13000.0), 1e-6);
    m.setReferenceFrequency (50.0f);
    EXPECT_NEAR (m.getAdjustedNote (0), OBTuningManager::frequencyToNote (8.0), 1e-6);

    // 440 again keeps the flag as it was.
    m.setReferenceFrequency (440.0f);
    EXPECT_TRUE (m.isActive());

    // The standard mapping brings key 69 back to 440 Hz, and the stored A4
    // frequency with it.
    m.setReferenceFrequency (432.0f);
    m.resetKeyboardMapping();
    EXPECT_TRUE (m.isActive());
    EXPECT_EQ (m.getReferenceFrequency(), 440.0);
    EXPECT_NEAR (m.getTuningTable().getFrequency (69), 440.0, 1e-9);
}

TEST_F (OBTuningManagerTest, SettingA4ReplacesTheKeyboardMapping)
{
    OBTuningManager m;
    m.loadSclFile (write ("major.scl", justMajor));
    m.loadKbmFile (write ("white.kbm", whiteKeysFromC));
    m.setReferenceFrequency (432.0f);

    EXPECT_EQ (m.getKeyboardMappingFile(), juce::File());
    EXPECT_EQ (m.getKeyboardMapping().getMapSize(), 0);
    EXPECT_TRUE (m.getTuningTable().isMapped (61));
    EXPECT_NEAR (m.getTuningTable().getFrequency (69), 432.0, 1e-9);
    EXPECT_FALSE (m.getScaleFile() == juce::File()); // the scale stays
}

TEST_F (OBTuningManagerTest, BadFilesLeaveThePreviousTuningInPlace)
{
    OBTuningManager m;
    const auto scl = write ("just12.scl", justScale);
    const auto kbm = write ("white.kbm", whiteKeysFromC);
    m.loadSclFile (scl);
    m.loadKbmFile (kbm);
    const auto before = frequencies (m);
    const float note64 = m.getAdjustedNote (64);

    const std::vector<juce::File> badScales {
        write ("bad.scl", "bad\n3\n100.0\n3/0\n2/1\n"),
        write ("short.scl", "short\n5\n100.0\n"),
        folder.getChildFile ("missing.scl"),
        folder,
    };
    for (const auto& bad : badScales)
    {
        EXPECT_THROW (m.loadSclFile (bad), Tunings::TuningError) << bad.getFullPathName();
        EXPECT_EQ (m.getScaleFile(), scl);
        EXPECT_EQ (m.getScale().getDescription(), "5-limit just intonation");
        EXPECT_EQ (frequencies (m), before);
        EXPECT_EQ (m.getAdjustedNote (64), note64);
    }

    const std::vector<juce::File> badMappings {
        write ("bad.kbm", "12\n0\n127\n60\n69\nfour-forty\n12\n"),
        write ("refx.kbm", "2\n0\n127\n60\n61\n440\n12\n0\nx\n"),
        folder.getChildFile ("missing.kbm"),
    };
    for (const auto& bad : badMappings)
    {
        EXPECT_THROW (m.loadKbmFile (bad), Tunings::TuningError) << bad.getFullPathName();
        EXPECT_EQ (m.getKeyboardMappingFile(), kbm);
        EXPECT_EQ (m.getKeyboardMapping().getMapSize(), 12);
        EXPECT_EQ (frequencies (m), before);
    }

    // A scale and mapping that parse but give no usable frequency.
    const auto wild = write ("wild.scl", "wild\n1\n1000000.0\n");
    EXPECT_THROW (m.loadSclFile (wild), Tunings::TuningError);
    EXPECT_EQ (frequencies (m), before);
}

TEST_F (OBTuningManagerTest, ResetToDefaultForgetsEverything)
{
    OBTuningManager m;
    m.loadSclFile (write ("just12.scl", justScale));
    m.loadKbmFile (write ("white.kbm", whiteKeysFromC));
    m.resetToDefault();

    EXPECT_FALSE (m.isActive());
    EXPECT_EQ (m.getScaleFile(), juce::File());
    EXPECT_EQ (m.getKeyboardMappingFile(), juce::File());
    EXPECT_EQ (m.getScale().getNumTones(), 12);
    for (int key = 0; key < 128; ++key)
        EXPECT_NEAR (m.getTuningTable().getFrequency (key), standard (key), standard (key) * 1e-12);

    m.loadSclFile (write ("just12.scl", justScale));
    m.resetScale();
    EXPECT_TRUE (m.isActive());
    EXPECT_EQ (m.getScaleFile(), juce::File());
    EXPECT_NEAR (m.getAdjustedNote (64), 64.0, 1e-4);
}

TEST_F (OBTuningManagerTest, AScaleOnlyANarrowMappingKeepsAudible)
{
    // One step of 83 octaves: on the standard mapping the keys far from
    // the reference get no usable frequency; a mapping that retunes only
    // keys 60..70 keeps them all in range.
    const auto wide = write ("wide.scl", "wide\n1\n100000.0\n");
    const auto narrow = write ("narrow.kbm", "1\n60\n70\n60\n60\n261.6\n1\n0\n");

    OBTuningManager m;
    EXPECT_THROW (m.loadSclFile (wide), Tunings::TuningError);
    m.loadKbmFile (narrow);
    m.loadSclFile (wide);
    const auto before = frequencies (m);

    // A4 set from the menu or a saved state: refused, nothing changes.
    EXPECT_THROW (m.setReferenceFrequency (432.0f), Tunings::TuningError);
    EXPECT_EQ (frequencies (m), before);
    EXPECT_EQ (m.getKeyboardMappingFile(), narrow);

    // A state without a mapping file resets the mapping: the scale cannot
    // stay on its own and goes with it, and nothing throws.
    EXPECT_NO_THROW (m.resetKeyboardMapping());
    EXPECT_EQ (m.getScaleFile(), juce::File());
    EXPECT_EQ (m.getKeyboardMappingFile(), juce::File());
    for (int key = 0; key < 128; ++key)
        EXPECT_NEAR (m.getTuningTable().getFrequency (key), standard (key), standard (key) * 1e-12);
}
