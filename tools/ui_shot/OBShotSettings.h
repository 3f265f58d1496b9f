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
        preferences  // the preferences dialog at its first tab
    };

    // "midi", "midi-mpe", "velocity", "mpe", "preferences".
    std::optional<Screen> parseScreen (const juce::String& name);
    juce::StringArray screenNames();

    struct Options
    {
        Screen screen = Screen::midi;
        int width = 812, height = 375; // the host (editor) size
        float scale = 1.0f;
    };

    // Switches MPE as the screen needs (through the processor, which saves
    // its settings file), opens the dialog at the screen's tab and renders
    // the host. An invalid image and the reason in `error` for an unusable size.
    juce::Image render (const Options&, OBAudioProcessor&, juce::String& error);
}
