#pragma once

#include <JuceHeader.h>
#include <optional>

// The dialogs as the editor shows them, rendered off screen: the same classes
// and sizes, shown by a modal manager over its backdrop inside a host of the
// editor's size. Behind `ob-ui-shot --dialog KIND` and the dialogs' golden
// tests.
namespace OBShotDialogs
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
        int width = 812, height = 375;           // the host (editor) size
        float scale = 1.0f;
        juce::File preset;                       // the XML viewer's preset; the empty preset when not given
        std::optional<juce::String> consoleText; // the console's text instead of the log file's
        std::optional<juce::String> text;        // the message's, question's or text entry's label text instead of the sample one
    };

    // The host with the dialog shown; an invalid image and the reason in
    // `error` when the preset cannot be loaded or the size is unusable.
    juce::Image render (const Options& options, juce::String& error);
}
