#pragma once

#include "effects/convolution/OBRealFFT.h"

#include <memory>

// Uniformly partitioned FFT convolution with no latency.
//
// The impulse response is cut into segments of one block (B samples); each is
// kept as the spectrum of a 2B-point transform. The spectra of past input
// blocks sit in a frequency-domain delay line, and the sum of their products
// with the later segments is formed once per block. Within a block, every call
// transforms the block filled so far (the rest still zero), adds its product
// with the first segment and returns the new output samples at once, so the
// output is the convolution from the first sample on, whatever the call size.
//
// init() allocates and plans (not on the audio thread); process() and reset()
// allocate nothing and take no lock.
class OBPartitionedConvolver
{
public:
    OBPartitionedConvolver() = default;

    // blockSize must be a power of two (>= 1). An empty response is allowed and
    // gives silence. Returns false for bad arguments, leaving the convolver empty.
    bool init (int blockSize, const float* impulse, int impulseLength);

    // Output = the input convolved with the response; out may not alias in.
    void process (const float* in, float* out, int numSamples) noexcept;

    // Forgets all past input.
    void reset() noexcept;

    int getBlockSize() const noexcept { return blockSize; }
    int getNumSegments() const noexcept { return numSegments; }
    bool isEmpty() const noexcept { return numSegments == 0; }

private:
    void finishBlock() noexcept;
    float* historySlot (int age) noexcept;

    int blockSize = 0;
    int numBins = 0;
    int numSegments = 0;
    int position = 0;      // samples of the current block received so far
    int newest = 0;        // history slot of the current block's spectrum
    size_t spectrumStride = 0;  // floats from one stored spectrum to the next
    float scale = 1.0f;    // undoes the unnormalised inverse transform

    std::unique_ptr<OBRealFFT> fft;
    OBAlignedFloats segments;     // numSegments spectra of the response
    OBAlignedFloats history;      // numSegments spectra of past input blocks
    OBAlignedFloats accumulated;  // sum over the older blocks for this block
    OBAlignedFloats spectrum;     // work spectrum
    OBAlignedFloats inputBlock;   // 2B: the current block, zero-padded
    OBAlignedFloats outputBlock;  // 2B: inverse transform of the current sum
    OBAlignedFloats overlap;      // B: what the previous block adds to this one
};
