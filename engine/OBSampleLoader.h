#pragma once

#include <JuceHeader.h>
#include <atomic>
#include <memory>
#include "engine/OBStreamingPool.h"

class OBSamplerSound;

// The disk-streaming job of one wave player. Playback starts from the
// sound's own buffer (its preload buffer, or its loop buffer when the loop
// fits in the preload); while it plays, the job reads the frames that follow
// into one of two read buffers on a thread of the sampler's streaming pool.
// The audio thread copies from the current buffer and, when it is used up,
// swaps to the other one and queues the next read. Frames that are not ready
// play as silence.
//
// Positions are stream positions: the sound's start plus the frames played
// since, growing through every pass of a loop; the job maps them to file
// frames. Each buffer knows which stream positions it holds, so a read that
// comes late only costs the frames it missed: playback picks up again at its
// own position instead of replaying an old buffer.
//
// Threads: startStreaming, stopStreaming and readSamples run on the audio
// thread and never wait on a disk read: the job takes the loader lock only to
// look at what to read and to hand the result over, never across the read
// itself. The pending flag is written with release and read with acquire
// ordering, so the audio thread sees a buffer the job has filled in full; it
// is raised under the lock together with the request it stands for, and a
// job that finds it down reads nothing, so a buffer handed over is never
// written again while it plays.
class OBSampleLoader : public juce::ThreadPoolJob
{
public:
    explicit OBSampleLoader (std::shared_ptr<OBStreamingPool> pool);

    // Asks a running read to stop and waits for it.
    ~OBSampleLoader() override;

    // Message thread: both read buffers become 2 channels x frames (when the
    // size changes), and the loader forgets its sound. Waits for a read in
    // progress, so the buffers are never replaced under it. Without room for
    // them (a 32-bit host, a process under a memory limit) the loader is left
    // with none, so a player streams nothing past its sound's preload, and
    // this returns false.
    bool setReadBufferSize (int frames);
    int getReadBufferSize() const noexcept { return readBufferSize; }

    // Audio thread, at a player's start: points the loader at the sound and
    // queues the first read.
    void startStreaming (OBSamplerSound& sound);

    // Forgets the sound and withdraws its request: no read is pending
    // afterwards (one already running still ends, unused).
    void stopStreaming();

    // Audio thread: count frames of the stream from position into the
    // destination at the offset (both channels; frames not ready are
    // silence). Returns how many frames from the first are settled: all of
    // them, or those before the first frame a read still under way holds
    // (asking again for the rest later reads on from there).
    int readSamples (juce::AudioBuffer<float>& destination, int destinationOffset, int count, juce::int64 position);

    // Audio thread: when the current buffer holds count frames of the
    // stream from position, points left and right at them and returns true.
    // Reading them in place changes nothing: moving on to the next buffer is
    // readSamples' work.
    bool getFramesInPlace (juce::int64 position, int count, const float*& left, const float*& right) const noexcept;

    bool isReadPending() const noexcept { return pending.load (std::memory_order_acquire); }

    // The file frame a stream position of the sound plays: positions past a
    // loop's end come round to its start.
    static juce::int64 fileFrameFor (const OBSamplerSound& sound, juce::int64 streamPosition) noexcept;

    juce::CriticalSection& getLock() noexcept { return loaderLock; }

    JobStatus runJob() override;

private:
    enum BufferIndex { soundBuffer = 0, bufferA = 1, bufferB = 2 };

    // What a read needs, taken under the lock before the read starts.
    struct ReadRequest
    {
        juce::ReferenceCountedObjectPtr<OBSamplerSound> sound;
        juce::uint32 generation = 0;
        juce::int64 streamStart = 0;
        int target = bufferA;
    };

    void fillNextBuffer();
    void queueRead (juce::int64 streamStart);
    const juce::AudioBuffer<float>* bufferFor (int index) const noexcept;

    juce::CriticalSection loaderLock;
    std::atomic<bool> pending { false };
    juce::ReferenceCountedObjectPtr<OBSamplerSound> sound;    // guarded by the lock
    std::atomic<juce::uint32> generation { 0 };
    int readBufferSize = 0;

    // The audio thread's view (written only by the audio thread, or while no
    // sound streams).
    const juce::AudioBuffer<float>* soundPlayback = nullptr;
    bool streaming = false;           // between startStreaming and stopStreaming
    int current = bufferA;
    juce::int64 currentStart = 0;
    int currentLength = 0;

    // The read queued or done: which buffer, which stream positions.
    ReadRequest next;                 // guarded by the lock
    int spareLength = 0;              // frames the finished read holds

    std::shared_ptr<OBStreamingPool> pool;
    juce::AudioBuffer<float> readA { 2, 0 }, readB { 2, 0 };

    JUCE_DECLARE_NON_COPYABLE (OBSampleLoader)
};
