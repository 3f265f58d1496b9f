/*
 * Checks sample tags singly and as the model's list. A tag holds on to its element and reads
 * through it, so later edits show at once. The model lists each declared name once, adds elements
 * for names that only groups use, and lets bindings write to tags by name. Because repeated names
 * are skipped, a tag's index in the model can differ from its element's index in the tree.
 */
#include "model/OBSampleTag.h"
#include "model/OBIdentifiers.h"
#include "tests/support/OBModelTestSupport.h"

#include <gtest/gtest.h>

namespace id = OBIdentifiers;

TEST (OBSampleTag, ReadsAndFollowsItsElement)
{
    auto element = obtest::parsePreset (R"(<tag name="Pads" volume="-6dB" enabled="0"/>)");
    OBSampleTag tag (element);
    EXPECT_EQ (tag.getName(), "Pads");
    EXPECT_FALSE (tag.isEnabled());
    EXPECT_FLOAT_EQ (tag.getVolume(), -6.0f); // a plain number, not decibels
    // -1 stands for a tag without a polyphony attribute.
    EXPECT_EQ (tag.getPolyphony(), -1);

    element.setProperty (id::volume, 0.5, nullptr);
    element.setProperty (id::polyphony, 4, nullptr);
    element.setProperty (id::enabled, true, nullptr);
    EXPECT_FLOAT_EQ (tag.getVolume(), 0.5f);
    EXPECT_EQ (tag.getPolyphony(), 4);
    EXPECT_TRUE (tag.isEnabled());

    element.removeProperty (id::volume, nullptr);
    EXPECT_FLOAT_EQ (tag.getVolume(), 1.0f);
}

class OBSampleTagList : public ::testing::Test
{
protected:
    obtest::ModelFixture fixture;
};

TEST_F (OBSampleTagList, ListSkipsRepeatedNamesAndCreatesUndeclaredTags)
{
    auto& state = fixture.load (R"(<Ombrellophone>
        <tags><tag name="Pads" volume="0.5"/><tag name="Lead"/><tag name="Pads" volume="0.9"/><other name="x"/></tags>
        <groups><group tags="Strings,Pads"/></groups>
      </Ombrellophone>)");
    auto& model = fixture.model();

    // Pads, Lead and Strings: the second Pads and the element of another type are left out, and
    // the first Pads keeps its volume of 0.5.
    ASSERT_EQ (model.getNumTags(), 3);
    EXPECT_FLOAT_EQ (model.getTag (0)->getVolume(), 0.5f);
    EXPECT_EQ (model.findTagIndex ("Lead"), 1);
    EXPECT_EQ (model.findTagIndex ("lead"), -1);
    EXPECT_EQ (model.findTagIndex ("Strings"), 2);
    EXPECT_EQ (model.getTag (3), nullptr);
    EXPECT_EQ (model.getTag (-1), nullptr);

    // The group's undeclared tag became the last element of `tags`.
    const auto tags = state.getChildWithName (id::tags);
    const auto added = tags.getChild (tags.getNumChildren() - 1);
    EXPECT_EQ (added.getProperty (id::name).toString(), "Strings");
    EXPECT_EQ ((int) added.getProperty (id::volume), 1);
    EXPECT_EQ ((int) added.getProperty (id::pan), 0);
    EXPECT_EQ (model.getTag (2)->getElement(), added);

    EXPECT_EQ (model.getOrAddTag ("Pads"), 0);
    // Names are case-sensitive, so "pads" becomes a new tag. The tree then holds the four declared
    // elements, Strings and this one, six in all.
    EXPECT_EQ (model.getOrAddTag ("pads"), 3);
    EXPECT_EQ (tags.getNumChildren(), 6);
}

TEST_F (OBSampleTagList, TagBindingWritesTheElementItNamesDespiteSkippedRepeats)
{
    auto& state = fixture.load (R"(<Ombrellophone>
        <tags><tag name="A"/><tag name="A"/><tag name="B"/></tags>
        <ui><tab><control minValue="0" maxValue="1">
          <binding level="tag" type="amp" identifier="B" parameter="TAG_VOLUME"/>
          <binding level="tag" type="general" identifier="B" parameter="TAG_ENABLED"/>
          <binding level="tag" type="effect" identifier="A" parameter="TAG_VOLUME"/>
          <binding level="tag" type="amp" identifier="Missing" parameter="TAG_VOLUME"/>
        </control></tab></ui>
      </Ombrellophone>)");
    auto& model = fixture.model();
    const auto tags = state.getChildWithName (id::tags);

    // B is tag 1 in the model but child 2 in the tree; using 1 for both would write to the second
    // A. This edit passes no undo manager, so it is not itself the step that can be undone below.
    state.getChildWithName (id::ui).getChild (0).getChild (0).setProperty (id::value, 0.25, nullptr);

    EXPECT_FLOAT_EQ (model.getTag (1)->getVolume(), 0.25f);
    EXPECT_EQ ((double) tags.getChild (2).getProperty (id::enabled), 0.25); // unchanged value, not a boolean
    EXPECT_FALSE (tags.getChild (1).hasProperty (id::volume));
    EXPECT_FALSE (tags.getChild (0).hasProperty (id::volume));
    // A binding to an undeclared name is dropped and creates no tag.
    EXPECT_EQ (model.getNumTags(), 2);
    EXPECT_TRUE (fixture.processor->getUndoManager().canUndo());
}
