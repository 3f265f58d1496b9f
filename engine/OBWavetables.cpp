/*
 * Fills the sine, saw and square tables once in the constructor; fastSine then only reads the sine
 * table. Saw and square hold one table per level, each half the size of the level before.
 */
#include "engine/OBWavetables.h"

#include <cmath>

namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;
}

OBWavetables::OBWavetables()
{
    const int n = OBEngineConfig::wavetableSize;
    sine.resize ((size_t) n + 1);
    for (int k = 0; k < n; ++k)
        sine[(size_t) k] = (float) std::sin (twoPi * k / n);
    // The guard can be copied only once point 0 is filled.
    sine[(size_t) n] = sine[0];

    for (int level = 0; level < OBEngineConfig::numWavetableLevels; ++level)
    {
        const int size = n >> level;
        auto& sawTable = saw[(size_t) level];
        auto& squareTable = square[(size_t) level];
        sawTable.resize ((size_t) size + 1);
        squareTable.resize ((size_t) size + 1);

        for (int k = 0; k < size; ++k)
        {
            // The saw falls from 1 towards -1 over one period, so every LFO
            // shape spans the same -1..1 that its bindings expect.
            sawTable[(size_t) k] = (float) (1.0 - 2.0 * k / size);
            // With size 8, points 0 to 3 are 1 and 4 to 7 are -1.
            squareTable[(size_t) k] = (2 * k < size) ? 1.0f : -1.0f;
        }

        sawTable[(size_t) size] = sawTable[0];
        squareTable[(size_t) size] = squareTable[0];
    }
}

float OBWavetables::fastSine (float x) const noexcept
{
    const int n = OBEngineConfig::wavetableSize;
    const double position = (double) x / twoPi * n;
    if (! std::isfinite (position))
        return 0.0f;

    // The remainder keeps the sign of index, so a negative angle needs n added: -1 becomes n - 1.
    auto index = (long long) std::round (position); // halves away from zero
    index %= n;
    if (index < 0)
        index += n;
    return sine[(size_t) index];
}
