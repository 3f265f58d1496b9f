/*
 * Draws the framework's stock controls in a flat style on top of its version-4 look: buttons,
 * menus, combo boxes, sliders, tabs, tooltips and the text boxes of alerts. The constructor loads
 * a colour table into the look; the drawing methods then look colours up through findColour and
 * mostly fade them for disabled controls. Buttons and combo boxes share one rule that turns a
 * control's height into a font height. The drawing methods keep no state between calls. A separate
 * desktop focus listener moves the keyboard into the text box of an alert when the alert first
 * gets the focus.
 */
#include "instrument_ui/OBLookAndFeel.h"

#include "instrument_ui/OBImageButton.h"
#include "instrument_ui/OBSlider.h"
#include "shell/OBEmbeddedFonts.h"
#include "shell/OBFallbackTypeface.h"
#include "shell/OBTextButton.h"
#include "shell/OBWebLinkButton.h"

namespace
{
    // The height is held to the same limits as OBLabel's fonts, so a control that has not been
    // given a size yet (height 0) still asks for a font of 0.1 and not of zero.
    juce::Font embeddedFont (int weight, float height)
    {
        return obEmbeddedFont (weight, juce::jlimit (0.1f, 10000.0f, height));
    }

    // The framework's alert windows give their text boxes the combo boxes'
    // outline colour, which this look makes transparent. (An alert's text
    // blocks are read-only text boxes that show no field.)
    bool isAlertWindowField (const juce::TextEditor& editor)
    {
        // The box must be a direct child of the alert; an editor nested deeper is drawn as an
        // ordinary one.
        return dynamic_cast<const juce::AlertWindow*> (editor.getParentComponent()) != nullptr
            && ! editor.isReadOnly();
    }

    // The alpha a disabled slider's colours are drawn with.
    juce::Colour sliderColour (const juce::Slider& slider, int colourId)
    {
        auto colour = slider.findColour (colourId);
        // The alpha is multiplied, not replaced, so a colour that is already transparent stays
        // invisible when the slider is disabled.
        return slider.isEnabled() ? colour : colour.withMultipliedAlpha (0.5f);
    }
}

// Built on the first call and shared from then on. Values are ARGB with the alpha in the top byte:
// 0xFF808080 is an opaque grey, while 0x00000000 makes the part it colours invisible.
const std::vector<OBLookAndFeel::ColourEntry>& OBLookAndFeel::getColourTable()
{
    // Surfaces of menus: the button colour made darker and brighter by the
    // framework's default amount.
    static const std::vector<ColourEntry> table {
        { juce::TextButton::buttonColourId,                        surfaceColour },
        { juce::TooltipWindow::backgroundColourId,                 0xFFE3E3E3 },
        { juce::TooltipWindow::outlineColourId,                    0xFFB2B2B2 },
        { juce::Slider::thumbColourId,                             0x00000000 },
        { juce::Slider::rotarySliderFillColourId,                  0xFF808080 },
        { juce::ComboBox::backgroundColourId,                      surfaceColour },
        { juce::ComboBox::outlineColourId,                         0x00000000 },
        { juce::KeyboardComponentBase::upDownButtonBackgroundColourId, 0xFFD9D9D9 },
        { juce::PopupMenu::backgroundColourId,                     juce::Colour (surfaceColour).darker().getARGB() },
        { juce::PopupMenu::highlightedBackgroundColourId,          juce::Colour (surfaceColour).brighter().getARGB() },
        { juce::ListBox::backgroundColourId,                       surfaceColour },
    };
    return table;
}

OBLookAndFeel::OBLookAndFeel()
{
    // Runs after the base look has set its own colours, so an id missing from the table keeps the
    // framework's colour.
    for (const auto& entry : getColourTable())
        setColour (entry.colourId, juce::Colour (entry.argb));
}

OBLookAndFeel::~OBLookAndFeel() = default;

// Factor for the alpha of a button's surface and its text: 1 when enabled, the button's own
// disabledOpacity for a disabled OBTextButton, and one half for other disabled buttons.
float OBLookAndFeel::getButtonAlphaFactor (const juce::Button& button)
{
    if (button.isEnabled())
        return 1.0f;

    if (auto* textButton = dynamic_cast<const OBTextButton*> (&button))
        return textButton->disabledOpacity;

    return 0.5f;
}

// Gives 60 percent of the control's height, capped at 16. A control 20 high gets 12; from 27
// upwards the cap holds, as 0.6 x 27 is already 16.2.
float OBLookAndFeel::getControlFontHeight (int controlHeight)
{
    return juce::jmin (0.6f * (float) controlHeight, 16.0f);
}

juce::Typeface::Ptr OBLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // The framework resolves the face first, and the fallback class then decides which typeface is
    // handed out for it.
    return OBFallbackTypeface::forInstalledFace (juce::LookAndFeel_V4::getTypefaceForFont (font));
}

// Resolves the default font to a concrete typeface through this look before it is used. The height
// has to be applied again, because a font built from a typeface does not know the height that was
// asked for. Without a typeface the plain font is returned.
juce::Font OBLookAndFeel::getDefaultTypefaceFont (float height)
{
    const juce::Font plain (height);
    if (auto typeface = getTypefaceForFont (plain))
        return juce::Font (typeface).withHeight (height);
    return plain;
}

//==============================================================================
void OBLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                          bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Square corners and no outline, even where the button joins a neighbour.
    g.setColour (getButtonSurfaceColour (backgroundColour, button.hasKeyboardFocus (true), getButtonAlphaFactor (button),
                                         shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown));
    g.fillRect (button.getLocalBounds());
}

void OBLookAndFeel::drawToggleSurface (juce::Graphics& g, juce::Button& button, bool highlighted, bool down)
{
    // Goes through the button's own look and not straight to this class, so a look set on the
    // button or its parents still decides how the surface is drawn. The toggle state only picks
    // the base colour; focus, fading and mouse feedback are added by that call.
    button.getLookAndFeel().drawButtonBackground (g, button,
                                                  button.findColour (button.getToggleState() ? juce::TextButton::buttonOnColourId
                                                                                             : juce::TextButton::buttonColourId),
                                                  highlighted, down);
}

// Focus is shown by stronger saturation, the mouse by contrast. The contrasting step moves a light
// colour towards black and a dark one towards white, so the feedback shows on either. Pressed is
// tested first, since a pressed button is usually highlighted too and has to get the stronger
// step.
juce::Colour OBLookAndFeel::getButtonSurfaceColour (juce::Colour background, bool focused, float alphaFactor,
                                                    bool highlighted, bool down)
{
    auto colour = background.withMultipliedSaturation (focused ? 1.3f : 0.9f).withMultipliedAlpha (alphaFactor);

    if (down)
        return colour.contrasting (0.2f);
    if (highlighted)
        return colour.contrasting (0.05f);
    return colour;
}

juce::Font OBLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    const auto height = getControlFontHeight (buttonHeight);

    // Web links are told apart by their type and get the regular weight with an underline; other
    // text buttons are bold at the same height.
    if (dynamic_cast<OBWebLinkButton*> (&button) != nullptr)
    {
        auto font = embeddedFont (OBEmbeddedFonts::regular, height);
        font.setUnderline (true);
        return font;
    }

    return embeddedFont (OBEmbeddedFonts::bold, height);
}

void OBLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // Asks for the font with the button's current height, so the text follows the same size rule
    // as getTextButtonFont gives to callers that measure it.
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId)
                     .withMultipliedAlpha (getButtonAlphaFactor (button)));

    // The indents shrink with the button, and a side joined to a neighbour gets a smaller one. For
    // a free-standing button of 100 x 30 the font is 16 high, yIndent is min (4, 9) = 4,
    // cornerSize is 15 and fontHeight is 10, so both side indents are min (10, 2 + 7) = 9 and 82
    // pixels remain for the text. A joined side would have 2 + 3 = 5.
    const auto yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const auto cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const auto leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const auto rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const auto textWidth = button.getWidth() - leftIndent - rightIndent;

    // On a very narrow button the indents can use up the whole width; the text is then left out.
    // Otherwise it may wrap onto two lines.
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2,
                          juce::Justification::centred, 2);
}

//==============================================================================
void OBLookAndFeel::drawImageButton (juce::Graphics& g, juce::Image* image, int imageX, int imageY, int imageW, int imageH,
                                     const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton& button)
{
    if (! button.isEnabled())
    {
        // The fading multiplies the opacity passed in, so a button that is already drawn faint
        // gets fainter still. An OBImageButton brings its own factor.
        if (auto* own = dynamic_cast<OBImageButton*> (&button))
            imageOpacity *= own->disabledOpacity;
        else
            imageOpacity *= 0.3f;
    }

    if (image == nullptr || ! image->isValid())
        return;

    // Stretching fills the target rectangle exactly and does not keep the image's proportions.
    const auto transform = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                               .getTransformToFit (image->getBounds().toFloat(),
                                                   juce::Rectangle<int> (imageX, imageY, imageW, imageH).toFloat());

    // The image is drawn in up to two passes: first the picture itself, then the overlay colour
    // through the picture's alpha channel, which tints its shape and not the rectangle around it.
    // An opaque overlay would cover the picture, so the first pass is skipped; a fully transparent
    // one would add nothing, so the second is.
    if (! overlayColour.isOpaque())
    {
        g.setOpacity (imageOpacity);
        g.drawImageTransformed (*image, transform, false);
    }

    if (! overlayColour.isTransparent())
    {
        g.setColour (overlayColour);
        g.drawImageTransformed (*image, transform, true);
    }
}

//==============================================================================
void OBLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                        const juce::PopupMenu::Options& options)
{
    // Where the desktop cannot show a window see-through (an X desktop
    // without a compositor), the framework makes the menu's window opaque and
    // clears it to white: the half-transparent black then showed as mid grey,
    // with the highlighted item darker than the others and disabled lines
    // faint. Such a menu lies on black instead. Drawn without a desktop
    // (headless), the surface stays as it is.
    if (! juce::Desktop::getInstance().getDisplays().displays.isEmpty()
        && ! juce::Desktop::canUseSemiTransparentWindows()
        && ! findColour (juce::PopupMenu::backgroundColourId).isOpaque())
        g.fillAll (juce::Colours::black);

    // The component the menu was opened for decides the surface colour, so a menu can match the
    // control it belongs to. This look's colour is the fallback.
    if (auto* target = options.getTargetComponent())
        g.fillAll (target->findColour (juce::PopupMenu::backgroundColourId));
    else
        g.fillAll (findColour (juce::PopupMenu::backgroundColourId));

    // The border takes the look's text colour at a fixed alpha, whatever the target component's
    // colours are.
    g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha (0.6f));
    g.drawRect (juce::Rectangle<int> (width, height).toFloat(), 1.0f);
}

//==============================================================================
void OBLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool,
                                  int, int, int, int, juce::ComboBox& box)
{
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRect (0, 0, width, height);

    // The arrow is an open chevron, 8 wide and 4 high, at a fixed distance from the right edge. In
    // a box of 100 x 24 it runs from (81, 10) down to (85, 14) and up to (89, 10), whatever the
    // box's height does to the text.
    const auto centre = (float) (height / 2);
    juce::Path arrow;
    arrow.startNewSubPath ((float) width - 19.0f, centre - 2.0f);
    arrow.lineTo ((float) width - 15.0f, centre + 2.0f);
    arrow.lineTo ((float) width - 11.0f, centre - 2.0f);

    // withAlpha replaces the colour's own alpha, so the arrow has the same strength for any arrow
    // colour.
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath (arrow, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font OBLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return embeddedFont (OBEmbeddedFonts::bold, getControlFontHeight (box.getHeight()));
}

void OBLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The text runs over the arrow, as wide as the box.
    label.setBounds (1, 1, box.getWidth() - 1, box.getHeight() - 2);
    // The label keeps the font it is given, so it is set again whenever the text is positioned; a
    // new box height thus brings a new font height.
    label.setFont (getComboBoxFont (box));
}

void OBLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    g.setColour (findColour (juce::ComboBox::textColourId));

    const auto font = getComboBoxFont (box);
    g.setFont (font);

    const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    // As many lines are allowed as fit the area whole, and at least one: an area 60 high with a 16
    // high font gives 3. The label's minimum horizontal scale limits how far the text is squeezed.
    g.drawFittedText (box.getTextWhenNothingSelected(), textArea, juce::Justification::centred,
                      juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight())),
                      label.getMinimumHorizontalScale());
}

//==============================================================================
void OBLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                      float sliderPos, float minSliderPos, float maxSliderPos,
                                      juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // The framework's version-4 drawing with every colour at half alpha when
    // the slider is disabled.
    const auto horizontal = slider.isHorizontal();

    // A bar has no thumb: the track colour fills the area from the minimum end to the slider
    // position. Positions grow downwards, so a vertical bar is filled from sliderPos to the
    // bottom: with y 0, height 100 and sliderPos 30 the fill is 70 high.
    if (slider.isBar())
    {
        g.setColour (sliderColour (slider, juce::Slider::trackColourId));
        g.fillRect (horizontal ? juce::Rectangle<float> ((float) x, (float) y + 0.5f, sliderPos - (float) x, (float) height - 1.0f)
                               : juce::Rectangle<float> ((float) x + 0.5f, sliderPos, (float) width - 1.0f, (float) y + ((float) height - sliderPos)));
        return;
    }

    const auto isTwoVal = style == juce::Slider::TwoValueVertical || style == juce::Slider::TwoValueHorizontal;
    const auto isThreeVal = style == juce::Slider::ThreeValueVertical || style == juce::Slider::ThreeValueHorizontal;
    // A quarter of the slider's thickness, at most 6: a horizontal slider 16 high gets a track of
    // 4, and from 24 upwards it stays at 6.
    const auto trackWidth = juce::jmin (6.0f, horizontal ? (float) height * 0.25f : (float) width * 0.25f);

    // The track starts at the minimum end, which is the left for horizontal sliders and the bottom
    // for vertical ones.
    const juce::Point<float> startPoint (horizontal ? (float) x : (float) x + (float) width * 0.5f,
                                         horizontal ? (float) y + (float) height * 0.5f : (float) (height + y));
    const juce::Point<float> endPoint (horizontal ? (float) (width + x) : startPoint.x,
                                       horizontal ? startPoint.y : (float) y);

    juce::Path backgroundTrack;
    backgroundTrack.startNewSubPath (startPoint);
    backgroundTrack.lineTo (endPoint);
    g.setColour (sliderColour (slider, juce::Slider::backgroundColourId));
    g.strokePath (backgroundTrack, { trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });

    // Points along the centre line for the handles. Two and three value styles use the separate
    // minimum and maximum positions; with a single value the coloured track runs from the track's
    // start to the slider position, which maxPoint then holds.
    juce::Point<float> minPoint, maxPoint, thumbPoint;

    if (isTwoVal || isThreeVal)
    {
        minPoint = { horizontal ? minSliderPos : (float) width * 0.5f, horizontal ? (float) height * 0.5f : minSliderPos };
        if (isThreeVal)
            thumbPoint = { horizontal ? sliderPos : (float) width * 0.5f, horizontal ? (float) height * 0.5f : sliderPos };
        maxPoint = { horizontal ? maxSliderPos : (float) width * 0.5f, horizontal ? (float) height * 0.5f : maxSliderPos };
    }
    else
    {
        minPoint = startPoint;
        maxPoint = { horizontal ? sliderPos : ((float) x + (float) width * 0.5f),
                     horizontal ? ((float) y + (float) height * 0.5f) : sliderPos };
    }

    juce::Path valueTrack;
    valueTrack.startNewSubPath (minPoint);
    // With three values the coloured part ends at the middle value, not at the maximum.
    valueTrack.lineTo (isThreeVal ? thumbPoint : maxPoint);
    g.setColour (sliderColour (slider, juce::Slider::trackColourId));
    g.strokePath (valueTrack, { trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });

    const auto thumbColour = sliderColour (slider, juce::Slider::thumbColourId);

    // A two value slider has no middle value, so thumbPoint is unset there and the round thumb is
    // left out. The colour table makes thumbs transparent, so the thumb and the pointers show only
    // where another thumb colour has been set.
    if (! isTwoVal)
    {
        const auto thumbWidth = (float) getSliderThumbRadius (slider);
        g.setColour (thumbColour);
        g.fillEllipse (juce::Rectangle<float> (thumbWidth, thumbWidth).withCentre (isThreeVal ? thumbPoint : maxPoint));
    }

    if (isTwoVal || isThreeVal)
    {
        // The two pointers sit on opposite sides of the track and point at it: the minimum above
        // and the maximum below when horizontal, left and right when vertical. The last argument
        // turns the shape in quarter turns. With y 0, height 40 and a track of 6, the minimum
        // pointer covers 8 to 20 and the maximum pointer 20 to 32.
        const auto sr = juce::jmin (trackWidth, (horizontal ? (float) height : (float) width) * 0.4f);

        if (horizontal)
        {
            drawPointer (g, minSliderPos - sr, juce::jmax (0.0f, (float) y + (float) height * 0.5f - trackWidth * 2.0f),
                         trackWidth * 2.0f, thumbColour, 2);
            drawPointer (g, maxSliderPos - trackWidth, juce::jmin ((float) (y + height) - trackWidth * 2.0f, (float) y + (float) height * 0.5f),
                         trackWidth * 2.0f, thumbColour, 4);
        }
        else
        {
            drawPointer (g, juce::jmax (0.0f, (float) x + (float) width * 0.5f - trackWidth * 2.0f), minSliderPos - trackWidth,
                         trackWidth * 2.0f, thumbColour, 1);
            drawPointer (g, juce::jmin ((float) (x + width) - trackWidth * 2.0f, (float) x + (float) width * 0.5f), maxSliderPos - sr,
                         trackWidth * 2.0f, thumbColour, 3);
        }
    }
}

void OBLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // A knob that sizes itself passes its scale on through drawingScale, so the margin and line
    // width shrink along with it; other sliders draw at 1.
    auto scale = 1.0f;
    if (auto* own = dynamic_cast<OBSlider*> (&slider))
        scale = own->drawingScale;

    auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (10.0f * scale);
    bounds.setSize (juce::jmax (0.0f, bounds.getWidth()), juce::jmax (0.0f, bounds.getHeight()));

    // The arcs are stroked around their centre line, so the path is pulled in by half the line
    // width to keep the outer edge on the radius. At scale 1 a 100 x 100 slider leaves 80 inside
    // the margin: radius 40, line width 8, arc radius 36 and a thumb 16 across.
    const auto radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) / 2.0f;
    // sliderPos is a proportion from 0 to 1, so 0.5 lands halfway between the two end angles.
    const auto toAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const auto lineWidth = juce::jmin (8.0f, radius * 0.5f) * scale;
    const auto arcRadius = radius - lineWidth * 0.5f;
    const juce::PathStrokeType stroke (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path backgroundArc;
    backgroundArc.addCentredArc (bounds.getCentreX(), bounds.getCentreY(), arcRadius, arcRadius,
                                 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (slider.findColour (juce::Slider::rotarySliderOutlineColourId));
    g.strokePath (backgroundArc, stroke);

    // The value arc is drawn for a disabled knob too, faded.
    juce::Path valueArc;
    valueArc.addCentredArc (bounds.getCentreX(), bounds.getCentreY(), arcRadius, arcRadius,
                            0.0f, rotaryStartAngle, toAngle, true);
    g.setColour (sliderColour (slider, juce::Slider::rotarySliderFillColourId));
    g.strokePath (valueArc, stroke);

    const auto thumbWidth = lineWidth * 2.0f;
    // Rotary angles count clockwise from the top, while cosine and sine start at the right, hence
    // the quarter turn taken off. An angle of 0 gives (0, -1), a point straight above the centre.
    const juce::Point<float> thumbPoint (bounds.getCentreX() + arcRadius * std::cos (toAngle - juce::MathConstants<float>::halfPi),
                                         bounds.getCentreY() + arcRadius * std::sin (toAngle - juce::MathConstants<float>::halfPi));
    g.setColour (sliderColour (slider, juce::Slider::thumbColourId));
    g.fillEllipse (juce::Rectangle<float> (thumbWidth, thumbWidth).withCentre (thumbPoint));
}

juce::Label* OBLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    // The embedded fonts may not be there, in which case the label keeps the framework's font.
    if (auto* fonts = OBEmbeddedFonts::getInstance())
        label->setFont (fonts->regularFont);
    return label;
}

//==============================================================================
void OBLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (! isAlertWindowField (editor))
    {
        juce::LookAndFeel_V4::fillTextEditorBackground (g, width, height, editor);
        return;
    }

    // Takes the background from this look, so a field in an alert has the same surface as a combo
    // box.
    g.setColour (findColour (juce::ComboBox::backgroundColourId));
    g.fillRect (0, 0, width, height);
}

void OBLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (! isAlertWindowField (editor))
    {
        juce::LookAndFeel_V4::drawTextEditorOutline (g, width, height, editor);
        return;
    }

    // This look's own outline colours, not the ones the alert gave the box.
    const auto focused = editor.hasKeyboardFocus (true) && ! editor.isReadOnly();
    g.setColour (findColour (focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
    // Focus is shown by a thicker line as well as by another colour.
    g.drawRect (0, 0, width, height, focused ? 2 : 1);
}

//==============================================================================
void OBLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const juce::Rectangle<int> bounds (width, height);

    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRect (bounds);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRect (bounds.toFloat(), 1.0f);

    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::centred);
    // The text colour is a constant of this look, so setting the tooltip window's text colour has
    // no effect here.
    attributed.append (text, getDefaultTypefaceFont (tooltipFontHeight), juce::Colour (tooltipTextColour));

    juce::TextLayout layout;
    // Wraps at the widest tooltip allowed and evens out the line lengths, so a long text does not
    // end in a line with a single word. The result is then centred in the window's actual bounds.
    layout.createLayoutWithBalancedLineLengths (attributed, maximumTooltipWidth);
    layout.draw (g, bounds.toFloat());
}

//==============================================================================
void OBLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    // The framework's version-4 tab with the embedded font for its text.
    const auto activeArea = button.getActiveArea();
    const auto orientation = button.getTabbedButtonBar().getOrientation();
    const auto background = button.getTabBackgroundColour();

    // The selected tab is filled flat; the others get a gradient.
    if (button.getToggleState())
    {
        g.setColour (background);
    }
    else
    {
        // p1 lies on the tab bar's outer edge and p2 on the side facing the content, so the
        // gradient runs from lighter outside to darker next to the content.
        juce::Point<int> p1, p2;
        switch (orientation)
        {
            case juce::TabbedButtonBar::TabsAtBottom: p1 = activeArea.getBottomLeft(); p2 = activeArea.getTopLeft();    break;
            case juce::TabbedButtonBar::TabsAtTop:    p1 = activeArea.getTopLeft();    p2 = activeArea.getBottomLeft(); break;
            case juce::TabbedButtonBar::TabsAtRight:  p1 = activeArea.getTopRight();   p2 = activeArea.getTopLeft();    break;
            case juce::TabbedButtonBar::TabsAtLeft:   p1 = activeArea.getTopLeft();    p2 = activeArea.getTopRight();   break;
            default: break;
        }

        g.setGradientFill (juce::ColourGradient (background.brighter (0.2f), p1.toFloat(),
                                                 background.darker (0.1f), p2.toFloat(), false));
    }

    g.fillRect (activeArea);

    g.setColour (button.findColour (juce::TabbedButtonBar::tabOutlineColourId));
    // Three sides are outlined and the one facing the content stays open: tabs at the top get no
    // bottom line. Each strip is cut off r before the next is taken, so corners are not painted
    // twice, which would show with a half-transparent outline colour.
    auto r = activeArea;
    if (orientation != juce::TabbedButtonBar::TabsAtBottom) g.fillRect (r.removeFromTop (1));
    if (orientation != juce::TabbedButtonBar::TabsAtTop)    g.fillRect (r.removeFromBottom (1));
    if (orientation != juce::TabbedButtonBar::TabsAtRight)  g.fillRect (r.removeFromLeft (1));
    if (orientation != juce::TabbedButtonBar::TabsAtLeft)   g.fillRect (r.removeFromRight (1));

    const auto alpha = button.isEnabled() ? ((isMouseOver || isMouseDown) ? 1.0f : 0.8f) : 0.3f;
    // Starts with a colour that contrasts with the tab, faded by state. A colour set on the tab
    // bar, or failing that on this look, replaces it outright, alpha included.
    auto textColour = background.contrasting().withMultipliedAlpha (alpha);

    if (auto* bar = button.findParentComponentOfClass<juce::TabbedButtonBar>())
    {
        const auto colourId = button.isFrontTab() ? juce::TabbedButtonBar::frontTextColourId
                                                  : juce::TabbedButtonBar::tabTextColourId;
        if (bar->isColourSpecified (colourId))
            textColour = bar->findColour (colourId);
        else if (isColourSpecified (colourId))
            textColour = findColour (colourId);
    }

    const auto area = button.getTextArea().toFloat();
    auto length = area.getWidth();
    auto depth = area.getHeight();
    // Length runs along the text and depth across it, so the two swap for tabs at the sides. A
    // side tab with a text area of 30 x 120 is laid out as 120 long and 30 deep, with a 15 high
    // font.
    if (button.getTabbedButtonBar().isVertical())
        std::swap (length, depth);

    auto font = embeddedFont (OBEmbeddedFonts::regular, depth * 0.5f);
    // The underline marks the tab that holds the keyboard focus.
    font.setUnderline (button.hasKeyboardFocus (false));

    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::centred);
    attributed.append (button.getButtonText().trim(), font, textColour);

    juce::TextLayout layout;
    layout.createLayout (attributed, length);

    // The text is laid out upright at the origin, then turned and moved into place; the turn has
    // to come first because it pivots on the origin. Tabs on the left start at the bottom left
    // corner and read upwards, tabs on the right start at the top right corner and read downwards.
    juce::AffineTransform transform;
    switch (orientation)
    {
        case juce::TabbedButtonBar::TabsAtLeft:
            transform = transform.rotated (-juce::MathConstants<float>::halfPi).translated (area.getX(), area.getBottom());
            break;
        case juce::TabbedButtonBar::TabsAtRight:
            transform = transform.rotated (juce::MathConstants<float>::halfPi).translated (area.getRight(), area.getY());
            break;
        default:
            transform = transform.translated (area.getX(), area.getY());
            break;
    }

    // The transform stays on the graphics context, so anything drawn after this point in the
    // method would be turned and moved as well.
    g.addTransform (transform);
    layout.draw (g, juce::Rectangle<float> (length, depth));
}

//==============================================================================
OBAlertFieldFocus::OBAlertFieldFocus()
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

OBAlertFieldFocus::~OBAlertFieldFocus()
{
    // The desktop keeps a plain pointer to its listeners, so the object has to take itself off
    // before it goes.
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

// Acts once for an alert, when the focus first enters it. Later moves inside the same alert are
// left alone, so a user can tab from the text box to the buttons without being sent back.
void OBAlertFieldFocus::globalFocusChanged (juce::Component* focusedComponent)
{
    if (focusedComponent == nullptr)
        return;

    // The focus may land on the alert itself or on something inside it, such as a button, so the
    // parents are searched too.
    auto* alert = dynamic_cast<juce::AlertWindow*> (focusedComponent);
    if (alert == nullptr)
        alert = focusedComponent->findParentComponentOfClass<juce::AlertWindow>();
    if (alert == nullptr || alert == lastAlert.getComponent())
        return;

    // Noted before the focus is moved, so the focus change caused below is recognised as belonging
    // to the same alert.
    lastAlert = alert;
    if (dynamic_cast<juce::TextEditor*> (focusedComponent) != nullptr)
        return;

    // The first text box in child order that can take the keyboard wins. Boxes that refuse the
    // focus are passed over, and an alert without a suitable box keeps the focus where it is.
    for (auto* child : alert->getChildren())
        if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
            if (editor->isVisible() && editor->isEnabled() && editor->getWantsKeyboardFocus())
            {
                editor->grabKeyboardFocus();
                return;
            }
}
