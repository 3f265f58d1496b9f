/*
 * Checks the vector interpolation loops against the scalar loop, frame by frame, on the same
 * input. A Buffers object owns the signals and the output space, and a test points a KernelRun at
 * the signals. renderWith then aims a copy of that run at the outputs, calls the kernel and copies
 * what it wrote into a Result, so one Buffers serves the reference and the vector runs in turn.
 * expectSame compares two such results, including the frames that must stay untouched. The last
 * test covers the choice of variant, which outlives a single call, and puts back the choice it
 * found.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/OBInterpolationKernels.h"

using KernelRun = OBInterpolation::Run;
using OBInterpolation::Variant;

namespace
{
    // The vector builds this machine runs (the scalar loop is the reference).
    std::vector<Variant> vectorVariants()
    {
        std::vector<Variant> v;
        for (auto variant : { Variant::sse2, Variant::avx2 })
            if (OBInterpolation::isSupported (variant))
                v.push_back (variant);
        return v;
    }

    // A stereo pair of channels with different, non-trivial signals, and
    // the outputs, each placed at an offset from a 64-byte boundary.
    struct Buffers
    {
        // The 32 spare floats cover the shift to the boundary (at most 15 floats), an offset of up
        // to 7 and the one extra output frame that renderWith reads. The vectors are declared
        // ahead of the pointers, so they exist when the pointers are worked out from them.
        Buffers (int dataFrames, int outFrames, int dataOffset, int outOffset)
            : data0 ((size_t) (dataFrames + 32)), data1 ((size_t) (dataFrames + 32)),
              out0 ((size_t) (outFrames + 32), -7.0f), out1 ((size_t) (outFrames + 32), -7.0f),
              d0 (aligned (data0) + dataOffset), d1 (aligned (data1) + dataOffset),
              o0 (aligned (out0) + outOffset), o1 (aligned (out1) + outOffset)
        {
            // The channels carry different signals, so a kernel that mixes them up gives wrong
            // values. Both stay below 1 in size, well away from the -7 filler in the outputs.
            for (int i = 0; i < dataFrames; ++i)
            {
                d0[i] = 0.9f * std::sin (0.0137f * (float) i) + 0.05f * std::sin (1.7f * (float) i);
                d1[i] = -0.8f * std::cos (0.0291f * (float) i) + 0.1f * std::sin (2.3f * (float) i);
            }
        }

        static float* aligned (std::vector<float>& v)
        {
            auto address = reinterpret_cast<std::uintptr_t> (v.data());
            // An address 16 bytes past a boundary gives (64 - 16) % 64 = 48 bytes, or 12 floats.
            // The outer remainder turns 64 into 0 when the address is already on a boundary.
            return v.data() + ((64 - address % 64) % 64) / sizeof (float);
        }

        std::vector<float> data0, data1, out0, out1;
        // These point into the vectors above, so a copied Buffers would still point at the
        // original's storage; pass it by reference.
        float* d0;
        float* d1;
        float* o0;
        float* o1;
    };

    struct Result
    {
        int frames = 0;
        double position = 0.0;
        std::vector<float> left, right;
    };

    Result renderWith (Variant v, KernelRun run, Buffers& b, int n)
    {
        // Refilling before each run keeps values of an earlier variant from passing for the output
        // of this one.
        std::fill (b.out0.begin(), b.out0.end(), -7.0f);
        std::fill (b.out1.begin(), b.out1.end(), -7.0f);
        // The run was taken by value, so the caller's copy keeps its own output pointers.
        run.out0 = b.o0;
        run.out1 = b.o1;
        Result r;
        r.frames = OBInterpolation::renderWith (v, run, n, r.position);
        // One frame past what it reports: the kernel writes nothing there.
        r.left.assign (b.o0, b.o0 + n + 1);
        r.right.assign (b.o1, b.o1 + n + 1);
        return r;
    }

    void expectSame (const Result& reference, const Result& vector, const KernelRun& run, int n, double tolerance)
    {
        // The loops below index both results by the reference's frame count, so a different count
        // ends the comparison here. The assertion leaves only this helper, and the calling test
        // goes on.
        ASSERT_EQ (vector.frames, reference.frames);
        // The tolerance grows with the position: near 1000 it is about 1e-6, and the last term
        // keeps it above zero for a position of 0.
        EXPECT_NEAR (vector.position, reference.position, 1e-9 * std::abs (reference.position) + 1e-12);
        float worst = 0.0f;
        int worstAt = -1;
        for (int i = 0; i < reference.frames; ++i)
            for (auto [a, b] : { std::pair { reference.left[(size_t) i], vector.left[(size_t) i] },
                                 std::pair { reference.right[(size_t) i], vector.right[(size_t) i] } })
                if (! (std::abs (a - b) <= worst))
                {
                    worst = std::abs (a - b);
                    worstAt = i;
                }
        EXPECT_LE (worst, tolerance) << "at frame " << worstAt << " of " << reference.frames;
        // The bound includes n, the extra frame copied by renderWith. When a run stops early, the
        // frames between its end and n must still hold the filler too.
        for (int i = reference.frames; i <= n; ++i)
        {
            ASSERT_EQ (vector.left[(size_t) i], -7.0f) << "written past the rendered frames at " << i;
            ASSERT_EQ (vector.right[(size_t) i], -7.0f) << "written past the rendered frames at " << i;
        }
        (void) run;
    }
}

TEST (OBInterpolationKernels, VectorLoopsMatchTheScalarLoopOverRatiosLengthsAndAlignments)
{
    const auto variants = vectorVariants();
    // With no variants the inner loop would compare nothing and the test would pass without
    // checking anything.
    ASSERT_FALSE (variants.empty()) << "an x86 build has at least the SSE2 loop";

    const double ratios[] = { 0.25, 0.5, 1.0, 1.5, 2.0, 7.3, 32.0 };
    // The short lengths sit on and around 4 and 8, the number of floats in an SSE and an AVX
    // register, so runs with and without leftover frames both occur.
    const int lengths[] = { 1, 3, 4, 5, 7, 8, 9, 63, 64, 65, 511, 512, 4096 };
    // Gains: steady, steady and silent, ramping per frame with zeros among them.
    enum GainMode { steady, silent, ramping };

    for (double ratio : ratios)
        for (int n : lengths)
            for (int gainMode : { steady, silent, ramping })
            {
                // For n = 3 with steady gains this is 21 % 8 = 5, and the outputs get (5 + 3) % 8
                // = 0. The two offsets always differ by 3 modulo 8, so data and outputs are never
                // aligned alike.
                const int offset = (n * 7 + gainMode) % 8;   // the outputs and data misaligned in turn
                const double start = 3.0 + 0.37 * (double) offset;
                const auto increment = (double) (float) ratio;
                // Leaves room for two steps more than the run takes, plus a few frames, because
                // interpolation also reads the frame after the position. With start 4.48,
                // increment 2 and n = 4 this gives 16 + 4 = 20 frames, while the last position is
                // 10.48.
                const int dataFrames = (int) (start + increment * (n + 2)) + 4;
                Buffers b (dataFrames, n, offset, (offset + 3) % 8);

                std::vector<float> lg ((size_t) n + 8), rg ((size_t) n + 8);
                for (int i = 0; i < n + 8; ++i)
                {
                    // In ramping mode the left gain is 0 at every 50th frame and the right at
                    // every third, so one channel can be silent while the other sounds; both are 0
                    // at multiples of 150.
                    lg[(size_t) i] = gainMode == silent ? 0.0f : (gainMode == steady ? 0.7f : 0.01f * (float) (i % 50));
                    rg[(size_t) i] = gainMode == silent ? 0.0f : (gainMode == steady ? 0.3f : (i % 3 == 0 ? 0.0f : 0.5f));
                }

                KernelRun run;
                run.d0 = b.d0;
                run.d1 = b.d1;
                run.leftGains = lg.data();
                run.rightGains = rg.data();
                run.perFrameGains = gainMode == ramping;
                run.start = start;
                run.increment = increment;

                // The whole run inside the data, then an end that stops it
                // a few frames in (inside a vector of either width).
                for (int stopAt : { -1, n / 2 + 1 })
                {
                    // The expected count is the number of whole steps between start and this end.
                    // For n = 9, stopAt is 5 and the end lies 5.5 steps on, giving 5 frames; the
                    // half step keeps rounding from tipping the count either way.
                    run.plainEnd = stopAt < 0 ? (double) (dataFrames - 1) : start + increment * (stopAt + 0.5);
                    SCOPED_TRACE (testing::Message() << "ratio " << ratio << ", " << n << " frames, gains "
                                                     << gainMode << ", stop " << stopAt << ", offset " << offset);
                    const auto reference = renderWith (Variant::scalar, run, b, n);
                    if (stopAt >= 0)
                        EXPECT_EQ (reference.frames, std::min (n, stopAt));
                    for (auto v : variants)
                    {
                        SCOPED_TRACE (OBInterpolation::variantName (v));
                        expectSame (reference, renderWith (v, run, b, n), run, n, 1e-6);
                    }
                }
            }
}

TEST (OBInterpolationKernels, PositionsStayExactAtTheEndOfATenMinuteSampleAtThePitchCap)
{
    // The last seconds of a 10-minute sample at 48 kHz: the data holds only
    // the frames the run reads (frame t is d[t - first]), so the positions
    // are as large as a long sample's while the fixture stays small.
    const int sampleFrames = 10 * 60 * 48000;
    const int n = 4096;
    for (double ratio : { 32.0, 7.3, 1.0001 })
    {
        SCOPED_TRACE (ratio);
        // Rounded to float, these increments are multiples of 2^-23, while doubles near 28.8
        // million are 2^-28 apart. Adding the increment to such a position therefore loses
        // nothing, which is why 1e-6 is a fair tolerance below.
        const auto increment = (double) (float) ratio;
        const int span = (int) (increment * (n + 2)) + 8;
        const int first = sampleFrames - span;
        Buffers b (span, n, 1, 2);
        const float gain = 1.0f;

        KernelRun run;
        run.d0 = b.d0;
        run.d1 = b.d1;
        run.first = first;
        // Both pointers lead to a single float, which is enough only for a run whose gains do not
        // advance per frame.
        run.leftGains = &gain;
        run.rightGains = &gain;
        run.start = (double) first + 0.123456789;
        run.increment = increment;
        run.plainEnd = (double) (sampleFrames - 1);

        const auto reference = renderWith (Variant::scalar, run, b, n);
        ASSERT_EQ (reference.frames, n);
        // The exact position after n frames, and each frame's value from it.
        EXPECT_NEAR (reference.position, run.start + (double) n * increment, 1e-6);
        for (auto v : vectorVariants())
        {
            SCOPED_TRACE (OBInterpolation::variantName (v));
            const auto vector = renderWith (v, run, b, n);
            expectSame (reference, vector, run, n, 1e-6);
            EXPECT_NEAR (vector.position, run.start + (double) n * increment, 1e-6);
            // The position comes from one multiplication, independent of how a kernel steps. At
            // ratio 32 the last frame lies 4095 * 32 = 131040 frames after the start, so the value
            // blends d0[131040] and d0[131041] with a weight of about 0.123 on the second.
            const double last = run.start + (double) (n - 1) * increment;
            const int t = (int) last;
            const auto w = last - t;
            const double exact = (1.0 - w) * b.d0[t - first] + w * b.d0[t - first + 1];
            EXPECT_NEAR (vector.left[(size_t) n - 1], exact, 1e-6);
        }
    }
}

TEST (OBInterpolationKernels, TheChoiceFollowsTheProcessorAndCanBeSetForTests)
{
    // Kept so that the last line can restore it; the loop below changes the variant in use.
    const auto chosen = OBInterpolation::activeVariant();
    EXPECT_TRUE (OBInterpolation::isSupported (chosen));
    EXPECT_TRUE (OBInterpolation::isSupported (Variant::scalar));

    for (auto v : { Variant::scalar, Variant::sse2, Variant::avx2 })
    {
        // Holds no value until variantFromName succeeds, hence the assertion before it is read.
        Variant parsed;
        ASSERT_TRUE (OBInterpolation::variantFromName (OBInterpolation::variantName (v), parsed));
        EXPECT_EQ (parsed, v);
        if (OBInterpolation::setVariant (v))
            EXPECT_EQ (OBInterpolation::activeVariant(), v);
        else
            EXPECT_FALSE (OBInterpolation::isSupported (v));
    }
    Variant unused;
    // An unknown name and a null pointer are both answered with false.
    EXPECT_FALSE (OBInterpolation::variantFromName ("avx512", unused));
    EXPECT_FALSE (OBInterpolation::variantFromName (nullptr, unused));
    ASSERT_TRUE (OBInterpolation::setVariant (chosen));
}
