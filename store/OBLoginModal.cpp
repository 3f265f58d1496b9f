#include "store/OBLoginModal.h"
#include "processor/OBLogger.h"

OBLoginModal::OBLoginModal (OBAudioProcessor&, OBOnlineManager&, bool isWelcomeFlow)
    : welcomeFlow (isWelcomeFlow)
{
    setPanelColour (lightPanelColour, panelAlpha);
    message.setText (notAvailableText, juce::dontSendNotification);
    message.setJustificationType (juce::Justification::centred);
    message.setColour (juce::Label::textColourId, titleColour());
    message.fixedFontHeight = 16.0f;
    message.updateFont();
    addAndMakeVisible (message);

    okButton.addListener (this);
    addAndMakeVisible (okButton);
}

OBLoginModal::~OBLoginModal()
{
    OBLogger::logDebug ("OBLoginModal got destroyed");
}

void OBLoginModal::resized()
{
    const int w = getWidth(), h = getHeight();
    message.setBounds (10, 10, w - 20, h - 60);
    okButton.setBounds ((w - 100) / 2, h - 45, 100, 30);
}

void OBLoginModal::buttonClicked (juce::Button*)
{
    const auto self = keepAlive();
    dismissSelf();
}
