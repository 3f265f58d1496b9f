#pragma once

// Limits and fixed figures of the effects, in one place.
namespace OBEffectsConfig
{
    // A chain holds at most this many effects; settings past them are ignored.
    inline constexpr int maxEffectsPerChain = 16;

    // The memory a stock of spare processors may give the spares it keeps
    // beyond its fixed count, for the settings whose processors hold lines
    // sized for the rate (a delay's hold 10 s of two channels: 3.5 MB at
    // 44.1 kHz; a reverb's or a chorus's about 0.1 MB).
    inline constexpr size_t stockMemoryBudget = (size_t) 128 * 1024 * 1024;

    // Every effect processes (at most) this many channels.
    inline constexpr int numChannels = 2;

    // Sample rate a processor assumes until it is prepared.
    inline constexpr double defaultSampleRate = 44100.0;

    // Filters: the lowest cutoff, and how far below half the sample rate the
    // highest lies.
    inline constexpr float minimumFilterFrequency = 60.0f;
    inline constexpr float nyquistMargin = 10.0f;
    inline constexpr float defaultMaxFrequency = 22040.0f;

    // The state-variable filter's highest cutoff at a rate: the margin below
    // half the rate is 10 Hz up to 44.1 kHz and grows with the rate above it,
    // so the filter's prewarped gain never exceeds the one it has at 44.1 kHz
    // (closer to half the rate its single-precision loop rings up without end).
    inline float highestFilterFrequency (double sampleRate) noexcept
    {
        const double margin = nyquistMargin * (sampleRate > defaultSampleRate ? sampleRate / defaultSampleRate : 1.0);
        return (float) (sampleRate * 0.5 - margin);
    }

    // The square root of one half, as a float: the flat resonance and Q.
    inline constexpr float flatResonance = 0.70710677f;
}
