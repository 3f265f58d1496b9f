/*
 * Plays a single table: setFrequency derives the increment from the table length, getNextSample
 * reads at the phase before moving it, and skip moves it by many samples in one step without
 * reading.
 */
#include "engine/WavetableOscillator.h"

WavetableOscillator::WavetableOscillator (const OBWavetables::Table& t)
    : table (t), length ((int) t.size() - 1)
{
}

void WavetableOscillator::setFrequency (float frequency, float sampleRate) noexcept
{
    increment = incrementFor (length, frequency, sampleRate);
}

float WavetableOscillator::getNextSample() noexcept
{
    const float result = readTable (table.data(), length, phase);
    phase = wrapPhase ((double) phase + increment, length);
    return result;
}

void WavetableOscillator::skip (int numSamples) noexcept
{
    if (numSamples > 0)
        phase = wrapPhase ((double) phase + (double) numSamples * increment, length);
}
