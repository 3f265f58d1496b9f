/*
 * Feeds keyboard mapping texts to OBKeyboardMapping::parse and checks the resulting fields, the
 * degree given to a key, and the message for each malformed text. The header values are read in a
 * fixed order: map size, first key, last key, middle key, reference key, reference frequency and
 * octave degree, followed by the entries. A key's degree comes from its distance to the middle
 * key, which selects an entry and a number of pattern repeats. The tests share only the constant
 * whiteKeys text.
 */
#include "engine/OBKeyboardMapping.h"
#include "engine/TuningError.h"

#include <gtest/gtest.h>

namespace
{
    // Diatonic scale on the white keys from C, A (key 69) at 440 Hz.
    const char* whiteKeys =
        "! white.kbm\r\n"
        "! Size of map:\r\n"
        "12\r\n"
        "0\r\n"
        "127\r\n"
        "60 middle C\r\n"
        "69\r\n"
        "440.0 Hz\r\n"
        "7\r\n"
        "! Mapping.\r\n"
        "0\r\nx\r\n1\r\nx\r\n2\r\n3\r\nx\r\n4\r\nx\r\n5\r\nx\r\n6\r\n";
}

TEST (OBKeyboardMappingTest, ReadsEveryField)
{
    // This text also exercises the reader's tolerance: CRLF line ends, comment lines starting with
    // "!", and words after a number, as in "60 middle C" and "440.0 Hz".
    const auto m = OBKeyboardMapping::parse (whiteKeys);
    EXPECT_EQ (m.getMapSize(), 12);
    EXPECT_EQ (m.getFirstKey(), 0);
    EXPECT_EQ (m.getLastKey(), 127);
    EXPECT_EQ (m.getMiddleKey(), 60);
    EXPECT_EQ (m.getReferenceKey(), 69);
    EXPECT_DOUBLE_EQ (m.getReferenceFrequency(), 440.0);
    EXPECT_EQ (m.getOctaveDegree(), 7);
    // An "x" is stored as -1, the value of OBKeyboardMapping::unmapped.
    const std::vector<int> expected { 0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6 };
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (m.getEntry (i), expected[(size_t) i]) << "entry " << i;
}

TEST (OBKeyboardMappingTest, PatternRepeatsByTheOctaveDegreeAndSkipsUnmappedKeys)
{
    const auto m = OBKeyboardMapping::parse (whiteKeys);
    EXPECT_EQ (m.getDegree (60, 7), 0);
    EXPECT_EQ (m.getDegree (62, 7), 1);
    // Key 72 is 12 keys above the middle, one full pattern, so it gets entry 0 plus one octave
    // degree: 0 + 7 = 7.
    EXPECT_EQ (m.getDegree (72, 7), 7);
    EXPECT_EQ (m.getDegree (71, 7), 6);
    // The distance is -1, which must round down to repeat -1 and entry 11: 6 - 7 = -1. That is a
    // real degree although it equals the unmapped marker, so a key without a degree is told by an
    // empty optional, not by a number.
    EXPECT_EQ (m.getDegree (59, 7), -1);  // B below middle C
    EXPECT_EQ (m.getDegree (48, 7), -7);
    EXPECT_FALSE (m.getDegree (61, 7).has_value());
    EXPECT_FALSE (m.getDegree (49, 7).has_value());
}

TEST (OBKeyboardMappingTest, ShortMapsLinearMapsAndRange)
{
    // Entries left out at the end are unmapped; octave degree 0 takes the
    // scale's own period; keys outside first..last have no degree.
    const auto shortMap = OBKeyboardMapping::parse ("3\n36\n96\n60\n60\n261.625565\n0\n0\n1\n");
    EXPECT_EQ (shortMap.getMapSize(), 3);
    EXPECT_EQ (shortMap.getEntry (2), OBKeyboardMapping::unmapped);
    // The octave degree in the text is 0, so the second argument supplies the period. Key 63 is
    // one pattern of 3 above key 60, giving 1 * 5 + 0 = 5.
    EXPECT_EQ (shortMap.getDegree (63, 5), 5);
    EXPECT_EQ (shortMap.getDegree (64, 5), 6);
    EXPECT_FALSE (shortMap.getDegree (65, 5).has_value());
    EXPECT_FALSE (shortMap.getDegree (35, 5).has_value());
    EXPECT_FALSE (shortMap.getDegree (97, 5).has_value());
    // getPatternDegree ignores the key range: 97 is 37 keys up, or 12 patterns and entry 1, which
    // is mapped, while getDegree refuses the same key.
    EXPECT_TRUE (shortMap.getPatternDegree (97, 5).has_value());

    const auto linear = OBKeyboardMapping::parse ("0\n0\n127\n62\n69\n415\n0\n");
    EXPECT_EQ (linear.getMapSize(), 0);
    EXPECT_DOUBLE_EQ (linear.getReferenceFrequency(), 415.0);
    // With a map size of 0 the degree is simply the key minus the middle key, 0 - 62 = -62, and
    // the period of 12 plays no part.
    EXPECT_EQ (linear.getDegree (0, 12), -62);
    EXPECT_EQ (linear.getDegree (127, 12), 65);
}

TEST (OBKeyboardMappingTest, BlankLinesOutsideTheEntriesAndBothFrequencyEndsAreFine)
{
    // Blank lines between the header lines, before the first entry and after
    // the last one move no entry.
    const auto m = OBKeyboardMapping::parse ("3\n\n0\n127\n60\n60\n1.0\n12\n\n0\nx\n7\n\n\n! end\n");
    EXPECT_EQ (m.getEntry (0), 0);
    EXPECT_EQ (m.getEntry (1), OBKeyboardMapping::unmapped);
    EXPECT_EQ (m.getEntry (2), 7);
    // The limits of 1 and 20000 Hz are themselves allowed; the next test refuses 0.99 and 20000.5.
    EXPECT_DOUBLE_EQ (m.getReferenceFrequency(), 1.0);
    EXPECT_DOUBLE_EQ (OBKeyboardMapping::parse ("0\n0\n127\n60\n69\n20000.0\n0\n").getReferenceFrequency(), 20000.0);
}

TEST (OBKeyboardMappingTest, RefusesMalformedMappingsWithTheLineAtFault)
{
    const std::vector<std::pair<std::string, std::string>> cases {
        { "", "ends before its map size line" },
        { "12\n0\n127\n60\n69\n", "ends before its reference frequency line" },
        { "12\n0\n127\n60\n69\n440\n", "ends before its octave degree line" },
        { "twelve\n", "line 1: the map size \"twelve\" is not a whole number" },
        { "-1\n", "line 1: the map size -1 is outside 0 to 2048" },
        { "5000\n", "line 1: the map size 5000 is outside 0 to 2048" },
        { "99999999999999999999999\n", "the map size \"99999999999999999999999\" is outside" },
        { "0\n0\n128\n", "line 3: the last key 128 is outside 0 to 127" },
        { "0\n! c\n100\n20\n", "line 4: the last key 20 is below the first key 100" },
        { "0\n0\n127\n60\n69\nA440\n", "line 6: the reference frequency \"A440\" is not a number" },
        // Bytes that look like a UTF-16 byte-order mark are shown as bytes
        // (decoding them as UTF-16 read misaligned memory).
        { "0\n0\n127\n60\n69\n\xfe\xffla\n0\n", "la\" is not a number" },
        { "0\n0\n127\n60\n69\n0.0\n0\n", "line 6: the reference frequency \"0.0\" Hz is outside 1 to 20000 Hz" },
        { "0\n0\n127\n60\n69\n-440\n0\n", "is outside 1 to 20000 Hz" },
        { "0\n0\n127\n60\n69\n0.99\n0\n", "is outside 1 to 20000 Hz" },
        { "0\n0\n127\n60\n69\n20000.5\n0\n", "is outside 1 to 20000 Hz" },
        { "0\n0\n127\n60\n69\n1" + std::string (300, '0') + ".0\n0\n", "is outside 1 to 20000 Hz" },
        { "0\n0\n127\n60\n69\n0." + std::string (27, '0') + "1\n0\n", "is outside 1 to 20000 Hz" },
        { "3\n0\n127\n60\n60\n440\n12\n0\n\n7\n", "line 9: a blank line among the mapping entries" },
        { "3\n0\n127\n60\n60\n440\n12\n0\n ! c\n \t\n! c\nx\n", "line 10: a blank line among the mapping entries" },
        { "2\n0\n127\n60\n60\n440\n12\n0\nfoo\n", "line 9: the mapping entry \"foo\" is neither a scale degree nor \"x\"" },
        { "2\n0\n127\n60\n60\n440\n12\n0\n-2\n", "line 9: the mapping entry -2 is outside 0 to 1000000" },
        { "2\n0\n127\n60\n60\n440\n12\n0\n1\n2\n", "line 10: more mapping entries than the map size (2) says" },
        { "0\n0\n127\n60\n69\n440\n12\n5\n", "more mapping entries than the map size (0)" },
        { "2\n0\n127\n60\n61\n440\n12\n0\nx\n", "the reference key 61 falls on an unmapped (\"x\") key" },
        { "2\n0\n127\n60\n61\n440\n12\n0\n", "the reference key 61 falls on an unmapped" },
    };

    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE (text);
        try
        {
            // The result is dropped because a correct parse throws here; reaching the next line
            // means the text was accepted. Another exception type is not caught below and so fails
            // the test as well.
            OBKeyboardMapping::parse (text);
            ADD_FAILURE() << "parsed a malformed mapping";
        }
        catch (const Tunings::TuningError& e)
        {
            EXPECT_NE (std::string (e.what()).find (expected), std::string::npos) << "got: " << e.what();
        }
    }
}
