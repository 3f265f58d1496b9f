// Disk streaming under load, for the thread sanitizer as much as for the
// results: many streamed players start, end and restart from one thread while
// a deliberately slow streaming pool reads for them, and each streamed player
// is compared frame by frame with a twin that plays the same sample from
// memory in step with it.
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>

#include "engine/OBMessageThreadWork.h"
#include "engine/OBMPESampler.h"
#include "engine/OBWavePlayer.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBEngineStatusCounters.h"
#include "support/OBEngineTestSupport.h"
#include "support/OBProcessorTestSupport.h"
#include "support/OBStreamingTestSupport.h"
#include "support/OBTestSamples.h"

using namespace OBTestSamples;
namespace ids = OBIdentifiers;

namespace
{
    using namespace obtest::streaming;

    constexpr float tolerance = 1e-5f;

    // How the frames of one streamed note compared with its memory twin.
    //   match: both channels equal the twin's;
    //   silent: both channels exactly zero (the frames were not ready);
    //   odd: anything else. A frame that interpolates between a frame that
    //   was read and one that was not is odd, so odd frames come in short
    //   runs at the edges of silent stretches; a stale or replayed buffer
    //   shows as a long run of them.
    struct NoteCheck
    {
        enum Kind { match, silent, odd };

        double ratio = 1.0;
        int frames = 0, matched = 0, silentFrames = 0, oddFrames = 0;
        int silentRuns = 0, oddRun = 0, longestOddRun = 0, worstOddAt = -1;
        Kind previous = match;

        void add (float s0, float s1, float m0, float m1)
        {
            Kind k = odd;
            if (std::abs (s0 - m0) <= tolerance && std::abs (s1 - m1) <= tolerance)
                k = match;
            else if (s0 == 0.0f && s1 == 0.0f)
                k = silent;

            if (k == silent && previous != silent)
                ++silentRuns;
            if (k == odd)
            {
                ++oddFrames;
                if (++oddRun > longestOddRun)
                {
                    longestOddRun = oddRun;
                    worstOddAt = frames;
                }
            }
            else
            {
                oddRun = 0;
            }
            matched += k == match ? 1 : 0;
            silentFrames += k == silent ? 1 : 0;
            previous = k;
            ++frames;
        }

        // Output frames that can straddle one edge of a silent stretch: one
        // per source frame step, more when the note plays below its root.
        int framesPerEdge() const { return (int) std::ceil (1.0 / ratio) + 1; }

        bool onlyEdgesAreOdd() const
        {
            return longestOddRun <= 2 * framesPerEdge()
                && oddFrames <= (2 * silentRuns + 1) * framesPerEdge();
        }
    };

    std::ostream& operator<< (std::ostream& os, const NoteCheck& c)
    {
        return os << "ratio " << c.ratio << ", " << c.frames << " frames: " << c.matched << " matched, "
                  << c.silentFrames << " silent in " << c.silentRuns << " runs, " << c.oddFrames
                  << " odd (longest run " << c.longestOddRun << " ending at frame " << c.worstOddAt << ")";
    }

    struct OBStreamingStressTest : public obtest::StreamingFixture {};

    // Waits (a few seconds at most) until the pool has no job queued or running.
    bool waitUntilIdle (OBStreamingPool& pool)
    {
        for (int i = 0; i < 20000 && pool.getNumJobs() > 0; ++i)
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        return pool.getNumJobs() == 0;
    }

    // One pair of players: a streamed one and its memory twin, started,
    // stopped and rendered together.
    struct Slot
    {
        OBWavePlayer::Ptr memory, stream;
        NoteCheck check;
        int warmUp = 0;   // frames not compared after a catch-up starts
        int notes = 0;
    };
}

TEST_F (OBStreamingStressTest, ManyStreamsOnASlowPoolPlaySilenceOrTheRightFramesAndCatchUp)
{
    struct Kind
    {
        int frames, channels;
        double tuning;
        int loopStart, loopEnd, crossfade;   // loopEnd < 0: no loop
        bool envelope;                       // a short release on note-off
    };
    const Kind kinds[] = {
        { 60000, 2, 0.0,  0,     -1,    0,    false },
        { 40000, 1, 0.37, 0,     -1,    0,    false },
        { 40000, 2, 0.5,  12000, 30000, 2000, false },
        { 20000, 2, 0.0,  15000, 15400, 100,  false },
        { 20000, 2, 0.0,  2000,  6000,  300,  false },
        { 50000, 2, 0.0,  0,     -1,    0,    true  },
    };
    std::vector<std::pair<OBSamplerSound::Ptr, OBSamplerSound::Ptr>> pairs;
    for (const auto& k : kinds)
    {
        Spec spec;
        spec.frames = k.frames;
        spec.channels = k.channels;
        spec.bits = 24;
        const bool looping = k.loopEnd >= 0;
        pairs.push_back (makePair (spec, {
            { ids::tuning, k.tuning }, { ids::loopEnabled, looping ? "true" : "false" },
            { ids::loopStart, k.loopStart }, { ids::loopEnd, juce::jmax (0, k.loopEnd) },
            { ids::loopCrossfade, k.crossfade }, { ids::loopCrossfadeMode, "equal_power" },
            { ids::ampEnvEnabled, k.envelope ? "true" : "false" }, { ids::release, 0.03 } }));
    }
    // Below the root, at it, off the grid, and up to the pitch cap.
    const int notes[] = { 48, 60, 61, 67, 72, 84, 96, 108, 120, 127 };

    constexpr int numSlots = 16;
    ASSERT_GE (sampler().getNumWavePlayers(), 2 * numSlots);
    std::vector<Slot> slots (numSlots);
    for (int i = 0; i < numSlots; ++i)
    {
        slots[(size_t) i].memory = sampler().getWavePlayer (2 * i);
        slots[(size_t) i].stream = sampler().getWavePlayer (2 * i + 1);
    }

    auto pool = sampler().getStreamingPool();
    ASSERT_NE (pool, nullptr);
    auto& status = processor->getEngineStatus();
    std::mt19937 random (20261219);
    auto chance = [&] (int percent) { return (int) (random() % 100) < percent; };

    // Under load a note may play silence where its frames were not ready;
    // once reads are waited for (strict), every frame must match.
    bool strict = false;
    int failures = 0;   // reported notes, so a broken run does not print thousands
    auto finishNote = [&] (Slot& slot)
    {
        const bool good = strict ? slot.check.matched == slot.check.frames : slot.check.onlyEdgesAreOdd();
        if (! good && ++failures <= 5)
            ADD_FAILURE() << (strict ? "caught up: " : "under load: ") << "note " << slot.notes << ": " << slot.check;
        slot.check = {};
    };

    auto startNote = [&] (Slot& slot)
    {
        const auto& pair = pairs[random() % pairs.size()];
        const int note = notes[random() % std::size (notes)];
        finishNote (slot);
        slot.memory->stop (false);
        slot.stream->stop (false);
        slot.memory->start (note, 1.0f, pair.first.get(), 0, sampler().nextStartSerial());
        slot.stream->start (note, 1.0f, pair.second.get(), 0, sampler().nextStartSerial());
        ASSERT_EQ (slot.memory->getEngineMode(), OBWavePlayer::memoryMode);
        ASSERT_EQ (slot.stream->getEngineMode(), OBWavePlayer::streamingMode);
        slot.check.ratio = juce::jmin ((double) OBWavePlayer::maxPitchRatio,
                                       std::pow (2.0, (note - 60 + pair.second->getTuning()) / 12.0));
        slot.warmUp = 0;
        ++slot.notes;
    };

    // Renders one block of both players of a slot and compares them. A pair
    // where only one of the two has ended is a failure: a stream ends where
    // its position ends, whatever it could read.
    juce::AudioBuffer<float> out (2, block), fromMemory (2, block);
    int endedApart = 0;
    auto renderSlot = [&] (Slot& slot)
    {
        if (! slot.memory->hasSound() && ! slot.stream->hasSound())
            return;
        auto& buses = sampler().getBusRenderers();
        auto renderOne = [&] (OBWavePlayer& player, juce::AudioBuffer<float>& into)
        {
            for (auto* bus : buses)
                bus->beginBlock (block);
            player.renderNextBlock (out, buses, 0, block, nullptr);
            for (int ch = 0; ch < 2; ++ch)
                into.copyFrom (ch, 0, sampler().getBusRenderer (0)->getBuffer(), ch, 0, block);
        };
        juce::AudioBuffer<float> fromStream (2, block);
        renderOne (*slot.memory, fromMemory);
        renderOne (*slot.stream, fromStream);
        for (int i = 0; i < block; ++i)
        {
            if (slot.warmUp > 0)
            {
                --slot.warmUp;
                continue;
            }
            slot.check.add (fromStream.getSample (0, i), fromStream.getSample (1, i),
                            fromMemory.getSample (0, i), fromMemory.getSample (1, i));
        }
        if (slot.memory->hasSound() != slot.stream->hasSound())
        {
            ++endedApart;
            slot.memory->stop (false);
            slot.stream->stop (false);
        }
        if (! slot.stream->hasSound())
            finishNote (slot);
    };

    //==========================================================================
    // Under load: the pool waits before every read, the audio thread keeps a
    // changing set of notes going and renders at an uneven pace, so reads come
    // in time, late or very late. A second thread plays the message thread:
    // it watches the engine status and varies how slow the "disk" is.
    const int notReadyBefore = status.streamNotReadyBlocks.load();
    std::atomic<bool> loadDone { false };
    std::thread messageThread ([&]
    {
        const int delays[] = { 1500, 4000, 300, 2500 };
        int seen = 0;
        for (int i = 0; ! loadDone.load(); ++i)
        {
            pool->setJobDelayMicroseconds (delays[i % 4]);
            const int now = status.streamNotReadyBlocks.load();
            EXPECT_GE (now, seen);   // a count only grows
            seen = now;
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    });
    pool->setJobDelayMicroseconds (1500);

    constexpr int loadBlocks = 700;
    for (int b = 0; b < loadBlocks; ++b)
    {
        for (auto& slot : slots)
        {
            const bool playing = slot.stream->hasSound();
            if (! playing)
            {
                if (chance (20))
                    startNote (slot);
            }
            else if (chance (2))
            {
                startNote (slot);   // a new note on the same players, reads still in flight
            }
            else if (chance (2))
            {
                slot.memory->stop (true);   // a release where the sound has an envelope
                slot.stream->stop (true);
            }
            else if (chance (1))
            {
                finishNote (slot);
                slot.memory->stop (false);
                slot.stream->stop (false);
            }
            renderSlot (slot);
        }
        if (chance (50))
            std::this_thread::sleep_for (std::chrono::microseconds (random() % 400));
    }
    loadDone = true;
    messageThread.join();
    EXPECT_GT (status.streamNotReadyBlocks.load(), notReadyBefore) << "the slowed pool never made a stream wait";
    EXPECT_EQ (endedApart, 0);

    //==========================================================================
    // The pool at full speed and every read waited for: the notes that were
    // playing catch up within a few blocks, new notes match from their first
    // frame, and every non-looped note ends with its twin.
    pool->setJobDelayMicroseconds (0);
    for (auto& slot : slots)
    {
        if (slot.stream->hasSound())
        {
            finishNote (slot);
            slot.warmUp = 4 * block;
        }
        else
        {
            startNote (slot);
        }
    }
    strict = true;

    auto allLoadersReady = [&]
    {
        for (int i = 0; i < 20000; ++i)
        {
            bool pending = false;
            for (auto& slot : slots)
                pending = pending || (slot.stream->hasSound() && slot.stream->getLoader().isReadPending());
            if (! pending)
                return true;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
        return false;
    };

    const int notReadyAfterLoad = status.streamNotReadyBlocks.load();
    for (int b = 0; b < 120; ++b)
    {
        ASSERT_TRUE (allLoadersReady());
        for (auto& slot : slots)
            renderSlot (slot);
    }
    for (auto& slot : slots)
    {
        finishNote (slot);
        slot.memory->stop (false);
        slot.stream->stop (false);
    }
    EXPECT_EQ (endedApart, 0);
    // Warming up may still wait once or twice per note; after that, never.
    EXPECT_LE (status.streamNotReadyBlocks.load() - notReadyAfterLoad, 2 * numSlots);
}

// The same through the whole audio road: two processors get the same notes,
// one at a time, one playing from memory and one streaming from a slowed
// pool. Each block of the streamed output is the memory one, silence where
// reads were late, or the edges between the two; the two hold the same
// number of players busy at every block.
TEST (OBStreamingStressProcessorTest, NotesThroughTheProcessorOnASlowPool)
{
    constexpr int blockSize = 256;
    obtest::EngineFixture memory ("stress_memory", hostRate, blockSize), streamed ("stress_streamed", hostRate, blockSize);
    const juce::String preset = "<groups><group><sample path=\"a.wav\" attack=\"0\" release=\"0\"/></group></groups>";
    for (auto* f : { &memory, &streamed })
    {
        f->writeSample ("a.wav", 120000, wobble);
        f->sampler().setPreloadBufferSize (preloadFrames);
        f->sampler().setReadBufferSize (readFrames);
        ASSERT_TRUE (f->load (preset, f == &memory ? 1 : 2));
        f->sampler().applyBufferSettings();
    }
    auto pool = streamed.sampler().getStreamingPool();
    ASSERT_NE (pool, nullptr);
    auto& status = streamed.processor->getEngineStatus();
    const int notReadyBefore = status.streamNotReadyBlocks.load();
    pool->setJobDelayMicroseconds (3000);

    const int notes[] = { 72, 96, 48, 108, 60, 120, 84, 127, 67 };
    int busyApart = 0;
    for (const int note : notes)
    {
        SCOPED_TRACE ("note " + std::to_string (note));
        NoteCheck check;
        check.ratio = juce::jmin ((double) OBWavePlayer::maxPitchRatio, std::pow (2.0, (note - 60) / 12.0));
        for (auto* f : { &memory, &streamed })
            f->noteOn (note, 100);
        for (int b = 0; b < 24; ++b)
        {
            if (b == 20)
                for (auto* f : { &memory, &streamed })
                    f->noteOff (note);
            const auto fromMemory = memory.render();
            const auto fromStream = streamed.render();
            for (int i = 0; i < blockSize; ++i)
                check.add (fromStream.getSample (0, i), fromStream.getSample (1, i),
                           fromMemory.getSample (0, i), fromMemory.getSample (1, i));
            busyApart += memory.busyPlayers() != streamed.busyPlayers() ? 1 : 0;
        }
        EXPECT_TRUE (check.onlyEdgesAreOdd()) << check;
        EXPECT_EQ (memory.busyPlayers(), 0);
    }
    EXPECT_EQ (busyApart, 0);
    EXPECT_GT (status.streamNotReadyBlocks.load(), notReadyBefore);

    // Back at full speed, with every read in before its block, the streamed
    // processor plays exactly what the memory one does.
    pool->setJobDelayMicroseconds (0);
    NoteCheck check;
    for (auto* f : { &memory, &streamed })
        f->noteOn (100, 100);
    auto readsAreIn = [&]
    {
        for (int i = 0; i < streamed.sampler().getNumWavePlayers(); ++i)
            if (auto player = streamed.sampler().getWavePlayer (i); player != nullptr && player->hasSound())
                for (int k = 0; k < 20000 && player->getLoader().isReadPending(); ++k)
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
    };
    for (int b = 0; b < 12; ++b)
    {
        readsAreIn();
        const auto fromMemory = memory.render();
        const auto fromStream = streamed.render();
        for (int i = 0; i < blockSize; ++i)
            check.add (fromStream.getSample (0, i), fromStream.getSample (1, i),
                       fromMemory.getSample (0, i), fromMemory.getSample (1, i));
    }
    EXPECT_EQ (check.matched, check.frames) << check;
    EXPECT_GT (memory.render().getMagnitude (0, 0, blockSize), 0.01f);

    // No read may outlive the sounds (see the fixture above).
    waitUntilIdle (*pool);
}

// Short samples: shorter than one block, than the preload and than one read
// buffer (the preload of a streamed sound is never shorter than a read
// buffer), at pitch ratios from 0.5 to the cap, looped and not, each struck
// twice on the same player against its memory twin. The pool waits before
// every job, so the first read of a short note runs only after the note has
// ended: once it has, the loader must hold no read pending, or whatever waits
// for reads (the offline renderer does before every block) waits for ever.
TEST_F (OBStreamingStressTest, ShortSamplesAtEveryRatioMatchTheirTwinsAndLeaveNoReadPending)
{
    struct Length { const char* name; int frames; };
    const Length lengths[] = {
        { "shorter than one block", 100 },
        { "a drum hit", 672 },
        { "shorter than the preload", 3000 },
        { "just shorter than a read buffer", readFrames - 10 },
        { "a little longer than the preload", readFrames + 700 },
    };
    // Below the root, at it, off the grid, an octave up, three octaves up, the cap.
    const int notes[] = { 48, 60, 67, 72, 96, 127 };

    auto pool = sampler().getStreamingPool();
    ASSERT_NE (pool, nullptr);
    pool->setJobDelayMicroseconds (400);

    auto memoryPlayer = sampler().getWavePlayer (0);
    auto streamPlayer = sampler().getWavePlayer (1);
    juce::AudioBuffer<float> out (2, block), fromMemory (2, block), fromStream (2, block);
    auto renderOne = [&] (OBWavePlayer& player, juce::AudioBuffer<float>& into)
    {
        auto& buses = sampler().getBusRenderers();
        for (auto* bus : buses)
            bus->beginBlock (block);
        player.renderNextBlock (out, buses, 0, block, nullptr);
        for (int ch = 0; ch < 2; ++ch)
            into.copyFrom (ch, 0, sampler().getBusRenderer (0)->getBuffer(), ch, 0, block);
    };

    for (const auto& length : lengths)
        for (const bool looped : { false, true })
        {
            Spec spec;
            spec.frames = length.frames;
            spec.bits = 24;
            const int loopStart = length.frames / 4, loopEnd = length.frames * 3 / 4;
            auto [memorySound, streamSound] = makePair (spec, {
                { ids::loopEnabled, looped ? "true" : "false" }, { ids::loopStart, loopStart },
                { ids::loopEnd, loopEnd }, { ids::loopCrossfade, juce::jmin (16, length.frames / 8) } });

            for (const int note : notes)
                for (int strike = 0; strike < 2; ++strike)
                {
                    SCOPED_TRACE (juce::String (length.name) + (looped ? ", looped" : "") + ", note "
                                  + juce::String (note) + ", strike " + juce::String (strike + 1));
                    memoryPlayer->start (note, 1.0f, memorySound.get(), 0, sampler().nextStartSerial());
                    streamPlayer->start (note, 1.0f, streamSound.get(), 0, sampler().nextStartSerial());
                    ASSERT_EQ (streamPlayer->getEngineMode(), OBWavePlayer::streamingMode);

                    // Every read in before its block, as the offline renderer
                    // waits for them: then every frame matches.
                    float worst = 0.0f, loudest = 0.0f;
                    const int maxBlocks = looped ? 60 : 1000;
                    for (int b = 0; b < maxBlocks && memoryPlayer->hasSound(); ++b)
                    {
                        ASSERT_TRUE (waitUntilIdle (*pool));
                        renderOne (*memoryPlayer, fromMemory);
                        renderOne (*streamPlayer, fromStream);
                        for (int ch = 0; ch < 2; ++ch)
                            for (int i = 0; i < block; ++i)
                                worst = juce::jmax (worst, std::abs (fromMemory.getSample (ch, i) - fromStream.getSample (ch, i)));
                        loudest = juce::jmax (loudest, fromMemory.getMagnitude (0, 0, block));
                        ASSERT_EQ (memoryPlayer->hasSound(), streamPlayer->hasSound()) << "block " << b;
                    }
                    EXPECT_LT (worst, 1e-5f);
                    EXPECT_GT (loudest, 0.0f);
                    EXPECT_EQ (memoryPlayer->hasSound(), looped);

                    memoryPlayer->stop (false);
                    streamPlayer->stop (false);
                    ASSERT_TRUE (waitUntilIdle (*pool));
                    EXPECT_FALSE (streamPlayer->getLoader().isReadPending());
                }
        }
    pool->setJobDelayMicroseconds (0);
}

// The same through the processor, as the offline renderer plays it with
// disk streaming: a short hit struck an octave up over and over, each hit
// ending inside the block it starts in. With every read waited for, the
// streamed output is the memory one, and no loader is left waiting.
TEST (OBStreamingStressProcessorTest, ShortHitsAnOctaveUpLeaveNoReadPending)
{
    constexpr int blockSize = 512;
    obtest::EngineFixture memory ("short_memory", hostRate, blockSize), streamed ("short_streamed", hostRate, blockSize);
    const juce::String preset = "<groups><group><sample path=\"hit.wav\" rootNote=\"60\" ampEnvEnabled=\"false\"/></group></groups>";
    for (auto* f : { &memory, &streamed })
    {
        f->writeSample ("hit.wav", 672, wobble);
        ASSERT_TRUE (f->load (preset, f == &memory ? 1 : 2));
    }
    auto pool = streamed.sampler().getStreamingPool();
    ASSERT_NE (pool, nullptr);
    pool->setJobDelayMicroseconds (400);

    float worst = 0.0f, loudest = 0.0f;
    for (int hit = 0; hit < 12; ++hit)
    {
        for (auto* f : { &memory, &streamed })
        {
            f->noteOn (72, 100, 1, (hit * 37) % blockSize);
            f->noteOff (72, 1, blockSize - 1);
        }
        for (int b = 0; b < 2; ++b)
        {
            ASSERT_TRUE (waitUntilIdle (*pool));
            const auto fromMemory = memory.render();
            const auto fromStream = streamed.render();
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    worst = juce::jmax (worst, std::abs (fromMemory.getSample (ch, i) - fromStream.getSample (ch, i)));
            loudest = juce::jmax (loudest, fromMemory.getMagnitude (0, 0, blockSize));
        }
        EXPECT_EQ (streamed.busyPlayers(), 0);
        ASSERT_TRUE (waitUntilIdle (*pool));
        for (int p = 0; p < streamed.sampler().getNumWavePlayers(); ++p)
            if (auto player = streamed.sampler().getWavePlayer (p))
                EXPECT_FALSE (player->getLoader().isReadPending()) << "hit " << hit << ", player " << p;
    }
    EXPECT_LT (worst, 1e-5f);
    EXPECT_GT (loudest, 0.05f);
    pool->setJobDelayMicroseconds (0);
}
