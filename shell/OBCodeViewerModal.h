#pragma once

#include "shell/OBBackButton.h"
#include "instrument_ui/OBLabel.h"
#include "shell/OBModal.h"

class OBAudioProcessor;

// The current preset as XML text (without the per-instance attributes), in a
// read-only code editor with XML colouring. A snapshot taken when built.
// Escape, F11 and the back button close it.
class OBCodeViewerModal : public OBModal,
                          public juce::Button::Listener
{
public:
    explicit OBCodeViewerModal (OBAudioProcessor& processor);
    ~OBCodeViewerModal() override;

    void resized() override;
    void modalShown() override;
    bool keyPressed (const juce::KeyPress&) override;
    void buttonClicked (juce::Button*) override;

    juce::CodeDocument& getDocument() noexcept { return document; }
    juce::CodeEditorComponent& getCodeEditor() noexcept { return *codeEditor; }

    static constexpr float fontHeight = 18.0f;
    static constexpr float titleHeight = 20.0f;

    static juce::CodeEditorComponent::ColourScheme makeColourScheme();

private:
    OBAudioProcessor& processor;
    juce::CodeDocument document;
    juce::XmlTokeniser tokeniser;
    std::unique_ptr<juce::CodeEditorComponent> codeEditor;
    OBBackButton backButton;
    OBLabel title;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBCodeViewerModal)
};
