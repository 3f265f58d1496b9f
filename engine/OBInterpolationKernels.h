#pragma once

#include <atomic>

// The wave player's tight interpolation loop: frames of one run at a
// constant increment, read between two neighbouring frames of a stereo pair
// of channels, each frame with its left and right gain.
//
// Within a run the position of frame k is start + k x increment (no serial
// add from frame to frame), so several frames are split into index and
// fraction at once. The loop comes in three builds: the plain scalar loop
// (positions added frame by frame: the reference the others are checked
// against), SSE2 (4 frames at a time, the x86 baseline, also the i386
// build's) and AVX2 with FMA (8 frames at a time, x86-64 only). The best one
// the processor runs is chosen once, when the program starts.
//
// Threads: any; the choice of variant is for tests and benchmarks and is
// made before rendering starts.
namespace OBInterpolation
{
    struct Run
    {
        float* out0 = nullptr;           // the run's first frame of each work channel
        float* out1 = nullptr;
        const float* d0 = nullptr;       // the data: frame t is d[t - first]
        const float* d1 = nullptr;
        int first = 0;
        const float* leftGains = nullptr;   // the run's first frame's gains on
        const float* rightGains = nullptr;
        bool perFrameGains = false;      // false: every frame takes the first frame's gains
        double start = 0.0;              // the first frame's position, not negative
        double increment = 0.0;          // not negative
        double plainEnd = 0.0;           // frames render while their next position stays short of this
        // false: out0 and out1 get the frames; true: they get the frames
        // times outputGain added (out += frame x outputGain), as a bus adds
        // a player's frames.
        bool accumulate = false;
        float outputGain = 1.0f;
    };

    // Renders the run's frames from its first on, at most n, while the next
    // frame's position is below plainEnd: both frames a frame reads lie
    // inside the data, the caller makes sure of that. A frame whose two gains
    // are zero is written (or added) as silence. Returns the frames rendered and sets
    // position to the position of the frame after them. (The scalar build
    // adds the increment frame by frame; the others compute each position
    // from the start, which may differ in the last bits of a long run.)
    // Frame i of a run's output: written, or added at gain (see Run).
    inline void storeFrame (float* out0, float* out1, int i, float left, float right, bool accumulate, float gain) noexcept
    {
        if (accumulate)
        {
            out0[i] += left * gain;
            out1[i] += right * gain;
        }
        else
        {
            out0[i] = left;
            out1[i] = right;
        }
    }

    using Kernel = int (*) (const Run&, int, double&) noexcept;
    // The loop render calls (the scalar one until the choice is made, when
    // the library loads).
    extern std::atomic<Kernel> activeKernel;

    inline int render (const Run& run, int n, double& position) noexcept
    {
        return activeKernel.load (std::memory_order_relaxed) (run, n, position);
    }

    enum class Variant { scalar, sse2, avx2 };

    // The variant render uses: the best the processor runs, unless the
    // environment variable OB_RENDER_KERNEL ("scalar", "sse2" or "avx2")
    // names another that it runs, or setVariant chose one.
    Variant activeVariant() noexcept;
    bool isSupported (Variant) noexcept;
    // For tests and benchmarks, before rendering: false (and no change)
    // when the processor or this build lacks the variant.
    bool setVariant (Variant) noexcept;
    const char* variantName (Variant) noexcept;
    bool variantFromName (const char* name, Variant& result) noexcept;

    // render with one given variant (which must be supported).
    int renderWith (Variant, const Run& run, int n, double& position) noexcept;
}
