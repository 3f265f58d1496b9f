#include <gtest/gtest.h>
#include "support/OBAllocationCounter.h"
#include "support/OBEngineTestSupport.h"
#include "support/OBMessagePump.h"
#include <atomic>
#include <functional>
#include <thread>

namespace id = OBIdentifiers;

namespace
{
    OBMPESamplerVoice* voiceForNote (OBMPESampler& sampler, int note)
    {
        for (int i = 0; i < sampler.getNumVoices(); ++i)
            if (auto* v = dynamic_cast<OBMPESamplerVoice*> (sampler.getVoice (i)))
                if (v->isActive() && v->getCurrentlyPlayingNote().initialNote == note)
                    return v;
        return nullptr;
    }

    OBWavePlayer::Ptr playerForNote (OBMPESampler& sampler, int note)
    {
        for (int i = 0; i < sampler.getNumWavePlayers(); ++i)
            if (OBWavePlayer::Ptr p (sampler.getWavePlayer (i)); p != nullptr && p->getNote() == note)
                return p;
        return {};
    }

    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    OBOfflineRender::Options renderOptions (double sampleRate, int blockSize, double tailSeconds)
    {
        OBOfflineRender::Options options;
        options.sampleRate = sampleRate;
        options.blockSize = blockSize;
        options.tailSeconds = tailSeconds;
        return options;
    }
}

// MPE: pitch bend and pressure reach only the note of their channel; the
// pressure response follows the sensitivity curve.
TEST (OBVoiceRenderTest, MpePitchAndPressureArePerNote)
{
    obtest::EngineFixture f ("mpe");
    f.writeSample ("a.wav");
    f.processor->setMpeEnabled (true);
    f.processor->loadMidiSettings();
    ASSERT_TRUE (f.load ("<groups><group><sample path=\"a.wav\" attack=\"0\"/></group></groups>"));

    f.noteOn (60, 100, 2);
    f.noteOn (64, 100, 3);
    f.render();
    auto* a = voiceForNote (f.sampler(), 60);
    auto* b = voiceForNote (f.sampler(), 64);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    ASSERT_NE (a, b);

    // A quarter of the bend range up on channel 2.
    f.send (juce::MidiMessage::pitchWheel (2, 8192 + 2048));
    f.render();
    const double expectedBend = a->getCurrentlyPlayingNote().totalPitchbendInSemitones;
    EXPECT_GT (expectedBend, 0.0);
    EXPECT_DOUBLE_EQ (playerForNote (f.sampler(), 60)->getPitchBend(), expectedBend);
    EXPECT_DOUBLE_EQ (playerForNote (f.sampler(), 64)->getPitchBend(), 0.0);

    const int bBefore = b->getPressureResponse();
    f.send (juce::MidiMessage::channelPressureChange (2, 100));
    f.render();
    const int pressure = (int) a->getCurrentlyPlayingNote().pressure.as14BitInt();
    EXPECT_EQ (a->getPressureResponse(), pressure) << "sensitivity 0 passes the value on";
    EXPECT_EQ (b->getPressureResponse(), bBefore);

    // A higher sensitivity raises the exponent and lowers the response.
    f.processor->setMpePressureSensitivity (100.0f);
    f.send (juce::MidiMessage::channelPressureChange (2, 101));
    f.render();
    const int p101 = (int) a->getCurrentlyPlayingNote().pressure.as14BitInt();
    EXPECT_EQ (a->getPressureResponse(),
               (int) std::nearbyint (16383.0 * std::pow (p101 / 16383.0, f.processor->getSensitivityExponent (100.0f))));
    EXPECT_LT (a->getPressureResponse(), p101 / 10);
}

// More notes than voices: a note on a member channel that already holds a
// note takes over another key's voice, whose players sound on. Each key's
// players follow the bend of that key's own channel, and the new note's
// channel bend reaches the new note only.
TEST (OBVoiceRenderTest, MpeBendReachesItsOwnKeyWhenVoicesAreTakenOver)
{
    obtest::EngineFixture f ("mpe_taken_over");
    f.writeSample ("a.wav");
    f.processor->setMpeEnabled (true);
    ASSERT_TRUE (f.load ("<groups><group><sample path=\"a.wav\" attack=\"0\"/></group></groups>"));

    for (int i = 0; i < 15; ++i)
        f.noteOn (40 + i, 100, 2 + i);
    f.render();
    f.noteOn (70, 100, 2);
    f.render();
    ASSERT_EQ (f.busyPlayers(), 16);

    auto bendOf = [] (int channel) { return 64.0 * channel / 8191.0 * 48.0; };
    for (int channel = 2; channel <= 16; ++channel)
        f.send (juce::MidiMessage::pitchWheel (channel, 8192 + 64 * channel));
    f.render();

    for (int i = 0; i < 15; ++i)
    {
        SCOPED_TRACE (40 + i);
        auto player = playerForNote (f.sampler(), 40 + i);
        ASSERT_NE (player, nullptr);
        // The channel's bend goes to the last note played on it.
        EXPECT_NEAR (player->getPitchBend(), i == 0 ? 0.0 : bendOf (2 + i), 0.001);
    }
    EXPECT_NEAR (playerForNote (f.sampler(), 70)->getPitchBend(), bendOf (2), 0.001);
}

// A group deleted from the tree while its note sounds: its players stop,
// its sounds leave the sampler, and the other group plays on.
TEST (OBVoiceRenderTest, GroupDeletedWhileItsNoteSounds)
{
    obtest::EngineFixture f ("group_delete");
    f.writeSample ("a.wav");
    f.writeSample ("b.wav");
    ASSERT_TRUE (f.load ("<groups>"
                         "<group><effects><effect type=\"gain\"/></effects><sample path=\"a.wav\" label=\"a\" attack=\"0\"/></group>"
                         "<group><sample path=\"b.wav\" label=\"b\" attack=\"0\"/></group>"
                         "</groups>"));
    f.noteOn (60, 100);
    f.render (2);
    ASSERT_EQ (f.playing(), juce::StringArray ({ "a", "b" }));

    f.instrument().getGroupsTree().removeChild (0, nullptr);
    ASSERT_EQ (f.instrument().getGroups().size(), 1);
    EXPECT_EQ (f.sampler().getNumSounds(), 1);
    EXPECT_EQ (f.playing(), juce::StringArray ("b"));

    const auto out = f.render (4);
    EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.0f);
    f.noteOff (60);
    f.noteOn (62, 100);
    f.render (2);
    EXPECT_EQ (f.playing(), juce::StringArray ("b"));

    // Clearing the whole preset while a note sounds.
    f.processor->getFileManager().unloadPreset (true, true);
    f.render (2);
    EXPECT_EQ (f.busyPlayers(), 0);
}

// Groups and samples deleted on the message thread while another thread
// renders blocks full of notes: every player of a deleted group stops before
// the group goes, so nothing reads it afterwards.
// Blocks of 64 through the processor on a thread of its own, block i with
// the MIDI events addEvents gives it, until done is set.
static std::thread renderBlocksOnAnotherThread (obtest::EngineFixture& f, std::atomic<bool>& done,
                                                std::function<void (juce::MidiBuffer&, int)> addEvents)
{
    return std::thread ([&f, &done, addEvents = std::move (addEvents)]
    {
        juce::AudioBuffer<float> block (2, 64);
        juce::MidiBuffer midi;
        for (int i = 0; ! done.load(); ++i)
        {
            midi.clear();
            addEvents (midi, i);
            f.processor->processBlock (block, midi);
        }
    });
}

TEST (OBVoiceRenderTest, GroupsDeletedWhileAnotherThreadRenders)
{
    obtest::EngineFixture f ("group_delete_threaded", 44100.0, 64);
    f.writeSample ("a.wav", 4000);
    juce::String groups;
    for (int g = 0; g < 8; ++g)
        groups << "<group><effects><effect type=\"gain\"/></effects>"
               << "<sample path=\"a.wav\" attack=\"0\" release=\"0.01\"/>"
               << "<sample path=\"a.wav\" attack=\"0\" loNote=\"70\" hiNote=\"80\"/></group>";
    ASSERT_TRUE (f.load ("<groups>" + groups + "</groups>"));

    std::atomic<bool> done { false };
    auto audio = renderBlocksOnAnotherThread (f, done, [] (juce::MidiBuffer& midi, int i)
    {
        const int note = 60 + (i * 7) % 24;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), i % 64);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (i * 5) % 24), (i * 3) % 64);
    });

    auto tree = f.instrument().getGroupsTree();
    while (tree.getNumChildren() > 0)
    {
        juce::Thread::sleep (2);
        auto group = tree.getChild (tree.getNumChildren() - 1);
        group.removeChild (group.getChildWithName (id::sample), nullptr);
        juce::Thread::sleep (2);
        tree.removeChild (group, nullptr);
    }
    juce::Thread::sleep (5);
    done = true;
    audio.join();

    EXPECT_EQ (f.sampler().getNumSounds(), 0);
    f.render (2);
    EXPECT_EQ (f.busyPlayers(), 0);
}

// Velocity bindings read by every note start while the message thread
// replaces their list (each binding removed reads the list again).
TEST (OBVoiceRenderTest, VelocityBindingsReplacedWhileAnotherThreadStartsNotes)
{
    obtest::EngineFixture f ("velocity_bindings_threaded", 44100.0, 64);
    f.writeSample ("a.wav", 4000);
    juce::String bindings;
    for (int i = 0; i < 40; ++i)
        bindings << "<binding level=\"group\" type=\"effect\" effectIndex=\"0\" parameter=\""
                 << (i % 2 == 0 ? "FX_FILTER_FREQUENCY" : "FX_FILTER_RESONANCE") << "\"/>";
    ASSERT_TRUE (f.load ("<groups><group><effects><effect type=\"lowpass\"/></effects>"
                         "<sample path=\"a.wav\" attack=\"0\" release=\"0.01\"/></group></groups>"
                         "<midi><velocity>" + bindings + "</velocity></midi>"));
    ASSERT_EQ (f.instrument().getVelocityBindings()->size(), 40u);

    std::atomic<bool> done { false };
    auto audio = renderBlocksOnAnotherThread (f, done, [] (juce::MidiBuffer& midi, int i)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + i % 12, (juce::uint8) (20 + i % 100)), i % 64);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (i + 6) % 12), (i * 3) % 64);
    });

    auto velocity = f.instrument().getMidiTree().getChildWithName (id::velocity);
    while (velocity.getNumChildren() > 0)
    {
        juce::Thread::sleep (1);
        velocity.removeChild (velocity.getNumChildren() - 1, nullptr);
    }
    juce::Thread::sleep (5);
    done = true;
    audio.join();

    EXPECT_TRUE (f.instrument().getVelocityBindings()->empty());
}

// Renders blocks of 64 on this thread, block i with the MIDI events
// addEvents gives it, and counts the allocations processBlock makes from
// block `from` on; `between` runs after every block.
static int allocationsWhileRendering (obtest::EngineFixture& f, int blocks, int from,
                                      const std::function<void (juce::MidiBuffer&, int)>& addEvents,
                                      const std::function<void()>& between = {})
{
    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    int allocations = 0;
    for (int i = 0; i < blocks; ++i)
    {
        midi.clear();
        addEvents (midi, i);
        {
            obtest::AllocationCounter counter;
            f.processor->processBlock (block, midi);
            if (i >= from)
                allocations += counter.count();
        }
        if (between)
            between();
    }
    return allocations;
}

// Voice modulators while notes start: their attributes change on the
// message thread (a control bound to an LFO writes its frequency), and a
// note start reads nothing of the tree, so no race is reported (the
// ThreadSanitizer build runs this) and no allocation is counted.
TEST (OBVoiceRenderTest, VoiceModulatorsEditedWhileAnotherThreadStartsNotes)
{
    obtest::EngineFixture f ("voice_modulators_threaded", 44100.0, 64);
    f.writeSample ("a.wav", 4000);
    ASSERT_TRUE (f.load ("<groups><group><sample path=\"a.wav\" attack=\"0\" release=\"0.01\"/></group></groups>"
                         "<modulators>"
                         "<lfo scope=\"voice\" frequency=\"3\" trigger=\"attack\"><binding level=\"group\" type=\"amp\" parameter=\"AMP_VOLUME\"/></lfo>"
                         "<envelope scope=\"voice\" attack=\"0.01\" sustain=\"0.5\"><binding level=\"group\" type=\"amp\" parameter=\"PAN\"/></envelope>"
                         "</modulators>"));
    auto lfo = f.instrument().getModulatorsTree().getChild (0);

    auto notes = [] (juce::MidiBuffer& midi, int i)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + i % 12, (juce::uint8) 100), i % 64);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (i + 6) % 12), (i * 3) % 64);
    };

    // Notes started on a prepared engine allocate nothing.
    EXPECT_EQ (allocationsWhileRendering (f, 200, 100, notes), 0);

    std::atomic<bool> done { false };
    auto audio = renderBlocksOnAnotherThread (f, done, notes);
    for (int i = 0; i < 400; ++i)
    {
        lfo.setProperty (id::frequency, 1 + i % 20, nullptr);
        lfo.setProperty (id::shape, i % 2 == 0 ? "saw" : "sine", nullptr);
        juce::Thread::sleep (i % 3 == 0 ? 1 : 0);
    }
    done = true;
    audio.join();
}

// Notes that move players between groups whose effects differ in kind: the
// player's chain adopts processors prepared ahead on the message thread and
// hands back the ones it drops, so the audio thread builds and deletes none
// (no allocation is counted once the spares were topped up between notes).
TEST (OBVoiceRenderTest, NotesMovingBetweenGroupEffectsTakePreparedProcessors)
{
    obtest::EngineFixture f ("group_effect_spares", 44100.0, 64);
    f.writeSample ("a.wav", 4000);
    ASSERT_TRUE (f.load ("<groups>"
                         "<group><effects><effect type=\"lowpass\"/><effect type=\"gain\"/></effects>"
                         "<sample path=\"a.wav\" attack=\"0\" release=\"0\" loNote=\"0\" hiNote=\"63\"/></group>"
                         "<group><effects><effect type=\"delay\"/></effects>"
                         "<sample path=\"a.wav\" attack=\"0\" release=\"0\" loNote=\"64\" hiNote=\"127\"/></group>"
                         "<group><sample path=\"a.wav\" attack=\"0\" release=\"0\" loNote=\"60\" hiNote=\"70\"/></group>"
                         "</groups>"));

    auto alternate = [] (juce::MidiBuffer& midi, int i)
    {
        const int note = i % 2 == 0 ? 40 + i % 20 : 66 + i % 20;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::allNotesOff (1), 63);
    };
    auto messageThreadTurn = []
    {
        obDispatchPendingMessages (3);
        juce::Thread::sleep (2);
        obDispatchPendingMessages (3);
    };
    EXPECT_EQ (allocationsWhileRendering (f, 120, 40, alternate, messageThreadTurn), 0);
}

// A chord struck right after a load, on groups with effects: every note
// takes processors prepared ahead on the message thread (a delay's lines of
// 10 s and all), so the audio thread allocates nothing, and the chord sounds
// as an offline render of it, which builds what it does not find ready.
TEST (OBVoiceRenderTest, ChordRightAfterLoadTakesPreparedGroupEffects)
{
    const auto preset = [] (const juce::String& kind)
    {
        return "<groups><group><effects><effect type=\"" + kind + "\" wetLevel=\"0.5\" mix=\"0.5\""
               " delayTime=\"0.01\" stereoOffset=\"0\" frequency=\"300\"/>"
               "<effect type=\"gain\"/></effects>"
               "<sample path=\"a.wav\" attack=\"0\" release=\"0.05\"/></group></groups>";
    };
    const auto chordOf = [] (int count)
    {
        return [count] (juce::MidiBuffer& midi, int i)
        {
            if (i == 0)
                for (int n = 0; n < count; ++n)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 40 + n, (juce::uint8) (60 + n)), n % 64);
            if (i == 30)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
        };
    };
    const auto renderChord = [] (obtest::EngineFixture& f, const std::function<void (juce::MidiBuffer&, int)>& notes)
    {
        juce::AudioBuffer<float> all (2, 40 * 64), block (2, 64);
        for (int i = 0; i < 40; ++i)
        {
            juce::MidiBuffer midi;
            notes (midi, i);
            f.processor->processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                all.copyFrom (ch, i * 64, block, ch, 0, 64);
        }
        return all;
    };

    for (const juce::String kind : { "delay", "reverb", "chorus", "lowpass" })
    {
        for (int count : { 4, 8, 16 })
        {
            SCOPED_TRACE (kind + ", " + juce::String (count) + " notes");
            obtest::EngineFixture live ("chord_after_load", 48000.0, 64);
            live.writeSample ("a.wav", 4000, [] (int, int i) { return (float) (0.3 * std::sin (i * 0.05)); });
            ASSERT_TRUE (live.load (preset (kind)));
            EXPECT_EQ (allocationsWhileRendering (live, 40, 0, chordOf (count)), 0);

            // The same again on a fresh engine, then offline.
            obtest::EngineFixture ahead ("chord_after_load_ahead", 48000.0, 64);
            ahead.writeSample ("a.wav", 4000, [] (int, int i) { return (float) (0.3 * std::sin (i * 0.05)); });
            ASSERT_TRUE (ahead.load (preset (kind)));
            live.sampler().turnOffAllVoices (false);
            ASSERT_TRUE (live.load (preset (kind)));
            const auto heard = renderChord (live, chordOf (count));
            ahead.processor->setNonRealtime (true);
            const auto bounced = renderChord (ahead, chordOf (count));
            float largest = 0.0f, difference = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < heard.getNumSamples(); ++i)
                {
                    largest = juce::jmax (largest, std::abs (bounced.getSample (ch, i)));
                    difference = juce::jmax (difference, std::abs (heard.getSample (ch, i) - bounced.getSample (ch, i)));
                }
            EXPECT_GT (largest, 0.01f);
            EXPECT_LT (difference, 1.0e-6f);
        }
    }
}

// More notes at once than the stock affords delays for (its lines are 10 s
// long, so the memory budget holds fewer than the voice limit): the notes
// beyond them sound without the delay instead of building one on the audio
// thread, and take one at their player's next start once the stock is
// topped up again. A preset switch while a chord holds builds nothing on the
// audio thread either, whether the new effects are of the same kind or not.
TEST (OBVoiceRenderTest, ChordsBeyondTheSparesAndPresetSwitchesAllocateNothing)
{
    const auto preset = [] (const char* kind)
    {
        return juce::String ("<groups><group><effects><effect type=\"") + kind + "\"/><effect type=\"gain\"/></effects>"
               "<sample path=\"a.wav\" attack=\"0\" release=\"0.01\"/></group></groups>";
    };
    const auto chordOf = [] (int count, int from = 0)
    {
        return [count, from] (juce::MidiBuffer& midi, int i)
        {
            if (i == from)
                for (int n = 0; n < count; ++n)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 30 + n, (juce::uint8) 100), 0);
        };
    };
    const auto messageThreadTurn = []
    {
        obDispatchPendingMessages (3);
        juce::Thread::sleep (2);
        obDispatchPendingMessages (3);
    };

    {
        obtest::EngineFixture f ("chord_beyond_spares", 48000.0, 64);
        f.writeSample ("a.wav", 48000);
        ASSERT_TRUE (f.load (preset ("delay")));
        auto delay = (*f.instrument().getGroups()[0]->getGroupEffects())[0];
        const int spares = f.sampler().getEffectStock().getTargetSpares (delay.get());
        ASSERT_GT (spares, OBEngineConfig::groupEffectSpares);
        ASSERT_LT (spares + 5, f.sampler().getMaxVoices());

        EXPECT_EQ (allocationsWhileRendering (f, 4, 0, chordOf (spares + 5)), 0);
        EXPECT_EQ (f.busyPlayers(), spares + 5);
        int withDelay = 0;
        for (int i = 0; i < f.sampler().getNumWavePlayers(); ++i)
            if (auto p = f.sampler().getWavePlayer (i); p != nullptr && p->getNote() != -1)
                withDelay += p->getEffectChain().getProcessor (0) != nullptr ? 1 : 0;
        EXPECT_EQ (withDelay, spares);

        // Topped up, the same chord again finds a delay for every note.
        f.sampler().turnOffAllVoices (false);
        f.sampler().getEffectStock().maintain();
        EXPECT_EQ (allocationsWhileRendering (f, 4, 0, chordOf (spares + 5)), 0);
        withDelay = 0;
        for (int i = 0; i < f.sampler().getNumWavePlayers(); ++i)
            if (auto p = f.sampler().getWavePlayer (i); p != nullptr && p->getNote() != -1)
                withDelay += p->getEffectChain().getProcessor (0) != nullptr ? 1 : 0;
        EXPECT_EQ (withDelay, spares + 5);
    }

    for (const char* next : { "reverb", "delay" })
    {
        SCOPED_TRACE (juce::String ("delay, then ") + next);
        obtest::EngineFixture f ("chord_preset_switch", 48000.0, 64);
        f.writeSample ("a.wav", 48000);
        ASSERT_TRUE (f.load (preset ("delay")));
        EXPECT_EQ (allocationsWhileRendering (f, 8, 0, chordOf (8), messageThreadTurn), 0);
        ASSERT_EQ (f.busyPlayers(), 8);

        ASSERT_TRUE (f.load (preset (next)));
        EXPECT_EQ (allocationsWhileRendering (f, 8, 0, chordOf (16, 2), messageThreadTurn), 0);
        EXPECT_GE (f.busyPlayers(), 16);
    }

    // Effects added to a group of the open preset get their spares too.
    obtest::EngineFixture f ("chord_effects_added", 48000.0, 64);
    f.writeSample ("a.wav", 48000);
    ASSERT_TRUE (f.load ("<groups><group><sample path=\"a.wav\" attack=\"0\" release=\"0.01\"/></group></groups>"));
    auto* group = f.instrument().getGroups()[0];
    auto element = group->getElement();
    element.appendChild (juce::ValueTree::fromXml ("<effects><effect type=\"delay\"/></effects>"), nullptr);
    ASSERT_EQ (group->getGroupEffects()->size(), 1u);
    auto added = (*group->getGroupEffects())[0];
    auto& stock = f.sampler().getEffectStock();
    ASSERT_TRUE (OBOfflineRender::pumpUntil ([&] { return stock.getNumSpares (added.get()) > OBEngineConfig::groupEffectSpares; }, 20000));
    EXPECT_EQ (allocationsWhileRendering (f, 4, 0, chordOf (8)), 0);
    for (int i = 0; i < f.sampler().getNumWavePlayers(); ++i)
        if (auto p = f.sampler().getWavePlayer (i); p != nullptr && p->getNote() != -1)
            EXPECT_NE (p->getEffectChain().getProcessor (0), nullptr);
}

// A keyboardist beyond the voices: every note past the 15 note voices takes
// one over, every sound past the pool takes the oldest player, and one voice
// may come to hold hundreds of players (a trill over a held chord on four
// layered groups, each note ringing out for two seconds). None of it
// allocates, not even in the framework's containers, which take their
// memory from malloc directly. Counted once every key of the passage has
// been struck (the framework's MPE instrument grows its list of notes as
// new keys come, which is its own and out of our reach), and in the first
// block, which strikes nothing yet: the buses were made ready for it.
TEST (OBVoiceRenderTest, PlayingBeyondTheVoicesAllocatesNothing)
{
    struct Passage
    {
        const char* name;
        int maxVoices;
        int heldChord;   // keys held down from the first block
        bool pedal;
        int countFrom;   // the block after every key has been struck
    };
    const Passage passages[] = {
        { "run under the pedal, 8 players", 8, 0, true, 8 * 24 + 2 },
        { "run under the pedal, 500 players", 500, 0, true, 8 * 24 + 2 },
        { "trill over a held chord, 500 players", 500, 12, false, 8 * 2 + 2 },
    };

    for (const auto& passage : passages)
    {
        SCOPED_TRACE (passage.name);
        obtest::EngineFixture f ("beyond_the_voices", 48000.0, 64);
        f.writeSample ("a.wav", 48000 * 4);
        juce::String groups;
        for (int g = 0; g < 4; ++g)
            groups << "<group><sample path=\"a.wav\" attack=\"0\" release=\"2\"/></group>";
        ASSERT_TRUE (f.load ("<groups>" + groups + "</groups>"));
        f.sampler().setMaxVoices (passage.maxVoices);

        juce::AudioBuffer<float> block (2, 64);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        int allocations = 0, mostInOneVoice = 0;
        for (int i = 0; i < 1500; ++i)
        {
            midi.clear();
            if (i == 0 && passage.pedal)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
            for (int n = 0; i == 0 && n < passage.heldChord; ++n)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + n, (juce::uint8) 100), 0);
            if (i % 8 == 1)
            {
                const int note = passage.heldChord > 0 ? 72 + (i / 8) % 2 : 48 + (i / 8) % 24;
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 1);
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 5);
            }
            {
                obtest::HeapAllocationCounter counter;
                f.processor->processBlock (block, midi);
                if (i >= passage.countFrom || (i == 0 && passage.heldChord == 0))
                    allocations += counter.count();
            }
            for (int v = 0; v < f.sampler().getNumVoices(); ++v)
                if (auto* voice = dynamic_cast<OBMPESamplerVoice*> (f.sampler().getVoice (v)))
                    mostInOneVoice = juce::jmax (mostInOneVoice, voice->getNumWavePlayers());
        }
        EXPECT_EQ (allocations, 0);
        if (passage.heldChord > 0)
            EXPECT_GT (mostInOneVoice, OBMPESampler::defaultMaxVoices);
        else
            EXPECT_EQ (f.busyPlayers(), passage.maxVoices);
    }
}

// The host changes the rate and block size while a chord holds on groups
// with effects: the players' processors and the stock's spares are prepared
// again for the new rate, none prepared for the old one is taken afterwards,
// and a chord struck after the change allocates nothing on the audio thread
// and stays finite.
TEST (OBVoiceRenderTest, RateChangeWhileAChordHoldsPreparesTheGroupEffectsAgain)
{
    obtest::EngineFixture f ("group_effects_rate_change", 44100.0, 64);
    f.writeSample ("a.wav", 44100, [] (int, int i) { return (float) (0.3 * std::sin (i * 0.05)); });
    ASSERT_TRUE (f.load ("<groups><group><effects><effect type=\"delay\" delayTime=\"0.01\"/>"
                         "<effect type=\"reverb\"/><effect type=\"gain\"/></effects>"
                         "<sample path=\"a.wav\" attack=\"0\" release=\"0.01\"/></group></groups>"));
    const auto chordOf = [] (int count, int at)
    {
        return [count, at] (juce::MidiBuffer& midi, int i)
        {
            if (i == at)
                for (int n = 0; n < count; ++n)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 40 + n, (juce::uint8) 100), n);
        };
    };
    const auto& effects = *f.instrument().getGroups()[0]->getGroupEffects();
    auto& stock = f.sampler().getEffectStock();

    EXPECT_EQ (allocationsWhileRendering (f, 4, 0, chordOf (4, 0)), 0);
    ASSERT_EQ (f.busyPlayers(), 4);

    for (const auto [rate, block] : { std::pair { 96000.0, 512 }, std::pair { 48000.0, 64 } })
    {
        SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (block));
        f.processor->prepareToPlay (rate, block);

        // The change silences the chord; what its players' chains still hold
        // follows the new rate.
        int kept = 0;
        for (int i = 0; i < f.sampler().getNumWavePlayers(); ++i)
            if (auto p = f.sampler().getWavePlayer (i))
                for (int place = 0; place < 2; ++place)
                    if (auto* processor = p->getEffectChain().getProcessor (place))
                    {
                        ++kept;
                        EXPECT_EQ (processor->getSampleRate(), rate);
                        EXPECT_EQ (processor->getBlockSize(), block);
                    }
        EXPECT_GE (kept, 8);

        for (int place = 0; place < 2; ++place)
        {
            EXPECT_GT (stock.getNumSpares (effects[(size_t) place].get()), 0);
            auto spare = stock.take (effects[(size_t) place]);
            ASSERT_NE (spare, nullptr);
            EXPECT_EQ (spare->getSampleRate(), rate);
            EXPECT_EQ (spare->getBlockSize(), block);
            EXPECT_TRUE (stock.giveBack (spare));
        }

        // A new chord takes the spares.
        EXPECT_EQ (allocationsWhileRendering (f, 8, 0, chordOf (8, 2)), 0);
        juce::AudioBuffer<float> block64 (2, 64);
        float peak = 0.0f;
        bool finite = true;
        for (int b = 0; b < 8; ++b)
        {
            juce::MidiBuffer none;
            f.processor->processBlock (block64, none);
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < 64; ++s)
                {
                    finite = finite && std::isfinite (block64.getSample (ch, s));
                    peak = juce::jmax (peak, std::abs (block64.getSample (ch, s)));
                }
        }
        EXPECT_TRUE (finite);
        EXPECT_GT (peak, 0.01f);
        for (int i = 0; i < f.sampler().getNumWavePlayers(); ++i)
            if (auto p = f.sampler().getWavePlayer (i); p != nullptr && p->getNote() != -1)
                if (auto* processor = p->getEffectChain().getProcessor (0))
                    EXPECT_EQ (processor->getSampleRate(), rate);
        f.sampler().turnOffAllVoices (false);
        stock.maintain();
        EXPECT_EQ (allocationsWhileRendering (f, 4, 0, chordOf (4, 0)), 0);
    }
}

// A rendered note: a 220 Hz sample with root note 57 played at 69 sounds
// at 440 Hz, and it starts at the exact sample of its time.
TEST (OBVoiceRenderTest, RenderedNoteHasThePitchAndPlaceAsked)
{
    obtest::EngineFixture f ("render_pitch", 48000.0, 100);
    f.writeSample ("sine.wav", 48000, [] (int, int i) { return (float) (0.4 * std::sin (twoPi * 220.0 * i / 48000.0)); });
    f.writeSample ("dc.wav", 48000);
    auto presetFile = f.folder.getChildFile ("pitch.obpreset");
    presetFile.replaceWithText ("<Ombrellophone><groups><group>"
                                "<sample path=\"sine.wav\" rootNote=\"57\" loNote=\"69\" hiNote=\"69\" attack=\"0\"/>"
                                "<sample path=\"dc.wav\" rootNote=\"40\" loNote=\"40\" hiNote=\"40\" attack=\"0\"/>"
                                "</group></groups></Ombrellophone>");

    const auto options = renderOptions (48000.0, 100, 0.1);
    OBOfflineRender renderer (*f.processor);
    ASSERT_EQ (renderer.loadPreset (presetFile, options, 20000), juce::String());

    std::vector<OBOfflineRender::Note> notes;
    ASSERT_EQ (OBOfflineRender::parseNotes ("69:100@0.0-0.3", notes), juce::String());
    auto out = renderer.render (OBOfflineRender::toSequence (notes), options);
    ASSERT_GE (out.getNumSamples(), (int) (0.4 * 48000));
    const double hz = obtest::measureFundamental (out.getReadPointer (0, 2400), 9600, 48000.0);
    EXPECT_NEAR (hz, 440.0, 1.0);

    // Start positions inside blocks, at an odd sample.
    notes.clear();
    ASSERT_EQ (OBOfflineRender::parseNotes ("40:100@0.25-0.3", notes), juce::String());
    f.sampler().turnOffAllVoices (false);
    out = renderer.render (OBOfflineRender::toSequence (notes), options);
    const int at = (int) OBOfflineRender::toSamplePosition (0.25, 48000.0);
    ASSERT_EQ (at % 100, 0);
    notes[0].start = 0.25 + 37.0 / 48000.0;
    f.sampler().turnOffAllVoices (false);
    out = renderer.render (OBOfflineRender::toSequence (notes), options);
    int firstSound = -1;
    for (int i = 0; i < out.getNumSamples() && firstSound < 0; ++i)
        if (out.getSample (0, i) != 0.0f)
            firstSound = i;
    EXPECT_GE (firstSound, at + 37);
    EXPECT_LE (firstSound, at + 38);
}

// A note struck while a bend is already held sounds at that bend from its
// first block: the master wheel in single-channel mode, and a member
// channel bent before its note-on in MPE (as MPE controllers and
// microtonal players send it). Bends of part of a semitone show whether the
// bend was cut to whole semitones.
TEST (OBVoiceRenderTest, NoteStruckUnderAHeldBendSoundsAtThatBend)
{
    struct Case { const char* name; bool mpe; int channel; int wheel; double semitones; };
    const Case cases[] = {
        { "wheel a quarter up, range 2",          false, 1, 8192 + 2048, 0.5 },
        { "wheel an eighth down, range 2",        false, 1, 8192 - 1024, -0.25 },
        { "member channel bent first, range 48",  true,  3, 8192 + 256,  1.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        obtest::EngineFixture f ("held_bend", 48000.0, 64);
        f.writeSample ("sine.wav", 48000, [] (int, int i) { return (float) (0.4 * std::sin (twoPi * 220.0 * i / 48000.0)); });
        f.processor->setMpeEnabled (c.mpe);
        ASSERT_TRUE (f.load ("<groups><group><sample path=\"sine.wav\" rootNote=\"57\" attack=\"0\"/></group></groups>"));

        f.send (juce::MidiMessage::pitchWheel (c.channel, c.wheel));
        f.render();
        f.noteOn (69, 100, c.channel);
        const auto out = f.render (150);
        const double hz = obtest::measureFundamental (out.getReadPointer (0, 960), 4800, 48000.0);
        EXPECT_NEAR (hz, 440.0 * std::pow (2.0, c.semitones / 12.0), 0.5);
    }
}

// Glides run between the pitches the tuning gives the keys: from the
// previous key's retuned pitch to the new one's, and a key struck again
// under a gliding sound stays on its pitch.
TEST (OBVoiceRenderTest, GlideRunsBetweenRetunedPitches)
{
    obtest::EngineFixture f ("retuned_glide", 48000.0, 64);
    f.writeSample ("sine.wav", 96000, [] (int, int i) { return (float) (0.4 * std::sin (twoPi * 220.0 * i / 48000.0)); });
    ASSERT_TRUE (f.load ("<groups><group><sample path=\"sine.wav\" rootNote=\"57\" attack=\"0\" release=\"0\""
                         " glideMode=\"always\" glideTime=\"0.5\"/></group></groups>"));

    // 19 equal steps to the octave, key 69 at 440 Hz: key 60 lies 9 steps
    // below (a retuned note of about 63.3), key 72 three steps above (70.9).
    juce::String scale ("19-EDO\n19\n");
    for (int i = 1; i < 19; ++i)
        scale << juce::String (1200.0 * i / 19.0, 5) << "\n";
    scale << "2/1\n";
    const auto scl = f.folder.getChildFile ("19edo.scl");
    ASSERT_TRUE (scl.replaceWithText (scale));
    auto& tuning = f.processor->getTuningManager();
    tuning.loadSclFile (scl);
    const double from = tuning.getAdjustedNote (60), to = tuning.getAdjustedNote (72);
    ASSERT_NEAR (from, 63.316, 0.01);

    auto noteOver = [] (const juce::AudioBuffer<float>& out, int start, int length)
    {
        const double hz = obtest::measureFundamental (out.getReadPointer (0, start), length, 48000.0);
        return 69.0 + 12.0 * std::log2 (hz / 440.0);
    };

    f.noteOn (60, 100);
    f.render (50);
    f.noteOff (60);
    f.noteOn (72, 100);
    auto out = f.render (100);
    // The first 20 ms centre on 10 ms of a 500 ms glide.
    EXPECT_NEAR (noteOver (out, 0, 960), from + (to - from) * 0.02, 0.1);
    EXPECT_NEAR (noteOver (out, 4800, 960), from + (to - from) * 0.22, 0.1);

    f.render (400);
    f.noteOff (72);
    f.noteOn (72, 100);
    out = f.render (50);
    EXPECT_NEAR (noteOver (out, 480, 1920), to, 0.05) << "the same key again does not glide";
}

// A sequence a key starts begins on that key's own sample, whatever the
// block size, also in the first block after the preset loaded (which also
// resets the sequence players); its second step follows one step (6000
// samples at 120 bpm, 48 kHz, four steps a beat) later.
TEST (OBVoiceRenderTest, KeyTriggeredSequenceStartsOnTheKeysSample)
{
    struct Case { int block; int pressAt; };
    const Case cases[] = { { 64, 37 }, { 512, 445 }, { 512, 3 * 512 + 100 }, { 1, 200 }, { 13, 1000 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.block) + " at " + juce::String (c.pressAt));
        obtest::EngineFixture f ("key_sequence", 48000.0, c.block);
        f.writeSample ("low.wav", 48000);
        f.writeSample ("high.wav", 48000, [] (int, int) { return 0.5f; });
        ASSERT_TRUE (f.load ("<midi><note note=\"36\" swallowNotes=\"1\"><binding level=\"instrument\" type=\"note_sequence\""
                             " seqIndex=\"0\" seqLoopMode=\"forward\"/></note></midi>"
                             "<noteSequences><sequence rate=\"4\" length=\"4\"><note position=\"0\" note=\"60\"/>"
                             "<note position=\"1\" note=\"62\"/></sequence></noteSequences>"
                             "<groups><group>"
                             "<sample path=\"low.wav\" loNote=\"60\" hiNote=\"60\" attack=\"0\" release=\"0\"/>"
                             "<sample path=\"high.wav\" loNote=\"62\" hiNote=\"62\" attack=\"0\" release=\"0\"/>"
                             "</group></groups>"));

        const int total = c.pressAt + 8000;
        juce::AudioBuffer<float> out (2, total + c.block);
        out.clear();
        for (int b = 0; b * c.block < total; ++b)
        {
            if (c.pressAt / c.block == b)
                f.noteOn (36, 100, 1, c.pressAt % c.block);
            const auto one = f.render();
            out.copyFrom (0, b * c.block, one, 0, 0, c.block);
        }

        int first = -1;
        for (int i = 0; i < total && first < 0; ++i)
            if (out.getSample (0, i) != 0.0f)
                first = i;
        EXPECT_GE (first, c.pressAt);
        EXPECT_LE (first, c.pressAt + 1);

        // The second step's louder note passes the first's level inside its
        // 64-sample fade-in.
        const float firstLevel = out.getSample (0, c.pressAt + 1000);
        int second = -1;
        for (int i = c.pressAt + 1000; i < total && second < 0; ++i)
            if (out.getSample (0, i) > firstLevel * 1.2f)
                second = i;
        EXPECT_GT (second, c.pressAt + 6000);
        EXPECT_LT (second, c.pressAt + 6064);
    }
}

// A drum pad's tap: the key goes up a millisecond after it went down, inside
// one host block. The sequence it starts still sounds from the press, for as
// long as the key was held.
TEST (OBVoiceRenderTest, PadTapInsideOneBlockSoundsItsSequence)
{
    struct Case { int block; int pressAt; int releaseAt; };
    const Case cases[] = { { 512, 100, 148 }, { 64, 70, 118 }, { 512, 500, 548 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.block) + ": " + juce::String (c.pressAt) + " to " + juce::String (c.releaseAt));
        obtest::EngineFixture f ("pad_tap", 48000.0, c.block);
        f.writeSample ("hit.wav", 48000);
        ASSERT_TRUE (f.load ("<midi><note note=\"36\" swallowNotes=\"1\"><binding level=\"instrument\" type=\"note_sequence\""
                             " seqIndex=\"0\" seqLoopMode=\"forward\"/></note></midi>"
                             "<noteSequences><sequence rate=\"4\" length=\"4\"><note position=\"0\" note=\"60\"/></sequence></noteSequences>"
                             "<groups><group><sample path=\"hit.wav\" loNote=\"60\" hiNote=\"60\" attack=\"0\" release=\"0\"/></group></groups>"));

        const int blocks = 2048 / c.block;
        juce::AudioBuffer<float> out (2, blocks * c.block);
        for (int b = 0; b < blocks; ++b)
        {
            for (const auto& [at, down] : { std::pair<int, bool> { c.pressAt, true }, { c.releaseAt, false } })
                if (at / c.block == b)
                    down ? f.noteOn (36, 100, 1, at % c.block) : f.noteOff (36, 1, at % c.block);
            const auto one = f.render();
            out.copyFrom (0, b * c.block, one, 0, 0, c.block);
        }

        int first = -1;
        for (int i = 0; i < out.getNumSamples() && first < 0; ++i)
            if (out.getSample (0, i) != 0.0f)
                first = i;
        EXPECT_GE (first, c.pressAt);
        EXPECT_LE (first, c.pressAt + 1);
        EXPECT_GT (out.getMagnitude (0, c.pressAt, c.releaseAt - c.pressAt), 0.001f); // inside the note's fade-in
        EXPECT_EQ (f.processor->getSequenceManager().getNumActivePlayers(), 0);
    }
}

// An imported SFZ instrument plays the region mapped to each key: two
// regions of different samples, each heard at its own pitch.
TEST (OBVoiceRenderTest, ImportedInstrumentPlaysTheRegionOfEachKey)
{
    // Key 57 is the low region's root (220 Hz); key 69 lies five semitones
    // above the high region's root: 330 Hz x 2^(5/12).
    for (auto [text, hz] : { std::pair<const char*, double> { "57:100@0.0-0.3", 220.0 },
                             std::pair<const char*, double> { "69:100@0.0-0.3", 330.0 * std::pow (2.0, 5.0 / 12.0) } })
    {
        SCOPED_TRACE (text);
        obtest::EngineFixture f ("render_sfz", 48000.0, 128);
        f.writeSample ("low.wav", 48000, [] (int, int i) { return (float) (0.4 * std::sin (twoPi * 220.0 * i / 48000.0)); });
        f.writeSample ("high.wav", 48000, [] (int, int i) { return (float) (0.4 * std::sin (twoPi * 330.0 * i / 48000.0)); });
        auto sfz = f.folder.getChildFile ("two.sfz");
        sfz.replaceWithText ("<region> sample=low.wav lokey=40 hikey=59 pitch_keycenter=57 ampeg_attack=0\n"
                             "<region> sample=high.wav lokey=60 hikey=80 pitch_keycenter=64 ampeg_attack=0\n");

        const auto options = renderOptions (48000.0, 128, 0.05);
        OBOfflineRender renderer (*f.processor);
        ASSERT_EQ (renderer.loadPreset (sfz, options, 20000), juce::String());
        ASSERT_EQ (f.sampler().getNumSounds(), 2);

        std::vector<OBOfflineRender::Note> notes;
        ASSERT_EQ (OBOfflineRender::parseNotes (text, notes), juce::String());
        auto out = renderer.render (OBOfflineRender::toSequence (notes), options);
        ASSERT_GE (out.getNumSamples(), 2400 + 9600);
        EXPECT_NEAR (obtest::measureFundamental (out.getReadPointer (0, 2400), 9600, 48000.0), hz, 1.5);
    }
}

// The note list of the renderer: forms accepted and refused.
TEST (OBVoiceRenderTest, NoteListParsing)
{
    std::vector<OBOfflineRender::Note> notes;
    EXPECT_EQ (OBOfflineRender::parseNotes ("60:100@0.0-1.0, C4:1/2@0.5-0.5", notes), juce::String());
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].note, 60);
    EXPECT_EQ (notes[0].velocity, 100);
    EXPECT_DOUBLE_EQ (notes[0].end, 1.0);
    EXPECT_EQ (notes[1].channel, 2);
    EXPECT_EQ (notes[1].velocity, 1);

    for (const char* bad : { "", "60:100", "60:0@0-1", "60:128@0-1", "200:100@0-1", "60:100@1-0.5", "60:100@-1-2", "x:1@0-1" })
    {
        notes.clear();
        EXPECT_NE (OBOfflineRender::parseNotes (bad, notes), juce::String()) << bad;
    }
}

// A MIDI file's events and tempo changes come out in seconds, its tempo map
// applied, every track merged; a file that is not MIDI is refused.
TEST (OBVoiceRenderTest, MidiFileEventsInSeconds)
{
    obtest::EngineFixture f ("midi_file");
    juce::MidiMessageSequence tempo, notes;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000).withTimeStamp (0));          // 120 bpm
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (1000000).withTimeStamp (1920));      // 60 bpm from beat 2
    notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100).withTimeStamp (960));
    notes.addEvent (juce::MidiMessage::noteOff (1, 60).withTimeStamp (2880));
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (tempo);
    midi.addTrack (notes);
    auto file = f.folder.getChildFile ("two.mid");
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (midi.writeTo (out));
    }

    juce::MidiMessageSequence events;
    ASSERT_EQ (OBOfflineRender::readMidiFile (file, events), juce::String());
    ASSERT_EQ (events.getNumEvents(), 4);
    const struct { bool tempo; double seconds; } expected[] = { { true, 0.0 }, { false, 0.5 }, { true, 1.0 }, { false, 2.0 } };
    for (int i = 0; i < 4; ++i)
    {
        const auto& m = events.getEventPointer (i)->message;
        EXPECT_EQ (m.isTempoMetaEvent(), expected[i].tempo) << i;
        EXPECT_NEAR (m.getTimeStamp(), expected[i].seconds, 1e-9) << i;
    }
    EXPECT_TRUE (events.getEventPointer (1)->message.isNoteOn());

    auto text = f.folder.getChildFile ("not.mid");
    text.replaceWithText ("hello");
    EXPECT_NE (OBOfflineRender::readMidiFile (text, events), juce::String());
    EXPECT_NE (OBOfflineRender::readMidiFile (f.folder.getChildFile ("none.mid"), events), juce::String());
}

// A bounce of events that carry tempo changes (a MIDI file's) runs the
// processor at their tempo, as a host's transport would: a quarter-note echo
// lands a beat after its note at 90 bpm, and after the change to 60 bpm a
// beat of that tempo later. Events without tempo changes play at 120 bpm.
TEST (OBVoiceRenderTest, BounceFollowsTheEventsTempo)
{
    constexpr double rate = 48000.0;
    obtest::EngineFixture f ("bounce_tempo", rate, 512);
    f.writeSample ("click.wav", 48, [] (int, int) { return 0.8f; });
    auto presetFile = f.folder.getChildFile ("echo.obpreset");
    presetFile.replaceWithText ("<Ombrellophone><groups><group>"
                                "<sample path=\"click.wav\" rootNote=\"60\" attack=\"0\" release=\"0.001\"/></group></groups>"
                                "<effects><effect type=\"delay\" delayTimeFormat=\"musical_time\" delayTime=\"13\""
                                " feedback=\"0\" wetLevel=\"1\" stereoOffset=\"0\"/></effects></Ombrellophone>");
    const auto options = renderOptions (rate, 512, 1.2);
    OBOfflineRender renderer (*f.processor);
    ASSERT_EQ (renderer.loadPreset (presetFile, options, 20000), juce::String());

    // The first sound after `from` seconds, in seconds.
    const auto onset = [rate] (const juce::AudioBuffer<float>& out, double from)
    {
        for (int i = (int) (from * rate); i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (0, i)) > 0.05f)
                return i / rate;
        return -1.0;
    };
    const auto click = [] (double at)
    {
        return std::vector<juce::MidiMessage> { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127).withTimeStamp (at),
                                                juce::MidiMessage::noteOff (1, 60).withTimeStamp (at + 0.01) };
    };

    juce::MidiMessageSequence events;
    events.addEvent (juce::MidiMessage::tempoMetaEvent (666667).withTimeStamp (0.0));     // 90 bpm
    events.addEvent (juce::MidiMessage::tempoMetaEvent (1000000).withTimeStamp (1.5));    // 60 bpm
    for (const auto& m : click (0.1)) events.addEvent (m);
    for (const auto& m : click (2.0)) events.addEvent (m);
    events.sort();
    auto out = renderer.render (events, options);
    EXPECT_NEAR (onset (out, 0.2), 0.1 + 60.0 / 90.0, 0.002);
    EXPECT_NEAR (onset (out, 2.1), 3.0, 0.002);
    EXPECT_EQ (f.processor->getPlayHead(), nullptr);

    juce::MidiMessageSequence untimed;
    for (const auto& m : click (0.1)) untimed.addEvent (m);
    f.sampler().turnOffAllVoices (false);
    out = renderer.render (untimed, options);
    EXPECT_NEAR (onset (out, 0.2), 0.6, 0.002);
}

// A value changed between blocks, on the group, the sound or the instrument,
// is heard in the very next block: its gain ramp ends on the new level by
// the block's last sample and the new pitch moves the play position over
// the whole block. (A value kept from block to block and not read again
// would fail this.)
TEST (OBVoiceRenderTest, ValueChangedBetweenBlocksIsHeardInTheNextBlock)
{
    constexpr int block = 64;
    obtest::EngineFixture f ("between_blocks", 48000.0, block);
    f.writeSample ("dc.wav", 48000);
    ASSERT_TRUE (f.load ("<groups><group><sample path=\"dc.wav\" rootNote=\"60\" attack=\"0\" sustain=\"1\"/></group></groups>"));
    auto groupsTree = f.instrument().getGroups()[0]->getGroupsElement();
    auto groupTree = f.instrument().getGroups()[0]->getElement();
    auto sampleTree = groupTree.getChild (0);
    ASSERT_TRUE (sampleTree.isValid());

    f.noteOn (60, 127);
    f.render (4);
    auto player = playerForNote (f.sampler(), 60);
    ASSERT_NE (player, nullptr);

    struct Case { const char* where; const char* attribute; const char* value; double left, right, pitch; };
    // left / right: the last sample's factor against the block before; pitch:
    // the position's advance against the block before; -1 on a side: silent.
    const Case cases[] = {
        { "group",  "volume",       "0.5",  0.5, 0.5, 1.0 },
        { "group",  "modVolume",    "0.5",  0.5, 0.5, 1.0 },
        { "group",  "groupPan",     "-100", std::sqrt (2.0), -1.0, 1.0 },
        { "group",  "groupTuning",  "12",   1.0, 1.0, 2.0 },
        { "sample", "volume",       "0.5",  0.5, 0.5, 1.0 },
        { "sample", "pan",          "100",  -1.0, std::sqrt (2.0), 1.0 },
        { "sample", "tuning",       "-12",  1.0, 1.0, 0.5 },
        { "groups", "globalPan",    "-100", std::sqrt (2.0), -1.0, 1.0 },
        { "groups", "globalTuning", "7",    1.0, 1.0, std::pow (2.0, 7.0 / 12.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.where) + " " + c.attribute + "=" + c.value);
        auto tree = juce::String (c.where) == "group" ? groupTree : juce::String (c.where) == "sample" ? sampleTree : groupsTree;
        const juce::Identifier attribute (c.attribute);

        const auto before = f.render();
        const float left0 = before.getSample (0, block - 1), right0 = before.getSample (1, block - 1);
        const double from = player->getMemoryPosition();
        f.render();
        const double step0 = player->getMemoryPosition() - from;
        ASSERT_GT (left0, 0.0f);
        ASSERT_GT (right0, 0.0f);
        ASSERT_GT (step0, 0.0);

        tree.setProperty (attribute, c.value, nullptr);
        const double at = player->getMemoryPosition();
        const auto after = f.render();
        const double step = player->getMemoryPosition() - at;
        const float left = after.getSample (0, block - 1), right = after.getSample (1, block - 1);
        if (c.left < 0.0) EXPECT_NEAR (left, 0.0f, 1e-6f); else EXPECT_NEAR (left / left0, c.left, 1e-3);
        if (c.right < 0.0) EXPECT_NEAR (right, 0.0f, 1e-6f); else EXPECT_NEAR (right / right0, c.right, 1e-3);
        EXPECT_NEAR (step / step0, c.pitch, 1e-4);

        // And back: the block after the removal follows again.
        tree.removeProperty (attribute, nullptr);
        const auto back = f.render();
        EXPECT_NEAR (back.getSample (0, block - 1), left0, 1e-5f);
        EXPECT_NEAR (back.getSample (1, block - 1), right0, 1e-5f);
    }
}

// A controller in a rendered MIDI file acts through its binding as it does
// live: controller 7 drives a panel knob whose own binding sets the level
// effect (in decibels), so the note falls silent once the controller has
// gone to 0 (the bindings' tree writes reach the message thread between
// blocks).
TEST (OBVoiceRenderTest, RenderedControllerDrivesItsBindings)
{
    obtest::EngineFixture f ("render_cc", 48000.0, 128);
    f.writeSample ("dc.wav", 48000);
    auto presetFile = f.folder.getChildFile ("cc.obpreset");
    presetFile.replaceWithText (R"(<Ombrellophone>
  <ui width="812" height="375"><tab name="main">
    <labeled-knob label="Level" minValue="0" maxValue="1" value="1">
      <binding type="effect" level="instrument" position="0" parameter="LEVEL"
               translation="linear" translationOutputMin="-100" translationOutputMax="0"/>
    </labeled-knob>
  </tab></ui>
  <effects><effect type="gain" level="0"/></effects>
  <midi><cc number="7"><binding level="ui" type="control" controlIndex="0" parameter="VALUE"/></cc></midi>
  <groups><group><sample path="dc.wav" rootNote="60" attack="0" sustain="1"/></group></groups>
</Ombrellophone>)");

    const auto options = renderOptions (48000.0, 128, 0.0);
    OBOfflineRender renderer (*f.processor);
    ASSERT_EQ (renderer.loadPreset (presetFile, options, 20000), juce::String());

    juce::MidiMessageSequence events;
    events.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127).withTimeStamp (0.0));
    events.addEvent (juce::MidiMessage::controllerEvent (1, 7, 0).withTimeStamp (0.1));
    events.addEvent (juce::MidiMessage::noteOff (1, 60).withTimeStamp (0.3));
    const auto out = renderer.render (events, options);
    ASSERT_GE (out.getNumSamples(), (int) (0.3 * 48000));

    EXPECT_GT (out.getMagnitude (0, 2400, 2400), 0.1f);                    // 50 to 100 ms: 0 dB
    EXPECT_LT (out.getMagnitude (0, (int) (0.2 * 48000), 2400), 1.0e-3f); // 200 to 250 ms: -100 dB
    EXPECT_EQ ((double) f.processor->getStateTree().getChildWithName ("ui").getChild (0).getChild (0)
                   .getProperty ("value"), 0.0);
}

// The sound's play region (its end and loop points) moved while a note
// sounds is followed from the next block on: the loop end pulled in below
// the play position wraps it into the shorter loop, a loop switched off lets
// the note run on past the old loop end, and an end moved below the play
// position ends the note. (A player that kept what it worked out from the
// region in an earlier block would fail each.)
TEST (OBVoiceRenderTest, PlayRegionChangedBetweenBlocksIsFollowedInTheNextBlock)
{
    constexpr int block = 64;
    obtest::EngineFixture f ("region_between_blocks", 48000.0, block);
    f.writeSample ("dc.wav", 48000);
    ASSERT_TRUE (f.load ("<groups><group><sample path=\"dc.wav\" rootNote=\"60\" attack=\"0\" sustain=\"1\""
                         " loopEnabled=\"1\" loopStart=\"0\" loopEnd=\"999\"/></group></groups>"));
    auto sampleTree = f.instrument().getGroups()[0]->getElement().getChild (0);
    ASSERT_TRUE (sampleTree.isValid());

    f.noteOn (60, 127);
    f.render (12);
    auto player = playerForNote (f.sampler(), 60);
    ASSERT_NE (player, nullptr);
    ASSERT_GT (player->getMemoryPosition(), 500.0);
    ASSERT_LT (player->getMemoryPosition(), 1000.0);

    // A shorter loop: the next block plays inside it.
    sampleTree.setProperty ("loopEnd", 299, nullptr);
    f.render();
    EXPECT_LT (player->getMemoryPosition(), 300.0);
    f.render (10);
    EXPECT_LT (player->getMemoryPosition(), 300.0);

    // No loop: the note runs on past where either loop ended.
    sampleTree.setProperty ("loopEnabled", 0, nullptr);
    f.render (20);
    EXPECT_GT (player->getMemoryPosition(), 1000.0);

    // An end below the play position: the note ends in the next block.
    const double position = player->getMemoryPosition();
    sampleTree.setProperty ("end", (int) position - 200, nullptr);
    f.render();
    EXPECT_EQ (playerForNote (f.sampler(), 60), nullptr);
}

// The same notes sound the same at any block size of whole steps: a player
// works in steps of 64 samples whatever the block, and a long block whose
// first step finds nothing moving (no records, no glide, the envelope
// sustaining) takes that step's values for the rest of the block. Each case
// puts something in the way of that: an envelope whose decay ends inside the
// first step, one that goes from its attack straight to a sustain below 1, a
// slow attack and decay across many steps, a legato glide, modulators moving
// the level and the pan every step, and the release; blocks 128 and 512 against 64.
TEST (OBVoiceRenderTest, BlockSizeDoesNotChangeTheSound)
{
    struct Case { const char* name; const char* sample; const char* modulators; bool legato; };
    const Case cases[] = {
        { "decay ends in the first step", "attack=\"0\" decay=\"0.0005\" sustain=\"0.5\"", "", false },
        { "attack straight to sustain",   "attack=\"0\" decay=\"0\" sustain=\"0.5\"", "", false },
        { "attack and decay over steps",  "attack=\"0.01\" decay=\"0.05\" sustain=\"0.3\"", "", false },
        { "legato glide",                 "attack=\"0\" sustain=\"1\" glideMode=\"legato\" glideTime=\"0.2\"", "", true },
        { "modulated level",              "attack=\"0\" sustain=\"1\"",
          "<modulators><lfo shape=\"sine\" frequency=\"5\"><binding level=\"group\" type=\"amp\" groupIndex=\"0\""
          " parameter=\"AMP_VOLUME\" modBehavior=\"multiply\"/></lfo></modulators>", false },
        { "modulated pan",                "attack=\"0\" sustain=\"1\"",
          "<modulators><lfo shape=\"sine\" frequency=\"5\"><binding level=\"instrument\" type=\"amp\""
          " parameter=\"PAN\" modBehavior=\"add\"/></lfo></modulators>", false },
    };

    // Half a second and more; the legato note and the release on frames that
    // start a block at every size.
    constexpr int total = 50 * 512, legatoAt = 20 * 512, releaseAt = 40 * 512;
    // Compared up to the release's last step: a player whose envelope has
    // ended stops at the end of its block, so a short block cuts the last
    // step's fade to silence (at about -70 dB) where a long one finishes it.
    constexpr int compared = releaseAt + 2300;
    auto renderAt = [] (const Case& c, int block)
    {
        obtest::EngineFixture f (juce::String ("block_sizes_") + juce::String (block), 48000.0, block);
        f.writeSample ("tone.wav", 48000, [] (int, int i) { return (float) (0.4 * std::sin (twoPi * 220.0 * i / 48000.0)); });
        juce::AudioBuffer<float> out (2, total);
        out.clear();
        if (! f.load (juce::String (c.modulators) + "<groups><group><sample path=\"tone.wav\" rootNote=\"57\" release=\"0.05\" "
                      + c.sample + "/></group></groups>"))
            return out;

        for (int b = 0; b < total / block; ++b)
        {
            if (b == 0)
                f.noteOn (57, 100);
            if (c.legato && b * block == legatoAt)
                f.noteOn (64, 100);
            if (b * block == releaseAt)
            {
                f.noteOff (57);
                if (c.legato)
                    f.noteOff (64);
            }
            const auto one = f.render();
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, b * block, one, ch, 0, block);
        }
        return out;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto reference = renderAt (c, 64);
        ASSERT_GT (reference.getMagnitude (0, 0, total), 0.05f);
        for (int block : { 128, 512 })
        {
            SCOPED_TRACE (block);
            const auto got = renderAt (c, block);
            float worst = 0.0f;
            int where = -1;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < compared; ++i)
                    if (const float d = std::abs (got.getSample (ch, i) - reference.getSample (ch, i)); d > worst)
                    {
                        worst = d;
                        where = i;
                    }
            EXPECT_LT (worst, 1.0e-6f) << "largest at frame " << where;
        }
    }
}

// MIDI in a block splits its rendering at the events, and every part of a
// voice hears the global modulation of its own time: a 40 Hz global LFO on
// the group volume keeps its rate and depth under a stream of controller
// messages. Events on step boundaries give the very samples of a block
// without them; events between steps leave the voice's steps up to 63 samples
// behind the global ones (before, every part started over at the block's
// first step, and the LFO was all but gone under dense MIDI).
TEST (OBVoiceRenderTest, GlobalModulationFollowsTheVoiceThroughSplitBlocks)
{
    constexpr int block = 512, blocks = 86;   // about a second at 44.1 kHz
    auto renderWith = [] (std::initializer_list<int> eventPositions)
    {
        obtest::EngineFixture f ("split_blocks", 44100.0, block);
        f.writeSample ("level.wav", 44100);
        juce::AudioBuffer<float> out (1, block * blocks);
        if (! f.load ("<groups><group><sample path=\"level.wav\" attack=\"0\" release=\"0.01\""
                      " loopEnabled=\"1\" loopStart=\"0\" loopEnd=\"40000\"/></group></groups>"
                      "<modulators><lfo frequency=\"40\"><binding level=\"group\" type=\"amp\" groupIndex=\"0\""
                      " parameter=\"AMP_VOLUME\" translation=\"linear\" translationOutputMin=\"0\" translationOutputMax=\"1\"/>"
                      "</lfo></modulators>"))
            return out;
        for (int b = 0; b < blocks; ++b)
        {
            if (b == 0)
                f.noteOn (60, 100);
            for (int position : eventPositions)
                f.controller (20, b % 128, 1, position);
            out.copyFrom (0, b * block, f.render(), 0, 0, block);
        }
        return out;
    };

    auto largestDifference = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float worst = 0.0f;
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (0, i) - b.getSample (0, i)));
        return worst;
    };

    // Rising crossings of half the peak: one a cycle.
    auto cycles = [] (const juce::AudioBuffer<float>& a)
    {
        const float half = a.getMagnitude (0, 0, a.getNumSamples()) / 2.0f;
        int n = 0;
        for (int i = 1; i < a.getNumSamples(); ++i)
            n += a.getSample (0, i - 1) < half && a.getSample (0, i) >= half ? 1 : 0;
        return n;
    };

    const auto plain = renderWith ({});
    const float peak = plain.getMagnitude (0, 0, plain.getNumSamples());
    ASSERT_GT (peak, 0.05f);
    EXPECT_NEAR (cycles (plain), 40, 1);

    EXPECT_EQ (largestDifference (renderWith ({ 128, 320 }), plain), 0.0f);

    const auto between = renderWith ({ 40, 100, 230, 301, 390, 470 });
    EXPECT_EQ (cycles (between), cycles (plain));
    // 63 samples at 40 Hz move the LFO by a 17th of a cycle at most.
    EXPECT_LT (largestDifference (between, plain), 0.2f * peak);
}

// Voice modulators that each attack starts again: the notes a voice plays
// one after another sound the same from their first sample, whatever the
// last note left (the first step sent the last note's value: an LFO's phase,
// an envelope's level in its release).
TEST (OBVoiceRenderTest, RestartedVoiceModulatorsStartEveryNoteTheSame)
{
    const char* const modulators[] = {
        "<lfo scope=\"voice\" trigger=\"attack\" frequency=\"3\">",
        "<envelope scope=\"voice\" attack=\"0\" decay=\"0.3\" sustain=\"0.5\" release=\"0.2\">",
    };
    constexpr int block = 512, secondAt = 106 * block + 169, compared = 4000;

    for (const juce::String modulator : modulators)
    {
        SCOPED_TRACE (modulator);
        obtest::EngineFixture f ("modulator_restart", 44100.0, block);
        f.writeSample ("level.wav", 44100);
        const auto type = modulator.fromFirstOccurrenceOf ("<", false, false).upToFirstOccurrenceOf (" ", false, false);
        ASSERT_TRUE (f.load ("<groups><group><sample path=\"level.wav\" attack=\"0\" release=\"0.01\""
                             " loopEnabled=\"1\" loopStart=\"0\" loopEnd=\"40000\"/></group></groups>"
                             "<modulators>" + modulator
                             + "<binding level=\"group\" type=\"amp\" groupIndex=\"0\" parameter=\"AMP_VOLUME\""
                               " translation=\"linear\" translationOutputMin=\"0\" translationOutputMax=\"1\"/>"
                               "</" + type + "></modulators>"));

        juce::AudioBuffer<float> out (1, secondAt + compared + block);
        out.clear();
        for (int b = 0; b * block < out.getNumSamples() - block; ++b)
        {
            if (b == 0)
                f.noteOn (60, 100);
            if (b == 60)
                f.noteOff (60);
            if (b == secondAt / block)
                f.noteOn (60, 100, 1, secondAt % block);
            out.copyFrom (0, b * block, f.render(), 0, 0, block);
        }

        ASSERT_GT (out.getMagnitude (0, 0, compared), 0.05f);
        float worst = 0.0f;
        int where = -1;
        for (int i = 0; i < compared; ++i)
            if (const float d = std::abs (out.getSample (0, secondAt + i) - out.getSample (0, i)); d > worst)
            {
                worst = d;
                where = i;
            }
        EXPECT_LT (worst, 1.0e-4f) << "largest at frame " << where << " of the second note";
    }
}

namespace
{
    // A note struck with the mod wheel already up, the wheel driving PARAMETER
    // of its group's one effect from outMin (wheel down) to outMax (wheel
    // up): 30 blocks of 256 from the note-on, at 48 kHz.
    juce::AudioBuffer<float> noteStruckWithTheWheelUp (const char* name, const juce::String& effect,
                                                       const char* parameter, const char* outMin, const char* outMax)
    {
        obtest::EngineFixture f (name, 48000.0, 256);
        f.writeSample ("level.wav", 48000);
        if (! f.load (R"(
  <groups><group>
    <sample path="level.wav" attack="0" loopEnabled="1" loopStart="0" loopEnd="40000"/>
    <effects>)" + effect + R"(</effects>
  </group></groups>
  <modulators><midiCC number="1">
    <binding level="group" type="effect" groupIndex="0" effectIndex="0" parameter=")" + juce::String (parameter)
                      + "\" translation=\"linear\" translationOutputMin=\"" + outMin + "\" translationOutputMax=\"" + outMax + R"("/>
  </midiCC></modulators>)"))
            return {};

        f.controller (1, 127);
        f.render (2);
        f.noteOn (60, 127);
        return f.render (30);
    }
}

// The wheel drives its group's wave shaper: the note is driven as the wheel
// says from its attack on, in both qualities (the shaper glided there over
// 0.1 s from the drive of the effect element, so every attack came out
// cleaner than the rest of the note). Its output level is low enough for
// the output limiter to pass the level unchanged in shape.
TEST (OBVoiceRenderTest, NoteStruckWithTheWheelUpIsDrivenFromItsAttack)
{
    for (const char* quality : { "0", "1" })
    {
        SCOPED_TRACE (juce::String ("highQuality ") + quality);
        const auto out = noteStruckWithTheWheelUp ("shaper_wheel", juce::String (R"(<effect type="wave_shaper" drive="1" outputLevel="0.1" highQuality=")") + quality + "\"/>",
                                                   "FX_DRIVE", "1", "20");
        ASSERT_GT (out.getNumSamples(), 7000);

        // Past the note's fade-in, and once every ramp would have arrived.
        const float attack = out.getMagnitude (0, 200, 200), later = out.getMagnitude (0, 6000, 1000);
        EXPECT_GT (later, 0.12f);    // tanh of 20 times the sample: saturated
        EXPECT_NEAR (attack / later, 1.0f, 0.01f);
    }
}

// The same with the wheel taking the mix of its group's phaser to 0: the
// note is dry from its attack on (the phaser glided there over 50 ms from the
// effect element's mix, so every attack came out phased).
TEST (OBVoiceRenderTest, NoteStruckWithTheWheelUpIsPhasedAsTheWheelSaysFromItsAttack)
{
    const auto out = noteStruckWithTheWheelUp ("phaser_wheel", R"(<effect type="phaser" mix="0.8" feedback="0.7"/>)",
                                               "FX_MIX", "0.8", "0");
    ASSERT_GT (out.getNumSamples(), 7000);

    // Past the note's fade-in, against the dry level once every glide would
    // have arrived.
    const float later = out.getMagnitude (0, 6000, 1000);
    EXPECT_GT (later, 0.1f);
    for (int i = 100; i < 2400; i += 50)
        ASSERT_NEAR (out.getSample (0, i) / later, 1.0f, 0.01f) << i;
}

// A bounce (the host renders offline, faster than real time) streams without
// gaps even from a slow disk: each block waits for the read under way. In
// real time the same slow disk makes blocks play silence instead (the
// control, which shows the disk is slow enough to matter). Each read here
// takes 15 ms, a long block 10.7 ms of sound; in the control a read takes
// 200 ms, so that the disk falls behind even where rendering a block itself
// takes several milliseconds (a sanitizer build on a busy machine).
TEST (OBVoiceRenderTest, OfflineRenderWaitsForASlowDiskThread)
{
    for (const bool offline : { false, true })
    {
        SCOPED_TRACE (offline ? "offline" : "real time");
        constexpr int block = 512;
        obtest::EngineFixture f (offline ? "offline_disk" : "realtime_disk", 48000.0, block);
        f.writeSample ("tone.wav", 4 * 48000, [] (int, int i) { return (float) (0.4 * std::sin (twoPi * 220.0 * i / 48000.0)); });
        ASSERT_TRUE (f.load ("<groups><group><sample path=\"tone.wav\" rootNote=\"57\" attack=\"0\" sustain=\"1\"/></group></groups>", 2));
        f.processor->setNonRealtime (offline);
        auto& status = f.sampler().getEngineStatus();
        const int notReadyBefore = status.streamNotReadyBlocks.load();
        f.sampler().getStreamingPool()->setJobDelayMicroseconds (offline ? 15000 : 200000);

        f.noteOn (57, 100);
        const auto out = f.render (2 * 48000 / block);
        f.sampler().getStreamingPool()->setJobDelayMicroseconds (0);

        // The longest run of silent frames after the fade-in.
        int longest = 0, run = 0;
        for (int i = 256; i < out.getNumSamples(); ++i)
        {
            run = std::abs (out.getSample (0, i)) < 1.0e-6f ? run + 1 : 0;
            longest = juce::jmax (longest, run);
        }
        const int notReady = status.streamNotReadyBlocks.load() - notReadyBefore;
        if (offline)
        {
            EXPECT_LT (longest, 8);
            EXPECT_EQ (notReady, 0);
        }
        else
        {
            EXPECT_GT (notReady, 0);
            EXPECT_GT (longest, block);
        }
    }
}

// A bounce through a convolution on the instrument's bus and one in a group:
// from the first block on, each plays the response it was given, the echo
// deep in the response's tail stage included, however far the render runs
// ahead of the pool that loads the response and of the tail stage's thread.
TEST (OBVoiceRenderTest, OfflineRenderPlaysTheWholeConvolutionFromTheFirstBlock)
{
    for (const bool onTheBus : { true, false })
    {
        SCOPED_TRACE (onTheBus ? "bus" : "group");
        obtest::EngineFixture f (onTheBus ? "offline_bus_convolution" : "offline_group_convolution", 44100.0, 256);
        f.writeSample ("level.wav", 2 * 44100);
        f.writeSample ("ir.wav", 400000, [] (int, int i) { return i == 0 || i == 20000 ? 0.5f : 0.0f; });
        const juce::String effects = "<effects><effect type=\"convolution\" irFile=\"ir.wav\" mix=\"1\"/></effects>";
        f.processor->setNonRealtime (true);
        ASSERT_TRUE (f.load ((onTheBus ? effects : juce::String()) + "<groups><group>" + (onTheBus ? juce::String() : effects)
                             + "<sample path=\"level.wav\" rootNote=\"60\" attack=\"0\" sustain=\"1\"/></group></groups>"));

        f.noteOn (60, 127);
        const auto out = f.render (40000 / 256);

        // A constant sound: a quarter of half of it before the echo, twice
        // that once the echo joins in.
        const float before = out.getSample (0, 10000);
        EXPECT_GT (before, 0.0f);
        EXPECT_LE (juce::FloatVectorOperations::findMinAndMax (out.getReadPointer (0), 20000).getEnd(), before * 1.001f) << "the dry sound leaked through";
        const auto after = juce::FloatVectorOperations::findMinAndMax (out.getReadPointer (0, 21000), 18000);
        EXPECT_NEAR (after.getStart(), 2.0f * before, before * 0.002f);
        EXPECT_NEAR (after.getEnd(), 2.0f * before, before * 0.002f);
    }
}

// A host that switches processing off may do it on the audio thread (the
// framework's VST3 wrapper then resets the processor there): in both engine
// modes the reset allocates nothing, and the next block is silent, the
// notes held and the delay's echo on the instrument's bus gone.
TEST (OBVoiceRenderTest, AHostResetOnTheAudioThreadSilencesWithoutAllocating)
{
    for (const int engineMode : { (int) OBMPESampler::memoryMode, (int) OBMPESampler::streamingMode })
    {
        SCOPED_TRACE (engineMode == OBMPESampler::memoryMode ? "in memory" : "streamed");
        obtest::EngineFixture f ("host_reset", 44100.0, 64);
        f.writeSample ("level.wav", 4 * 44100);
        ASSERT_TRUE (f.load ("<effects><effect type=\"delay\" delayTime=\"0.05\" feedback=\"0.5\" wetLevel=\"1\"/></effects>"
                             "<groups><group><sample path=\"level.wav\" rootNote=\"60\" attack=\"0\" release=\"0.01\"/></group></groups>",
                             engineMode));
        f.noteOn (60, 100);
        f.noteOn (64, 100);
        ASSERT_GT (f.render (100).getMagnitude (0, 0, 100 * 64), 0.1f);

        int allocations = 0;
        {
            obtest::AllocationCounter counter;
            f.processor->reset();
            allocations = counter.count();
        }
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (f.render (50).getMagnitude (0, 0, 50 * 64), 0.0f);
        EXPECT_EQ (f.busyPlayers(), 0);
    }
}

// A host that suspends us and resumes at the same or another rate and block
// size (releaseResources, prepareToPlay): the first blocks after, a chord
// struck in them included, allocate nothing, in both engine modes.
TEST (OBVoiceRenderTest, BlocksAfterAResumeAllocateNothing)
{
    for (const int engineMode : { (int) OBMPESampler::memoryMode, (int) OBMPESampler::streamingMode })
    {
        SCOPED_TRACE (engineMode == OBMPESampler::memoryMode ? "in memory" : "streamed");
        obtest::EngineFixture f ("resume_allocations", 44100.0, 64);
        f.writeSample ("level.wav", 4 * 44100);
        ASSERT_TRUE (f.load ("<effects><effect type=\"delay\" delayTime=\"0.05\" feedback=\"0.5\" wetLevel=\"1\"/>"
                             "<effect type=\"reverb\"/></effects>"
                             "<groups><group><effects><effect type=\"lowpass\"/></effects>"
                             "<sample path=\"level.wav\" rootNote=\"60\" attack=\"0\" release=\"0.01\"/></group></groups>",
                             engineMode));
        f.noteOn (60, 100);
        f.render (50);

        for (const auto [rate, block] : { std::pair { 44100.0, 64 }, std::pair { 48000.0, 256 }, std::pair { 48000.0, 32 } })
        {
            f.processor->releaseResources();
            f.processor->setRateAndBufferSizeDetails (rate, block);
            f.processor->prepareToPlay (rate, block);
            obDispatchPendingMessages (3);
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);
            int allocations = 0;
            for (int i = 0; i < 100; ++i)
            {
                midi.clear();
                if (i == 0)
                    for (int note : { 60, 64, 67 })
                        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
                obtest::AllocationCounter counter;
                f.processor->processBlock (buffer, midi);
                allocations += counter.count();
            }
            EXPECT_EQ (allocations, 0) << rate << " Hz, blocks of " << block;
        }
    }
}

// A convolution on the instrument's bus with a second-long response: once
// the host resumes us at the same rate and block size, or resets us (VST3's
// processing switched off and on, the reset allocating nothing), nothing of
// the notes before sounds.
TEST (OBVoiceRenderTest, AResumeOrAHostResetLeavesNothingInTheConvolution)
{
    for (const bool resumes : { true, false })
    {
        SCOPED_TRACE (resumes ? "prepared again" : "reset");
        obtest::EngineFixture f (resumes ? "resume_convolution" : "reset_convolution", 44100.0, 256);
        f.writeSample ("level.wav", 2 * 44100);
        f.writeSample ("ir.wav", 44100, [] (int, int i)
                       { return 0.5f * std::exp (-3.0f * (float) i / 44100.0f) * (float) ((i * 7919) % 13 - 6) / 6.0f; });
        f.processor->setNonRealtime (true);
        ASSERT_TRUE (f.load ("<effects><effect type=\"convolution\" irFile=\"ir.wav\" mix=\"1\"/></effects>"
                             "<groups><group><sample path=\"level.wav\" rootNote=\"60\" attack=\"0\" sustain=\"1\"/></group></groups>"));
        f.noteOn (60, 127);
        f.noteOn (64, 127);
        ASSERT_GT (f.render (100).getMagnitude (0, 0, 100 * 256), 0.01f);

        if (resumes)
        {
            f.processor->releaseResources();
            f.processor->setRateAndBufferSizeDetails (44100.0, 256);
            f.processor->prepareToPlay (44100.0, 256);
            obDispatchPendingMessages (3);
        }
        else
        {
            obtest::AllocationCounter counter;
            f.processor->reset();
            EXPECT_EQ (counter.count(), 0);
        }
        EXPECT_EQ (f.busyPlayers(), 0);
        EXPECT_LT (f.render (200).getMagnitude (0, 0, 200 * 256), 1.0e-6f);
    }
}

// A key held while the composer changes the tuning moves to the new pitch
// from the next block: A4 remapped, a scale loaded, the tuning reverted.
TEST (OBVoiceRenderTest, HeldKeyFollowsTheTuningAsItChanges)
{
    obtest::EngineFixture f ("held_retune", 48000.0, 64);
    f.writeSample ("sine.wav", 192000, [] (int, int i) { return (float) (0.4 * std::sin (twoPi * 220.0 * i / 48000.0)); });
    ASSERT_TRUE (f.load ("<groups><group><sample path=\"sine.wav\" rootNote=\"57\" attack=\"0\"/></group></groups>"));
    const auto scl = f.folder.getChildFile ("five.scl");
    ASSERT_TRUE (scl.replaceWithText ("five\n5\n9/8\n5/4\n3/2\n5/3\n2/1\n"));
    auto& tuning = f.processor->getTuningManager();

    auto heldPitch = [&]
    {
        const auto out = f.render (100);
        return obtest::measureFundamental (out.getReadPointer (0, 960), 2880, 48000.0);
    };

    f.noteOn (64, 100);
    EXPECT_NEAR (heldPitch(), 440.0 * std::pow (2.0, -5.0 / 12.0), 0.5);
    tuning.setReferenceFrequency (432.0f);
    EXPECT_NEAR (heldPitch(), 432.0 * std::pow (2.0, -5.0 / 12.0), 0.5);
    // Five notes to the octave from key 60, key 69 (still 432 Hz) five
    // degrees above key 64: a whole period, 2/1.
    tuning.loadSclFile (scl);
    EXPECT_NEAR (heldPitch(), 216.0, 0.5);
    tuning.resetToDefault();
    EXPECT_NEAR (heldPitch(), 440.0 * std::pow (2.0, -5.0 / 12.0), 0.5);
}
