/*
 * Splits text held in memory into lines, takes the first word of a line, reads numbers strictly,
 * and makes file bytes and tokens fit for messages. nextLine keeps its place in position and
 * lineNumber, which only move forward, so a reader walks its text once. The token and number
 * functions are static and share no state. The number readers return an empty optional on bad
 * input, while readFile throws.
 */
#include "engine/OBScalaTextReader.h"

#include <limits>

#include "engine/OBTuningLimits.h"
#include "engine/TuningError.h"
#include "files/OBImportDiagnostics.h"
#include "files/OBRegularFile.h"

#include <charconv>
#include <cmath>

namespace
{
    bool isSpace (char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r' || c == '\n';
    }

    bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

    std::string_view trimStart (std::string_view s) noexcept
    {
        std::size_t i = 0;
        while (i < s.size() && isSpace (s[i]))
            ++i;
        return s.substr (i);
    }
}

OBScalaTextReader::OBScalaTextReader (std::string t) : text (std::move (t))
{
    // The casts matter where char is signed, as 0xEF would then never match. Left in place, the
    // mark would hide a "!" that opens the first line.
    if (text.size() >= 3 && static_cast<unsigned char> (text[0]) == 0xEF
        && static_cast<unsigned char> (text[1]) == 0xBB && static_cast<unsigned char> (text[2]) == 0xBF)
        position = 3;
}

std::optional<std::string_view> OBScalaTextReader::nextLine (bool skipBlank)
{
    while (position < text.size())
    {
        const auto start = position;
        auto end = start;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;

        position = end;
        if (position < text.size())
        {
            // CR LF counts as one break; taken as two, it would add a blank line and put later
            // line numbers out.
            if (text[position] == '\r' && position + 1 < text.size() && text[position + 1] == '\n')
                position += 2;
            else
                position += 1;
        }

        // Counted before the skips below, so comments and blank lines still count and messages
        // give the line's true place in the text.
        ++lineNumber;
        const std::string_view line (text.data() + start, end - start);
        const auto visible = trimStart (line);

        if (! visible.empty() && visible.front() == '!')
            continue;
        if (skipBlank && visible.empty())
            continue;

        // The view points into this reader's text, so it must not outlive the reader. White space
        // at both ends is kept.
        return line;
    }

    return std::nullopt;
}

std::string OBScalaTextReader::readFile (const juce::File& file)
{
    const auto name = OBImportDiagnostics::printable (file.getFullPathName()).toStdString();

    // Only a regular file: a pipe or a device would block the read.
    const auto contents = OBRegularFile::read (file, static_cast<juce::int64> (OBTuningLimits::maxFileBytes));
    // The two cases with their own wording come before the general failure test, which would also
    // catch them.
    if (contents.status == OBRegularFile::Status::tooLarge)
        throw Tunings::TuningError ("\"" + name + "\" is too large for a tuning file (more than "
                                    + std::to_string (OBTuningLimits::maxFileBytes / 1024) + " KB)");
    if (contents.status == OBRegularFile::Status::missing)
        throw Tunings::TuningError ("cannot open \"" + name + "\": no such file");
    if (! contents.ok())
        throw Tunings::TuningError ("cannot open \"" + name + "\": " + contents.problem.toStdString());

    return std::string (static_cast<const char*> (contents.bytes.getData()), contents.bytes.getSize());
}

std::string_view OBScalaTextReader::firstToken (std::string_view line) noexcept
{
    const auto rest = trimStart (line);
    std::size_t end = 0;
    while (end < rest.size() && ! isSpace (rest[end]))
        ++end;
    return rest.substr (0, end);
}

std::optional<std::int64_t> OBScalaTextReader::parseInteger (std::string_view token, std::int64_t maxMagnitude) noexcept
{
    bool negative = false;
    if (! token.empty() && (token.front() == '+' || token.front() == '-'))
    {
        negative = token.front() == '-';
        token.remove_prefix (1);
    }

    if (token.empty())
        return std::nullopt;
    // Checked by hand because from_chars stops quietly at the first other character. A second
    // sign, as in "+-5", is refused here too.
    for (auto c : token)
        if (! isDigit (c))
            return std::nullopt;

    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars (token.data(), token.data() + token.size(), magnitude);
    // The limit is compared while the value is still unsigned, so the cast below cannot overflow,
    // nor can the negation. maxMagnitude must not be negative, or it would turn into a huge limit.
    if (error != std::errc() || end != token.data() + token.size()
        || magnitude > static_cast<std::uint64_t> (maxMagnitude))
        return std::nullopt;

    const auto value = static_cast<std::int64_t> (magnitude);
    return negative ? -value : value;
}

bool OBScalaTextReader::isWholeNumberText (std::string_view token) noexcept
{
    if (! token.empty() && (token.front() == '+' || token.front() == '-'))
        token.remove_prefix (1);
    if (token.empty())
        return false;
    for (auto c : token)
        if (! isDigit (c))
            return false;
    return true;
}

std::optional<double> OBScalaTextReader::parseDecimal (std::string_view token) noexcept
{
    bool negative = false;
    if (! token.empty() && (token.front() == '+' || token.front() == '-'))
    {
        negative = token.front() == '-';
        token.remove_prefix (1);
    }

    // Letters are refused here because from_chars would accept "inf" and "nan". A lone "." has no
    // digits and fails, while "-5." has one digit and one point and gives -5.
    int digits = 0, points = 0;
    for (auto c : token)
    {
        if (isDigit (c))
            ++digits;
        else if (c == '.')
            ++points;
        else
            return std::nullopt;
    }
    if (digits == 0 || points > 1)
        return std::nullopt;

    double value = 0.0;
    const auto [end, error] = std::from_chars (token.data(), token.data() + token.size(), value,
                                               std::chars_format::fixed);
    if (error != std::errc() || end != token.data() + token.size() || ! std::isfinite (value))
        return std::nullopt;

    return negative ? -value : value;
}

juce::String OBScalaTextReader::textOf (std::string_view bytes)
{
    const auto size = static_cast<int> (juce::jmin (bytes.size(), (std::size_t) std::numeric_limits<int>::max()));
    if (juce::CharPointer_UTF8::isValidString (bytes.data(), size))
        return juce::String::fromUTF8 (bytes.data(), size);

    juce::String text;
    // Each byte becomes a character of at most 255, which takes no more than two bytes in UTF-8.
    text.preallocateBytes ((size_t) size * 2);
    // Without the unsigned cast, a byte such as 0xE9 could turn negative and give a wrong
    // character code.
    for (int i = 0; i < size; ++i)
        text += juce::String::charToString ((juce::juce_wchar) static_cast<unsigned char> (bytes[(std::size_t) i]));
    return text;
}

std::string OBScalaTextReader::quote (std::string_view token)
{
    // Shown as printable text: a control character in a file must not
    // reach a terminal through an error message.
    constexpr std::size_t longest = 40;
    // The limit counts bytes, not characters, so the cut can fall inside a UTF-8 sequence; textOf
    // copes by falling back to one character a byte.
    const auto shown = token.substr (0, longest);
    const auto text = OBImportDiagnostics::printable (textOf (shown));
    return "\"" + text.toStdString() + (token.size() > longest ? "...\"" : "\"");
}
