/*
 * Draws a label's text as a filled path, level or turned by a quarter, and keeps that path between
 * paints. paint gathers everything the layout depends on into a key, and getTextPath lays the text
 * out again only when the key has changed. addFittedText places the glyphs and shortens text with
 * line breaks that is too tall for its box. The font comes from updateFont, which applies a fixed
 * height if there is one; otherwise fitFontToHeight derives the height from the label's.
 */
#include "instrument_ui/OBLabel.h"

#include "shell/OBEmbeddedFonts.h"

#include <cmath>

namespace
{
    float clampFontHeight (float height)
    {
        return juce::jlimit (OBLabel::minimumFontHeight, OBLabel::maximumFontHeight, height);
    }

    bool nearlyEqual (float a, float b)
    {
        // The tolerance grows with the values, so rounding noise in a large height does not count
        // as a change.
        return std::abs (a - b) <= std::numeric_limits<float>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
    }
}

void OBLabel::addFittedText (juce::GlyphArrangement& glyphs, const juce::Font& font, const juce::String& text, float x,
                             float y, float width, float height, juce::Justification justification, int maximumLines,
                             float minimumHorizontalScale)
{
    if (! text.containsAnyOf ("\r\n"))
    {
        glyphs.addFittedText (font, text, x, y, width, height, justification, maximumLines, minimumHorizontalScale);
        return;
    }

    // The framework lays out a text with line breaks whole, centred on the
    // box however tall it is: a longer one ran past the box, and a centred
    // one lost its first lines above it. What fits keeps that layout.
    juce::GlyphArrangement lines;
    // A trial layout in an arrangement of its own, so the caller's glyphs are neither measured nor
    // moved with it.
    lines.addJustifiedText (font, text, x, y, width, justification);
    if (lines.getNumGlyphs() == 0 || lines.getBoundingBox (0, -1, false).getHeight() <= height)
    {
        glyphs.addFittedText (font, text, x, y, width, height, justification, maximumLines, minimumHorizontalScale);
        return;
    }

    // Otherwise the lines that fit from the top, the last one ending in "...".
    const auto lineHeight = font.getHeight();
    const auto firstBaseline = lines.getGlyph (0).getBaselineY();
    const auto lastBaseline = firstBaseline + lineHeight * (float) (juce::jmax (1, maximumLines) - 1);
    int lastLineStart = lines.getNumGlyphs();
    juce::String lastLine;
    for (int i = 0; i < lines.getNumGlyphs(); ++i)
    {
        const auto& glyph = lines.getGlyph (i);
        if (glyph.getBaselineY() > lastBaseline + 0.5f * lineHeight)
            break;
        if (glyph.getBaselineY() < lastBaseline - 0.5f * lineHeight)
            continue;
        lastLineStart = juce::jmin (lastLineStart, i);
        if (glyph.getCharacter() != '\r' && glyph.getCharacter() != '\n')
            lastLine += juce::String::charToString (glyph.getCharacter());
    }
    // Drops the last line that fits together with all that follows it; the last line is then added
    // again in its shortened form.
    if (lastLineStart < lines.getNumGlyphs())
        lines.removeRangeOfGlyphs (lastLineStart, -1);

    const auto cutStart = lines.getNumGlyphs();
    // The dots are added even when the line itself would fit, since they stand for the lines left
    // out. A line that is too wide is cut to the width as well.
    lines.addCurtailedLineOfText (font, lastLine.trimEnd() + "...", x, lastBaseline, width, true);
    const auto cut = lines.getBoundingBox (cutStart, -1, false);
    auto dx = x - cut.getX();
    if (justification.testFlags (juce::Justification::horizontallyCentred))
        dx += (width - cut.getWidth()) * 0.5f;
    else if (justification.testFlags (juce::Justification::right))
        dx += width - cut.getWidth();
    lines.moveRangeOfGlyphs (cutStart, -1, dx, 0.0f);

    const auto all = lines.getBoundingBox (0, -1, false);
    // addJustifiedText takes y as the first baseline, so the block starts above the box. This
    // brings its top to y, then shares out the spare height: a block 42 high in a box of 50 moves
    // down 4 when centred.
    auto dy = y - all.getY();
    if (justification.testFlags (juce::Justification::verticallyCentred))
        dy += (height - all.getHeight()) * 0.5f;
    else if (justification.testFlags (juce::Justification::bottom))
        dy += height - all.getHeight();
    lines.moveRangeOfGlyphs (0, -1, 0.0f, dy);

    glyphs.addGlyphArrangement (lines);
}

OBLabel::OBLabel (const juce::String& componentName, const juce::String& labelText)
    : juce::Label (componentName, labelText)
{
    updateFont();
}

OBLabel::~OBLabel() = default;

void OBLabel::updateFont()
{
    // Stays in use when there is no embedded fonts instance.
    juce::Font font (juce::Font (14.0f));

    if (auto* fonts = OBEmbeddedFonts::getInstance())
    {
        font = fonts->getFontForWeight (weight);
        font.setUnderline (false);
    }

    if (fixedFontHeight > 0.0f)
    {
        const auto height = clampFontHeight (fixedFontHeight);
        if (! nearlyEqual (font.getHeight(), height))
            font.setHeight (height);
    }

    if (font != getFont())
    {
        setFont (font);
        repaint();
    }

    fontReady = true;
}

void OBLabel::fitFontToHeight()
{
    if (fixedFontHeight > 0.0f)
        return;

    const auto height = (float) getHeight();
    // The width plays no part, so a change of width alone keeps the font.
    if (height == lastFittedHeight)
        return;

    lastFittedHeight = height;
    // A label 40 high asks for a font height of 24, before the limits are applied.
    setFont (getFont().withHeight (clampFontHeight (juce::jmin (maximumAutomaticHeight, 0.6f * height))));
}

void OBLabel::resized()
{
    if (! fontReady)
        updateFont();

    fitFontToHeight();
}

bool OBLabel::TextLayoutKey::operator== (const TextLayoutKey& other) const
{
    // Plain numbers are compared before the font and the text, so most changes of size are found
    // cheaply. A field added to the key must be compared here too, or a change in it would go on
    // showing the old path.
    return width == other.width && height == other.height && orientation == other.orientation
        && justification == other.justification && minimumHorizontalScale == other.minimumHorizontalScale
        && border == other.border && font == other.font && text == other.text;
}

const juce::Path& OBLabel::getTextPath (const TextLayoutKey& key)
{
    // The reference is to the member itself, so a later call with another key changes the path
    // behind it.
    if (textPathValid && key == textPathKey)
        return textPath;

    // createPath adds to the path it is given, so the old outlines must go first.
    textPath.clear();
    const auto fontHeight = key.font.getHeight();

    // Fitted text in a box as tall as `boxHeight`, as many lines as fit,
    // squeezed no narrower than the label's minimum horizontal scale (0: the
    // framework's default).
    auto layOut = [&] (int x, int y, int boxWidth, int boxHeight)
    {
        juce::GlyphArrangement glyphs;
        addFittedText (glyphs, key.font, key.text, (float) x, (float) y, (float) boxWidth, (float) boxHeight,
                       key.justification, juce::jmax (1, (int) ((float) boxHeight / fontHeight)), key.minimumHorizontalScale);
        glyphs.createPath (textPath);
    };

    const auto& border = key.border;
    const auto textArea = border.subtractedFrom (juce::Rectangle<int> (key.width, key.height));

    if (key.orientation == horizontal)
    {
        layOut (border.getLeft(), border.getTop(), textArea.getWidth(), textArea.getHeight());
    }
    else if (key.orientation == verticalUpward || key.orientation == verticalDownward)
    {
        // Laid out in the transposed box, then turned about the centre and
        // moved back so that the text lies inside the label's own bounds.
        layOut (border.getTop(), border.getLeft(), textArea.getHeight(), textArea.getWidth());

        // Example: a label 20 wide and 100 high lays its text out in a box of 100 by 20, centred
        // on (50, 10). Turned upward about the label's centre (10, 50), that point lands on (-30,
        // 10); the shift of (100 - 20) / 2 = 40 on both axes brings it to (10, 50). Turned
        // downward it lands on (50, 90), hence the opposite sign.
        const auto upward = key.orientation == verticalUpward;
        const auto angle = upward ? -juce::MathConstants<float>::halfPi : juce::MathConstants<float>::halfPi;
        const auto shift = ((float) key.height - (float) key.width) * 0.5f * (upward ? 1.0f : -1.0f);

        textPath.applyTransform (juce::AffineTransform::rotation (angle, (float) key.width * 0.5f, (float) key.height * 0.5f)
                                     .translated (shift, shift));
    }

    textPathKey = key;
    textPathValid = true;
    return textPath;
}

void OBLabel::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::Label::backgroundColourId));

    // While the label is being edited its text editor shows the text, so drawing it here as well
    // would put it on screen twice.
    if (! isBeingEdited())
    {
        const auto alphaFactor = isEnabled() ? 1.0f : 0.5f;
        // The colours are not part of the key: the path holds only shapes, so a new colour or a
        // disabled label reuses it.
        const auto textColour = findColour (juce::Label::textColourId).withMultipliedAlpha (alphaFactor);
        const auto outlineColour = findColour (juce::Label::outlineColourId).withMultipliedAlpha (alphaFactor);

        auto& lf = getLookAndFeel();
        const auto font = lf.getLabelFont (*this);
        const auto border = lf.getLabelBorderSize (*this);
        // The key is built afresh from the label's present state on each paint, so no setter has
        // to mark the kept path as out of date.
        const auto& textPath = getTextPath ({ getText(), font, getJustificationType(), getMinimumHorizontalScale(),
                                              border, getWidth(), getHeight(), orientation });

        if (! g.getClipBounds().isEmpty() && ! textPath.isEmpty())
        {
            g.setColour (textColour);
            g.fillPath (textPath);
        }

        g.setColour (outlineColour);
    }
    else if (isEnabled())
    {
        g.setColour (findColour (juce::Label::outlineColourId));
    }

    g.drawRect (getLocalBounds().toFloat(), 1.0f);
}
