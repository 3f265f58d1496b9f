/*
 * Turns attribute texts into numbers, levels, notes, colours and layout flags, and adds a
 * crossfade curve, random ids, block decoding and a regex search. Two readers carry the numeric
 * work: readLeadingNumber for decimals, with NaN as its sign for no number, and
 * parseLeadingInteger64 for whole numbers, which saturates. The other parsers wrap these and
 * replace NaN or clamp by their own rules, so a change in either reader reaches gains, notes,
 * booleans and block counts. Apart from two constant tables nothing is shared, so calls need no
 * order.
 */
#include "model/OBValueHelpers.h"
#include "processor/OBLogger.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <regex>

//==============================================================================
namespace
{
    bool isAsciiDigit (char c) noexcept  { return c >= '0' && c <= '9'; }

    // The white space the framework's readers skip before a number.
    const char* skipWhitespace (const char* p) noexcept
    {
        while (*p != 0 && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) *p))
            ++p;
        return p;
    }
}

// Scans the number by hand to find where it ends and how large it is, then lets from_chars convert
// exactly that stretch, which keeps the process locale out of it.
double readLeadingNumber (const juce::String& text) noexcept
{
    constexpr auto notANumber = std::numeric_limits<double>::quiet_NaN();

    // The framework keeps text as UTF-8: a number is plain ASCII in it.
    const char* p = skipWhitespace (text.toRawUTF8());

    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');

    // The sign is left out of the converted stretch because from_chars takes no leading "+"; it is
    // put back at the end.
    const char* const start = p;
    bool anyDigit = false;

    // The decimal order of the number's leading digit, saturated, so that a
    // text out of range can be told too large from too small.
    constexpr juce::int64 orderLimit = 1000000000;
    // Read the value as 0.ddd times ten to this power: "123" gives 3, "0.5" gives 0 and "0.001"
    // gives -2.
    juce::int64 order = 0;
    bool seenNonZero = false;

    for (; isAsciiDigit (*p); ++p)
    {
        anyDigit = true;
        seenNonZero = seenNonZero || *p != '0';
        if (seenNonZero)
            order = juce::jmin (orderLimit, order + 1);
    }

    if (*p == '.')
    {
        for (++p; isAsciiDigit (*p); ++p)
        {
            anyDigit = true;
            // Only zeros between the point and the first other digit lower the order; later
            // fraction digits do not change the size.
            if (! seenNonZero)
            {
                seenNonZero = *p != '0';
                if (! seenNonZero)
                    order = juce::jmax (-orderLimit, order - 1);
            }
        }
    }

    // A lone sign, a lone "." and words such as "inf" end here, so from_chars sees only text with
    // a digit in it.
    if (! anyDigit)
        return notANumber;

    if (*p == 'e' || *p == 'E')
    {
        const char* q = p + 1;
        const bool negativeExponent = *q == '-';
        if (*q == '+' || *q == '-')
            ++q;
        // The exponent counts only when it has a digit. In "5em" or "5e+" p stays on the "e" and
        // the text reads as 5.
        if (isAsciiDigit (*q))
        {
            juce::int64 exponent = 0;
            for (; isAsciiDigit (*q); ++q)
                exponent = juce::jmin (orderLimit, exponent * 10 + (*q - '0'));
            // The written exponent shifts the order: "1e400" gives 1 + 400 = 401, "0.001e-400"
            // gives -2 - 400 = -402. Both parts are held at the limit, so the sum cannot overflow.
            order = juce::jlimit (-orderLimit * 2, orderLimit * 2, order + (negativeExponent ? -exponent : exponent));
            p = q;
        }
    }

    double magnitude = 0.0;
    const auto [end, error] = std::from_chars (start, p, magnitude, std::chars_format::general);

    // from_chars reports overflow and underflow with the same error, so the sign of the order has
    // to tell them apart.
    if (error == std::errc::result_out_of_range)
    {
        // Too small for a double reads as 0; too large is no number at all.
        if (order > 0)
            return notANumber;
        magnitude = 0.0;
    }
    else if (error != std::errc() || end != p || ! std::isfinite (magnitude))
    {
        return notANumber;
    }

    // "-0" is 0: a minus zero would show and be written back as "-0".
    return negative && magnitude != 0.0 ? -magnitude : magnitude;
}

juce::int64 parseLeadingInteger64 (const juce::String& text) noexcept
{
    const char* p = skipWhitespace (text.toRawUTF8());

    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = (*p++ == '-');

    // Magnitudes are gathered as unsigned and held at one past the largest
    // value, so that the smallest negative value is exact and nothing wraps.
    constexpr auto limit = (juce::uint64) std::numeric_limits<juce::int64>::max() + 1;
    juce::uint64 value = 0;

    // The test comes before the multiplication, so value * 10 + digit never passes the limit. Once
    // value is at the limit, the test holds for every further digit and it stays there.
    for (; isAsciiDigit (*p); ++p)
        value = value > (limit - (juce::uint64) (*p - '0')) / 10 ? limit : value * 10 + (juce::uint64) (*p - '0');

    // Only magnitudes below the limit are cast and negated; the limit itself has no positive int64
    // and is answered by the constant.
    if (negative)
        return value >= limit ? std::numeric_limits<juce::int64>::min() : -(juce::int64) value;
    return value >= limit ? std::numeric_limits<juce::int64>::max() : (juce::int64) value;
}

int parseLeadingInteger (const juce::String& text) noexcept
{
    // Narrowing after the clamp keeps large numbers at the edge: "3000000000" gives 2147483647
    // instead of wrapping to a negative.
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                               (juce::int64) std::numeric_limits<int>::max(),
                               parseLeadingInteger64 (text));
}

double parseLeadingNumber (const juce::String& text) noexcept
{
    const auto value = readLeadingNumber (text);
    return std::isnan (value) ? 0.0 : value;
}

juce::String typedNumberText (const juce::String& typed)
{
    // Trimming comes first so that the typographic minus, if there is one, is the first character.
    auto text = typed.trimStart();
    if (text.startsWithChar ((juce::juce_wchar) 0x2212))
        text = "-" + text.substring (1);
    // With a point present the commas stay, so "1,234.5" later reads as 1. Without one only the
    // first comma changes: "1,5" becomes "1.5".
    if (! text.containsChar ('.'))
        text = text.replaceFirstOccurrenceOf (",", ".");
    return text;
}

bool parseBooleanText (const juce::String& text)
{
    // Any non-zero leading integer decides at once, so "2x" and "-1" are true; words give 0 here
    // and go on to the comparison below.
    if (parseLeadingInteger (text) != 0)
        return true;
    const auto trimmed = text.trim();
    return trimmed.equalsIgnoreCase ("true") || trimmed.equalsIgnoreCase ("yes");
}

//==============================================================================
namespace
{
    constexpr double minimumDecibels = -100.0;
    constexpr double maximumDecibels = 24.0;

    bool isDecibelText (const juce::String& text)
    {
        // The match is case-sensitive, so "-6db" is not decibel text and its number is taken as a
        // linear factor.
        return text.contains ("dB");
    }

    double readDecibelText (const juce::String& text)
    {
        // "-6 dB" is cut to "-6 " and reads as -6. A bare "dB" leaves empty text, which gives 0 dB
        // and so a gain of 1.
        return parseDecibelNumber (text.upToFirstOccurrenceOf ("dB", false, true));
    }
}

double parseDecibelNumber (const juce::String& text) noexcept
{
    // NaN stands both for no number and for one too large, so the text is looked at again below to
    // separate the two.
    auto number = readLeadingNumber (text);
    if (std::isnan (number))
    {
        // No finite number: an infinity, or digits too large for a double.
        const char* p = skipWhitespace (text.toRawUTF8());
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        // Setting bit 0x20 lower-cases an ASCII letter. The tests run left to right and stop at
        // the terminator, so nothing is read past the end of a short text.
        const bool infinity = (p[0] | 0x20) == 'i' && (p[1] | 0x20) == 'n' && (p[2] | 0x20) == 'f';
        // A digit here means the number was there but too large: "1e400" gives 24 and "-1e400"
        // gives -100. "nan" and "abc" give 0.
        const bool beyond = infinity || isAsciiDigit (*p) || (*p == '.' && isAsciiDigit (p[1]));
        number = beyond ? (negative ? minimumDecibels : maximumDecibels) : 0.0;
    }
    return juce::jlimit (minimumDecibels, maximumDecibels, number);
}

double parseGainValue (const juce::String& text)
{
    if (isDecibelText (text))
    {
        const auto dB = readDecibelText (text);
        // The lower limit is true silence, not the 0.00001 the formula would give. Above it, -6 dB
        // gives about 0.501.
        return dB <= minimumDecibels ? 0.0 : std::pow (10.0, dB * 0.05);
    }

    return parseLeadingNumber (text);
}

double parseDecibelValue (const juce::String& text)
{
    if (isDecibelText (text))
        return readDecibelText (text);

    const auto factor = parseLeadingNumber (text);
    // Handled before the logarithm, which has no finite value for 0 or less.
    if (factor <= 0.0)
        return minimumDecibels;
    // Only the lower end is limited for a factor: 0.5 gives about -6.02 and 0.000001 gives -100,
    // but 100 gives 40, above the 24 that "dB" text can reach.
    return juce::jmax (minimumDecibels, 20.0 * std::log10 (factor));
}

//==============================================================================
const std::array<const char*, 12> noteNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

int parseNoteNumber (const juce::String& text)
{
    // One letter from a to g anywhere selects the name path, so "hello" gives -1, while "xyz" goes
    // to the integer reader and gives 0.
    if (text.containsAnyOf ("abcdefgABCDEFG"))
        return noteNameToMidiNote (text);
    return parseLeadingInteger (text);
}

int noteNameToMidiNote (const juce::String& text)
{
    // The minus is searched for too, so that "C-2" splits into "C" and octave -2.
    const int numberStart = text.indexOfAnyOf ("01234567890-");

    // A text that starts with its number is no name, although a letter further on led here: "60
    // beats" gives 60.
    if (numberStart == 0)
        return parseLeadingInteger (text);

    juce::String name = text;
    juce::int64 octave = 1;

    if (numberStart > 0)
    {
        name = text.substring (0, numberStart);
        octave = parseLeadingInteger (text.substring (numberStart));
    }

    name = name.trim().toUpperCase();

    for (size_t i = 0; i < noteNames.size(); ++i)
    {
        if (name == noteNames[i])
        {
            // C3 is 0 + 12 * 5 = 60, C-2 is 0 and a bare "A" is 9 + 12 * 3 = 45. The sum is 64-bit
            // because the octave may be as large as an int holds.
            const auto note = (juce::int64) i + 12 * (octave + 2);
            return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                       (juce::int64) std::numeric_limits<int>::max(), note);
        }
    }

    return -1;
}

//==============================================================================
juce::Colour parseColourString (const juce::String& text)
{
    auto colourText = text;
    // Without the added "FF" the six digits would be read with an alpha of 0, and the colour would
    // be invisible.
    if (colourText.startsWithChar ('#') && colourText.length() == 7)
        colourText = "FF" + colourText.substring (1);

    // The hexadecimal reading is the fallback passed to the name lookup, so a known colour name
    // wins over its hex digits.
    return juce::Colours::findColourForName (colourText, juce::Colour ((juce::uint32) colourText.getHexValue32()));
}

juce::Justification parseJustification (const juce::String& verticalText, const juce::String& horizontalText)
{
    int flags = 0;

    if (verticalText == "top")          flags |= juce::Justification::top;
    else if (verticalText == "bottom")  flags |= juce::Justification::bottom;
    else                                flags |= juce::Justification::verticallyCentred;

    if (horizontalText == "left")       flags |= juce::Justification::left;
    else if (horizontalText == "right") flags |= juce::Justification::right;
    else                                flags |= juce::Justification::horizontallyCentred;

    return juce::Justification (flags);
}

//==============================================================================
namespace
{
    std::array<float, 101> makeCrossfadeTable()
    {
        std::array<float, 101> table {};
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = (float) std::sqrt (1.0 - (double) i / 100.0);
        return table;
    }
}

// Filled during static initialisation, so static initialisers in other source files must not count
// on its values.
const std::array<float, 101> crossfadeTable = makeCrossfadeTable();

float percentToCurveValue (float position, bool falling) noexcept
{
    const double scaled = (double) position * 100.0;
    // Clamping before lround keeps the result within a long. A position that is not finite takes
    // index 0, the start of the fade: 1 when falling, 0 when rising.
    const long rounded = std::isfinite (scaled) ? std::lround (juce::jlimit (-1.0e6, 1.0e6, scaled)) : 0L;
    const auto index = (size_t) juce::jlimit (0L, 100L, rounded);
    // Rising reads the same table backwards: 0.25 takes entry 75, which is 0.5, while falling
    // takes entry 25, about 0.866. The squares of the two add up to 1.
    return falling ? crossfadeTable[index] : crossfadeTable[100 - index];
}

//==============================================================================
juce::String generateUniqueId()
{
    // The letters must stay in front: the first character is drawn from the first numLetters
    // entries only. Ids are not compared with those in use; uniqueness rests on chance.
    static constexpr const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int numLetters = 52;
    constexpr int numCharacters = 62;
    constexpr int idLength = 11;

    juce::Random random;
    juce::String id;
    id.preallocateBytes (idLength + 1);

    for (int i = 0; i < idLength; ++i)
    {
        random.setSeedRandomly();
        id += juce::String::charToString ((juce::juce_wchar) (juce::uint8) alphabet[random.nextInt (i == 0 ? numLetters : numCharacters)]);
    }

    return id;
}

juce::MemoryBlock decodeBlockText (const juce::String& text)
{
    const auto dot = text.indexOfChar ('.');
    const auto countText = text.substring (0, dot);
    // This refuses a text without a dot, one that starts with the dot, and a signed count.
    if (dot <= 0 || ! countText.containsOnly ("0123456789"))
        return {};

    // Each character after the dot carries six bits.
    const auto count = parseLeadingInteger64 (countText);
    const auto characters = (juce::int64) (text.length() - dot - 1);
    // Four characters carry 24 bits, so "3." with four characters passes and "4." with four does
    // not. A count too long for 64 bits saturates and is refused here as well.
    if (count > characters * 6 / 8)
        return {};

    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (text))
        block.reset();
    return block;
}

juce::StringArray getRegexMatches (const juce::String& pattern, const juce::String& subject)
{
    juce::StringArray result;

    try
    {
        const std::regex expression (pattern.toStdString(), std::regex::ECMAScript);
        // The match keeps iterators into this string, so it must be a named variable that outlives
        // the loop. Matching runs on UTF-8 bytes, so "." takes one byte of a multi-byte character.
        const auto subjectText = subject.toStdString();
        std::smatch match;

        // Groups keep their position even when unused: "(a)|(b)" on "b" gives "b", "" and "b".
        if (std::regex_search (subjectText, match, expression))
            for (size_t i = 0; i < match.size(); ++i)
                result.add (juce::String::fromUTF8 (match[i].str().c_str()));
    }
    catch (const std::regex_error& e)
    {
        // The caller gets the same empty list as for no match; only the log tells the two apart.
        OBLogger::logError ("getRegexMatches() cannot use the pattern `" + pattern + "`: " + e.what());
        result.clear();
    }

    return result;
}
