#pragma once

#include <JuceHeader.h>

#include <cstdint>
#include <optional>
#include <vector>

// Which scale degree each MIDI key plays, as a Scala ".kbm" file gives it.
// Its lines, after comments: map size (0 for a linear mapping), first and
// last key to retune, middle key (where entry 0 of the pattern sits),
// reference key, reference frequency (1 Hz to 20 kHz), the degree that is
// the pattern's formal octave, then one entry per key of the pattern: a
// degree, or "x" for a key that is not mapped. Entries left out at the end
// are unmapped; a blank line among the entries is refused, since it would
// move every later entry to another key.
//
// Key k plays degree entry[(k - middle) mod size] + floor ((k - middle) /
// size) x formal octave: the pattern repeats every size keys, each
// repetition the formal octave's degrees higher, whatever the size, the
// scale's note count, or how far the entries reach. A formal octave of 0
// takes the scale's own period (its note count). The scale gives every
// degree a pitch, continuing through its period beyond its last note; the
// reference key (mapped, wherever it falls in the pattern) sounds at the
// reference frequency and every key at its degree's distance from it.
// A linear mapping plays degree k - middle on key k.
// Parsing raises Tunings::TuningError with the line at fault.
class OBKeyboardMapping
{
public:
    static constexpr int unmapped = -1;

    // Linear mapping over all keys: degree 0 on key 60, key 69 at 440 Hz.
    OBKeyboardMapping() = default;

    // Linear mapping with the scale starting on key 60 and the given key
    // tuned to the given frequency.
    static OBKeyboardMapping startingAtMiddleC (int referenceKey, double referenceFrequency);

    static OBKeyboardMapping parse (std::string text);
    static OBKeyboardMapping fromFile (const juce::File& file);

    int getMapSize() const noexcept { return static_cast<int> (entries.size()); }
    int getFirstKey() const noexcept { return firstKey; }
    int getLastKey() const noexcept { return lastKey; }
    int getMiddleKey() const noexcept { return middleKey; }
    int getReferenceKey() const noexcept { return referenceKey; }
    double getReferenceFrequency() const noexcept { return referenceFrequency; }
    int getOctaveDegree() const noexcept { return octaveDegree; }

    // Pattern entry i (0 .. map size - 1): a degree, or `unmapped`.
    int getEntry (int index) const { return entries.at (static_cast<std::size_t> (index)); }

    // The degree a key plays by the pattern alone, ignoring the retuning
    // range; empty for an "x" key. An octave degree of 0 stands for the
    // scale's own period, whose degree the caller passes in.
    std::optional<std::int64_t> getPatternDegree (int key, int scalePeriodDegree) const noexcept;

    // The same, but empty for keys outside first..last as well.
    std::optional<std::int64_t> getDegree (int key, int scalePeriodDegree) const noexcept;

private:
    int firstKey = 0;
    int lastKey = 127;
    int middleKey = 60;
    int referenceKey = 69;
    double referenceFrequency = 440.0;
    int octaveDegree = 0;
    std::vector<int> entries; // empty: linear mapping
};
