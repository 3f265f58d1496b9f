/*
 * Runs short SFZ texts through the importer and the preset builder, then compares the fixed part
 * of the resulting tree (effects, knobs and the groups node) with expected lists. importedPreset
 * drives that chain, while knob and binding assemble the expectations in the order the tree must
 * hold. Names and values are compared as text, so a moved attribute, or 22000 in place of 22000.0,
 * fails. The last test calls the builder directly, with no import before it.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>
#include "files/OBImportedPresetBuilder.h"
#include "files/OBSFZImporter.h"
#include "model/OBIdentifiers.h"

#include <set>

namespace
{
    // Returns a vector of pairs, not a map, so that comparing two results also checks the
    // attribute order.
    std::vector<std::pair<std::string, std::string>> xmlAttributesOf (const juce::XmlElement& e)
    {
        std::vector<std::pair<std::string, std::string>> result;
        for (int i = 0; i < e.getNumAttributes(); ++i)
            result.emplace_back (e.getAttributeName (i).toStdString(), e.getAttributeValue (i).toStdString());
        return result;
    }

    using Expected = std::vector<std::pair<std::string, std::string>>;

    // Expected state of one knob node and its single binding child, both in attribute order.
    struct Knob
    {
        // May hold the same name twice, as the Reverb knob does with textColor.
        Expected knob;
        Expected binding;
    };

    // The part shared by all seven knobs; only x differs, and these entries come before the knob's
    // own.
    Expected commonKnob (const char* x)
    {
        return { { "x", x }, { "y", "80" }, { "width", "100" }, { "textSize", "16" }, { "textColor", "AA000000" },
                 { "trackForegroundColor", "CC000000" }, { "trackBackgroundColor", "66999999" } };
    }

    // With secondTextColor the list has 13 entries instead of 12: textColor stands once among the
    // common ones and again between maxValue and value.
    Knob knob (const char* x, const char* label, const char* type, const char* minValue, const char* maxValue,
               const char* value, Expected binding, bool secondTextColor = false)
    {
        auto k = commonKnob (x);
        k.insert (k.end(), { { "label", label }, { "type", type }, { "minValue", minValue }, { "maxValue", maxValue } });
        if (secondTextColor)
            k.push_back ({ "textColor", "CC000000" });
        k.push_back ({ "value", value });
        return { k, binding };
    }

    // Entries in further go after parameter, which is where the translation attributes of Tone and
    // Reverb are expected.
    Expected binding (const char* type, const char* position, const char* parameter, Expected further = {})
    {
        Expected b { { "type", type }, { "level", "instrument" }, { "position", position }, { "parameter", parameter } };
        b.insert (b.end(), further.begin(), further.end());
        return b;
    }

    juce::ValueTree importedPreset (const juce::String& sfz)
    {
        // Declared first so that it outlives the importer and the builder, which are both given
        // its address.
        OBImportDiagnostics diagnostics;
        diagnostics.setEchoToStandardStreams (false);
        OBSFZImporter importer (&diagnostics);
        importer.parseText (sfz);
        OBImportedPresetBuilder builder (&diagnostics);
        builder.buildFromSFZ (importer.getRoot());
        // A ValueTree is a counted reference, so the returned tree stays valid after the builder
        // is destroyed.
        return builder.getPresetTree();
    }
}

TEST (ImportedPresetBuilder, TemplateHoldsEffectsUiAndGroupsInOrder)
{
    const auto preset = importedPreset ("<region> sample=a.wav");
    ASSERT_TRUE (preset.isValid());
    EXPECT_EQ (preset.getType().toString(), "Ombrellophone");
    EXPECT_EQ (preset.getNumProperties(), 0);
    ASSERT_EQ (preset.getNumChildren(), 3);
    EXPECT_TRUE (preset.getChild (0).hasType (OBIdentifiers::effects));
    EXPECT_TRUE (preset.getChild (1).hasType (OBIdentifiers::ui));
    EXPECT_TRUE (preset.getChild (2).hasType (OBIdentifiers::groups));

    const auto effects = preset.getChild (0);
    // The order matters beyond this test: knob bindings name an effect by its position, so Tone
    // uses 0 (lowpass), Chorus 1 and Reverb 2.
    const std::vector<Expected> expectedEffects {
        { { "type", "lowpass" }, { "frequency", "22000.0" } },
        { { "type", "chorus" }, { "mix", "0.0" }, { "modDepth", "0.2" }, { "modRate", "0.2" } },
        { { "type", "reverb" }, { "wetLevel", "0.5" } },
    };
    // Stops the test on a wrong count, because createXml on a missing child gives null and the
    // loop dereferences it.
    ASSERT_EQ (effects.getNumChildren(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE (effects.getChild (i).hasType (OBIdentifiers::effect));
        EXPECT_EQ (xmlAttributesOf (*effects.getChild (i).createXml()), expectedEffects[(size_t) i]);
    }
}

TEST (ImportedPresetBuilder, TemplateKnobsKeepTheirAttributeOrder)
{
    const auto preset = importedPreset ("<region> sample=a.wav");
    const auto ui = preset.getChildWithName (OBIdentifiers::ui);
    auto uiXml = ui.createXml();
    EXPECT_EQ (xmlAttributesOf (*uiXml), (Expected { { "width", "812" }, { "height", "375" }, { "bgImage", "Images/background.jpg" } }));

    ASSERT_EQ (ui.getNumChildren(), 1);
    const auto tab = ui.getChild (0);
    EXPECT_TRUE (tab.hasType (OBIdentifiers::tab));
    EXPECT_EQ (tab[OBIdentifiers::name].toString(), "main");

    // Start values agree with the effects: Chorus 0 matches mix 0.0, and Reverb 50 of 100, scaled
    // linearly to 0 to 1, matches wetLevel 0.5.
    const std::vector<Knob> knobs {
        knob ("255", "Attack", "float", "0.0", "5", "0.2", binding ("amp", "0", "ENV_ATTACK")),
        knob ("330", "Decay", "float", "0.0", "5", "1", binding ("amp", "0", "ENV_DECAY")),
        knob ("405", "Sustain", "float", "0.0", "1", "1", binding ("amp", "0", "ENV_SUSTAIN")),
        knob ("480", "Release", "float", "0.01", "4.0", "0.1", binding ("amp", "0", "ENV_RELEASE")),
        knob ("562", "Chorus", "float", "0.0", "1", "0", binding ("effect", "1", "FX_MIX")),
        knob ("635", "Tone", "float", "0.5", "1", "1",
              binding ("effect", "0", "FX_FILTER_FREQUENCY",
                       { { "translation", "table" },
                         { "translationTable", "0,33;0.3,150;0.4,450;0.5,1100;0.7,4100;0.9,11000;1.0001,22000" } })),
        knob ("710", "Reverb", "percent", "0", "100", "50",
              binding ("effect", "2", "FX_REVERB_WET_LEVEL",
                       { { "translation", "linear" }, { "translationOutputMin", "0" }, { "translationOutputMax", "1" } }),
              true),
    };

    ASSERT_EQ (tab.getNumChildren(), (int) knobs.size());
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto node = tab.getChild ((int) i);
        SCOPED_TRACE (node[OBIdentifiers::label].toString());
        EXPECT_TRUE (node.hasType (OBIdentifiers::labeled_knob));

        // Names in the tree, in order (a repeated name is listed twice).
        std::vector<std::string> names, expectedNames;
        for (int p = 0; p < node.getNumProperties(); ++p)
            names.push_back (node.getPropertyName (p).toString().toStdString());
        for (const auto& [name, value] : knobs[i].knob)
            expectedNames.push_back (name);
        EXPECT_EQ (names, expectedNames);

        // Values by name: a lookup of a repeated name gives its first value.
        std::set<std::string> seen;
        // insert reports true only for a name's first appearance, so for Reverb AA000000 is
        // compared and the later CC000000 is skipped.
        for (const auto& [name, value] : knobs[i].knob)
            if (seen.insert (name).second)
                EXPECT_EQ (node.getProperty (juce::Identifier (name)).toString().toStdString(), value) << name;

        ASSERT_EQ (node.getNumChildren(), 1);
        EXPECT_TRUE (node.getChild (0).hasType (OBIdentifiers::binding));
        EXPECT_EQ (xmlAttributesOf (*node.getChild (0).createXml()), knobs[i].binding);
    }

    // Child 6 is Reverb, the knob with the repeated name; the first colour must win the lookup.
    EXPECT_EQ (tab.getChild (6)[OBIdentifiers::textColor].toString(), "AA000000");
}

TEST (ImportedPresetBuilder, EmptyInstrumentStillGetsTheSkeleton)
{
    const auto preset = importedPreset ("");
    ASSERT_EQ (preset.getNumChildren(), 3);
    // The groups node must exist even with no regions to put in it.
    EXPECT_EQ (preset.getChild (2).getNumChildren(), 0);
    EXPECT_EQ (OBImportedPresetBuilder::countSamples (preset), 0);
}

TEST (ImportedPresetBuilder, TemplateNeedsARoot)
{
    // Without buildFromSFZ there is no root yet, and adding the template must leave the tree
    // invalid instead of creating one.
    OBImportedPresetBuilder builder;
    builder.addDefaultTemplate();
    EXPECT_FALSE (builder.getPresetTree().isValid());
}
