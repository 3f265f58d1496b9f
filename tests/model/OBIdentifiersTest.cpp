/*
 * Checks the table of attribute and element names: its size, its uniqueness, and the accessors
 * that pick a name by number. The numbered accessors are compared with the declared constants and
 * with names built at run time, and a number out of range must give an invalid identifier.
 */
#include "model/OBIdentifiers.h"
#include <gtest/gtest.h>
#include <set>

TEST (OBIdentifiers, VocabularyHas776DistinctNames)
{
    const auto& all = OBIdentifiers::all();
    ASSERT_EQ (all.size(), OBIdentifiers::numIdentifiers);

    // A set drops duplicates, so its size falls short of 776 if two entries share a name.
    std::set<juce::String> names;
    for (const auto& id : all)
    {
        EXPECT_TRUE (id.isValid());
        names.insert (id.toString());
    }
    EXPECT_EQ ((int) names.size(), 776);

    EXPECT_EQ (OBIdentifiers::labeled_knob.toString(), "labeled-knob");
    EXPECT_EQ (all.getFirst().toString(), "_samplePath");
    EXPECT_EQ (all.getLast().toString(), "output8Volume");
}

TEST (OBIdentifiers, NamesAreCaseSensitive)
{
    EXPECT_NE (OBIdentifiers::loNote, juce::Identifier ("lonote"));
    EXPECT_EQ (OBIdentifiers::loNote, juce::Identifier ("loNote"));
}

TEST (OBIdentifiers, ControllerRangeAccessorsMatchDeclaredAndRunTimeNames)
{
    EXPECT_EQ (OBIdentifiers::onLoCC (0), OBIdentifiers::onLoCC0);
    EXPECT_EQ (OBIdentifiers::onHiCC (64), OBIdentifiers::onHiCC64);
    EXPECT_EQ (OBIdentifiers::loCC (127), OBIdentifiers::loCC127);
    EXPECT_EQ (OBIdentifiers::hiCC (1), OBIdentifiers::hiCC1);

    for (int n = 0; n < 128; ++n)
    {
        EXPECT_EQ (OBIdentifiers::loCC (n), juce::Identifier ("loCC" + juce::String (n)));
        EXPECT_EQ (OBIdentifiers::onHiCC (n), juce::Identifier ("onHiCC" + juce::String (n)));
    }

    for (int bad : { -1, 128, 1000 })
    {
        EXPECT_FALSE (OBIdentifiers::loCC (bad).isValid());
        EXPECT_FALSE (OBIdentifiers::onLoCC (bad).isValid());
    }

    // Outputs are numbered from 1 to 8, unlike controllers, which start at 0; hence 0 and 9 are
    // the invalid neighbours.
    EXPECT_EQ (OBIdentifiers::outputTarget (1), OBIdentifiers::output1Target);
    EXPECT_EQ (OBIdentifiers::outputVolume (8), OBIdentifiers::output8Volume);
    EXPECT_FALSE (OBIdentifiers::outputTarget (0).isValid());
    EXPECT_FALSE (OBIdentifiers::outputVolume (9).isValid());
}
