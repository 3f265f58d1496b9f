#pragma once

#include <JuceHeader.h>
#include <atomic>
#include <memory>
#include "engine/OBStreamingPool.h"

class OBSamplerSound;

// The disk-streaming job of one wave player. Playback starts from the
// sound's own buffer (preload or loop buffer); while it plays, the job
// reads the frames that follow into one of two read buffers on a thread of
// the sampler's streaming pool. The audio thread copies from the current
// buffer and, when it is used up, swaps to the other one and queues the
// next read; frames that are not ready play as silence.
class OBSampleLoader : public juce::ThreadPoolJob
{
public:
    explicit OBSampleLoader (std::shared_ptr<OBStreamingPool> pool);
    ~OBSampleLoader() override;

    // Message thread: both read buffers become 2 channels x frames (when the
    // size changes), and the loader forgets its sound.
    void setReadBufferSize (int frames);
    int getReadBufferSize() const noexcept { return readBufferSize; }

    // Audio thread, at a player's start: points the loader at the sound and
    // queues the first read.
    void startStreaming (OBSamplerSound& sound);

    // Forgets the sound (a read already queued still runs and ends).
    void stopStreaming();

    // Audio thread: count frames of the stream from position into the
    // destination at the offset. Each call continues where the previous one
    // ended; frames not yet read arrive as silence.
    void readSamples (juce::AudioBuffer<float>& destination, int destinationOffset, int count, juce::int64 position);

    bool isReadPending() const noexcept { return pending.load (std::memory_order_acquire); }

    juce::CriticalSection& getLock() noexcept { return loaderLock; }

    JobStatus runJob() override;

private:
    juce::CriticalSection loaderLock;
    std::atomic<bool> pending { false };
    OBSamplerSound* sound = nullptr;
    int readBufferSize = 0;
    std::shared_ptr<OBStreamingPool> pool;

    JUCE_DECLARE_NON_COPYABLE (OBSampleLoader)
};
