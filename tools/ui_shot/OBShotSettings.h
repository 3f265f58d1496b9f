#pragma once

#include <JuceHeader.h>
#include <optional>

class OBAudioProcessor;

// The settings dialogs as the editor shows them, rendered off screen: one
// tab inside its dialog, shown by a modal manager over its backdrop inside a
// host of the editor's size, on a real processor. Behind
// `ob-ui-shot --screen NAME` and the settings screens' golden tests.
namespace OBShotSettings
{
    enum class Screen
    {
        midi,        // "Main" with MPE off
        midiMpe,     // "Main" with MPE on
        velocity,
        mpe,
        preferences, // the preferences dialog at its first tab
        general,     // the same, named for its tab
        engine,      // "Engine" in automatic mode
        engineRam,   // "Engine" set by hand to memory
        engineDisk   // "Engine" set by hand to disk streaming
    };

    // "midi", "midi-mpe", "velocity", "mpe", "preferences", "general",
    // "engine", "engine-ram", "engine-disk".
    std::optional<Screen> parseScreen (const juce::String& name);
    juce::StringArray screenNames();

    struct Options
    {
        Screen screen = Screen::midi;
        int width = 812, height = 375; // the host (editor) size
        float scale = 1.0f;
    };

    // Switches MPE or the engine mode as the screen needs (through the
    // processor, which saves its settings file), opens the dialog at the screen's tab and renders
    // the host. An invalid image and the reason in `error` for an unusable size.
    juce::Image render (const Options&, OBAudioProcessor&, juce::String& error);
}
