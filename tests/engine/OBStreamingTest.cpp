/*
 * Plays sounds streamed from a file next to the same sounds held in memory and requires the same
 * samples from both, within a small tolerance. Most tests follow one path: makePair builds the two
 * sounds, a wave player is started on each, render() drives that player block by block through the
 * buses, and the copies of bus 0 are compared. The streaming side depends on a background loader,
 * so a test either waits for it before each block, holds it up on purpose, or renders offline
 * without waiting. The two pool tests need no audio: they drive the loader's thread pool directly
 * with small counting jobs.
 */
#include <gtest/gtest.h>
#include <cmath>

#include "engine/OBInterpolationKernels.h"
#include "engine/OBMessageThreadWork.h"
#include "engine/OBMPESampler.h"
#include "engine/OBWavePlayer.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBEngineStatusCounters.h"
#include "support/OBProcessorTestSupport.h"
#include "support/OBStreamingTestSupport.h"
#include "support/OBTestSamples.h"

using namespace OBTestSamples;
namespace ids = OBIdentifiers;

namespace
{
    using namespace obtest::streaming;

    struct OBStreamingTest : public obtest::StreamingFixture
    {
        // Waits for the player's loader to finish the read it has queued.
        static bool waitForLoader (OBWavePlayer& player)
        {
            // Gives up after 20000 sleeps of at least 1 ms, so a loader that hangs gives a false
            // result instead of blocking the test run.
            for (int i = 0; i < 20000 && player.getLoader().isReadPending(); ++i)
                juce::Thread::sleep (1);
            return ! player.getLoader().isReadPending();
        }

        // Plays an already started player for up to numSamples and returns what reached bus 0. It
        // neither starts nor stops the note, so a second call carries on where the first ended,
        // which the late-read test relies on.
        juce::AudioBuffer<float> render (OBWavePlayer& player, int numSamples, bool waitEachBlock, int blockLength = block)
        {
            juce::AudioBuffer<float> result (2, numSamples);
            // The loop ends as soon as the player has no sound left, so the rest of the result has
            // to be silence already for two renders of an ended note to compare equal.
            result.clear();
            juce::AudioBuffer<float> out (2, blockLength);
            for (int done = 0; done < numSamples && player.hasSound(); done += blockLength)
            {
                // The wait comes before the block, so the read queued by the block before it is in
                // when its frames are needed. A player in memory mode skips it, so callers may
                // pass true for either kind.
                if (waitEachBlock && player.getEngineMode() == OBWavePlayer::streamingMode)
                    EXPECT_TRUE (waitForLoader (player));
                // The last block is shorter when numSamples is not a multiple of blockLength:
                // 12000 samples in blocks of 333 end with one of 12.
                const int n = juce::jmin (blockLength, numSamples - done);
                // Every bus is begun with this block's length before the player renders into it;
                // the samples compared come from bus 0, not from the out buffer.
                for (auto* bus : sampler().getBusRenderers())
                    bus->beginBlock (n);
                player.renderNextBlock (out, sampler().getBusRenderers(), 0, n, nullptr);
                for (int ch = 0; ch < 2; ++ch)
                    result.copyFrom (ch, done, sampler().getBusRenderer (0)->getBuffer(), ch, 0, n);
            }
            return result;
        }
    };
}

TEST_F (OBStreamingTest, MemoryAndStreamRenderTheSame)
{
    struct Case
    {
        const char* name;
        int frames, channels;
        int note;
        double tuning;
        int loopStart, loopEnd, crossfade;   // loopEnd < 0: no loop
        int length;                          // samples rendered
    };
    // The root is key 60, so note 100 plays about 10 times as fast and passes the 400-frame loop
    // in some 40 samples, many wraps in one render. At a ratio of 32, 100000 frames last 3125
    // samples, so that note ends within the 4000 rendered and its ending is compared too.
    const Case cases[] = {
        { "long sample at its own pitch",         60000, 2, 60, 0.0,  0,     -1,    0,    60000 },
        { "mono, a little sharp",                 50000, 1, 60, 0.37, 0,     -1,    0,    40000 },
        { "loop with crossfade, off-grid ratio",  40000, 2, 65, 0.5,  12000, 30000, 2000, 60000 },
        { "loop below the root",                  30000, 2, 48, 0.0,  9000,  21000, 500,  50000 },
        { "at the pitch cap to the end",          100000, 2, 127, 0.0, 0,    -1,    0,    4000 },
        { "looping at the pitch cap",             60000, 2, 124, 0.0, 10000, 50000, 3000, 12000 },
        { "a short loop at a high ratio",         20000, 2, 100, 0.0, 15000, 15400, 100,  8000 },
        { "a loop that fits in the preload",      20000, 2, 62,  0.0, 2000,  6000,  300,  30000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Spec spec;
        spec.frames = c.frames;
        spec.channels = c.channels;
        spec.bits = 24;
        const bool looping = c.loopEnd >= 0;
        // The pair differs only in where its frames come from. A case without a loop has loopEnd
        // -1, which is written as 0 with the loop switched off.
        auto [memorySound, streamSound] = makePair (spec, {
            { ids::tuning, c.tuning }, { ids::loopEnabled, looping ? "true" : "false" },
            { ids::loopStart, c.loopStart }, { ids::loopEnd, juce::jmax (0, c.loopEnd) },
            { ids::loopCrossfade, c.crossfade }, { ids::loopCrossfadeMode, "equal_power" } });

        auto memoryPlayer = sampler().getWavePlayer (0);
        auto streamPlayer = sampler().getWavePlayer (1);
        memoryPlayer->start (c.note, 1.0f, memorySound.get(), 0, sampler().nextStartSerial());
        streamPlayer->start (c.note, 1.0f, streamSound.get(), 0, sampler().nextStartSerial());
        // Without these two checks a streamed sound that fell back to memory mode would be
        // compared with itself and pass.
        ASSERT_EQ (memoryPlayer->getEngineMode(), OBWavePlayer::memoryMode);
        ASSERT_EQ (streamPlayer->getEngineMode(), OBWavePlayer::streamingMode);

        // One player is rendered to its end before the other begins, since both are read from bus
        // 0 and would mix if they played in the same blocks.
        const auto fromMemory = render (*memoryPlayer, c.length, false);
        const auto fromStream = render (*streamPlayer, c.length, true);

        float worst = 0.0f;
        int worstAt = -1;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.length; ++i)
            {
                const float d = std::abs (fromMemory.getSample (ch, i) - fromStream.getSample (ch, i));
                if (d > worst)
                {
                    worst = d;
                    worstAt = i;
                }
            }
        EXPECT_LT (worst, 1e-5f) << "at sample " << worstAt;
        // Two silent renders would also match, so the reference has to be audible.
        EXPECT_GT (fromMemory.getMagnitude (0, 0, c.length), 0.1f);
        EXPECT_EQ (memoryPlayer->hasSound(), streamPlayer->hasSound());   // both end, or both play on
        memoryPlayer->stop (false);
        streamPlayer->stop (false);
    }
}

TEST_F (OBStreamingTest, VectorAndScalarLoopsRenderTheSameFromMemoryAndStream)
{
    // Each vector build the processor runs against the scalar loop, through
    // whole players: the note's fade-in (gains that move frame by frame),
    // loop wraps with and without crossfades, a glide (an increment a
    // modulation step), blocks from 1 to 4,096 frames, sounds that end
    // inside a vector.
    const auto chosen = OBInterpolation::activeVariant();
    // Only the builds this processor can run are compared; the others are left out instead of
    // failing.
    std::vector<OBInterpolation::Variant> variants;
    for (auto v : { OBInterpolation::Variant::sse2, OBInterpolation::Variant::avx2 })
        if (OBInterpolation::isSupported (v))
            variants.push_back (v);
    // With no vector build to compare, the loops below would pass without testing anything.
    ASSERT_FALSE (variants.empty());

    struct Case
    {
        const char* name;
        double ratio;                        // the pitch ratio the note plays at
        int frames, loopStart, loopEnd, crossfade;   // loopEnd < 0: no loop
        int blockLength, length;
        float glideSeconds = 0.0f;
    };
    // Block lengths and loop points are chosen to fall unevenly. At ratio 7.3 a block of 7 samples
    // advances about 51 frames, just over the 50-frame loop, so wraps come about once a block. At
    // ratio 2 the 9001 frames run out near sample 4500, inside the second block of 4096.
    const Case cases[] = {
        { "two octaves down, looped",          0.25, 20000, 4000, 9000,  0,    512,  12000 },
        { "an octave down, crossfaded loop",   0.5,  20000, 3000, 11000, 1500, 64,   12000 },
        { "at its own pitch, single frames",   1.0,  20000, 0,    -1,    0,    1,    3000 },
        { "a fifth up, a short crossfade",     1.5,  30000, 5000, 9003,  333,  333,  12000 },
        { "an octave up to the end",           2.0,  9001,  0,    -1,    0,    4096, 12000 },
        { "off-grid ratio over a short loop",  7.3,  30000, 20000, 20050, 17,  7,    6000 },
        { "at the pitch cap, looped",          32.0, 60000, 10000, 50000, 3000, 256, 8000 },
        { "at the pitch cap to the end",       32.0, 40007, 0,    -1,    0,    64,   3000 },
        { "gliding up an octave",              2.0,  60000, 0,    -1,    0,    100,  12000, 0.1f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Spec spec;
        spec.frames = c.frames;
        spec.channels = 2;
        spec.bits = 24;
        const bool looping = c.loopEnd >= 0;
        // The ratio as a note above the root (60) and a tuning in semitones.
        const double semitones = 12.0 * std::log2 (c.ratio);
        // Rounding down keeps the tuning from 0 up to 1 semitone, below the root as well. Ratio
        // 1.5 is 7.02 semitones: note 67 and tuning 0.02. Ratio 0.25 is -24: note 36 and tuning 0.
        const int note = 60 + (int) std::floor (semitones);
        auto [memorySound, streamSound] = makePair (spec, {
            { ids::tuning, semitones - std::floor (semitones) }, { ids::loopEnabled, looping ? "true" : "false" },
            { ids::loopStart, c.loopStart }, { ids::loopEnd, juce::jmax (0, c.loopEnd) },
            { ids::loopCrossfade, c.crossfade }, { ids::loopCrossfadeMode, "equal_power" } });

        for (auto& sound : { memorySound, streamSound })
        {
            SCOPED_TRACE (sound == memorySound ? "memory" : "stream");
            // Renders the same note from its start with one variant, on the same player each time,
            // so that the interpolation loop is all that differs between two results.
            auto renderWith = [&] (OBInterpolation::Variant v)
            {
                EXPECT_TRUE (OBInterpolation::setVariant (v));
                auto player = sampler().getWavePlayer (0);
                player->setGlideTime (c.glideSeconds);
                // A glide starts an octave below the note: at ratio 2 it runs from key 60 to 72 in
                // 0.1 s. The other cases pass -1, and it is set back to -1 after the render so
                // that no glide carries over to the next run.
                player->setPreviousNote (c.glideSeconds > 0.0f ? note - 12 : -1);
                player->start (note, 1.0f, sound.get(), 0, sampler().nextStartSerial());
                auto rendered = render (*player, c.length, true, c.blockLength);
                // Read before stop(), which would otherwise decide the answer.
                const bool playsOn = player->hasSound();
                player->stop (false);
                player->setPreviousNote (-1);
                return std::pair { rendered, playsOn };
            };

            // The scalar reference is rendered anew for each sound, so memory is compared with
            // memory and stream with stream. Differences between the two sources stay out of it,
            // and the limit below can be 1e-6 instead of 1e-5.
            const auto [reference, referencePlaysOn] = renderWith (OBInterpolation::Variant::scalar);
            EXPECT_GT (reference.getMagnitude (0, 0, c.length), 0.1f);
            for (auto v : variants)
            {
                SCOPED_TRACE (OBInterpolation::variantName (v));
                const auto [vector, vectorPlaysOn] = renderWith (v);
                float worst = 0.0f;
                int worstAt = -1;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < c.length; ++i)
                        if (const float d = std::abs (vector.getSample (ch, i) - reference.getSample (ch, i)); ! (d <= worst))
                        {
                            worst = d;
                            worstAt = i;
                        }
                EXPECT_LE (worst, 1e-6f) << "at sample " << worstAt;
                EXPECT_EQ (vectorPlaysOn, referencePlaysOn);
            }
        }
    }
    // The variant is set for the whole program, not for one player, so the one in use before is
    // put back for the tests that follow.
    OBInterpolation::setVariant (chosen);
}

TEST_F (OBStreamingTest, ALateReadCostsOnlyTheFramesItMissed)
{
    Spec spec;
    spec.frames = 80000;
    spec.bits = 24;
    auto [memorySound, streamSound] = makePair (spec, {});
    auto memoryPlayer = sampler().getWavePlayer (0);
    auto streamPlayer = sampler().getWavePlayer (1);
    memoryPlayer->start (60, 1.0f, memorySound.get(), 0, sampler().nextStartSerial());
    streamPlayer->start (60, 1.0f, streamSound.get(), 0, sampler().nextStartSerial());
    const auto reference = render (*memoryPlayer, 40000, false);
    // The first read must be in before the file is locked; the count of frames that can still play
    // during the stall includes that full read buffer.
    ASSERT_TRUE (waitForLoader (*streamPlayer));

    auto& status = processor->getEngineStatus();
    // The count runs on across blocks, so only its growth during the stall is checked.
    const int notReadyBefore = status.streamNotReadyBlocks.load();
    constexpr int stalledBlocks = 150;   // past the preload and the first read buffer

    // Declared outside the block below so that the stalled render outlives the lock, which must be
    // released before the loader is waited for.
    juce::AudioBuffer<float> stalled, recovered;
    {
        // Holding the file's lock keeps the loader's next read from finishing;
        // rendering must not wait for it.
        const juce::ScopedLock hold (streamSound->getFile()->getLock());
        // No waiting here: the loader cannot finish while this thread holds the lock, so each wait
        // would run to its time-out.
        stalled = render (*streamPlayer, stalledBlocks * block, false);
    }
    EXPECT_GT (status.streamNotReadyBlocks.load(), notReadyBefore);

    // What played before the stall matches; what could not be read is silence.
    // (A streamed sound's preload is never shorter than a read buffer.)
    const int bufferFrames = streamPlayer->getLoader().getReadBufferSize();
    ASSERT_GE (bufferFrames, readFrames);
    // At the root key one output sample uses one frame, so the sound runs out after the preload
    // plus one read buffer. The 8 samples on each side of that point are not checked.
    const int firstSilent = juce::jmax (preloadFrames, readFrames) + bufferFrames;
    for (int i = 64; i < firstSilent - 8; ++i)
        ASSERT_NEAR (stalled.getSample (0, i), reference.getSample (0, i), 1e-5f) << i;
    EXPECT_EQ (stalled.getMagnitude (0, firstSilent + 8, stalledBlocks * block - firstSilent - 8), 0.0f);

    // Once the read is in, playback is back in step with its own position.
    ASSERT_TRUE (waitForLoader (*streamPlayer));
    // Continues the same note. Its position must have moved on through the silence, so sample i
    // here is sample 150 * block + i of the reference, not the first frame that was missed.
    recovered = render (*streamPlayer, 20 * block, true);
    const int offset = stalledBlocks * block;
    int mismatches = 0;
    for (int i = 8; i < 20 * block; ++i)
        if (std::abs (recovered.getSample (0, i) - reference.getSample (0, offset + i)) > 1e-5f)
            ++mismatches;
    EXPECT_EQ (mismatches, 0);
    memoryPlayer->stop (false);
    streamPlayer->stop (false);
}

TEST_F (OBStreamingTest, OfflineBlocksThatReadMoreThanAReadBufferHoldsRenderAsFromMemory)
{
    // Blocks this long this far up read more frames each than the read buffer
    // size set (8192): every one must still play the frames memory plays, from
    // the first block (past the preload) to the last.
    struct Case
    {
        int blockLength, note, blocks;
    };
    const Case cases[] = {
        { 512,  120, 12 },   // 16384 frames a block
        { 1024, 108, 12 },
        { 2048, 120, 6 },    // 65536 frames a block
        { 4096, 96,  8 },
    };

    // Offline, neither render below waits for the loader, so the streaming player itself must see
    // to it that each block has its frames.
    processor->setNonRealtime (true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("block " + juce::String (c.blockLength) + ", note " + juce::String (c.note));
        sampler().prepareToPlay (hostRate, c.blockLength);
        const int length = c.blockLength * c.blocks;
        const double ratio = std::pow (2.0, (c.note - 60) / 12.0);

        Spec spec;
        // Long enough that the note cannot end early: 12 blocks of 512 at ratio 32 read 196608
        // frames, and 4000 more follow.
        spec.frames = (int) (ratio * length) + 4000;
        spec.bits = 24;
        auto [memorySound, streamSound] = makePair (spec, {});
        auto memoryPlayer = sampler().getWavePlayer (0);
        auto streamPlayer = sampler().getWavePlayer (1);
        // The read buffer must have grown with the block length given to prepareToPlay, to at
        // least two blocks' worth of frames: 2 * 32 * 512 = 32768 in the first case.
        EXPECT_GE (streamPlayer->getLoader().getReadBufferSize(), 2 * (int) ratio * c.blockLength);
        memoryPlayer->start (c.note, 1.0f, memorySound.get(), 0, sampler().nextStartSerial());
        streamPlayer->start (c.note, 1.0f, streamSound.get(), 0, sampler().nextStartSerial());
        ASSERT_EQ (streamPlayer->getEngineMode(), OBWavePlayer::streamingMode);

        const auto fromMemory = render (*memoryPlayer, length, false, c.blockLength);
        const auto fromStream = render (*streamPlayer, length, false, c.blockLength);
        // The last block has to be audible, or a note that had already ended would match as
        // silence.
        ASSERT_GT (fromMemory.getMagnitude (0, length - c.blockLength, c.blockLength), 0.1f);

        // Holds the number of the first block that differs, which shows whether the fault lies at
        // the preload or at a later read; -1 means none.
        int firstBadBlock = -1;
        for (int b = 0; b < c.blocks && firstBadBlock < 0; ++b)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = b * c.blockLength; i < (b + 1) * c.blockLength; ++i)
                    if (std::abs (fromMemory.getSample (ch, i) - fromStream.getSample (ch, i)) > 1e-5f)
                        firstBadBlock = b;
        EXPECT_EQ (firstBadBlock, -1);
        memoryPlayer->stop (false);
        streamPlayer->stop (false);
    }
}

TEST (OBStreamingPool, AJobAddedWhileItRunsRunsOnceMoreAndTheThreadsAreWaitedFor)
{
    // Reports that it has started and then blocks until released, which lets the test act on the
    // pool while the job is certain to be running.
    struct Job : public juce::ThreadPoolJob
    {
        Job() : juce::ThreadPoolJob ("SampleLoader") {}
        JobStatus runJob() override
        {
            ++runs;
            started.signal();
            release.wait (5000);
            return jobHasFinished;
        }
        std::atomic<int> runs { 0 };
        // release is a manual-reset event: once signalled it stays so, and the second run passes
        // it without waiting.
        juce::WaitableEvent started, release { true };
    };

    // Declared before the pool so that it outlives the pool's threads, which end with the inner
    // scope.
    Job job;
    {
        OBStreamingPool pool (2, "WavePlayers");
        EXPECT_EQ (pool.getThreadName (1), "WavePlayers");
        pool.addJob (&job);
        ASSERT_TRUE (job.started.wait (5000));
        EXPECT_TRUE (pool.isJobRunning (&job));

        // Asked again while it runs (its read has not ended yet): not lost.
        pool.addJob (&job);
        // Two requests during one run are met by a single further run, hence 2 runs in all and not
        // 3.
        pool.addJob (&job);
        job.release.signal();
        // The count reaches 2 when the second run begins, so the loop also waits until the pool
        // has let go of the job.
        for (int i = 0; i < 5000 && (job.runs.load() < 2 || pool.contains (&job)); ++i)
            juce::Thread::sleep (1);
        EXPECT_EQ (job.runs.load(), 2);
        EXPECT_FALSE (pool.contains (&job));
    }
}

// A project of many instances has one pool of a thread a processor in each:
// each read the audio thread queues wakes one idle thread of its pool, not
// every one of them (which then goes back to sleep at once).
TEST (OBStreamingPool, EachJobAddedWakesOneIdleThread)
{
    struct Job : public juce::ThreadPoolJob
    {
        Job() : juce::ThreadPoolJob ("SampleLoader") {}
        JobStatus runJob() override { ++runs; return jobHasFinished; }
        std::atomic<int> runs { 0 };
    };

    // The threads are found again by this name. Linux keeps 15 characters of a thread's name, so a
    // longer one would not match.
    const juce::String name ("WakeOneCheck");
    // Sums the voluntary context switches of the pool's threads, as Linux reports them. A thread
    // that is woken and goes back to sleep adds one, even if it found no job.
    const auto wakeUps = [&name]
    {
        long total = 0;
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            if (task.getChildFile ("comm").loadFileAsString().trim() == name)
                for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
                    if (line.startsWith ("voluntary_ctxt_switches:"))
                        total += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        return total;
    };

    constexpr int threads = 8, jobs = 100;
    Job job;
    OBStreamingPool pool (threads, name);
    juce::Thread::sleep (50);   // every thread started and waiting

    // Taken after the pause, so the threads' start-up is not counted.
    const long before = wakeUps();
    for (int i = 0; i < jobs; ++i)
    {
        pool.addJob (&job);
        // Waits for run i + 1 before adding the job again; requests made while it still runs would
        // be merged and the total would fall short of 100.
        for (int waited = 0; waited < 5000 && job.runs.load() <= i; ++waited)
            juce::Thread::sleep (1);
    }
    // With 8 threads and 100 jobs, waking all the idle ones would give 700 or more, well clear of
    // the limit of 300.
    const long woken = wakeUps() - before;

    EXPECT_EQ (job.runs.load(), jobs);
    // About one a job (and the threads' own time-outs): waking every idle
    // thread would be at least threads - 1 a job.
    EXPECT_LT (woken, 3 * jobs);
}

// The audio device changes its buffer size while a streamed note plays (the
// standalone program's audio settings, a JACK server restarted with another
// period): preparing again ends the notes in play, and the next note streams
// at the new size as the same note played from memory does.
TEST_F (OBStreamingTest, NotesStreamAfterTheDeviceChangesItsBufferSize)
{
    Spec spec;
    // Outlasts both parts at the root key: the longer first part takes 40 * 2048 = 81920 frames,
    // and the second starts again from the beginning and takes 40000.
    spec.frames = 200000;
    spec.channels = 2;
    spec.bits = 24;
    auto [memorySound, streamSound] = makePair (spec, {});

    struct Case { int firstBlock, secondBlock; };
    // One change to a larger block and one to a much smaller one, since read buffers sized for the
    // old length could be wrong either way.
    for (auto c : { Case { block, 2048 }, Case { 2048, 32 } })
    {
        SCOPED_TRACE (std::to_string (c.firstBlock) + " then " + std::to_string (c.secondBlock));
        sampler().prepareToPlay (hostRate, c.firstBlock);
        auto memoryPlayer = sampler().getWavePlayer (0);
        auto streamPlayer = sampler().getWavePlayer (1);
        memoryPlayer->start (60, 1.0f, memorySound.get(), 0, sampler().nextStartSerial());
        streamPlayer->start (60, 1.0f, streamSound.get(), 0, sampler().nextStartSerial());
        ASSERT_EQ (streamPlayer->getEngineMode(), OBWavePlayer::streamingMode);

        const int before = c.firstBlock * 40;
        // These renders are not compared; they only bring both notes well into the sound, so that
        // the stream is reading when the size changes.
        render (*memoryPlayer, before, false, c.firstBlock);
        render (*streamPlayer, before, true, c.firstBlock);

        // Called with both notes still playing and no stop() before it. The same two players are
        // then started again, so nothing from the old notes may show in the new ones.
        sampler().prepareToPlay (hostRate, c.secondBlock);
        memoryPlayer->start (60, 1.0f, memorySound.get(), 0, sampler().nextStartSerial());
        streamPlayer->start (60, 1.0f, streamSound.get(), 0, sampler().nextStartSerial());
        ASSERT_EQ (streamPlayer->getEngineMode(), OBWavePlayer::streamingMode);
        const int after = 40000;
        const auto fromMemory = render (*memoryPlayer, after, false, c.secondBlock);
        const auto fromStream = render (*streamPlayer, after, true, c.secondBlock);

        ASSERT_TRUE (memoryPlayer->hasSound());
        EXPECT_TRUE (streamPlayer->hasSound());
        // The end of the render is checked for sound because a stream that stalled after its
        // preload would be silent there.
        EXPECT_GT (fromStream.getMagnitude (0, after - 4096, 4096), 0.1f);
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < after; ++i)
                worst = juce::jmax (worst, std::abs (fromMemory.getSample (ch, i) - fromStream.getSample (ch, i)));
        EXPECT_LT (worst, 1e-5f);
        memoryPlayer->stop (false);
        streamPlayer->stop (false);
    }
}
