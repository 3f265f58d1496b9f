/*
 * Sends hand-made notes, controllers and wheel moves into OBAudioProcessor and checks the filtered
 * buffer, the bindings that ran and the state tree. The fixture tests load a small preset, send
 * input, then call fixture.drain(), since work caused by MIDI can wait in the message thread queue
 * until then. MIDI learn takes the same road: after startMidiLearn, the next controller moved gets
 * a binding in the preset's midi element and then drives the target. OBPitchBendModWheelState is
 * tested on its own for reading wheels from a block and merging queued moves into it. The last
 * tests send controllers from a marked audio thread.
 */
#include "processor/OBAudioProcessor.h"
#include "processor/OBPitchBendModWheelState.h"
#include "model/OBIdentifiers.h"
#include "processor/OBLogger.h"
#include "tests/support/OBModelTestSupport.h"

#include <gtest/gtest.h>
#include <functional>
#include <thread>

namespace id = OBIdentifiers;
using Kind = OBInstrument::EventKind;

namespace
{
    // Writes a buffer as "on60@3 off60@9", note then sample position. JUCE counts a note-on of
    // velocity 0 as a note-off, so it reads "off"; for a controller getNoteNumber gives the first
    // data byte, so controller 7 at sample 11 reads "other7@11".
    juce::String describe (const juce::MidiBuffer& midi)
    {
        juce::StringArray parts;
        for (const auto m : midi)
        {
            const auto msg = m.getMessage();
            parts.add ((msg.isNoteOn() ? "on" : msg.isNoteOff() ? "off" : "other") + juce::String (msg.getNoteNumber())
                       + "@" + juce::String (m.samplePosition));
        }
        return parts.joinIntoString (" ");
    }

    juce::String describe (const obtest::AppliedBindings& applied)
    {
        juce::StringArray parts;
        for (const auto& e : applied.entries)
            parts.add ((e.kind == Kind::noteOn ? "on" : e.kind == Kind::noteOff ? "off" : "other") + juce::String (e.note)
                       + "@" + juce::String (e.position));
        return parts.joinIntoString (" ");
    }

    // Gives the tree as one line with no XML header, to compare with a literal. The tree has to be
    // valid: createXml returns null for an invalid one.
    juce::String xmlOf (const juce::ValueTree& tree)
    {
        return tree.createXml()->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
    }

    struct LearnListener : public OBAudioProcessor::Listener
    {
        void midiLearnStateChanged() override { ++changes; }
        int changes = 0;
    };
}

class OBMidiIntakeTest : public ::testing::Test
{
protected:
    obtest::ModelFixture fixture;
    OBAudioProcessor& processor() { return *fixture.processor; }

    // A preset whose low-pass frequency controller 74 drives, linearly over
    // the output range given; returns the state tree.
    juce::ValueTree& loadFilterOnController74 (const juce::String& outputMin, const juce::String& outputMax)
    {
        return fixture.load (R"(<Ombrellophone>
          <effects><effect type="lowpass" frequency="1000"/></effects>
          <midi><cc number="74"><binding level="instrument" type="effect" effectIndex="0" parameter="FX_FILTER_FREQUENCY"
                                         translation="linear" translationOutputMin=")" + outputMin
                             + R"(" translationOutputMax=")" + outputMax + R"("/></cc></midi>
        </Ombrellophone>)");
    }

    // Runs the calls on a thread marked as the audio thread.
    static void onAudioThread (const std::function<void()>& calls)
    {
        // A thread of its own, because the mark stays with the thread that sets it and would turn
        // the test's thread into an audio thread. The join means that the calls are over on
        // return, so what they capture by reference is still alive.
        std::thread audio ([&calls]
        {
            OBLogger::markAudioThread();
            calls();
        });
        audio.join();
    }
};

TEST_F (OBMidiIntakeTest, NoteFilterTable)
{
    // Events are written as kind, note, @ and sample position; "on0v60" is a note-on of velocity
    // 0. An empty out means that no note gets through, and empty bindings that none ran.
    struct Case
    {
        const char* mapping;       // the note element
        const char* in;            // what reaches the processor
        const char* out;           // what the sampler gets
        const char* bindings;      // binding applications, in order
    };

    const Case cases[] = {
        // note_off mappings never swallow.
        { R"(<note note="60-62" swallowNotes="1" eventType="note_off"><binding level="ui" parameter="VALUE"/></note>)",
          "on60@3 off60@9", "on60@3 off60@9", "off60@9" },
        // note_on swallows both halves of the note but only runs on note-ons.
        { R"(<note note="60-62" swallowNotes="1" eventType="note_on"><binding level="ui" parameter="VALUE"/></note>)",
          "on60@3 on63@4 off60@9 off63@10", "on63@4 off63@10", "on60@3" },
        // any: swallowed, and its bindings run for both.
        { R"(<note note="60-62" swallowNotes="1" eventType="any"><binding level="ui" parameter="VALUE"/></note>)",
          "on61@0 off61@7", "", "on61@0 off61@7" },
        // A velocity-0 note-on is a note-off, swallowed as well.
        { R"(<note note="60" swallowNotes="1"><binding level="ui" parameter="VALUE"/></note>)",
          "on60@2 on0v60@5", "", "on60@2 off60@5" },
        // Disabled or not swallowing: everything passes.
        { R"(<note note="60" swallowNotes="1" enabled="0"><binding level="ui" parameter="VALUE"/></note>)",
          "on60@1 off60@2", "on60@1 off60@2", "" },
        { R"(<note note="60"><binding level="ui" parameter="VALUE"/></note>)",
          "on60@1 off60@2", "on60@1 off60@2", "on60@1 off60@2" },
    };

    for (const auto& c : cases)
    {
        fixture.load (juce::String ("<Ombrellophone><midi>") + c.mapping + "</midi></Ombrellophone>");
        obtest::AppliedBindings applied (fixture.model());

        juce::MidiBuffer midi;
        for (const auto& token : juce::StringArray::fromTokens (c.in, " ", ""))
        {
            const int at = token.fromFirstOccurrenceOf ("@", false, false).getIntValue();
            const auto head = token.upToFirstOccurrenceOf ("@", false, false);
            // Tested ahead of "on", which also matches: "on0v60" would then be cut to "0v60" and
            // read as note 0. The cast to uint8 picks the overload that takes a raw velocity byte
            // rather than a float from 0 to 1.
            if (head.startsWith ("on0v"))
                midi.addEvent (juce::MidiMessage::noteOn (1, head.substring (4).getIntValue(), (juce::uint8) 0), at);
            else if (head.startsWith ("on"))
                midi.addEvent (juce::MidiMessage::noteOn (1, head.substring (2).getIntValue(), (juce::uint8) 100), at);
            else
                midi.addEvent (juce::MidiMessage::noteOff (1, head.substring (3).getIntValue()), at);
        }
        // Unrelated MIDI passes untouched.
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 11);

        // The filter takes swallowed notes out of the buffer in place; the list of applied
        // bindings is read only after the drain.
        processor().filterNoteBindings (midi);
        fixture.drain();

        const auto expectedOut = juce::String (c.out).isEmpty() ? juce::String ("other7@11") : juce::String (c.out) + " other7@11";
        EXPECT_EQ (describe (midi), expectedOut) << c.mapping;
        EXPECT_EQ (describe (applied), juce::String (c.bindings)) << c.mapping;
    }
}

TEST_F (OBMidiIntakeTest, SamplerCallbacksRunNoteAndControllerBindings)
{
    fixture.load (R"(<Ombrellophone>
      <ui><tab><labeled-knob minValue="0" maxValue="10" value="0"/></tab></ui>
      <midi>
        <note note="60"><binding level="ui" type="control" parameter="VISIBLE" controlIndex="0"/></note>
        <cc number="7"><binding level="ui" type="control" parameter="VALUE" controlIndex="0"
                                translation="linear" translationOutputMin="0" translationOutputMax="10"/></cc>
      </midi></Ombrellophone>)");
    obtest::AppliedBindings applied (fixture.model());

    // The note mapping names no eventType, so it runs for the note-on and the note-off. Controller
    // 7 makes the third entry, and controller 8, which has no mapping, adds none.
    processor().samplerNoteOn (60, 0.5f);
    processor().samplerNoteOff (60, 0.0f);
    processor().samplerControllerMoved (1, 7, 127);
    processor().samplerControllerMoved (1, 8, 127);
    fixture.drain();

    ASSERT_EQ (applied.entries.size(), 3u);
    EXPECT_EQ (applied.entries[2].kind, Kind::controller);
    // For a controller entry the note field holds the controller number.
    EXPECT_EQ (applied.entries[2].note, 7);
    const auto knob = fixture.model().getUiTree().getChild (0).getChild (0);
    EXPECT_DOUBLE_EQ ((double) knob[id::value], 10.0);
}

TEST_F (OBMidiIntakeTest, LearningTheMainVolumeWritesThisBinding)
{
    auto& state = fixture.load ("<Ombrellophone><groups/></Ombrellophone>");
    LearnListener listener;
    processor().addListener (&listener);

    processor().startMidiLearn (fixture.model().getGroupsTree(), OBAudioProcessor::learnMainVolume);
    EXPECT_TRUE (processor().isMidiLearnActive());
    processor().samplerControllerMoved (1, 7, 64);
    fixture.drain();

    EXPECT_FALSE (processor().isMidiLearnActive());
    // One change when learning starts and one when the controller completes it.
    EXPECT_EQ (listener.changes, 2);
    EXPECT_EQ (xmlOf (state.getChildWithName (id::midi)),
               R"(<midi><cc number="7"><binding level="instrument" type="amp" parameter="AMP_VOLUME" translation="linear" translationOutputMin="0" translationOutputMax="1"/></cc></midi>)");

    // The controller works from then on (0.5 of the 0..1 output).
    processor().samplerControllerMoved (1, 7, 127);
    fixture.drain();
    EXPECT_NEAR (fixture.model().getVolume(), 1.0f, 1.0e-5f);

    // The controller's writes are undone as one run; the whole learn (the cc
    // and its binding) is the one step before them.
    auto& undo = processor().getUndoManager();
    auto midi = state.getChildWithName (id::midi);
    int steps = 0;
    // Undo step by step until the cc is gone; the limit of 10 ends the loop if it stays.
    while (midi.getNumChildren() > 0 && undo.canUndo() && steps < 10)
    {
        // While the cc is there its binding must be too, so no single undo may take back half of
        // the learn.
        ASSERT_EQ (midi.getChild (0).getNumChildren(), 1);
        undo.undo();
        ++steps;
    }
    EXPECT_EQ (midi.getNumChildren(), 0);
    EXPECT_GE (steps, 2);
    // The listener is a local while the processor lives on in the fixture, so it has to be taken
    // off here.
    processor().removeListener (&listener);
}

TEST_F (OBMidiIntakeTest, LearningAControlTwiceRewritesTheOneBinding)
{
    // The knob is child 1 of the tab, between a label and another control. Controller 20 already
    // has a cc, child 1 of midi after the note, and the learn has to fill that one in.
    auto& state = fixture.load (R"(<Ombrellophone><ui><tab>
        <label/><labeled-knob minValue="2" maxValue="8" value="2"/><control/>
      </tab></ui><midi><note note="1"/><cc number="20"/></midi></Ombrellophone>)");
    auto tab = fixture.model().getUiTree().getChild (0);
    auto knob = tab.getChild (1);

    processor().startMidiLearn (knob, OBAudioProcessor::learnControl);
    processor().samplerControllerMoved (1, 20, 0);
    fixture.drain();

    auto cc = state.getChildWithName (id::midi).getChild (1);
    EXPECT_EQ (xmlOf (cc), R"(<cc number="20"><binding level="ui" type="control" parameter="VALUE" position="1" translation="linear" translationOutputMin="2" translationOutputMax="8"/></cc>)");

    // A changed range shows whether the second learn refreshes the binding: one child has to
    // remain, with an output maximum of 9 and not 8.
    knob.setProperty (id::maxValue, 9, nullptr);
    processor().startMidiLearn (knob, OBAudioProcessor::learnControl);
    processor().samplerControllerMoved (1, 20, 0);
    fixture.drain();
    ASSERT_EQ (cc.getNumChildren(), 1);
    EXPECT_EQ (cc.getChild (0)[id::translationOutputMax].toString(), "9");

    // The menus see the assignment (the control's index among all the tab's
    // children is 1 too) and can remove it.
    const auto assignments = processor().getMidiLearnAssignments (OBAudioProcessor::learnControl, knob);
    ASSERT_EQ (assignments.size(), 1u);
    EXPECT_EQ (assignments[0], (OBAudioProcessor::MidiLearnAssignment { 1, 0, 20 }));
    EXPECT_TRUE (processor().getMidiLearnAssignments (OBAudioProcessor::learnMainVolume, {}).empty());

    processor().removeMidiLearnBinding (assignments[0]);
    EXPECT_EQ (cc.getNumChildren(), 0);
    // No assignment starts with 9, so this call must find nothing to remove and simply return.
    processor().removeMidiLearnBinding ({ 9, 0, 20 });
}

// An element the panel does not know, ahead of the knobs: the learned
// controller moves the knob it was learned for, and the menus list it.
TEST_F (OBMidiIntakeTest, ALearnedKnobAfterAnUnknownElementIsTheOneThatMoves)
{
    fixture.load (R"(<Ombrellophone><ui><tab>
        <keyboard/><labeled-knob value="0.5"/><labeled-knob value="0.5"/>
      </tab></ui><midi/></Ombrellophone>)");
    auto tab = fixture.model().getUiTree().getChild (0);
    // The keyboard takes index 0, so the knobs are children 1 and 2. Were it left out of the count
    // when learning but not when applying, the second knob's binding would say 1 and move the
    // first.
    auto first = tab.getChild (1), second = tab.getChild (2);

    processor().startMidiLearn (second, OBAudioProcessor::learnControl);
    // This move completes the learn; the later one, at 127, drives the knob to the top of its
    // range, here 1.0 with no maxValue given.
    processor().samplerControllerMoved (1, 21, 0);
    fixture.drain();
    processor().samplerControllerMoved (1, 21, 127);
    fixture.drain();

    EXPECT_EQ ((double) second[id::value], 1.0);
    EXPECT_EQ ((double) first[id::value], 0.5);
    EXPECT_EQ (processor().getMidiLearnAssignments (OBAudioProcessor::learnControl, second).size(), 1u);
    EXPECT_TRUE (processor().getMidiLearnAssignments (OBAudioProcessor::learnControl, first).empty());
}

// Learning onto a binding the preset already has rewrites its translation;
// undoing the controller's write and then the learn gives the preset's own
// binding back (the rewrite bypassed the history: the table translation was
// lost and the second undo took back the edit before the learn instead).
TEST_F (OBMidiIntakeTest, UndoingALearnOnAnExistingBindingGivesItBack)
{
    auto& state = fixture.load (R"(<Ombrellophone><groups volume="0.8"/><midi><cc number="7">)"
                                R"(<binding level="instrument" type="amp" parameter="AMP_VOLUME" translation="table" table="0,0.2;127,0.4"/>)"
                                R"(</cc></midi></Ombrellophone>)");
    const auto midi = state.getChildWithName (id::midi);
    const auto before = xmlOf (midi);
    auto& undo = processor().getUndoManager();
    // A transaction on each side makes the edit a step of its own, so undoing the learn can't take
    // the edit along with it.
    undo.beginNewTransaction();
    state.getChildWithName (id::groups).setProperty (id::name, "edited", &undo);
    undo.beginNewTransaction();

    processor().startMidiLearn (fixture.model().getGroupsTree(), OBAudioProcessor::learnMainVolume);
    processor().samplerControllerMoved (1, 7, 64);
    fixture.drain();
    // Shows that the learn did replace the table translation; without this the comparison after
    // the undos could pass with nothing ever changed.
    ASSERT_EQ (midi.getChild (0).getChild (0)[id::translation].toString(), "linear");

    undo.undo();
    undo.undo();
    EXPECT_EQ (xmlOf (midi), before);
    EXPECT_EQ (state.getChildWithName (id::groups)[id::name].toString(), "edited");
}

TEST_F (OBMidiIntakeTest, LearningTheMainTuningKeepsItsOwnRange)
{
    auto& state = fixture.load ("<Ombrellophone><groups/></Ombrellophone>");
    processor().startMidiLearn (fixture.model().getGroupsTree(), OBAudioProcessor::learnMainTuning);
    processor().samplerControllerMoved (1, 74, 127);
    fixture.drain();

    EXPECT_EQ (xmlOf (state.getChildWithName (id::midi).getChild (0)),
               R"(<cc number="74"><binding level="instrument" type="amp" parameter="GLOBAL_TUNING" translation="linear" translationOutputMin="-12.0" translationOutputMax="12"/></cc>)");
    // The completing controller's bindings ran too.
    EXPECT_NEAR (fixture.model().getGlobalTuning(), 12.0f, 1.0e-4f);
}

TEST_F (OBMidiIntakeTest, ALearnTargetThatIsNoControlStaysActive)
{
    auto& state = fixture.load ("<Ombrellophone><ui><tab><control/></tab></ui></Ombrellophone>");
    // A fresh control tree that belongs to no tab: its type is right, but it has no position that
    // a binding could name.
    processor().startMidiLearn (juce::ValueTree (id::control), OBAudioProcessor::learnControl);
    processor().samplerControllerMoved (1, 3, 1);
    fixture.drain();

    EXPECT_TRUE (processor().isMidiLearnActive());
    EXPECT_EQ (state.getChildWithName (id::midi).getNumChildren(), 0);

    processor().cancelMidiLearn();
    EXPECT_FALSE (processor().isMidiLearnActive());
}

//==============================================================================
namespace
{
    struct WheelListener : public OBPitchBendModWheelState::Listener
    {
        void pitchBendChanged (OBPitchBendModWheelState&, int channel, float value) override { bends.push_back ({ channel, value }); }
        void modWheelChanged (OBPitchBendModWheelState&, int channel, float value) override { wheels.push_back ({ channel, value }); }
        std::vector<std::pair<int, float>> bends, wheels;
    };
}

TEST (OBPitchBendModWheelStateTest, WheelValuesFromTheBlock)
{
    OBPitchBendModWheelState state;
    WheelListener listener;
    state.addListener (&listener);

    struct Row { int lsb, msb; float expected; };
    // The 14-bit value is msb x 128 + lsb, spread over -1 to 1: 0x40 and 0x00 give 8192, and 8192
    // / 16383 x 2 - 1 = 0.000061. The nominal centre is therefore slightly above zero.
    for (const auto& r : { Row { 0x00, 0x00, -1.0f }, Row { 0x00, 0x40, 0.0000610f }, Row { 0x7f, 0x7f, 1.0f } })
    {
        juce::MidiBuffer midi;
        // Status 0xe2 is a pitch wheel message on the third channel; JUCE numbers channels from 1,
        // so the listener gets 3.
        const juce::uint8 bytes[] = { 0xe2, (juce::uint8) r.lsb, (juce::uint8) r.msb };
        midi.addEvent (bytes, 3, 0);
        state.processNextMidiBuffer (midi, 64);
        EXPECT_NEAR (state.getPitchBend(), r.expected, 1.0e-6f) << r.lsb << " " << r.msb;
    }
    ASSERT_EQ (listener.bends.size(), 3u);
    EXPECT_EQ (listener.bends[0].first, 3);

    // An unchanged value tells no one; controller 1 is the wheel, others are not.
    juce::MidiBuffer midi;
    // 16383 is full up, 1.0 again, so the listener isn't told even though the channel differs.
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 1);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 2, 64), 2);
    state.processNextMidiBuffer (midi, 64);
    EXPECT_EQ (listener.bends.size(), 3u);
    ASSERT_EQ (listener.wheels.size(), 1u);
    EXPECT_FLOAT_EQ (state.getModWheel(), 1.0f);
    // Wheel messages read from the block stay in it and aren't queued to be added a second time.
    EXPECT_EQ (midi.getNumEvents(), 3);

    state.removeListener (&listener);
}

TEST (OBPitchBendModWheelStateTest, QueuedWheelMessagesSpreadOverTheBlockAndAge)
{
    OBPitchBendModWheelState state;
    // Runs one block with an empty buffer, so what comes back are the positions of the queued
    // messages alone; the call also empties the queue.
    auto positions = [&] (int numSamples)
    {
        juce::MidiBuffer midi;
        state.processNextMidiBuffer (midi, numSamples);
        juce::Array<int> result;
        for (const auto m : midi)
            result.add (m.samplePosition);
        return result;
    };

    // Same stamp: all at sample 0. The values are truncated: 0.5 gives
    // 12287, the centre 8191 and the wheel at 0.25 gives 31.
    state.pitchWheelMoved (1, 0.5f, 1000);
    state.modWheelMoved (1, 0.25f, 1000);
    state.pitchWheelMoved (1, 0.0f, 1000);
    {
        juce::MidiBuffer midi;
        state.processNextMidiBuffer (midi, 256);
        juce::Array<int> values, samples;
        for (const auto m : midi)
        {
            const auto message = m.getMessage();
            values.add (message.isPitchWheel() ? message.getPitchWheelValue() : message.getControllerValue());
            samples.add (m.samplePosition);
        }
        // Bend values are (value + 1) / 2 x 16383, so 12287.25 for 0.5 and 8191.5 for 0; the wheel
        // gives 0.25 x 127 = 31.75. Events on one sample keep the order in which they were queued.
        EXPECT_EQ (values, juce::Array<int> ({ 12287, 31, 8191 }));
        EXPECT_EQ (samples, juce::Array<int> ({ 0, 0, 0 }));
    }
    EXPECT_EQ (state.getNumQueued(), 0);

    // 10 ms apart: first at 0, last at 256 / 11 * 10.
    state.pitchWheelMoved (1, 0.5f, 2000);
    state.pitchWheelMoved (1, 0.6f, 2010);
    // The span is 2010 - 2000 + 1 = 11 ms, and the added one keeps the last message inside the
    // block. 256 / 11 x 10 = 232.7, which becomes 233: positions are not truncated as the values
    // are.
    EXPECT_EQ (positions (256), juce::Array<int> ({ 0, 233 }));

    // Older than 500 ms: dropped when the next one is queued.
    state.modWheelMoved (1, 0.1f, 3000);
    state.modWheelMoved (1, 0.2f, 3400);
    state.modWheelMoved (1, 0.3f, 3600);
    // At 3600 the entry from 3000 is 600 ms old and goes; the one from 3400 is 200 ms old and
    // stays, which leaves it and the new one.
    EXPECT_EQ (state.getNumQueued(), 2);
    EXPECT_FLOAT_EQ (state.getModWheel(), 0.3f);

    // The wheels' own messages carry their values, truncated: 0.3 x 127 = 38.1.
    juce::MidiBuffer midi;
    state.processNextMidiBuffer (midi, 64);
    int lastValue = -1;
    for (const auto m : midi)
        lastValue = m.getMessage().getControllerValue();
    EXPECT_EQ (lastValue, 38);
}

TEST (OBPitchBendModWheelStateTest, TheAudioRoadTracksAndMergesTheWheels)
{
    OBAudioProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    processor.getPitchBendState().pitchWheelMoved (1, 1.0f);

    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 5);
    processor.processBlock (buffer, midi);

    EXPECT_FLOAT_EQ (processor.getPitchBendState().getModWheel(), 1.0f);
    EXPECT_FLOAT_EQ (processor.getPitchBendState().getPitchBend(), 1.0f);
    EXPECT_EQ (processor.getPitchBendState().getNumQueued(), 0);
}

TEST_F (OBMidiIntakeTest, AudioThreadControllersAndLearnWriteOnlyOnTheMessageThread)
{
    auto& state = loadFilterOnController74 ("20", "20000");
    auto effect = state.getChildWithName (id::effects).getChild (0);
    const auto& setting = *fixture.model().getEffectSettings().at (0);

    auto fromAudioThread = [this] (int controller, int value)
    {
        onAudioThread ([&] { processor().samplerControllerMoved (1, controller, value); });
    };

    fromAudioThread (74, 127);
    // Nothing may have changed before the drain: the audio thread can post the move but not edit
    // the tree.
    EXPECT_EQ (effect[id::frequency].toString(), "1000");
    fixture.drain();
    EXPECT_DOUBLE_EQ ((double) effect[id::frequency], 20000.0);
    EXPECT_FLOAT_EQ (setting.frequency.load(), 20000.0f);

    processor().startMidiLearn (fixture.model().getGroupsTree(), OBAudioProcessor::learnMainVolume);
    fromAudioThread (11, 0);
    // The one child is the preset's own cc for controller 74; controller 11 gets its cc, and the
    // learn ends, only at the drain.
    EXPECT_EQ (state.getChildWithName (id::midi).getNumChildren(), 1);
    EXPECT_TRUE (processor().isMidiLearnActive());
    fixture.drain();
    EXPECT_EQ (state.getChildWithName (id::midi).getNumChildren(), 2);
    EXPECT_FALSE (processor().isMidiLearnActive());
}

// A controller moved faster than the message thread drains (a dense host
// stream in one large block, or a busy message thread): the queue from the
// audio thread fills and drops, but the last value of each controller still
// reaches its binding, and no older value lands after a newer one.
TEST_F (OBMidiIntakeTest, ControllerFloodFromTheAudioThreadEndsOnItsLastValue)
{
    // With an output of 0 to 127 the translation leaves the number as it is, so the frequency
    // shows which controller value landed last.
    auto& state = loadFilterOnController74 ("0", "127");
    auto effect = state.getChildWithName (id::effects).getChild (0);

    auto flood = [this] (int count, int last)
    {
        onAudioThread ([&]
        {
            // The modulo holds these values at 99 or below, so a final 117, 101 or 103 can't be
            // mistaken for one of them.
            for (int i = 0; i < count; ++i)
                processor().samplerControllerMoved (1, 74, i % 100);
            processor().samplerControllerMoved (1, 74, last);
        });
    };

    // The count has to rise during the flood: if no record were dropped, the test would say
    // nothing about how the last value survives an overflow.
    const int droppedBefore = fixture.model().getMessageThreadQueue().getNumDropped();
    flood (3000, 117);
    fixture.drain();
    EXPECT_GT (fixture.model().getMessageThreadQueue().getNumDropped(), droppedBefore);
    EXPECT_DOUBLE_EQ ((double) effect[id::frequency], 117.0);

    // Overflowing again while older records wait in the queue: the drains
    // in between never step back to an older value.
    flood (1500, 101);
    // No drain comes between the two floods, so 101 is by now an older value; ending on it would
    // mean that something stale was written after 103.
    flood (10, 103);
    fixture.drain();
    EXPECT_DOUBLE_EQ ((double) effect[id::frequency], 103.0);

    // A controller that never overflowed works as before.
    flood (3, 5);
    fixture.drain();
    EXPECT_DOUBLE_EQ ((double) effect[id::frequency], 5.0);
}
