// The convolution effect: impulse files, resampling, stage sizes, mixing and
// the hand-over of new convolvers to the audio thread.
#include "effects/OBConvolutionProcessor.h"
#include "effects/convolution/OBImpulseResponseLoader.h"
#include "support/OBAddressSpaceLimit.h"
#include "support/OBAllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <thread>

namespace
{
    struct Tap { int index; float left, right; };

    class OBConvolutionProcessorTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("convolution-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
            ASSERT_TRUE (folder.createDirectory());
        }

        void TearDown() override { folder.deleteRecursively(); }

        juce::String writeWav (const juce::String& name, const juce::AudioBuffer<float>& samples, double rate)
        {
            auto file = folder.getChildFile (name);
            file.deleteFile();
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), rate,
                                     (unsigned int) samples.getNumChannels(), 32, {}, 0));
            EXPECT_NE (writer, nullptr);
            if (writer != nullptr)
                writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
            return file.getFullPathName();
        }

        juce::String writeSparse (const juce::String& name, int length, const std::vector<Tap>& taps, bool stereo)
        {
            juce::AudioBuffer<float> ir (stereo ? 2 : 1, length);
            ir.clear();
            for (const auto& t : taps)
            {
                ir.setSample (0, t.index, t.left);
                if (stereo)
                    ir.setSample (1, t.index, t.right);
            }
            return writeWav (name, ir, 48000.0);
        }

        static juce::AudioBuffer<float> noise (int channels, int length, unsigned seed)
        {
            std::mt19937 rng (seed);
            std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
            juce::AudioBuffer<float> b (channels, length);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < length; ++i)
                    b.setSample (ch, i, dist (rng));
            return b;
        }

        // Renders the buffer through the effect in calls of the given sizes.
        static void render (OBConvolutionProcessor& p, juce::AudioBuffer<float>& buffer, const std::vector<int>& calls)
        {
            int pos = 0;
            for (size_t c = 0; pos < buffer.getNumSamples(); ++c)
            {
                const int n = std::min (calls[c % calls.size()], buffer.getNumSamples() - pos);
                p.process (buffer, pos, n);
                pos += n;
            }
        }

        static std::unique_ptr<OBConvolutionProcessor> makeEffect (const juce::String& file, int rate, int block, float mix)
        {
            auto p = std::make_unique<OBConvolutionProcessor> (nullptr);
            p->setMix (mix);
            p->setNonRealtime (true);
            p->prepareToPlay (rate, block);
            p->loadImpulseResponse (file);
            EXPECT_TRUE (p->waitUntilIdle());
            return p;
        }

        juce::File folder;
    };
}

TEST (OBConvolutionStages, BlockSizesFollowHostBlockAndResponseLength)
{
    EXPECT_EQ (OBConvolutionProcessor::headBlockSizeFor (512), 512);
    EXPECT_EQ (OBConvolutionProcessor::headBlockSizeFor (37), 64);
    EXPECT_EQ (OBConvolutionProcessor::headBlockSizeFor (130), 256);
    EXPECT_EQ (OBConvolutionProcessor::headBlockSizeFor (1), 1);
    EXPECT_EQ (OBConvolutionProcessor::tailBlockSizeFor (512, 88200), 8192);
    EXPECT_EQ (OBConvolutionProcessor::tailBlockSizeFor (512, 1000), 512);
    EXPECT_EQ (OBConvolutionProcessor::tailBlockSizeFor (64, 1), 64);
}

// A long stereo response (with a threaded tail stage) against direct
// convolution from the very first sample, with the call size changing.
TEST_F (OBConvolutionProcessorTest, OutputIsDirectConvolutionWithNoLatency)
{
    const std::vector<Tap> taps { { 0, 0.9f, -0.3f }, { 5, -0.5f, 0.25f }, { 700, 0.3f, 0.0f },
                                  { 9000, 0.2f, 0.6f }, { 16390, -0.4f, 0.1f }, { 19999, 0.7f, -0.7f } };
    const auto file = writeSparse ("long.wav", 20000, taps, true);
    auto effect = makeEffect (file, 48000, 256, 1.0f);
    ASSERT_TRUE (effect->isReady());
    EXPECT_EQ (effect->getHeadBlockSize(), 256);
    EXPECT_EQ (effect->getTailBlockSize(), 8192);

    const auto dry = noise (2, 45000, 1);
    auto buffer = dry;
    render (*effect, buffer, { 256, 37, 1, 130, 512, 256 });

    for (int ch = 0; ch < 2; ++ch)
    {
        double worst = 0.0;
        for (int i = 0; i < dry.getNumSamples(); ++i)
        {
            double want = 0.0;
            for (const auto& t : taps)
                if (t.index <= i)
                    want += (ch == 0 ? t.left : t.right) * dry.getSample (ch, i - t.index);
            worst = std::max (worst, std::abs (buffer.getSample (ch, i) - OBConvolutionProcessor::wetScale * want));
        }
        EXPECT_LT (worst, 1e-4) << "channel " << ch;
    }
}

TEST_F (OBConvolutionProcessorTest, MonoResponseConvolvesBothChannelsAndMixesWithTheDrySignal)
{
    juce::AudioBuffer<float> ir (1, 300);
    for (int i = 0; i < 300; ++i)
        ir.setSample (0, i, std::sin (0.1f * (float) i) * std::exp (-0.01f * (float) i));
    const auto file = writeWav ("mono.wav", ir, 48000.0);

    for (float mix : { 1.0f, 0.5f })
    {
        SCOPED_TRACE (mix);
        auto effect = makeEffect (file, 48000, 37, mix);
        juce::AudioBuffer<float> buffer (2, 400);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 0, 1.0f);
        render (*effect, buffer, { 37 });

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 400; ++i)
            {
                const float dry = i == 0 ? 1.0f : 0.0f;
                const float wet = i < 300 ? ir.getSample (0, i) : 0.0f;
                ASSERT_NEAR (buffer.getSample (ch, i), (1.0f - mix) * dry + 0.25f * mix * wet, 1e-5)
                    << "channel " << ch << " sample " << i;
            }
    }
}

// A mix far past any a sound asks for, on a full-scale signal, gives finite
// samples; one of 40 still plays as written.
TEST_F (OBConvolutionProcessorTest, HugeMixesStayFinite)
{
    const auto file = writeSparse ("taps.wav", 64, { { 0, 0.9f, -0.9f }, { 10, 0.8f, 0.8f } }, true);
    for (const float mix : { 1.0e38f, -1.0e38f, std::numeric_limits<float>::max(), 40.0f })
    {
        auto effect = makeEffect (file, 48000, 64, mix);
        ASSERT_TRUE (effect->isReady());
        juce::AudioBuffer<float> buffer (2, 4800);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, (i / 50) % 2 == 0 ? 1.0f : -1.0f);
        render (*effect, buffer, { 64 });
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << mix << " at " << i;
    }
    auto effect = makeEffect (file, 48000, 64, 40.0f);
    EXPECT_FLOAT_EQ (effect->getMix(), 40.0f);
}

TEST_F (OBConvolutionProcessorTest, SilentResponseGivesSilenceAndUnusedEffectIsSkipped)
{
    juce::AudioBuffer<float> ir (2, 20000);
    ir.clear();
    auto effect = makeEffect (writeWav ("silent.wav", ir, 48000.0), 48000, 130, 1.0f);
    ASSERT_TRUE (effect->isReady());

    auto buffer = noise (2, 30000, 2);
    render (*effect, buffer, { 130 });
    EXPECT_EQ (buffer.getMagnitude (0, buffer.getNumSamples()), 0.0f);

    // Nearly no wet signal with the skip flag set: the buffer is not touched.
    effect->setMix (0.000001f);
    effect->disableWhenNotInUse = true;
    const auto dry = noise (2, 500, 3);
    auto untouched = dry;
    render (*effect, untouched, { 130 });
    for (int i = 0; i < dry.getNumSamples(); ++i)
        ASSERT_EQ (untouched.getSample (0, i), dry.getSample (0, i));
}

TEST_F (OBConvolutionProcessorTest, ResponseIsResampledToThePlaybackRate)
{
    juce::AudioBuffer<float> ir (1, 96000);
    for (int i = 0; i < 96000; ++i)
        ir.setSample (0, i, 0.5f);
    const auto file = writeWav ("dc48k.wav", ir, 48000.0);

    auto effect = makeEffect (file, 44100, 512, 1.0f);
    auto resampled = effect->getResampledImpulse();
    ASSERT_EQ (resampled.getNumSamples(), 88200);
    EXPECT_NEAR (resampled.getSample (0, 44100), 0.5f * 48000.0f / 44100.0f, 1e-4);
    EXPECT_EQ (effect->getHeadBlockSize(), 512);
    EXPECT_EQ (effect->getTailBlockSize(), 8192);

    // A 96 kHz response played at 48 kHz: half the length, scaled by the rate ratio (2).
    {
        const auto file96 = writeWav ("dc96k.wav", ir, 96000.0);
        auto effect96 = makeEffect (file96, 48000, 256, 1.0f);
        auto halved = effect96->getResampledImpulse();
        ASSERT_EQ (halved.getNumSamples(), 48000);
        EXPECT_NEAR (halved.getSample (0, 24000), 0.5f * 96000.0f / 48000.0f, 1e-4);
    }

    // A new rate rebuilds from the file's samples; the same rate copies them.
    effect->prepareToPlay (48000, 512);
    ASSERT_TRUE (effect->waitUntilIdle());
    resampled = effect->getResampledImpulse();
    ASSERT_EQ (resampled.getNumSamples(), 96000);
    EXPECT_EQ (resampled.getSample (0, 123), 0.5f);
}


// A response made for another rate keeps its timing: a tap sounds at the same
// time after resampling, and a response only a sample or two long keeps its
// level instead of vanishing into the interpolator's latency.
TEST_F (OBConvolutionProcessorTest, ResampledResponseKeepsItsTimingAndItsShortestTaps)
{
    struct Case { int length, tap, playbackRate, expectedIndex; float expectedValue; };
    const Case cases[] = {
        { 1000, 100, 96000, 200, 0.5f },                 // 48 kHz tap at 100 → 200 at 96 kHz, ratio 0.5
        { 1000, 100, 24000,  50, 2.0f },                 // → 50 at 24 kHz, ratio 2
        { 1000, 100, 44100,  92, 0.0f },                 // 91.875 samples: the peak's sample
        {    1,   0, 96000,   0, 0.5f },                 // a one-sample response
        {    2,   1, 44100,   1, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("length " + std::to_string (c.length) + " at " + std::to_string (c.playbackRate));
        const auto file = writeSparse ("tap" + juce::String (c.length) + ".wav", c.length, { { c.tap, 1.0f, 1.0f } }, false);
        auto effect = makeEffect (file, c.playbackRate, 256, 1.0f);
        const auto resampled = effect->getResampledImpulse();
        ASSERT_GT (resampled.getNumSamples(), c.expectedIndex);

        int peak = 0;
        for (int i = 1; i < resampled.getNumSamples(); ++i)
            if (std::abs (resampled.getSample (0, i)) > std::abs (resampled.getSample (0, peak)))
                peak = i;
        EXPECT_EQ (peak, c.expectedIndex);
        const float ratio = 48000.0f / (float) c.playbackRate;
        if (c.expectedValue > 0.0f)
            EXPECT_NEAR (resampled.getSample (0, peak), c.expectedValue, 1e-5);
        else
            EXPECT_GT (resampled.getSample (0, peak), 0.5f * ratio);
    }
}
// The host changes the rate: until the response is built again for it, the
// convolution is silent rather than playing the response built for the old
// rate (at the new one it would sound shorter and pitched); then the tap
// keeps its time.
TEST_F (OBConvolutionProcessorTest, RateChangeNeverPlaysTheResponseBuiltForTheOldRate)
{
    // Long enough that building it again takes a while.
    const auto file = writeSparse ("long.wav", 48000 * 8, { { 100, 1.0f, 1.0f } }, false);
    auto effect = makeEffect (file, 48000, 256, 1.0f);
    ASSERT_TRUE (effect->isReady());
    effect->setNonRealtime (false);

    juce::AudioBuffer<float> block (2, 256);
    const auto impulseThrough = [&]
    {
        block.clear();
        block.setSample (0, 0, 1.0f);
        block.setSample (1, 0, 1.0f);
        effect->process (block, 0, 256);
    };
    impulseThrough();
    const float tap = block.getSample (0, 100);
    ASSERT_GT (tap, 0.1f);

    effect->prepareToPlay (96000, 256);
    impulseThrough();
    EXPECT_NEAR (block.getSample (0, 100), 0.0f, 1e-3);
    EXPECT_NEAR (block.getSample (1, 100), 0.0f, 1e-3);

    ASSERT_TRUE (effect->waitUntilIdle());
    for (int i = 0; i < 8 * 96000 / 256; ++i)   // the first impulse's tail goes by
    {
        block.clear();
        effect->process (block, 0, 256);
    }
    impulseThrough();
    EXPECT_NEAR (block.getSample (0, 100), 0.0f, 1e-3);
    EXPECT_NEAR (block.getSample (0, 200), tap * 0.5f, 1e-3);   // the resampled tap, at half the level
}

TEST_F (OBConvolutionProcessorTest, MissingOrUnreadableFileIsReportedAndNeverStopsTheSound)
{
    const auto missing = folder.getChildFile ("nothing.wav").getFullPathName();

    // Never ready: the dry signal passes.
    auto effect = makeEffect (missing, 48000, 64, 1.0f);
    EXPECT_FALSE (effect->isReady());
    EXPECT_EQ (effect->getLastWarning(), "Convolution file doesn't exist: " + missing);
    auto buffer = noise (2, 1000, 4);
    const auto dry = buffer;
    render (*effect, buffer, { 64 });
    EXPECT_EQ (buffer.getSample (1, 999), dry.getSample (1, 999));

    // A folder is no file either.
    effect->loadImpulseResponse (folder.getFullPathName());
    ASSERT_TRUE (effect->waitUntilIdle());
    EXPECT_EQ (effect->getLastWarning(), "Convolution file doesn't exist: " + folder.getFullPathName());

    // A file no reader takes; the same path is tried again once it is fixed.
    const auto broken = folder.getChildFile ("broken.wav");
    broken.replaceWithText ("not audio at all");
    effect->loadImpulseResponse (broken.getFullPathName());
    ASSERT_TRUE (effect->waitUntilIdle());
    EXPECT_EQ (effect->getLastWarning(), "Unable to create a reader for Convolution file: " + broken.getFullPathName());
    EXPECT_FALSE (effect->isReady());

    juce::AudioBuffer<float> click (1, 1);
    click.setSample (0, 0, 1.0f);
    writeWav ("broken.wav", click, 48000.0);
    effect->loadImpulseResponse (broken.getFullPathName());
    ASSERT_TRUE (effect->waitUntilIdle());
    EXPECT_TRUE (effect->isReady());
    EXPECT_EQ (effect->getCurrentFile(), broken.getFullPathName());

    // A missing file later leaves the loaded response playing.
    effect->loadImpulseResponse (missing);
    ASSERT_TRUE (effect->waitUntilIdle());
    EXPECT_EQ (effect->getLastWarning(), "Convolution file doesn't exist: " + missing);
    EXPECT_TRUE (effect->getCurrentFile().isEmpty());
    buffer = dry;
    render (*effect, buffer, { 64 });
    EXPECT_NEAR (buffer.getSample (0, 500), 0.25f * dry.getSample (0, 500), 1e-6);
}

TEST_F (OBConvolutionProcessorTest, ImpulseFilesAreReadOnThePool)
{
    juce::SharedResourcePointer<OBImpulseResponseLoader> loader;
    juce::WaitableEvent done;
    juce::String name;
    loader->run ([&] {
        name = juce::Thread::getCurrentThread()->getThreadName();
        done.signal();
    });
    ASSERT_TRUE (done.wait (5000));
    EXPECT_EQ (name, "Pool");
}

// The loader goes with the last effect while a job of its pool still runs
// (a response read from a slow network drive): the job is waited for and
// finishes, however long it takes, and is never cut off by force; jobs still
// queued are dropped.
TEST_F (OBConvolutionProcessorTest, LoaderWaitsForAJobStillRunningWhenItGoes)
{
    auto loader = std::make_unique<OBImpulseResponseLoader>();
    juce::WaitableEvent started;
    std::atomic<bool> finished { false }, queuedRan { false };
    loader->run ([&] {
        started.signal();
        // Longer than the framework's pool waits for its jobs and threads
        // (5 s, 5 s and 0.5 s) before it kills them.
        juce::Thread::sleep (11000);
        finished = true;
    });
    ASSERT_TRUE (started.wait (10000));
    // The other thread takes this one; the one after it stays queued.
    loader->run ([] { juce::Thread::sleep (1000); });
    juce::Thread::sleep (200);
    loader->run ([&] { queuedRan = true; });
    loader.reset();
    EXPECT_TRUE (finished.load());
    EXPECT_FALSE (queuedRan.load());
}

// New convolvers arrive while blocks are rendered: the audio side takes each
// pair when it can and never waits. Every block must come from one response or
// the other (both single taps, so each output is a scaled, delayed input).
TEST_F (OBConvolutionProcessorTest, NewResponsesArriveWhileRenderingWithoutTearing)
{
    const auto first = writeSparse ("a.wav", 20000, { { 0, 1.0f, 1.0f } }, false);
    const auto second = writeSparse ("b.wav", 20000, { { 0, -0.5f, -0.5f } }, false);
    auto effect = makeEffect (first, 48000, 64, 1.0f);
    effect->setNonRealtime (false);

    std::atomic<bool> stop { false };
    std::thread loader ([&] {
        for (int i = 0; i < 40 && ! stop; ++i)
        {
            effect->loadImpulseResponse (i % 2 == 0 ? second : first);
            effect->waitUntilIdle();
        }
    });

    juce::AudioBuffer<float> block (2, 64);
    for (int b = 0; b < 3000; ++b)
    {
        for (int i = 0; i < 64; ++i)
            block.setSample (0, i, 1.0f), block.setSample (1, i, 1.0f);
        effect->process (block, 0, 64);

        // A fresh convolver starts with no history: its first block is the
        // response's first tap times the input, like any later block.
        const float v = block.getSample (0, 63);
        const bool fromOne = std::abs (v - 0.25f) < 1e-4 || std::abs (v + 0.125f) < 1e-4;
        EXPECT_TRUE (fromOne) << "block " << b << ": " << v;
        if (! fromOne)
            break;
    }
    stop = true;
    loader.join();
}

// The effect may go while its job still reads and builds; the job finishes on
// its own and nothing it touches has gone.
TEST_F (OBConvolutionProcessorTest, EffectCanGoWhileItsResponseIsStillLoading)
{
    const auto file = writeSparse ("big.wav", 60000, { { 0, 1.0f, 1.0f }, { 59999, 0.5f, 0.5f } }, true);
    juce::SharedResourcePointer<OBImpulseResponseLoader> keepPoolAlive;

    for (int i = 0; i < 20; ++i)
    {
        auto effect = std::make_unique<OBConvolutionProcessor> (nullptr);
        effect->prepareToPlay (44100 + i, 64 << (i % 4));
        effect->loadImpulseResponse (file);
        juce::AudioBuffer<float> block (2, 64);
        block.clear();
        effect->process (block, 0, 64);
    }

    // The pool still runs jobs after the effects went (theirs finish first:
    // jobs start in the order queued).
    auto finished = std::make_shared<std::atomic<int>> (0);
    for (int i = 0; i < OBImpulseResponseLoader::numThreads; ++i)
        keepPoolAlive->run ([finished] { ++*finished; });

    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (finished->load() < OBImpulseResponseLoader::numThreads && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);
    EXPECT_EQ (finished->load(), OBImpulseResponseLoader::numThreads);
}

// An impulse file with a NaN, an infinity or an absurd value in it: the
// convolution would carry it into every block after (NaN from then on).
// Such samples read as silence or are held at +24 dB, as sample files are.
TEST_F (OBConvolutionProcessorTest, ImpulseSamplesThatAreNoSoundAreMadePlayable)
{
    juce::AudioBuffer<float> ir (1, 6);
    const float values[] = { 1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             1.0e30f, -0.5f, 2.0f };
    for (int i = 0; i < 6; ++i)
        ir.setSample (0, i, values[i]);
    const auto path = writeWav ("bad.wav", ir, 48000.0);

    OBImpulseResponseLoader loader;
    const auto result = loader.read (path);
    ASSERT_EQ (result.status, OBImpulseResponseLoader::Status::loaded);
    const float expected[] = { 1.0f, 0.0f, 0.0f, 16.0f, -0.5f, 2.0f };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (result.response->samples.getSample (0, i), expected[i]) << "frame " << i;
}

// An impulse file whose frames take more memory as floats than the process
// can have (a 1.1 GB 8-bit file: 4.4 GB of floats) is refused as unreadable,
// and an ordinary one reads after it. In a 32-bit build the buffer's size
// wrapped and the frames were read far past the block it got. The file is
// sparse (no disk used); the limit keeps a 64-bit build from taking it all.
TEST_F (OBConvolutionProcessorTest, AnImpulseFileTooLargeForMemoryIsRefused)
{
    if (obtest::ScopedAddressSpaceLimit::underSanitizer())
        GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";

    const auto huge = folder.getChildFile ("huge.wav");
    ASSERT_TRUE (obtest::writeSparseWav (huge, 1, 8, false, 1100 * 1000 * 1000, 48000.0));
    juce::AudioBuffer<float> click (1, 1);
    click.setSample (0, 0, 1.0f);
    const auto small = writeWav ("small.wav", click, 48000.0);

    OBImpulseResponseLoader loader;
    OBImpulseResponseLoader::Status status = OBImpulseResponseLoader::Status::loaded;
    {
        obtest::ScopedAddressSpaceLimit limit (256 * 1024 * 1024);
        ASSERT_TRUE (limit.isSet());
        status = loader.read (huge.getFullPathName()).status;
    }
    huge.deleteFile();
    EXPECT_EQ (status, OBImpulseResponseLoader::Status::unreadable);
    EXPECT_EQ (loader.read (small).status, OBImpulseResponseLoader::Status::loaded);
}

// Rendering offline, the first block waits for the response the effect was
// just given: a bounce runs ahead of the pool and played dry until then.
TEST_F (OBConvolutionProcessorTest, OfflineBlocksWaitForTheResponseBeingLoaded)
{
    const auto file = writeSparse ("offline.wav", 200000, { { 0, 1.0f, 1.0f }, { 199999, 0.5f, 0.5f } }, true);
    OBConvolutionProcessor effect (nullptr);
    effect.setMix (1.0f);
    effect.setNonRealtime (true);
    effect.prepareToPlay (48000, 64);
    effect.loadImpulseResponse (file);

    auto buffer = noise (2, 64, 7);
    const auto dry = buffer;
    effect.process (buffer, 0, 64);
    EXPECT_TRUE (effect.isReady());
    for (int i = 0; i < 64; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), 0.25f * dry.getSample (0, i), 1e-5) << "sample " << i;
}

// The tail stage runs on a thread of its own: a quiet input against a
// response's quiet end must give no numbers too small for normal floats
// there either (they slow the stage down until it comes late). Only the
// tail part of this response is not silent, so the head adds exact zeros,
// and this thread does not flush them itself.
TEST_F (OBConvolutionProcessorTest, TailStageFlushesNumbersTooSmallForNormalFloats)
{
    juce::AudioBuffer<float> ir (1, 48000);
    ir.clear();
    for (int i = 20000; i < ir.getNumSamples(); ++i)
        ir.setSample (0, i, 1.0e-25f);
    auto effect = makeEffect (writeWav ("quiet-end.wav", ir, 48000.0), 48000, 256, 1.0f);
    ASSERT_EQ (effect->getTailBlockSize(), 8192);

    juce::AudioBuffer<float> buffer (2, 80000);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0e-19f, buffer.getNumSamples());
    render (*effect, buffer, { 256 });

    int subnormal = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (const float v = buffer.getSample (ch, i); v != 0.0f && std::abs (v) < std::numeric_limits<float>::min())
                ++subnormal;
    EXPECT_EQ (subnormal, 0);
}

// A response made for a far lower rate grows by the ratio of the rates: this
// one (47 minutes at 1 kHz) would have more samples at 768 kHz than a buffer
// can count. It is refused with its reason and the dry signal passes.
TEST_F (OBConvolutionProcessorTest, ResponseTooLongAtThePlaybackRateIsRefused)
{
    juce::AudioBuffer<float> ir (1, 2800000);
    ir.clear();
    ir.setSample (0, 0, 1.0f);
    const auto file = writeWav ("slow.wav", ir, 1000.0);
    ir.setSize (0, 0);

    auto effect = makeEffect (file, 768000, 256, 1.0f);
    EXPECT_FALSE (effect->isReady());
    EXPECT_EQ (effect->getLastWarning(), "Unable to build the convolution for " + file + ": the response is too long at 768000 Hz");

    auto buffer = noise (2, 256, 8);
    const auto dry = buffer;
    render (*effect, buffer, { 256 });
    EXPECT_EQ (buffer.getSample (0, 100), dry.getSample (0, 100));
}

// Switched off while it rings and on again, reset (its chain does it when the
// host resumes us), cleared for use in another chain, or left unused a while
// with the skip flag set: fed silence after, the effect stays silent, and fed
// sound again it plays what a new one would. The first two stretches, reset
// included, allocate nothing.
TEST_F (OBConvolutionProcessorTest, SoundFromBeforeAPauseOrAResetNeverComesBack)
{
    // A second of decaying noise: both stages, and the tail stage's thread, ring.
    auto ir = noise (2, 48000, 20);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < ir.getNumSamples(); ++i)
            ir.setSample (ch, i, 0.01f * std::exp (-3.0f * (float) i / 48000.0f) * ir.getSample (ch, i));
    const auto file = writeWav ("room.wav", ir, 48000.0);

    juce::MidiBuffer midi;
    auto renderBlocks = [&midi] (OBConvolutionProcessor& p, juce::AudioBuffer<float>& buffer)
    {
        juce::AudioBuffer<float> block (2, 64);
        for (int pos = 0; pos < buffer.getNumSamples(); pos += 64)
        {
            const int n = std::min (64, buffer.getNumSamples() - pos);
            block.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, buffer, ch, pos, n);
            p.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, pos, block, ch, 0, n);
        }
    };

    const auto later = noise (2, 30000, 22);
    auto wanted = later;
    renderBlocks (*makeEffect (file, 48000, 64, 1.0f), wanted);

    enum class Pause { switchedOff, reset, clearedForReuse, notInUse };
    for (const auto pause : { Pause::switchedOff, Pause::reset, Pause::clearedForReuse, Pause::notInUse })
    {
        SCOPED_TRACE ((int) pause);
        auto effect = makeEffect (file, 48000, 64, 1.0f);
        auto sound = noise (2, 30000, 21);
        renderBlocks (*effect, sound);
        ASSERT_GT (sound.getMagnitude (0, 0, sound.getNumSamples()), 0.05f);

        juce::AudioBuffer<float> silence (2, 96000);
        silence.clear();
        int allocations = 0;
        {
            obtest::AllocationCounter counter;
            switch (pause)
            {
                case Pause::switchedOff:
                    effect->enabled = false;
                    renderBlocks (*effect, silence);
                    effect->enabled = true;
                    break;
                case Pause::reset:         effect->reset(); break;
                case Pause::clearedForReuse: effect->clearForReuse(); break;
                case Pause::notInUse:
                    effect->disableWhenNotInUse = true;
                    effect->setMix (0.0f);
                    renderBlocks (*effect, silence);
                    effect->setMix (1.0f);
                    break;
            }
            renderBlocks (*effect, silence);
            allocations = counter.count();
        }
        EXPECT_EQ (silence.getMagnitude (0, 0, silence.getNumSamples()), 0.0f);
        EXPECT_EQ (silence.getMagnitude (1, 0, silence.getNumSamples()), 0.0f);
        EXPECT_EQ (allocations, 0);

        auto again = later;
        renderBlocks (*effect, again);
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < again.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (again.getSample (ch, i) - wanted.getSample (ch, i)));
        EXPECT_LT (worst, 1.0e-5f);
    }
}

// Resets that come while a new response is read and built (a host resuming
// us as the preset changes its response) keep that response: the blocks
// after it is built play it, never the one it replaced nor silence.
TEST_F (OBConvolutionProcessorTest, AResetConcurrentWithANewResponseBeingBuiltKeepsIt)
{
    const auto first = writeSparse ("a.wav", 20000, { { 0, 1.0f, 1.0f }, { 19000, 0.5f, 0.5f } }, false);
    const auto second = writeSparse ("b.wav", 20000, { { 0, -0.5f, -0.5f }, { 19000, 0.5f, 0.5f } }, false);
    auto effect = makeEffect (first, 48000, 64, 1.0f);
    effect->setNonRealtime (false);

    juce::AudioBuffer<float> block (2, 64);
    for (int round = 0; round < 20; ++round)
    {
        const bool toSecond = round % 2 == 0;
        effect->loadImpulseResponse (toSecond ? second : first);
        for (int b = 0; b < 30; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), 1.0f, 64);
            effect->process (block, 0, 64);
            if (b % 3 == round % 3)
                effect->reset();
        }
        ASSERT_TRUE (effect->waitUntilIdle());
        effect->reset();

        block.clear();
        block.setSample (0, 0, 1.0f);
        block.setSample (1, 0, 1.0f);
        effect->process (block, 0, 64);
        EXPECT_NEAR (block.getSample (0, 0), OBConvolutionProcessor::wetScale * (toSecond ? -0.5f : 1.0f), 1e-5) << "round " << round;
        EXPECT_NEAR (block.getMagnitude (0, 1, 63), 0.0f, 1e-5) << "round " << round;
    }
}

// Prepared again while it rings (a host resuming us at the same rate, with
// the same or another block size), in real time: no block after holds the
// sound from before, neither from the convolvers in use until the ones for
// the new block size are built, nor from those.
TEST_F (OBConvolutionProcessorTest, PreparedAgainItHoldsNoSoundFromBefore)
{
    auto ir = noise (2, 48000, 30);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < ir.getNumSamples(); ++i)
            ir.setSample (ch, i, 0.01f * std::exp (-3.0f * (float) i / 48000.0f) * ir.getSample (ch, i));
    const auto file = writeWav ("hall.wav", ir, 48000.0);

    for (const int block : { 64, 128 })
    {
        SCOPED_TRACE (block);
        auto effect = makeEffect (file, 48000, 64, 1.0f);
        auto sound = noise (2, 30000, 31);
        render (*effect, sound, { 64 });
        ASSERT_GT (sound.getMagnitude (0, 0, sound.getNumSamples()), 0.05f);

        effect->setNonRealtime (false);
        effect->prepareToPlay (48000, block);
        juce::AudioBuffer<float> silence (2, block);
        float loudest = 0.0f;
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        for (int b = 0; b < 2000 || (effect->getHeadBlockSize() != block && juce::Time::getMillisecondCounter() < deadline); ++b)
        {
            silence.clear();
            effect->process (silence, 0, block);
            loudest = std::max (loudest, silence.getMagnitude (0, block));
        }
        EXPECT_EQ (effect->getHeadBlockSize(), block);
        EXPECT_EQ (loudest, 0.0f);
    }
}
