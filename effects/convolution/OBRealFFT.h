#pragma once

#include <fftw3.h>
#include <cstddef>
#include <mutex>

// A buffer of floats aligned the way FFTW wants its arrays (fftwf_malloc), so
// that one plan can run over any of them. Zero-filled on allocation.
class OBAlignedFloats
{
public:
    OBAlignedFloats() = default;
    explicit OBAlignedFloats (size_t count) { allocate (count); }
    ~OBAlignedFloats() { release(); }

    OBAlignedFloats (OBAlignedFloats&& other) noexcept
        : data (other.data), count (other.count)
    {
        other.data = nullptr;
        other.count = 0;
    }

    OBAlignedFloats& operator= (OBAlignedFloats&& other) noexcept
    {
        if (this != &other)
        {
            release();
            data = other.data;
            count = other.count;
            other.data = nullptr;
            other.count = 0;
        }
        return *this;
    }

    OBAlignedFloats (const OBAlignedFloats&) = delete;
    OBAlignedFloats& operator= (const OBAlignedFloats&) = delete;

    // Not for the audio thread: allocates.
    void allocate (size_t newCount);
    void clear() noexcept;

    float* get() noexcept { return data; }
    const float* get() const noexcept { return data; }
    float& operator[] (size_t i) noexcept { return data[i]; }
    const float& operator[] (size_t i) const noexcept { return data[i]; }
    size_t size() const noexcept { return count; }

    fftwf_complex* asComplex() noexcept { return reinterpret_cast<fftwf_complex*> (data); }

private:
    void release() noexcept;

    float* data = nullptr;
    size_t count = 0;
};

// Forward and inverse real FFT of one power-of-two size over FFTW's single
// precision transforms. The plans are made in the constructor and destroyed in
// the destructor, both under one process-wide mutex (FFTW's planner is not
// thread-safe), so neither belongs on the audio thread. Running a transform is
// thread-safe, allocates nothing and takes no lock.
//
// Spectra are interleaved complex values, getNumBins() of them (size / 2 + 1).
// The inverse is unnormalised: a round trip scales by getSize().
class OBRealFFT
{
public:
    explicit OBRealFFT (int size);
    ~OBRealFFT();

    int getSize() const noexcept { return size; }
    int getNumBins() const noexcept { return size / 2 + 1; }

    // time: size floats; spectrum: getNumBins() complex values. Both must come
    // from OBAlignedFloats.
    void forward (const float* time, float* spectrum) const noexcept;

    // Overwrites the spectrum it reads (FFTW's complex-to-real transform does).
    void inverse (float* spectrum, float* time) const noexcept;

    // The lock every FFTW planner call in the process must hold.
    static std::mutex& plannerMutex();

private:
    int size;
    fftwf_plan forwardPlan = nullptr;
    fftwf_plan inversePlan = nullptr;

    OBRealFFT (const OBRealFFT&) = delete;
    OBRealFFT& operator= (const OBRealFFT&) = delete;
};
