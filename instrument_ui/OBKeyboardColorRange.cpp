/*
 * Turns the `color` children of a preset's keyboard element into one tint for each of the 128 MIDI
 * notes. refreshKeyboard reads the children into range objects, asks colourForNote about every
 * note and stores the answers in the keyboard component. The mapped-note query counts only when
 * there are no ranges at all, so even a single disabled range turns the light blue off.
 */
#include "instrument_ui/OBKeyboardColorRange.h"

#include "instrument_ui/OBMidiKeyboardComponent.h"
#include "model/OBIdentifiers.h"
#include "model/OBPresetValues.h"

namespace id = OBIdentifiers;

OBKeyboardColorRange::OBKeyboardColorRange (const juce::ValueTree& colorElement)
    : lowNote (OBPresetValues::getNote (colorElement, id::loNote, -1)),
      highNote (OBPresetValues::getNote (colorElement, id::hiNote, -1)),
      enabled (OBPresetValues::getBoolean (colorElement, id::enabled, true)),
      element (colorElement)
{
    const auto text = colorElement.getProperty (id::color);
    if (! text.isVoid() && text.toString() != "00FFFFFF")
        colour = OBPresetValues::toColour (text, juce::Colour (untinted));
}

juce::Colour OBKeyboardColorRange::colourForNote (int note, const std::vector<OBKeyboardColorRange>& ranges,
                                                  const NoteMappedQuery& isNoteMapped)
{
    if (ranges.empty())
        return juce::Colour (isNoteMapped != nullptr && isNoteMapped (note) ? mappedNoteColour : untinted);

    // With ranges 36..60 and 48..72 in that order, note 50 takes the first one's colour. A
    // covering range without a colour also ends the search, so it hides the tint of a later range.
    for (const auto& range : ranges)
        if (range.covers (note))
            return range.colour;

    return juce::Colour (untinted);
}

std::vector<OBKeyboardColorRange> OBKeyboardColorRange::refreshKeyboard (OBMidiKeyboardComponent& keyboard, juce::ValueTree ui,
                                                                         juce::UndoManager* undoManager,
                                                                         const NoteMappedQuery& isNoteMapped)
{
    // Stays empty for an invalid `ui` tree, and the keys then show the mapped notes.
    std::vector<OBKeyboardColorRange> ranges;

    if (ui.isValid())
    {
        const auto keyboardElement = ui.getOrCreateChildWithName (id::keyboard, undoManager);
        for (const auto& child : keyboardElement)
            if (child.hasType (id::color))
                ranges.emplace_back (child);
    }

    for (int note = 0; note < 128; ++note)
        keyboard.noteColours[(size_t) note] = colourForNote (note, ranges, isNoteMapped);

    keyboard.repaint();
    return ranges;
}
