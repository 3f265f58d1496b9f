/*
 * Pins down how preset texts turn into numbers, booleans, notes, gains, colours and versions,
 * including malformed and oversized input. Most tests run a table of texts through one or more
 * readers and compare the results, so a new rule usually means a new row. The number rules come
 * first, and the gain, decibel and note tests build on the same ideas: leading blanks are skipped,
 * trailing text is ignored and overflow has a defined result. The locale test changes state of the
 * whole process and puts it back before its last checks.
 */
#include "model/OBValueHelpers.h"
#include "model/OBVersionNumber.h"
#include <gtest/gtest.h>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>

TEST (OBValueHelpers, NumberBooleanAndIntegerTexts)
{
    // One text goes through three readers that may disagree. The integer reader stops at the
    // point, so "1.5e2" is 1 as an integer and 150 as a number. In these rows the boolean follows
    // the integer: "0.5" is false although its number is not zero.
    struct Case { const char* text; int integer; double number; bool boolean; };
    // Integers past the range of int stop at its nearer end instead of wrapping, while the double
    // still holds 1.0e20. The lowest int is written as -2147483647 - 1 because 2147483648 does not
    // fit an int before the minus sign is applied.
    const Case cases[] = {
        { "42",        42,  42.0,   true  },
        { "  -7xyz",   -7,  -7.0,   true  },
        { "+5",        5,   5.0,    true  },
        { "0.5",       0,   0.5,    false },
        { "1.5e2",     1,   150.0,  true  },
        { "abc",       0,   0.0,    false },
        { "",          0,   0.0,    false },
        { " TRUE ",    0,   0.0,    true  },
        { "yes",       0,   0.0,    true  },
        { "no",        0,   0.0,    false },
        { "false",     0,   0.0,    false },
        { "nan",       0,   0.0,    false },
        { "-inf",      0,   0.0,    false },
        { "99999999999999999999", 2147483647, 1.0e20, true },
        { "-99999999999999999999", -2147483647 - 1, -1.0e20, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (parseLeadingInteger (c.text), c.integer);
        EXPECT_DOUBLE_EQ (parseLeadingNumber (c.text), c.number);
        EXPECT_EQ (parseBooleanText (c.text), c.boolean);
    }
}

// The one number reader of the program: huge exponents, spelled-out
// infinities, hexadecimal and locale commas, with the locale changed.
TEST (OBValueHelpers, NumberTextsOutOfRangeAreNoNumber)
{
    // NaN marks the rows where the text holds no usable number. It compares unequal even to
    // itself, so the loop has to branch on std::isnan before comparing.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { const char* text; double number; };
    // An exponent that is too large gives no number, while one that is too small gives 0. The
    // exponent 4294967298 is 2^32 + 2: counted in 32 bits it would wrap to 2 and read as 432. An
    // unfinished exponent is dropped, so "1e+" is 1, and "0x1A" stops at the x and leaves 0.
    const Case cases[] = {
        { "6E3333333333",          nan },
        { "4.32e4294967298",       nan },
        { "-1e309",                nan },
        { "1e99999999999999999999", nan },
        { "1e-99999999999",        0.0 },
        { "-4.32e-4294967298",     0.0 },
        { "0.0000e99999999999",    0.0 },
        { "1.7976931348623157e308", 1.7976931348623157e308 },
        { "2.5e-3dB",              0.0025 },
        { "inf",                   nan },
        { "-Infinity",             nan },
        { "nan",                   nan },
        { "NaN(123)",              nan },
        { "0x1A",                  0.0 },
        { "1,5",                   1.0 },
        { ".5",                    0.5 },
        { "5.",                    5.0 },
        { "1e",                    1.0 },
        { "1e+",                   1.0 },
        { "- 3",                   nan },
        { "\t\n 12",             12.0 },
        { " \t12.25abc",          12.25 },
        { "",                      nan },
    };

    // A locale that writes "1,5" must not change what the files say.
    const char* const previous = std::setlocale (LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the text behind the returned
    // pointer.
    const std::string saved = previous != nullptr ? previous : "C";
    std::setlocale (LC_NUMERIC, "de_DE.UTF-8");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto value = readLeadingNumber (c.text);
        // The two readers differ only in how they report a missing number: readLeadingNumber
        // returns NaN, and parseLeadingNumber turns that into 0.
        if (std::isnan (c.number))
        {
            EXPECT_TRUE (std::isnan (value)) << value;
            EXPECT_EQ (parseLeadingNumber (c.text), 0.0);
        }
        else
        {
            EXPECT_DOUBLE_EQ (value, c.number);
        }
        // Adding "dB" sends each text down the decibel path, where a huge value such as 1.79e308
        // would overflow when raised to a gain if it were not limited first.
        EXPECT_TRUE (std::isfinite (parseGainValue (juce::String (c.text) + "dB")));
        EXPECT_TRUE (std::isfinite (parseDecibelValue (c.text)));
    }

    // The locale belongs to the whole process, so it is put back before other tests read or print
    // numbers.
    std::setlocale (LC_NUMERIC, saved.c_str());

    // The lowest 64-bit value has a magnitude one above the highest, so reading the digits as a
    // positive number and negating afterwards would overflow. Texts further out stop at the nearer
    // end.
    EXPECT_EQ (parseLeadingInteger64 ("-9223372036854775808"), std::numeric_limits<juce::int64>::min());
    EXPECT_EQ (parseLeadingInteger64 ("-99999999999999999999"), std::numeric_limits<juce::int64>::min());
    EXPECT_EQ (parseLeadingInteger64 ("99999999999999999999"), std::numeric_limits<juce::int64>::max());
    EXPECT_EQ (parseLeadingInteger ("-2147483648"), std::numeric_limits<int>::min());
}

TEST (OBValueHelpers, NoteNumbers)
{
    // A name gives (octave + 2) * 12 plus its semitone, so C3 is 60, C-2 is 0 and "c#4" is 72 + 1
    // = 73. Without an octave, octave 1 is taken: "A" is 36 + 9 = 45. Plain numbers pass through
    // unlimited, as -5 and 200 show, and a huge octave stops at the highest int.
    const std::pair<const char*, int> cases[] = {
        { "60", 60 }, { "-5", -5 }, { "C3", 60 }, { " d#2 ", 51 }, { "Bb3", -1 }, { "H3", 0 },
        { "C-2", 0 }, { "G8", 127 }, { "c#4", 73 }, { "A", 45 }, { "", 0 }, { "#", 0 },
        { "E", 40 }, { "C99999999999", 2147483647 }, { "ZZa", -1 }, { "200", 200 },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (parseNoteNumber (text), expected) << text;
}

TEST (OBValueHelpers, GainsAndDecibels)
{
    // With "dB" the gain is 10^(dB / 20) after limiting to -100 to 24, so 30 dB becomes 24 dB, or
    // 15.85. Without it the number is the gain itself and has no upper limit here: "100" stays 100
    // and reads as 20 * log10(100) = 40 dB.
    const std::tuple<const char*, double, double> cases[] = {
        // text       gain           decibels
        { "-6dB",     0.501187234,   -6.0 },
        { "-120dB",   0.0,           -100.0 },
        { "-100dB",   0.0,           -100.0 },
        { "30dB",     15.848931925,  24.0 },
        { "0.5",      0.5,           -6.020599913 },
        { "-6db",     -6.0,          -100.0 },   // lower-case b is not decibels
        { "0",        0.0,           -100.0 },
        { "100",      100.0,         40.0 },
        { "-200dB",   0.0,           -100.0 },
        { "6 DB dB",  1.995262315,   6.0 },      // text up to the first "db" in any case
        { "garbage",  0.0,           -100.0 },
        { "nandB",    1.0,           0.0 },
        // Infinite decibels, as meters and hosts write silence, and numbers
        // past a double's range lie beyond the limits and take the nearer one.
        { "-inf dB",  0.0,           -100.0 },
        { "-INFdB",   0.0,           -100.0 },
        { " -Infinity dB", 0.0,      -100.0 },
        { "+inf dB",  15.848931925,  24.0 },
        { "-1e400dB", 0.0,           -100.0 },
        { "1e400 dB", 15.848931925,  24.0 },
        { "-info dB", 0.0,           -100.0 },
        { "- inf dB", 1.0,           0.0 },      // no number: 0 dB
    };

    for (const auto& [text, gain, decibels] : cases)
    {
        SCOPED_TRACE (text);
        // The tolerance is tight enough to tell silence from the computed gain of -100 dB, which
        // would be 0.00001: the lower limit has to give exactly silence, not a very small gain.
        EXPECT_NEAR (parseGainValue (text), gain, 1.0e-6);
        EXPECT_NEAR (parseDecibelValue (text), decibels, 1.0e-6);
    }
}

TEST (OBValueHelpers, ColoursAndJustification)
{
    // With a hash, six digits get full alpha; without one the digits are taken as they stand, so
    // alpha is 0.
    EXPECT_EQ (parseColourString ("#ff0000"), juce::Colour (0xffff0000));
    EXPECT_EQ (parseColourString ("ff0000"), juce::Colour (0x00ff0000));
    EXPECT_EQ (parseColourString ("#80112233"), juce::Colour (0x80112233));
    // Names have to be tried before digits: read as hexadecimal, "red" would skip the r and give
    // 0xed.
    EXPECT_EQ (parseColourString ("red"), juce::Colours::red);
    EXPECT_EQ (parseColourString (" CornflowerBlue "), juce::Colours::cornflowerblue);
    // Characters that are not hexadecimal digits are skipped, and with more than eight digits the
    // last eight count.
    EXPECT_EQ (parseColourString ("zz12-34"), juce::Colour (0x00001234));
    EXPECT_EQ (parseColourString ("123456789"), juce::Colour (0x23456789));
    EXPECT_EQ (parseColourString (""), juce::Colour (0x00000000));

    // The results are JUCE flag sums: left 1, right 2, centred across 4, top 8, bottom 16, centred
    // down 32. The words are case-sensitive, so "Top" is unknown and falls back to centred: 32 + 1
    // = 33.
    EXPECT_EQ (parseJustification ("top", "left").getFlags(), 9);
    EXPECT_EQ (parseJustification ("Top", "left").getFlags(), 33);
    EXPECT_EQ (parseJustification ("bottom", "right").getFlags(), 18);
    EXPECT_EQ (parseJustification ("", "").getFlags(), 36);
    EXPECT_EQ (parseJustification ("top", "middle").getFlags(), 12);
}

TEST (OBValueHelpers, CrossfadeCurve)
{
    // The entries follow sqrt(1 - i / 100), an equal-power fade: entry 75 is sqrt(0.25) = 0.5, and
    // at entry 50 two crossing sounds each have half the power.
    EXPECT_FLOAT_EQ (crossfadeTable[0], 1.0f);
    EXPECT_NEAR (crossfadeTable[50], 0.7071068f, 1.0e-7f);
    EXPECT_FLOAT_EQ (crossfadeTable[75], 0.5f);
    EXPECT_FLOAT_EQ (crossfadeTable[100], 0.0f);

    // With true the position picks its own entry, with false the mirrored one: 0.25 reads entry 75
    // and gives 0.5. Positions outside 0 to 1 are limited first, and NaN ends at entry 0. Nothing
    // is interpolated, as 0.004 gives 1 and not sqrt(0.996).
    EXPECT_NEAR (percentToCurveValue (0.5f, true), 0.7071068f, 1.0e-7f);
    EXPECT_NEAR (percentToCurveValue (0.5f, false), 0.7071068f, 1.0e-7f);
    EXPECT_FLOAT_EQ (percentToCurveValue (0.004f, true), 1.0f);
    EXPECT_FLOAT_EQ (percentToCurveValue (1.7f, false), 1.0f);
    EXPECT_FLOAT_EQ (percentToCurveValue (-3.0f, true), 1.0f);
    EXPECT_FLOAT_EQ (percentToCurveValue (0.25f, false), 0.5f);
    EXPECT_FLOAT_EQ (percentToCurveValue (std::numeric_limits<float>::quiet_NaN(), true), 1.0f);
}

TEST (OBValueHelpers, UniqueIdsAreElevenCharactersStartingWithALetter)
{
    std::set<juce::String> seen;
    for (int i = 0; i < 200; ++i)
    {
        const auto id = generateUniqueId();
        // This one is an ASSERT so that the test stops before id[0] is read from an id of the
        // wrong length.
        ASSERT_EQ (id.length(), 11);
        EXPECT_TRUE (juce::CharacterFunctions::isLetter (id[0])) << id;
        EXPECT_TRUE (id.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")) << id;
        seen.insert (id);
    }
    // The set drops repeats, so a smaller size means that two ids were equal.
    EXPECT_EQ (seen.size(), 200u);
}

TEST (OBValueHelpers, RegexMatches)
{
    // The pattern needs at least one character on both sides of the bracketed number. Entry 0 of
    // the result is the whole match and the groups follow.
    const juce::String storePattern (".+(\\([0-9]+\\)).+");

    EXPECT_EQ (getRegexMatches (storePattern, "Harp (2) Soft"), juce::StringArray ({ "Harp (2) Soft", "(2)" }));
    EXPECT_TRUE (getRegexMatches (storePattern, "Harp").isEmpty());

    // The match may start inside the text. A group that took no part keeps its place as an empty
    // string, so the indices of later groups do not shift.
    const auto optionalGroup = getRegexMatches ("a(x)?b", "zab");
    ASSERT_EQ (optionalGroup.size(), 2);
    EXPECT_EQ (optionalGroup[1], "");

    // A malformed pattern gives the same empty list as a text without a match.
    EXPECT_TRUE (getRegexMatches ("([unclosed", "anything").isEmpty());
}

TEST (OBVersionNumber, ReadingPrintingAndOrder)
{
    // Missing parts count as 0 and parts after the third are dropped. Each part is read as a
    // leading integer, so "x" is 0 and "7beta" is 7.
    EXPECT_EQ (OBVersionNumber ("1.13").toString(), "1.13.0");
    EXPECT_EQ (OBVersionNumber ("2").toString(), "2.0.0");
    EXPECT_EQ (OBVersionNumber ("").toString(), "0.0.0");
    EXPECT_EQ (OBVersionNumber ("1.2.3.4").toString(), "1.2.3");
    EXPECT_EQ (OBVersionNumber ("x.-1.7beta").toString(), "0.-1.7");
    // This text is fixed here and has to change together with the program's version.
    EXPECT_EQ (OBVersionNumber::getProgramVersion().toString(), "1.13.0");

    // Parts compare as numbers: as text, "1.10.0" would sort before "1.9.5". Each macro uses its
    // own operator, so all of them are exercised.
    EXPECT_GT (OBVersionNumber ("1.10.0"), OBVersionNumber ("1.9.5"));
    EXPECT_EQ (OBVersionNumber ("1.2"), OBVersionNumber ("1.2.0"));
    EXPECT_LT (OBVersionNumber ("1.2.9"), OBVersionNumber ("1.3"));
    EXPECT_LE (OBVersionNumber ("1.3"), OBVersionNumber ("1.3.0"));
    EXPECT_NE (OBVersionNumber ("1.3.1"), OBVersionNumber ("1.3"));
}
