/*
 * Loads presets into the model and checks what it builds from them: clamped settings, MIDI
 * mappings, control bindings, and the lists of groups, buses, effects and tags. Most tests then
 * edit the state tree directly and expect the model to follow through its notifications, recording
 * the bindings that run with AppliedBindings. Events from the audio thread and tree edits from a
 * loading thread are queued, so those tests must call drain() before they look at the results.
 * Several tests also check what does or doesn't enter the undo history.
 */
#include "model/OBInstrument.h"
#include "engine/OBGroup.h"
#include "model/OBIdentifiers.h"
#include "model/OBSampleTag.h"
#include "processor/OBAudioBusSetting.h"
#include "processor/OBLogger.h"
#include "tests/support/OBModelTestSupport.h"

#include <gtest/gtest.h>
#include <thread>

namespace id = OBIdentifiers;
using Kind = OBInstrument::EventKind;

namespace
{
    // The tests address the children by position: 0 to 4 are the cc elements, 5 to 9 the notes,
    // then velocity and an unknown element. The notes at 5 and 6 are invalid, one by its range and
    // one by its event type, so the first mapping kept comes from child 7.
    const char* const midiPreset = R"(<Ombrellophone>
      <midi>
        <cc number="128"><binding level="group" parameter="AMP_VOLUME"/></cc>
        <cc number="-1"/>
        <cc number="7"><binding level="instrument" type="amp" parameter="AMP_VOLUME"/></cc>
        <cc number="7.9"><binding level="instrument" type="amp" parameter="PAN" translation="linear"
                                  translationOutputMin="-1" translationOutputMax="1"/></cc>
        <cc><binding level="bus" type="amp" parameter="BUS_VOLUME"/></cc>
        <note note="40-200"/>
        <note note="C3" eventType="both"/>
        <note note="C1-C2" swallowNotes="1" eventType="note_on"><binding level="ui" parameter="VALUE"/></note>
        <note note="60" eventType="note_off"><binding level="ui" parameter="TEXT"/></note>
        <note note="61" enabled="0" swallowNotes="1"><binding level="ui" parameter="VISIBLE"/></note>
        <velocity><binding level="group" parameter="AMP_VEL_TRACK"/></velocity>
        <other/>
      </midi>
    </Ombrellophone>)";

    // Raw positions in the first tab run from the knob at 0 to the control at 7. The spacer at 6
    // takes up a raw position but is no control. The second tab is there to show that its control
    // gets no index.
    const char* const controlsPreset = R"(<Ombrellophone>
      <ui>
        <tab>
          <labeled-knob minValue="10" maxValue="20"><binding parameter="LEVEL"/><binding parameter="PAN" enabled="0"/></labeled-knob>
          <image/>
          <label><binding parameter="TEXT"/></label>
          <button value="0">
            <state><binding parameter="VALUE"/></state>
            <other/>
            <state><binding parameter="X_VALUE" factor="2"/></state>
            <state/>
          </button>
          <menu minValue="0" maxValue="4">
            <option><binding parameter="OPACITY"/></option>
            <option><binding parameter="PATH"/></option>
          </menu>
          <xyPad><x><binding parameter="X_VALUE"/></x><y><binding parameter="Y_VALUE"/></y></xyPad>
          <spacer/>
          <control><binding parameter="SHAPE" translation="linear" translationOutputMin="0" translationOutputMax="100"/></control>
        </tab>
        <tab><control><binding parameter="RATE"/></control></tab>
      </ui>
    </Ombrellophone>)";
}

class OBInstrumentTest : public ::testing::Test
{
protected:
    // Looks the element up afresh at each call, so it follows a new load instead of holding on to
    // an earlier tree.
    juce::ValueTree child (const juce::Identifier& type) { return fixture.model().getStateTree().getChildWithName (type); }
    // The n-th child of the first tab, counting children of whatever type, the spacer included.
    // This differs from the model's getControlIndex, which skips it.
    juce::ValueTree control (int n) { return child (id::ui).getChild (0).getChild (n); }

    obtest::ModelFixture fixture;
};

// Made by the program, not the user: nothing to undo.
TEST_F (OBInstrumentTest, MissingTopLevelElementsAreCreatedInOrderWithoutUndo)
{
    auto& undo = fixture.processor->getUndoManager();
    // Cleared before the load, so the check at the end speaks of the load alone.
    undo.clearUndoHistory();
    auto& state = fixture.load ("<Ombrellophone><groups/></Ombrellophone>");

    // The element the preset already has stays first, and the missing ones are appended after it.
    const juce::Identifier* expected[] = { &id::groups, &id::ui, &id::effects, &id::tags, &id::buses,
                                           &id::midi, &id::modulators, &id::noteSequences };
    ASSERT_EQ (state.getNumChildren(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (state.getChild (i).getType(), *expected[i]);
    EXPECT_EQ (fixture.model().getNoteSequencesTree(), state.getChild (7));
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (OBInstrumentTest, GlobalSettingsAreClamped)
{
    // Pan is given in percent: -50 becomes -0.5, and 150 is cut to 1. Tuning is held to 36 either
    // way, the bend range to 0 to 48, and volume to at most 16, whether given as a factor or in
    // dB. So -6dB gives 10^(-6/20) = 0.501, and -120dB counts as silence. The empty row shows the
    // defaults.
    struct Case { const char* attributes; float volume, pan, tuning; int bend; };
    const Case cases[] = {
        { "", 1.0f, 0.0f, 0.0f, 2 },
        { R"(globalPan="150" pitchBendRange="60" globalTuning="-50" volume="30")", 16.0f, 1.0f, -36.0f, 48 },
        { R"(globalPan="-50" pitchBendRange="-3" globalTuning="12.5" volume="-6dB")", 0.501187f, -0.5f, 12.5f, 0 },
        { R"(volume="-120dB")", 0.0f, 0.0f, 0.0f, 2 },
        { R"(volume="-inf dB")", 0.0f, 0.0f, 0.0f, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        fixture.load (juce::String ("<Ombrellophone><groups ") + c.attributes + "/></Ombrellophone>");
        auto& m = fixture.model();
        EXPECT_NEAR (m.getVolume(), c.volume, 1e-5);
        EXPECT_FLOAT_EQ (m.getGlobalPan(), c.pan);
        EXPECT_FLOAT_EQ (m.getGlobalTuning(), c.tuning);
        EXPECT_EQ (m.getPitchBendRange(), c.bend);
    }

    // Edits of `groups` are followed.
    child (id::groups).setProperty (id::pitchBendRange, 12, nullptr);
    child (id::groups).setProperty (id::volume, "0dB", nullptr);
    EXPECT_EQ (fixture.model().getPitchBendRange(), 12);
    EXPECT_FLOAT_EQ (fixture.model().getVolume(), 1.0f);
}

TEST_F (OBInstrumentTest, BadMidiBindingsBecomeLoadMessagesAndAreSkipped)
{
    fixture.load (midiPreset);
    auto& m = fixture.model();

    // One message for each rejected element, in the order of the preset. The good elements between
    // and after them are still read.
    EXPECT_EQ (fixture.loadMessages(), juce::StringArray ({ "Invalid CC Number 128 in MIDI bindings.",
                                                            "Invalid CC Number -1 in MIDI bindings.",
                                                            "Invalid MIDI Note 40-200 in MIDI bindings.",
                                                            "Invalid eventType both in MIDI bindings." }));
    for (const auto& message : fixture.processor->getFileManager().getLoadState().getMessages())
        EXPECT_TRUE (message.isError);

    // The later `cc` of number 7 replaces the earlier; one without a number binds controller 0.
    auto seven = m.getControllerBindings (7, false);
    // The number 7.9 is read as 7, so this cc replaces the one before it. The list holds PAN alone
    // and not both bindings.
    ASSERT_EQ (seven->size(), 1u);
    EXPECT_EQ ((*seven)[0]->parameter, OBBinding::PAN);
    ASSERT_EQ (m.getControllerBindings (0, false)->size(), 1u);
    EXPECT_EQ ((*m.getControllerBindings (0, false))[0]->parameter, OBBinding::BUS_VOLUME);
    EXPECT_TRUE (m.getControllerBindings (127, false)->empty());
    // Asking for a number outside 0 to 127 gives an empty list, not null, so callers can
    // dereference the result. The rejected 128 has not been moved to 127 either.
    EXPECT_TRUE (m.getControllerBindings (128, false)->empty());

    // Left are C1-C2, 60 and 61. The disabled note still gets a mapping, so that it can be
    // switched on later.
    ASSERT_EQ (m.getNoteMappings().size(), 3u);
    const auto& low = *m.getNoteMappings()[0];
    // C1 is read as 36 and C2 as 48, and both ends belong to the range.
    EXPECT_EQ (low.loNote, 36);
    EXPECT_EQ (low.hiNote, 48);
    EXPECT_TRUE (low.onNoteOn);
    EXPECT_FALSE (low.onNoteOff);
    EXPECT_TRUE (low.swallowNotes);
    EXPECT_EQ (low.uid.length(), 11);
    // The id made for a mapping is also written on its element, which ties the two together. The
    // rejected note at child 5 gets none.
    EXPECT_EQ (child (id::midi).getChild (7).getProperty (id::_uid).toString(), low.uid);
    EXPECT_FALSE (child (id::midi).getChild (5).hasProperty (id::_uid));

    ASSERT_EQ (m.getVelocityBindings()->size(), 1u);
    EXPECT_EQ ((*m.getVelocityBindings())[0]->parameter, OBBinding::AMP_VEL_TRACK);
}

// Seven events are sent and three are expected to run a binding. The others fall away because of
// the event type, a disabled mapping, or a controller without bindings.
TEST_F (OBInstrumentTest, NoteEventsAreQueuedAndDispatchedOnTheMessageThread)
{
    fixture.load (midiPreset);
    auto& m = fixture.model();
    // Must exist before the events are dispatched, as it records the bindings while they are
    // applied.
    obtest::AppliedBindings applied (m);

    std::thread audio ([&]
    {
        OBLogger::markAudioThread();
        m.handleNoteOnBindings (40, 0.5f, 17);   // C1-C2, note-on only
        m.handleNoteOffBindings (40, 0.5f, 18);
        m.handleNoteOnBindings (60, 1.0f, 3);    // note_off mapping
        m.handleNoteOffBindings (60, 0.25f, 4);
        m.handleNoteOnBindings (61, 1.0f, 0);    // disabled mapping
        m.handleControllerBindings (7, 127);
        m.handleControllerBindings (5, 127);      // no bindings
    });
    // After the join all events have been queued, and the empty list shows that nothing ran on the
    // audio thread itself.
    audio.join();
    EXPECT_TRUE (applied.entries.empty());

    fixture.drain();
    ASSERT_EQ (applied.entries.size(), 3u);
    EXPECT_EQ (applied.parameters(), juce::StringArray ({ "VALUE", "TEXT", "PAN" }));

    const auto& on = applied.entries[0];
    EXPECT_EQ (on.kind, Kind::noteOn);
    EXPECT_EQ (on.note, 40);
    EXPECT_EQ (on.position, 17);
    // For a note the binding's input is the velocity, passed on unchanged without a translation.
    EXPECT_DOUBLE_EQ ((double) on.translated, 0.5);

    EXPECT_EQ (applied.entries[1].kind, Kind::noteOff);
    EXPECT_DOUBLE_EQ ((double) applied.entries[1].translated, 0.25);

    const auto& cc = applied.entries[2];
    EXPECT_EQ (cc.kind, Kind::controller);
    // For a controller event the note field carries the controller's number. Its value 127 is the
    // top of the input range, which lands on the output maximum of 1.
    EXPECT_EQ (cc.note, 7);
    EXPECT_DOUBLE_EQ ((double) cc.translated, 1.0); // 0..127 onto -1..1

    // Swallowing depends on the mapping being enabled, marked for it, and covering the note. Both
    // ends of 36 to 48 count, and a note outside the MIDI range is simply not swallowed.
    EXPECT_TRUE (m.isNoteSwallowed (36));
    EXPECT_TRUE (m.isNoteSwallowed (48));
    EXPECT_FALSE (m.isNoteSwallowed (49));
    EXPECT_FALSE (m.isNoteSwallowed (60)); // not on note-on
    EXPECT_FALSE (m.isNoteSwallowed (61)); // disabled
    EXPECT_FALSE (m.isNoteSwallowed (-1));
}

TEST_F (OBInstrumentTest, TogglingANoteReReadsTheSameMappingWithoutDoublingIt)
{
    fixture.load (midiPreset);
    auto& m = fixture.model();
    auto note = child (id::midi).getChild (7);
    // Kept as a raw pointer to prove that the mapping is updated in place. If a toggle replaced
    // the object, the comparison below would fail.
    const auto* mapping = m.getNoteMappings()[0].get();

    note.setProperty (id::enabled, false, nullptr);
    ASSERT_EQ (m.getNoteMappings().size(), 3u);
    EXPECT_EQ (m.getNoteMappings()[0].get(), mapping);
    EXPECT_FALSE (mapping->enabled);
    EXPECT_FALSE (m.isNoteSwallowed (40));

    note.setProperty (id::enabled, true, nullptr);
    EXPECT_TRUE (mapping->enabled);
    // The element has been read three times by now, at load and at each toggle. A reading that
    // added to the list instead of refilling it would show up here, and again below as more than
    // one applied binding.
    EXPECT_EQ (mapping->bindings.size(), 1u);
    EXPECT_TRUE (m.isNoteSwallowed (40));

    obtest::AppliedBindings applied (m);
    m.dispatchNoteBindings (Kind::noteOn, 40, 1.0f, 0);
    EXPECT_EQ (applied.entries.size(), 1u);
}

TEST_F (OBInstrumentTest, ControllerBindingsFollowBindingEditsUnderCc)
{
    fixture.load (midiPreset);
    auto& m = fixture.model();
    auto midi = child (id::midi);

    // Child 3 is the cc with number 7.9, whose bindings are the ones held for controller 7. The
    // new binding is added behind PAN.
    midi.getChild (3).appendChild (juce::ValueTree (id::binding).setProperty (id::parameter, "RATE", nullptr), nullptr);
    ASSERT_EQ (m.getControllerBindings (7, false)->size(), 2u);
    EXPECT_EQ ((*m.getControllerBindings (7, false))[1]->parameter, OBBinding::RATE);

    // A binding added under a bad number is dropped.
    midi.getChild (0).appendChild (juce::ValueTree (id::binding), nullptr);
    // Child 0 has the number 128, so there is no controller to attach the binding to, and the edit
    // has no effect on the lists.
    EXPECT_TRUE (m.getControllerBindings (128, false)->empty());

    // Removing one re-reads every MIDI binding.
    midi.getChild (3).removeChild (0, nullptr);
    ASSERT_EQ (m.getControllerBindings (7, false)->size(), 1u);
    EXPECT_EQ ((*m.getControllerBindings (7, false))[0]->parameter, OBBinding::RATE);
    EXPECT_EQ (m.getNoteMappings().size(), 3u);

    // Removing the `cc` itself leaves its bindings until the next load.
    midi.removeChild (3, nullptr);
    EXPECT_EQ (m.getControllerBindings (7, false)->size(), 1u);

    // Found by type, because removing the cc has moved the later children up by one.
    midi.getChildWithName (id::velocity).removeChild (0, nullptr);
    EXPECT_TRUE (m.getVelocityBindings()->empty());
}

TEST_F (OBInstrumentTest, ControlsAreIndexedAndCarryTheirBindings)
{
    fixture.load (controlsPreset);
    auto& m = fixture.model();

    // The stored index is the raw position, so the spacer gets 6 and the last control 7. Only the
    // first tab is numbered.
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ ((int) control (n).getProperty (id::_index), n);
    EXPECT_FALSE (child (id::ui).getChild (1).getChild (0).hasProperty (id::_index));

    // Both bindings are kept, the disabled one included; being disabled matters when they are
    // applied. The knob's bounds become the input range of its bindings.
    auto knob = m.getControlBindings (0);
    ASSERT_EQ (knob->size(), 2u);
    EXPECT_EQ ((*knob)[0]->inputMin, 10.0);
    EXPECT_EQ ((*knob)[0]->inputMax, 20.0);
    EXPECT_TRUE (m.getControlBindings (2)->empty()); // labels carry none
    EXPECT_EQ (m.getControlBindings (7)->size(), 1u);
    EXPECT_TRUE (m.getControlBindings (99)->empty());

    // Control positions count only control types (the spacer is skipped).
    EXPECT_EQ (m.getControlIndex (control (5)), 5);
    // Two numberings meet here: raw child 7 is control 6, because the spacer in between doesn't
    // count. Mixing them up would address the wrong control. The spacer itself gives -1, and a
    // position past the end an invalid tree.
    EXPECT_EQ (m.getControlIndex (control (7)), 6);
    EXPECT_EQ (m.getControlIndex (control (6)), -1);
    EXPECT_EQ (m.getControlAt (6), control (7));
    EXPECT_FALSE (m.getControlAt (7).isValid());
}

TEST_F (OBInstrumentTest, ControlValuesApplyTheirBindings)
{
    fixture.load (controlsPreset);
    obtest::AppliedBindings applied (fixture.model());

    struct Case { int controlIndex; juce::Identifier property; juce::var value; juce::StringArray parameters; std::vector<double> translated; };
    // The rows run in order on one loaded preset. A button's value picks its state counting from
    // 0, a menu's its option counting from 1, with 0 also taken as the first. The menu rows for 0,
    // 1 and 2 each pass 1.0 to the binding, not the menu's value. In row two, 0.5 on 0 to 100
    // gives 50.
    const Case cases[] = {
        { 0, id::value, 15.0, { "LEVEL" }, { 15.0 } },             // the disabled PAN binding does nothing
        { 7, id::value, 0.5, { "SHAPE" }, { 50.0 } },
        { 2, id::value, 1.0, {}, {} },                              // a label is no control
        { 3, id::value, 1, { "X_VALUE" }, { 2.0 } },                // states are counted apart from `other`; range 0..2
        { 3, id::value, 2, {}, {} },                                // a state without bindings
        { 3, id::value, 5, {}, {} },                                // no such state
        { 3, id::value, 0, { "VALUE" }, { 0.0 } },
        { 4, id::value, 0, { "OPACITY" }, { 1.0 } },
        { 4, id::value, 1, { "OPACITY" }, { 1.0 } },
        { 4, id::value, 2, { "PATH" }, { 1.0 } },
        { 4, id::value, 3, {}, {} },
        { 4, id::value, -2, {}, {} },
        { 5, id::xValue, 0.3, { "X_VALUE" }, { 0.3 } },
        { 5, id::yValue, 0.7, { "Y_VALUE" }, { 0.7 } },
        { 5, id::value, 0.7, {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.controlIndex) + " " + c.property.toString() + "=" + c.value.toString());
        applied.entries.clear();
        // Setting a property to the value it already has sends no notice, so it is removed first.
        // Whatever the removal itself applies is thrown away by the second clear.
        control (c.controlIndex).removeProperty (c.property, nullptr);
        applied.entries.clear();
        control (c.controlIndex).setProperty (c.property, c.value, nullptr);

        EXPECT_EQ (applied.parameters(), c.parameters);
        // Bounded by both lists, so a missing entry is reported by the comparison above instead of
        // being read past the end.
        for (size_t i = 0; i < c.translated.size() && i < applied.entries.size(); ++i)
        {
            EXPECT_NEAR ((double) applied.entries[i].translated, c.translated[i], 1e-9);
            EXPECT_EQ (applied.entries[i].kind, Kind::control);
        }
    }

    // Re-applied in the panel's order, the XY pad's two values each on their own.
    applied.entries.clear();
    fixture.model().refreshAllControlValues();
    // The values come from the last row for each control: the button is at 0 and runs its first
    // state, and the menu at -2 runs nothing. PAN is disabled, and RATE belongs to the second tab.
    EXPECT_EQ (applied.parameters().joinIntoString (","), "LEVEL,VALUE,X_VALUE,Y_VALUE,SHAPE");
}

// Bounds beyond what the knob and its host parameter hold are taken as they
// hold them; the span from -1e308 to 1e308 overflowed, and every value of a
// linear translation was NaN in the target (and in the saved preset).
TEST_F (OBInstrumentTest, ControlBoundsTooLargeForTheKnobStillTranslate)
{
    struct Case { const char* bounds; double value, translated; };
    // In the first row 0 is the middle of the range and must still give 0.5 after the bounds are
    // cut down. The last row is the ordinary case: 5 of 10 gives 0.5.
    const Case cases[] = {
        { R"(minValue="-1e308" maxValue="1e308")", 0.0, 0.5 },
        { R"(minValue="-inf" maxValue="inf")", 0.0, 0.0 },      // no numbers: an empty range, the output minimum
        { R"(minValue="0" maxValue="1e308")", 0.0, 0.0 },
        { R"(minValue="0" maxValue="10")", 5.0, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bounds);
        fixture.load (juce::String (R"(<Ombrellophone><ui><tab><control )") + c.bounds
                      + R"(><binding level="instrument" type="amp" parameter="AMP_VOLUME" translation="linear")"
                        R"( translationOutputMin="0" translationOutputMax="1"/></control></tab></ui></Ombrellophone>)");
        obtest::AppliedBindings applied (fixture.model());
        control (0).setProperty (id::value, c.value, nullptr);
        ASSERT_EQ (applied.entries.size(), 1u);
        EXPECT_NEAR ((double) applied.entries[0].translated, c.translated, 1e-6);
        // Checks the tree as well as the recorded binding. The preset has no groups element, so
        // the one written to is the one added at load.
        EXPECT_NEAR ((double) child (id::groups)[id::volume], c.translated, 1e-6);
    }
}

// Only the first tab's controls carry bindings. A knob of a later tab (one
// per tab in a preset with many) used to find the bindings of the first
// tab's control at its own position, so re-applying the values (every time
// the panel is laid out) wrote the first knob's targets from another knob's
// value: the first knob showed 0.75 while its target held 0.
TEST_F (OBInstrumentTest, AKnobOfALaterTabRunsNoBindingsOfTheFirstTab)
{
    // Each later tab has knobs at the same positions as the first tab's, with other values, so a
    // lookup by position alone would run the first knob's binding from them.
    for (const int laterTabs : { 1, 10 })
    {
        juce::String tabs;
        for (int t = 0; t < laterTabs; ++t)
            tabs << "<tab><labeled-knob value=\"0\"/><labeled-knob value=\"0.1\"/></tab>";
        fixture.load (R"(<Ombrellophone><ui><tab>)"
                      R"(<labeled-knob value="0.75"><binding level="instrument" type="amp" parameter="AMP_VOLUME"/></labeled-knob>)"
                      R"(<labeled-knob value="0.5"/></tab>)" + tabs + R"(</ui><groups/></Ombrellophone>)");
        obtest::AppliedBindings applied (fixture.model());

        fixture.model().refreshAllControlValues();
        EXPECT_EQ (applied.entries.size(), 1u) << laterTabs;
        EXPECT_EQ (child (id::groups)[id::volume].toString(), "0.75") << laterTabs;

        applied.entries.clear();
        // The last tab's first knob, at the same position as the one that has the binding. Moving
        // it must leave the volume alone.
        child (id::ui).getChild (laterTabs).getChild (0).setProperty (id::value, 0.25, nullptr);
        EXPECT_TRUE (applied.entries.empty()) << laterTabs;
        EXPECT_EQ (child (id::groups)[id::volume].toString(), "0.75") << laterTabs;
    }
}

// Re-applying the controls' values (the main view does it whenever it lays a
// preset out: after every load, and when an editor opens) is the program's
// own writing, not an edit: it leaves nothing to undo, and an undo after it
// takes back the user's last edit, not the targets of a knob that still
// shows its value. Each load with the editor open used to leave a step a
// control.
TEST_F (OBInstrumentTest, ReapplyingTheControlValuesLeavesNothingToUndo)
{
    auto& state = fixture.load (R"(<Ombrellophone><ui><tab>)"
        R"(<labeled-knob value="0.5"><binding level="instrument" type="amp" parameter="AMP_VOLUME"/>)"
        R"(<binding level="ui" type="control" controlIndex="1" parameter="VALUE"/></labeled-knob>)"
        R"(<labeled-knob value="0"><binding level="instrument" type="amp" parameter="PAN"/></labeled-knob>)"
        R"(<button value="1"><state/><state><binding level="instrument" type="amp" parameter="GLIDE_TIME"/></state></button>)"
        R"(</tab></ui><groups volume="0.8" name="g"/></Ombrellophone>)");
    auto groups = state.getChildWithName (id::groups);
    auto& undo = fixture.processor->getUndoManager();
    undo.clearUndoHistory();
    // The rename gets a transaction of its own. It stands for the user's last edit, the one step
    // that has to remain on top after the values are applied again.
    undo.beginNewTransaction();
    groups.setProperty (id::name, "edited", &undo);

    fixture.model().refreshAllControlValues();
    EXPECT_EQ (groups[id::volume].toString(), "0.5");
    // Shows the chain at work: the second knob started at 0, took 0.5 from the first, and passed
    // it on to the pan. The button at 1 ran its second state, which gives the glide time 1.
    EXPECT_EQ (groups[id::globalPan].toString(), "0.5");
    EXPECT_EQ (control (1)[id::value].toString(), "0.5");
    EXPECT_DOUBLE_EQ ((double) groups[id::glideTime], 1.0);
    EXPECT_EQ (undo.getUndoDescriptions().size(), 1);

    undo.undo();
    EXPECT_EQ (groups[id::name].toString(), "g");
    // The undo takes back the name alone. Volume and second knob keep 0.5, in step with the first
    // knob, which still shows 0.5.
    EXPECT_EQ (groups[id::volume].toString(), "0.5");
    EXPECT_EQ (control (1)[id::value].toString(), "0.5");
    EXPECT_FALSE (undo.canUndo());

    // A user's move afterwards is undoable as before.
    control (0).setProperty (id::value, 0.25, nullptr);
    // Suppressing the history has to end with the refresh. This move writes 0.25 to the volume as
    // an undoable step, and the undo returns it to 0.5.
    EXPECT_TRUE (undo.canUndo());
    undo.undo();
    EXPECT_EQ (groups[id::volume].toString(), "0.5");
}

TEST_F (OBInstrumentTest, ModelListsFollowTheTree)
{
    auto& state = fixture.load (R"(<Ombrellophone>
        <groups><group name="a"/><other/><group name="b" tags="T"/></groups>
        <buses><bus output1Target="MAIN_OUTPUT"/><bus/></buses>
        <effects><effect type="reverb"/><effect type="delay"/></effects>
      </Ombrellophone>)");
    auto& m = fixture.model();
    ASSERT_EQ (m.getGroups().size(), 2);
    // The index counts groups only, so "b" has 1 although an unknown element stands between the
    // two.
    EXPECT_EQ (m.getGroups()[1]->getIndex(), 1);
    EXPECT_EQ (m.getGroups()[1]->getNumTags(), 1);
    EXPECT_EQ (m.getBusSettings().size(), 2);
    // Outputs are numbered from 0 here and from 1 in the attributes: output1Target is read as
    // output 0.
    EXPECT_EQ (m.getBusSettings()[0]->getOutputTarget (0), 1);
    EXPECT_EQ (m.getEffectSettings().size(), 2u);

    auto groups = state.getChildWithName (id::groups);
    // Inserted in front, so the list must keep the order of the tree and not merely append the new
    // group.
    groups.addChild (juce::ValueTree (id::group).setProperty (id::name, "new", nullptr), 0, nullptr);
    ASSERT_EQ (m.getGroups().size(), 3);
    EXPECT_EQ (m.getGroups()[0]->getElement().getProperty (id::name).toString(), "new");

    groups.removeChild (0, nullptr);
    ASSERT_EQ (m.getGroups().size(), 2);
    EXPECT_EQ (m.getGroups()[0]->getElement().getProperty (id::name).toString(), "a");

    // Empties the lists the model built from the preset, the tags included.
    m.clear();
    EXPECT_EQ (m.getGroups().size(), 0);
    EXPECT_EQ (m.getBusSettings().size(), 0);
    EXPECT_EQ (m.getNumTags(), 0);
    EXPECT_TRUE (m.getEffectSettings().empty());
}

TEST_F (OBInstrumentTest, TuningAndVolumeSettersWriteTheGroupsElement)
{
    fixture.load ("<Ombrellophone><groups/></Ombrellophone>");
    auto& m = fixture.model();
    auto& undo = fixture.processor->getUndoManager();
    undo.clearUndoHistory();

    // With true the clamped value is also written to the element, here 36 for 50. It goes around
    // the undo history, unlike the volume below.
    m.setGlobalTuning (50.0f, true);
    EXPECT_FLOAT_EQ (m.getGlobalTuning(), 36.0f);
    EXPECT_EQ ((double) child (id::groups).getProperty (id::globalTuning), 36.0);
    EXPECT_FALSE (undo.canUndo());

    m.setGlobalTuning (-2.0f, false);
    EXPECT_FLOAT_EQ (m.getGlobalTuning(), -2.0f);
    // With false only the model's own value changes, so the element still holds the earlier 36.
    EXPECT_EQ ((double) child (id::groups).getProperty (id::globalTuning), 36.0);

    struct Case { float gain; float held; const char* written; };
    // The setter takes a gain and writes decibels. A gain of 20 is cut to 16, and 20 * log10(16) =
    // 24.0824. The text has a floor of -100dB: 1e-7 would be -140dB and is written as -100dB,
    // while the model keeps the small gain itself.
    const Case cases[] = { { 1.0f, 1.0f, "0dB" }, { 0.0f, 0.0f, "-100dB" }, { 20.0f, 16.0f, "24.0824dB" }, { 1e-7f, 1e-7f, "-100dB" } };
    for (const auto& c : cases)
    {
        m.setVolumeDecibels (c.gain, true);
        EXPECT_FLOAT_EQ (m.getVolume(), c.held);
        // Compares only the start of the text without its unit, so further decimal places don't
        // matter; the unit is checked separately.
        EXPECT_TRUE (child (id::groups).getProperty (id::volume).toString().startsWith (juce::String (c.written).dropLastCharacters (2)))
            << child (id::groups).getProperty (id::volume).toString();
        EXPECT_TRUE (child (id::groups).getProperty (id::volume).toString().endsWith ("dB"));
    }
    EXPECT_TRUE (undo.canUndo());
}

TEST_F (OBInstrumentTest, LoadingOffTheMessageThreadPostsItsTreeEdits)
{
    auto tree = obtest::parsePreset (R"(<Ombrellophone>
        <ui><tab><control><binding parameter="VALUE" tags="New"/></control></tab></ui>
        <midi><note note="60"/></midi>
      </Ombrellophone>)");
    auto& m = fixture.model();
    m.clear();

    // The load runs on a thread of its own and is joined at once, so the model can be examined
    // before the queued edits have run.
    std::thread loader ([&] { m.loadFromValueTree (fixture.processor->getSampler(), tree); });
    loader.join();

    auto& state = m.getStateTree();
    // The model is already complete, with the tag "New" taken from the binding, but the tree is
    // still as parsed: two children and no indices.
    EXPECT_EQ (state.getNumChildren(), 2);
    EXPECT_FALSE (state.getChild (0).getChild (0).getChild (0).hasProperty (id::_index));
    EXPECT_EQ (m.findTagIndex ("New"), 0);

    fixture.drain();
    // Draining runs the posted edits: the six missing elements are added, and the index and the id
    // are written. The id has to equal the one the mapping got during the load, and the tag's
    // element must be the very node now in the tree.
    EXPECT_EQ (state.getNumChildren(), 8);
    EXPECT_EQ ((int) state.getChild (0).getChild (0).getChild (0).getProperty (id::_index), 0);
    EXPECT_EQ (state.getChildWithName (id::midi).getChild (0).getProperty (id::_uid).toString(), m.getNoteMappings()[0]->uid);
    EXPECT_EQ (state.getChildWithName (id::tags).getChild (0), m.getTag (0)->getElement());
}
