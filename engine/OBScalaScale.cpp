/*
 * Builds a scale from a number of equal steps or from text, and turns a degree into cents above
 * the unison. Parsing takes lines from the text reader in a fixed order: description, note count,
 * then that many notes, each made into a tone by readTone. Failed checks throw, so a parsed scale
 * has at least one tone and its last tone lies above zero. Degree lookup needs this, as it divides
 * by the tone count and repeats at the last tone.
 */
#include "engine/OBScalaScale.h"

#include "engine/OBScalaTextReader.h"
#include "engine/OBTuningLimits.h"
#include "engine/TuningError.h"

#include <cmath>
#include <limits>

namespace
{
    // Ratio terms beyond this lose precision as doubles and no real scale uses them.
    constexpr std::int64_t maxRatioTerm = 1'000'000'000'000'000LL;

    // Never returns, so callers may use an optional straight after the check that calls this.
    [[noreturn]] void fail (int line, const std::string& problem)
    {
        throw Tunings::TuningError ("line " + std::to_string (line) + ": " + problem);
    }

    // A "." anywhere makes the token cents; anything else must be a ratio. "3/2" is split at its
    // first slash, and a bare "2" becomes 2/1.
    OBScalaScale::Tone readTone (std::string_view token, int line)
    {
        using Reader = OBScalaTextReader;
        OBScalaScale::Tone tone;
        tone.text = std::string (token);

        if (token.find ('.') != std::string_view::npos)
        {
            const auto cents = Reader::parseDecimal (token);
            if (! cents)
                fail (line, Reader::quote (token) + " is not a value in cents");
            tone.kind = OBScalaScale::Tone::Kind::cents;
            tone.cents = *cents;
            return tone;
        }

        std::string_view numText = token, denText = "1";
        if (const auto slash = token.find ('/'); slash != std::string_view::npos)
        {
            numText = token.substr (0, slash);
            denText = token.substr (slash + 1);
        }
        else if (! Reader::parseInteger (token, maxRatioTerm))
        {
            fail (line, Reader::quote (token) + " is not a pitch (cents are written with a \".\", ratios like 3/2)");
        }

        const auto num = Reader::parseInteger (numText, maxRatioTerm);
        const auto den = Reader::parseInteger (denText, maxRatioTerm);
        // parseInteger refuses an empty part, so front() is reached only when there is a character
        // to read. It accepts a leading "+", which is refused here; a "-" goes on to the checks
        // below.
        if (! num || ! den || numText.front() == '+' || denText.front() == '+')
            fail (line, Reader::quote (token) + " is not a ratio of two whole numbers");
        if (*den == 0)
            fail (line, "the ratio " + Reader::quote (token) + " has a zero denominator");
        if (*num <= 0 || *den < 0)
            fail (line, "the ratio " + Reader::quote (token) + " is not positive");

        tone.kind = OBScalaScale::Tone::Kind::ratio;
        tone.numerator = *num;
        tone.denominator = *den;
        // Filled in for ratios too, so degree lookup need not ask the kind: 3/2 gives 1200 *
        // (1.58496 - 1), about 701.955.
        tone.cents = 1200.0 * (std::log2 (static_cast<double> (*num)) - std::log2 (static_cast<double> (*den)));
        return tone;
    }

    std::string trimEnd (std::string_view s)
    {
        auto end = s.size();
        while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\t'))
            --end;
        return std::string (s.substr (0, end));
    }
}

OBScalaScale::OBScalaScale() : OBScalaScale (equalTemperament (12)) {}

OBScalaScale OBScalaScale::equalTemperament (int divisions)
{
    divisions = juce::jlimit (1, OBTuningLimits::maxScaleNotes, divisions);

    // The default constructor calls this function, so starting from a default scale here would
    // recurse without end.
    OBScalaScale scale { Empty {} };
    scale.description = std::to_string (divisions) + "-tone equal temperament";
    scale.tones.reserve (static_cast<std::size_t> (divisions));
    for (int i = 1; i <= divisions; ++i)
    {
        Tone tone;
        // The last tone is the exact octave 2/1, the others are cents: with 12 divisions, tone 1
        // is 100 and tone 12 is 1200.
        tone.kind = i == divisions ? Tone::Kind::ratio : Tone::Kind::cents;
        tone.numerator = 2;
        tone.cents = 1200.0 * i / divisions;
        tone.text = i == divisions ? "2/1" : juce::String (tone.cents, 5).toStdString();
        scale.tones.push_back (std::move (tone));
    }
    return scale;
}

OBScalaScale OBScalaScale::parse (std::string text)
{
    using Reader = OBScalaTextReader;
    Reader reader (std::move (text));
    OBScalaScale scale { Empty {} };

    // The first line that is not a comment is the description, even when blank.
    const auto descriptionLine = reader.nextLine (false);
    if (! descriptionLine)
        throw Tunings::TuningError ("the scale is empty: a description line, a note count and the notes are missing");
    scale.description = trimEnd (*descriptionLine);

    const auto countLine = reader.nextLine (true);
    if (! countLine)
        throw Tunings::TuningError ("the scale has no note count after its description line");

    const auto countToken = Reader::firstToken (*countLine);
    // A count too big for the type comes back empty, just like a malformed one. The test below
    // tells them apart by their digits, so 99999999999999999999 is reported as too many.
    const auto count = Reader::parseInteger (countToken, std::numeric_limits<std::int64_t>::max());
    const int countLineNumber = reader.getLineNumber();
    const auto tooMany = [&]
    {
        fail (countLineNumber, "the note count " + Reader::quote (countToken) + " is more than the "
                                   + std::to_string (OBTuningLimits::maxScaleNotes) + " allowed");
    };
    if (! count && Reader::isWholeNumberText (countToken) && countToken.front() != '-')
        tooMany();
    if (! count)
        fail (countLineNumber, "the note count " + Reader::quote (countToken) + " is not a whole number");
    if (*count < 1)
        fail (countLineNumber, "a scale needs at least one note (its period)");
    if (*count > OBTuningLimits::maxScaleNotes)
        tooMany();

    scale.tones.reserve (static_cast<std::size_t> (*count));
    int lastNoteLine = countLineNumber;
    while (static_cast<std::int64_t> (scale.tones.size()) < *count)
    {
        const auto line = reader.nextLine (true);
        if (! line)
            throw Tunings::TuningError ("the scale declares " + std::to_string (*count) + " notes but has only "
                                        + std::to_string (scale.tones.size()));
        // The token is a view into the line, so the pointer difference below is its offset,
        // leading white space included. In "  3 /2" the offset is 2 and the size 1, which leaves "
        // /2".
        const auto token = Reader::firstToken (*line);

        // "3 /2" would otherwise read as 3/1 followed by a remark.
        const auto rest = Reader::firstToken (line->substr (static_cast<std::size_t> (token.data() - line->data()) + token.size()));
        if (! rest.empty() && rest.front() == '/' && token.find ('.') == std::string_view::npos)
            fail (reader.getLineNumber(), "a ratio is written without spaces, like 3/2");

        scale.tones.push_back (readTone (token, reader.getLineNumber()));
        lastNoteLine = reader.getLineNumber();
    }

    // What follows the counted notes (remarks, a second scale, blank lines)
    // is not part of the scale.

    // Every degree above the first period repeats it: it must rise.
    if (! (scale.getPeriodCents() > 0.0))
        fail (lastNoteLine, "the last note " + Reader::quote (scale.tones.back().text)
                                + " is the period the scale repeats at and must lie above the unison (1/1)");

    // Only the last note had to lie above the unison; earlier ones may be zero, negative or out of
    // order.
    return scale;
}

OBScalaScale OBScalaScale::fromFile (const juce::File& file)
{
    return parse (OBScalaTextReader::readFile (file));
}

double OBScalaScale::getCentsOfDegree (std::int64_t degree) const noexcept
{
    // Signed on purpose: with an unsigned size, a negative degree would be converted to a huge
    // positive number.
    const auto n = static_cast<std::int64_t> (tones.size());
    auto period = degree / n;
    auto step = degree % n;
    // Division rounds towards zero, so negative degrees need moving down one period. With 12 equal
    // tones, degree -1 gives period 0 and step -1, which become -1 and 11: -1200 + 1100 = -100
    // cents.
    if (step < 0)
    {
        step += n;
        --period;
    }
    const double stepCents = step == 0 ? 0.0 : tones[static_cast<std::size_t> (step - 1)].cents;
    return static_cast<double> (period) * getPeriodCents() + stepCents;
}
