#include "processor/OBAudioProcessor.h"
#include "processor/OBAudioParameterFloat.h"
#include "model/OBIdentifiers.h"
#include "files/OBFileManager.h"
#include "sample_editor/OBSampleEditor.h"
#include "shell/OBModalManager.h"
#include "tests/support/OBModelTestSupport.h"

#include <gtest/gtest.h>
#include <thread>

namespace id = OBIdentifiers;

namespace
{
    juce::String knobs (int count)
    {
        juce::String xml;
        for (int i = 1; i <= count; ++i)
            xml << "<labeled-knob label=\"Knob " << i << "\" minValue=\"0\" maxValue=\"10\" value=\"0\"/>";
        return xml;
    }

    juce::String presetWithTab (const juce::String& tabContent)
    {
        return "<Ombrellophone><ui><tab>" + tabContent + "</tab></ui><groups/></Ombrellophone>";
    }
}

class OBHostParametersTest : public ::testing::Test
{
protected:
    juce::ValueTree& load (const juce::String& xml)
    {
        auto& state = fixture.load (xml);
        fixture.processor->updateHostParametersFromUI();
        return state;
    }

    OBAudioParameterFloat& parameter (int i) { return *fixture.processor->getHostParameters()[i]; }
    juce::ValueTree tabChild (int i) { return fixture.model().getUiTree().getChildWithName (id::tab).getChild (i); }

    obtest::ModelFixture fixture;
};

TEST_F (OBHostParametersTest, ThirtyFourParametersInTheirFixedOrder)
{
    const auto& parameters = fixture.processor->getParameters();
    ASSERT_EQ (parameters.size(), 34);
    for (int i = 0; i < 34; ++i)
    {
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        const juce::String expected = i == 0 ? "mainVolume" : i == 1 ? "mainTuning" : "param" + juce::String (i - 2).paddedLeft ('0', 3);
        EXPECT_EQ (p->getParameterID(), expected);
        EXPECT_EQ (parameters[i]->getParameterIndex(), i);
    }
    EXPECT_EQ (parameter (0).getName (100), "Main Volume");
    EXPECT_EQ (parameter (1).getName (100), "Main Tuning");
    // Hosts list every parameter by name: before any preset the generic ones
    // carry their numbers, and the one program is the default one.
    for (int i = 2; i < 34; ++i)
        EXPECT_EQ (parameter (i).getName (100), "Parameter " + juce::String (i + 1));
    EXPECT_EQ (fixture.processor->getProgramName (0), "Default");
}

TEST_F (OBHostParametersTest, NamesFollowTheFirstTabsControls)
{
    struct Case { const char* tab; std::vector<const char*> names; };   // names of parameters 2, 3, ...
    const Case cases[] = {
        { R"(<labeled-knob label="Cutoff"/><xyPad/>)", { "Cutoff", "Parameter 2 X", "Parameter 2 Y", "Parameter 6" } },
        { R"(<control/>)", { "Parameter 3", "Parameter 4" } },
        { R"(<label text="x"/><labeledKnob parameterName="Drive"/><button/><control label="Mix" parameterName="ignored"/>)",
          { "Drive", "Mix", "Parameter 5" } },
        { R"(<xyPad label="Pad"/><knob/><control/>)", { "Pad X", "Pad Y", "Parameter 5", "Parameter 6" } },
    };

    for (const auto& c : cases)
    {
        load (presetWithTab (c.tab));
        for (size_t k = 0; k < c.names.size(); ++k)
            EXPECT_EQ (parameter (2 + (int) k).getName (100), juce::String (c.names[k])) << c.tab << " parameter " << 2 + k;
        EXPECT_EQ (parameter (33).getName (100), "Parameter 34") << c.tab;
        EXPECT_EQ (parameter (0).getName (100), "Main Volume");
    }

    // Host display names are cut to the length asked for.
    load (presetWithTab (R"(<control label="Resonance"/>)"));
    EXPECT_EQ (parameter (2).getName (3), "Res");
}

TEST_F (OBHostParametersTest, RangesComeFromTheControl)
{
    load (presetWithTab (R"(<labeled-knob valueType="integer" minValue="1" maxValue="8"/>
                            <labeled-knob valueType="musical_time" minValue="5" maxValue="6"/>
                            <control type="float" minValue="-2" maxValue="2"/>
                            <control minValue="3" maxValue="3"/>
                            <labeled-knob valueType="MUSICAL_TIME"/>
                            <labeled-knob valueType="Integer" minValue="0" maxValue="4"/>)"));

    // (Value types in any letter case, as the knob reads them.)
    struct Expect { int index; float start, end, interval; };
    for (const auto& e : { Expect { 2, 1.0f, 8.0f, 1.0f }, Expect { 3, 0.0f, 20.0f, 1.0f },
                           Expect { 4, -2.0f, 2.0f, 0.0f }, Expect { 5, 3.0f, 4.0f, 0.0f },
                           Expect { 6, 0.0f, 20.0f, 1.0f }, Expect { 7, 0.0f, 4.0f, 1.0f },
                           Expect { 8, 0.0f, 1.0f, 0.01f } })
    {
        const auto& r = parameter (e.index).range;
        EXPECT_FLOAT_EQ (r.start, e.start) << e.index;
        EXPECT_FLOAT_EQ (r.end, e.end) << e.index;
        EXPECT_FLOAT_EQ (r.interval, e.interval) << e.index;
    }

    // A changed value type re-ranges the parameter at once.
    tabChild (0).setProperty (id::valueType, "float", nullptr);
    EXPECT_FLOAT_EQ (parameter (2).range.interval, 0.0f);
}

// A host parameter holds a float: a preset's bounds beyond what one holds,
// or a span beyond it, still give the host a number for every value.
TEST_F (OBHostParametersTest, BoundsBeyondAFloatGiveTheHostNumbers)
{
    load (presetWithTab (R"(<labeled-knob minValue="0" maxValue="1e39" value="5"/>
                            <labeled-knob minValue="-3e38" maxValue="3e38" value="0"/>
                            <labeled-knob minValue="-1e300" maxValue="-1e299" value="0"/>)"));
    for (int i : { 2, 3, 4 })
    {
        auto& asHost = static_cast<juce::AudioProcessorParameter&> (parameter (i));
        const auto& r = parameter (i).range;
        EXPECT_TRUE (std::isfinite (r.end - r.start) && r.end > r.start) << i;
        for (const float v : { 0.0f, 0.5f, 1.0f })
        {
            asHost.setValueNotifyingHost (v);
            EXPECT_TRUE (std::isfinite (asHost.getValue()) && std::isfinite (parameter (i).get())) << i << " at " << v;
            EXPECT_TRUE (std::isfinite ((double) tabChild (i - 2)[id::value])) << i << " at " << v;
            EXPECT_FALSE (asHost.getText (v, 64).containsIgnoreCase ("nan")) << i << " at " << v;
        }
    }
}

TEST_F (OBHostParametersTest, HostChangesWriteTheControlWithUndo)
{
    load (presetWithTab (knobs (1)));
    auto& undo = fixture.processor->getUndoManager();
    undo.clearUndoHistory();
    undo.beginNewTransaction();

    parameter (2).setValueNotifyingHost (0.5f);
    EXPECT_DOUBLE_EQ ((double) tabChild (0)[id::value], 5.0);

    undo.undo();
    EXPECT_DOUBLE_EQ ((double) tabChild (0)[id::value], 0.0);
}

// Host automation, a turned controller and notes played into note and
// velocity bindings are one undo step a run, however many moves it makes
// and whether or not the preset editor's tick falls between the moves: a
// step a move (or a tick) pushed the user's own edits out of the history,
// and undo took back one move at a time.
TEST_F (OBHostParametersTest, AutomationAndControllerRunsAreOneUndoStepEach)
{
    load (R"(<Ombrellophone><ui><tab><labeled-knob label="Level" minValue="0" maxValue="1" value="0">)"
          R"(<binding level="group" type="amp" groupIndex="0" parameter="AMP_VOLUME"/></labeled-knob></tab></ui>)"
          R"(<groups><group name="Piano" modVolume="1"/></groups>)"
          R"(<midi><cc number="7"><binding level="ui" type="control" parameter="VALUE" controlIndex="0")"
          R"( translation="linear" translationOutputMin="0" translationOutputMax="1"/></cc>)"
          R"(<note note="0-127" eventType="note_on"><binding level="ui" type="control" parameter="VALUE" controlIndex="0")"
          R"( translation="linear" translationOutputMin="0" translationOutputMax="1"/></note></midi></Ombrellophone>)");
    auto& undo = fixture.processor->getUndoManager();
    auto group = fixture.model().getGroupsTree().getChild (0);
    auto knob = tabChild (0);

    // The preset editor open beside the song, its tick run by hand.
    OBModalManager modals;
    OBSampleEditor editor (*fixture.processor, modals, {});
    editor.stopTimer();

    auto host = [&] (int i) { parameter (2).setValueNotifyingHost ((float) (i % 100 + 1) / 101.0f); };
    auto controller = [&] (int i)
    {
        fixture.processor->samplerControllerMoved (1, 7, i % 100 + 1);
        fixture.drain();
    };
    auto note = [&] (int i)
    {
        fixture.model().handleNoteOnBindings (36 + i % 48, (float) (i % 100 + 1) / 101.0f, 0);
        fixture.drain();
    };
    auto run = [&] (int moves, bool ticks, const std::vector<std::function<void (int)>>& sources)
    {
        for (int i = 1; i <= moves; ++i)
        {
            sources[(size_t) i % sources.size()] (i);
            if (ticks)
                editor.timerCallback();
        }
    };
    // The user's own edit: the editor's writes begin no step of their own.
    auto userEdit = [&] (const juce::String& name) { group.setProperty (id::name, name, &undo); };

    struct Road { const char* name; std::vector<std::function<void (int)>> sources; int moves; bool ticks; };
    const Road roads[] = {
        { "host", { host }, 500, false },
        { "host with the editor's tick", { host }, 500, true },
        { "controller", { controller }, 500, false },
        { "controller with the editor's tick", { controller }, 500, true },
        { "notes", { note }, 500, false },
        { "notes with the editor's tick", { note }, 500, true },
        { "host, controller and notes in turn", { host, controller, note }, 600, true },
        { "a long host run", { host }, 5000, true },
        { "a long controller run", { controller }, 5000, false },
    };

    auto reset = [&]
    {
        knob.setProperty (id::value, 0.0, nullptr);
        group.setProperty (id::modVolume, "1", nullptr);
        group.setProperty (id::name, "Piano", nullptr);
        undo.clearUndoHistory();
    };

    for (const auto& road : roads)
    {
        reset();
        userEdit ("Edited");
        editor.timerCallback();
        run (road.moves, road.ticks, road.sources);
        EXPECT_NE ((double) knob[id::value], 0.0) << road.name;
        EXPECT_NE (group[id::modVolume].toString(), "1") << road.name;

        // The run and the edit before it; a long run is cut into a few
        // steps so that it cannot grow without end.
        const int steps = undo.getUndoDescriptions().size();
        EXPECT_GE (steps, 2) << road.name;
        EXPECT_LE (steps, road.moves > 1000 ? 8 : 2) << road.name;
        while (undo.getUndoDescriptions().size() > 1)
            ASSERT_TRUE (undo.undo()) << road.name;
        EXPECT_DOUBLE_EQ ((double) knob[id::value], 0.0) << road.name;
        EXPECT_EQ (group[id::modVolume].toString(), "1") << road.name;
        EXPECT_EQ (group[id::name].toString(), "Edited") << road.name;
        ASSERT_TRUE (undo.undo()) << road.name;
        EXPECT_EQ (group[id::name].toString(), "Piano") << road.name;

        // Redone, the run comes back whole.
        ASSERT_TRUE (undo.redo()) << road.name;
        while (undo.canRedo())
            ASSERT_TRUE (undo.redo()) << road.name;
        EXPECT_NE ((double) knob[id::value], 0.0) << road.name;
        EXPECT_NE (group[id::modVolume].toString(), "1") << road.name;
    }

    // An edit of the user's between two runs keeps its own step, with or
    // without a tick before it; an undo ends a run.
    for (const bool ticks : { false, true })
    {
        reset();
        run (50, ticks, { host });
        userEdit ("Between");
        run (50, ticks, { controller, note });
        run (50, ticks, { host });
        EXPECT_EQ (undo.getUndoDescriptions().size(), 3) << ticks;
        ASSERT_TRUE (undo.undo());
        EXPECT_EQ (group[id::name].toString(), "Between") << ticks;
        run (50, ticks, { host });
        EXPECT_EQ (undo.getUndoDescriptions().size(), 3) << ticks;
        ASSERT_TRUE (undo.undo());
        ASSERT_TRUE (undo.undo());
        EXPECT_EQ (group[id::name].toString(), "Piano") << ticks;
    }

    // Automation arriving while the user drags the knob, or a sample's
    // region in the mapper (which names its step), goes into the drag's one
    // step: undoing the drag gives back what was there before it, and the
    // next run after the drag is a step of its own.
    struct Drag { const char* name; std::function<void()> begin; std::function<void (int)> move; };
    const Drag drags[] = {
        { "a knob", [&] { fixture.model().beginControlGesture(); },
          [&] (int i) { knob.setProperty (id::value, (double) (i % 10 + 1) / 20.0, nullptr); } },   // as the slider writes
        { "a region in the mapper", [&] { fixture.model().beginNamedControlGesture ("Resize sample"); },
          [&] (int i) { group.setProperty (id::loNote, i % 10 + 1, &undo); } },                   // as the mapper writes
    };
    for (const auto& drag : drags)
        for (const bool ticks : { false, true })
        {
            reset();
            group.removeProperty (id::loNote, nullptr);
            userEdit ("Edited");
            editor.timerCallback();
            drag.begin();
            for (int i = 1; i <= 60; ++i)
            {
                drag.move (i);
                if (i % 3 == 0)
                    host (i);
                if (ticks)
                    editor.timerCallback();
            }
            fixture.model().endControlGesture();
            run (20, ticks, { host });
            EXPECT_EQ (undo.getUndoDescriptions().size(), 3) << drag.name << ticks;
            ASSERT_TRUE (undo.undo());
            ASSERT_TRUE (undo.undo());
            EXPECT_FALSE (group.hasProperty (id::loNote)) << drag.name << ticks;
            EXPECT_EQ (group[id::modVolume].toString(), "1") << drag.name << ticks;
            EXPECT_EQ (group[id::name].toString(), "Edited") << drag.name << ticks;
        }

    // Without automation the tick still parts the user's own edits.
    reset();
    userEdit ("One");
    editor.timerCallback();
    userEdit ("Two");
    EXPECT_EQ (undo.getUndoDescriptions().size(), 2);
}

TEST_F (OBHostParametersTest, MoreControlsThanParametersMapTheFirst32)
{
    load (presetWithTab (knobs (40)));
    ASSERT_EQ (fixture.processor->getParameterMappings().size(), 34);
    EXPECT_EQ (parameter (33).getName (100), "Knob 32");

    parameter (33).setValueNotifyingHost (0.3f);
    EXPECT_NEAR ((double) tabChild (31)[id::value], 3.0, 1.0e-5);
    EXPECT_DOUBLE_EQ ((double) tabChild (32)[id::value], 0.0);

    tabChild (31).setProperty (id::value, 7.0, nullptr);
    EXPECT_NEAR (parameter (33).get(), 7.0f, 1.0e-5f);

    // An XY pad that needs two parameters where one is left is skipped.
    load (presetWithTab (knobs (31) + "<xyPad label=\"Pad\"/><control label=\"Last\"/>"));
    EXPECT_EQ (parameter (33).getName (100), "Last");
}

TEST_F (OBHostParametersTest, XyPadAxesMoveTheirOwnParameters)
{
    load (presetWithTab (R"(<xyPad xValue="0" yValue="0"/>)"));
    tabChild (0).setProperty (id::yValue, 0.75, nullptr);
    EXPECT_FLOAT_EQ (parameter (3).get(), 0.75f);
    EXPECT_FLOAT_EQ (parameter (2).get(), 0.0f);

    parameter (2).setValueNotifyingHost (0.25f);
    EXPECT_DOUBLE_EQ ((double) tabChild (0)[id::xValue], 0.25);
}

// A host reads the parameters right after a preset or its saved state
// loads (to draw them, to start automation from them): each mapped one
// then holds its control's value, not the value an earlier preset left.
TEST_F (OBHostParametersTest, MappedParametersStartAtTheirControlsValues)
{
    parameter (2).setValueNotifyingHost (0.9f);
    load (presetWithTab (R"(<labeled-knob minValue="0" maxValue="10" value="7"/>
                            <xyPad xValue="0.25" yValue="0.75"/><control minValue="0" maxValue="4"/>)"));
    EXPECT_NEAR (parameter (2).get(), 7.0f, 1.0e-5f);
    EXPECT_NEAR (parameter (3).get(), 0.25f, 1.0e-5f);
    EXPECT_NEAR (parameter (4).get(), 0.75f, 1.0e-5f);
    // A control without a value keeps the parameter where it was.
    load (presetWithTab (R"(<control minValue="0" maxValue="10" value="2"/><control/>)"));
    EXPECT_NEAR (parameter (2).get(), 2.0f, 1.0e-5f);
    EXPECT_NEAR (parameter (3).get(), 0.25f, 1.0e-5f);

    // Setting them writes nothing into the tree, so nothing to undo.
    EXPECT_FALSE (tabChild (1).hasProperty (id::value));
}

TEST_F (OBHostParametersTest, MainVolumeAndTuningMirrorTheGroupsElement)
{
    auto& state = load (R"(<Ombrellophone><groups volume="0dB" globalTuning="3"/></Ombrellophone>)");
    auto groups = state.getChildWithName (id::groups);
    EXPECT_FLOAT_EQ (parameter (1).get(), 3.0f);

    groups.setProperty (id::volume, "-6dB", nullptr);
    EXPECT_NEAR (parameter (0).get(), 0.501f, 0.001f);
    EXPECT_NEAR (static_cast<juce::AudioProcessorParameter&> (parameter (0)).getValue(), 0.125f, 0.001f);
    // The level in decibels stays as it was written.
    EXPECT_EQ (groups[id::volume].toString(), "-6dB");

    parameter (0).setValueNotifyingHost (parameter (0).convertTo0to1 (2.0f));
    EXPECT_NEAR ((double) groups[id::volume], 2.0, 1.0e-6);
    EXPECT_NEAR (fixture.model().getVolume(), 2.0f, 1.0e-6f);

    parameter (1).setValueNotifyingHost (parameter (1).convertTo0to1 (-12.0f));
    EXPECT_NEAR ((double) groups[id::globalTuning], -12.0, 1.0e-5);
    EXPECT_NEAR (fixture.model().getGlobalTuning(), -12.0f, 1.0e-5f);
}

TEST_F (OBHostParametersTest, MainVolumeTextBothWays)
{
    auto& volume = parameter (0);
    auto& asHost = static_cast<juce::AudioProcessorParameter&> (volume);
    struct Row { float gain; const char* text; };
    for (const auto& r : { Row { 1.0f, "0" }, Row { 0.0f, "-100" }, Row { 0.00000001f, "-100" }, Row { 4.0f, "12.0412" } })
        EXPECT_EQ (asHost.getText (volume.convertTo0to1 (r.gain), 7), juce::String (r.text)) << r.gain;

    EXPECT_NEAR (volume.convertFrom0to1 (asHost.getValueForText ("-6")), 0.501f, 0.001f);
    EXPECT_FLOAT_EQ (volume.convertFrom0to1 (asHost.getValueForText ("-100")), 0.0f);
    EXPECT_FLOAT_EQ (volume.convertFrom0to1 (asHost.getValueForText ("0")), 1.0f);
    EXPECT_FLOAT_EQ (OBAudioProcessor::mainVolumeFromText ("-120"), 0.0f);
}

// What a performer types into a host's parameter editor. The host hands the
// value read straight on to the parameter, so no text may read as NaN (it
// would reach the engine and be written into the preset and the session).
TEST_F (OBHostParametersTest, TypedTextsReadAsMeant)
{
    load (presetWithTab (R"(<labeled-knob label="Cutoff" minValue="0" maxValue="10" value="3"/>)"
                         R"(<labeled-knob label="Steps" valueType="integer" minValue="1" maxValue="8" value="1"/>)"));
    const auto minus = juce::String::charToString ((juce::juce_wchar) 0x2212);
    const auto infinity = juce::String::charToString ((juce::juce_wchar) 0x221e);
    struct Row { int parameter; juce::String text; float expected; };
    const Row rows[] = {
        // Main Volume, in decibels: silence and the top of the range.
        { 0, "-inf", 0.0f }, { 0, "-INF", 0.0f }, { 0, "-Infinity", 0.0f }, { 0, "-" + infinity, 0.0f },
        { 0, "-inf dB", 0.0f }, { 0, "inf", 4.0f }, { 0, "1e9", 4.0f }, { 0, "-1e9", 0.0f }, { 0, "-100", 0.0f },
        { 0, minus + "12 dB", 0.251189f }, { 0, "-12dB", 0.251189f }, { 0, "-12,5", 0.237137f }, { 0, " -6 ", 0.501187f },
        // A text without a number reads as 0 dB, as 0 is read for any parameter.
        { 0, "nan", 1.0f }, { 0, "abc", 1.0f }, { 0, "", 1.0f },
        // Main Tuning, in semitones.
        { 1, minus + "12", -12.0f }, { 1, "12,5", 12.5f }, { 1, " 3 ", 3.0f }, { 1, "-inf", -36.0f }, { 1, "1e9", 36.0f },
        { 1, "-40", -36.0f }, { 1, "nan", 0.0f }, { 1, "NaN", 0.0f }, { 1, "abc", 0.0f },
        // A continuous knob from 0 to 10 and a whole-number one from 1 to 8.
        { 2, "2,5", 2.5f }, { 2, "nan", 0.0f }, { 2, minus + "1", 0.0f }, { 2, "11", 10.0f }, { 2, infinity, 10.0f },
        { 3, "3,4", 3.0f }, { 3, "nan", 1.0f }, { 3, "9", 8.0f },
    };
    for (const auto& r : rows)
    {
        auto& asHost = static_cast<juce::AudioProcessorParameter&> (parameter (r.parameter));
        const auto normalised = asHost.getValueForText (r.text);
        EXPECT_NEAR (parameter (r.parameter).convertFrom0to1 (normalised), r.expected, 1.0e-4f)
            << r.parameter << " \"" << r.text << "\" reads " << normalised;
    }

    // The text a host shows at the ends and in between reads back as the value
    // that shows the same text.
    for (int i = 0; i < 4; ++i)
        for (const float v : { 0.0f, 0.1f, 0.37f, 0.5f, 0.9f, 1.0f })
        {
            auto& asHost = static_cast<juce::AudioProcessorParameter&> (parameter (i));
            const auto text = asHost.getText (v, 64);
            EXPECT_EQ (asHost.getText (asHost.getValueForText (text), 64), text) << i << " at " << v;
        }

    // "nan" typed for a knob writes a number into the preset.
    auto& cutoff = static_cast<juce::AudioProcessorParameter&> (parameter (2));
    cutoff.setValueNotifyingHost (cutoff.getValueForText ("nan"));
    EXPECT_EQ ((double) tabChild (0)[id::value], 0.0);
}

// The text a host shows for a generic parameter follows the range its
// control gave it, and reads back as the value to within what it shows.
TEST_F (OBHostParametersTest, TextsFollowTheControlsRange)
{
    load (presetWithTab (R"(<labeled-knob minValue="0" maxValue="10"/>
                            <labeled-knob minValue="0" maxValue="0.02"/>
                            <labeled-knob minValue="1e-9" maxValue="2e-9"/>
                            <labeled-knob valueType="integer" minValue="1" maxValue="8"/>
                            <labeled-knob valueType="musical_time"/>
                            <labeled-knob minValue="20" maxValue="20000"/>)"));
    struct Row { int parameter; const char* textAtAThird; };
    for (const auto& r : { Row { 2, "3.33" }, Row { 3, "0.0067" }, Row { 4, "0.00000000133" }, Row { 5, "3" },
                           Row { 6, "7" }, Row { 7, "6680.00" }, Row { 8, "0.33" }, Row { 1, "-12.00" } })
    {
        auto& asHost = static_cast<juce::AudioProcessorParameter&> (parameter (r.parameter));
        EXPECT_EQ (asHost.getText (1.0f / 3.0f, 64), r.textAtAThird) << r.parameter;
        for (const float v : { 0.0f, 0.001f, 0.1f, 1.0f / 3.0f, 0.37f, 0.5f, 0.77f, 0.999f, 1.0f })
        {
            const auto text = asHost.getText (v, 64);
            const auto back = asHost.getValueForText (text);
            const auto& range = parameter (r.parameter).range;
            EXPECT_NEAR (range.convertFrom0to1 (back), range.convertFrom0to1 (v),
                         juce::jmax (range.interval / 2.0f, (range.end - range.start) * 0.005f))
                << r.parameter << " at " << v << ": \"" << text << "\"";
        }
    }
}

TEST_F (OBHostParametersTest, ChangesFromAHostThreadReachTheTreeOnTheMessageThread)
{
    load (presetWithTab (knobs (1)));
    std::thread host ([this] { parameter (2).setValueNotifyingHost (0.2f); });
    host.join();

    EXPECT_DOUBLE_EQ ((double) tabChild (0)[id::value], 0.0);
    fixture.drain();
    EXPECT_NEAR ((double) tabChild (0)[id::value], 2.0, 1.0e-5);
}

// An offline bounce renders block after block on the host's thread before
// the message thread runs: the main volume and tuning the host automates are
// heard from the next block (the sampler reads the model's values), and the
// tree follows on the message thread. Without a preset they move nothing.
TEST_F (OBHostParametersTest, MainVolumeAndTuningFromAHostThreadApplyAtOnce)
{
    auto& state = load (R"(<Ombrellophone><groups volume="0dB" globalTuning="0"/></Ombrellophone>)");
    auto groups = state.getChildWithName (id::groups);
    auto fromHostThread = [this] (float gain, float semitones)
    {
        std::thread host ([&]
        {
            parameter (0).setValueNotifyingHost (parameter (0).convertTo0to1 (gain));
            parameter (1).setValueNotifyingHost (parameter (1).convertTo0to1 (semitones));
        });
        host.join();
    };

    fromHostThread (0.25f, -7.0f);
    EXPECT_NEAR (fixture.model().getVolume(), 0.25f, 1.0e-6f);
    EXPECT_NEAR (fixture.model().getGlobalTuning(), -7.0f, 1.0e-5f);
    fixture.drain();
    EXPECT_NEAR ((double) groups[id::volume], 0.25, 1.0e-6);
    EXPECT_NEAR ((double) groups[id::globalTuning], -7.0, 1.0e-5);
    EXPECT_NEAR (fixture.model().getVolume(), 0.25f, 1.0e-6f);

    fixture.processor->clearHostParameterMappings();
    fromHostThread (0.0f, 12.0f);
    fixture.drain();
    EXPECT_NEAR (fixture.model().getVolume(), 0.25f, 1.0e-6f);
    EXPECT_NEAR (fixture.model().getGlobalTuning(), -7.0f, 1.0e-5f);
}

TEST_F (OBHostParametersTest, UnmappedParametersReachNoNode)
{
    load (presetWithTab (knobs (1)));
    fixture.processor->clearHostParameterMappings();
    parameter (2).setValueNotifyingHost (0.9f);
    EXPECT_DOUBLE_EQ ((double) tabChild (0)[id::value], 0.0);
}

namespace
{
    // What the processor tells the host about its parameters and program.
    struct HostDisplayRecorder : public juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
        {
            parameterInfo += d.parameterInfoChanged ? 1 : 0;
            program += d.programChanged ? 1 : 0;
        }
        void reset() { parameterInfo = program = 0; }
        int parameterInfo = 0, program = 0;
    };
}

// Through the file manager's load road: the program takes the preset's name
// and the controls name their parameters; an unload gives every generic
// parameter its numbered name back and the program the default name, and
// keeps ranges and values. The host hears of each change, and only of changes.
TEST_F (OBHostParametersTest, ProgramAndParameterNamesFollowLoadAndUnload)
{
    auto& fm = fixture.processor->getFileManager();
    HostDisplayRecorder host;
    auto& asHost = static_cast<juce::AudioProcessor&> (*fixture.processor);
    asHost.addListener (&host);

    struct Case { const char* presetName; const char* programName; };
    for (const auto& c : { Case { "Strings", "Strings" }, Case { "", "Default" } })
    {
        auto doc = juce::parseXML (presetWithTab (R"(<labeled-knob label="Cutoff" minValue="0" maxValue="10"/><control/>)"));
        host.reset();
        ASSERT_TRUE (fm.loadStateFromXML (doc.get(), {}, {}, {}, c.presetName, {}, OBLoadOrigin::user)) << c.presetName;
        EXPECT_EQ (fixture.processor->getProgramName (0), c.programName);
        EXPECT_EQ (parameter (2).getName (100), "Cutoff");
        EXPECT_EQ (parameter (3).getName (100), "Parameter 4");
        EXPECT_EQ (parameter (4).getName (100), "Parameter 5");
        EXPECT_GE (host.parameterInfo, 1) << c.presetName;
        EXPECT_GE (host.program, 1) << c.presetName;
    }

    parameter (2).setValueNotifyingHost (0.3f);
    host.reset();
    fm.unloadPreset (true, true);
    EXPECT_TRUE (fixture.processor->getParameterMappings().isEmpty());
    EXPECT_EQ (parameter (2).getName (100), "Parameter 3");
    EXPECT_EQ (parameter (33).getName (100), "Parameter 34");
    EXPECT_EQ (parameter (0).getName (100), "Main Volume");
    EXPECT_EQ (fixture.processor->getProgramName (0), "Default");
    EXPECT_FLOAT_EQ (parameter (2).range.end, 10.0f);
    EXPECT_NEAR (parameter (2).get(), 3.0f, 1.0e-5f);
    EXPECT_EQ (host.parameterInfo, 1);

    host.reset();
    fm.unloadPreset (true, true);
    EXPECT_EQ (host.parameterInfo + host.program, 0) << "nothing changed, so nothing is announced";

    fixture.processor->presetRenamed ("Saved As");
    EXPECT_EQ (fixture.processor->getProgramName (0), "Saved As");
    EXPECT_EQ (host.program, 1);

    asHost.removeListener (&host);
}

// A host with a bug in its automation: values outside 0..1 are clamped to
// the ends of the range, and NaN, on the message thread or a host thread,
// reaches neither the engine nor the preset; the parameter goes back to its
// control's value, or to its default where the control has none.
TEST_F (OBHostParametersTest, ValuesOutsideTheRangeAndNaNFromAHost)
{
    auto& state = load (presetWithTab (R"(<labeled-knob label="K" minValue="0" maxValue="10" value="3"/><labeled-knob label="Bare"/>)"));
    auto groups = state.getChildWithName (id::groups);
    groups.setProperty (id::volume, "-6dB", nullptr);
    groups.setProperty (id::globalTuning, 2.0, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();

    for (const bool fromHostThread : { false, true })
    {
        auto send = [&] (int index, float value)
        {
            if (fromHostThread)
                std::thread ([&] { parameter (index).setValueNotifyingHost (value); }).join();
            else
                parameter (index).setValueNotifyingHost (value);
            fixture.drain();
        };

        send (2, 1.5f);
        EXPECT_DOUBLE_EQ ((double) tabChild (0)[id::value], 10.0);
        send (2, -0.5f);
        EXPECT_DOUBLE_EQ ((double) tabChild (0)[id::value], 0.0);
        send (2, 0.3f);

        for (int index : { 0, 1, 2, 3 })
            send (index, nan);
        EXPECT_NEAR ((double) tabChild (0)[id::value], 3.0, 1.0e-5);
        EXPECT_FALSE (tabChild (1).hasProperty (id::value));
        EXPECT_EQ (groups[id::volume].toString(), "-6dB");
        EXPECT_DOUBLE_EQ ((double) groups[id::globalTuning], 2.0);
        EXPECT_NEAR (fixture.model().getVolume(), 0.501f, 0.001f);
        EXPECT_NEAR (fixture.model().getGlobalTuning(), 2.0f, 1.0e-5f);

        EXPECT_NEAR (parameter (0).get(), 0.501f, 0.001f);
        EXPECT_NEAR (parameter (1).get(), 2.0f, 1.0e-5f);
        EXPECT_NEAR (parameter (2).get(), 3.0f, 1.0e-5f);
        EXPECT_FLOAT_EQ (parameter (3).get(), 0.0f);
    }
}
