/*
 * Checks how a binding turns the text attributes of one XML element into typed fields, and how it
 * then maps an incoming value to an outgoing one. The tests parse a short element, hand its tree
 * to a binding and read the resolved fields, or push numbers through the translation. Element and
 * binding stay linked, so a later attribute change on the tree resolves the binding again, while a
 * copy keeps what it had. Tag names are the one part that needs a model as owner, since they
 * become indices into the model's tag list.
 */
#include "processor/OBBinding.h"
#include "model/OBIdentifiers.h"
#include "model/OBSampleTag.h"
#include "tests/support/OBModelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    // A binding resolved from one element written as XML (no owner: no tags).
    struct Resolved
    {
        // With a null owner the tags attribute has no model to resolve against, so tests that read
        // tags must pass one.
        explicit Resolved (const juce::String& xml, OBInstrument* owner = nullptr)
            : element (obtest::parsePreset (xml)), binding (owner)
        {
            binding.setBindingTree (element);
        }

        // Declared before the binding so that it is initialised first and destroyed last. The
        // tests edit this handle to drive the binding, because ValueTree handles share one
        // underlying node.
        juce::ValueTree element;
        OBBinding binding;
    };

    // Translation yields a var, since a fixed value may be text, so the numeric tests cast it
    // here. The input range defaults to 0..1.
    double translate (const OBBinding& b, double v, double a = 0.0, double b2 = 1.0)
    {
        return (double) b.translateValue (v, a, b2);
    }
}

// These are the values before any element is set. Some differ from what an element lacking the
// attribute gives: modAmount is 1 here but 0 after such an element, and seqLoopMode goes from
// loopForward to loopNone.
TEST (OBBinding, ConstructionDefaults)
{
    OBBinding b (nullptr);
    EXPECT_TRUE (b.enabled);
    EXPECT_EQ (b.busIndex, -1);
    EXPECT_EQ (b.controlIndex, -1);
    EXPECT_EQ (b.seqTransposeWithRootNote, -1);
    EXPECT_FLOAT_EQ (b.modAmount, 1.0f);
    EXPECT_FLOAT_EQ (b.seqTrackMidiInputVelocity, 0.0f);
    EXPECT_EQ (b.seqLoopMode, OBBinding::loopForward);
    EXPECT_EQ (b.modBehavior, OBBinding::modNone);
    EXPECT_EQ (b.inputMin, 0.0);
    EXPECT_EQ (b.inputMax, 1.0);
}

// Parameter names match in any case, but levels and types are case sensitive: "Group" gives
// noLevel and "Note" gives noType. Text that is unknown or absent falls back to the "no" value of
// its own field without disturbing the other two, so "BUS_VOLUMES" still leaves the bus level and
// amp type resolved.
TEST (OBBinding, ResolvesLevelTypeAndParameterTexts)
{
    struct Case { const char* xml; OBBinding::Level level; OBBinding::Type type; OBBinding::Parameter parameter; };
    const Case cases[] = {
        { R"(<binding level="group" type="effect" parameter="fx_mix"/>)", OBBinding::groupLevel, OBBinding::effectType, OBBinding::FX_MIX },
        { R"(<binding level="Group" type="amp" parameter="AMP_VOLUME"/>)", OBBinding::noLevel, OBBinding::ampType, OBBinding::AMP_VOLUME },
        { R"(<binding level="ui" type="labeled_knob" parameter="Value"/>)", OBBinding::uiLevel, OBBinding::controlType, OBBinding::VALUE },
        { R"(<binding level="ui" type="control" parameter="y_value"/>)", OBBinding::uiLevel, OBBinding::controlType, OBBinding::Y_VALUE },
        { R"(<binding level="midi" type="Note" parameter="OUTPUT_8_TARGET"/>)", OBBinding::midiLevel, OBBinding::noType, OBBinding::OUTPUT_8_TARGET },
        { R"(<binding level="tag" type="general" parameter="TAG_ENABLED"/>)", OBBinding::tagLevel, OBBinding::generalType, OBBinding::TAG_ENABLED },
        { R"(<binding level="bus" type="amp" parameter="BUS_VOLUMES"/>)", OBBinding::busLevel, OBBinding::ampType, OBBinding::noParameter },
        { R"(<binding/>)", OBBinding::noLevel, OBBinding::noType, OBBinding::noParameter },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.xml);
        Resolved r (c.xml);
        EXPECT_EQ (r.binding.level, c.level);
        EXPECT_EQ (r.binding.type, c.type);
        EXPECT_EQ (r.binding.parameter, c.parameter);
    }
}

// Goes from code to name and back through lower case, which covers the case-insensitive lookup as
// well. Codes without a name are gaps in the numbering and are skipped.
TEST (OBBinding, ParameterNamesRoundTripAndKeepTheEngineCodes)
{
    int named = 0;
    for (int code = 1; code < OBBinding::numParameterCodes; ++code)
    {
        const auto name = OBBinding::parameterName (code);
        if (name.isEmpty())
            continue;
        ++named;
        EXPECT_EQ (OBBinding::parameterFromText (name.toLowerCase()), code) << name;
    }
    // Without this count the loop would also pass if names went missing, because an empty name is
    // simply skipped.
    EXPECT_EQ (named, 87);
    // Pins the numbers themselves. The round trip alone would still hold if an entry were inserted
    // and the later codes shifted.
    EXPECT_EQ (OBBinding::FX_MIX, 31);
    EXPECT_EQ (OBBinding::FX_REVERB_DAMPING, 36);
    EXPECT_EQ (OBBinding::PAN, 68);
}

// One position attribute lands in different indices depending on level and type, and the untouched
// ones stay -1. At bus level a control type fills both the bus and the control index. An explicit
// groupIndex beats position, so 1 wins over 4, and the non-numeric "x" reads as 0 rather than -1.
TEST (OBBinding, PositionFillsTheIndexTheLevelAndTypeName)
{
    struct Case { const char* xml; int bus, effect, group, modulator, control; };
    const Case cases[] = {
        { R"(<binding level="ui" type="labeled_knob" position="3"/>)",       -1, -1, -1, -1, 3 },
        { R"(<binding level="bus" type="control" position="3"/>)",            3, -1, -1, -1, 3 },
        { R"(<binding level="bus" type="effect" position="2"/>)",             2, -1, -1, -1, -1 },
        { R"(<binding level="group" type="effect" position="2"/>)",          -1,  2, -1, -1, -1 },
        { R"(<binding level="instrument" type="general" position="4"/>)",    -1, -1,  4, -1, -1 },
        { R"(<binding level="group" type="amp" groupIndex="1" position="4"/>)", -1, -1, 1, -1, -1 },
        { R"(<binding level="group" type="modulator" position="x"/>)",       -1, -1, -1,  0, -1 },
        { R"(<binding level="tag" type="modulator" position="5"/>)",         -1, -1, -1, -1, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.xml);
        Resolved r (c.xml);
        EXPECT_EQ (r.binding.busIndex, c.bus);
        EXPECT_EQ (r.binding.effectIndex, c.effect);
        EXPECT_EQ (r.binding.groupIndex, c.group);
        EXPECT_EQ (r.binding.modulatorIndex, c.modulator);
        EXPECT_EQ (r.binding.controlIndex, c.control);
    }
}

// The first element sets values, some of them out of range; the second leaves most attributes out
// to show what reading an element falls back to.
TEST (OBBinding, ReadsSequenceAndModulationSettings)
{
    Resolved r (R"(<binding modAmount="3" modBehavior="multiply" seqPlaybackRate="20000" seqLoopMode="random_no_repeat"
                             seqTransposeWithRootNote="C3" seqTriggerBehavior="off" seqFollowGlobalTempo="0"
                             noteIndex="4" seqPlayerIdentifier="player"/>)");
    // The 3 in the element is limited to 1.
    EXPECT_FLOAT_EQ (r.binding.modAmount, 1.0f);
    EXPECT_EQ (r.binding.modBehavior, OBBinding::modMultiply);
    // The playback rate is held within 0.001..8096, so 20000 comes down to 8096 and the 0 of the
    // second element comes up to 0.001.
    EXPECT_FLOAT_EQ (r.binding.seqPlaybackRate, 8096.0f);
    EXPECT_EQ (r.binding.seqLoopMode, OBBinding::loopRandomNoRepeat);
    // A note name is accepted here, with C3 as note 60.
    EXPECT_EQ (r.binding.seqTransposeWithRootNote, 60);
    EXPECT_EQ (r.binding.seqTriggerBehavior, OBBinding::triggerOff);
    EXPECT_FALSE (r.binding.seqFollowGlobalTempo);
    EXPECT_EQ (r.binding.midiElementIndex, 4);
    EXPECT_EQ (r.binding.seqPlayerIdentifier, "player");

    Resolved d (R"(<binding seqPlaybackRate="0" seqLoopMode="Forward" modBehavior="add"/>)");
    EXPECT_FLOAT_EQ (d.binding.modAmount, 0.0f);
    EXPECT_EQ (d.binding.modBehavior, OBBinding::modAdd);
    EXPECT_FLOAT_EQ (d.binding.seqPlaybackRate, 0.001f);
    // Loop modes are case sensitive, so "Forward" is not recognised and gives loopNone.
    EXPECT_EQ (d.binding.seqLoopMode, OBBinding::loopNone);
    EXPECT_EQ (d.binding.seqTriggerBehavior, OBBinding::triggerMidiKey);
    EXPECT_FLOAT_EQ (d.binding.seqTrackMidiInputVelocity, 1.0f);
    // Without the attribute the identifier is filled in rather than left empty. Its length is
    // checked, not its text.
    EXPECT_EQ (d.binding.seqPlayerIdentifier.length(), 11);
}

TEST (OBBinding, TranslatesByKind)
{
    struct Case { const char* xml; double value, inMin, inMax, expected; };
    const Case cases[] = {
        // Linear: factor and reversal only.
        { R"(<binding/>)", 0.3, 0, 1, 0.3 },
        { R"(<binding factor="2"/>)", 0.3, 0, 1, 0.6 },
        { R"(<binding translationReversed="TRUE"/>)", 0.2, 0, 1, 0.8 },
        { R"(<binding translationReversed="yes"/>)", 0.2, 0, 1, 0.2 },
        { R"(<binding translation="linear" translationOutputMax="10"/>)", 0.5, 0, 1, 0.5 },
        { R"(<binding translation="fixed_value"/>)", 0.5, 0, 1, 0.5 },
        { R"(<binding translation="sideways"/>)", 0.5, 0, 1, 0.5 },
        // Linear with output range.
        { R"(<binding translation="linear" translationOutputMin="-1" translationOutputMax="1"/>)", 64, 0, 128, 0.0 },
        { R"(<binding translationType="linear" translationOutputMin="10" translationOutputMax="20" translationReversed="true"/>)", 0.25, 0, 1, 17.5 },
        { R"(<binding translation="linear" translationOutputMin="2" translationOutputMax="3"/>)", 5, 1, 1, 2.0 },
        // Tables.
        { R"(<binding translationType="table"/>)", 0.4, 0, 1, 0.4 },
        { R"(<binding translation="table" translationTable="0.5,10;1,20"/>)", 0.25, 0, 1, 5.0 },
        { R"(<binding translation="table" translationTable="0.5,10;1,20"/>)", 1.0, 0, 1, 20.0 },
        { R"(<binding translation="table" translationTable="0.5,10;1,20"/>)", 1.5, 0, 1, 1.5 },
        { R"(<binding translation="table" translationTable="0,0;0.5,1"/>)", 0.75, 0, 1, 1.0 },
        { R"(<binding translation="table" translationTable="0,0;junk;0.5,2,3;1,4"/>)", 0.5, 0, 1, 2.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.xml) + " @ " + juce::String (c.value));
        Resolved r (c.xml);
        EXPECT_NEAR (translate (r.binding, c.value, c.inMin, c.inMax), c.expected, 1e-6);
    }
}

// A table that does not start at input 0 gets a leading (0, 0), and one that ends before input 1
// gets a closing point there. Points keep the order of the text and are not sorted by input, and a
// pair that is not numeric becomes (0, 0).
TEST (OBBinding, TableTextBecomesPointsInOrder)
{
    struct Case { const char* text; std::vector<std::pair<float, float>> points; };
    const Case cases[] = {
        { "0.5,10;1,20", { { 0, 0 }, { 0.5f, 10 }, { 1, 20 } } },
        { "0,0;0.5,1", { { 0, 0 }, { 0.5f, 1 }, { 1, 1 } } },
        { "0,1;0.8,0.2;0.3,0.5;1,0", { { 0, 1 }, { 0.8f, 0.2f }, { 0.3f, 0.5f }, { 1, 0 } } },
        { "0,0;x,y;1,1", { { 0, 0 }, { 0, 0 }, { 1, 1 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        Resolved r (juce::String (R"(<binding translation="table" translationTable=")") + c.text + "\"/>");
        // These two are ASSERTs because the loop below indexes the table by the expected size.
        ASSERT_EQ (r.binding.translationKind, OBBinding::tableTranslation);
        ASSERT_EQ (r.binding.translationTable.size(), c.points.size());
        for (size_t i = 0; i < c.points.size(); ++i)
        {
            EXPECT_FLOAT_EQ (r.binding.translationTable[i].input, c.points[i].first);
            EXPECT_FLOAT_EQ (r.binding.translationTable[i].output, c.points[i].second);
        }
    }
}

// The text passes through untouched: neither the input 0.7 nor the factor 3 has a part in the
// result.
TEST (OBBinding, FixedValueIsReturnedAsStored)
{
    Resolved r (R"(<binding translation="fixed_value" translationValue="bg.png" factor="3"/>)");
    EXPECT_EQ (r.binding.translateValue (0.7).toString(), "bg.png");
}

// The copy refers to the same element and takes over the resolved table, but a later edit of that
// element reaches only the original.
TEST (OBBinding, FollowsItsElementAndCopiesDoNotListen)
{
    Resolved r (R"(<binding level="group" parameter="PAN" translation="table" translationTable="0,0;1,2"/>)");
    OBBinding copy (r.binding);
    EXPECT_EQ (copy.element, r.element);
    EXPECT_EQ (copy.translationTable.size(), 2u);

    r.element.setProperty (OBIdentifiers::parameter, "GLIDE_TIME", nullptr);
    EXPECT_EQ (r.binding.parameter, OBBinding::GLIDE_TIME);
    EXPECT_EQ (copy.parameter, OBBinding::PAN);

    // Another attribute change resolves again without doubling the table.
    r.element.setProperty (OBIdentifiers::factor, 2, nullptr);
    EXPECT_EQ (r.binding.translationTable.size(), 2u);
    // The table doubles the input and the factor doubles it again: 0.25 x 2 x 2 = 1.
    EXPECT_NEAR (translate (r.binding, 0.25), 1.0, 1e-6);

    // A change of another tree is ignored.
    auto other = obtest::parsePreset (R"(<binding parameter="PAN"/>)");
    // Called by hand, since the binding is not attached to this tree and would not be told of its
    // changes.
    r.binding.valueTreePropertyChanged (other, OBIdentifiers::parameter);
    EXPECT_EQ (r.binding.parameter, OBBinding::GLIDE_TIME);
}

// The caller's vector is emptied because its points are taken over, so it must not be read
// afterwards expecting the old content. The kind is set separately: filling the table does not by
// itself select table translation.
TEST (OBBinding, SetTranslationTableTakesThePoints)
{
    OBBinding b (nullptr);
    OBBinding::TranslationTable points { { 0, 0 }, { 1, 100 } };
    b.setTranslationTable (points);
    b.translationKind = OBBinding::tableTranslation;
    EXPECT_TRUE (points.empty());
    EXPECT_NEAR (translate (b, 0.5), 50.0, 1e-6);
}

// Supplies a loaded model to own the bindings, as tag names are looked up and created there.
class OBBindingTags : public ::testing::Test
{
protected:
    obtest::ModelFixture fixture;
};

// A name the model lacks is added to it, and one it has is reused. Names are compared exactly: the
// leading space in " Pads" and the lower case of "pads" make new tags, and a comma inside quotes
// does not split, with the quotes kept as part of the name. One loaded tag plus three new ones
// makes 4.
TEST_F (OBBindingTags, TagNamesResolveThroughTheModelOnce)
{
    fixture.load (R"(<Ombrellophone><tags><tag name="Pads"/></tags></Ombrellophone>)");
    auto& model = fixture.model();

    Resolved r (R"(<binding level="group" tags="Pads,&quot;a,b&quot;, Pads,pads"/>)", &model);
    ASSERT_EQ (r.binding.tagCount, 4);
    EXPECT_EQ (r.binding.tagIndices[0], 0);
    EXPECT_EQ (model.getTag (r.binding.tagIndices[1])->getName(), "\"a,b\"");
    EXPECT_EQ (model.getTag (r.binding.tagIndices[2])->getName(), " Pads");
    EXPECT_EQ (model.getTag (r.binding.tagIndices[3])->getName(), "pads");
    EXPECT_EQ (model.getNumTags(), 4);

    // Any attribute change resolves the tags again, so the count must restart from zero and the
    // names must find the tags made the first time.
    r.element.setProperty (OBIdentifiers::factor, 0.5, nullptr);
    EXPECT_EQ (r.binding.tagCount, 4);
    EXPECT_EQ (model.getNumTags(), 4);
}

// Names past the limit are dropped before they reach the model, which is why it also ends up with
// 128 tags and not 130.
TEST_F (OBBindingTags, KeepsTheFirst128Tags)
{
    fixture.load ("<Ombrellophone/>");
    juce::StringArray names;
    for (int i = 0; i < 130; ++i)
        names.add ("t" + juce::String (i));

    auto element = juce::ValueTree (OBIdentifiers::binding).setProperty (OBIdentifiers::tags, names.joinIntoString (","), nullptr);
    OBBinding b (&fixture.model());
    b.setBindingTree (element);
    EXPECT_EQ (b.tagCount, 128);
    EXPECT_EQ (fixture.model().getNumTags(), 128);

    // Adding to a full list leaves the count alone, the same limit as for names read from the
    // element.
    b.addTagTarget ("one more");
    EXPECT_EQ (b.tagCount, 128);
}
