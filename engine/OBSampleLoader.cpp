#include "engine/OBSampleLoader.h"

#include "engine/OBSamplerSound.h"

namespace
{
    void copyFrames (juce::AudioBuffer<float>& destination, int destinationOffset,
                     const juce::AudioBuffer<float>& source, int sourceOffset, int count)
    {
        if (count <= 0 || source.getNumChannels() <= 0)
            return;
        for (int ch = 0; ch < juce::jmin (2, destination.getNumChannels()); ++ch)
            destination.copyFrom (ch, destinationOffset, source, juce::jmin (ch, source.getNumChannels() - 1),
                                  sourceOffset, count);
    }

    void silence (juce::AudioBuffer<float>& destination, int offset, int count)
    {
        if (count <= 0)
            return;
        for (int ch = 0; ch < juce::jmin (2, destination.getNumChannels()); ++ch)
            destination.clear (ch, offset, count);
    }
}

OBSampleLoader::OBSampleLoader (std::shared_ptr<OBStreamingPool> p)
    : juce::ThreadPoolJob ("SampleLoader"), pool (std::move (p))
{
}

OBSampleLoader::~OBSampleLoader()
{
    // Asked to stop and waited for: a read is never cut off half-way.
    if (pool != nullptr)
        pool->removeJob (this, true, -1);
}

juce::int64 OBSampleLoader::fileFrameFor (const OBSamplerSound& s, juce::int64 p) noexcept
{
    if (! s.isLoopEnabled())
        return p;
    const juce::int64 loopEnd = s.getLoopEnd(), loopStart = s.getLoopStart();
    const juce::int64 length = loopEnd - loopStart + 1;
    if (length <= 0 || p <= loopEnd)
        return p;
    return loopStart + (p - loopStart) % length;
}

const juce::AudioBuffer<float>* OBSampleLoader::bufferFor (int index) const noexcept
{
    switch (index)
    {
        case soundBuffer: return soundPlayback;
        case bufferA:     return &readA;
        default:          return &readB;
    }
}

bool OBSampleLoader::setReadBufferSize (int frames)
{
    frames = juce::jmax (0, frames);
    if (frames == readBufferSize)
        return true;

    // A read in progress writes into these buffers: let it finish first.
    if (pool != nullptr)
        pool->removeJob (this, false, -1);

    const juce::ScopedLock sl (loaderLock);
    bool fits = true;
    try
    {
        readA.setSize (2, frames);
        readB.setSize (2, frames);
    }
    catch (const std::bad_alloc&)
    {
        readA = juce::AudioBuffer<float>();
        readB = juce::AudioBuffer<float>();
        frames = 0;
        fits = false;
    }
    readBufferSize = frames;
    readA.clear();
    readB.clear();
    ++generation;
    sound = nullptr;
    soundPlayback = nullptr;
    streaming = false;
    current = bufferA;
    currentStart = 0;
    currentLength = 0;
    next = {};
    next.target = bufferB;
    spareLength = 0;
    pending.store (false, std::memory_order_release);
    return fits;
}

void OBSampleLoader::startStreaming (OBSamplerSound& s)
{
    {
        const juce::ScopedLock sl (loaderLock);
        ++generation;
        sound = &s;

        // The sound's buffers are rebuilt under its lock when the engine
        // settings or the sound's points change, with the sound marked first:
        // if that is happening now, streaming simply starts from the disk
        // rather than waiting for it.
        soundPlayback = nullptr;
        if (! s.arePlaybackBuffersChanging())
        {
            const juce::ScopedTryLock tl (s.getLock());
            if (tl.isLocked())
                soundPlayback = s.getPlaybackBuffer();
        }

        const int requested = s.getRequestedPreloadSize();
        int length = soundPlayback != nullptr ? soundPlayback->getNumSamples() : 0;
        if (requested > 0)
            length = juce::jmin (length, requested);

        current = soundBuffer;
        streaming = true;
        currentStart = juce::jmax (0, s.getStart());
        currentLength = length;

        next.sound = sound;
        next.generation = generation.load();
        next.streamStart = currentStart + currentLength;
        next.target = bufferA;
        spareLength = 0;
        pending.store (true, std::memory_order_release);
    }

    if (pool != nullptr)
        pool->addJob (this);
}

void OBSampleLoader::stopStreaming()
{
    const juce::ScopedLock sl (loaderLock);
    ++generation;
    sound = nullptr;
    soundPlayback = nullptr;
    streaming = false;
    next.sound = nullptr;
    currentLength = 0;
    spareLength = 0;

    // The request is withdrawn, so nothing is pending any more: a read of it
    // that is still running ends and is dropped (its generation is gone), and
    // a job that runs later finds the flag down and reads nothing. Left
    // raised, nothing would ever lower it: the job lowers it only for the
    // request it served, and this one no longer exists.
    pending.store (false, std::memory_order_release);
}

void OBSampleLoader::queueRead (juce::int64 streamStart)
{
    {
        const juce::ScopedLock sl (loaderLock);
        next.sound = sound;
        next.generation = generation.load();
        next.streamStart = streamStart;
        next.target = current == bufferA ? bufferB : bufferA;
        spareLength = 0;
        pending.store (true, std::memory_order_release);
    }

    if (pool != nullptr)
        pool->addJob (this);
}

int OBSampleLoader::readSamples (juce::AudioBuffer<float>& destination, int offset, int count, juce::int64 p)
{
    count = juce::jmin (count, destination.getNumSamples() - offset);
    if (count <= 0 || offset < 0)
        return juce::jmax (0, count);

    // Stopped: a read of the withdrawn request may still be writing the
    // spare buffer, which must not be taken up.
    if (! streaming)
    {
        silence (destination, offset, count);
        return 0;
    }

    const int asked = count;

    while (count > 0)
    {
        const juce::int64 currentEnd = currentStart + currentLength;

        if (p >= currentStart && p < currentEnd)
        {
            // Never past what the buffer holds, whatever its length claims.
            const auto* buffer = bufferFor (current);
            const int index = (int) (p - currentStart);
            const int available = buffer != nullptr ? juce::jmin (currentLength, buffer->getNumSamples()) - index : 0;
            const int n = juce::jmin (count, available);
            if (n <= 0)
            {
                currentLength = index;   // the rest of this buffer does not exist
                continue;
            }
            copyFrames (destination, offset, *buffer, index, n);
            offset += n;
            count -= n;
            p += n;
            continue;
        }

        if (p < currentStart)
        {
            // Before this buffer: these frames are gone.
            const int n = (int) juce::jmin ((juce::int64) count, currentStart - p);
            silence (destination, offset, n);
            offset += n;
            count -= n;
            p += n;
            continue;
        }

        // The current buffer is used up. A read still running: silence for
        // now; the buffers stay until it is ready.
        if (pending.load (std::memory_order_acquire) || readBufferSize <= 0)
        {
            silence (destination, offset, count);
            break;
        }

        current = next.target;
        currentStart = next.streamStart;
        currentLength = readBufferSize;

        // The next read follows this buffer, or starts where playback has
        // got to if it has fallen further behind.
        queueRead (juce::jmax (currentStart + currentLength, p));
    }

    return asked - count;
}

bool OBSampleLoader::getFramesInPlace (juce::int64 p, int count, const float*& left, const float*& right) const noexcept
{
    const auto* buffer = bufferFor (current);
    if (! streaming || count <= 0 || buffer == nullptr || buffer->getNumChannels() <= 0 || p < currentStart)
        return false;
    if (p + count > currentStart + juce::jmin (currentLength, buffer->getNumSamples()))
        return false;

    const int index = (int) (p - currentStart);
    left = buffer->getReadPointer (0, index);
    right = buffer->getReadPointer (juce::jmin (1, buffer->getNumChannels() - 1), index);
    return true;
}

juce::ThreadPoolJob::JobStatus OBSampleLoader::runJob()
{
    if (! shouldExit())
        fillNextBuffer();
    return jobHasFinished;
}

void OBSampleLoader::fillNextBuffer()
{
    ReadRequest request;
    int size = 0;
    {
        const juce::ScopedLock sl (loaderLock);
        // Nothing asked for, or the request was read already: the job can
        // run once more than there are requests (asked for again while it was
        // reading), and the audio thread may be playing that buffer by now.
        if (! pending.load (std::memory_order_relaxed))
            return;
        request = next;
        size = readBufferSize;
    }

    auto* target = request.target == bufferA ? &readA : &readB;
    int count = 0;

    if (request.sound != nullptr && size > 0 && target->getNumSamples() >= size)
    {
        auto& s = *request.sound;
        const juce::int64 q = fileFrameFor (s, request.streamStart);
        const juce::int64 last = s.getEnd();
        const auto* file = s.getFile();
        const bool ready = file != nullptr && file->isReady();

        if (s.isLoopEnabled() || (ready && q + size < last))
            count = size;
        else
            count = (int) juce::jlimit ((juce::int64) 0, (juce::int64) size, last - q + 1);

        // Frames past the end of a sound are silence; the read writes every
        // frame it is asked for (silence where the file has none).
        int written = 0;
        if (count > 0 && ! shouldExit())
        {
            s.readLooped (*target, count, q);
            written = count;
        }
        for (int ch = 0; ch < target->getNumChannels(); ++ch)
            target->clear (ch, written, target->getNumSamples() - written);
    }

    const juce::ScopedLock sl (loaderLock);
    if (request.generation == generation.load() && request.streamStart == next.streamStart
        && request.target == next.target)
    {
        spareLength = count;
        pending.store (false, std::memory_order_release);
    }
}
