// Loading while playing: one thread renders blocks through the processor the
// way a host's audio thread does, while the message thread loads, unloads and
// switches presets, deletes samples from the tree (and undoes it), changes
// engine and MIDI settings, and saves and restores the host state, for a
// fixed number of rounds. Nothing may crash, the output must stay finite, no
// data race may be reported (the ThreadSanitizer build runs this test), and
// at the end the last preset must load and play as it does in a fresh
// processor. Only the processor's public face is used (processBlock, the
// file manager's loads, the host state), so the test holds whatever the
// voice engine looks like inside.
#include <JuceHeader.h>
#include <gtest/gtest.h>
#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBEngineStatusCounters.h"
#include "support/OBProcessorTestSupport.h"
#include "support/OBTestSamples.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    constexpr int blockSize = 256;
    constexpr double sampleRate = 48000.0;
    constexpr int rounds = 54;

    // Runs the message loop for a while, or until the condition holds.
    bool pump (int milliseconds, const std::function<bool()>& done = {})
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (done && done())
                return true;
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }
        return done ? done() : true;
    }

    // A host's audio thread: renders blocks one after another, with notes
    // coming and going, until stopped.
    class AudioThread
    {
    public:
        explicit AudioThread (OBAudioProcessor& p) : processor (p), thread ([this] { run(); }) {}
        ~AudioThread() { stop(); }

        void stop()
        {
            stopping = true;
            if (thread.joinable())
                thread.join();
        }

        std::atomic<int> blocks { 0 };
        std::atomic<bool> nonFinite { false };

    private:
        void run()
        {
            juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), blockSize);
            for (int n = 0; ! stopping; ++n)
            {
                juce::MidiBuffer midi;
                const int note = 36 + (n / 4) % 48;
                if (n % 4 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (30 + n % 97)), n % blockSize);
                if (n % 4 == 3)
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
                if (n % 8 == 1)
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, n % 128), 5);
                if (n % 16 == 2)
                    midi.addEvent (juce::MidiMessage::pitchWheel (1, (n * 97) % 16384), 9);
                if (n % 64 == 63)
                    midi.addEvent (juce::MidiMessage::allNotesOff (1), 1);

                buffer.clear();
                processor.processBlock (buffer, midi);

                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        if (! std::isfinite (buffer.getSample (ch, i)))
                            nonFinite = true;

                blocks = n + 1;
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
        }

        OBAudioProcessor& processor;
        std::atomic<bool> stopping { false };
        std::thread thread;
    };

    // How a loaded preset sounds: a note held for a number of blocks on a
    // thread of its own; the loudest sample and the most voices reported.
    struct Sound
    {
        float peak = 0.0f;
        int voices = 0;
        bool sounds() const { return peak > 1.0e-4f || voices > 0; }
    };

    Sound play (OBAudioProcessor& processor, int note)
    {
        Sound s;
        std::thread t ([&]
        {
            juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), blockSize);
            for (int n = 0; n < 40; ++n)
            {
                juce::MidiBuffer midi;
                if (n == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
                buffer.clear();
                processor.processBlock (buffer, midi);
                for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
                    s.peak = juce::jmax (s.peak, buffer.getMagnitude (ch, 0, blockSize));
                s.voices = juce::jmax (s.voices, processor.getEngineStatus().activeVoices.load());
            }
            juce::MidiBuffer off;
            off.addEvent (juce::MidiMessage::allNotesOff (1), 0);
            buffer.clear();
            processor.processBlock (buffer, off);
        });
        t.join();
        return s;
    }

    struct OBLoadWhilePlayingStressTest : public ::testing::Test
    {
        void SetUp() override
        {
            obtest::removeGlobalSettings();
            folder = OBTestSamples::makeFolder ("load_while_playing");

            OBTestSamples::Spec mono;
            mono.frames = 4000;
            mono.loopStart = 100;
            mono.loopEnd = 3900;
            OBTestSamples::Spec stereo;
            stereo.channels = 2;
            stereo.frames = 3000;
            for (int i = 0; i < 6; ++i)
                OBTestSamples::write (folder.getChildFile ("Samples/s" + juce::String (i) + ".wav"),
                                      OBTestSamples::Format::wav, i % 2 == 0 ? mono : stereo);

            presets.add (write ("Layers.obpreset", R"(<Ombrellophone>
  <groups>
    <group name="low" loVel="0" hiVel="80">
      <sample path="Samples/s0.wav" rootNote="48" loNote="0" hiNote="59"/>
      <sample path="Samples/s1.wav" rootNote="60" loNote="60" hiNote="71"/>
      <sample path="Samples/s2.wav" rootNote="72" loNote="72" hiNote="127"/>
      <effects><effect type="gain" gain="-3"/></effects>
    </group>
    <group name="high" loVel="81" hiVel="127">
      <sample path="Samples/s3.wav" rootNote="60" loNote="0" hiNote="127"/>
    </group>
  </groups>
  <effects><effect type="delay" mix="0.2"/><effect type="reverb" wetLevel="0.3"/></effects>
</Ombrellophone>)"));

            presets.add (write ("Keys.obpreset", R"(<Ombrellophone>
  <groups attack="0.001" release="0.05">
    <group name="keys">
      <sample path="Samples/s4.wav" rootNote="50" loNote="0" hiNote="62"/>
      <sample path="Samples/s5.wav" rootNote="70" loNote="63" hiNote="127"/>
    </group>
  </groups>
  <modulators><lfo shape="sine" frequency="4"><binding level="group" type="amp" parameter="AMP_VOLUME"/></lfo></modulators>
  <buses><bus><effects><effect type="chorus"/></effects></bus></buses>
</Ombrellophone>)"));

            presets.add (write ("Single.obpreset", R"(<Ombrellophone>
  <groups><group><sample path="Samples/s0.wav" rootNote="60" loNote="0" hiNote="127" loopEnabled="true"/></group></groups>
  <ui><tab><labeled-knob minValue="0" maxValue="1" value="0.5"/></tab></ui>
</Ombrellophone>)"));
        }

        void TearDown() override { obtest::removeGlobalSettings(); }

        juce::File write (const juce::String& name, const juce::String& xml)
        {
            auto f = folder.getChildFile (name);
            f.replaceWithText (xml);
            return f;
        }

        static void load (OBAudioProcessor& p, const juce::File& f)
        {
            p.getFileManager().loadPresetFile (juce::URL (f), juce::URL (f), {}, false, OBLoadOrigin::user);
        }

        static bool loadedAndReady (OBAudioProcessor& p)
        {
            auto& state = p.getFileManager().getLoadState();
            return state.status.load() == OBLoadingProgress::complete && ! state.reading.load()
                   && p.getFileManager().getNumWaitingSounds() == 0;
        }

        std::unique_ptr<OBAudioProcessor> makeProcessor()
        {
            auto p = std::make_unique<OBAudioProcessor>();
            p->prepareToPlay (sampleRate, blockSize);
            pump (20);
            return p;
        }

        juce::File folder;
        juce::Array<juce::File> presets;
    };
}

TEST_F (OBLoadWhilePlayingStressTest, LoadsSwitchesEditsAndStateRestoresWhileTheAudioThreadRenders)
{
    const auto& last = presets.getReference (0);

    // How the last preset sounds in a processor that did nothing else.
    Sound expected;
    {
        auto fresh = makeProcessor();
        load (*fresh, last);
        ASSERT_TRUE (pump (10000, [&] { return loadedAndReady (*fresh); }));
        expected = play (*fresh, 60);
        ASSERT_TRUE (expected.sounds()) << "the last preset is silent even in a fresh processor";
        fresh.reset();
        pump (20);
    }

    auto processor = makeProcessor();
    auto& fm = processor->getFileManager();
    juce::Random random (20240611);
    juce::MemoryBlock savedState;

    AudioThread audio (*processor);

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        switch (round % 9)
        {
            case 0: case 3: case 6:
                // Switch presets; the next step may come before the samples are in.
                load (*processor, presets[random.nextInt (presets.size())]);
                break;

            case 1:
            {
                // The sample editor's deletion: a sample element leaves its
                // group through the undo manager; sometimes it comes back.
                auto groups = processor->getStateTree().getChildWithName ("groups");
                if (auto group = groups.getChild (random.nextInt (juce::jmax (1, groups.getNumChildren()))); group.isValid())
                    if (group.getNumChildren() > 0)
                        group.removeChild (random.nextInt (group.getNumChildren()), &processor->getUndoManager());
                if (random.nextBool())
                    processor->getUndoManager().undo();
                break;
            }

            case 2:
                processor->getStateInformation (savedState);
                break;

            case 4:
                if (! savedState.isEmpty())
                    processor->setStateInformation (savedState.getData(), (int) savedState.getSize());
                break;

            case 5:
                processor->setEngineSettings (8 + random.nextInt (120), random.nextBool(), 1 + random.nextInt (2),
                                              32768 << random.nextInt (2), 65536 << random.nextInt (2));
                processor->setMpeEnabled (random.nextBool());
                processor->setNotePitchBendRange (random.nextInt (49));
                break;

            case 7:
                fm.unloadPreset (true, true);
                break;

            case 8:
            {
                // A whole group goes.
                auto groups = processor->getStateTree().getChildWithName ("groups");
                if (groups.getNumChildren() > 0)
                    groups.removeChild (0, &processor->getUndoManager());
                break;
            }
        }

        // Sometimes the load is left to finish, sometimes the next step cuts in.
        if (random.nextInt (3) == 0)
            pump (3000, [&] { return ! fm.getLoadState().reading.load(); });
        else
            pump (random.nextInt (25));
    }

    // The last preset loads while the audio thread still renders.
    load (*processor, last);
    ASSERT_TRUE (pump (10000, [&] { return loadedAndReady (*processor); }));
    pump (20);

    audio.stop();
    EXPECT_FALSE (audio.nonFinite.load());
    EXPECT_GT (audio.blocks.load(), rounds);

    EXPECT_EQ (fm.getLoadState().status.load(), (int) OBLoadingProgress::complete);
    EXPECT_EQ (processor->getStateTree().getChildWithName ("groups").getNumChildren(), 2);

    // It plays as it does in a fresh processor.
    const auto heard = play (*processor, 60);
    EXPECT_EQ (heard.sounds(), expected.sounds()) << "peak " << heard.peak << " voices " << heard.voices
                                                   << "; fresh processor: peak " << expected.peak
                                                   << " voices " << expected.voices;

    processor.reset();
    pump (20);
}
