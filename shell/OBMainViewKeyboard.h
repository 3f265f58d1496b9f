#pragma once

#include <JuceHeader.h>

#include <functional>

class OBMidiKeyboardComponent;

// The main view's keyboard after a preset load. Message thread only.
namespace OBMainViewKeyboard
{
    using NoteMappedQuery = std::function<bool (int note)>;

    // The lowest and highest of the notes 0 .. 127 that a sample covers;
    // { -1, -1 } when none does.
    std::pair<int, int> findMappedRange (const NoteMappedQuery& isNoteMapped);

    // Scrolls the keyboard so that the mapped notes sit in the middle of the
    // visible keys (or begin at the lowest when they do not fit); nothing
    // when the lowest and highest mapped notes are the same.
    void scrollToMappedNotes (OBMidiKeyboardComponent&, const NoteMappedQuery& isNoteMapped);
}
