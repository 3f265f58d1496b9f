#pragma once

#include <cstddef>

// Bounds on what a scale or keyboard-mapping file may ask of us. Real files
// are a few kilobytes with at most a few hundred notes; these limits leave
// ample room while keeping a broken or hostile file from allocating freely.
namespace OBTuningLimits
{
    inline constexpr std::size_t maxFileBytes = 1024 * 1024;
    inline constexpr int maxScaleNotes = 4096;
    inline constexpr int maxMapSize = 2048;
    inline constexpr int maxScaleDegree = 1000000; // mapping entries and octave degree

    inline constexpr int numMidiNotes = 128;

    // The frequencies a keyboard mapping may give its reference key.
    inline constexpr double minReferenceFrequency = 1.0;
    inline constexpr double maxReferenceFrequency = 20000.0;
}
