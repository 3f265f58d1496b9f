/*
 * Shows the current preset's name as a button between two arrows, with a favourite star drawn
 * inside the button. Four values from the file manager drive it: valueChanged passes changes of
 * the name, the enabled state, the favourite mark and the presence of a record on to the button.
 * The button works out the star's rectangle while painting, and mouseUp tests against that
 * rectangle, so hits follow the last painted layout. A click on the star goes through
 * favoriteClicked to the file manager, other clicks to the listeners given to addListener.
 */
#include "library/OBFilenameBox.h"

#include "files/OBFileManager.h"
#include "files/OBFileNameCase.h"
#include "library/OBFileBrowserImages.h"
#include "shell/OBEmbeddedFonts.h"

namespace
{
    // A name copied from a Mac has its accents apart from their letters, and
    // the framework draws such an accent over the next letter.
    juce::String shownName (const juce::String& presetName) { return OBFileNameCase::withComposedLetters (presetName); }

    juce::Image drawChevron (bool pointingLeft)
    {
        constexpr float w = (float) OBFilenameBox::arrowImageWidth, h = (float) OBFilenameBox::arrowImageHeight;
        // The line is 8 wide, so its centre is kept half a stroke, 4, inside the inset: the
        // left-pointing tip sits at x = 6 + 4 = 10 and its outer edge at 6. Without the extra 4
        // the stroke would reach past the inset.
        constexpr float stroke = 8.0f, inset = 6.0f;

        juce::Image image (juce::Image::ARGB, OBFilenameBox::arrowImageWidth, OBFilenameBox::arrowImageHeight, true);
        juce::Graphics g (image);
        const float tipX = pointingLeft ? inset + stroke * 0.5f : w - inset - stroke * 0.5f;
        const float tailX = pointingLeft ? w - inset - stroke * 0.5f : inset + stroke * 0.5f;

        juce::Path chevron;
        chevron.startNewSubPath (tailX, inset);
        chevron.lineTo (tipX, h * 0.5f);
        chevron.lineTo (tailX, h - inset);

        g.setColour (juce::Colours::white);
        g.strokePath (chevron, juce::PathStrokeType (stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        return image;
    }

    void setUpArrow (juce::ImageButton& arrow, const char* name, bool pointingLeft)
    {
        arrow.setName (name);
        arrow.setComponentID (name);
        const auto image = OBFilenameBox::getChevron (pointingLeft);
        const auto none = juce::Colours::transparentBlack;
        // The same picture serves all three states and only its opacity changes: 1.0 at rest, 0.8
        // under the mouse, 0.3 when pressed. The transparent overlay adds no tint. The first
        // argument keeps the button from taking the image's size, since resized sets its bounds.
        arrow.setImages (false, true, true,
                         image, 1.0f, none,
                         image, 0.8f, none,
                         image, 0.3f, none);
    }
}

//==============================================================================
OBFilenameBoxTextButton::OBFilenameBoxTextButton() = default;
OBFilenameBoxTextButton::~OBFilenameBoxTextButton() = default;

void OBFilenameBoxTextButton::addFavoriteListener (Listener* l)    { favoriteListeners.add (l); }
void OBFilenameBoxTextButton::removeFavoriteListener (Listener* l) { favoriteListeners.remove (l); }

void OBFilenameBoxTextButton::setFavorite (bool shouldBeFavorite)
{
    if (shouldBeFavorite == favorite)
        return;
    favorite = shouldBeFavorite;
    repaint();
}

void OBFilenameBoxTextButton::setFavoriteStarShown (bool shouldShow)
{
    if (shouldShow == starShown)
        return;
    starShown = shouldShow;
    // Clears the old hit area at once, without waiting for the next paint.
    if (! starShown)
        starBounds = {};
    repaint();
}

float OBFilenameBoxTextButton::starXForTextLeft (float textLeft) noexcept
{
    // Centres the star's left edge between 5 and 20 short of the text, and never goes left of 5.
    // Text starting at 65 gives (65 - 25) * 0.5 + 5 = 25; text starting at 25 or less gives 5, so
    // a long name may run under the star.
    return textLeft - 20.0f > 5.0f ? (textLeft - 25.0f) * 0.5f + 5.0f : 5.0f;
}

juce::GlyphArrangement OBFilenameBoxTextButton::layOutText (int width, int height) const
{
    juce::GlyphArrangement glyphs;
    // The size is held at zero or more, so a button smaller than its insets does not produce a
    // negative area.
    const auto area = juce::Rectangle<int> (textInsetX, textInsetY,
                                            juce::jmax (0, width - 2 * textInsetX),
                                            juce::jmax (0, height - 2 * textInsetY)).toFloat();
    // The last argument, a minimum scale of 1, keeps long names from being squeezed narrower; they
    // may use up to maximumLines lines instead.
    glyphs.addFittedText (obEmbeddedFont (OBEmbeddedFonts::regular, fontHeight), getButtonText(),
                          area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          juce::Justification::centred, maximumLines, 1.0f);
    return glyphs;
}

void OBFilenameBoxTextButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lf = getLookAndFeel();
    lf.drawButtonBackground (g, *this, findColour (getToggleState() ? buttonOnColourId : buttonColourId),
                             highlighted, down);

    // The layout is kept between paints and redone when the text or the size changes. Anything
    // else that comes to affect layOutText must be added to this test, or the old glyphs would go
    // on being drawn.
    if (getButtonText() != paintedText || getLocalBounds() != paintedSize)
    {
        paintedText = getButtonText();
        paintedSize = getLocalBounds();
        paintedGlyphs = layOutText (getWidth(), getHeight());
    }

    const auto& glyphs = paintedGlyphs;
    g.setColour (juce::Colours::white);
    glyphs.draw (g);

    if (! starShown)
    {
        starBounds = {};
        return;
    }

    // The -1 takes in all glyphs. An empty name has an empty box at 0, which puts the star at x =
    // 5.
    const float textLeft = glyphs.getBoundingBox (0, -1, true).getX();
    starBounds = { starXForTextLeft (textLeft), ((float) getHeight() - starSize) * 0.5f, starSize, starSize };

    const auto star = favorite ? OBFileBrowserImages::getFilledStar() : OBFileBrowserImages::getOutlinedStar();
    // The pictures are black shapes: drawn through their alpha in white.
    g.drawImage (star, starBounds, juce::RectanglePlacement::centred, true);
}

void OBFilenameBoxTextButton::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.position;
    // The right and bottom edges lie outside, so an empty rectangle is never hit.
    const bool onStar = starShown && p.x >= starBounds.getX() && p.x < starBounds.getRight()
                     && p.y >= starBounds.getY() && p.y < starBounds.getBottom();

    // Returning before the base class sees the release is what keeps a star click from also
    // counting as a click on the name. A release after a drag is not a star click and takes the
    // normal path.
    if (onStar && e.mods.isLeftButtonDown() && ! e.mouseWasDraggedSinceMouseDown())
    {
        // Released without the button's own click: back to the plain state.
        setState (isEnabled() && isMouseOver (true) ? buttonOver : buttonNormal);
        favoriteListeners.call ([] (Listener& l) { l.favoriteClicked(); });
        return;
    }

    juce::TextButton::mouseUp (e);
}

//==============================================================================
OBFilenameBox::OBFilenameBox (OBFileManager& fm)
    : fileManager (fm),
      presetName (fm.getPresetNameValue()),
      nameButtonEnabled (fm.getLibraryHasPresetsValue()),
      favorite (fm.getFavouriteValue()),
      presetHasRecord (fm.getLoadState().presetLoaded)
{
    // The name and the component ID let a listener shared by all three buttons tell them apart.
    nameButton.setName (fileNameButtonName);
    nameButton.setComponentID (fileNameButtonName);
    nameButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    nameButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    nameButton.addFavoriteListener (this);

    // An editor opened over a loaded preset shows its state at once, not
    // only after the next change of each value.
    nameButton.setButtonText (shownName (presetName.toString()));
    nameButton.setEnabled ((bool) nameButtonEnabled.getValue());
    nameButton.setFavorite ((bool) favorite.getValue());
    nameButton.setFavoriteStarShown ((bool) presetHasRecord.getValue());
    addAndMakeVisible (nameButton);

    setUpArrow (leftArrow, leftArrowName, true);
    setUpArrow (rightArrow, rightArrowName, false);
    // Added without being made visible; setArrowShown shows them when asked.
    addChildComponent (leftArrow);
    addChildComponent (rightArrow);

    for (auto* value : { &presetName, &nameButtonEnabled, &favorite, &presetHasRecord })
        value->addListener (this);
}

OBFilenameBox::~OBFilenameBox()
{
    for (auto* value : { &presetName, &nameButtonEnabled, &favorite, &presetHasRecord })
        value->removeListener (this);
    nameButton.removeFavoriteListener (this);
}

juce::Image OBFilenameBox::getChevron (bool pointingLeft)
{
    // Kept in the framework's image cache under a key of their own.
    const juce::int64 key = pointingLeft ? 0x4f42436865764cll : 0x4f424368657652ll;
    // The cache may drop a picture that has gone unused for a while, so an invalid image is a
    // normal result and the chevron is drawn again. Each direction needs its own key, or both
    // arrows would show the same picture.
    auto image = juce::ImageCache::getFromHashCode (key);
    if (! image.isValid())
    {
        image = drawChevron (pointingLeft);
        juce::ImageCache::addImageToCache (image, key);
    }
    return image;
}

// One listener hears both arrows and the name. Clicks on the star do not reach it, because the
// name button handles them in mouseUp.
void OBFilenameBox::addListener (juce::Button::Listener* l)
{
    // The framework's listener lists add each listener once.
    for (auto* button : { static_cast<juce::Button*> (&leftArrow), static_cast<juce::Button*> (&rightArrow),
                          static_cast<juce::Button*> (&nameButton) })
        button->addListener (l);
}

void OBFilenameBox::removeListener (juce::Button::Listener* l)
{
    for (auto* button : { static_cast<juce::Button*> (&leftArrow), static_cast<juce::Button*> (&rightArrow),
                          static_cast<juce::Button*> (&nameButton) })
        button->removeListener (l);
}

void OBFilenameBox::setLeftArrowVisible (bool shouldShow)  { setArrowShown (leftArrow, leftArrowShown, shouldShow); }
void OBFilenameBox::setRightArrowVisible (bool shouldShow) { setArrowShown (rightArrow, rightArrowShown, shouldShow); }

void OBFilenameBox::setArrowShown (juce::Button& arrow, bool& flag, bool shouldShow)
{
    if (shouldShow == flag)
        return;
    // The flag must be set before resized, which reads it to decide whether the slot holds the
    // arrow.
    flag = shouldShow;
    arrow.setVisible (shouldShow);
    resized();
}

void OBFilenameBox::setArrowsVisible (bool left, bool right)
{
    setLeftArrowVisible (left);
    setRightArrowVisible (right);
}

void OBFilenameBox::setNameButtonEnabled (bool enabled)
{
    // Changes the button and not the value behind it, so the next change of nameButtonEnabled
    // overrides this.
    nameButton.setEnabled (enabled);
}

void OBFilenameBox::valueChanged (juce::Value& value)
{
    // The framework may pass a Value object other than the one listened to, so sources are
    // compared and not addresses.
    if (value.refersToSameSourceAs (presetName))
        nameButton.setButtonText (shownName (value.toString()));
    if (value.refersToSameSourceAs (nameButtonEnabled))
        nameButton.setEnabled ((bool) value.getValue());
    if (value.refersToSameSourceAs (favorite))
        nameButton.setFavorite ((bool) value.getValue());
    if (value.refersToSameSourceAs (presetHasRecord))
        nameButton.setFavoriteStarShown ((bool) value.getValue());
}

void OBFilenameBox::favoriteClicked()
{
    // The star is not flipped here: its picture follows the favourite value through valueChanged.
    fileManager.toggleCurrentPresetFavourite();
}

void OBFilenameBox::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}

void OBFilenameBox::resized()
{
    auto arrowSlot = [] (juce::Component* arrow, bool left)
    {
        auto item = arrow != nullptr ? juce::FlexItem (*arrow).withHeight ((float) arrowHeight)
                                                              .withAlignSelf (juce::FlexItem::AlignSelf::center)
                                     : juce::FlexItem();
        // A hidden arrow leaves an empty slot of the same width and margin, so the name stays
        // centred and does not shift when an arrow comes or goes.
        item = item.withWidth ((float) arrowSlotWidth);
        // Margins are given as top, right, bottom, left, so each arrow keeps its distance from the
        // outer edge of the box.
        return left ? item.withMargin ({ 0.0f, 0.0f, 0.0f, (float) arrowMargin })
                    : item.withMargin ({ 0.0f, (float) arrowMargin, 0.0f, 0.0f });
    };

    juce::FlexBox row;
    row.flexDirection = juce::FlexBox::Direction::row;
    row.alignItems = juce::FlexBox::AlignItems::stretch;
    row.items.add (arrowSlot (leftArrowShown ? &leftArrow : nullptr, true));
    // The name takes all the width that the two slots and their margins leave over.
    row.items.add (juce::FlexItem (nameButton).withFlex (1.0f));
    row.items.add (arrowSlot (rightArrowShown ? &rightArrow : nullptr, false));
    row.performLayout (getLocalBounds());
}
