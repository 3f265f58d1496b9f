// The convolvers against direct time-domain convolution.
#include "effects/convolution/OBMultiThreadedConvolver.h"
#include "effects/convolution/OBPartitionedConvolver.h"
#include "effects/convolution/OBTwoStageConvolver.h"

#include <gtest/gtest.h>

#include <functional>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace
{
    std::vector<float> noise (int length, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<float> v ((size_t) length);
        for (auto& x : v)
            x = dist (rng);
        return v;
    }

    // The first input.size() samples of input * impulse.
    std::vector<double> direct (const std::vector<float>& input, const std::vector<float>& impulse,
                                size_t from = 0, size_t to = SIZE_MAX)
    {
        std::vector<double> out (input.size(), 0.0);
        to = std::min (to, impulse.size());
        for (size_t n = 0; n < input.size(); ++n)
        {
            double sum = 0.0;
            for (size_t k = from; k < to && k <= n; ++k)
                sum += (double) impulse[k] * (double) input[n - k];
            out[n] = sum;
        }
        return out;
    }

    // Feeds the input in calls whose sizes cycle through the pattern.
    template <typename Convolver>
    std::vector<float> run (Convolver& convolver, const std::vector<float>& input, const std::vector<int>& pattern)
    {
        std::vector<float> out (input.size(), 0.0f);
        size_t pos = 0, call = 0;
        while (pos < input.size())
        {
            const auto n = std::min ((size_t) pattern[call++ % pattern.size()], input.size() - pos);
            convolver.process (input.data() + pos, out.data() + pos, (int) n);
            pos += n;
        }
        return out;
    }

    double maxError (const std::vector<float>& got, const std::vector<double>& want)
    {
        double worst = 0.0;
        for (size_t i = 0; i < got.size(); ++i)
            worst = std::max (worst, std::abs ((double) got[i] - want[i]));
        return worst;
    }

    struct Case
    {
        const char* name;
        int headBlock, tailBlock, impulseLength;
        std::vector<int> calls;
    };

    // Head 16 and tail 64: the head stage covers the first 128 samples.
    const std::vector<Case> cases {
        { "one sample, block 1",              16, 64, 1,   { 1 } },
        { "shorter than a block, block 37",   16, 64, 11,  { 37 } },
        { "exactly a block, block 130",       16, 64, 16,  { 130 } },
        { "head only, changing blocks",       16, 64, 128, { 5, 64, 1, 130, 16, 37 } },
        { "one tail block, block 37",         16, 64, 192, { 37 } },
        { "several tail blocks, block 1",     16, 64, 128 + 4 * 64 + 7, { 1 } },
        { "several tail blocks, block 130",   16, 64, 128 + 4 * 64 + 7, { 130 } },
        { "several tail blocks, changing",    16, 64, 128 + 4 * 64 + 7, { 37, 1, 200, 64, 3, 130 } },
        { "head equals tail, block 37",       32, 32, 500, { 37 } },
        { "tail raised to head, block 130",   64, 16, 700, { 130, 7 } },
    };

    constexpr double tolerance = 2e-4;
}

TEST (OBConvolver, PartitionedConvolverMatchesDirectConvolution)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto impulse = noise (c.impulseLength, 1);
        const auto input = noise (1500, 2);

        OBPartitionedConvolver convolver;
        ASSERT_TRUE (convolver.init (c.headBlock, impulse.data(), c.impulseLength));
        EXPECT_LT (maxError (run (convolver, input, c.calls), direct (input, impulse)), tolerance);
    }
}

TEST (OBConvolver, TwoStageConvolverMatchesDirectConvolution)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto impulse = noise (c.impulseLength, 3);
        const auto input = noise (1500, 4);

        OBTwoStageConvolver convolver;
        ASSERT_TRUE (convolver.init (c.headBlock, c.tailBlock, impulse.data(), c.impulseLength));
        EXPECT_EQ (convolver.hasTail(), c.impulseLength > 2 * std::max (c.headBlock, c.tailBlock));
        EXPECT_LT (maxError (run (convolver, input, c.calls), direct (input, impulse)), tolerance);
        EXPECT_EQ (convolver.getNumLateTailBlocks(), 0u);
    }
}

TEST (OBConvolver, ThreadedConvolverRenderingOfflineMatchesDirectConvolution)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto impulse = noise (c.impulseLength, 5);
        const auto input = noise (1500, 6);

        OBMultiThreadedConvolver convolver;
        ASSERT_TRUE (convolver.init (c.headBlock, c.tailBlock, impulse.data(), c.impulseLength));
        EXPECT_EQ (convolver.isBackgroundThreadRunning(), convolver.hasTail());
        convolver.setWaitsForTail (true);
        EXPECT_LT (maxError (run (convolver, input, c.calls), direct (input, impulse)), tolerance);
        EXPECT_EQ (convolver.getNumLateTailBlocks(), 0u);
        EXPECT_EQ (convolver.getNumDroppedTailBlocks(), 0u);
    }
}

TEST (OBConvolver, ImpulseGivesTheResponseBackAndSilentResponseGivesSilence)
{
    const auto impulse = noise (128 + 3 * 64 + 5, 7);
    std::vector<float> click (1000, 0.0f);
    click[0] = 1.0f;

    OBMultiThreadedConvolver convolver;
    ASSERT_TRUE (convolver.init (16, 64, impulse.data(), (int) impulse.size()));
    convolver.setWaitsForTail (true);
    const auto out = run (convolver, click, { 37 });
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR (out[i], i < impulse.size() ? impulse[i] : 0.0f, 1e-5) << "at " << i;

    const std::vector<float> silent (600, 0.0f);
    OBMultiThreadedConvolver quiet;
    ASSERT_TRUE (quiet.init (16, 64, silent.data(), (int) silent.size()));
    quiet.setWaitsForTail (true);
    for (float x : run (quiet, noise (2000, 8), { 130 }))
        ASSERT_EQ (x, 0.0f);
}

// Real time: the audio side never waits, so a tail result may come late. Each
// tail window must then hold either the exact output or the output without
// the tail stage; nothing else (no torn or reused data), whatever the timing.
TEST (OBConvolver, TailHandOverUnderManyBlocksNeverMixesUpData)
{
    constexpr int head = 16, tail = 64, blocks = 4000, block = 16;
    const auto impulse = noise (2 * tail + 6 * tail, 9);
    const auto input = noise (blocks * block, 10);

    const auto full = direct (input, impulse);
    const auto headOnly = direct (input, impulse, 0, 2 * tail);

    OBMultiThreadedConvolver convolver;
    ASSERT_TRUE (convolver.init (head, tail, impulse.data(), (int) impulse.size()));

    std::vector<float> out (input.size());
    std::vector<uint64_t> droppedAfter (blocks);
    for (int b = 0; b < blocks; ++b)
    {
        convolver.process (input.data() + b * block, out.data() + b * block, block);
        droppedAfter[(size_t) b] = convolver.getNumDroppedTailBlocks();

        // Roughly the pace of a device, so that most windows get their tail;
        // what is checked below holds at any pace.
        if ((b + 1) % (tail / block) == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (50));
    }

    for (int w = 0; w < (int) input.size() / tail; ++w)
    {
        // A dropped block changes every later window; stop checking there.
        if (droppedAfter[(size_t) (w * tail / block)] > 0)
            break;

        double errFull = 0.0, errHead = 0.0;
        for (int i = w * tail; i < (w + 1) * tail; ++i)
        {
            errFull = std::max (errFull, std::abs (out[(size_t) i] - full[(size_t) i]));
            errHead = std::max (errHead, std::abs (out[(size_t) i] - headOnly[(size_t) i]));
        }
        ASSERT_TRUE (errFull < tolerance || errHead < tolerance) << "window " << w;
    }
}

// A convolver reset anywhere (inside a head block, inside a tail block, with
// tail results still to come) gives what a new one would for the input after
// it: nothing of the input before it comes back.
TEST (OBConvolver, ResetForgetsAllInputBeforeIt)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto impulse = noise (c.impulseLength, 12);
        const auto before = noise (777, 13);
        const auto after = noise (1500, 14);
        const auto want = direct (after, impulse);

        OBTwoStageConvolver twoStage;
        ASSERT_TRUE (twoStage.init (c.headBlock, c.tailBlock, impulse.data(), c.impulseLength));
        OBMultiThreadedConvolver threaded;
        ASSERT_TRUE (threaded.init (c.headBlock, c.tailBlock, impulse.data(), c.impulseLength));
        threaded.setWaitsForTail (true);

        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE (round == 0 ? "first reset" : "second reset");
            run (twoStage, before, c.calls);
            twoStage.reset();
            EXPECT_LT (maxError (run (twoStage, after, c.calls), want), tolerance);

            run (threaded, before, c.calls);
            threaded.reset();
            EXPECT_LT (maxError (run (threaded, after, c.calls), want), tolerance);
        }
        EXPECT_EQ (threaded.getNumDroppedTailBlocks(), 0u);
    }
}

// Real time, the tail stage's thread may still work on blocks from before the
// reset when it comes: their results never reach the output after it.
TEST (OBConvolver, ResetWhileTheTailThreadWorksDropsItsResultsStillToCome)
{
    constexpr int head = 16, tail = 64, block = 16;
    const auto impulse = noise (2 * tail + 6 * tail, 15);
    OBMultiThreadedConvolver convolver;
    ASSERT_TRUE (convolver.init (head, tail, impulse.data(), (int) impulse.size()));

    const auto loud = noise (40 * tail, 16);
    const std::vector<float> silence (40 * tail, 0.0f);
    for (int round = 0; round < 50; ++round)
    {
        // Resets at every place in a tail block, one or two blocks after the
        // last hand-over.
        run (convolver, std::vector<float> (loud.begin(), loud.begin() + 20 * tail + (round % 9) * 7), { block });
        convolver.reset();
        const auto out = run (convolver, silence, { block });
        float loudest = 0.0f;
        for (float x : out)
            loudest = std::max (loudest, std::abs (x));
        ASSERT_EQ (loudest, 0.0f) << "round " << round;
    }
}

TEST (OBConvolver, RejectsBadSizes)
{
    const auto impulse = noise (10, 11);
    OBPartitionedConvolver partitioned;
    EXPECT_FALSE (partitioned.init (12, impulse.data(), 10));
    EXPECT_FALSE (partitioned.init (16, nullptr, 10));

    OBTwoStageConvolver twoStage;
    EXPECT_FALSE (twoStage.init (0, 64, impulse.data(), 10));
    EXPECT_FALSE (twoStage.init (16, 48, impulse.data(), 10));

    // An empty response is a valid, silent one.
    ASSERT_TRUE (twoStage.init (16, 64, nullptr, 0));
    std::vector<float> in (50, 1.0f), out (50, 5.0f);
    twoStage.process (in.data(), out.data(), 50);
    for (float x : out)
        EXPECT_EQ (x, 0.0f);
}
