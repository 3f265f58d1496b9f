#pragma once

#include <JuceHeader.h>

// The note-sequence dialogs as the editor shows them, over the modal
// backdrop in a host of the editor's size: "sequences" (the sequence manager
// on a preset's sequences, optionally with rows selected) and "midi-import"
// (the import settings over it). Reached through `ob-ui-shot --dialog NAME`
// and used by their golden tests.
namespace OBShotSequenceDialogs
{
    juce::StringArray kindNames();
    bool isKind (const juce::String& name);

    struct Options
    {
        juce::String kind;
        int width = 812, height = 375;
        float scale = 1.0f;
        juce::File preset;         // the preset whose sequences are listed; none: an empty list
        juce::Array<int> selected; // rows selected in the list
    };

    juce::Image render (const Options& options, juce::String& error);
}
