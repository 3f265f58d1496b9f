/*
 * Draws the shared toggle surface, then the button text, and strokes the one-pixel frame last so
 * neither covers it.
 */
#include "shell/OBOutlineButton.h"

#include "instrument_ui/OBLookAndFeel.h"

void OBOutlineButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    OBLookAndFeel::drawToggleSurface (g, *this, highlighted, down);
    getLookAndFeel().drawButtonText (g, *this, highlighted, down);

    g.setColour (findColour (outlineColourId));
    g.drawRect (getLocalBounds().toFloat(), 1.0f);
}
