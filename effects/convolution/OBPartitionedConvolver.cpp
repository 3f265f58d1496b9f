#include "effects/convolution/OBPartitionedConvolver.h"

#include <algorithm>
#include <cstring>

namespace
{
    bool isPowerOfTwo (int n) { return n > 0 && (n & (n - 1)) == 0; }

    // acc += a * b over n interleaved complex values.
    void multiplyAdd (float* __restrict acc, const float* __restrict a, const float* __restrict b, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const float ar = a[2 * i], ai = a[2 * i + 1];
            const float br = b[2 * i], bi = b[2 * i + 1];
            acc[2 * i]     += ar * br - ai * bi;
            acc[2 * i + 1] += ar * bi + ai * br;
        }
    }
}

bool OBPartitionedConvolver::init (int newBlockSize, const float* impulse, int impulseLength)
{
    blockSize = numBins = numSegments = position = newest = 0;
    fft.reset();

    if (! isPowerOfTwo (newBlockSize) || impulseLength < 0 || (impulseLength > 0 && impulse == nullptr))
        return false;

    blockSize = newBlockSize;
    if (impulseLength == 0)
        return true;

    const int fftSize = 2 * blockSize;
    fft = std::make_unique<OBRealFFT> (fftSize);
    numBins = fft->getNumBins();
    numSegments = (impulseLength + blockSize - 1) / blockSize;
    scale = 1.0f / (float) fftSize;

    // Each spectrum in the arrays starts on a 64-byte boundary: FFTW runs a
    // plan only over arrays aligned like the ones it was made for.
    spectrumStride = ((size_t) numBins * 2 + 15) & ~(size_t) 15;
    const size_t spectrumFloats = spectrumStride;
    segments.allocate (spectrumFloats * (size_t) numSegments);
    history.allocate (spectrumFloats * (size_t) numSegments);
    accumulated.allocate (spectrumFloats);
    spectrum.allocate (spectrumFloats);
    inputBlock.allocate ((size_t) fftSize);
    outputBlock.allocate ((size_t) fftSize);
    overlap.allocate ((size_t) blockSize);

    for (int s = 0; s < numSegments; ++s)
    {
        const int offset = s * blockSize;
        const int count = std::min (blockSize, impulseLength - offset);
        inputBlock.clear();
        std::memcpy (inputBlock.get(), impulse + offset, (size_t) count * sizeof (float));
        fft->forward (inputBlock.get(), segments.get() + spectrumFloats * (size_t) s);
    }

    reset();
    return true;
}

void OBPartitionedConvolver::reset() noexcept
{
    position = 0;
    newest = 0;
    history.clear();
    accumulated.clear();
    spectrum.clear();
    inputBlock.clear();
    outputBlock.clear();
    overlap.clear();
}

float* OBPartitionedConvolver::historySlot (int age) noexcept
{
    // age 0 is the current block, age k the block k blocks ago.
    const int slot = (newest + age) % numSegments;
    return history.get() + spectrumStride * (size_t) slot;
}

void OBPartitionedConvolver::process (const float* in, float* out, int numSamples) noexcept
{
    if (numSegments == 0)
    {
        if (numSamples > 0)
            std::memset (out, 0, (size_t) numSamples * sizeof (float));
        return;
    }

    const float* firstSegment = segments.get();
    int done = 0;

    while (done < numSamples)
    {
        const int count = std::min (numSamples - done, blockSize - position);
        std::memcpy (inputBlock.get() + position, in + done, (size_t) count * sizeof (float));

        // Spectrum of the block so far, times the first segment, plus the
        // contribution of the older blocks.
        float* current = historySlot (0);
        fft->forward (inputBlock.get(), current);
        std::memcpy (spectrum.get(), accumulated.get(), (size_t) numBins * 2 * sizeof (float));
        multiplyAdd (spectrum.get(), current, firstSegment, numBins);
        fft->inverse (spectrum.get(), outputBlock.get());

        const float* result = outputBlock.get() + position;
        const float* tail = overlap.get() + position;
        for (int i = 0; i < count; ++i)
            out[done + i] = result[i] * scale + tail[i];

        position += count;
        done += count;

        if (position == blockSize)
            finishBlock();
    }
}

void OBPartitionedConvolver::finishBlock() noexcept
{
    // The second half of the full block's result spills into the next block.
    const float* spill = outputBlock.get() + blockSize;
    for (int i = 0; i < blockSize; ++i)
        overlap[(size_t) i] = spill[i] * scale;

    // The delay line moves on by one block: the oldest slot becomes the new
    // current one (its spectrum is written at the next call).
    newest = (newest + numSegments - 1) % numSegments;

    accumulated.clear();
    for (int age = 1; age < numSegments; ++age)
        multiplyAdd (accumulated.get(), historySlot (age),
                     segments.get() + spectrumStride * (size_t) age, numBins);

    std::memset (inputBlock.get(), 0, (size_t) blockSize * sizeof (float));
    position = 0;
}
