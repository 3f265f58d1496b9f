/*
 * Loads a small preset, hands one binding at a time to the model's applyBinding and checks which
 * attribute of which element it writes, in what text, and that one undo takes the write back. The
 * table tests share one path: runCases reloads targetsPreset for each row, finds the target with
 * nodeAt, applies the row's binding and compares. The remaining tests cover what a row can't hold:
 * several targets at once, loops between bindings, the starting and stopping of note sequences,
 * undo steps and the amount of tree searching. Lookups must follow the load whose tree they walk.
 */
#include "model/OBInstrument.h"
#include "model/OBIdentifiers.h"
#include "model/OBValueHelpers.h"
#include "model/OBTreeHelpers.h"
#include "processor/OBAudioParameterFloat.h"
#include "tests/support/OBModelTestSupport.h"

#include <gtest/gtest.h>

namespace id = OBIdentifiers;
using Kind = OBInstrument::EventKind;

namespace
{
    // Every kind of target element at least once; child positions noted
    // where bindings address them by index.
    const char* const targetsPreset = R"(<Ombrellophone>
      <ui bgImage="a.png">
        <tab>
          <labeled-knob minValue="0" maxValue="10" value="0" tags="lead"/>
          <label text="hi"/>
          <button value="0" enabled="1"><state><binding level="ui" type="control" parameter="VALUE" seqIndex="0"/></state></button>
          <image path="x.png" opacity="1"/>
          <menu value="0" enabled="1"/>
          <multiFrameImage currentFrame="0"/>
          <xyPad xValue="0" yValue="0"/>
          <control value="0" tags="lead,&quot;pad, soft&quot;"/>
        </tab>
        <keyboard><color color="ff000000" enabled="1"/></keyboard>
      </ui>
      <effects><effect type="reverb" wetLevel="0"/><effect type="delay" delayTime="0"/></effects>
      <groups volume="0dB">
        <group tags="lead"/><group/><group tags="lead"/>
      </groups>
      <tags><tag name="lead" volume="1"/></tags>
      <buses><bus busVolume="1"><effects><effect type="gain" level="0"/></effects></bus><bus/></buses>
      <midi>
        <cc number="1"><binding level="ui" parameter="VALUE" seqLoopMode="forward"/></cc>
        <note note="60" enabled="1"><binding level="instrument" type="note_sequence" seqTriggerBehavior="on"/></note>
        <velocity><binding level="group" seqTranspose="0"/></velocity>
      </midi>
      <modulators><lfo frequency="1"/><envelope attack="0"/></modulators>
      <noteSequences><sequence rate="1"/></noteSequences>
    </Ombrellophone>)";

    // "groups/group:2/effects/effect" : a type alone is the first child of
    // that type, "type:n" the n-th.
    juce::ValueTree nodeAt (juce::ValueTree node, const juce::String& path)
    {
        // One level of the tree is descended per segment. A ValueTree is a handle to a shared
        // node, so the result sees later writes to that element without being looked up again.
        for (const auto& segment : juce::StringArray::fromTokens (path, "/", ""))
        {
            const auto type = segment.upToFirstOccurrenceOf (":", false, false);
            // The number is zero-based and counts only siblings of the same type: in targetsPreset
            // "effects/effect:1" is the delay, and a segment without a colon means number 0.
            const int n = segment.contains (":") ? segment.fromFirstOccurrenceOf (":", false, false).getIntValue() : 0;
            int count = 0;
            juce::ValueTree found;
            // The && short-circuits, so count rises only for children of the wanted type. For
            // "group:2" two groups are passed over with count at 0 and 1, and the third one
            // matches.
            for (const auto& child : node)
                if (child.getType().toString() == type && count++ == n)
                {
                    found = child;
                    break;
                }
            // When nothing matched, node becomes an invalid tree. It has no children, so the
            // segments left find nothing either and the caller gets an invalid tree to test with
            // isValid().
            node = found;
        }
        return node;
    }

    // One row of a table: the binding as XML, the value fed to it, and where its effect should
    // show. A row for a binding that must do nothing names the unchanged text, or an empty string
    // where the attribute should stay absent.
    struct TargetCase
    {
        const char* binding;
        double value;
        const char* path;
        const char* attribute;
        const char* expected;   // the attribute's text afterwards
    };

    // Runs the rows one after another, independent of each other because the preset is loaded anew
    // for each. A row whose path finds nothing ends the whole call, since ASSERT_TRUE returns from
    // this function, while a failed EXPECT lets the next rows run.
    void runCases (obtest::ModelFixture& fixture, const std::vector<TargetCase>& cases)
    {
        for (const auto& c : cases)
        {
            auto& state = fixture.load (targetsPreset);
            auto& undo = fixture.processor->getUndoManager();
            // Empties the history and opens a transaction, so that the single undo below covers
            // what this binding wrote and nothing from the loading before it.
            undo.clearUndoHistory();
            undo.beginNewTransaction();

            auto target = nodeAt (state, c.path);
            ASSERT_TRUE (target.isValid()) << c.path;
            const juce::Identifier attribute (c.attribute);
            // Presence is kept apart from the text, because a missing attribute and an empty one
            // both read as "". Without it, an undo that left an empty attribute behind would pass.
            const bool had = target.hasProperty (attribute);
            const auto before = target.getProperty (attribute);

            OBBinding binding (&fixture.model());
            binding.setBindingTree (obtest::parsePreset (c.binding));
            // The value is given on an input range of 0 to 1. A row with a linear translation maps
            // that range onto its output bounds, and a row without one expects the value itself.
            fixture.model().applyBinding (binding, c.value, 0.0f, 1.0f, Kind::control);

            EXPECT_EQ (target.getProperty (attribute).toString(), juce::String (c.expected)) << c.binding;

            // For a row that writes nothing there is nothing to take back, and the two checks
            // below then confirm that the attribute is still as it was loaded.
            undo.undo();
            EXPECT_EQ (target.hasProperty (attribute), had) << "undo: " << c.binding;
            EXPECT_EQ (target.getProperty (attribute).toString(), before.toString()) << "undo: " << c.binding;
        }
    }
}

// The test framework builds a new object for each test, so a preset, history or binding left by
// one test can't reach the next.
class OBBindingTargetsTest : public ::testing::Test
{
protected:
    obtest::ModelFixture fixture;
};

// The second bus is empty in the preset, so its two output rows also show that a missing attribute
// is created and that undo removes it again. The last three rows each break one part of the
// address and expect busVolume to keep its loaded 1.
TEST_F (OBBindingTargetsTest, BusLevel)
{
    runCases (fixture, {
        { R"(<binding level="bus" type="amp" parameter="BUS_VOLUME" busIndex="0"/>)", 0.5, "buses/bus", "busVolume", "0.5" },
        { R"(<binding level="bus" type="amp" parameter="OUTPUT_3_TARGET" busIndex="1"/>)", 0.5, "buses/bus:1", "output3Target", "0.5" },
        { R"(<binding level="bus" type="amp" parameter="OUTPUT_8_VOLUME" busIndex="1"/>)", 0.25, "buses/bus:1", "output8Volume", "0.25" },
        { R"(<binding level="bus" type="effect" parameter="LEVEL" busIndex="0" effectIndex="0"/>)", 0.5, "buses/bus/effects/effect", "level", "0.5" },
        // Not a bus parameter, not a bus type, no such bus.
        { R"(<binding level="bus" type="amp" parameter="AMP_VOLUME" busIndex="0"/>)", 0.5, "buses/bus", "busVolume", "1" },
        { R"(<binding level="bus" type="general" parameter="BUS_VOLUME" busIndex="0"/>)", 0.5, "buses/bus", "busVolume", "1" },
        { R"(<binding level="bus" type="amp" parameter="BUS_VOLUME" busIndex="5"/>)", 0.5, "buses/bus", "busVolume", "1" },
    });
}

// All rows aim at the second group, which has no attributes, so whatever is found there was
// written by the row. The parameter's name is not the attribute's: AMP_VOLUME goes to modVolume
// and PAN to groupPan here, while the same two go to volume and globalPan at instrument level.
// GLOBAL_TUNING is no group parameter and leaves nothing.
TEST_F (OBBindingTargetsTest, GroupLevel)
{
    runCases (fixture, {
        { R"(<binding level="group" type="amp" parameter="AMP_VOLUME" groupIndex="1"/>)", 0.5, "groups/group:1", "modVolume", "0.5" },
        { R"(<binding level="group" type="general" parameter="PAN" groupIndex="1"/>)", 0.5, "groups/group:1", "groupPan", "0.5" },
        { R"(<binding level="group" type="amp" parameter="ENABLED" groupIndex="1"/>)", 0.0, "groups/group:1", "enabled", "0" },
        { R"(<binding level="group" type="amp" parameter="ENV_RELEASE_CURVE" groupIndex="1"/>)", 0.5, "groups/group:1", "releaseCurve", "0.5" },
        { R"(<binding level="group" type="amp" parameter="SAMPLE_END" groupIndex="1"/>)", 0.5, "groups/group:1", "end", "0.5" },
        { R"(<binding level="group" type="amp" parameter="OUTPUT_2_VOLUME" groupIndex="1"/>)", 0.5, "groups/group:1", "output2Volume", "0.5" },
        { R"(<binding level="group" type="amp" parameter="GLOBAL_TUNING" groupIndex="1"/>)", 0.5, "groups/group:1", "globalTuning", "" },
    });
}

// Tags and an index add up rather than narrow each other: a group is written when it carries the
// tag or stands at the index.
TEST_F (OBBindingTargetsTest, GroupBindingsReachTaggedGroupsAndTheIndexedOne)
{
    auto& state = fixture.load (targetsPreset);
    OBBinding binding (&fixture.model());
    binding.setBindingTree (obtest::parsePreset (R"(<binding level="group" type="amp" parameter="AMP_VOLUME" tags="lead"/>)"));
    fixture.model().applyBinding (binding, 0.5, 0.0f, 1.0f, Kind::control);

    EXPECT_EQ (nodeAt (state, "groups/group:0")[id::modVolume].toString(), "0.5");
    // The middle group has neither the tag nor, in this first binding, an index that points at it.
    EXPECT_FALSE (nodeAt (state, "groups/group:1").hasProperty (id::modVolume));
    EXPECT_EQ (nodeAt (state, "groups/group:2")[id::modVolume].toString(), "0.5");

    // With the tag on groups 0 and 2 and the index on group 1, the two ways together cover all
    // three groups. If they had to agree, no group would be written, as group 1 has no tag.
    OBBinding both (&fixture.model());
    both.setBindingTree (obtest::parsePreset (R"(<binding level="group" type="amp" parameter="PAN" tags="lead" groupIndex="1"/>)"));
    fixture.model().applyBinding (both, 0.25, 0.0f, 1.0f, Kind::control);
    for (int g = 0; g < 3; ++g)
        EXPECT_EQ (nodeAt (state, "groups/group:" + juce::String (g))[id::groupPan].toString(), "0.25");
}

// The effects child is added to a group that had none, but stays empty: effect 0 doesn't exist
// there, and the binding doesn't make one up to hold its level.
TEST_F (OBBindingTargetsTest, GroupEffectBindingCreatesTheEffectsElementAndWritesNothing)
{
    auto& state = fixture.load (targetsPreset);
    OBBinding group (&fixture.model());
    group.setBindingTree (obtest::parsePreset (R"(<binding level="group" type="effect" parameter="LEVEL" groupIndex="1" effectIndex="0"/>)"));
    fixture.model().applyBinding (group, 0.5, 0.0f, 1.0f, Kind::control);
    const auto effects = nodeAt (state, "groups/group:1/effects");
    ASSERT_TRUE (effects.isValid());
    EXPECT_EQ (effects.getNumChildren(), 0);
}

TEST_F (OBBindingTargetsTest, InstrumentLevel)
{
    runCases (fixture, {
        { R"(<binding level="instrument" type="amp" parameter="AMP_VOLUME"/>)", 0.5, "groups", "volume", "0.5" },
        { R"(<binding level="instrument" type="general" parameter="GLOBAL_TUNING" translation="linear" translationOutputMin="-12" translationOutputMax="12"/>)",
          0.75, "groups", "globalTuning", "6.0" },
        { R"(<binding level="instrument" type="amp" parameter="PAN"/>)", 0.5, "groups", "globalPan", "0.5" },
        { R"(<binding level="instrument" type="amp" parameter="GLIDE_TIME"/>)", 0.5, "groups", "glideTime", "0.5" },
        { R"(<binding level="instrument" type="effect" parameter="FX_REVERB_WET_LEVEL" effectIndex="0"/>)", 0.5, "effects/effect", "wetLevel", "0.5" },
        { R"(<binding level="instrument" type="effect" parameter="FX_DELAY_TIME" effectIndex="1"/>)", 0.5, "effects/effect:1", "delayTime", "0.5" },
        // A reverb has no delay time.
        { R"(<binding level="instrument" type="effect" parameter="FX_DELAY_TIME" effectIndex="0"/>)", 0.5, "effects/effect", "delayTime", "" },
        { R"(<binding level="instrument" type="effect" parameter="ENABLED" effectIndex="0"/>)", 0.0, "effects/effect", "enabled", "0" },
        { R"(<binding level="instrument" type="modulator" parameter="ENV_ATTACK" modulatorIndex="1"/>)", 0.5, "modulators/envelope", "attack", "0.5" },
        { R"(<binding level="instrument" type="modulator" parameter="SHAPE" modulatorIndex="0"/>)", 0.5, "modulators/lfo", "shape", "0.5" },
        { R"(<binding level="instrument" type="modulator" parameter="SHAPE" modulatorIndex="1"/>)", 0.5, "modulators/envelope", "shape", "" },
        { R"(<binding level="instrument" type="note_sequence" parameter="RATE" seqIndex="0"/>)", 0.5, "noteSequences/sequence", "rate", "0.5" },
    });
}

// The index of a note counts all children of midi, not just the notes: the only note is child 1,
// after the cc, and both midiElementIndex and noteIndex reach it with 1. Loop mode and trigger are
// numbers turned into words: 0.5 on 0 to 4 gives 2, "reverse", and 0.25 gives 1, "off". The
// transposition comes out whole, "5" and not "5.0". Velocity bindings need no element index.
TEST_F (OBBindingTargetsTest, MidiLevelWritesLoopModeAndTriggerAsWords)
{
    runCases (fixture, {
        { R"(<binding level="midi" type="note" parameter="ENABLED" midiElementIndex="1"/>)", 0.0, "midi/note", "enabled", "0" },
        { R"(<binding level="midi" type="note" parameter="ENABLED" noteIndex="1"/>)", 0.0, "midi/note", "enabled", "0" },
        // The first child of midi is a cc, not a note.
        { R"(<binding level="midi" type="note" parameter="ENABLED" midiElementIndex="0"/>)", 0.0, "midi/note", "enabled", "1" },
        { R"(<binding level="midi" type="cc_binding" parameter="SEQ_LOOP_MODE" midiElementIndex="0" bindingIndex="0" translation="linear" translationOutputMin="0" translationOutputMax="4"/>)",
          0.5, "midi/cc/binding", "seqLoopMode", "reverse" },
        { R"(<binding level="midi" type="note_binding" parameter="SEQ_TRIGGER_BEHAVIOR" midiElementIndex="1" bindingIndex="0" translation="linear" translationOutputMin="0" translationOutputMax="4"/>)",
          0.25, "midi/note/binding", "seqTriggerBehavior", "off" },
        { R"(<binding level="midi" type="velocity_binding" parameter="SEQ_TRANSPOSE" bindingIndex="0" translation="linear" translationOutputMin="0" translationOutputMax="10"/>)",
          0.5, "midi/velocity/binding", "seqTranspose", "5" },
        { R"(<binding level="midi" type="velocity_binding" parameter="SEQ_PLAYBACK_RATE" bindingIndex="0"/>)", 0.5, "midi/velocity/binding", "seqPlaybackRate", "0.5" },
        { R"(<binding level="midi" type="velocity_binding" parameter="SEQ_FOLLOW_GLOBAL_TEMPO" bindingIndex="0"/>)", 0.0, "midi/velocity/binding", "seqFollowGlobalTempo", "" },
    });

    // The word written is the word the binding reads back.
    auto& state = fixture.load (targetsPreset);
    // Taken after the fresh load above; the trees that runCases worked on belonged to earlier
    // loads.
    auto element = nodeAt (state, "midi/cc/binding");
    OBBinding writer (&fixture.model());
    // With a fixed value the input is ignored: 0.0 is passed in below, yet mode 4 is what gets
    // written.
    writer.setBindingTree (obtest::parsePreset (R"(<binding level="midi" type="cc_binding" parameter="SEQ_LOOP_MODE" midiElementIndex="0" bindingIndex="0" translation="fixed_value" translationValue="4"/>)"));
    fixture.model().applyBinding (writer, 0.0, 0.0f, 1.0f, Kind::control);
    // A binding without a model is enough here, as it only has to parse the element's attributes.
    OBBinding reader (nullptr);
    reader.setBindingTree (element);
    EXPECT_EQ (reader.seqLoopMode, OBBinding::loopRandomNoRepeat);
}

// The tag is found by its name, and an unknown name changes nothing. TAG_VOLUME and AMP_VOLUME
// both end in the tag's volume, under the types amp and general alike, while the type effect is
// refused although the name matches.
TEST_F (OBBindingTargetsTest, TagLevel)
{
    runCases (fixture, {
        { R"(<binding level="tag" type="amp" parameter="TAG_VOLUME" identifier="lead"/>)", 0.5, "tags/tag", "volume", "0.5" },
        { R"(<binding level="tag" type="general" parameter="AMP_VOLUME" identifier="lead"/>)", 0.5, "tags/tag", "volume", "0.5" },
        // Tags take the value unchanged, not as true or false.
        { R"(<binding level="tag" type="amp" parameter="TAG_ENABLED" identifier="lead"/>)", 1.0, "tags/tag", "enabled", "1.0" },
        { R"(<binding level="tag" type="amp" parameter="TAG_VOLUME" identifier="none"/>)", 0.5, "tags/tag", "volume", "1" },
        { R"(<binding level="tag" type="effect" parameter="TAG_VOLUME" identifier="lead"/>)", 0.5, "tags/tag", "volume", "1" },
    });
}

// The controlIndex is the place in the tab, from labeled-knob at 0 to xyPad at 6. What a control
// accepts depends on its type, so VALUE is written to a menu but not to a label. ENABLED on a
// control becomes 0 or 1, with 0.5 counting as 1, whereas VISIBLE and a keyboard colour's enabled
// keep the number as "0.0". A button's binding takes three indices: the control, its state and the
// binding within that state.
TEST_F (OBBindingTargetsTest, UiLevel)
{
    runCases (fixture, {
        { R"(<binding level="ui" type="labeled_knob" parameter="VALUE" controlIndex="0"/>)", 0.5, "ui/tab/labeled-knob", "value", "0.5" },
        { R"(<binding level="ui" type="control" parameter="MAX_VALUE" controlIndex="0"/>)", 0.5, "ui/tab/labeled-knob", "maxValue", "0.5" },
        { R"(<binding level="ui" type="control" parameter="ENABLED" controlIndex="0"/>)", 0.5, "ui/tab/labeled-knob", "enabled", "1" },
        { R"(<binding level="ui" type="control" parameter="TEXT" controlIndex="1" translation="fixed_value" translationValue="Hello"/>)",
          0.0, "ui/tab/label", "text", "Hello" },
        // A label has no value.
        { R"(<binding level="ui" type="control" parameter="VALUE" controlIndex="1"/>)", 0.5, "ui/tab/label", "value", "" },
        { R"(<binding level="ui" type="control" parameter="ENABLED" controlIndex="2"/>)", 0.0, "ui/tab/button", "enabled", "0" },
        { R"(<binding level="ui" type="control" parameter="OPACITY" controlIndex="3"/>)", 0.5, "ui/tab/image", "opacity", "0.5" },
        { R"(<binding level="ui" type="control" parameter="VALUE" controlIndex="4"/>)", 0.5, "ui/tab/menu", "value", "0.5" },
        { R"(<binding level="ui" type="control" parameter="CURRENT_FRAME" controlIndex="5"/>)", 0.5, "ui/tab/multiFrameImage", "currentFrame", "0.5" },
        { R"(<binding level="ui" type="control" parameter="Y_VALUE" controlIndex="6"/>)", 0.5, "ui/tab/xyPad", "yValue", "0.5" },
        { R"(<binding level="ui" type="control" parameter="VISIBLE" controlIndex="3"/>)", 0.0, "ui/tab/image", "visible", "0.0" },
        { R"(<binding level="ui" type="general" parameter="BG_IMAGE" translation="fixed_value" translationValue="b.png"/>)", 0.0, "ui", "bgImage", "b.png" },
        { R"(<binding level="ui" type="keyboard_color" parameter="ENABLED" colorIndex="0"/>)", 0.0, "ui/keyboard/color", "enabled", "0.0" },
        { R"(<binding level="ui" type="keyboard_color" parameter="COLOR" colorIndex="0" translation="fixed_value" translationValue="ff00ff00"/>)",
          0.0, "ui/keyboard/color", "color", "ff00ff00" },
        { R"(<binding level="ui" type="button_state_binding" parameter="SEQ_INDEX" controlIndex="2" stateIndex="0" bindingIndex="0" translation="linear" translationOutputMin="0" translationOutputMax="10"/>)",
          0.3, "ui/tab/button/state/binding", "seqIndex", "3.0" },
    });
}

// None of the preset's controls starts with a visible attribute, so having one afterwards marks a
// control as reached. Those are child 0, tagged "lead", and child 7, whose list holds "lead" next
// to a quoted tag with a comma in it.
TEST_F (OBBindingTargetsTest, UiBindingsByTagReachEveryTaggedControlOnce)
{
    auto& state = fixture.load (targetsPreset);
    OBBinding binding (&fixture.model());
    binding.setBindingTree (obtest::parsePreset (R"(<binding level="ui" type="control" parameter="VISIBLE" tags="lead"/>)"));
    fixture.model().applyBinding (binding, 0.0, 0.0f, 1.0f, Kind::control);

    const auto tab = nodeAt (state, "ui/tab");
    for (int i = 0; i < tab.getNumChildren(); ++i)
        EXPECT_EQ (tab.getChild (i).hasProperty (id::visible), i == 0 || i == 7) << i;
}

// The test ends only if the model cuts the chain, and the counter shows that it was cut rather
// than having come to rest.
TEST_F (OBBindingTargetsTest, BindingsThatFeedEachOtherStop)
{
    // A writes 1 - a into B, B writes b into A: without a bound this never
    // settles.
    auto& state = fixture.load (R"(<Ombrellophone><ui><tab>
        <labeled-knob value="0"><binding level="ui" type="control" parameter="VALUE" controlIndex="1"
                                          translation="linear" translationOutputMin="1" translationOutputMax="0"/></labeled-knob>
        <labeled-knob value="0"><binding level="ui" type="control" parameter="VALUE" controlIndex="0"/></labeled-knob>
      </tab></ui></Ombrellophone>)");

    // Starting at 0.25, the second knob gets 0.75, the first then takes 0.75, the second gets
    // 0.25, and so on. A start of 0.5 would prove nothing, because 1 - 0.5 is 0.5 again and an
    // unchanged value sends no further notice.
    nodeAt (state, "ui/tab/labeled-knob").setProperty (id::value, 0.25, nullptr);
    EXPECT_GT (fixture.model().getNumBindingsStopped(), 0);
}

// Covers how a binding and an event become a sequence trigger, without a loaded preset:
// makeSequenceTrigger is static and the binding has no model. One binding is kept throughout and
// edited through its element, so later checks build on the attributes set earlier.
TEST (OBSequenceTriggerTest, StartStopNameTransposeAndVelocity)
{
    OBBinding b (nullptr);
    b.setBindingTree (obtest::parsePreset (R"(<binding level="instrument" type="note_sequence" seqIndex="2" seqTranspose="5"
                                                      seqTrackMidiInputVelocity="0.5" seqPlayerIdentifier="pad"
                                                      translation="fixed_value" translationValue="200"/>)"));

    // The value passed is 1.0 in each row, so behaviour and event alone decide. With "midi_key"
    // the start follows the key, on for note-on and off for note-off, and a control at 1.0 starts
    // too; "on" and "off" ignore which note event came.
    struct Row { const char* behavior; Kind kind; bool start; };
    for (const auto& r : { Row { "midi_key", Kind::noteOn, true }, Row { "midi_key", Kind::noteOff, false },
                           Row { "midi_key", Kind::control, true },
                           Row { "on", Kind::noteOn, true }, Row { "on", Kind::noteOff, true },
                           Row { "off", Kind::noteOn, false }, Row { "off", Kind::noteOff, false } })
    {
        b.element.setProperty (id::seqTriggerBehavior, r.behavior, nullptr);
        EXPECT_EQ (OBInstrument::makeSequenceTrigger (b, 1.0, r.kind, 60).start, r.start) << r.behavior << (int) r.kind;
    }

    // The behaviour is still "off" from the last row, but name, root note, transposition and
    // velocity are filled in all the same.
    auto byNote = OBInstrument::makeSequenceTrigger (b, 0.5, Kind::noteOn, 60);
    // A note event names the player after the note and the sequence index, here 60 and 2, even
    // though the binding carries the identifier "pad".
    EXPECT_EQ (byNote.playerName, "MIDI_NOTE_60_SEQUENCE_2");
    EXPECT_EQ (byNote.rootNote, 60);
    EXPECT_EQ (byNote.transpose, 5);
    // Tracking of 0.5 goes half way from full velocity to the one played: 1 - 0.5 * (1 - 0.5) =
    // 0.75.
    EXPECT_FLOAT_EQ (byNote.velocity, 0.75f);

    // From a control: the player identifier and the fixed value as root note, clamped.
    auto byControl = OBInstrument::makeSequenceTrigger (b, 1.0, Kind::control, 0);
    EXPECT_EQ (byControl.playerName, "pad");
    // The fixed value 200 is above the highest MIDI note, so it ends at 127.
    EXPECT_EQ (byControl.rootNote, 127);

    b.element.setProperty (id::seqTransposeWithRootNote, "C3", nullptr);
    // The transposition is now the distance from the given root to the key played. It takes the
    // place of seqTranspose, whose 5 is still on the element and does not show up in the result.
    EXPECT_EQ (OBInstrument::makeSequenceTrigger (b, 1.0, Kind::noteOn, 64).transpose, 64 - parseNoteNumber ("C3"));
}

// One change of a source is one step of the undo history, however many
// targets its bindings write: a knob turned by the mouse (its own value
// outside the history), by a learned controller, by host automation and a
// button click each leave one step, and one undo gives back every target (and
// the source's own value where it went through the history). A knob bound to
// a hundred targets used to leave a hundred steps a move, and a drag pushed
// every earlier edit out of the history.
TEST (OBBindingUndoSteps, AChangeOfASourceIsOneStepHoweverManyTargets)
{
    // A single target would pass even with a step for each write; 40 and 80 are what tell the two
    // apart.
    for (const int targets : { 1, 40, 80 })
    {
        juce::String bindings, effects;
        for (int i = 0; i < targets; ++i)
        {
            // The same list of bindings goes into the knob and into the button's second state, so
            // either source writes the level of each effect, binding i to effect i.
            bindings << "<binding level=\"instrument\" type=\"effect\" effectIndex=\"" << i << "\" parameter=\"LEVEL\"/>";
            effects << "<effect type=\"gain\" level=\"1\"/>";
        }
        obtest::ModelFixture fixture;
        auto& state = fixture.load ("<Ombrellophone><ui><tab>"
                                    "<labeled-knob minValue=\"0\" maxValue=\"1\" value=\"0\">" + bindings + "</labeled-knob>"
                                    "<button value=\"0\"><state/><state>" + bindings + "</state></button>"
                                    "</tab></ui><effects>" + effects + "</effects><groups/>"
                                    "<midi><cc number=\"7\"><binding level=\"ui\" type=\"control\" position=\"0\" parameter=\"VALUE\"/>"
                                    "<binding level=\"instrument\" type=\"amp\" parameter=\"AMP_VOLUME\"/></cc></midi></Ombrellophone>");
        // The host case below moves the knob through a host parameter, so the parameters are
        // brought in line with the loaded panel first.
        fixture.processor->updateHostParametersFromUI();
        auto tab = state.getChildWithName (id::ui).getChild (0);
        auto knob = tab.getChild (0);
        auto effectsTree = state.getChildWithName (id::effects);
        auto& undo = fixture.processor->getUndoManager();

        // Joins the levels of all effects into one text, so that a single comparison fails if even
        // one target was missed by the change or by the undo.
        auto levels = [&]
        {
            juce::StringArray texts;
            for (const auto& e : effectsTree)
                texts.add (e[id::level].toString());
            return texts.joinIntoString (",");
        };
        // Clears the history, makes the change, and expects one step whose undo brings all levels
        // back. It returns the knob's text from before the change but doesn't check it, because
        // only some sources put the knob's own value into the history; the callers that do compare
        // it themselves.
        auto expectOneStepUndoneWhole = [&] (const char* source, const std::function<void()>& change)
        {
            undo.clearUndoHistory();
            const auto before = levels();
            const auto knobBefore = knob[id::value].toString();
            change();
            // Guards the checks that follow: if the change had reached no target, the levels would
            // match after the undo for the wrong reason.
            EXPECT_NE (levels(), before) << source << " " << targets;
            EXPECT_EQ (undo.getUndoDescriptions().size(), 1) << source << " " << targets;
            undo.undo();
            EXPECT_EQ (levels(), before) << source << " " << targets;
            return knobBefore;
        };

        // The knob is set without the undo manager, so the undo restores the effects but leaves
        // the knob at 0.5. The returned text is ignored for that reason.
        expectOneStepUndoneWhole ("mouse", [&] { knob.setProperty (id::value, 0.5, nullptr); });

        // After the mouse case the knob stands at 0.5 over levels that are back at 1. Setting 0
        // brings knob and targets into step again before the next case, in which both have to be
        // restored.
        knob.setProperty (id::value, 0.0, nullptr);
        // Controller 7 writes the knob and the volume of the groups, and the knob's change in turn
        // writes the effects. The whole chain still has to be one step, the knob's value included.
        const auto knobBefore = expectOneStepUndoneWhole ("controller", [&] { fixture.model().dispatchControllerBindings (7, 100); });
        EXPECT_EQ (knob[id::value].toString(), knobBefore) << targets;

        const auto knobBeforeHost = expectOneStepUndoneWhole ("host", [&] { fixture.processor->getHostParameters()[2]->setValueNotifyingHost (0.75f); });
        EXPECT_EQ (knob[id::value].toString(), knobBeforeHost) << targets;

        // Value 1 selects the second state, the one holding the bindings. The click itself goes
        // through the undo manager, so its step must take in both the button's value and the
        // targets.
        expectOneStepUndoneWhole ("button", [&] { tab.getChild (1).setProperty (id::value, 1, &undo); });
        EXPECT_EQ ((int) tab.getChild (1)[id::value], 0) << targets;
    }
}

// A group binding by tag reaches each group through the group's own element:
// the work of one controller move grows with the groups, not with their
// square (each target group used to be looked for again among all the
// groups' children: 3.5 s a move at 4,000 groups).
TEST (OBBindingWork, GroupBindingsByTagGrowWithTheGroups)
{
    // Loads a preset with the given number of groups, sends one controller move through two tag
    // bindings, and returns how many children were examined on the way.
    auto examinedFor = [] (int groupCount)
    {
        juce::String groups;
        for (int g = 0; g < groupCount; ++g)
            groups << "<group tags=\"all\"/>";
        obtest::ModelFixture fixture;
        auto& state = fixture.load ("<Ombrellophone><groups>" + groups + "</groups><tags><tag name=\"all\"/></tags>"
                                    "<midi><cc number=\"1\"><binding level=\"group\" type=\"amp\" tags=\"all\" parameter=\"PAN\"/>"
                                    "<binding level=\"group\" type=\"amp\" tags=\"all\" parameter=\"AMP_VOLUME\"/></cc></midi></Ombrellophone>");
        // The counter runs on across loads and tests, so only the difference counts. Reading it
        // after the load keeps the cost of loading out.
        const auto before = getNumChildrenExamined();
        fixture.model().dispatchControllerBindings (1, 127);
        const auto examined = getNumChildrenExamined() - before;

        int written = 0;
        // Counts the groups that got both attributes, one from each binding. A low number of
        // examined children means nothing unless the writes took place.
        for (const auto& group : state.getChildWithName (id::groups))
            written += group.hasProperty (id::groupPan) && group.hasProperty (id::modVolume) ? 1 : 0;
        EXPECT_EQ (written, groupCount);
        return examined;
    };

    const auto small = examinedFor (100), large = examinedFor (200);
    // Twice the groups may cost twice the work, plus 16 for what doesn't depend on the number. If
    // 100 groups took 300, the limit for 200 would be 616, while growth with the square would need
    // about 1200.
    EXPECT_LE (large, 2 * small + 16) << small << " children examined for 100 groups, " << large << " for 200";
}
