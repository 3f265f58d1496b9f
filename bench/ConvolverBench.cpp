// Cost of the convolver for a 2-second response at 48 kHz, blocks of 256.
#include "effects/convolution/OBMultiThreadedConvolver.h"
#include "effects/convolution/OBTwoStageConvolver.h"
#include "effects/convolution/OBPartitionedConvolver.h"
#include <chrono>
#include "effects/OBConvolutionProcessor.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace
{
    constexpr int responseLength = 2 * 48000;
    constexpr int block = 256;

    std::vector<float> noise (int length, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<float> v ((size_t) length);
        for (auto& x : v)
            x = dist (rng) * 0.1f;
        return v;
    }

    int headBlock() { return OBConvolutionProcessor::headBlockSizeFor (block); }
    int tailBlock() { return OBConvolutionProcessor::tailBlockSizeFor (headBlock(), responseLength); }
}

// What the audio thread spends per block: the head stage and the hand-over,
// with the tail stage on its own thread.
static void BM_ThreadedConvolverAudioThread (benchmark::State& state)
{
    const auto ir = noise (responseLength, 1);
    const auto in = noise (block, 2);
    std::vector<float> out (block);

    OBMultiThreadedConvolver convolver;
    convolver.init (headBlock(), tailBlock(), ir.data(), responseLength);
    for (auto _ : state)
    {
        convolver.process (in.data(), out.data(), block);
        benchmark::DoNotOptimize (out.data());
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * block);
    state.counters["late"] = (double) convolver.getNumLateTailBlocks();
}
BENCHMARK (BM_ThreadedConvolverAudioThread);

// All the work of one channel on one thread (head and tail stages).
static void BM_TwoStageConvolverTotal (benchmark::State& state)
{
    const auto ir = noise (responseLength, 3);
    const auto in = noise (block, 4);
    std::vector<float> out (block);

    OBTwoStageConvolver convolver;
    convolver.init (headBlock(), tailBlock(), ir.data(), responseLength);
    for (auto _ : state)
    {
        convolver.process (in.data(), out.data(), block);
        benchmark::DoNotOptimize (out.data());
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * block);
}
BENCHMARK (BM_TwoStageConvolverTotal);

// Building one convolver (planning and transforming the response).
static void BM_ConvolverBuild (benchmark::State& state)
{
    const auto ir = noise (responseLength, 5);
    for (auto _ : state)
    {
        OBTwoStageConvolver convolver;
        benchmark::DoNotOptimize (convolver.init (headBlock(), tailBlock(), ir.data(), responseLength));
    }
}
BENCHMARK (BM_ConvolverBuild)->Unit (benchmark::kMillisecond);

// A 2-second stereo response at 48 kHz, blocks of 256: the two-stage
// convolver (both stages on this thread) against one uniform partition of
// 256-sample blocks computed the same way. "ratio" is two-stage time over
// uniform time per block; below 1 the two-stage split pays for itself.
static void BM_TwoStageVersusUniformStereo (benchmark::State& state)
{
    const std::vector<float> irs[2] = { noise (responseLength, 6), noise (responseLength, 7) };
    const auto in = noise (block, 8);
    std::vector<float> out (block);

    OBTwoStageConvolver twoStage[2];
    OBPartitionedConvolver uniform[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        twoStage[ch].init (headBlock(), tailBlock(), irs[ch].data(), responseLength);
        uniform[ch].init (block, irs[ch].data(), responseLength);
    }

    using Clock = std::chrono::steady_clock;
    Clock::duration twoStageTime {}, uniformTime {};
    for (auto _ : state)
    {
        auto t0 = Clock::now();
        for (auto& c : twoStage)
            c.process (in.data(), out.data(), block);
        auto t1 = Clock::now();
        for (auto& c : uniform)
            c.process (in.data(), out.data(), block);
        auto t2 = Clock::now();
        benchmark::DoNotOptimize (out.data());
        twoStageTime += t1 - t0;
        uniformTime += t2 - t1;
    }

    const auto blocks = (double) state.iterations();
    state.counters["twoStage_us"] = std::chrono::duration<double, std::micro> (twoStageTime).count() / blocks;
    state.counters["uniform_us"] = std::chrono::duration<double, std::micro> (uniformTime).count() / blocks;
    state.counters["ratio"] = uniformTime.count() > 0 ? (double) twoStageTime.count() / (double) uniformTime.count() : 0.0;
}
BENCHMARK (BM_TwoStageVersusUniformStereo);

// The convolution effect's head stage when the host calls with fewer samples
// than it prepared for: every call transforms the head block filled so far,
// so its cost follows the head block (the prepared size), not the call.
// Arguments: head block, call size. "realtime" is how many times faster
// than real time at 48 kHz one channel runs (the tail stage inline).
static void BM_ConvolverCallSizes (benchmark::State& state)
{
    const int head = (int) state.range (0), call = (int) state.range (1);
    const auto ir = noise (responseLength, 9);
    const auto in = noise (call, 10);
    std::vector<float> out ((size_t) call);

    OBTwoStageConvolver convolver;
    convolver.init (head, OBConvolutionProcessor::tailBlockSizeFor (head, responseLength), ir.data(), responseLength);
    for (auto _ : state)
    {
        convolver.process (in.data(), out.data(), call);
        benchmark::DoNotOptimize (out.data());
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * call);
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * call / 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_ConvolverCallSizes)->Args ({ 1, 1 })->Args ({ 64, 1 })->Args ({ 64, 64 })->Args ({ 4096, 1 })
                                  ->Args ({ 4096, 16 })->Args ({ 4096, 64 })->Args ({ 4096, 4096 });
