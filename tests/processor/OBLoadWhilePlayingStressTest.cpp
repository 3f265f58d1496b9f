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
#include "processor/OBAudioParameterFloat.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBEngineStatusCounters.h"
#include "support/OBMessagePump.h"
#include "support/OBProcessorTestSupport.h"
#include "support/OBTestSamples.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    // At 48 kHz a block of 256 samples lasts about 5.3 ms. It is also the size given to
    // prepareToPlay, so processBlock gets no larger block than it was prepared for.
    constexpr int blockSize = 256;
    constexpr double sampleRate = 48000.0;
    // Six full passes through the nine cases of the switch below. It is also the least number of
    // blocks the audio thread must exceed by the end.
    constexpr int rounds = 54;

    // The tests take a true result to mean that done became true within the time, which is why the
    // waits for a load are wrapped in ASSERT_TRUE.
    bool pump (int milliseconds, const std::function<bool()>& done = {}) { return obPumpMessages (milliseconds, done); }

    // A host's audio thread: renders blocks one after another, with notes
    // coming and going, until stopped.
    class AudioThread
    {
    public:
        // The thread starts running inside the initialiser list, so everything run() touches must
        // be constructed before it. Members are initialised in declaration order, which is why
        // thread is declared last.
        explicit AudioThread (OBAudioProcessor& p) : processor (p), thread ([this] { run(); }) {}
        ~AudioThread() { stop(); }

        // May be called more than once: after the first join the thread is no longer joinable, so
        // the destructor's call does nothing. When an ASSERT leaves the test early, the destructor
        // is what ends the thread.
        void stop()
        {
            // Must be set before the join, since run() has no other way out of its loop.
            stopping = true;
            if (thread.joinable())
                thread.join();
        }

        std::atomic<int> blocks { 0 };
        // Only ever raised, so one bad sample in any block is still seen when the test checks
        // after the thread has stopped.
        std::atomic<bool> nonFinite { false };

    private:
        // The MIDI pattern depends only on the block number n, so it is the same in each run; what
        // varies is how the blocks fall between the message thread's steps.
        void run()
        {
            juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), blockSize);
            for (int n = 0; ! stopping; ++n)
            {
                juce::MidiBuffer midi;
                // The note moves up one key every four blocks, from 36 to 83, and starts again at
                // n = 192. Blocks 4 to 7 all give 37, so the note-off in the fourth block names
                // the same key as the note-on in the first.
                const int note = 36 + (n / 4) % 48;
                // Velocity runs from 30 to 126, so both velocity layers of the layered presets get
                // played. The position stays inside the block: n = 100 gives note 61 with velocity
                // 33 at sample 100.
                if (n % 4 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (30 + n % 97)), n % blockSize);
                if (n % 4 == 3)
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
                if (n % 8 == 1)
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, n % 128), 5);
                if (n % 16 == 2)
                    midi.addEvent (juce::MidiMessage::pitchWheel (1, (n * 97) % 16384), 9);
                // Block 63 is also a fourth block, so the ordinary note-off at sample 0 comes just
                // before this one at sample 1.
                if (n % 64 == 63)
                    midi.addEvent (juce::MidiMessage::allNotesOff (1), 1);

                // The buffer is reused and still holds the last block's output, which the
                // processor would otherwise be handed as its input.
                buffer.clear();
                processor.processBlock (buffer, midi);

                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        if (! std::isfinite (buffer.getSample (ch, i)))
                            nonFinite = true;

                // Stored only after the block is rendered and scanned, so the count covers
                // finished blocks. This thread is the only writer, so a plain store is enough.
                blocks = n + 1;
                // A short rest so the other threads get to run. It is far below the 5.3 ms a block
                // stands for, so blocks can come faster than a host would ask for them.
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
        }

        // Not owned: the processor has to outlive the running thread, so the tests declare it
        // before the AudioThread, which is then destroyed first.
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
        // Either sign is enough. The peak threshold of 0.0001 is -80 dB, and a reported voice
        // counts even if its output is quieter than that.
        bool sounds() const { return peak > 1.0e-4f || voices > 0; }
    };

    // Calls processBlock itself, so no AudioThread may be running on the same processor; the tests
    // stop theirs first. The caller waits in join, so no messages are pumped meanwhile, and the
    // Sound captured by reference outlives the thread that fills it.
    Sound play (OBAudioProcessor& processor, int note)
    {
        Sound s;
        std::thread t ([&]
        {
            juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), blockSize);
            for (int n = 0; n < 40; ++n)
            {
                juce::MidiBuffer midi;
                // The note starts once and is held. Forty blocks are 10240 samples, about 213 ms
                // of audio.
                if (n == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
                buffer.clear();
                processor.processBlock (buffer, midi);
                for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
                    s.peak = juce::jmax (s.peak, buffer.getMagnitude (ch, 0, blockSize));
                // The highest count is kept because a voice may have ended before the last block,
                // for instance when a sample without a loop runs out.
                s.voices = juce::jmax (s.voices, processor.getEngineStatus().activeVoices.load());
            }
            // One more block carries the note-off, so the held note is not left on in the
            // processor after the measurement.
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
            // Done here and again in TearDown, so settings left by an earlier run do not change
            // what is heard, and those changed by these tests do not reach the next one.
            obtest::removeGlobalSettings();
            folder = OBTestSamples::makeFolder ("load_while_playing");

            // Even-numbered files are mono with 4000 frames and loop points, odd-numbered ones
            // stereo with 3000 frames and none set here. Switching presets therefore also switches
            // channel count and length under the playing voices.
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

            // Index 0, the preset the first test ends on. With note 60 at velocity 100, as play()
            // sends it, the "low" group is out of range (0 to 80) and only s3.wav in "high"
            // matches.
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

            // One sample over the whole keyboard with looping on. It uses s0.wav, which has loop
            // points at 100 and 3900, so a held note can go on past the end of the file.
            presets.add (write ("Single.obpreset", R"(<Ombrellophone>
  <groups><group><sample path="Samples/s0.wav" rootNote="60" loNote="0" hiNote="127" loopEnabled="true"/></group></groups>
  <ui><tab><labeled-knob minValue="0" maxValue="1" value="0.5"/></tab></ui>
</Ombrellophone>)"));
        }

        void TearDown() override { obtest::removeGlobalSettings(); }

        // Writes into the test folder because the sample paths in the presets are relative and
        // start at "Samples/". The folder must already be set, and a file of the same name is
        // replaced.
        juce::File write (const juce::String& name, const juce::String& xml)
        {
            auto f = folder.getChildFile (name);
            f.replaceWithText (xml);
            return f;
        }

        // Returning from here does not mean the samples are in memory; a caller that needs them
        // must pump messages until loadedAndReady() holds.
        static void load (OBAudioProcessor& p, const juce::File& f)
        {
            p.getFileManager().loadPresetFile (juce::URL (f), juce::URL (f), {}, false, OBLoadOrigin::user);
        }

        // All three conditions are needed before a note is judged: the load reports complete,
        // nothing is still being read, and no sound is waiting to be taken over.
        static bool loadedAndReady (OBAudioProcessor& p)
        {
            auto& state = p.getFileManager().getLoadState();
            return state.status.load() == OBLoadingProgress::complete && ! state.reading.load()
                   && p.getFileManager().getNumWaitingSounds() == 0;
        }

        // prepareToPlay comes before any block is rendered, and the short pump lets messages
        // posted during construction be handled before the test goes on.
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

// The result of a fresh processor is measured first, then a second processor goes through the
// rounds, loads the same preset and is measured in the same way. Both measurements happen with no
// other thread rendering.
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
        // Without this check a silent preset would make the comparison at the end hold trivially,
        // silence against silence.
        ASSERT_TRUE (expected.sounds()) << "the last preset is silent even in a fresh processor";
        fresh.reset();
        pump (20);
    }

    auto processor = makeProcessor();
    auto& fm = processor->getFileManager();
    // A fixed seed repeats the same choices in each run, though the timing between the threads
    // still differs.
    juce::Random random (20240611);
    juce::MemoryBlock savedState;

    AudioThread audio (*processor);

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        // The order matters: the state saved in case 2 comes from before the load in case 3, so
        // case 4 restores an older state over a newer preset. Case 8 follows an unload and may
        // find no groups.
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
                // nextInt needs a bound above zero, hence the jmax; with no groups getChild (0)
                // gives an invalid tree and the step is skipped. The pick is among all children,
                // so in the "low" group the effects element can go as well as a sample.
                if (auto group = groups.getChild (random.nextInt (juce::jmax (1, groups.getNumChildren()))); group.isValid())
                    if (group.getNumChildren() > 0)
                        group.removeChild (random.nextInt (group.getNumChildren()), &processor->getUndoManager());
                // Runs whether or not something was removed just now; with nothing recorded the
                // undo does nothing.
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
                // The ranges are 8 to 127 for the first value, 1 or 2 for the third, 32768 or
                // 65536 for the fourth and 65536 or 131072 for the last.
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

    // Has to come before play(), which renders on a thread of its own; two threads must not be
    // inside processBlock at once.
    audio.stop();
    EXPECT_FALSE (audio.nonFinite.load());
    // More blocks than rounds shows that the audio thread really kept rendering during the edits
    // and was not stuck.
    EXPECT_GT (audio.blocks.load(), rounds);

    EXPECT_EQ (fm.getLoadState().status.load(), (int) OBLoadingProgress::complete);
    // The preset has two groups, so a group deleted in an earlier round must not be missing from
    // the newly loaded tree.
    EXPECT_EQ (processor->getStateTree().getChildWithName ("groups").getNumChildren(), 2);

    // It plays as it does in a fresh processor.
    const auto heard = play (*processor, 60);
    // Only whether it sounds is compared. Peak and voice count are printed for a failure but need
    // not match.
    EXPECT_EQ (heard.sounds(), expected.sounds()) << "peak " << heard.peak << " voices " << heard.voices
                                                   << "; fresh processor: peak " << expected.peak
                                                   << " voices " << expected.voices;

    // The AudioThread object still refers to this processor, but its thread has been joined, and
    // its destructor no longer touches the processor.
    processor.reset();
    pump (20);
}

namespace
{
    // A preset with something of every kind a user edits: layered groups with
    // effects, bus effects, a knob bound to an effect, a controller binding,
    // a modulator and two note sequences.
    const char* const everythingPreset = R"(<Ombrellophone>
  <ui><tab name="main"><labeled-knob minValue="0" maxValue="1" value="0.5">
    <binding level="instrument" type="effect" effectIndex="0" parameter="FX_FILTER_FREQUENCY"
             translation="linear" translationOutputMin="200" translationOutputMax="8000"/>
  </labeled-knob></tab></ui>
  <groups attack="0.001" release="0.05">
    <group name="one">
      <sample path="Samples/s0.wav" rootNote="48" loNote="0" hiNote="59"/>
      <sample path="Samples/s1.wav" rootNote="60" loNote="60" hiNote="127"/>
      <effects><effect type="lowpass" frequency="3000"/></effects>
    </group>
    <group name="two" loVel="64" hiVel="127">
      <sample path="Samples/s2.wav" rootNote="60" loNote="0" hiNote="127"/>
    </group>
  </groups>
  <effects><effect type="lowpass" frequency="1000"/><effect type="delay" mix="0.1"/></effects>
  <buses><bus><effects><effect type="chorus"/></effects></bus></buses>
  <midi><cc number="74"><binding level="instrument" type="effect" effectIndex="0" parameter="FX_FILTER_FREQUENCY"
                                 translation="linear" translationOutputMin="20" translationOutputMax="20000"/></cc></midi>
  <modulators><lfo shape="sine" frequency="3"><binding level="group" type="amp" parameter="AMP_VOLUME"/></lfo></modulators>
  <noteSequences>
    <sequence rate="16" length="4"><note position="0" note="60"/><note position="2" note="67"/></sequence>
    <sequence rate="8" length="2"><note position="0" note="48"/></sequence>
  </noteSequences>
</Ombrellophone>)";
}

// What a user does while the instrument plays: sample, group, effect and
// binding edits through the undo manager with undo and redo, tuning,
// velocity, MPE and engine settings, MIDI learn completed by a controller
// the audio thread receives, sequences started and stopped, the editor
// opened and closed, the preset saved, host parameters moved on the audio
// thread. Nothing may crash or go non-finite, and no race may be reported.
TEST_F (OBLoadWhilePlayingStressTest, UserEditsSettingsLearnSequencesAndEditorWhileTheAudioThreadRenders)
{
    namespace id = OBIdentifiers;
    const auto everything = write ("Everything.obpreset", everythingPreset);
    // A small Scala scale with three steps: 350 cents, 702 cents and the octave.
    const auto scale = write ("fifths.scl", "! fifths.scl\nfifths\n 3\n!\n 350.0\n 702.0\n 2/1\n");
    const auto savedPreset = folder.getChildFile ("Saved.obpreset");

    auto processor = makeProcessor();
    auto& fm = processor->getFileManager();
    auto& undo = processor->getUndoManager();
    load (*processor, everything);
    ASSERT_TRUE (pump (10000, [&] { return loadedAndReady (*processor); }));

    juce::Random random (20261220);
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::atomic<bool> stopHost { false };

    AudioThread audio (*processor);

    // A host that automates the parameters from its own audio-side thread.
    std::thread host ([&]
    {
        auto& params = processor->getHostParameters();
        for (int n = 0; ! stopHost.load(); ++n)
        {
            // The size check avoids a modulo by zero. Parameters are taken in turn, with
            // normalised values from 0.00 to 0.99.
            if (params.size() > 0)
                params[n % params.size()]->setValueNotifyingHost ((float) (n % 100) / 100.0f);
            std::this_thread::sleep_for (std::chrono::microseconds (700));
        }
    });

    // Gives an invalid tree when the parent is invalid or has no children, so calls can be nested
    // and only the final result needs checking.
    auto anyChild = [&] (const juce::ValueTree& parent)
    {
        return parent.getNumChildren() > 0 ? parent.getChild (random.nextInt (parent.getNumChildren())) : juce::ValueTree();
    };

    const int userRounds = 120;
    for (int round = 0; round < userRounds; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        // Fetched anew each round, because a load or restore in between may have put other trees
        // in place.
        auto state = processor->getStateTree();
        auto groups = state.getChildWithName (id::groups);

        switch (round % 12)
        {
            case 0:
                load (*processor, random.nextInt (4) == 0 ? presets[random.nextInt (presets.size())] : everything);
                break;

            case 1:
            {
                // The sample editor: a region moves and retunes.
                undo.beginNewTransaction();
                // A group's children include its effects element, so the type is checked; an
                // invalid tree fails the same check.
                if (auto sample = anyChild (anyChild (groups)); sample.hasType (id::sample))
                {
                    const int lo = random.nextInt (100);
                    sample.setProperty (id::loNote, lo, &undo);
                    // The new range is at most 99 to 126 and never upside down. Each property is a
                    // change of its own, though, so for a moment the new low note can lie above
                    // the old high one.
                    sample.setProperty (id::hiNote, lo + random.nextInt (28), &undo);
                    sample.setProperty (id::rootNote, 40 + random.nextInt (40), &undo);
                    sample.setProperty (id::tuning, random.nextFloat() - 0.5f, &undo);
                    sample.setProperty (id::loopEnabled, random.nextBool(), &undo);
                    // Start is at most 499 and end at least 1000 and at most 2999, so the loop
                    // keeps its order and fits the shortest file of 3000 frames.
                    sample.setProperty (id::loopStart, random.nextInt (500), &undo);
                    sample.setProperty (id::loopEnd, 1000 + random.nextInt (2000), &undo);
                    sample.setProperty (id::volume, -random.nextFloat() * 6.0f, &undo);
                }
                break;
            }

            case 2:
            {
                // A group is copied in, edited and sometimes taken out again.
                undo.beginNewTransaction();
                if (auto group = anyChild (groups); group.isValid())
                {
                    // A ValueTree can have only one parent, so the group is deep-copied. The name
                    // is set without the undo manager because the copy is not in the tree yet; the
                    // edits after appendChild are recorded.
                    auto copy = group.createCopy();
                    copy.setProperty (id::name, "copy", nullptr);
                    groups.appendChild (copy, &undo);
                    copy.setProperty (id::attack, random.nextFloat() * 0.01f, &undo);
                    copy.setProperty (id::release, random.nextFloat() * 0.2f, &undo);
                    copy.setProperty (id::volume, -random.nextFloat() * 12.0f, &undo);
                }
                if (random.nextBool())
                    undo.undo();
                break;
            }

            case 3:
            {
                // Effects come, change and go.
                undo.beginNewTransaction();
                auto effects = state.getChildWithName (id::effects);
                // Two of the three smaller presets have no top-level effects element, so there may
                // be nothing to edit.
                if (effects.isValid())
                {
                    juce::ValueTree effect (id::effect);
                    effect.setProperty (id::type, random.nextBool() ? "reverb" : "lowpass", nullptr);
                    effects.appendChild (effect, &undo);
                    // Set after the effect is in the tree, so it arrives as a change to a live
                    // effect. The removal below may pick this same effect.
                    effect.setProperty (id::frequency, 200 + random.nextInt (8000), &undo);
                    if (auto other = anyChild (effects); other.isValid() && random.nextBool())
                        effects.removeChild (other, &undo);
                }
                if (auto group = anyChild (groups); group.isValid())
                    if (auto groupEffects = group.getChildWithName (id::effects); groupEffects.isValid())
                        if (auto e = anyChild (groupEffects); e.isValid())
                            e.setProperty (id::frequency, 100 + random.nextInt (10000), &undo);
                break;
            }

            case 4:
            {
                // Bindings: a controller binding added and removed.
                undo.beginNewTransaction();
                auto midi = state.getOrCreateChildWithName (id::midi, &undo);
                juce::ValueTree cc (id::cc);
                cc.setProperty (id::number, 1 + random.nextInt (100), nullptr);
                juce::ValueTree binding (id::binding);
                binding.setProperty (id::level, "instrument", nullptr);
                binding.setProperty (id::type, "effect", nullptr);
                binding.setProperty (id::effectIndex, 0, nullptr);
                binding.setProperty (id::parameter, "FX_FILTER_FREQUENCY", nullptr);
                cc.appendChild (binding, nullptr);
                midi.appendChild (cc, &undo);
                // Takes the first controller, not the one just added unless it is alone, so the
                // preset's own binding for controller 74 can go too.
                if (random.nextBool() && midi.getNumChildren() > 0)
                    midi.removeChild (0, &undo);
                break;
            }

            case 5:
                // Undo and redo whatever came before, several steps.
                for (int i = random.nextInt (6); --i >= 0;)
                    undo.undo();
                // The count is drawn separately from the undo count, so there may be more redo
                // steps than there is to redo; the surplus ones do nothing.
                for (int i = random.nextInt (6); --i >= 0;)
                    undo.redo();
                break;

            case 6:
                // A tuning call that throws is accepted here: the round goes on, and what counts
                // is that rendering continues.
                try
                {
                    switch (random.nextInt (3))
                    {
                        case 0:  processor->getTuningManager().setReferenceFrequency (400.0f + random.nextFloat() * 80.0f); break;
                        case 1:  processor->getTuningManager().loadSclFile (scale); break;
                        default: processor->getTuningManager().resetScale(); break;
                    }
                }
                catch (const std::exception&) {}
                break;

            case 7:
            {
                auto& velocity = processor->getVelocityPreprocessor();
                // The low end is 0 to 39 and the high end 90 to 127, so the two never cross.
                velocity.outLow = random.nextInt (40);
                velocity.outHigh = 90 + random.nextInt (38);
                velocity.drive = random.nextFloat() * 2.0f - 1.0f;
                velocity.compression = random.nextFloat() * 2.0f - 1.0f;
                velocity.randomisation = random.nextInt (20);
                processor->saveVelocityPreprocessorSettings();
                processor->setMpePressureSensitivity (random.nextFloat() * 200.0f - 100.0f);
                processor->setMpeTimbreSensitivity (random.nextFloat() * 200.0f - 100.0f);
                processor->setMpeEnabled (random.nextBool());
                processor->setNumMPEChannels (1 + random.nextInt (15));
                processor->setMasterPitchBendRange (random.nextInt (25));
                processor->setMidiInputChannel (random.nextInt (17));
                processor->setSelectSamplesBasedOnAdjustedTuning (random.nextBool());
                processor->setEngineSettings (8 + random.nextInt (60), random.nextBool(), 1 + random.nextInt (2),
                                              32768 << random.nextInt (2), 65536 << random.nextInt (2));
                break;
            }

            case 8:
            {
                // MIDI learn: the audio thread's next controller completes it.
                auto knob = state.getChildWithName (id::ui).getChild (0).getChild (0);
                // Presets without a ui element give an invalid knob, and the learn then targets
                // the main volume. Controller 1, sent every eighth block, is there to complete it.
                if (knob.isValid())
                    processor->startMidiLearn (knob, OBAudioProcessor::learnControl);
                else
                    processor->startMidiLearn (groups, OBAudioProcessor::learnMainVolume);
                break;
            }

            case 9:
            {
                auto& sequences = processor->getSequenceManager();
                OBSequenceManager::Settings settings;
                settings.playbackRate = 0.5f + random.nextFloat() * 4.0f;
                settings.transpose = random.nextInt (13) - 6;
                // Three names are shared among all starts, so a start may reuse a name still
                // running, and a stop may name one that is not. The presets without sequences also
                // get asked for index 0 or 1.
                sequences.startSequence (random.nextInt (2), true, "run" + juce::String (random.nextInt (3)), settings);
                if (random.nextBool())
                    sequences.stopSequence ("run" + juce::String (random.nextInt (3)));
                if (random.nextInt (4) == 0)
                    sequences.stopAllSequences();
                break;
            }

            case 10:
                // Opens on one visit and closes on the next, so the editor stays open for the
                // eleven rounds between and sees every other kind of edit.
                if (editor == nullptr)
                    editor.reset (processor->createEditorIfNeeded());
                else
                    editor.reset();
                break;

            case 11:
                fm.savePresetToFile (savedPreset);
                {
                    // The saved bytes are thrown away; the point is taking the state while the
                    // other threads run.
                    juce::MemoryBlock block;
                    processor->getStateInformation (block);
                }
                if (random.nextInt (3) == 0)
                    processor->cancelMidiLearn();
                break;
        }

        if (random.nextInt (4) == 0)
            pump (3000, [&] { return ! fm.getLoadState().reading.load(); });
        else
            pump (random.nextInt (30));
    }

    // The editor goes first, while its processor still exists. The host thread is joined next,
    // since it uses the processor's parameters, and the audio thread renders on until messages
    // left by both have been pumped.
    editor.reset();
    stopHost = true;
    host.join();
    pump (50);
    audio.stop();

    EXPECT_FALSE (audio.nonFinite.load());
    EXPECT_GT (audio.blocks.load(), userRounds);

    // The instrument still loads and plays (on channel 1, outside MPE).
    processor->setMpeEnabled (false);
    processor->setMidiInputChannel (0);
    // A sequence still running could make the sound itself and hide a silent note 60.
    processor->getSequenceManager().stopAllSequences();
    load (*processor, everything);
    ASSERT_TRUE (pump (10000, [&] { return loadedAndReady (*processor); }));
    pump (20);
    // At velocity 100, note 60 falls in s1.wav of group "one" and s2.wav of group "two", so both
    // groups can answer.
    EXPECT_TRUE (play (*processor, 60).sounds());

    processor.reset();
    pump (20);
}
