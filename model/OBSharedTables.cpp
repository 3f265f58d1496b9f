/*
 * Holds the velocity curve's function tables and the tempo division tables with their lookups.
 * divisionBeats and tempoSyncDivisionNames are parallel, one index meaning the same division in
 * both, so an entry added or moved in one must be matched in the other and in
 * numTempoSyncDivisions.
 */
#include "model/OBSharedTables.h"

#include <cmath>

namespace
{
    constexpr size_t velocityTablePoints = 1024;

    OBVelocityCurveTables makeVelocityCurveTables()
    {
        // The second formula is atanh written as a logarithm. It grows without bound towards 1, so
        // the table stops at 0.999, where it is about 3.8.
        return { juce::dsp::LookupTableTransform<float> ([] (float x) { return std::tanh (x); },
                                                         -20.0f, 20.0f, velocityTablePoints),
                 juce::dsp::LookupTableTransform<float> ([] (float x) { return 0.5f * std::log ((1.0f + x) / (1.0f - x)); },
                                                         0.001f, 0.999f, velocityTablePoints) };
    }

    // Beats of each division, as numerator / denominator.
    constexpr double divisionBeats[numTempoSyncDivisions] = {
        1.0 / 24.0, 1.0 / 16.0, 1.0 / 12.0, 3.0 / 32.0, 1.0 / 8.0, 1.0 / 6.0, 3.0 / 16.0,
        1.0 / 4.0,  1.0 / 3.0,  3.0 / 8.0,  1.0 / 2.0,  2.0 / 3.0, 3.0 / 4.0, 1.0,
        4.0 / 3.0,  3.0 / 2.0,  2.0,        8.0 / 3.0,  3.0,       4.0,       6.0
    };
}

// Defined in this order: the velocity tables first, then the names.
const OBVelocityCurveTables velocityCurveTables = makeVelocityCurveTables();

const juce::StringArray tempoSyncDivisionNames {
    "1/64 triplet", "1/64", "1/32 triplet", "1/64 dotted", "1/32", "1/16 triplet", "1/32 dotted",
    "1/16", "1/8 triplet", "1/16 dotted", "1/8", "1/4 triplet", "1/8 dotted", "1/4",
    "1/2 triplet", "1/4 dotted", "1/2", "1 triplet", "1/2 dotted", "1", "1/1 dotted"
};

double getTempoSyncDivisionBeats (int divisionIndex) noexcept
{
    return divisionBeats[juce::jlimit (0, numTempoSyncDivisions - 1, divisionIndex)];
}

double getTempoSyncDivisionSeconds (int divisionIndex, double beatsPerMinute) noexcept
{
    // Index 13, "1/4", is one beat, so 120 beats per minute give 0.5 seconds. A tempo of 0 or
    // below gives 0 instead of a division by it.
    return beatsPerMinute > 0.0 ? 60.0 / beatsPerMinute * getTempoSyncDivisionBeats (divisionIndex) : 0.0;
}

juce::String getTempoSyncDivisionName (int divisionIndex)
{
    return juce::isPositiveAndBelow (divisionIndex, numTempoSyncDivisions) ? tempoSyncDivisionNames[divisionIndex]
                                                                           : juce::String();
}

int getTempoSyncDivisionIndex (const juce::String& name)
{
    // indexOf gives -1 for an unknown name, which jmax turns into 0, the same result as for "1/64
    // triplet".
    return juce::jmax (0, tempoSyncDivisionNames.indexOf (name, false));
}
