#include "shell/OBWebLinkButton.h"

OBWebLinkButton::OBWebLinkButton()
{
    setColour (juce::TextButton::textColourOnId, juce::Colour (textColourOn));
    setColour (juce::TextButton::textColourOffId, juce::Colour (textColourOff));
}

void OBWebLinkButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Only the text: the look-and-feel gives it the underlined regular font.
    getLookAndFeel().drawButtonText (g, *this, highlighted, down);
}
