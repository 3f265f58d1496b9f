/*
 * Fills a table of one frequency per key by measuring each key's distance in cents from the
 * reference key and scaling the reference frequency by it.
 */
#include "engine/OBTuningTable.h"

#include "engine/TuningError.h"

#include <cmath>

OBTuningTable::OBTuningTable() : OBTuningTable (OBScalaScale(), OBKeyboardMapping()) {}

OBTuningTable::OBTuningTable (const OBScalaScale& scale, const OBKeyboardMapping& mapping)
{
    const int period = scale.getNumTones();

    // Parsing guarantees the reference key has a degree; a hand-made
    // mapping could still lack one.
    const auto referenceDegree = mapping.getPatternDegree (mapping.getReferenceKey(), period);
    if (! referenceDegree)
        throw Tunings::TuningError ("the reference key " + std::to_string (mapping.getReferenceKey()) + " is not mapped");

    const double referenceCents = scale.getCentsOfDegree (*referenceDegree);

    for (int key = 0; key < numKeys; ++key)
    {
        const auto degree = mapping.getDegree (key, period);
        if (! degree)
        {
            frequencies[static_cast<std::size_t> (key)] = standardFrequency (key);
            mapped[static_cast<std::size_t> (key)] = false;
            continue;
        }

        const double cents = scale.getCentsOfDegree (*degree) - referenceCents;
        // 1200 cents double the frequency: with the reference at 440 Hz, a key 1200 cents above it
        // gets 880 Hz, one 1200 below it 220 Hz.
        const double frequency = mapping.getReferenceFrequency() * std::exp2 (cents / 1200.0);
        // An extreme distance can overflow to infinity or underflow to zero; throwing from the
        // constructor leaves no half-filled table behind.
        if (! std::isfinite (frequency) || frequency <= 0.0)
            throw Tunings::TuningError ("the scale and keyboard mapping give key " + std::to_string (key)
                                        + " a frequency too extreme to use");

        frequencies[static_cast<std::size_t> (key)] = frequency;
        mapped[static_cast<std::size_t> (key)] = true;
    }
}

double OBTuningTable::standardFrequency (int key) noexcept
{
    // Key 57 lies 12 below 69, so it gets 440 * 2^-1 = 220 Hz.
    return 440.0 * std::exp2 ((key - 69) / 12.0);
}
