#pragma once

#include <JuceHeader.h>

#include "shell/OBNumericInput.h"

// Helpers shared by the sample editor's field panels.
namespace OBSampleEditorFields
{
    // "C3 (60)": the note name with sharps and its octave (60 is C3), then
    // the number in brackets.
    juce::String noteText (double value);

    // A note name or a number; text that is neither keeps the current value.
    double noteValue (const juce::String& text, double currentValue);

    // Shows note names and reads names or numbers.
    void useNoteText (OBNumericInput&);

    // Reads typed text by its leading number ("-6", "+3", "250 frames");
    // text without one ("abc") keeps the value rather than setting 0.
    void useNumberText (OBNumericInput&);

    // (Both: a value typed into a field that already shows it is written
    // too, so that it reaches every selected sample; the field shows only
    // the first one's.)

    // A linear range of whole or stepped values; when the ends meet the high
    // end is moved by a tenth so that the slider never gets an empty range.
    juce::NormalisableRange<double> makeRange (double low, double high, double interval = 1.0);

    // A row of fields laid out side by side: flex-grow 1, at least 100 wide,
    // 1 pixel apart.
    juce::FlexBox makeRow (const juce::Array<juce::Component*>& items);

    // The samples are the same elements in the same order.
    bool sameSamples (const juce::Array<juce::ValueTree>& a, const juce::Array<juce::ValueTree>& b);

    // Sets the attribute on every sample, in order, through the undo manager,
    // without telling `excluded` (the panel making the change).
    void setOnSamples (const juce::Array<juce::ValueTree>& samples, const juce::Identifier& attribute,
                       const juce::var& value, juce::UndoManager* undoManager,
                       juce::ValueTree::Listener* excluded);
}
