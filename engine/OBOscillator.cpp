/*
 * Supplies the phase and table arithmetic for wavetable oscillators: increment, wrap, then
 * interpolated read.
 */
#include "engine/OBOscillator.h"

#include <cmath>

float OBOscillator::wrapPhase (double phase, int length) noexcept
{
    if (length <= 0 || ! std::isfinite (phase))
        return 0.0f;

    if (phase >= 0.0 && phase < length)
        return (float) phase;

    // With length 1024, phase -10 has floor -1 and becomes 1014.
    phase -= std::floor (phase / length) * length;
    const auto wrapped = (float) phase;
    // Narrowing to float can round a value just under length up to length itself.
    return (wrapped >= 0.0f && wrapped < (float) length) ? wrapped : 0.0f;
}

float OBOscillator::incrementFor (int length, float frequency, float sampleRate) noexcept
{
    if (! (sampleRate > 0.0f) || ! std::isfinite (sampleRate) || ! std::isfinite (frequency))
        return 0.0f;
    return (float) length / sampleRate * frequency;
}

float OBOscillator::readTable (const float* table, int length, float phase) noexcept
{
    auto i = (int) phase;
    if (i < 0)
        i = 0;
    else if (i >= length)
        i = length - 1;

    // Reading i + 1 is why the table needs length + 1 values.
    const float a = table[i];
    return a + (table[i + 1] - a) * (phase - (float) i);
}
