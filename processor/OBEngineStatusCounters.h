#pragma once

#include <atomic>

// What the level meters and the engine status dialog read. The audio road
// writes the levels, the sampler the three counters; any thread may read.
struct OBEngineStatusCounters
{
    std::atomic<float> leftLevel { 0.0f };      // peak |sample| of channel 0, last block
    std::atomic<float> rightLevel { 0.0f };     // peak |sample| of channel 1, last block
    std::atomic<int> activeVoices { 0 };
    std::atomic<int> activeControllerVoices { 0 };
    std::atomic<int> busyWavePlayers { 0 };
    // Blocks in which a streaming player found frames not yet read from disk
    // (they played as silence); counts up from the processor's start.
    std::atomic<int> streamNotReadyBlocks { 0 };
};
