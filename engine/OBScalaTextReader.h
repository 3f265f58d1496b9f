#pragma once

#include <JuceHeader.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The line layer shared by the scale and keyboard-mapping readers: lines end
// with LF, CR LF or a lone CR; a line whose first visible character is "!"
// is a comment; a UTF-8 byte-order mark at the start is skipped. Also holds
// the strict number readers both formats use (no locale, no exponents, no
// "inf" or "nan").
class OBScalaTextReader
{
public:
    explicit OBScalaTextReader (std::string text);

    // The next line that is not a comment, without its line break; with
    // skipBlank set, lines holding only white space are passed over too.
    // Empty once the text is used up.
    std::optional<std::string_view> nextLine (bool skipBlank);

    // 1-based number of the line last returned by nextLine.
    int getLineNumber() const noexcept { return lineNumber; }

    // The whole file as bytes, refusing anything but a regular file (a
    // folder, a pipe, a device) and files larger than the tuning limit.
    // Throws Tunings::TuningError naming the file on any failure.
    static std::string readFile (const juce::File& file);

    // The first white-space separated word of a line ("" for a blank line);
    // what follows it is free text.
    static std::string_view firstToken (std::string_view line) noexcept;

    // A whole decimal number with an optional sign; empty when the token is
    // anything else or its magnitude exceeds maxMagnitude.
    static std::optional<std::int64_t> parseInteger (std::string_view token, std::int64_t maxMagnitude) noexcept;

    // True for digits with an optional sign, whatever their size.
    static bool isWholeNumberText (std::string_view token) noexcept;

    // A decimal number with an optional sign and at most one "." ("701.955",
    // "-5.", ".5", "440"); empty for anything else or a value out of range.
    static std::optional<double> parseDecimal (std::string_view token) noexcept;

    // Quoted token for error messages, printable characters only, cut short
    // when long.
    static std::string quote (std::string_view token);

    // The bytes as text: UTF-8 where they are valid UTF-8, otherwise one
    // character a byte. Never read as UTF-16 (a token can start anywhere in
    // a file, so two bytes that look like a byte-order mark mean nothing).
    static juce::String textOf (std::string_view bytes);

private:
    std::string text;
    std::size_t position = 0;
    int lineNumber = 0;
};
