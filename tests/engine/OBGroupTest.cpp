#include <gtest/gtest.h>
#include "support/OBEngineTestSupport.h"

namespace id = OBIdentifiers;

namespace
{
    OBGroup& groupAt (obtest::EngineFixture& f, int i) { return *f.instrument().getGroups()[i]; }

    juce::ValueTree groupElement (obtest::EngineFixture& f, int i)
    {
        return groupAt (f, i).getElement();
    }

    juce::StringArray tagNames (obtest::EngineFixture& f, const OBGroup& g)
    {
        juce::StringArray names;
        for (int t = 0; t < g.getNumTags(); ++t)
            names.add (f.instrument().getTag (g.getTag (t))->getName());
        return names;
    }
}

// Group attributes as read from the element, with their ranges.
TEST (OBGroupTest, AttributesAreReadAndClamped)
{
    obtest::EngineFixture f ("group_attributes");
    ASSERT_TRUE (f.load ("<groups>"
                         "<group/>"
                         "<group groupPan=\"50\" groupTuning=\"-48\" volume=\"-6dB\" modVolume=\"0.5\"/>"
                         "<group groupPan=\"250\" groupTuning=\"12.5\" volume=\"20\"/>"
                         "</groups>"));
    ASSERT_EQ (f.instrument().getGroups().size(), 3);

    struct Expect { float volume, modVolume, pan, tuning; };
    const Expect expected[] = { { 1.0f, 1.0f, 0.0f, 0.0f },
                                { 0.501f, 0.5f, 0.5f, -36.0f },
                                { 16.0f, 1.0f, 1.0f, 12.5f } };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        const auto& g = groupAt (f, i);
        EXPECT_NEAR (g.getVolume(), expected[i].volume, 0.001f);
        EXPECT_FLOAT_EQ (g.getModVolume(), expected[i].modVolume);
        EXPECT_FLOAT_EQ (g.getPan(), expected[i].pan);
        EXPECT_FLOAT_EQ (g.getTuning(), expected[i].tuning);
        EXPECT_EQ (g.getNumTags(), 0);
        EXPECT_EQ (g.getIndex(), i);
    }

    // Later edits of the element follow; the setters clamp too.
    auto e = groupElement (f, 0);
    e.setProperty (id::groupPan, -100, nullptr);
    e.setProperty (id::volume, "0.25", nullptr);
    EXPECT_FLOAT_EQ (groupAt (f, 0).getPan(), -1.0f);
    EXPECT_FLOAT_EQ (groupAt (f, 0).getVolume(), 0.25f);
    groupAt (f, 0).setGroupTuning (99.0f);
    groupAt (f, 0).setGroupPan (-3.0f);
    EXPECT_FLOAT_EQ (groupAt (f, 0).getTuning(), 36.0f);
    EXPECT_FLOAT_EQ (groupAt (f, 0).getPan(), -1.0f);
    e.setProperty (id::groupTuning, 5, nullptr);
    EXPECT_FLOAT_EQ (groupAt (f, 0).getTuning(), 5.0f);
    e.removeProperty (id::groupTuning, nullptr);
    EXPECT_FLOAT_EQ (groupAt (f, 0).getTuning(), 0.0f);
}

// The tag list follows the attribute: removed names leave it and repeated
// edits (or a name written twice) do not pile up.
TEST (OBGroupTest, TagListFollowsTheAttribute)
{
    obtest::EngineFixture f ("group_tags");
    ASSERT_TRUE (f.load ("<tags><tag name=\"a\"/></tags><groups><group tags=\"a,b\"/></groups>"));
    auto e = groupElement (f, 0);
    auto& g = groupAt (f, 0);
    EXPECT_EQ (tagNames (f, g), juce::StringArray ({ "a", "b" }));

    e.setProperty (id::tags, "b", nullptr);
    EXPECT_EQ (tagNames (f, g), juce::StringArray ({ "b" }));
    EXPECT_FALSE (g.hasTag (f.instrument().findTagIndex ("a")));

    for (int i = 0; i < 3; ++i)
        e.setProperty (id::tags, i % 2 == 0 ? "a,b,a" : "b,a", nullptr);
    EXPECT_EQ (tagNames (f, g), juce::StringArray ({ "a", "b" }));

    e.removeProperty (id::tags, nullptr);
    EXPECT_EQ (g.getNumTags(), 0);
}

// Samples added and removed while the preset is open: an added sample loads
// and reaches the sampler; a removed one leaves it, and its file leaves the
// cache only when no other sound uses it.
TEST (OBGroupTest, SamplesAddedAndRemovedFollowTheTree)
{
    obtest::EngineFixture f ("group_samples");
    f.writeSample ("a.wav", 100);
    f.writeSample ("b.wav", 100);
    ASSERT_TRUE (f.load ("<groups><group>"
                         "<effects><effect type=\"gain\"/></effects>"
                         "<sample path=\"a.wav\" label=\"a1\"/>"
                         "<sample path=\"a.wav\" label=\"a2\"/>"
                         "<sample path=\"b.wav\" label=\"b\"/>"
                         "</group></groups>"));
    auto e = groupElement (f, 0);
    auto& g = groupAt (f, 0);
    auto& cache = f.processor->getWaveCache();
    ASSERT_EQ (g.getSounds().size(), 3);
    ASSERT_EQ (f.sampler().getNumSounds(), 3);
    EXPECT_EQ (cache.size(), 2);
    ASSERT_EQ (g.getEffectSettings()->size(), 1u);

    // Removing the effects child leaves the sounds alone; deleting the first
    // sample (after the effects) removes that sample's sound.
    e.removeChild (e.getChildWithName (id::effects), nullptr);
    EXPECT_EQ (g.getSounds().size(), 3);
    EXPECT_TRUE (g.getEffectSettings()->empty()) << "new notes run no removed effects";
    const auto first = e.getChildWithName (id::sample);
    e.removeChild (first, nullptr);
    ASSERT_EQ (g.getSounds().size(), 2);
    EXPECT_EQ (g.getSounds()[0]->getSampleElement().getProperty ("label").toString(), "a2");
    EXPECT_EQ (g.getSoundForSample (first), nullptr);
    EXPECT_EQ (f.sampler().getNumSounds(), 2);
    EXPECT_EQ (cache.size(), 2) << "a.wav is still used by a2";

    e.removeChild (e.getChildWithName (id::sample), nullptr);
    EXPECT_EQ (f.sampler().getNumSounds(), 1);
    EXPECT_EQ (cache.size(), 1) << "nobody uses a.wav any more";

    // An added sample takes its place among the samples and loads.
    juce::ValueTree added (id::sample);
    added.setProperty (id::path, "a.wav", nullptr);
    added.setProperty ("label", "new", nullptr);
    e.addChild (added, 0, nullptr);
    ASSERT_EQ (g.getSounds().size(), 2);
    EXPECT_EQ (g.getSounds()[0]->getSampleElement(), added);
    ASSERT_TRUE (OBOfflineRender::pumpUntil ([&f] { return f.sampler().getNumSounds() == 2; }, 10000));
    EXPECT_TRUE (g.getSoundForSample (added)->isFileLoaded());
}

// Groups inserted and removed in the `groups` element keep their positions.
TEST (OBGroupTest, GroupIndicesFollowInsertionAndRemoval)
{
    obtest::EngineFixture f ("group_indices");
    ASSERT_TRUE (f.load ("<groups><group name=\"a\"/><group name=\"b\"/></groups>"));
    auto groups = f.instrument().getGroupsTree();
    juce::ValueTree fresh (id::group);
    fresh.setProperty (id::name, "new", nullptr);
    groups.addChild (fresh, 0, nullptr);
    ASSERT_EQ (f.instrument().getGroups().size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (groupAt (f, i).getIndex(), i);
    EXPECT_EQ (groupAt (f, 0).getElement(), fresh);

    groups.removeChild (0, nullptr);
    ASSERT_EQ (f.instrument().getGroups().size(), 2);
    EXPECT_EQ (groupAt (f, 1).getElement().getProperty (id::name).toString(), "b");
    EXPECT_EQ (groupAt (f, 1).getIndex(), 1);
}

// A change reaches the sounds it concerns and no others: a sample's own
// attribute its one sound, a group's attribute the sounds of that group, an
// attribute of `groups` every sound; each sound still takes the first level
// that sets the attribute (sample, then group, then `groups`).
TEST (OBGroupTest, AnAttributeChangeReachesOnlyTheSoundsThatInheritIt)
{
    obtest::EngineFixture f ("group_listeners");
    f.writeSample ("a.wav", 1000);
    constexpr int groupCount = 3, perGroup = 40;
    juce::String body = "<groups>";
    for (int g = 0; g < groupCount; ++g)
    {
        body << "<group>";
        for (int s = 0; s < perGroup; ++s)
            body << "<sample path=\"a.wav\"" << (s == 0 ? " tuning=\"0.5\" release=\"2\"" : "") << "/>";
        body << "</group>";
    }
    body << "</groups>";
    ASSERT_TRUE (f.load (body));

    auto sound = [&f] (int g, int s) { return f.instrument().getGroups()[g]->getSounds()[s]; };
    auto release = [&] (int g, int s) { return sound (g, s)->getEnvelopeParameters()[3]; };
    auto calls = [] { return OBSamplerSound::getTreeChangeCallCount(); };
    auto groupsTree = f.instrument().getGroupsTree();

    auto before = calls();
    sound (1, 7)->getSampleElement().setProperty (id::tuning, 3.0, nullptr);
    EXPECT_EQ (calls() - before, 1);
    EXPECT_DOUBLE_EQ (sound (1, 7)->getTuning(), 3.0);
    EXPECT_DOUBLE_EQ (sound (1, 8)->getTuning(), 0.0);

    before = calls();
    groupElement (f, 1).setProperty (id::release, 0.25, nullptr);
    EXPECT_EQ (calls() - before, perGroup);
    EXPECT_FLOAT_EQ (release (1, 5), 0.25f);
    EXPECT_FLOAT_EQ (release (1, 0), 2.0f);   // its own value wins
    EXPECT_FLOAT_EQ (release (0, 5), 0.5f);   // another group's sound keeps the default

    before = calls();
    groupsTree.setProperty (id::release, 1.0, nullptr);
    groupsTree.setProperty (id::tuning, -1.0, nullptr);
    EXPECT_EQ (calls() - before, 2 * groupCount * perGroup);
    EXPECT_FLOAT_EQ (release (0, 5), 1.0f);
    EXPECT_FLOAT_EQ (release (1, 5), 0.25f);  // the group's value wins
    EXPECT_DOUBLE_EQ (sound (2, 3)->getTuning(), -1.0);
    EXPECT_DOUBLE_EQ (sound (2, 0)->getTuning(), 0.5);

    // Writes the load makes on the sample elements (the file facts) and a
    // removed attribute: one call a write, no more.
    before = calls();
    for (int g = 0; g < groupCount; ++g)
        for (int s = 0; s < perGroup; ++s)
            sound (g, s)->getSampleElement().setProperty ("_probe", s, nullptr);
    EXPECT_EQ (calls() - before, groupCount * perGroup);
    groupElement (f, 1).removeProperty (id::release, nullptr);
    EXPECT_FLOAT_EQ (release (1, 5), 1.0f);

    // A sample taken out of its group hears nothing more.
    auto removed = sound (2, 10);
    auto removedElement = removed->getSampleElement();
    groupElement (f, 2).removeChild (removedElement, nullptr);
    before = calls();
    groupElement (f, 2).setProperty (id::attack, 0.2, nullptr);
    EXPECT_EQ (calls() - before, perGroup - 1);
}
