#pragma once

// Limits and fixed figures of the voice engine, in one place.
namespace OBEngineConfig
{
    // Modulation is computed once per step of this many samples.
    inline constexpr int modulationStepSize = 64;

    // Oscillator tables: the sine table and the largest saw and square
    // tables hold this many points (plus one guard point equal to the first);
    // the saw and square sets halve down over this many levels (1024 .. 4).
    inline constexpr int wavetableSize = 1024;
    inline constexpr int numWavetableLevels = 9;

    // Tag indices a modulation target can carry.
    inline constexpr int maxTargetTags = 128;

    // MIDI controllers and the 14-bit MPE dimensions.
    inline constexpr int numControllers = 128;
    inline constexpr float maxControllerValue = 127.0f;
    inline constexpr float maxMpeValue = 16383.0f;
    inline constexpr int mpeCentreValue = 8192;

    // The envelope's open-ended stage marker.
    inline constexpr int envelopeOpenEnded = 0xFFFF;

    // Prepared processors kept for every effect of the groups, topped up on
    // the message thread this often: a player taking up another group's
    // chain at a note start adopts one (and hands back those it drops). The
    // stock keeps one for every player where memory allows (a chord right
    // after a load takes one per note), and never fewer than this.
    inline constexpr int groupEffectSpares = 2;
    inline constexpr int effectStockMaintenanceMs = 100;

    // Steps needed to cover a block of the given length.
    constexpr int stepsForBlock (int blockSize) noexcept
    {
        return blockSize <= 0 ? 0 : (blockSize + modulationStepSize - 1) / modulationStepSize;
    }
}
