#include "engine/OBInterpolationKernels.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

// The wave player's interpolation loop by itself: a 512-frame run of one
// stereo voice over a sample that stays in the cache, for each pitch ratio
// (x 1/100) and build of the loop (0 scalar, 1 SSE2, 2 AVX2+FMA). The
// variants of one ratio run next to each other, so they see the same load;
// "ns_per_frame" is the figure to compare.
static void BM_InterpolationRun (benchmark::State& state)
{
    const auto variant = (OBInterpolation::Variant) state.range (0);
    if (! OBInterpolation::isSupported (variant))
    {
        state.SkipWithError ("not run by this processor");
        return;
    }
    const double ratio = (double) state.range (1) / 100.0;
    const int frames = 512;
    const int dataFrames = (int) (ratio * frames) + 16;
    std::vector<float> d0 ((size_t) dataFrames), d1 ((size_t) dataFrames), out0 (frames), out1 (frames);
    for (int i = 0; i < dataFrames; ++i)
    {
        d0[(size_t) i] = std::sin (0.01f * (float) i);
        d1[(size_t) i] = std::cos (0.013f * (float) i);
    }
    const float gain = 0.5f;

    OBInterpolation::Run run;
    run.out0 = out0.data();
    run.out1 = out1.data();
    run.d0 = d0.data();
    run.d1 = d1.data();
    run.leftGains = &gain;
    run.rightGains = &gain;
    run.start = 0.25;
    run.increment = (double) (float) ratio;
    run.plainEnd = (double) (dataFrames - 1);

    double position = 0.0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (OBInterpolation::renderWith (variant, run, frames, position));
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_frame"] = benchmark::Counter ((double) frames * (double) state.iterations(),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// (The first list varies fastest: the three variants of a ratio run in a row.)
BENCHMARK (BM_InterpolationRun)->ArgsProduct ({ { 0, 1, 2 }, { 50, 100, 150, 730, 3200 } })
                               ->ArgNames ({ "variant", "ratio_x100" });
