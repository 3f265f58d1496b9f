/*
 * Renders notes through a single player of a real processor's sampler and compares the output,
 * sample by sample, with values worked out from the test signal, the pan gains and the fades. The
 * fixture builds a processor on its own settings file and a folder for the running test. A test
 * then writes a wave file and loads it as a sound, starts player 0 on it, and renders blocks into
 * the bus renderers and a host buffer. The player is shared between the cases of a test, so a note
 * has to end or be stopped before the next one starts.
 */
#include <gtest/gtest.h>
#include <cmath>

#include "engine/OBMessageThreadWork.h"
#include "engine/OBMPESampler.h"
#include "engine/OBWavePlayer.h"
#include "processor/OBAudioProcessor.h"
#include "effects/OBFilterProcessor.h"
#include "effects/OBOnePoleLowPassFilterProcessor.h"
#include "support/OBModelTestSupport.h"
#include "support/OBProcessorTestSupport.h"
#include "support/OBTestSamples.h"

using namespace OBTestSamples;
namespace ids = OBIdentifiers;

namespace
{
    constexpr double hostRate = 44100.0;
    constexpr int blockSize = 256;
    // sin (pi / 4) is about 0.7071, the equal-power gain of either side at centre. Its cube, about
    // 0.3536, scales each side of a sound with centred pans, so a constant 0.5 comes out at about
    // 0.1768.
    const float quarter = std::sin (juce::MathConstants<float>::pi / 4.0f);
    // Group, instrument and sound pan, each centred: three equal-power halves.
    const float centreGain = quarter * quarter * quarter;

    struct OBWavePlayerTest : public ::testing::Test
    {
        // Gets the engine into a known state before the test's own code runs. The settings file is
        // written before the processor is created, and the assertion ends the set-up early if the
        // sampler did not come up in mode 1.
        void SetUp() override
        {
            obtest::writeGlobalSettings ({ { "sampleEngineAutoMode", "0" }, { "sampleEngineMode", "1" } });
            processor = std::make_unique<OBAudioProcessor>();
            sampler().prepareToPlay (hostRate, blockSize);
            ASSERT_EQ (sampler().getSampleEngineMode(), 1);

            // The folder name joins the suite and test names, so the wave files of one test do not
            // mix with those of another. The instrument must know the folder before sounds are
            // made, because samples are added by bare file name.
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            folder = makeFolder (juce::String (info->test_suite_name()) + "_" + info->name());
            inst.folders.setPresetFolder (folder);
            groupElement = inst.addGroup();
        }

        // The order matters: the fixture first gives up its references to the sounds, then
        // message-thread work is drained while the processor still exists, then the processor
        // goes. The settings file is removed last.
        void TearDown() override
        {
            sounds.clear();
            OBMessageThreadWork::drain();
            processor.reset();
            obtest::removeGlobalSettings();
        }

        OBMPESampler& sampler() { return processor->getSampler(); }

        // A sound on a file written for the test; the envelope is off unless
        // the attributes turn it on.
        OBSamplerSound::Ptr makeSound (std::initializer_list<std::pair<juce::Identifier, juce::var>> attributes,
                                       Spec spec = {}, std::function<float (int, int)> signal = rampSignal,
                                       OBSoundGroup* soundGroup = nullptr)
        {
            // The running count of sounds gives a new file name each time (s0.wav, s1.wav and so
            // on), so a later case does not overwrite the file of a sound made earlier in the same
            // test.
            const auto name = "s" + juce::String (sounds.size()) + ".wav";
            write (folder.getChildFile (name), Format::wav, spec, signal);
            auto sample = Instrument::addSample (groupElement, name);
            // Defaults come first and the caller's attributes after them, so a test can override
            // either one; passing ampEnvEnabled as "true" switches the envelope back on.
            sample.setProperty (ids::rootNote, 60, nullptr);
            sample.setProperty (ids::ampEnvEnabled, "false", nullptr);
            for (auto& [id, value] : attributes)
                sample.setProperty (id, value, nullptr);
            // Without a group from the caller the sound joins the fixture's plain group. The group
            // is passed as a bare pointer, so a caller's group has to exist for as long as the
            // sound is played.
            OBSamplerSound::Ptr sound (new OBSamplerSound (inst, soundGroup != nullptr ? soundGroup : &group, sample, groupElement, inst.groups));
            // The file is loaded before its preload buffer is set up. A file that cannot be loaded
            // throws here, so the test fails at this point and not later with silent output.
            sound->loadFileOrThrow();
            sampler().initPreloadBuffer (*sound);
            // The array holds a reference until TearDown, so a sound stays alive even after the
            // test's own pointer to it has gone out of scope.
            sounds.add (sound);
            return sound;
        }

        // Uses player 0 on every call and prepares it again at the fixture's rate and block size.
        // A test that needs another rate, or a glide set up before the start, has to do these
        // steps itself.
        OBWavePlayer::Ptr startPlayer (OBSamplerSound& sound, int note = 60, float velocity = 1.0f)
        {
            auto player = sampler().getWavePlayer (0);
            player->prepare (hostRate, blockSize);
            player->start (note, velocity, &sound, 0, sampler().nextStartSerial());
            return player;
        }

        // Renders the player block by block; gives what reached the main bus
        // (channels 0, 1) and the host output (all its channels), end to end.
        struct Rendered
        {
            juce::AudioBuffer<float> bus, host;
        };

        // Feeds the player blocks of the given size, the last one shortened to fit: 300 samples in
        // blocks of 256 give 256 and then 44. The position carries over between calls, so a second
        // call goes on where the first stopped. The player is prepared for blockSize samples, so
        // larger blocks should not be passed.
        Rendered render (OBWavePlayer& player, int numSamples, int hostChannels = 2, int block = blockSize)
        {
            Rendered r;
            r.bus.setSize (2, numSamples);
            r.host.setSize (hostChannels, numSamples);
            r.bus.clear();
            r.host.clear();
            juce::AudioBuffer<float> out (hostChannels, block);
            for (int done = 0; done < numSamples; done += block)
            {
                const int n = juce::jmin (block, numSamples - done);
                // Every bus begins its block before the player adds to it, and the host buffer is
                // cleared likewise. Otherwise the copies below would also hold the sound of the
                // block before.
                for (auto* bus : sampler().getBusRenderers())
                    bus->beginBlock (n);
                out.clear();
                player.renderNextBlock (out, sampler().getBusRenderers(), 0, n, nullptr);
                for (int ch = 0; ch < 2; ++ch)
                    r.bus.copyFrom (ch, done, sampler().getBusRenderer (0)->getBuffer(), ch, 0, n);
                for (int ch = 0; ch < hostChannels; ++ch)
                    r.host.copyFrom (ch, done, out, ch, 0, n);
            }
            return r;
        }

        std::unique_ptr<OBAudioProcessor> processor;
        juce::File folder;
        Instrument inst;
        Group group;
        juce::ValueTree groupElement;
        juce::ReferenceCountedArray<OBSamplerSound> sounds;
    };

    // With a constant input the output shows the gain alone, whichever frame is being played.
    float constantHalf (int, int) { return 0.5f; }
}

// Measures the pitch ratio as file frames passed per output sample, from the player's position
// after 512 samples. At the cap of 32 that is 16384 frames, well inside the 40000 of the file, so
// the end of the sound does not cut the measurement short.
TEST_F (OBWavePlayerTest, PitchRatioFollowsNoteTuningKeyTrackAndRatesUpToTheCap)
{
    struct Case
    {
        const char* name;
        int note;
        double tuning;
        double keyTrack;
        double fileRate;
        double expected;
    };
    // The last two rows would pass 32 without a cap. Note 127 is 67 semitones above the root, a
    // ratio of about 47.9. Note 108 is four octaves up, so 16, and a 96 kHz file multiplies that
    // by about 2.18 to give 34.8.
    const Case cases[] = {
        { "root note plays at its own pitch",     60,  0.0, 1.0, 44100.0, 1.0 },
        { "an octave up",                         72,  0.0, 1.0, 44100.0, 2.0 },
        { "an octave down",                       48,  0.0, 1.0, 44100.0, 0.5 },
        { "a fifth up",                           67,  0.0, 1.0, 44100.0, std::pow (2.0, 7.0 / 12.0) },
        { "tuning adds semitones",                60,  3.0, 1.0, 44100.0, std::pow (2.0, 3.0 / 12.0) },
        { "half key tracking",                    72,  0.0, 0.5, 44100.0, std::pow (2.0, 0.5) },
        { "no key tracking keeps the file pitch", 96,  0.0, 0.0, 44100.0, 1.0 },
        { "file rate over host rate",             60,  0.0, 1.0, 48000.0, 48000.0 / 44100.0 },
        { "six octaves up is held at the cap",    127, 0.0, 1.0, 44100.0, 32.0 },
        { "the cap holds with a fast file too",   108, 0.0, 1.0, 96000.0, 32.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Spec spec;
        spec.frames = 40000;
        spec.sampleRate = c.fileRate;
        auto sound = makeSound ({ { ids::tuning, c.tuning }, { ids::pitchKeyTrack, c.keyTrack } }, spec);
        auto player = startPlayer (*sound, c.note);
        render (*player, 512);
        EXPECT_NEAR (player->getMemoryPosition() / 512.0, c.expected, 1e-5 * c.expected);
        // A stop without tail-off frees player 0 at once for the next case.
        player->stop (false);
    }
}

TEST_F (OBWavePlayerTest, EveryNoteFadesInOverItsFirst64Samples)
{
    auto sound = makeSound ({}, {}, constantHalf);
    auto player = startPlayer (*sound);
    const auto r = render (*player, 200);

    // Pan gains and the amplitude ramp both rise over the first 64 samples.
    for (int i = 0; i < 64; ++i)
    {
        // Two ramps multiplied give a square: at i = 31 each stands at 0.5, so the output is a
        // quarter of its steady value, about 0.044 against 0.177. The first sample already has
        // 1/64 of each ramp, and the last of the 64 has the full gain.
        const float ramp = (float) (i + 1) / 64.0f;
        EXPECT_NEAR (r.bus.getSample (0, i), 0.5f * centreGain * ramp * ramp, 1e-5f) << i;
        EXPECT_NEAR (r.bus.getSample (1, i), 0.5f * centreGain * ramp * ramp, 1e-5f) << i;
    }
    for (int i = 64; i < 200; ++i)
        EXPECT_NEAR (r.bus.getSample (0, i), 0.5f * centreGain, 1e-6f) << i;
}

TEST_F (OBWavePlayerTest, PanSpreadsEqualPowerFromTheSineTable)
{
    for (const float pan : { -1.0f, -0.5f, 0.0f, 0.25f, 1.0f })
    {
        SCOPED_TRACE (pan);
        auto sound = makeSound ({ { ids::pan, pan * 100.0f } }, {}, constantHalf);   // the preset writes -100..100
        auto player = startPlayer (*sound);
        const auto r = render (*player, 256);

        // The pan of -1 to 1 becomes a fraction f of the way to the right, and the two sides read
        // the table from opposite ends. A pan of -0.5 gives f = 0.25, so left reads entry 192 and
        // right entry 64. Hard left and hard right read entry 256, so the table needs at least 257
        // entries.
        const double f = (pan + 1.0) / 2.0;
        const auto& sine = sampler().getSineTable();
        const float left = sine[(size_t) std::lround ((1.0 - f) * 256.0)];
        const float right = sine[(size_t) std::lround (f * 256.0)];
        // Sample 200 lies past the 64-sample fade-in, so just the pan gains remain.
        EXPECT_NEAR (r.bus.getSample (0, 200), 0.5f * quarter * quarter * left, 1e-6f);
        EXPECT_NEAR (r.bus.getSample (1, 200), 0.5f * quarter * quarter * right, 1e-6f);
        EXPECT_NEAR (player->panSideGain (pan, 0), left, 1e-7f);
        player->stop (false);
    }
}

TEST_F (OBWavePlayerTest, LoopWrapsAtTheLoopEndOrTheLastFrame)
{
    struct Case
    {
        const char* name;
        int loopStart, loopEnd;
        int wrapAt;   // the last frame played before the loop start again
    };
    // The loop end is inclusive: 100 to 199 is a loop of 100 frames. An end of 5000 in a file of
    // 1000 frames is held at the last frame, 999, and the loop is then 700 frames long.
    const Case cases[] = {
        { "inside the file", 100, 199, 199 },
        { "loop end past the last frame", 300, 5000, 999 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Spec spec;
        spec.frames = 1000;
        auto sound = makeSound ({ { ids::loopEnabled, "true" }, { ids::loopStart, c.loopStart },
                                  { ids::loopEnd, c.loopEnd }, { ids::loopCrossfade, 0 } }, spec);
        ASSERT_TRUE (sound->isLoopEnabled());
        auto player = startPlayer (*sound);
        // The total covers the first pass up to the loop end and three full loops after it. For
        // the first case that is 200 + 3 * 100 = 500 samples.
        const int length = c.wrapAt - c.loopStart + 1;
        const int total = c.wrapAt + 1 + 3 * length;
        const auto r = render (*player, total);

        const float gain = centreGain;
        // Checking begins after the fade-in. The ramp signal makes the output tell which frame was
        // played, so a wrap that is one frame early or late shows up.
        for (int i = 64; i < total; ++i)
        {
            int frame = i;
            // Maps an output sample to its file frame, at a ratio of 1. In the first case sample
            // 199 is still frame 199, sample 200 is frame 100 and sample 305 is frame 105.
            if (frame > c.wrapAt)
                frame = c.loopStart + (frame - c.wrapAt - 1) % length;
            ASSERT_NEAR (r.bus.getSample (0, i), rampSignal (0, frame) * gain, 1e-6f) << i;
        }
        EXPECT_GT (player->getNote(), -1);   // a loop plays on
        player->stop (false);
    }
}

TEST_F (OBWavePlayerTest, LoopCrossfadeBlendsTheLoopEndIntoTheFramesBeforeTheStart)
{
    struct Case
    {
        const char* name;
        int loopStart, crossfade;
        const char* mode;
        int expectedLength;
    };
    // The crossfade is limited by the frames before the loop start and by the loop's own length.
    // With the loop end at 599, a start of 30 leaves 30 frames to blend from, and a start of 550
    // leaves a loop of 50 frames.
    const Case cases[] = {
        { "equal power",                    200, 50, "equal_power", 50 },
        { "linear",                         200, 50, "linear",      50 },
        { "longer than the loop start",     30,  50, "linear",      30 },
        // Longer than the loop itself, the blend would start before the loop
        // and the wrap would land inside it: the crossfade spans the loop.
        { "longer than the loop",           550, 200, "equal_power", 50 },
        { "loop start 0 has no crossfade",  0,   50, "linear",      0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Spec spec;
        spec.frames = 1000;
        const int loopEnd = 599;
        auto sound = makeSound ({ { ids::loopEnabled, "true" }, { ids::loopStart, c.loopStart }, { ids::loopEnd, loopEnd },
                                  { ids::loopCrossfade, c.crossfade }, { ids::loopCrossfadeMode, c.mode } }, spec);
        auto player = startPlayer (*sound);
        const auto r = render (*player, 800);

        const auto& region = player->getCrossfadeRegion();
        // A length of 0 must leave the region inactive; its other fields are then not looked at.
        EXPECT_EQ (region.active, c.expectedLength > 0);
        if (c.expectedLength == 0)
        {
            player->stop (false);
            continue;
        }
        EXPECT_EQ (region.length, c.expectedLength);
        // The region ends on the loop end and its source ends just before the loop start. A loop
        // of 200 to 599 with 50 frames blends 550 to 599 with 150 to 199. After frame 199 the wrap
        // to 200 is simply the next frame, so the join is smooth.
        EXPECT_EQ (region.start, loopEnd + 1 - c.expectedLength);
        EXPECT_EQ (region.sourceStart, c.loopStart - c.expectedLength);

        const bool linear = juce::String (c.mode) == "linear";
        // On the first pass at a ratio of 1 the output index equals the file frame, so the region
        // can be checked in place.
        for (int frame = region.start; frame <= loopEnd; ++frame)
        {
            // x runs from 0 to just under 1: over 50 frames the last value is 49/50 = 0.98. The
            // wrap itself completes the blend.
            const float x = (float) (frame - region.start) / (float) region.length;
            const float a = rampSignal (0, frame), b = rampSignal (0, frame - region.start + region.sourceStart);
            float expected;
            if (linear)
                expected = (1.0f - x) * a + x * b;
            else
            {
                // The equal-power curve is taken in steps of a hundredth, from 0 to 100. Both
                // equal-power cases span 50 frames, so x moves by 0.02 and lands on a step each
                // time. Halfway, both gains are sqrt (0.5).
                const float d = (float) juce::jlimit (0, 100, (int) std::round (x * 100.0f)) / 100.0f;
                expected = std::sqrt (1.0f - d) * a + std::sqrt (d) * b;
            }
            ASSERT_NEAR (r.bus.getSample (0, frame), expected * centreGain, 1e-6f) << frame;
        }
        // After the wrap the loop start plays as it is.
        EXPECT_NEAR (r.bus.getSample (0, loopEnd + 1), rampSignal (0, c.loopStart) * centreGain, 1e-6f);
        player->stop (false);
    }
}

TEST_F (OBWavePlayerTest, OutputsReachTheMainBusAuxiliaryOutputsAndBuses)
{
    struct Case
    {
        const char* name;
        const char* target;
        int hostChannels;
        int hostChannel;   // -1: nothing reaches the host
        int bus;           // -1: nothing reaches a bus
    };
    // Auxiliary output n takes host channels 2n and 2n + 1, so output 3 needs channels 6 and 7.
    // When the host has too few channels the sound is dropped and does not fall back to a bus.
    const Case cases[] = {
        { "main output goes to bus 0",              "MAIN_OUTPUT",         2,  -1, 0 },
        { "aux 1 goes straight to host 2 and 3",    "AUX_STEREO_OUTPUT_1", 4,  2,  -1 },
        { "aux 3 needs 8 host channels",            "AUX_STEREO_OUTPUT_3", 4,  -1, -1 },
        { "aux 3 with 8 channels",                  "AUX_STEREO_OUTPUT_3", 8,  6,  -1 },
        { "bus 2 goes to its renderer",             "BUS_2",               2,  -1, 2 },
        { "no output",                              "NO_OUTPUT",           2,  -1, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto sound = makeSound ({ { ids::outputTarget (1), c.target }, { ids::outputVolume (1), 0.5 } }, {}, constantHalf);
        auto player = startPlayer (*sound);

        for (auto* bus : sampler().getBusRenderers())
            bus->beginBlock (blockSize);
        juce::AudioBuffer<float> out (c.hostChannels, blockSize);
        out.clear();
        player->renderNextBlock (out, sampler().getBusRenderers(), 0, blockSize, nullptr);

        // The constant 0.5, the three centred pans and the output volume of 0.5 give about 0.088.
        // The last sample of the block is compared because the fade-in is over by then.
        const float steady = 0.5f * centreGain * 0.5f;
        for (int ch = 0; ch < c.hostChannels; ++ch)
        {
            const bool expected = c.hostChannel >= 0 && (ch == c.hostChannel || ch == c.hostChannel + 1);
            EXPECT_NEAR (out.getSample (ch, blockSize - 1), expected ? steady : 0.0f, 1e-6f) << ch;
        }
        // All buses are checked, so sound that leaks into a bus other than the target fails the
        // test too.
        for (int b = 0; b < OBMPESampler::numBusRenderers; ++b)
        {
            const auto& buffer = sampler().getBusRenderer (b)->getBuffer();
            EXPECT_NEAR (buffer.getSample (1, blockSize - 1), b == c.bus ? steady : 0.0f, 1e-6f) << b;
        }
        player->stop (false);
    }
}

TEST_F (OBWavePlayerTest, OneOutputGetsTheFramesAddedStraightInAsTwoOutputsGetThemThroughTheWorkBuffer)
{
    // A sound with one output has its frames added straight into it; with
    // two they are rendered into the work buffer and routed. One output at
    // 0.5 and two at 0.25 give the same sum: from a block's start sample on,
    // onto what the output already holds, up to the sound's end mid-block,
    // and nothing outside the block's frames.
    struct Case
    {
        const char* name;
        const char* target;
        int hostChannel;   // -1: the main bus
    };
    const Case cases[] = {
        { "main bus", "MAIN_OUTPUT", -1 },
        { "auxiliary output onto what it holds", "AUX_STEREO_OUTPUT_1", 2 },
    };
    // The end frame 200 is inclusive, which makes 201 frames. The first block plays frames 0 to
    // 149 and the second ends the sound after 51 more; the third should add nothing. Playing from
    // 40 to 189 in a block of 256 leaves samples on both sides that must stay untouched.
    constexpr int start = 40, n = 150, blocks = 3;   // the sound (201 frames) ends in the second block
    // A value other than zero shows whether the player adds to the output or overwrites it.
    const float before = 0.125f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both sounds have the same signal and length and differ just in how their outputs are
        // split.
        auto one = makeSound ({ { ids::end, 200 }, { ids::outputTarget (1), c.target }, { ids::outputVolume (1), 0.5 } });
        auto two = makeSound ({ { ids::end, 200 }, { ids::outputTarget (1), c.target }, { ids::outputVolume (1), 0.25 },
                                { ids::outputTarget (2), c.target }, { ids::outputVolume (2), 0.25 } });
        juce::AudioBuffer<float> got[2];
        for (int k = 0; k < 2; ++k)
        {
            auto player = startPlayer (k == 0 ? *one : *two);
            got[k].setSize (2, blocks * blockSize);
            got[k].clear();
            for (int b = 0; b < blocks; ++b)
            {
                // The buses need room up to the last sample played, which is the start offset plus
                // the count and not the count alone.
                for (auto* bus : sampler().getBusRenderers())
                    bus->beginBlock (start + n);
                juce::AudioBuffer<float> out (4, blockSize);
                for (int ch = 0; ch < 4; ++ch)
                    juce::FloatVectorOperations::fill (out.getWritePointer (ch), c.hostChannel >= 0 ? before : 0.0f, blockSize);
                player->renderNextBlock (out, sampler().getBusRenderers(), start, n, nullptr);
                for (int ch = 0; ch < 2; ++ch)
                {
                    // The host buffer is copied whole, so samples outside the played range can be
                    // compared with what they held before. From the bus just the played range is
                    // taken, and the rest stays at zero from the clear above.
                    if (c.hostChannel >= 0)
                        got[k].copyFrom (ch, b * blockSize, out, c.hostChannel + ch, 0, blockSize);
                    else
                        got[k].copyFrom (ch, b * blockSize + start, sampler().getBusRenderer (0)->getBuffer(), ch, start, n);
                }
            }
            EXPECT_EQ (player->getNote(), -1) << k;   // ended
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blocks * blockSize; ++i)
            {
                const int frame = i % blockSize;
                ASSERT_NEAR (got[0].getSample (ch, i), got[1].getSample (ch, i), 1e-6f) << ch << " " << i;
                // An exact comparison, because nothing may be added here, not even a rounding
                // error.
                if (c.hostChannel >= 0 && (frame < start || frame >= start + n))
                    ASSERT_EQ (got[0].getSample (ch, i), before) << ch << " " << i;
            }
        // Something was played (past the fade-in, in the second block).
        EXPECT_GT (std::abs (got[0].getSample (0, blockSize + start + 10) - (c.hostChannel >= 0 ? before : 0.0f)), 1e-4f);
    }
}

// Glides an octave from 60 to 72 in half a second. After a quarter of a second the pitch should be
// at note 66, so the ratio is 2^(6/12), about 1.414.
TEST_F (OBWavePlayerTest, GlideReachesHalfwayAtHalfTheGlideTime)
{
    // At 64 kHz a quarter second is exactly 250 steps of 64 samples.
    sampler().prepareToPlay (64000.0, 256);
    Spec spec;
    // File and host share one rate, so the measured ratio holds just the note's pitch. The 60000
    // frames outlast the glide: 16000 samples at a ratio below 1.42 use fewer than 23000.
    spec.sampleRate = 64000.0;
    spec.frames = 60000;
    auto sound = makeSound ({}, spec);
    auto player = sampler().getWavePlayer (0);
    player->prepare (64000.0, 256);
    // The previous note and the glide time have to be set before start, and the player prepared at
    // 64 kHz, which is why startPlayer is not used.
    player->setPreviousNote (60);
    player->setGlideTime (0.5f);
    player->start (72, 1.0f, sound.get(), 0, sampler().nextStartSerial());

    juce::AudioBuffer<float> out (2, 64);
    for (int i = 0; i < 250; ++i)
    {
        for (auto* bus : sampler().getBusRenderers())
            bus->beginBlock (64);
        player->renderNextBlock (out, sampler().getBusRenderers(), 0, 64, nullptr);
    }
    // The ratio comes from how far the position moves in the one step of 64 samples after the 250.
    // An average since the start would also contain the lower pitches of the early glide.
    const double before = player->getMemoryPosition();
    player->renderNextBlock (out, sampler().getBusRenderers(), 0, 64, nullptr);
    EXPECT_NEAR ((player->getMemoryPosition() - before) / 64.0, std::pow (2.0, 6.0 / 12.0), 1e-5);
    player->stop (false);
}

// Covers the ways a note ends: at its last frame, by a release, and by a stop without tail-off. A
// freed player reports note -1.
TEST_F (OBWavePlayerTest, SoundsEndAtTheirLastFrameAndAZeroReleaseEndsAtOnce)
{
    Spec spec;
    spec.frames = 300;
    // The end frame is the last one heard: sample 149 still has its full value and sample 150 is
    // exactly zero, though the block goes on to 256.
    auto shortSound = makeSound ({ { ids::end, 149 } }, spec);
    auto player = startPlayer (*shortSound);
    const auto r = render (*player, 256);
    EXPECT_EQ (player->getNote(), -1);
    EXPECT_FALSE (player->hasSound());
    EXPECT_NEAR (r.bus.getSample (0, 149), rampSignal (0, 149) * centreGain, 1e-6f);
    EXPECT_EQ (r.bus.getSample (0, 150), 0.0f);

    // With the envelope on, a stop with tail-off and no release time frees
    // the player in the next block.
    auto enveloped = makeSound ({ { ids::ampEnvEnabled, "true" }, { ids::attack, 0.0 }, { ids::decay, 0.0 },
                                  { ids::sustain, 1.0 }, { ids::release, 0.0 } }, spec);
    // The player must not count as free while the note is held, and must count as releasing
    // straight after the stop, before another block is rendered.
    player = startPlayer (*enveloped);
    render (*player, 64);
    EXPECT_FALSE (player->isFreeOrReleasing (true));
    player->stop (true);
    EXPECT_TRUE (player->isFreeOrReleasing (false));
    render (*player, 64);
    EXPECT_EQ (player->getNote(), -1);

    // With the envelope off, a tail-off stop changes nothing.
    auto plain = makeSound ({ { ids::loopEnabled, "true" }, { ids::loopStart, 0 }, { ids::loopEnd, 299 } }, spec);
    player = startPlayer (*plain);
    player->stop (true);
    render (*player, 512);
    EXPECT_EQ (player->getNote(), 60);
    player->stop (false);
    EXPECT_EQ (player->getNote(), -1);
}

// A release of 0 fades over the gain ramp's 64 samples whatever the host's
// blocks: a stop in a short block goes on fading in the blocks after it, and
// the player is freed once it is silent.
TEST_F (OBWavePlayerTest, AZeroReleaseFadesOverTheRampInShortBlocks)
{
    Spec spec;
    spec.frames = 2000;
    // A looped constant signal with full sustain keeps a steady level, so any fall in the output
    // comes from the release.
    auto sound = makeSound ({ { ids::ampEnvEnabled, "true" }, { ids::attack, 0.0 }, { ids::decay, 0.0 },
                              { ids::sustain, 1.0 }, { ids::release, 0.0 }, { ids::loopEnabled, "true" },
                              { ids::loopStart, 0 }, { ids::loopEnd, 1999 } },
                            spec, constantHalf);
    const float held = 0.5f * centreGain;
    for (const int block : { 1, 16, 40, 64, 256 })
    {
        SCOPED_TRACE ("block " + juce::String (block));
        auto player = startPlayer (*sound);
        // 512 samples bring both fades in to their end at each block size, so the release starts
        // from the held level.
        render (*player, 512, 2, block);
        player->stop (true);

        const auto r = render (*player, 256, 2, block);
        float previous = held, steepest = 0.0f;
        for (int i = 0; i < 256; ++i)
        {
            // Keeps the largest drop between neighbouring samples. An even fade falls by 1/64 of
            // the held level per sample, about 0.0028, and the limit allows 1% more. A cut at a
            // block boundary would drop much further in one sample.
            steepest = juce::jmax (steepest, previous - r.bus.getSample (0, i));
            previous = r.bus.getSample (0, i);
        }
        EXPECT_LE (steepest, held / 64.0f * 1.01f);
        // The 64th sample of the fade is exactly zero, including at blocks of 40, where the fade
        // runs 24 samples into the second block.
        EXPECT_EQ (r.bus.getSample (0, 63), 0.0f);
        EXPECT_EQ (player->getNote(), -1);
    }
}

TEST_F (OBWavePlayerTest, StagingHoldsEveryFrameABlockAtThePitchCapAsksFor)
{
    for (const int block : { 1, 64, 256, 512, 4096 })
    {
        // A block of n samples at ratio 32 interpolates across 32 n + 1
        // frames and keeps up to 5 carried frames ahead of them.
        EXPECT_GE (OBWavePlayer::stagingFramesFor (block), 32 * block + 6) << block;
    }

    // The mode is switched before the sampler is prepared again, and the player's own staging must
    // then match the larger block: at least 32 * 512 + 6 = 16390 frames.
    sampler().setSampleEngineMode (2);
    sampler().prepareToPlay (hostRate, 512);
    EXPECT_GE (sampler().getWavePlayer (0)->getStagingLength(), 32 * 512 + 6);
}

TEST_F (OBWavePlayerTest, VelocityBindingsSetTheGroupFilterWithoutRewritingTheBinding)
{
    // A group that hands out an effect list set by the test, so that a player started on it builds
    // its effect chain from that list.
    struct EffectGroup : public Group
    {
        std::shared_ptr<const EffectList> getGroupEffects() const override { return effects; }
        std::shared_ptr<const EffectList> effects;
    };

    struct Case
    {
        const char* name;
        const char* effect;
        const char* binding;
        float velocity;
        double cutoff;      // < 0: not checked
        double resonance;   // < 0: not checked
    };
    // The third cutoff case maps velocity through the binding's own range: 200 + 0.5 * 1800 = 1100
    // Hz. The resonance case gives 0.00001 + 4.99999 * 0.5, about 2.5. A negative expected value
    // skips that check.
    const Case cases[] = {
        { "unit-range binding reads the filter table", "lowpass",
          R"(parameter="FX_FILTER_FREQUENCY")", 0.5f, 1100.0, -1.0 },
        { "between two table points", "lowpass",
          R"(parameter="FX_FILTER_FREQUENCY")", 0.6f, 2600.0, -1.0 },
        { "the one-pole table", "lowpass_1pl",
          R"(parameter="FX_FILTER_FREQUENCY")", 0.3f, 150.0, -1.0 },
        { "a binding with its own range keeps it", "lowpass",
          R"(parameter="FX_FILTER_FREQUENCY" translation="linear" translationOutputMin="200" translationOutputMax="2000")",
          0.5f, 1100.0, -1.0 },
        { "resonance without translation spans 0.00001 to 5", "lowpass",
          R"(parameter="FX_FILTER_RESONANCE")", 0.5f, -1.0, 0.00001 + 4.99999 * 0.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The bindings are loaded into the processor's own instrument, while the sound below
        // belongs to the fixture's. It is cleared for each case so that it holds a single binding,
        // which the size check confirms.
        auto& model = processor->getInstrument();
        model.clear();
        model.loadFromValueTree (sampler(), obtest::parsePreset (juce::String (R"(<Ombrellophone><midi><velocity>)")
                                     + "<binding level=\"group\" type=\"effect\" effectIndex=\"0\" " + c.binding + "/>"
                                     + "</velocity></midi></Ombrellophone>"));
        // The model's queue is drained before the bindings are read, so that work left by the load
        // is done first.
        model.getMessageThreadQueue().drain();
        auto bindings = model.getVelocityBindings();
        ASSERT_NE (bindings, nullptr);
        ASSERT_EQ (bindings->size(), 1u);
        // Taken before the note starts, to be compared after it. The binding belongs to the model
        // and serves later notes too, so a note may not alter it.
        const auto kindBefore = (*bindings)[0]->translationKind;

        EffectGroup effectGroup;
        effectGroup.effects = std::make_shared<const OBEffectSetting::List> (OBEffectSetting::createList (
            obtest::parsePreset (juce::String ("<effects><effect type=\"") + c.effect + "\"/></effects>")));
        // Prepared ahead, as the sampler does for the groups of its preset.
        sampler().getEffectStock().prepare (*effectGroup.effects, OBEngineConfig::groupEffectSpares,
                                            sampler().getSampleRate(), blockSize);
        auto sound = makeSound ({}, {}, rampSignal, &effectGroup);
        // Nothing is rendered in this test: starting the note must by itself have set the filter
        // from the velocity.
        auto player = startPlayer (*sound, 60, c.velocity);

        auto* fx = player->getEffectChain().getProcessor (0);
        ASSERT_NE (fx, nullptr);
        // The effect type decides which filter class sits in the chain. If it is neither of the
        // two, the case fails instead of passing with nothing checked.
        if (auto* filter = dynamic_cast<OBFilterProcessor*> (fx))
        {
            if (c.cutoff >= 0.0)
                EXPECT_NEAR (filter->getCutoffInUse(), c.cutoff, 1e-3 * c.cutoff);
            if (c.resonance >= 0.0)
                EXPECT_NEAR (filter->getResonanceInUse(), c.resonance, 1e-5);
        }
        else if (auto* onePole = dynamic_cast<OBOnePoleLowPassFilterProcessor*> (fx))
            EXPECT_NEAR (onePole->getCutoffInUse(), c.cutoff, 1e-3 * c.cutoff);
        else
            ADD_FAILURE() << "no filter in the chain";

        // The model's binding is as the preset made it.
        EXPECT_EQ ((*bindings)[0]->translationKind, kindBefore);
        // The default table was used for the note without being stored in the binding, whose own
        // table stays empty.
        EXPECT_TRUE ((*bindings)[0]->translationTable.empty());
        player->stop (false);
    }
}
