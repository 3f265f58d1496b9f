#pragma once

#include "engine/OBKeyboardMapping.h"
#include "engine/OBScalaScale.h"
#include "engine/OBTuningLimits.h"

#include <array>

// The frequency of each of the 128 MIDI keys under a scale and a keyboard
// mapping. The reference key sounds at the mapping's reference frequency;
// every mapped key sits at its degree's distance from it. Keys the mapping
// leaves out (an "x" entry, or outside its first..last range) are not
// retuned: they keep their equal-tempered pitch at A4 = 440 Hz.
class OBTuningTable
{
public:
    static constexpr int numKeys = OBTuningLimits::numMidiNotes;
    static constexpr double note0Frequency = 8.17579891564371; // MIDI key 0 at A4 = 440 Hz

    // Equal temperament, key 69 at 440 Hz.
    OBTuningTable();

    // Throws Tunings::TuningError when the pair gives a key no finite,
    // positive frequency (an absurd period or reference).
    OBTuningTable (const OBScalaScale& scale, const OBKeyboardMapping& mapping);

    // Equal-tempered frequency of a key at A4 = 440 Hz.
    static double standardFrequency (int key) noexcept;

    // Keys outside 0..127 read as the nearest end.
    double getFrequency (int key) const noexcept { return frequencies[index (key)]; }
    double getRatioToNote0 (int key) const noexcept { return getFrequency (key) / note0Frequency; }
    bool isMapped (int key) const noexcept { return mapped[index (key)]; }

private:
    static std::size_t index (int key) noexcept
    {
        return static_cast<std::size_t> (key < 0 ? 0 : (key >= numKeys ? numKeys - 1 : key));
    }

    std::array<double, numKeys> frequencies {};
    std::array<bool, numKeys> mapped {};
};
