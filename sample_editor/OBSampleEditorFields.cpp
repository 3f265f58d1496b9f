/*
 * Converts between what the sample editor's fields show and the values the samples hold, and
 * builds the ranges and rows that those fields use. The two set-up functions install text
 * conversions and a validity test on a field, so that typed text which is no value leaves the old
 * one in place. The sample functions compare a selection and write one attribute across it.
 */
#include "sample_editor/OBSampleEditorFields.h"

#include "model/OBValueHelpers.h"

#include <cmath>

namespace OBSampleEditorFields
{
    juce::String noteText (double value)
    {
        const auto note = (int) value;
        // The second remainder keeps the semitone within 0 to 11 for negative notes too. 61 gives
        // semitone 1 and octave (61 - 1) / 12 - 2 = 3; -1 gives semitone 11 and octave -3.
        const auto semitone = ((note % 12) + 12) % 12;
        const auto octave = (note - semitone) / 12 - 2;
        return juce::String (noteNames[(size_t) semitone]) + juce::String (octave)
             + " (" + juce::String (note) + ")";
    }

    double noteValue (const juce::String& text, double currentValue)
    {
        const auto trimmed = text.trim();

        // The field's own text ("C3 (60)") reads back as its number.
        const auto bracket = trimmed.indexOfChar ('(');
        // A bracket counts only after some other text, so "(60)" is taken whole, is neither number
        // nor name, and keeps the current value.
        const auto core = bracket > 0 ? trimmed.substring (bracket + 1).upToFirstOccurrenceOf (")", false, false).trim()
                                      : trimmed;

        if (core.isEmpty())
            return currentValue;

        const auto isNumber = core.containsOnly ("-+0123456789") && core.containsAnyOf ("0123456789");
        const auto note = parseNoteNumber (core);

        // Anything else must be a note name ("C#3", "a3"): text such as "H7" or
        // "?" reads as 0 in the number reader, and would set the note to C-2.
        const auto isName = core.substring (0, 1).containsAnyOf ("abcdefgABCDEFG");

        // Negative results are refused as well, so typing "-5" changes nothing.
        if (! (isNumber || isName) || note < 0)
            return currentValue;

        return (double) note;
    }

    void useNoteText (OBNumericInput& field)
    {
        auto* slider = &field.getValueField();
        field.setTextFromValueFunction ([] (double v) { return noteText (v); });
        field.setValueFromTextFunction ([slider] (const juce::String& text)
                                        { return noteValue (text, slider->getValue()); });
        // noteValue() hands back the current value when it refuses a text. Giving it NaN as that
        // value makes a refusal recognisable, since no note is NaN.
        slider->isValueText = [] (const juce::String& text)
                              { return ! std::isnan (noteValue (text, std::nan (""))); };
    }

    void useNumberText (OBNumericInput& field)
    {
        OBNumericInput::keepValueOnTextWithoutNumber (field.getValueField());
        field.getValueField().isValueText = OBNumericInput::holdsNumber;
    }

    juce::NormalisableRange<double> makeRange (double low, double high, double interval)
    {
        // Reversed ends are caught too: 5 to 3 becomes 5 to 5.1.
        if (high <= low)
            high = low + 0.1;

        return { low, high, interval };
    }

    juce::FlexBox makeRow (const juce::Array<juce::Component*>& items)
    {
        juce::FlexBox row;
        row.flexDirection = juce::FlexBox::Direction::row;

        for (int i = 0; i < items.size(); ++i)
        {
            auto item = juce::FlexItem (*items.getUnchecked (i)).withFlex (1.0f).withMinWidth (100.0f);

            // The gap is a right margin, left off the last field so that the row reaches its full
            // width.
            if (i < items.size() - 1)
                item = item.withMargin ({ 0.0f, 1.0f, 0.0f, 0.0f });

            row.items.add (item);
        }

        return row;
    }

    bool sameSamples (const juce::Array<juce::ValueTree>& a, const juce::Array<juce::ValueTree>& b)
    {
        if (a.size() != b.size())
            return false;

        for (int i = 0; i < a.size(); ++i)
            if (a.getReference (i) != b.getReference (i))
                return false;

        return true;
    }

    void setOnSamples (const juce::Array<juce::ValueTree>& samples, const juce::Identifier& attribute,
                       const juce::var& value, juce::UndoManager* undoManager,
                       juce::ValueTree::Listener* excluded)
    {
        // The loop variable is a copy of the handle, not of the element, so the write reaches the
        // shared sample.
        for (auto sample : samples)
            sample.setPropertyExcludingListener (excluded, attribute, value, undoManager);
    }
}
