/*
 * Reads keyboard mapping text line by line into a mapping and tells which scale degree a key
 * plays. The parser takes the header values in their fixed order, then the pattern entries, and
 * throws Tunings::TuningError at the first thing it cannot accept, so a caller gets a complete
 * mapping or none. The lookups read the finished object and change nothing: getDegree applies the
 * retuning range and leaves the arithmetic to getPatternDegree, which the parser also uses for its
 * last check.
 */
#include "engine/OBKeyboardMapping.h"

#include "engine/OBScalaTextReader.h"
#include "engine/OBTuningLimits.h"
#include "engine/TuningError.h"

#include <cmath>
#include <limits>

namespace
{
    // Ends the parse by throwing. The line is usually the reader's current count, so a value must
    // be checked before the next line is read.
    [[noreturn]] void fail (int line, const std::string& problem)
    {
        throw Tunings::TuningError ("line " + std::to_string (line) + ": " + problem);
    }

    // Rounds the quotient down, where C++ division rounds toward zero, so that keys below the
    // middle key fall in the repetition before it: -1 / 12 gives 0 with remainder -1, and the
    // correction makes it -1. b must not be zero.
    std::int64_t floorDivide (std::int64_t a, std::int64_t b) noexcept
    {
        auto q = a / b;
        if ((a % b != 0) && ((a < 0) != (b < 0)))
            --q;
        return q;
    }
}

// The key is clamped to the MIDI range, but the frequency is taken as given, without the limits
// parse applies.
OBKeyboardMapping OBKeyboardMapping::startingAtMiddleC (int key, double frequency)
{
    OBKeyboardMapping mapping;
    mapping.referenceKey = juce::jlimit (0, OBTuningLimits::numMidiNotes - 1, key);
    mapping.referenceFrequency = frequency;
    return mapping;
}

OBKeyboardMapping OBKeyboardMapping::parse (std::string text)
{
    using Reader = OBScalaTextReader;
    Reader reader (std::move (text));
    OBKeyboardMapping mapping;

    // Reads the first word of the next line as a whole number in lo..hi.
    auto readWhole = [&reader] (const char* what, std::int64_t lo, std::int64_t hi) -> int
    {
        const auto line = reader.nextLine (true);
        // When the text ends early there is no line to point at, so the error names the missing
        // value instead.
        if (! line)
            throw Tunings::TuningError (std::string ("the keyboard mapping ends before its ") + what + " line");
        const auto token = Reader::firstToken (*line);
        // With the widest limit, a number that merely lies outside lo..hi still parses and is
        // reported by the range check below; digits too long even for this are told from other
        // text by isWholeNumberText.
        const auto value = Reader::parseInteger (token, std::numeric_limits<std::int64_t>::max());
        if (! value && Reader::isWholeNumberText (token))
            fail (reader.getLineNumber(), std::string ("the ") + what + " " + Reader::quote (token)
                                              + " is outside " + std::to_string (lo) + " to " + std::to_string (hi));
        if (! value)
            fail (reader.getLineNumber(), std::string ("the ") + what + " " + Reader::quote (token) + " is not a whole number");
        if (*value < lo || *value > hi)
            fail (reader.getLineNumber(), std::string ("the ") + what + " " + std::to_string (*value)
                                              + " is outside " + std::to_string (lo) + " to " + std::to_string (hi));
        return static_cast<int> (*value);
    };

    constexpr int lastMidiKey = OBTuningLimits::numMidiNotes - 1;
    // Each call consumes one line, so these reads must stay in the order of the format.
    const int mapSize = readWhole ("map size", 0, OBTuningLimits::maxMapSize);
    mapping.firstKey = readWhole ("first key", 0, lastMidiKey);
    mapping.lastKey = readWhole ("last key", 0, lastMidiKey);
    if (mapping.lastKey < mapping.firstKey)
        fail (reader.getLineNumber(), "the last key " + std::to_string (mapping.lastKey)
                                          + " is below the first key " + std::to_string (mapping.firstKey));
    mapping.middleKey = readWhole ("middle key", 0, lastMidiKey);
    mapping.referenceKey = readWhole ("reference key", 0, lastMidiKey);

    {
        const auto line = reader.nextLine (true);
        if (! line)
            throw Tunings::TuningError ("the keyboard mapping ends before its reference frequency line");
        const auto token = Reader::firstToken (*line);
        const auto frequency = Reader::parseDecimal (token);
        if (! frequency)
            fail (reader.getLineNumber(), "the reference frequency " + Reader::quote (token) + " is not a number");
        // Written as a negated range test so that a NaN, which fails both comparisons, is refused
        // too.
        if (! (*frequency >= OBTuningLimits::minReferenceFrequency && *frequency <= OBTuningLimits::maxReferenceFrequency))
            fail (reader.getLineNumber(), "the reference frequency " + Reader::quote (token) + " Hz is outside "
                                              + std::to_string ((int) OBTuningLimits::minReferenceFrequency) + " to "
                                              + std::to_string ((int) OBTuningLimits::maxReferenceFrequency) + " Hz");
        mapping.referenceFrequency = *frequency;
    }

    mapping.octaveDegree = readWhole ("octave degree", 0, OBTuningLimits::maxScaleDegree);

    // Each entry line is one key: a blank line among them would move every
    // later entry to the wrong key, so it is refused (blank lines after the
    // last entry are fine).
    int blankLine = 0;
    // Starting with every entry unmapped means that "x" lines and entries left out need no write.
    // A map size of 0 leaves the vector empty, which the lookups take as linear.
    mapping.entries.assign (static_cast<std::size_t> (mapSize), unmapped);
    // Runs until the text ends, not until i reaches mapSize, so that surplus entries are found:
    // with a map size of 2, a third entry arrives with i = 2 and is refused.
    for (int i = 0;; ++i)
    {
        auto line = reader.nextLine (i == 0);
        // Blank lines are only noted here, the first by its number, because they are an error only
        // if another entry follows.
        while (line && Reader::firstToken (*line).empty())
        {
            if (blankLine == 0)
                blankLine = reader.getLineNumber();
            line = reader.nextLine (false);
        }
        if (! line)
            break;
        if (blankLine != 0)
            fail (blankLine, "a blank line among the mapping entries (write \"x\" for a key that is not mapped)");
        if (i >= mapSize)
            fail (reader.getLineNumber(), "more mapping entries than the map size (" + std::to_string (mapSize) + ") says");

        const auto token = Reader::firstToken (*line);
        // The loop still advances i, so the "x" takes up its place in the pattern.
        if (token == "x" || token == "X")
            continue;

        const auto degree = Reader::parseInteger (token, OBTuningLimits::maxScaleDegree);
        if (! degree && Reader::isWholeNumberText (token))
            fail (reader.getLineNumber(), "the mapping entry " + Reader::quote (token) + " is outside 0 to "
                                              + std::to_string (OBTuningLimits::maxScaleDegree));
        if (! degree)
            fail (reader.getLineNumber(), "the mapping entry " + Reader::quote (token) + " is neither a scale degree nor \"x\"");
        // A negative degree must not be stored: -1 would read as unmapped.
        if (*degree < 0 || *degree > OBTuningLimits::maxScaleDegree)
            fail (reader.getLineNumber(), "the mapping entry " + std::to_string (*degree) + " is outside 0 to "
                                              + std::to_string (OBTuningLimits::maxScaleDegree));
        mapping.entries[static_cast<std::size_t> (i)] = static_cast<int> (*degree);
    }

    // The reference frequency needs a degree to hang on.
    if (! mapping.getPatternDegree (mapping.referenceKey, 1))
        throw Tunings::TuningError ("the reference key " + std::to_string (mapping.referenceKey)
                                    + " falls on an unmapped (\"x\") key");

    // The check above asks only whether a degree exists, so the period of 1 passed there does not
    // matter. It also ignores the retuning range, so the reference key may lie outside
    // first..last.
    return mapping;
}

OBKeyboardMapping OBKeyboardMapping::fromFile (const juce::File& file)
{
    return parse (OBScalaTextReader::readFile (file));
}

// The result may be negative, so an unmapped key is told by an empty optional. With middle key 60,
// 12 entries and a formal octave of 12, key 59 has offset -1, repetition -1 and index 11; if that
// entry is 11, the key plays degree -1.
std::optional<std::int64_t> OBKeyboardMapping::getPatternDegree (int key, int scalePeriodDegree) const noexcept
{
    const std::int64_t offset = static_cast<std::int64_t> (key) - middleKey;
    if (entries.empty())
        return offset;

    const auto size = static_cast<std::int64_t> (entries.size());
    const auto pattern = floorDivide (offset, size);
    // Subtracting the floored multiple keeps the index in 0..size - 1 for keys below the middle
    // key as well, where % alone could give a negative one.
    const auto entry = entries[static_cast<std::size_t> (offset - pattern * size)];
    if (entry == unmapped)
        return std::nullopt;

    const std::int64_t octave = octaveDegree > 0 ? octaveDegree : scalePeriodDegree;
    return entry + pattern * octave;
}

std::optional<std::int64_t> OBKeyboardMapping::getDegree (int key, int scalePeriodDegree) const noexcept
{
    // Both ends belong to the range.
    if (key < firstKey || key > lastKey)
        return std::nullopt;
    return getPatternDegree (key, scalePeriodDegree);
}
