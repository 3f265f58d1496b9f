/*
 * Feeds scale text to the parser and checks both what comes out and how bad input is refused.
 * Accepted texts are compared tone by tone in cents, and refused ones by a fragment of the thrown
 * message. Further tests cover degrees outside the first period, the default scale, and loading
 * from disk, where the size and kind of the file matter as well as its text. The disk tests make
 * their own temporary folder and delete it at the end.
 */
#include "engine/OBKeyboardMapping.h"
#include "engine/OBScalaScale.h"
#include "engine/TuningError.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
    // One accepted text with the result it must parse to. The unison is not listed in cents, so
    // its size is also the expected note count and its last entry is the period.
    struct GoodScale
    {
        const char* name;
        std::string text;
        std::string description;
        std::vector<double> cents; // degrees 1..n
    };

    // About 1731.234, so ratio (3, 2) gives 1731.234 * ln 1.5, or 701.955 cents.
    const double c = 1200.0 / std::log (2.0); // cents per natural-log unit
    double ratio (double n, double d) { return c * std::log (n / d); }

    std::vector<GoodScale> goodScales()
    {
        // The byte-order mark is a separate literal because a hex escape takes every hex digit
        // after it, and "Caf" would be read as part of \xBF. In that case the mark and the two
        // trailing spaces are dropped from the description while the accented bytes stay. An empty
        // first line still counts as the description, so the note count is read from the next
        // line.
        return {
            { "cents with header comments",
              "! et5.scl\n!\n5-tone equal\n 5\n!\n 240.0\n 480.\n 720.00\n 960.0\n 1200.0\n",
              "5-tone equal", { 240, 480, 720, 960, 1200 } },
            { "ratios, bare integer, trailing text, blank lines, DOS endings",
              "Pentatonic\r\n4\r\n\r\n9/8 whole tone\r\n  5/4\tmajor third\r\n\r\n3/2\r\n2\r\n",
              "Pentatonic", { ratio (9, 8), ratio (5, 4), ratio (3, 2), 1200 } },
            { "blank description, signed and bare-point cents",
              "\n3\n-15.5\n.5\n+1200.0\n", "", { -15.5, 0.5, 1200 } },
            { "byte-order mark and lone CR line ends, description kept as written",
              "\xEF\xBB\xBF" "Caf\xC3\xA9 scale  \r! c\r2\r701.955 fifth\r2/1\r", "Caf\xC3\xA9 scale", { 701.955, 1200 } },
            { "comment lines may be indented, extra blank lines at the end",
              "d\n  ! note\n1\n  ! still a comment\n3/1\n\n  \n", "d", { ratio (3, 1) } },
            { "what follows the counted notes is not part of the scale",
              "d\n2\n3/2\n2/1\n3/1\n\nThis scale was made by hand.\n! end\n", "d", { ratio (3, 2), 1200 } },
        };
    }
}

TEST (OBScalaScaleTest, ParsesTheWaysUsersWriteScales)
{
    for (const auto& g : goodScales())
    {
        SCOPED_TRACE (g.name);
        const auto scale = OBScalaScale::parse (g.text);
        EXPECT_EQ (scale.getDescription(), g.description);
        // Must stop the test on a mismatch, since the loop below indexes g.cents by the scale's
        // own count.
        ASSERT_EQ (scale.getNumTones(), (int) g.cents.size());
        for (int i = 0; i < scale.getNumTones(); ++i)
            EXPECT_NEAR (scale.getTone (i).cents, g.cents[(size_t) i], 1e-9) << "degree " << i + 1;
    }
}

TEST (OBScalaScaleTest, KeepsRatiosExactAndTellsTheKinds)
{
    // A decimal point makes a pitch cents, so 100.0 is cents; without one it is a ratio, and the
    // bare 2 is held as 2/1.
    const auto scale = OBScalaScale::parse ("x\n3\n100.0\n7/4\n2\n");
    EXPECT_EQ (scale.getTone (0).kind, OBScalaScale::Tone::Kind::cents);
    EXPECT_EQ (scale.getTone (1).kind, OBScalaScale::Tone::Kind::ratio);
    EXPECT_EQ (scale.getTone (1).numerator, 7);
    EXPECT_EQ (scale.getTone (1).denominator, 4);
    EXPECT_EQ (scale.getTone (2).numerator, 2);
    EXPECT_EQ (scale.getTone (2).denominator, 1);
}

TEST (OBScalaScaleTest, DegreesContinueThroughThePeriod)
{
    // Two notes per period, so a degree splits into floor (degree / 2) periods plus a remainder.
    // Degree 5 is two periods and one step; degree -1 is one period down and one step up,
    // -1901.955 + 701.955 = -1200 cents. Division rounding toward zero would get the negative
    // degrees wrong.
    const auto scale = OBScalaScale::parse ("tritave\n2\n3/2\n3\n"); // period 3/1
    const double period = 1200.0 * std::log2 (3.0);
    EXPECT_NEAR (scale.getCentsOfDegree (0), 0.0, 1e-9);
    EXPECT_NEAR (scale.getCentsOfDegree (2), period, 1e-9);
    EXPECT_NEAR (scale.getCentsOfDegree (5), 2 * period + 1200.0 * std::log2 (1.5), 1e-9);
    EXPECT_NEAR (scale.getCentsOfDegree (-1), -period + 1200.0 * std::log2 (1.5), 1e-9);
    EXPECT_NEAR (scale.getCentsOfDegree (-4), -2 * period, 1e-9);
}

TEST (OBScalaScaleTest, EqualTemperamentIsTwelveEvenSteps)
{
    const OBScalaScale scale;
    ASSERT_EQ (scale.getNumTones(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_DOUBLE_EQ (scale.getTone (i).cents, 100.0 * (i + 1));
}

TEST (OBScalaScaleTest, RefusesMalformedScalesWithTheLineAtFault)
{
    const std::vector<std::pair<std::string, std::string>> cases {
        { "", "the scale is empty" },
        { "! only\n! comments\n", "the scale is empty" },
        { "just a description\n", "no note count" },
        { "d\ntwelve\n", "line 2: the note count \"twelve\" is not a whole number" },
        { "d\n0\n", "line 2: a scale needs at least one note" },
        { "d\n-3\n100.0\n", "line 2: a scale needs at least one note" },
        { "d\n4097\n", "line 2: the note count \"4097\" is more than the 4096 allowed" },
        { "d\n99999999999999999999999\n", "is more than the 4096 allowed" },
        { "d\n3\n100.0\n2/1\n", "declares 3 notes but has only 2" },
        { "d\n1\n0.0\n", "line 3: the last note \"0.0\" is the period the scale repeats at and must lie above the unison" },
        { "d\n2\n100.0\n-1200.0\n! end\n", "line 4: the last note \"-1200.0\" is the period" },
        { "d\n1\n1/1\n", "must lie above the unison" },
        { "d\n1\n1/2\n", "must lie above the unison" },
        { "! c\nd\n2\n3/0\n2/1\n", "line 4: the ratio \"3/0\" has a zero denominator" },
        { "d\n1\n0/1\n", "line 3: the ratio \"0/1\" is not positive" },
        { "d\n1\n-3/2\n", "is not positive" },
        { "d\n1\n-2\n", "is not positive" },
        { "d\n1\n3/x\n", "line 3: \"3/x\" is not a ratio of two whole numbers" },
        { "d\n1\n/2\n", "is not a ratio" },
        { "d\n1\n3 /2\n", "line 3: a ratio is written without spaces" },
        { "d\n1\n1.2.3\n", "line 3: \"1.2.3\" is not a value in cents" },
        { "d\n1\n100,5\n", "line 3: \"100,5\" is not a pitch" },
        { "d\n1\n1e3\n", "is not a pitch" },
        { "d\n1\ninf\n", "is not a pitch" },
        { "d\n1\nnan.0\n", "is not a value in cents" },
        { "d\n1\n1" + std::string (400, '0') + ".0\n", "is not a value in cents" },
        { "d\n1\n99999999999999999999/1\n", "is not a ratio" },
    };

    for (const auto& [text, expected] : cases)
    {
        // Shortened so the 400-zero case does not flood the log.
        SCOPED_TRACE (text.substr (0, 60));
        try
        {
            OBScalaScale::parse (text);
            ADD_FAILURE() << "parsed a malformed scale";
        }
        catch (const Tunings::TuningError& e)
        {
            EXPECT_NE (std::string (e.what()).find (expected), std::string::npos) << "got: " << e.what();
        }
    }
}

TEST (OBScalaScaleTest, ReadsFilesAndRefusesOversizedOnes)
{
    // This only picks an unused name; the folder exists once createDirectory has run.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("scl", "");
    ASSERT_TRUE (folder.createDirectory());

    const auto good = folder.getChildFile ("fifths.scl");
    ASSERT_TRUE (good.replaceWithText ("fifths\n2\n3/2\n2/1\n"));
    EXPECT_EQ (OBScalaScale::fromFile (good).getNumTones(), 2);

    // A huge file is refused before it is parsed, whatever it holds.
    const auto huge = folder.getChildFile ("huge.scl");
    {
        // The stream lives in its own scope so that its buffer is flushed and the file closed
        // before fromFile reads it.
        juce::FileOutputStream out (huge);
        ASSERT_TRUE (out.openedOk());
        out << "huge\n1\n2/1\n";
        // Seventeen blocks of 65536 bytes make 1114112, just over 1 MiB. The padding reads as one
        // long comment after a complete scale, so the size is what gets the file refused.
        const std::string padding (64 * 1024, '!');
        for (int i = 0; i < 17; ++i)
            out << padding.c_str();
    }
    EXPECT_THROW (OBScalaScale::fromFile (huge), Tunings::TuningError);
    EXPECT_THROW (OBScalaScale::fromFile (folder.getChildFile ("missing.scl")), Tunings::TuningError);
    EXPECT_THROW (OBScalaScale::fromFile (folder), Tunings::TuningError);

    folder.deleteRecursively();
}

TEST (OBScalaScaleTest, ScaleAndMappingFilesMustBeRegularFiles)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("scl", "");
    ASSERT_TRUE (folder.createDirectory());
    const auto pipe = folder.getChildFile ("pipe.scl");
    // Mode 0600 lets the owner read and write, so permissions are not what stops the open.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    // Opening a pipe to read would wait for a writer forever.
    const std::pair<juce::File, std::string> refused[] = {
        { pipe, "it is a named pipe, not a file" },
        { juce::File ("/dev/zero"), "it is a device, not a file" },
        { folder, "it is a folder, not a file" },
        { folder.getChildFile ("missing.scl"), "no such file" },
    };
    for (const auto& [file, why] : refused)
    {
        // Both loaders must give the same reason for each path, so every entry runs twice.
        for (bool scale : { true, false })
        {
            SCOPED_TRACE (file.getFullPathName() + (scale ? " as a scale" : " as a mapping"));
            try
            {
                if (scale)
                    OBScalaScale::fromFile (file);
                else
                    OBKeyboardMapping::fromFile (file);
                ADD_FAILURE() << "read it";
            }
            catch (const Tunings::TuningError& e)
            {
                EXPECT_NE (std::string (e.what()).find (why), std::string::npos) << e.what();
            }
        }
    }

    folder.deleteRecursively();
}
