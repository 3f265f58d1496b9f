/*
 * Wraps FFTW's single precision real transforms of one size, together with the zeroed buffers they
 * run over. The constructor plans both directions, and forward() and inverse() then apply those
 * plans to the caller's arrays. A buffer is either empty (null, count 0) or holds count floats.
 */
#include "effects/convolution/OBRealFFT.h"

#include <cstring>
#include <new>

void OBAlignedFloats::allocate (size_t newCount)
{
    // Releasing first leaves the buffer empty if the allocation below throws, so a later release()
    // does not free the old memory twice.
    release();
    if (newCount == 0)
        return;

    data = static_cast<float*> (fftwf_malloc (newCount * sizeof (float)));
    if (data == nullptr)
        throw std::bad_alloc();
    count = newCount;
    clear();
}

void OBAlignedFloats::clear() noexcept
{
    if (data != nullptr)
        std::memset (data, 0, count * sizeof (float));
}

void OBAlignedFloats::release() noexcept
{
    if (data != nullptr)
        fftwf_free (data);
    data = nullptr;
    count = 0;
}

std::mutex& OBRealFFT::plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

OBRealFFT::OBRealFFT (int fftSize)
    : size (fftSize)
{
    // Plans are made once on scratch arrays and then run over the caller's
    // arrays (fftwf_execute_dft_*), which only need the same alignment.
    OBAlignedFloats time ((size_t) size);
    // A size of 8 has 5 bins, so 10 floats.
    OBAlignedFloats spectrum ((size_t) (size / 2 + 1) * 2);

    const std::lock_guard<std::mutex> guard (plannerMutex());
    forwardPlan = fftwf_plan_dft_r2c_1d (size, time.get(), spectrum.asComplex(), FFTW_ESTIMATE);
    inversePlan = fftwf_plan_dft_c2r_1d (size, spectrum.asComplex(), time.get(), FFTW_ESTIMATE);

    if (forwardPlan == nullptr || inversePlan == nullptr)
    {
        // The destructor does not run when a constructor throws, so whichever plan was made is
        // destroyed here, with the mutex still held.
        if (forwardPlan != nullptr) fftwf_destroy_plan (forwardPlan);
        if (inversePlan != nullptr) fftwf_destroy_plan (inversePlan);
        throw std::bad_alloc();
    }
}

OBRealFFT::~OBRealFFT()
{
    const std::lock_guard<std::mutex> guard (plannerMutex());
    fftwf_destroy_plan (forwardPlan);
    fftwf_destroy_plan (inversePlan);
}

void OBRealFFT::forward (const float* time, float* spectrum) const noexcept
{
    // The real-to-complex transform leaves its input alone.
    fftwf_execute_dft_r2c (forwardPlan, const_cast<float*> (time),
                           reinterpret_cast<fftwf_complex*> (spectrum));
}

void OBRealFFT::inverse (float* spectrum, float* time) const noexcept
{
    fftwf_execute_dft_c2r (inversePlan, reinterpret_cast<fftwf_complex*> (spectrum), time);
}
