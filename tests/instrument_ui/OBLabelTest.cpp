/*
 * Checks how a label chooses its font and how it paints, the latter by rendering it off screen and
 * reading pixels. The painting tests use labels with white text on a transparent ground, so the
 * alpha channel alone tells where the text lies and how strongly it was drawn. Calling order
 * matters throughout: updateFont applies the weight and the height settings, and a later change of
 * the component's height fits an automatic font again.
 */
#include "instrument_ui/OBLabel.h"
#include "shell/OBEmbeddedFonts.h"

#include "OBUiShot.h"

#include <gtest/gtest.h>

namespace
{
    // When no pixel passes the threshold, the box stays empty and maxAlpha stays 0, which the
    // tests read as "nothing was drawn".
    struct Ink
    {
        juce::Rectangle<int> bounds;
        int lowerHalf = 0, upperHalf = 0;
        int maxAlpha = 0;
    };

    // Where the label put its text: the painted pixels' box, how many lie in
    // each vertical half, and the strongest alpha.
    Ink findInk (const juce::Image& image)
    {
        Ink ink;
        // Alphas of 40 and less are left out, so faint edge pixels do not widen the box. The
        // halves split at height / 2: in an image 100 high, rows 0 to 49 are the upper half and 50
        // to 99 the lower.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto alpha = image.getPixelAt (x, y).getAlpha(); alpha > 40)
                {
                    // Counted alphas are above 40, so maxAlpha is 0 only until the first one is
                    // found; that pixel starts the box and later ones extend it.
                    ink.bounds = ink.bounds.isEmpty() && ink.maxAlpha == 0 ? juce::Rectangle<int> (x, y, 1, 1)
                                                                          : ink.bounds.getUnion ({ x, y, 1, 1 });
                    (y < image.getHeight() / 2 ? ink.upperHalf : ink.lowerHalf) += 1;
                    ink.maxAlpha = juce::jmax (ink.maxAlpha, (int) alpha);
                }
        return ink;
    }

    std::unique_ptr<OBLabel> makeTextOnlyLabel (const juce::String& text)
    {
        auto label = std::make_unique<OBLabel> ("test", text);
        label->setColour (juce::Label::textColourId, juce::Colours::white);
        label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
        label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        // The weight is a plain field, so the font takes it up only through the updateFont call
        // that follows.
        label->weight = OBEmbeddedFonts::bold;
        label->updateFont();
        return label;
    }
}

TEST (OBLabelTest, FontHeightFollowsTheFitAndTheClamp)
{
    // A fixed height of 0 or below means automatic: 0.6 x the component's height, capped by the
    // maximum. At a height of 30 that is 18, cut to 16; at 20 it is 12. Automatic and fixed
    // heights alike stay within 0.1 and 10000.
    struct Row { float fixedHeight; float maximum; int componentHeight; float expected; };
    const Row rows[] {
        { 0.0f,     16.0f, 30, 16.0f },   // automatic, capped by the maximum
        { -1.0f,    16.0f, 30, 16.0f },
        { -1.0f,    16.0f, 20, 12.0f },   // 0.6 x height
        { -1.0f,    12.0f, 30, 12.0f },   // a lower maximum caps sooner
        { -1.0f,    16.0f, 0,  0.1f },    // never below the floor
        { 50000.0f, 16.0f, 30, 10000.0f },
        { 0.01f,    16.0f, 30, 0.1f },
        { 25.0f,    16.0f, 30, 25.0f },   // a fixed height ignores the component's
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.fixedHeight) + " / " + juce::String (row.componentHeight));
        OBLabel label;
        label.fixedFontHeight = row.fixedHeight;
        label.maximumAutomaticHeight = row.maximum;
        label.updateFont();
        // The font is fitted when the height changes. A new component has height 0, so without
        // this step the row with height 0 would change nothing and test no fit.
        label.setSize (100, 1);
        label.setSize (100, row.componentHeight);
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), row.expected);
    }
}

TEST (OBLabelTest, WeightPicksTheEmbeddedFaceAndUpdateFontResetsTheAutomaticHeight)
{
    // Weights outside the known ones fall back to the regular face, as -3 does.
    struct Row { int weight; const char* style; };
    for (auto row : { Row { 0, "Regular" }, Row { 1, "Light" }, Row { 2, "Bold" }, Row { -3, "Regular" } })
    {
        OBLabel label;
        label.weight = row.weight;
        label.updateFont();
        EXPECT_EQ (label.getFont().getTypefaceName(), "Work Sans");
        EXPECT_EQ (label.getFont().getTypefaceStyle(), row.style) << row.weight;
    }

    OBLabel label;
    label.setSize (100, 20);
    // 0.6 x 20, fitted by setSize alone with no updateFont before it.
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 12.0f);
    label.updateFont();
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 14.0f); // the default again, until the height changes
    label.setSize (100, 20);
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 14.0f); // same height: no new fit
    label.setSize (100, 10);
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 6.0f);
}

TEST (OBLabelTest, VerticalTextStaysInsideTheLabelAndReadsInItsDirection)
{
    // "M." is heavy at its start and light at its end: the heavy half shows
    // where the text begins.
    struct Row { int orientation; bool startsAtBottom; };
    // Upward text begins at the bottom edge, so the heavy letters must lie in the lower half;
    // downward text is the reverse.
    for (auto row : { Row { OBLabel::verticalUpward, true }, Row { OBLabel::verticalDownward, false } })
    {
        SCOPED_TRACE (row.orientation);
        auto label = makeTextOnlyLabel ("MMMM....");
        label->orientation = row.orientation;
        label->fixedFontHeight = 14.0f;
        label->updateFont();

        const auto image = OBUiShot::renderComponent (*label, 20, 100);
        const auto ink = findInk (image);

        ASSERT_GT (ink.maxAlpha, 0);
        // Text left horizontal would be wider than tall; more than three times as tall as wide
        // proves that it was turned.
        EXPECT_GT (ink.bounds.getHeight(), 3 * ink.bounds.getWidth());
        EXPECT_GE (ink.bounds.getX(), 0);
        EXPECT_LE (ink.bounds.getRight(), 20);
        if (row.startsAtBottom)
            EXPECT_GT (ink.lowerHalf, ink.upperHalf);
        else
            EXPECT_GT (ink.upperHalf, ink.lowerHalf);
    }

    auto unknown = makeTextOnlyLabel ("Text");
    // A value that is none of the known orientations draws no text at all.
    unknown->orientation = 5;
    EXPECT_EQ (findInk (OBUiShot::renderComponent (*unknown, 60, 30)).maxAlpha, 0);
}

TEST (OBLabelTest, DisabledLabelOrParentDrawsTextAndOutlineAtHalfAlpha)
{
    auto alphas = [] (juce::Component& root, OBLabel& label)
    {
        label.setColour (juce::Label::outlineColourId, juce::Colours::red);
        const auto image = OBUiShot::renderComponent (root, 80, 30);
        // The left edge at half height holds only the outline. The text is searched for at least 3
        // pixels inside the 80 x 30 picture, so the outline cannot pass for text.
        const auto outlineAlpha = (int) image.getPixelAt (0, 15).getAlpha();
        int textAlpha = 0;
        for (int y = 3; y < 27; ++y)
            for (int x = 3; x < 77; ++x)
                textAlpha = juce::jmax (textAlpha, (int) image.getPixelAt (x, y).getAlpha());
        return std::pair { outlineAlpha, textAlpha };
    };

    auto label = makeTextOnlyLabel ("Wide text");
    EXPECT_EQ (alphas (*label, *label), (std::pair { 255, 255 }));

    label->setEnabled (false);
    // Half of 255 is 127.5, which shows as 128.
    EXPECT_EQ (alphas (*label, *label), (std::pair { 128, 128 }));

    // The child itself stays enabled, so the fading has to come from its parent. The parent paints
    // nothing of its own, and the child fills the same 80 x 30 area, so the sampled positions
    // still fit.
    juce::Component parent;
    auto child = makeTextOnlyLabel ("Wide text");
    parent.addAndMakeVisible (*child);
    child->setBounds (0, 0, 80, 30);
    parent.setEnabled (false);
    EXPECT_EQ (alphas (parent, *child), (std::pair { 128, 128 }));
}

TEST (OBLabelTest, ChangingWhatShapesTheTextPaintsLikeAFreshLabel)
{
    // A label painted once and then changed must draw what a label made with
    // the new settings draws: its laid-out text is kept between paints.
    struct Change
    {
        const char* name;
        std::function<void (OBLabel&)> apply;
        // The size of the second painting. The "bounds" row changes nothing else, and
        // "orientation" swaps the sides to give upward text room.
        int width, height;
    };
    // 13 characters 800 times, 10400 in all, far more than the label can show.
    const juce::String longText = juce::String::repeatedString ("Long caption ", 800);
    const Change changes[] {
        { "text",          [] (OBLabel& l) { l.setText ("Other words", juce::dontSendNotification); }, 120, 30 },
        { "long text",     [&] (OBLabel& l) { l.setText (longText, juce::dontSendNotification); },     120, 30 },
        { "bounds",        [] (OBLabel&) {},                                                          60,  40 },
        { "font size",     [] (OBLabel& l) { l.fixedFontHeight = 9.0f; l.updateFont(); },             120, 30 },
        { "weight",        [] (OBLabel& l) { l.weight = OBEmbeddedFonts::light; l.updateFont(); },    120, 30 },
        { "justification", [] (OBLabel& l) { l.setJustificationType (juce::Justification::centredRight); }, 120, 30 },
        { "squeeze",       [] (OBLabel& l) { l.setMinimumHorizontalScale (1.0f); },                   120, 30 },
        { "border",        [] (OBLabel& l) { l.setBorderSize ({ 6, 10, 2, 1 }); },                    120, 30 },
        { "orientation",   [] (OBLabel& l) { l.orientation = OBLabel::verticalUpward; },              30,  120 },
    };

    const auto expectSamePicture = [] (const juce::Image& actual, const juce::Image& expected)
    {
        // A fatal assertion leaves only this lambda, not the test; it keeps the loops below from
        // reading pixels the other image does not have.
        ASSERT_EQ (actual.getBounds(), expected.getBounds());
        int differing = 0;
        for (int y = 0; y < actual.getHeight(); ++y)
            for (int x = 0; x < actual.getWidth(); ++x)
                differing += actual.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0);
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        auto painted = makeTextOnlyLabel ("Wide text Wide text");
        painted->fixedFontHeight = 14.0f;
        painted->updateFont();
        const auto before = OBUiShot::renderComponent (*painted, 120, 30);
        // Had the first painting drawn nothing, there would be no kept text that could go stale,
        // and the comparison would prove little.
        ASSERT_GT (findInk (before).maxAlpha, 0);

        change.apply (*painted);
        const auto after = OBUiShot::renderComponent (*painted, change.width, change.height);

        auto fresh = makeTextOnlyLabel ("Wide text Wide text");
        fresh->fixedFontHeight = 14.0f;
        fresh->updateFont();
        // The fresh label gets the same change before its first painting, so it can hold nothing
        // laid out under the old settings.
        change.apply (*fresh);
        expectSamePicture (after, OBUiShot::renderComponent (*fresh, change.width, change.height));
        // Painting again with nothing changed draws the same again.
        expectSamePicture (OBUiShot::renderComponent (*painted, change.width, change.height), after);
    }
}
