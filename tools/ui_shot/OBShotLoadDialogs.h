#pragma once

#include <JuceHeader.h>

// The dialogs of the load road as the editor shows them (same classes, sizes
// and stacking), over the modal backdrop in a host of the editor's size.
// Reached through `ob-ui-shot --dialog NAME` and used by their golden tests.
namespace OBShotLoadDialogs
{
    // "loading", "minversion", "choose-preset", "choose-library", "welcome",
    // "location", "missing-library".
    juce::StringArray kindNames();
    bool isKind (const juce::String& name);

    struct Options
    {
        juce::String kind;
        int width = 812, height = 375; // the host (editor) size
        float scale = 1.0f;
        // For "loading": a preset loaded for real, the dialog shown at the
        // end of the load; without one the dialog shows a load under way.
        juce::File preset;
    };

    // The host with the dialog shown; an invalid image and the reason in
    // `error` when the kind is unknown, the size unusable or the load never ends.
    juce::Image render (const Options& options, juce::String& error);
}
