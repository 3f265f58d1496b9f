#include "shell/OBOutlineButton.h"

void OBOutlineButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lf = getLookAndFeel();
    lf.drawButtonBackground (g, *this,
                             findColour (getToggleState() ? juce::TextButton::buttonOnColourId
                                                          : juce::TextButton::buttonColourId),
                             highlighted, down);
    lf.drawButtonText (g, *this, highlighted, down);

    g.setColour (findColour (outlineColourId));
    g.drawRect (getLocalBounds().toFloat(), 1.0f);
}
