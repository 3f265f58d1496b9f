/*
 * Plays one table of a set, chosen in setFrequency by the length of a period in samples. Level,
 * length, phase and increment belong together: the phase counts points of the current table, so
 * changing level rescales it.
 */
#include "engine/SteppedWavetableOscillator.h"

#include <cmath>

SteppedWavetableOscillator::SteppedWavetableOscillator (const OBWavetables::TableSet& t)
    : tables (t), length (lengthOf (t[0]))
{
}

void SteppedWavetableOscillator::setFrequency (float frequency, float sampleRate) noexcept
{
    if (frequency == lastFrequency && sampleRate == lastSampleRate)
        return;

    lastFrequency = frequency;
    lastSampleRate = sampleRate;

    // The level follows the period whatever the direction of travel.
    const float period = sampleRate / std::abs (frequency);

    // Searches from the shortest table up for one longer than the period, then takes the next
    // shorter. With lengths 1024, 512 and 256, a period of 300 finds 512 and chooses 256.
    int found = -1;
    for (int l = numLevels - 1; l >= 0; --l)
    {
        if ((float) lengthOf (tables[(size_t) l]) > period)
        {
            found = l;
            break;
        }
    }

    const int chosen = found < 0 ? 0 : (found + 1 < numLevels ? found + 1 : numLevels - 1);
    const int newLength = lengthOf (tables[(size_t) chosen]);

    // Needs the old length, so it comes before the assignment below: point 100 of 512 becomes 50
    // of 256.
    if (newLength != length)
        phase = wrapPhase ((double) phase * newLength / length, newLength);

    level = chosen;
    length = newLength;
    increment = incrementFor (length, frequency, sampleRate);
}

float SteppedWavetableOscillator::getNextSample() noexcept
{
    const float result = readTable (tables[(size_t) level].data(), length, phase);
    phase = wrapPhase ((double) phase + increment, length);
    return result;
}

void SteppedWavetableOscillator::skip (int numSamples) noexcept
{
    if (numSamples > 0)
        phase = wrapPhase ((double) phase + (double) numSamples * increment, length);
}
