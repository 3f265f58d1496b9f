#pragma once

#include <functional>
#include "instrument_ui/OBLabel.h"
#include "shell/OBModal.h"

// A one-line text entry with "OK" and "Cancel". "OK" or Return (also with an
// empty text) answers (true, text); "Cancel" answers (false, ""). The editor
// takes the keyboard focus when the dialog is shown.
class OBSimpleTextboxModal : public OBModal,
                             public juce::Button::Listener,
                             public juce::TextEditor::Listener
{
public:
    using Callback = std::function<void (bool, const juce::String&)>;

    // The editor starts with `initialText` and shows `hint` in grey while empty.
    OBSimpleTextboxModal (const juce::String& labelText, const juce::String& hint,
                          const juce::String& initialText, Callback callback);
    ~OBSimpleTextboxModal() override;

    void resized() override;
    void modalShown() override;

    void buttonClicked (juce::Button*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;

    // The size its callers show it at.
    static constexpr int defaultWidth = 300, defaultHeight = 110;
    static constexpr juce::uint32 hintColour = 0xff808080;
    static constexpr float editorFontHeight = 16.0f;

private:
    void answer (bool accepted);

    OBLabel label;
    juce::TextButton okButton { "OK" };
    bool showCancelButton = true;
    juce::TextButton cancelButton { "Cancel" };
    juce::TextEditor editor;
    Callback callback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSimpleTextboxModal)
};
