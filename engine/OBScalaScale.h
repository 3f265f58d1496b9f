#pragma once

#include <JuceHeader.h>

#include <cstdint>
#include <string>
#include <vector>

// A scale as a Scala ".scl" file gives it: a description, then the pitches
// of degrees 1..n above the unison (degree 0, 1/1), the last of which is the
// period the scale repeats at (usually the octave, 2/1). Pitches are cents
// ("701.955", any value with a ".") or ratios ("3/2", or a bare integer "2").
// The period must lie above the unison; text after the counted notes is
// ignored. Parsing raises Tunings::TuningError with the line at fault.
class OBScalaScale
{
public:
    struct Tone
    {
        enum class Kind { cents, ratio };

        Kind kind = Kind::cents;
        double cents = 0.0;          // for both kinds
        std::int64_t numerator = 1;  // ratio kind only
        std::int64_t denominator = 1;
        std::string text;            // the value as written
    };

    // Twelve-tone equal temperament.
    OBScalaScale();

    static OBScalaScale equalTemperament (int divisionsOfOctave);
    static OBScalaScale parse (std::string text);
    static OBScalaScale fromFile (const juce::File& file);

    const std::string& getDescription() const noexcept { return description; }
    int getNumTones() const noexcept { return static_cast<int> (tones.size()); }

    // Degree 1..n; index 0 is degree 1.
    const Tone& getTone (int index) const { return tones.at (static_cast<std::size_t> (index)); }
    double getPeriodCents() const noexcept { return tones.back().cents; }

    // Pitch of any degree in cents above degree 0: degrees beyond n (or
    // below 0) continue through the period.
    double getCentsOfDegree (std::int64_t degree) const noexcept;

private:
    struct Empty {};
    explicit OBScalaScale (Empty) {}

    std::string description;
    std::vector<Tone> tones; // never empty
};
