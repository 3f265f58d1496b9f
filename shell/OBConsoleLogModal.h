#pragma once

#include "shell/OBBackButton.h"
#include "instrument_ui/OBLabel.h"
#include "shell/OBModal.h"

// The log file as it was when the dialog was built, read-only. It does not
// follow lines logged later; a missing or unreadable file shows nothing.
class OBConsoleLogModal : public OBModal,
                          public juce::Button::Listener
{
public:
    // Shows the log file as it is now.
    OBConsoleLogModal();
    // Shows the given text instead (previews with a fixed content).
    explicit OBConsoleLogModal (const juce::String& logText);

    void resized() override;
    void buttonClicked (juce::Button*) override;

    const juce::TextEditor& getLogEditor() const noexcept { return log; }

    static constexpr int headerHeight = 36;
    static constexpr float titleHeight = 25.0f;
    static constexpr float logFontHeight = 15.0f;
    // The log's size before the dialog is laid out (about the editor's).
    static constexpr int provisionalLogWidth = 800, provisionalLogHeight = 300;

private:
    OBBackButton backButton;
    OBLabel title { "login", "LOGIN" }; // renamed "CONSOLE" when built
    juce::TextEditor log { "log" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBConsoleLogModal)
};
