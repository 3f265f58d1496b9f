#pragma once

#include <JuceHeader.h>
#include <optional>

// Renders one of the small dialogs off screen, over the modal backdrop inside
// a host of the editor's size, exactly as the editor would show it: the same
// classes, sizes and modal manager. Used by the screenshot tool and by the
// golden-image tests; needs no display.
namespace OBDialogShot
{
    enum class Kind
    {
        message,
        question,
        textbox,
        about,
        console,
        xml,
        messageOverQuestion // a message stacked over a question
    };

    // "message", "question", "textbox", "about", "console", "xml",
    // "message-over-question".
    std::optional<Kind> parseKind (const juce::String& name);
    juce::StringArray kindNames();

    struct Options
    {
        Kind kind = Kind::message;
        int width = 812, height = 375;  // the host (editor) size
        juce::File preset;              // the XML viewer's preset; the default preset when empty
        std::optional<juce::String> consoleText; // the console's text instead of the log file's
    };

    // The host with the dialog shown, as an image of the host's size; an
    // invalid image and the reason in `error` when the preset cannot be loaded
    // or the size is unusable.
    juce::Image render (const Options& options, juce::String& error);
}
