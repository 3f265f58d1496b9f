/*
 * Checks the bar that edits the root note, key range and velocity range of samples held as value
 * trees. Samples are made under one group tree and handed over with setSamples; a field is then
 * set with sendNotificationSync to act as a user's edit, or a tree is changed and the change
 * passed on by hand. The outcome is read from the fields, the trees and the undo manager. Set-up
 * writes bypass that manager, so whatever it holds came from the bar.
 */
#include <gtest/gtest.h>

#include "sample_editor/OBSampleEditorRegionEditBar.h"

namespace
{
    struct EditBarFixture : public ::testing::Test
    {
        // Every sample joins the group, so attributes set on the group can be inherited. Child 0
        // is the first sample a test makes.
        juce::ValueTree makeSample (std::initializer_list<std::pair<const char*, juce::var>> attributes)
        {
            juce::ValueTree sample ("sample");
            for (auto& [name, value] : attributes)
                sample.setProperty (name, value, nullptr);
            group.appendChild (sample, nullptr);
            return sample;
        }

        static juce::String text (OBNumericInput& field) { return field.getValueField().getTextFromValue (field.getValue()); }
        static juce::Range<double> range (OBNumericInput& field) { return field.getValueField().getRange(); }

        juce::ValueTree group { "group" };
        // Declared before the bar, which is given its address, so it is destroyed after the bar.
        juce::UndoManager undo;
        OBSampleEditorRegionEditBar bar { &undo };
    };
}

TEST_F (EditBarFixture, ShowsTheFirstSampleAndDefaultsWithoutWritingAnything)
{
    // The third case mixes stored forms: the name A3 is 69 because C2 is 48 here, the text "36"
    // reads as a number, 200 is cut to 127, and a low velocity of 0 shows as 1.
    const struct
    {
        std::initializer_list<std::pair<const char*, juce::var>> attributes;
        double root, low, high, lowVelocity, highVelocity;
        const char* rootText;
    } cases[] = {
        { { { "rootNote", 0 } }, 0, 0, 127, 1, 127, "C-2 (0)" },
        // Missing high ends are the top of the range, as everywhere else.
        { {}, 48, 0, 127, 1, 127, "C2 (48)" },
        { { { "rootNote", "A3" }, { "loNote", "36" }, { "hiNote", 200 }, { "loVel", 0 }, { "hiVel", 90 } },
          69, 36, 127, 1, 90, "A3 (69)" },
    };

    for (auto& c : cases)
    {
        auto sample = makeSample (c.attributes);
        // The second sample's root of 100 would show if the bar took its values from any sample
        // but the first.
        bar.setSamples ({ sample, makeSample ({ { "rootNote", 100 } }) });
        EXPECT_EQ (bar.rootNoteField.getValue(), c.root);
        EXPECT_EQ (text (bar.rootNoteField), c.rootText);
        EXPECT_EQ (bar.lowNoteField.getValue(), c.low);
        EXPECT_EQ (bar.highNoteField.getValue(), c.high);
        EXPECT_EQ (bar.lowVelocityField.getValue(), c.lowVelocity);
        EXPECT_EQ (bar.highVelocityField.getValue(), c.highVelocity);
    }

    EXPECT_FALSE (undo.canUndo()) << "selecting wrote to the preset";
    // Child 0 came from the first case with one attribute. This catches defaults filled in past
    // the undo manager, which canUndo would miss.
    EXPECT_EQ (group.getChild (0).getNumProperties(), 1);
}

TEST_F (EditBarFixture, EditsGoToEverySelectedSampleThroughTheUndoManager)
{
    auto first = makeSample ({ { "loNote", 36 } });
    auto second = makeSample ({ { "loNote", 48 } });
    bar.setSamples ({ first, second });
    EXPECT_EQ (text (bar.lowNoteField), "C1 (36)");

    // The synchronous notification runs the listeners before setValue returns, so the trees can be
    // read on the next line.
    bar.lowNoteField.setValue (40, juce::sendNotificationSync);
    EXPECT_EQ ((int) first["loNote"], 40);
    EXPECT_EQ ((int) second["loNote"], 40);
    ASSERT_TRUE (undo.canUndo());
    undo.undo();
    EXPECT_EQ ((int) second["loNote"], 48);

    bar.highVelocityField.setValue (99, juce::sendNotificationSync);
    EXPECT_EQ (first["hiVel"], juce::var (99));
}

TEST_F (EditBarFixture, RangesFollowTheOtherEnd)
{
    auto sample = makeSample ({});
    bar.setSamples ({ sample });

    bar.lowNoteField.setValue (64, juce::sendNotificationSync);
    EXPECT_EQ (range (bar.highNoteField), juce::Range<double> (64, 127));
    bar.highNoteField.setValue (70, juce::sendNotificationSync);
    EXPECT_EQ (range (bar.lowNoteField), juce::Range<double> (0, 70));

    bar.lowVelocityField.setValue (30, juce::sendNotificationSync);
    EXPECT_EQ (range (bar.highVelocityField), juce::Range<double> (30, 127));

    // Another selection starts from the full ranges again.
    bar.setSamples ({ makeSample ({ { "hiNote", 127 } }) });
    EXPECT_EQ (range (bar.highNoteField), juce::Range<double> (0, 127));
    EXPECT_EQ (range (bar.lowNoteField), juce::Range<double> (0, 127));
}

TEST_F (EditBarFixture, NoteFieldsReadNamesAndNumbers)
{
    auto& slider = bar.rootNoteField.getValueField();
    // Set silently as the value to fall back on: the calls below only parse text, so 50 stays
    // current throughout.
    bar.rootNoteField.setValue (50, juce::dontSendNotification);
    EXPECT_EQ (slider.getValueFromText ("A3"), 69);
    EXPECT_EQ (slider.getValueFromText ("61"), 61);
    // The field's own display format has to read back: C-1 is 12, so C#-1 is 13, and the number in
    // brackets agrees.
    EXPECT_EQ (slider.getValueFromText ("C#-1 (13)"), 13);
    // H7 is shaped like a note name and x60 contains digits, yet both count as unreadable.
    for (auto* unreadable : { "nonsense", "H7", "?", "-", "x60" })
        EXPECT_EQ (slider.getValueFromText (unreadable), 50) << unreadable << ": unreadable text keeps the value";
}

TEST_F (EditBarFixture, ClearShowsTheDefaultsAndForgetsTheSamples)
{
    // Each value differs from its default, so a field that clear() missed would show it.
    auto sample = makeSample ({ { "rootNote", 70 }, { "loNote", 10 }, { "hiNote", 20 }, { "loVel", 5 }, { "hiVel", 6 } });
    bar.setSamples ({ sample });
    bar.clear();

    EXPECT_EQ (bar.rootNoteField.getValue(), 48);
    EXPECT_EQ (bar.lowNoteField.getValue(), 0);
    EXPECT_EQ (bar.highNoteField.getValue(), 127);
    EXPECT_EQ (bar.lowVelocityField.getValue(), 1);
    EXPECT_EQ (bar.highVelocityField.getValue(), 127);
    EXPECT_TRUE (bar.getSamples().isEmpty());

    // The field still accepts an edit after clear(), but no sample is left to receive it.
    bar.rootNoteField.setValue (60, juce::sendNotificationSync);
    EXPECT_EQ ((int) sample["rootNote"], 70);
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (EditBarFixture, PropertyChangesRefreshTheirField)
{
    auto sample = makeSample ({});
    bar.setSamples ({ sample });
    sample.setProperty ("hiVel", 50, nullptr);
    bar.valueTreePropertyChanged (sample, "hiVel");
    EXPECT_EQ (bar.highVelocityField.getValue(), 50);
    // The low end may go no higher than the refreshed high end of 50; its floor stays at velocity
    // 1.
    EXPECT_EQ (range (bar.lowVelocityField), juce::Range<double> (1, 50));
}

TEST_F (EditBarFixture, AnEndWrittenToSeveralSamplesNeverPassesTheirOtherEnd)
{
    // The shown sample's field cannot cross its other end; the others keep
    // their order too (a low note above the high note showed in the mapper as
    // one key and never sounded), also against an end they inherit.
    group.setProperty ("loNote", 65, nullptr);
    auto shown = makeSample ({ { "loNote", 48 }, { "hiNote", 59 }, { "loVel", 1 }, { "hiVel", 127 } });
    auto above = makeSample ({ { "loNote", 60 }, { "hiNote", 71 }, { "loVel", 100 }, { "hiVel", 127 } });
    // Has no loNote or loVel of its own: the low note of 65 comes from the group.
    auto inherits = makeSample ({ { "hiNote", "C5" }, { "hiVel", 20 } });

    bar.setSamples ({ shown, above, inherits });
    // 50 suits the shown sample, whose low note is 48. The others stop at their own low ends, 60
    // and the inherited 65.
    bar.highNoteField.setValue (50, juce::sendNotificationSync);
    EXPECT_EQ ((int) shown["hiNote"], 50);
    EXPECT_EQ ((int) above["hiNote"], 60);
    EXPECT_EQ ((int) inherits["hiNote"], 65);

    bar.setSamples ({ above, shown });
    // The edit above left the shown sample's high note at 50, so 58 is cut to 50 there, while the
    // other sample still has room up to 60.
    bar.lowNoteField.setValue (58, juce::sendNotificationSync);
    EXPECT_EQ ((int) above["loNote"], 58);
    EXPECT_EQ ((int) shown["loNote"], 50);

    bar.setSamples ({ shown, above });
    bar.highVelocityField.setValue (40, juce::sendNotificationSync);
    EXPECT_EQ ((int) above["hiVel"], 100);
    EXPECT_EQ ((int) shown["hiVel"], 40);

    // One edit, one undo step, whatever each sample received.
    bar.setSamples ({ shown, inherits });
    // Separates this edit from the earlier ones, so the undo below takes back this one alone.
    undo.beginNewTransaction();
    bar.lowVelocityField.setValue (30, juce::sendNotificationSync);
    EXPECT_EQ ((int) shown["loVel"], 30);
    // Its high velocity is 20, so the 30 is cut to 20.
    EXPECT_EQ ((int) inherits["loVel"], 20);
    undo.undo();
    EXPECT_EQ ((int) shown["loVel"], 1);
    // Undo removes the attribute again instead of leaving a default value behind.
    EXPECT_FALSE (inherits.hasProperty ("loVel"));
}
