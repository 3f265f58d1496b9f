#include "shell/OBSimpleMessageModal.h"
#include "processor/OBLogger.h"

namespace
{
    // More than the box shows even at its smallest text. A longer message (a
    // server's whole error page, megabytes of it) is cut to this: the label's
    // fitting lays out every character, line by line, before it shows the
    // first few, and held the message thread for minutes.
    constexpr int longestShownMessage = 2000;
}

OBSimpleMessageModal::OBSimpleMessageModal (const juce::String& message)
{
    setPanelColour (darkPanelColour, panelAlpha);
    label.setText (message.length() > longestShownMessage ? message.substring (0, longestShownMessage) + "..." : message,
                   juce::dontSendNotification);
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
