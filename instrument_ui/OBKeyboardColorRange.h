#pragma once

#include <JuceHeader.h>

#include <array>
#include <functional>
#include <vector>

class OBMidiKeyboardComponent;

// One colour range of a preset's `keyboard` element (a `color` child of
// `ui`/`keyboard`), as read: the notes loNote..hiNote inclusive tinted in an
// ARGB colour while the range is enabled. A missing note reads as -1: a range
// without either note, or without its high note, covers nothing, while one
// without only its low note (or with a note name that reads as -1, such as a
// flat) reaches down to note 0. A missing colour, or the text "00FFFFFF", is
// no tint.
//
// Message thread only.
class OBKeyboardColorRange
{
public:
    static constexpr juce::uint32 untinted = 0x00ffffffu;
    // Keys that some sample covers, when the preset declares no ranges.
    static constexpr juce::uint32 mappedNoteColour = 0xffadd8e6u;

    explicit OBKeyboardColorRange (const juce::ValueTree& colorElement);

    bool covers (int note) const noexcept { return enabled && lowNote <= note && note <= highNote; }

    int lowNote = -1;
    int highNote = -1;
    juce::Colour colour { untinted };
    bool enabled = true;
    juce::ValueTree element;

    //==============================================================================
    using NoteMappedQuery = std::function<bool (int note)>;

    // The tint of a key: the first covering range in document order; without
    // any ranges, light blue for a note that a sample covers.
    static juce::Colour colourForNote (int note, const std::vector<OBKeyboardColorRange>& ranges,
                                       const NoteMappedQuery& isNoteMapped);

    // Reads the ranges of a preset's `ui` element, creating its missing
    // `keyboard` child through the undo manager (an undoable edit), writes the
    // 128 tints into the keyboard and repaints it. Returns the ranges read.
    static std::vector<OBKeyboardColorRange> refreshKeyboard (OBMidiKeyboardComponent& keyboard, juce::ValueTree ui,
                                                              juce::UndoManager* undoManager,
                                                              const NoteMappedQuery& isNoteMapped);
};
