#include "shell/OBSimpleMessageModal.h"
#include "processor/OBLogger.h"

OBSimpleMessageModal::OBSimpleMessageModal (const juce::String& message)
{
    setPanelColour (darkPanelColour, panelAlpha);
    label.setText (message, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (label);

    okButton.addListener (this);
    addAndMakeVisible (okButton);
}

OBSimpleMessageModal::~OBSimpleMessageModal()
{
    OBLogger::logDebug ("OBSimpleMessageModal got destroyed");
}

void OBSimpleMessageModal::resized()
{
    const int w = getWidth(), h = getHeight();
    label.setBounds (10, 10, w - 20, h - 60);
    okButton.setBounds ((w - 100) / 2, h - 45, 100, 30);
}

void OBSimpleMessageModal::buttonClicked (juce::Button*)
{
    const auto self = keepAlive();
    dismissSelf();
}

bool OBSimpleMessageModal::keyPressed (const juce::KeyPress& key)
{
    // The panel holds the keys when the message is shown, so a Return would
    // otherwise do nothing until Tab had reached the button.
    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        buttonClicked (&okButton);
        return true;
    }
    return OBModal::keyPressed (key);
}
