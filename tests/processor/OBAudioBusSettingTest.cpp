/*
 * Checks how a bus element of a preset becomes the settings object that holds its volume, output
 * routing and effects. Output names are first turned into indices; the object then reads its
 * element on construction and follows later property changes. The object and the test share one
 * tree, so edits to the tree show in the getters and additions by the object show in the tree.
 * Neither reading nor filling in missing parts may leave an undo step.
 */
#include "processor/OBAudioBusSetting.h"
#include "effects/OBEffectSetting.h"
#include "model/OBIdentifiers.h"
#include "tests/support/OBModelTestSupport.h"

#include <gtest/gtest.h>

namespace id = OBIdentifiers;

TEST (OBAudioBusSetting, OutputNamesToIndices)
{
    struct Case { const char* name; bool busesAllowed; int expected; };
    // Index 0 means no output, main is 1, aux n is n + 1 and bus n is n + 17, so BUS_3 is 20 and
    // bus_16 is 33. Case does not matter, but the number must be 1 to 16 without a leading zero.
    // Bus names count only when the caller allows them.
    const Case cases[] = {
        { "MAIN_OUTPUT", false, 1 },
        { "main_output", false, 1 },
        { "AUX_STEREO_OUTPUT_1", false, 2 },
        { "aux_stereo_output_16", false, 17 },
        { "AUX_STEREO_OUTPUT_17", false, 0 },
        { "AUX_STEREO_OUTPUT_0", false, 0 },
        { "AUX_STEREO_OUTPUT_01", false, 0 },
        { "BUS_3", true, 20 },
        { "bus_16", true, 33 },
        { "BUS_3", false, 0 },
        { "BUS_17", true, 0 },
        { "MAIN", true, 0 },
        { "", true, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (OBAudioBusSetting::busIndexFromName (c.name, c.busesAllowed), c.expected) << c.name << " " << c.busesAllowed;
}

TEST (OBAudioBusSetting, ReadsVolumeOutputsAndEffects)
{
    juce::UndoManager undo;
    auto bus = obtest::parsePreset (R"(<bus busVolume="0.5" output1Target="MAIN_OUTPUT" output1Volume="0.25"
                                            output3Target="BUS_3" output8Target="aux_stereo_output_2" output8Volume="2">
                                         <effects><effect type="reverb"/><other/><effect type="delay"/></effects></bus>)");
    OBAudioBusSetting setting (nullptr, &undo, bus);

    // Outputs are numbered from 1 in the preset and from 0 in the getters, so output8Target is
    // read with index 7.
    EXPECT_FLOAT_EQ (setting.getBusVolume(), 0.5f);
    EXPECT_EQ (setting.getOutputTarget (0), 1);
    EXPECT_FLOAT_EQ (setting.getOutputVolume (0), 0.25f);
    EXPECT_EQ (setting.getOutputTarget (2), 0); // a bus cannot feed another bus
    EXPECT_EQ (setting.getOutputTarget (7), 3);
    EXPECT_FLOAT_EQ (setting.getOutputVolume (7), 2.0f);
    // The unknown child between the two effects is skipped, which puts the delay at index 1 rather
    // than 2.
    ASSERT_EQ (setting.getEffects().size(), 2u);
    EXPECT_EQ (setting.getEffects()[1]->getTree()[OBIdentifiers::type].toString(), "delay");
    EXPECT_EQ (setting.getEffects()[1]->type.load(), OBEffectSetting::typeFromText ("delay"));
    // An undo manager was handed over, yet loading must not give the user anything to undo.
    EXPECT_FALSE (undo.canUndo());
}

TEST (OBAudioBusSetting, BareBusGetsDefaultsAndAnEffectsChildThatIsNotUndoable)
{
    juce::UndoManager undo;
    auto bus = juce::ValueTree (id::bus);
    OBAudioBusSetting setting (nullptr, &undo, bus);

    EXPECT_FLOAT_EQ (setting.getBusVolume(), 1.0f);
    for (int n = 0; n < OBAudioBusSetting::numOutputs; ++n)
    {
        EXPECT_EQ (setting.getOutputTarget (n), 0);
        EXPECT_FLOAT_EQ (setting.getOutputVolume (n), 1.0f);
    }
    // A ValueTree is a handle to shared data, so the child added by the constructor is visible
    // through the test's own handle. Equality of two trees means the same node, not equal
    // contents.
    EXPECT_TRUE (bus.getChildWithName (id::effects).isValid());
    EXPECT_EQ (setting.getEffectsElement(), bus.getChildWithName (id::effects));
    // If the addition were undoable, an undo could take the effects element away from under the
    // object.
    EXPECT_FALSE (undo.canUndo());
}

TEST (OBAudioBusSetting, FollowsItsElementButNotItsEffects)
{
    juce::UndoManager undo;
    auto bus = obtest::parsePreset (R"(<bus output2Target="MAIN_OUTPUT" output2Volume="0.5"><effects><effect type="gain" level="1"/></effects></bus>)");
    OBAudioBusSetting setting (nullptr, &undo, bus);

    // No reload happens here: the object hears of the change as a listener of the tree.
    bus.setProperty (id::output3Volume, 0.75, nullptr);
    EXPECT_FLOAT_EQ (setting.getOutputVolume (2), 0.75f);

    // Removal passes an empty value: no target, and volume 0 (not back to 1).
    bus.removeProperty (id::output2Target, nullptr);
    bus.removeProperty (id::output2Volume, nullptr);
    EXPECT_EQ (setting.getOutputTarget (1), 0);
    EXPECT_FLOAT_EQ (setting.getOutputVolume (1), 0.0f);

    // Tree listeners also hear about changes in nested elements. Without a check of which element
    // changed, this property on the effect would set the bus volume to 3.
    bus.getChild (0).getChild (0).setProperty (id::busVolume, 3, nullptr);
    EXPECT_FLOAT_EQ (setting.getBusVolume(), 1.0f);
}
