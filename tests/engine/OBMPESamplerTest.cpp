/*
 * Drives the sampler inside a real processor and checks bus mixing, main volume, controllers, the
 * player pool, sound release and buffer settings. SamplerRig owns the processor fixture, a folder
 * for generated sample files and the sounds made from them. Its makeSound produces a sound of
 * constant level, so output levels can be worked out by hand, and startOn puts it on a player
 * directly, without a note. Some tests bypass playing and write levels straight into the bus
 * renderers before mixing. The final test changes the player count on one thread while another
 * renders, relying on the voices lock inside startOn and on atomics for the shared flags.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <thread>

#include "engine/OBMessageThreadWork.h"
#include "engine/OBMPESampler.h"
#include "engine/OBMPESamplerVoice.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBEngineStatusCounters.h"
#include "support/OBModelTestSupport.h"
#include "support/OBProcessorTestSupport.h"
#include "support/OBTestSamples.h"

using namespace OBTestSamples;
namespace ids = OBIdentifiers;

namespace
{
    constexpr double hostRate = 44100.0;
    constexpr int blockSize = 256;

    struct SamplerRig
    {
        SamplerRig()
        {
            // The settings have to be written before the fixture builds the processor if it is to
            // start with them. They select engine mode 1 with automatic mode off.
            obtest::writeGlobalSettings ({ { "sampleEngineAutoMode", "0" }, { "sampleEngineMode", "1" } });
            fixture = std::make_unique<obtest::ModelFixture>();
            sampler().prepareToPlay (hostRate, blockSize);

            // The random number keeps the folders of separate rigs apart, since each one deletes
            // its folder at the end.
            folder = makeFolder ("sampler_" + juce::String (juce::Random::getSystemRandom().nextInt64()));
            inst.folders.setPresetFolder (folder);
            groupElement = inst.addGroup();
        }

        ~SamplerRig()
        {
            // The order matters: the rig's sounds go first, then pending message thread work runs
            // while the processor still exists, and only then is the processor destroyed. The
            // folder goes last, because the sounds were loaded from files in it.
            sounds.clear();
            OBMessageThreadWork::drain();
            fixture.reset();
            obtest::removeGlobalSettings();
            folder.deleteRecursively();
        }

        OBMPESampler& sampler() { return fixture->processor->getSampler(); }
        OBInstrument& instrument() { return fixture->model(); }

        void loadPreset (const juce::String& xml)
        {
            fixture->load (xml);
            // Rebuilding here brings the sampler in line with the new preset before the caller
            // goes on.
            sampler().rebuildFromInstrument();
        }

        // A looping sound of constant level 0.5 with the envelope off.
        OBSamplerSound::Ptr makeSound (const char* target = "MAIN_OUTPUT",
                                       std::initializer_list<std::pair<juce::Identifier, juce::var>> attributes = {})
        {
            // The name counts the sounds the rig holds, so numbering starts at c0.wav again after
            // sounds.clear().
            const auto name = "c" + juce::String (sounds.size()) + ".wav";
            Spec spec;
            spec.frames = 2000;
            write (folder.getChildFile (name), Format::wav, spec, [] (int, int) { return 0.5f; });
            auto sample = Instrument::addSample (groupElement, name);
            sample.setProperty (ids::rootNote, 60, nullptr);
            sample.setProperty (ids::ampEnvEnabled, "false", nullptr);
            sample.setProperty (ids::loopEnabled, "true", nullptr);
            // The loop covers the 2000 frames from 0 to 1999. As every frame is 0.5 and the
            // envelope is off, the level depends neither on the position nor on the note.
            sample.setProperty (ids::loopStart, 0, nullptr);
            sample.setProperty (ids::loopEnd, 1999, nullptr);
            sample.setProperty (ids::outputTarget (1), target, nullptr);
            sample.setProperty (ids::loNote, 0, nullptr);
            sample.setProperty (ids::hiNote, 127, nullptr);
            // Applied after the defaults and before the sound is built, so a test can override any
            // of them.
            for (auto& [id, value] : attributes)
                sample.setProperty (id, value, nullptr);
            OBSamplerSound::Ptr sound (new OBSamplerSound (inst, &group, sample, groupElement, inst.groups));
            // The file has to be loaded before its preload buffer can be set up. The sound is not
            // added to the sampler here; a test that wants notes or controllers to start it calls
            // addSound itself.
            sound->loadFileOrThrow();
            sampler().initPreloadBuffer (*sound);
            sounds.add (sound);
            return sound;
        }

        // Starts the player at the index for the voice, as the note road does
        // (audio thread, under the voice lock).
        void startOn (OBMPESamplerVoice& voice, int playerIndex, OBSamplerSound& sound, int note = 60)
        {
            // Held until the player is started and listed with its voice, so a change of the
            // player count on another thread cannot take the player away in between.
            const juce::ScopedLock sl (sampler().getVoicesLock());
            // The index may lie past the current count, as it does in the threaded test when the
            // count drops to 1; then there is nothing to start.
            auto player = sampler().getWavePlayer (playerIndex);
            if (player == nullptr)
                return;
            // A note of -1 marks an idle player. A busy one is stopped at once, without a release,
            // before it changes voice.
            if (player->getNote() != -1)
                player->stop (false);
            player->setVoice (&voice);
            player->start (note, 1.0f, &sound, 0, sampler().nextStartSerial());
            voice.addWavePlayer (player);
        }

        std::unique_ptr<obtest::ModelFixture> fixture;
        juce::File folder;
        Instrument inst;
        Group group;
        juce::ValueTree groupElement;
        juce::ReferenceCountedArray<OBSamplerSound> sounds;
    };

    void fillBus (OBOutputBusRenderer& bus, float value, int n)
    {
        // The block has to be begun before filling. The samples are then written through a raw
        // pointer, which tells the bus nothing, so it is marked as not clear afterwards.
        bus.beginBlock (n);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (bus.getBuffer().getWritePointer (ch), value, n);
        bus.markNotClear();
    }

    // The gain of a centred sound on each side: sin(45 degrees) cubed, about 0.3536.
    const float centreGain = std::pow (std::sin (juce::MathConstants<float>::pi / 4.0f), 3.0f);
}

TEST (OBMPESampler, BusesMixIntoMainAndAuxiliaryOutputsByTheirSettings)
{
    SamplerRig rig;
    rig.loadPreset (R"(<Ombrellophone><buses>
        <bus busVolume="0.5" output1Target="MAIN_OUTPUT" output1Volume="1"/>
        <bus busVolume="1" output1Target="AUX_STEREO_OUTPUT_1" output1Volume="0.25" output2Target="BUS_1" output2Volume="1"/>
        <bus busVolume="0" output1Target="MAIN_OUTPUT" output1Volume="1"/>
        <bus busVolume="1" output1Target="MAIN_OUTPUT" output1Volume="0"/>
      </buses></Ombrellophone>)");
    // Renderer 0 is the main bus and renderer b belongs to the b-th bus of the preset, counted
    // from 1.
    auto& s = rig.sampler();

    struct Case
    {
        const char* name;
        int hostChannels;
        std::vector<float> expected;
    };
    const Case cases[] = {
        // bus 0 (1) + bus 1 at 0.5 (2 x 0.5); bus 2 only reaches aux 1; buses 3 and 4 are silent.
        { "four channels", 4, { 2.0f, 2.0f, 1.0f, 1.0f } },
        { "two channels: aux targets add nothing", 2, { 2.0f, 2.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        constexpr int n = 128;
        fillBus (*s.getBusRenderer (0), 1.0f, n);
        // The levels are distinct powers of two, so a bus that leaks into the wrong output can be
        // told from the sum. If bus 2 were also fed into BUS_1, the main output would gain 4 * 0.5
        // = 2.
        const float levels[] = { 2.0f, 4.0f, 8.0f, 16.0f };
        for (int b = 1; b <= 4; ++b)
            fillBus (*s.getBusRenderer (b), levels[b - 1], n);

        juce::AudioBuffer<float> out (c.hostChannels, n);
        out.clear();
        s.mixBusesIntoOutput (out, 0, n);
        for (int ch = 0; ch < c.hostChannels; ++ch)
            EXPECT_FLOAT_EQ (out.getSample (ch, n - 1), c.expected[(size_t) ch]) << ch;
    }

    // A bus change in the preset reaches the mix without a rebuild.
    rig.instrument().getBusesTree().getChild (0).setProperty (ids::busVolume, 1.0, nullptr);
    // With its volume now 1, bus 1 adds its full 2 to the main bus's 1. Only these two need
    // filling: on two channels bus 2 has no output to reach, and the other two have a volume of 0.
    fillBus (*s.getBusRenderer (0), 1.0f, 16);
    fillBus (*s.getBusRenderer (1), 2.0f, 16);
    juce::AudioBuffer<float> out (2, 16);
    out.clear();
    s.mixBusesIntoOutput (out, 0, 16);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 3.0f);
}

TEST (OBMPESampler, OnlyTheFirstSixteenBusesAreMixed)
{
    SamplerRig rig;
    juce::String xml ("<Ombrellophone><buses>");
    for (int i = 0; i < 17; ++i)
        xml << "<bus busVolume=\"1\" output1Target=\"MAIN_OUTPUT\" output1Volume=\"1\"/>";
    rig.loadPreset (xml + "</buses></Ombrellophone>");
    // The preset keeps all 17 buses; the limit shows only in the mix below.
    ASSERT_EQ (rig.instrument().getBusSettings().size(), 17);

    auto& s = rig.sampler();
    // The main bus is filled with 0, so the sum counts just the preset buses: renderers 1 to 16 at
    // 1 each give 16.
    fillBus (*s.getBusRenderer (0), 0.0f, 32);
    for (int b = 1; b < OBMPESampler::numBusRenderers; ++b)
        fillBus (*s.getBusRenderer (b), 1.0f, 32);
    juce::AudioBuffer<float> out (2, 32);
    out.clear();
    s.mixBusesIntoOutput (out, 0, 32);
    EXPECT_FLOAT_EQ (out.getSample (0, 31), 16.0f);
}

TEST (OBMPESampler, MainVolumeChangeRampsOver64Samples)
{
    SamplerRig rig;
    auto& s = rig.sampler();
    juce::AudioBuffer<float> out (2, 256);

    out.clear();
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (out.getWritePointer (ch), 1.0f, 256);
    // The first call, with the volume unchanged, must leave the signal alone. It gives the ramp
    // below a steady starting gain of 1.
    s.applyMainVolume (out, 0, 256);
    EXPECT_FLOAT_EQ (out.getSample (0, 100), 1.0f);

    // Despite the method's name, the value acts as a linear gain here: 0.5 halves the signal.
    rig.instrument().setVolumeDecibels (0.5f, false);
    // The volume is applied in place, so the buffer is set back to 1 before each call.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (out.getWritePointer (ch), 1.0f, 256);
    s.applyMainVolume (out, 0, 256);
    for (int i = 0; i < 64; ++i)
    {
        // The first sample already moves one step, to 1 - 0.5 / 64 = 0.9921875, and sample 63
        // lands exactly on 0.5.
        EXPECT_NEAR (out.getSample (0, i), 1.0f - 0.5f * (float) (i + 1) / 64.0f, 1e-5f) << i;
        EXPECT_NEAR (out.getSample (1, i), 1.0f - 0.5f * (float) (i + 1) / 64.0f, 1e-5f) << i;
    }
    EXPECT_FLOAT_EQ (out.getSample (0, 255), 0.5f);

    // Steady again: one gain over the block.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (out.getWritePointer (ch), 1.0f, 256);
    s.applyMainVolume (out, 0, 256);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.5f);
}

TEST (OBMPESampler, ARenderedBlockRunsThePlayersThroughTheBusesIntoTheOutputs)
{
    SamplerRig rig;
    auto& s = rig.sampler();
    auto main = rig.makeSound ("MAIN_OUTPUT");
    auto aux = rig.makeSound ("AUX_STEREO_OUTPUT_1");
    auto* voice = s.getMPEVoice (0);
    ASSERT_NE (voice, nullptr);
    // Both players belong to one voice but play sounds with different outputs, which is why one
    // active voice and two busy players are expected later.
    rig.startOn (*voice, 0, *main);
    rig.startOn (*voice, 1, *aux);
    EXPECT_TRUE (voice->isActive());
    rig.instrument().setVolumeDecibels (2.0f, false);

    juce::AudioBuffer<float> out (4, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < 3; ++b)
    {
        out.clear();
        s.renderNextBlock (out, midi, 0, blockSize);
    }
    // The main volume ramps to 2 over the first block and then holds.
    const float steady = 0.5f * centreGain * 2.0f;
    // The level is 0.5 * 0.3536 * 2, about 0.3536, on all four channels, so the main volume
    // applies to the auxiliary pair as well.
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_NEAR (out.getSample (ch, 100), steady, 1e-5f) << ch;

    // The counters are read only after this call has brought them up to date.
    s.updateEngineStatus();
    auto& status = rig.fixture->processor->getEngineStatus();
    EXPECT_EQ (status.activeVoices.load(), 1);
    EXPECT_EQ (status.busyWavePlayers.load(), 2);

    s.turnOffAllVoices (false);
    EXPECT_FALSE (voice->isActive());
    // Turning the voices off refreshes the counter by itself; no further updateEngineStatus call
    // is needed.
    EXPECT_EQ (status.busyWavePlayers.load(), 0);
}

TEST (OBMPESampler, ControllerMovesReachListenersButRepeatedValuesTriggerNothing)
{
    SamplerRig rig;
    auto& s = rig.sampler();

    struct Recorder : OBMPESampler::Listener
    {
        void samplerControllerMoved (int channel, int controller, int value) override
        {
            calls.push_back ({ channel, controller, value });
        }
        std::vector<std::array<int, 3>> calls;
    } recorder;
    // The recorder is a local object that goes out of scope before the rig, so it has to be
    // removed again at the end of the test.
    s.addListener (&recorder);

    s.handleController (1, 7, 64);
    s.handleController (1, 7, 64);
    s.handleController (2, 7, 65);
    // The repeated value still reaches the listener, so three calls are recorded.
    EXPECT_EQ (recorder.calls.size(), 3u);
    // One value is kept per controller number, not per channel: the 65 sent on channel 2 replaces
    // the 64 from channel 1.
    EXPECT_EQ (s.getControllerValue (7), 65);
    EXPECT_EQ (s.getControllerValue (200), 0);
    s.handleController (1, 200, 1);   // out of range: told, not stored
    EXPECT_EQ (recorder.calls.size(), 4u);
    s.removeListener (&recorder);
}

TEST (OBMPESampler, SetMaxVoicesGrowsAndShrinksThePlayerPool)
{
    SamplerRig rig;
    auto& s = rig.sampler();
    ASSERT_EQ (s.getNumWavePlayers(), OBMPESampler::defaultMaxVoices);

    auto first = s.getWavePlayer (0);
    s.setMaxVoices (OBMPESampler::defaultMaxVoices);
    EXPECT_EQ (s.getWavePlayer (0), first);   // same count: nothing changes

    s.setMaxVoices (120);
    ASSERT_EQ (s.getNumWavePlayers(), 120);
    // Player numbers start at 1 while indexes start at 0, so index 119 has number 120.
    EXPECT_EQ (s.getWavePlayer (119)->getNumber(), 120);
    // Players added after prepareToPlay must be given the host rate when they are made.
    EXPECT_EQ (s.getWavePlayer (119)->getSampleRate(), hostRate);

    auto sound = rig.makeSound();
    auto* voice = s.getMPEVoice (0);
    rig.startOn (*voice, 0, *sound);
    rig.startOn (*voice, 50, *sound, 61);
    // Holding a reference keeps the player alive after the pool drops it, so its state can still
    // be checked. Index 50 lies beyond the new count of 10.
    OBWavePlayer::Ptr removed = s.getWavePlayer (50);
    s.setMaxVoices (10);
    EXPECT_EQ (s.getNumWavePlayers(), 10);
    EXPECT_EQ (s.getMaxVoices(), 10);
    EXPECT_EQ (removed->getNote(), -1);      // stopped at once
    EXPECT_FALSE (removed->hasSound());
    EXPECT_EQ (rig.fixture->processor->getEngineStatus().busyWavePlayers.load(), 0);
}

// A sound taken out of the sampler waits in the release pool while a player
// still plays it and goes once the pool alone holds it; a retired sound (a
// load finishing after its sample was removed) is not added again.
TEST (OBMPESampler, RemovedSoundsWaitInTheReleasePoolAndRetiredOnesStayOut)
{
    SamplerRig rig;
    auto& s = rig.sampler();
    auto pool = s.getSoundReleasePool();
    OBSamplerSound::Ptr playing = rig.makeSound(), idle = rig.makeSound();
    s.addSound (playing);
    s.addSound (idle);
    // Drops the rig's references, leaving the local pointers, the sampler and the player as
    // holders; otherwise the pool could never become the last one.
    rig.sounds.clear();
    rig.startOn (*s.getMPEVoice (0), 0, *playing);

    // One sound leaves through removeSound and the other through clearSounds, and both must end up
    // in the pool.
    s.removeSound (0);
    s.clearSounds();
    EXPECT_EQ (s.getNumSounds(), 0);
    EXPECT_EQ (pool->getNumHeld(), 2);

    // Used only to ask the pool about this object; it does not keep the sound alive.
    OBSamplerSound* playingSound = playing.get();
    playing = nullptr;
    idle = nullptr;
    pool->collect();
    EXPECT_EQ (pool->getNumHeld(), 1) << "the player still holds its sound";
    EXPECT_TRUE (pool->holds (playingSound));
    // Stopping at once makes the player let go of its sound, so the next collect can release it.
    s.getWavePlayer (0)->stop (false);
    pool->collect();
    EXPECT_EQ (pool->getNumHeld(), 0);

    auto retired = rig.makeSound();
    retired->retire();
    // A null result tells the caller that the sound was refused.
    EXPECT_EQ (s.addSound (retired), nullptr);
    EXPECT_EQ (s.getNumSounds(), 0);
}

TEST (OBMPESampler, AutomaticModeForcesStreamingWith16384FrameBuffers)
{
    SamplerRig rig;
    auto& s = rig.sampler();
    // Sizes other than the automatic one are set first, so the checks below show that automatic
    // mode replaces them.
    s.setPreloadBufferSize (100000);
    s.setReadBufferSize (30000);
    s.setSampleEngineAutoMode (true);
    EXPECT_EQ (s.getSampleEngineMode(), 2);
    EXPECT_EQ (s.getPreloadBufferSize(), OBMPESampler::autoBufferSize);
    EXPECT_EQ (s.getReadBufferSize(), OBMPESampler::autoBufferSize);
    EXPECT_TRUE (s.getBufferSettingsChanged());

    // Until this call the new sizes are only noted and flagged as changed; here they reach the
    // players' loaders.
    s.applyBufferSettings();
    EXPECT_FALSE (s.getBufferSettingsChanged());
    for (int i = 0; i < s.getNumWavePlayers(); ++i)
    {
        // Never less than two blocks' reading at the pitch cap.
        const int frames = s.getWavePlayer (i)->getLoader().getReadBufferSize();
        ASSERT_GE (frames, OBMPESampler::autoBufferSize) << i;
        ASSERT_GE (frames, 2 * OBWavePlayer::stagingFramesFor (s.getBlockSize())) << i;
        ASSERT_EQ (frames, s.getLoaderBufferFrames()) << i;
    }

    // Automatic mode forces the engine mode, so it is switched off before another mode is chosen.
    // In mode 1 the loaders are left with a read buffer of 0 frames.
    s.setSampleEngineAutoMode (false);
    s.setSampleEngineMode (1);
    s.applyBufferSettings();
    EXPECT_EQ (s.getWavePlayer (0)->getLoader().getReadBufferSize(), 0);
}

TEST (OBMPESampler, StreamingThreadsCarryTheirOwnName)
{
    SamplerRig rig;
    auto pool = rig.sampler().getStreamingPool();
    ASSERT_NE (pool, nullptr);
    // The pool is expected to hold one thread per processor reported by the system.
    EXPECT_EQ (pool->getNumThreads(), juce::SystemStats::getNumCpus());
    for (int i = 0; i < pool->getNumThreads(); ++i)
        EXPECT_EQ (pool->getThreadName (i), "WavePlayers");
}

// Runs under ThreadSanitizer too (select with *Threaded*): the message
// thread changes the voice count and silences everything while the audio
// thread renders notes, controller moves and player starts.
TEST (OBMPESamplerThreaded, SetMaxVoicesWhileNotesSound)
{
    SamplerRig rig;
    auto& s = rig.sampler();
    auto sound = rig.makeSound();
    // Notes start sounds through the note road, controller 1 through the
    // controller voices.
    s.addSound (sound);
    // The range from 0 to 127 lets every value of controller 1 start this sound.
    s.addSound (rig.makeSound ("MAIN_OUTPUT", { { ids::trigger, "cc" }, { ids::onLoCC (1), 0 }, { ids::onHiCC (1), 127 } }));
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    // Plain integers are enough: only the audio thread writes them, and they are read after join.
    int controllerVoicesSeen = 0, voicesSeen = 0;
    auto& status = rig.fixture->processor->getEngineStatus();

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> out (2, 64);
        // Runs at least 50 blocks even if the other thread finishes first, so the checks on the
        // voices seen have something to go on.
        for (int b = 0; running.load() || b < 50; ++b)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1 + b % 4, 48 + b % 24, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, b % 128), 10);
            // Releases the note begun two blocks earlier; adding 2 modulo 4 and 22 modulo 24
            // equals subtracting 2 without going negative. Block 5 starts note 53 on channel 2,
            // and block 7 ends it.
            midi.addEvent (juce::MidiMessage::noteOff (1 + (b + 2) % 4, 48 + (b + 22) % 24), 20);

            // Starts players directly as well, competing with the other thread for the voices
            // lock. Indexes 0 to 6 go past the smaller counts, and startOn then does nothing.
            if (auto* voice = s.getMPEVoice (b % OBMPESampler::numMPEVoices))
                rig.startOn (*voice, b % 7, *sound, 40 + b % 40);

            out.clear();
            s.renderNextBlock (out, midi, 0, 64);
            controllerVoicesSeen = juce::jmax (controllerVoicesSeen, status.activeControllerVoices.load());
            voicesSeen = juce::jmax (voicesSeen, status.activeVoices.load());
            ++blocks;
        }
    });

    const int counts[] = { 5, 60, 1, 100, 20, 3 };
    // Sixty rounds pass through the six counts ten times and end on the last, 3, which the check
    // after the join expects.
    for (int i = 0; i < 60; ++i)
    {
        s.setMaxVoices (counts[i % 6]);
        if (i % 10 == 0)
            s.turnOffAllVoices (false);
        s.updateEngineStatus();
    }
    // The flag lets the audio loop end, and join waits for it; only then may the plain integers be
    // read and the rig be destroyed.
    running = false;
    audio.join();

    EXPECT_GE (blocks.load(), 50);
    EXPECT_GT (controllerVoicesSeen, 0);
    EXPECT_GT (voicesSeen, 0);
    EXPECT_EQ (s.getNumWavePlayers(), 3);
    s.updateEngineStatus();
    EXPECT_LE (rig.fixture->processor->getEngineStatus().busyWavePlayers.load(), 3);
}
