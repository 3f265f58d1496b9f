// Cost of the convolver for a 2-second response at 48 kHz, blocks of 256.
#include "effects/convolution/OBMultiThreadedConvolver.h"
#include "effects/convolution/OBTwoStageConvolver.h"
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
