#include "engine/OBInterpolationKernels.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__) || defined(__x86_64__)
 #define OB_KERNELS_SSE2 1
 #include <immintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
 #define OB_KERNELS_AVX2 1
#endif

namespace OBInterpolation
{
namespace
{

    // Frame i of the run at position q, one frame at a time.
    inline void renderFrame (const Run& r, int i, double q) noexcept
    {
        const int t = (int) q;
        const float w = (float) (q - (double) t);
        const int k = t - r.first;
        const int g = r.perFrameGains ? i : 0;
        const float lg = r.leftGains[g], rg = r.rightGains[g];
        float left = 0.0f, right = 0.0f;
        if (lg != 0.0f || rg != 0.0f)
        {
            left = ((1.0f - w) * r.d0[k] + w * r.d0[k + 1]) * lg;
            right = ((1.0f - w) * r.d1[k] + w * r.d1[k + 1]) * rg;
        }
        storeFrame (r.out0, r.out1, i, left, right, r.accumulate, r.outputGain);
    }

    // The reference: positions added frame by frame, one frame at a time.
    int renderScalar (const Run& r, int n, double& position) noexcept
    {
        double q = r.start;
        int i = 0;
        for (; i < n; ++i)
        {
            const double m = q + r.increment;
            if (! (m < r.plainEnd))
                break;
            renderFrame (r, i, q);
            q = m;
        }
        position = q;
        return i;
    }

    // The frames the vector loops leave (fewer than a vector, or the last
    // ones before plainEnd), with each position computed from the start as
    // the vector lanes compute it.
    inline int renderTail (const Run& r, int i, int n, double& position) noexcept
    {
        for (; i < n; ++i)
        {
            const double m = r.start + (double) (i + 1) * r.increment;
            if (! (m < r.plainEnd))
                break;
            renderFrame (r, i, r.start + (double) i * r.increment);
        }
        position = r.start + (double) i * r.increment;
        return i;
    }

#if OB_KERNELS_SSE2
    // The frame pairs (d[k], d[k + 1]) at four indices, each read as one
    // 8-byte load, sorted into the frames at k (a) and those after (b).
    inline __m128 pairAt (const float* d, int k) noexcept
    {
        return _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (d + k)));
    }

    inline __m128 twoPairs (const float* d, int k, int l) noexcept
    {
        return _mm_castpd_ps (_mm_loadh_pd (_mm_castps_pd (pairAt (d, k)), reinterpret_cast<const double*> (d + l)));
    }

    inline void pairs4 (const float* d, const int* idx, __m128& a, __m128& b) noexcept
    {
        const __m128 x = twoPairs (d, idx[0], idx[1]), y = twoPairs (d, idx[2], idx[3]);
        a = _mm_shuffle_ps (x, y, _MM_SHUFFLE (2, 0, 2, 0));
        b = _mm_shuffle_ps (x, y, _MM_SHUFFLE (3, 1, 3, 1));
    }

    // Four frames at a time. SSE2 has no gather: the four index pairs are
    // read one by one, the rest is vector arithmetic, lane for lane the
    // scalar loop's operations (so the same results bit for bit, positions
    // aside).
    template <bool accumulate>
    int renderSse2Frames (const Run& r, int n, double& position) noexcept
    {
        const __m128 gain = _mm_set1_ps (r.outputGain);
        const __m128d inc = _mm_set1_pd (r.increment), start = _mm_set1_pd (r.start), four = _mm_set1_pd (4.0);
        const __m128i first = _mm_set1_epi32 (r.first);
        const __m128 one = _mm_set1_ps (1.0f), zero = _mm_setzero_ps();
        __m128d k01 = _mm_set_pd (1.0, 0.0), k23 = _mm_set_pd (3.0, 2.0);
        __m128 lg = _mm_set1_ps (r.leftGains[0]), rg = _mm_set1_ps (r.rightGains[0]);
        alignas (16) int idx[4];

        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            if (! (r.start + (double) (i + 4) * r.increment < r.plainEnd))
                break;
            const __m128d q01 = _mm_add_pd (_mm_mul_pd (k01, inc), start);
            const __m128d q23 = _mm_add_pd (_mm_mul_pd (k23, inc), start);
            const __m128i t01 = _mm_cvttpd_epi32 (q01), t23 = _mm_cvttpd_epi32 (q23);
            const __m128 w01 = _mm_cvtpd_ps (_mm_sub_pd (q01, _mm_cvtepi32_pd (t01)));
            const __m128 w23 = _mm_cvtpd_ps (_mm_sub_pd (q23, _mm_cvtepi32_pd (t23)));
            const __m128 w = _mm_movelh_ps (w01, w23);
            _mm_store_si128 ((__m128i*) idx, _mm_sub_epi32 (_mm_unpacklo_epi64 (t01, t23), first));

            __m128 a0, b0, a1, b1;
            pairs4 (r.d0, idx, a0, b0);
            pairs4 (r.d1, idx, a1, b1);

            if (r.perFrameGains)
            {
                lg = _mm_loadu_ps (r.leftGains + i);
                rg = _mm_loadu_ps (r.rightGains + i);
            }
            const __m128 sounding = _mm_or_ps (_mm_cmpneq_ps (lg, zero), _mm_cmpneq_ps (rg, zero));
            const __m128 v = _mm_sub_ps (one, w);
            const __m128 left = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (v, a0), _mm_mul_ps (w, b0)), lg);
            const __m128 right = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (v, a1), _mm_mul_ps (w, b1)), rg);
            if (accumulate)
            {
                _mm_storeu_ps (r.out0 + i, _mm_add_ps (_mm_loadu_ps (r.out0 + i), _mm_mul_ps (_mm_and_ps (left, sounding), gain)));
                _mm_storeu_ps (r.out1 + i, _mm_add_ps (_mm_loadu_ps (r.out1 + i), _mm_mul_ps (_mm_and_ps (right, sounding), gain)));
            }
            else
            {
                _mm_storeu_ps (r.out0 + i, _mm_and_ps (left, sounding));
                _mm_storeu_ps (r.out1 + i, _mm_and_ps (right, sounding));
            }

            k01 = _mm_add_pd (k01, four);
            k23 = _mm_add_pd (k23, four);
        }
        return renderTail (r, i, n, position);
    }

    int renderSse2 (const Run& r, int n, double& position) noexcept
    {
        return r.accumulate ? renderSse2Frames<true> (r, n, position) : renderSse2Frames<false> (r, n, position);
    }
#endif

#if OB_KERNELS_AVX2
    // pairs4 for eight indices: (gathers are slower here than the pairs
    // read one by one, two frames a load).
    __attribute__ ((target ("avx2,fma")))
    inline void pairs8 (const float* d, const int* idx, __m256& a, __m256& b) noexcept
    {
        const __m256 x = _mm256_insertf128_ps (_mm256_castps128_ps256 (twoPairs (d, idx[0], idx[1])), twoPairs (d, idx[4], idx[5]), 1);
        const __m256 y = _mm256_insertf128_ps (_mm256_castps128_ps256 (twoPairs (d, idx[2], idx[3])), twoPairs (d, idx[6], idx[7]), 1);
        a = _mm256_shuffle_ps (x, y, _MM_SHUFFLE (2, 0, 2, 0));
        b = _mm256_shuffle_ps (x, y, _MM_SHUFFLE (3, 1, 3, 1));
    }

    // Eight frames at a time, the interpolation a multiply and a fused
    // multiply-add.
    template <bool accumulate>
    __attribute__ ((target ("avx2,fma")))
    int renderAvx2Frames (const Run& r, int n, double& position) noexcept
    {
        const __m256 gain = _mm256_set1_ps (r.outputGain);
        // At most one frame a step, eight frames read nine neighbours: loaded
        // as two runs of eight where those stay inside the frames the run may
        // read (up to plainEnd).
        const bool window = r.increment <= 1.0;
        const double lastWindowStart = r.plainEnd - 8.0 - (double) r.first;
        const __m256d inc = _mm256_set1_pd (r.increment), start = _mm256_set1_pd (r.start), eight = _mm256_set1_pd (8.0);
        const __m256i first = _mm256_set1_epi32 (r.first);
        const __m256 one = _mm256_set1_ps (1.0f), zero = _mm256_setzero_ps();
        __m256d k0 = _mm256_set_pd (3.0, 2.0, 1.0, 0.0), k1 = _mm256_set_pd (7.0, 6.0, 5.0, 4.0);
        __m256 lg = _mm256_set1_ps (r.leftGains[0]), rg = _mm256_set1_ps (r.rightGains[0]);

        int i = 0;
        for (; i + 8 <= n; i += 8)
        {
            if (! (r.start + (double) (i + 8) * r.increment < r.plainEnd))
                break;
            // k x increment is exact (k below 2^29, the increment a float's
            // 24 bits), so the fused and the separate multiply-add agree.
            const __m256d q0 = _mm256_fmadd_pd (k0, inc, start);
            const __m256d q1 = _mm256_fmadd_pd (k1, inc, start);
            const __m128i t0 = _mm256_cvttpd_epi32 (q0), t1 = _mm256_cvttpd_epi32 (q1);
            const __m128 w0 = _mm256_cvtpd_ps (_mm256_sub_pd (q0, _mm256_cvtepi32_pd (t0)));
            const __m128 w1 = _mm256_cvtpd_ps (_mm256_sub_pd (q1, _mm256_cvtepi32_pd (t1)));
            const __m256 w = _mm256_insertf128_ps (_mm256_castps128_ps256 (w0), w1, 1);
            const __m256i idx = _mm256_sub_epi32 (_mm256_inserti128_si256 (_mm256_castsi128_si256 (t0), t1, 1), first);

            alignas (32) int at[8];
            _mm256_store_si256 ((__m256i*) at, idx);
            __m256 a0, b0, a1, b1;
            if (window && at[7] - at[0] <= 7 && (double) at[0] <= lastWindowStart)
            {
                // The eight frames lie within nine neighbours: two loads a
                // channel and a permute each for a and b.
                const __m256i rel = _mm256_sub_epi32 (idx, _mm256_set1_epi32 (at[0]));
                const float* p0 = r.d0 + at[0];
                const float* p1 = r.d1 + at[0];
                a0 = _mm256_permutevar8x32_ps (_mm256_loadu_ps (p0), rel);
                b0 = _mm256_permutevar8x32_ps (_mm256_loadu_ps (p0 + 1), rel);
                a1 = _mm256_permutevar8x32_ps (_mm256_loadu_ps (p1), rel);
                b1 = _mm256_permutevar8x32_ps (_mm256_loadu_ps (p1 + 1), rel);
            }
            else
            {
                pairs8 (r.d0, at, a0, b0);
                pairs8 (r.d1, at, a1, b1);
            }

            if (r.perFrameGains)
            {
                lg = _mm256_loadu_ps (r.leftGains + i);
                rg = _mm256_loadu_ps (r.rightGains + i);
            }
            const __m256 sounding = _mm256_or_ps (_mm256_cmp_ps (lg, zero, _CMP_NEQ_UQ), _mm256_cmp_ps (rg, zero, _CMP_NEQ_UQ));
            const __m256 v = _mm256_sub_ps (one, w);
            const __m256 left = _mm256_mul_ps (_mm256_fmadd_ps (w, b0, _mm256_mul_ps (v, a0)), lg);
            const __m256 right = _mm256_mul_ps (_mm256_fmadd_ps (w, b1, _mm256_mul_ps (v, a1)), rg);
            if (accumulate)
            {
                _mm256_storeu_ps (r.out0 + i, _mm256_add_ps (_mm256_loadu_ps (r.out0 + i), _mm256_mul_ps (_mm256_and_ps (left, sounding), gain)));
                _mm256_storeu_ps (r.out1 + i, _mm256_add_ps (_mm256_loadu_ps (r.out1 + i), _mm256_mul_ps (_mm256_and_ps (right, sounding), gain)));
            }
            else
            {
                _mm256_storeu_ps (r.out0 + i, _mm256_and_ps (left, sounding));
                _mm256_storeu_ps (r.out1 + i, _mm256_and_ps (right, sounding));
            }

            k0 = _mm256_add_pd (k0, eight);
            k1 = _mm256_add_pd (k1, eight);
        }
        // The tail is baseline code: leaving the upper halves of the vector
        // registers dirty makes every SSE instruction after it slow (the
        // compiler's own vzeroupper does not come before the tail call).
        _mm256_zeroupper();
        return renderTail (r, i, n, position);
    }

    __attribute__ ((target ("avx2,fma")))
    int renderAvx2 (const Run& r, int n, double& position) noexcept
    {
        return r.accumulate ? renderAvx2Frames<true> (r, n, position) : renderAvx2Frames<false> (r, n, position);
    }
#endif

    Kernel kernelFor (Variant v) noexcept
    {
        switch (v)
        {
#if OB_KERNELS_AVX2
            case Variant::avx2: return renderAvx2;
#endif
#if OB_KERNELS_SSE2
            case Variant::sse2: return renderSse2;
#endif
            case Variant::scalar: return renderScalar;
            default: return nullptr;
        }
    }

    bool cpuSupports (Variant v) noexcept
    {
        switch (v)
        {
            case Variant::scalar: return true;
#if OB_KERNELS_SSE2
            case Variant::sse2: return true;
#endif
#if OB_KERNELS_AVX2
            case Variant::avx2:
                __builtin_cpu_init();
                return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#endif
            default: return false;
        }
    }

    Variant chooseVariant() noexcept
    {
        Variant named;
        if (const char* env = std::getenv ("OB_RENDER_KERNEL"))
            if (variantFromName (env, named) && cpuSupports (named))
                return named;
        for (auto v : { Variant::avx2, Variant::sse2 })
            if (cpuSupports (v))
                return v;
        return Variant::scalar;
    }

    struct Choice
    {
        std::atomic<Variant> variant { chooseVariant() };
        std::atomic<Kernel> kernel { kernelFor (variant.load()) };
    };

    Choice& choice() noexcept
    {
        static Choice c;
        return c;
    }

}

// Constant-initialised to the scalar loop, so a render before the choice
// (none is expected) still renders.
std::atomic<Kernel> activeKernel { renderScalar };

namespace
{
    // Made when the library loads, so the audio thread never runs the
    // choice (nor a static's first-use guard that blocks).
    [[maybe_unused]] const bool chosenAtLoad = (activeKernel.store (choice().kernel.load()), true);
}

Variant activeVariant() noexcept            { return choice().variant.load(); }
bool isSupported (Variant v) noexcept       { return kernelFor (v) != nullptr && cpuSupports (v); }

bool setVariant (Variant v) noexcept
{
    if (! isSupported (v))
        return false;
    auto& c = choice();
    c.variant = v;
    c.kernel = kernelFor (v);
    activeKernel.store (c.kernel.load());
    return true;
}

const char* variantName (Variant v) noexcept
{
    switch (v)
    {
        case Variant::avx2: return "avx2";
        case Variant::sse2: return "sse2";
        default:            return "scalar";
    }
}

bool variantFromName (const char* name, Variant& result) noexcept
{
    for (auto v : { Variant::scalar, Variant::sse2, Variant::avx2 })
        if (name != nullptr && std::strcmp (name, variantName (v)) == 0)
        {
            result = v;
            return true;
        }
    return false;
}

int renderWith (Variant v, const Run& run, int n, double& position) noexcept
{
    auto kernel = isSupported (v) ? kernelFor (v) : renderScalar;
    return kernel (run, n, position);
}
}
