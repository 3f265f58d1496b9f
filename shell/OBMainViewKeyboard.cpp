/*
 * Runs the caller's query over the 128 MIDI notes and hands the lowest and highest mapped one to
 * the keyboard, which does the scrolling.
 */
#include "shell/OBMainViewKeyboard.h"

#include "instrument_ui/OBMidiKeyboardComponent.h"

namespace OBMainViewKeyboard
{
std::pair<int, int> findMappedRange (const NoteMappedQuery& isNoteMapped)
{
    int lowest = -1, highest = -1;
    if (isNoteMapped != nullptr)
        for (int note = 0; note < 128; ++note)
            if (isNoteMapped (note))
            {
                // Notes come in rising order: hits at 36, 40 and 60 give { 36, 60 }.
                if (lowest < 0)
                    lowest = note;
                highest = note;
            }
    return { lowest, highest };
}

void scrollToMappedNotes (OBMidiKeyboardComponent& keyboard, const NoteMappedQuery& isNoteMapped)
{
    const auto [lowest, highest] = findMappedRange (isNoteMapped);
    keyboard.showNoteRange (lowest, highest);
}
}
