/*
 * Paints a toggle surface with two centred lines of text, bold above plain. The setters store a
 * text and ask for a repaint; fonts and positions are worked out afresh in each paint from the
 * current size and look-and-feel.
 */
#include "shell/OBDualTextButton.h"

#include "instrument_ui/OBLookAndFeel.h"

#include <cmath>

OBDualTextButton::OBDualTextButton() : juce::Button ({}) {}

void OBDualTextButton::setMainText (const juce::String& text)
{
    mainText = text;
    repaint();
}

void OBDualTextButton::setSecondaryText (const juce::String& text)
{
    secondaryText = text;
    repaint();
}

void OBDualTextButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    OBLookAndFeel::drawToggleSurface (g, *this, highlighted, down);
    auto& lf = getLookAndFeel();

    const auto width = getWidth();
    const auto height = getHeight();
    if (width <= 2)
        return;

    // Both faces resolved through this button's look-and-feel, so that the
    // bold line is the bold of the same family.
    const auto fontHeight = juce::jmin (0.6f * (float) height, 16.0f);
    auto resolve = [&lf, fontHeight] (juce::Font request)
    {
        // Without a typeface from the look-and-feel the requested font is used as it is.
        if (auto typeface = lf.getTypefaceForFont (request))
            return juce::Font (typeface).withHeight (fontHeight);
        return request;
    };
    const auto plain = resolve (juce::Font (fontHeight));
    const auto bold = resolve (juce::Font (fontHeight, juce::Font::bold));

    g.setColour (isEnabled() ? juce::Colours::white : juce::Colours::white.withMultipliedAlpha (0.5f));

    // Rounded half to even.
    const auto lineHeight = (int) std::nearbyint (0.6f * plain.getHeight());

    // At a height of 40 the font is 16 high and lineHeight is 10 (9.6 rounded), so the main line
    // covers 6 to 16 and the secondary one 25 to 35.
    g.setFont (bold);
    g.drawFittedText (mainText, 1, height / 2 - lineHeight - 4, width - 2, lineHeight, juce::Justification::centred, 2);
    g.setFont (plain);
    g.drawFittedText (secondaryText, 1, height / 2 + lineHeight / 2, width - 2, lineHeight, juce::Justification::centred, 2);
}
