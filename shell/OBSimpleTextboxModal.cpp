/*
 * Asks for one line of text and reports the answer through a callback. The buttons and the Return
 * key all end in answer, which calls back first and then dismisses the dialog. Escape takes
 * another path, straight to the manager, and does not call answer.
 */
#include "shell/OBSimpleTextboxModal.h"
#include "processor/OBLogger.h"
#include "shell/OBEmbeddedFonts.h"

OBSimpleTextboxModal::OBSimpleTextboxModal (const juce::String& labelText, const juce::String& hint,
                                            const juce::String& initialText, Callback onAnswer)
    : callback (std::move (onAnswer))
{
    setPanelColour (darkPanelColour, panelAlpha);
    label.setText (labelText, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (label);

    okButton.addListener (this);
    addAndMakeVisible (okButton);
    cancelButton.addListener (this);
    // Added hidden, so that showCancelButton alone decides whether it appears.
    addChildComponent (cancelButton);
    cancelButton.setVisible (showCancelButton);

    editor.setMultiLine (false);
    editor.setFont (obEmbeddedFont (OBEmbeddedFonts::regular, editorFontHeight));
    editor.setTextToShowWhenEmpty (hint, juce::Colour (hintColour));
    if (initialText.isNotEmpty())
        editor.setText (initialText, false);
    editor.addListener (this);
    addAndMakeVisible (editor);
}

OBSimpleTextboxModal::~OBSimpleTextboxModal()
{
    OBLogger::logDebug ("OBSimpleTextboxModal got destroyed");
}

void OBSimpleTextboxModal::resized()
{
    const int w = getWidth(), h = getHeight();
    label.setBounds (7, 7, w - 14, 33);
    editor.setBounds (10, 35, w - 20, 28);
    cancelButton.setBounds (w - 90, h - 40, 80, 30);
    // At 300 by 110, OK spans x 120 to 200 and Cancel 210 to 290, both at y 70.
    okButton.setBounds (w - 180, h - 40, 80, 30);
}

void OBSimpleTextboxModal::modalShown()
{
    grabFocusWhenShown (editor);
}

void OBSimpleTextboxModal::buttonClicked (juce::Button* button)
{
    answer (button == &okButton);
}

void OBSimpleTextboxModal::textEditorReturnKeyPressed (juce::TextEditor&)
{
    answer (true);
}

void OBSimpleTextboxModal::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    // The focused editor receives the key first, so it has to be passed on from here.
    escapeToManager();
}

void OBSimpleTextboxModal::answer (bool accepted)
{
    // Keeps the editor and the callback alive to the end, even if the callback itself closes this
    // dialog.
    const auto self = keepAlive();
    if (callback != nullptr)
        callback (accepted, accepted ? editor.getText() : juce::String());
    dismissSelf();
}
