#pragma once

#include <JuceHeader.h>
#include <array>

// Free helpers that turn preset attribute texts into values. None keeps state
// or takes a lock; all may be called from any thread. Parsers never fail:
// unreadable text gives the documented fallback (0, -100 dB, -1, ...).

//==============================================================================
// Numbers

// Every number read from a file (preset attributes, imported instruments,
// settings) goes through these, never through the framework's text-to-number
// conversions: those add exponent digits in an int, so a text such as
// "1e4294967298" is undefined behaviour there.

// The leading decimal number of the text, read in the C locale whatever the
// process locale: leading white space, an optional "+" or "-", digits with an
// optional "." and fraction, an optional exponent. Not a number (NaN) when
// the text has no such number ("inf", "nan", "", "abc") or when it lies
// outside the range of a double ("1e400"); a value too small for a double
// ("1e-400") reads as 0, and "-0" as 0 (never a minus zero). What follows
// the number is ignored, so "0x1A" reads 0, "1,5" reads 1 and "-6dB" reads -6.
double readLeadingNumber (const juce::String& text) noexcept;

// The leading decimal integer of the text: leading white space, an optional
// "+" or "-", then digits. 0 when there are none; saturates at the range.
int parseLeadingInteger (const juce::String& text) noexcept;
juce::int64 parseLeadingInteger64 (const juce::String& text) noexcept;

// readLeadingNumber with 0 for text that gives no number.
double parseLeadingNumber (const juce::String& text) noexcept;

// A number as a person types it into a field, written the way the readers
// take it: leading white space goes, a leading typographic minus (U+2212)
// becomes "-", and a decimal comma becomes a point when the text has no
// point ("-1,25" as a desktop set to German writes it). Files never go
// through this: in a list a comma parts two numbers.
juce::String typedNumberText (const juce::String& typed);

// True when the leading integer is not 0, or when the trimmed text is "true"
// or "yes" in any letter case; otherwise false (so "0.5" is false).
bool parseBooleanText (const juce::String& text);

//==============================================================================
// Levels

// Linear gain. Text containing "dB" (exactly this case) is decibels, clamped to
// -100..24, where -100 means silence (0). Other text is a linear factor and is
// returned unclamped.
double parseGainValue (const juce::String& text);

// Level in decibels. "dB" text is clamped to -100..24; a linear factor of 0 or
// less gives -100, otherwise 20 log10 (factor), not below -100.
double parseDecibelValue (const juce::String& text);

// The leading number of the text as decibels, clamped to -100..24. An
// infinity ("-inf", how meters and hosts write the level of silence, "+Inf")
// and a number past a double's range ("-1e400") take the nearer limit; text
// without a number gives 0 dB.
double parseDecibelNumber (const juce::String& text) noexcept;

//==============================================================================
// Notes

// Note names by semitone above C; there are no flat names.
extern const std::array<const char*, 12> noteNames;

// A note name ("C3", "d#2", "A") or a plain number ("60", "-5"). Names use
// C3 = 60 and octave 1 when none is given; an unknown name gives -1. Numbers
// are not clamped to 0..127.
int parseNoteNumber (const juce::String& text);

// The note-name half of parseNoteNumber.
int noteNameToMidiNote (const juce::String& text);

//==============================================================================
// Colours and layout

// "#RRGGBB" is opaque; "#AARRGGBB" keeps its alpha; a colour name ("red",
// "cornflowerblue") is looked up; anything else is read as hexadecimal ARGB
// (non-hex characters skipped, the last eight digits count), so "ff0000"
// without "#" is fully transparent red.
juce::Colour parseColourString (const juce::String& text);

// "top"/"bottom" and "left"/"right" exactly (case-sensitive); anything else
// centres on that axis.
juce::Justification parseJustification (const juce::String& verticalText, const juce::String& horizontalText);

//==============================================================================
// Crossfades

// Entry i is sqrt (1 - i / 100): an equal-power fade from 1 (entry 0) to 0
// (entry 100). Sample crossfades mix entry (100 - k) of one signal with entry k
// of the other.
extern const std::array<float, 101> crossfadeTable;

// The table entry for a position 0..1: sqrt (1 - x) when falling, sqrt (x)
// when rising. The position is rounded to hundredths and clamped.
float percentToCurveValue (float position, bool falling) noexcept;

//==============================================================================
// Identifiers and text

// 11 random characters: a letter, then ten letters or digits.
juce::String generateUniqueId();

// The bytes of the framework's MemoryBlock text form (the byte count in
// decimal, ".", then its own six-bit alphabet), as settings and the library
// database keep bookmarks. Text not of that form, or whose count is more than
// its characters can carry, gives no bytes: a spoilt count never makes the
// reader ask for gigabytes (or throw for a negative one).
juce::MemoryBlock decodeBlockText (const juce::String& text);

// The first ECMAScript match of the pattern anywhere in the subject: the whole
// match, then every capture group (empty for a group that took no part). An
// empty list when nothing matches or when the pattern does not compile.
juce::StringArray getRegexMatches (const juce::String& pattern, const juce::String& subject);
