/*
 * Renders small shell components off screen at chosen sizes and judges the resulting images by
 * single pixels and by the area that white drawing covers. Each test builds its own components, so
 * nothing carries over between tests. The logo and two-line button tests measure through
 * brightBox, whose thresholds ignore the translucent dark surface behind the white; the remaining
 * checks read colours at fixed points.
 */
#include "shell/OBDualTextButton.h"
#include "shell/OBLogoBox.h"
#include "shell/OBOutlineButton.h"
#include "shell/OBWebLinkButton.h"

#include "OBUiShot.h"

#include <gtest/gtest.h>

namespace
{
    // The box of the nearly white pixels (the logo and texts are white).
    juce::Rectangle<int> brightBox (const juce::Image& image)
    {
        // Stays empty when no pixel passes, which callers use to tell that nothing white was
        // drawn.
        juce::Rectangle<int> box;
        bool any = false;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto c = image.getPixelAt (x, y); c.getAlpha() > 200 && c.getBrightness() > 0.8f)
                {
                    // Grows to cover each hit: pixels (3, 4) and (10, 6) give x 3, y 4, 8 wide, 3
                    // high.
                    box = any ? box.getUnion ({ x, y, 1, 1 }) : juce::Rectangle<int> (x, y, 1, 1);
                    any = true;
                }
        return box;
    }
}

TEST (OBShellButtonsTest, LogoIsCentredAndNeverEnlarged)
{
    struct Row { int width, height; };
    // The image's own size, a larger box and one smaller than the 26 x 25 limit, where the logo
    // has to shrink to fit.
    for (auto row : { Row { 60, 57 }, Row { 200, 120 }, Row { 20, 18 } })
    {
        SCOPED_TRACE (juce::String (row.width) + "x" + juce::String (row.height));
        OBLogoBox box;
        const auto image = OBUiShot::renderComponent (box, row.width, row.height);
        const auto logo = brightBox (image);
        ASSERT_FALSE (logo.isEmpty());
        EXPECT_LE (logo.getWidth(), 26);
        EXPECT_LE (logo.getHeight(), 25);
        EXPECT_NEAR (logo.getCentreX(), row.width / 2, 2);
        EXPECT_NEAR (logo.getCentreY(), row.height / 2, 3);
        // The dark square behind it.
        EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), 0x8C000000u);
    }

    EXPECT_EQ (OBLogoBox::getLogoImage().getWidth(), 60);
    EXPECT_EQ (OBLogoBox::getLogoImage().getHeight(), 57);
}

TEST (OBShellButtonsTest, DualTextButtonDrawsTwoLinesUnlessTooNarrow)
{
    auto render = [] (int width, const juce::String& main, const juce::String& secondary, bool enabled = true)
    {
        OBDualTextButton button;
        button.setMainText (main);
        button.setSecondaryText (secondary);
        button.setEnabled (enabled);
        return OBUiShot::renderComponent (button, width, 44);
    };

    // Two blank images would compare equal too, so the check after this one asks for the surface's
    // alpha.
    EXPECT_EQ (OBUiShot::compareImages (render (2, "Main", "Second"), render (2, {}, {}), 0).differingPixels, 0);
    EXPECT_EQ ((int) render (2, "Main", "Second").getPixelAt (1, 20).getAlpha(), 0x8C); // the surface is there

    const auto both = brightBox (render (90, "Main", "Second"));
    const auto mainOnly = brightBox (render (90, "Main", {}));
    const auto secondaryOnly = brightBox (render (90, {}, "Second"));
    ASSERT_FALSE (mainOnly.isEmpty());
    ASSERT_FALSE (secondaryOnly.isEmpty());
    // getBottom() is one past the last row, so the lines may share one row at most: bottom 20
    // passes with a second line at 19, not at 18.
    EXPECT_LT (mainOnly.getBottom(), secondaryOnly.getY() + 2);  // main line above the second
    // Holds only if each line keeps its place when the other is empty.
    EXPECT_EQ (both, mainOnly.getUnion (secondaryOnly));
    // White at half alpha over a 0x8C black surface has alpha near 198 and brightness near 0.65,
    // below both of brightBox's thresholds.
    EXPECT_TRUE (brightBox (render (90, "Main", "Second", false)).isEmpty()); // disabled: half alpha
}

TEST (OBShellButtonsTest, OutlineAndWebLinkButtons)
{
    OBOutlineButton outline ("Outline");
    const auto unset = OBUiShot::renderComponent (outline, 80, 24);
    EXPECT_EQ (unset.getPixelAt (0, 12), juce::Colours::black); // nobody set the colour

    outline.setColour (OBOutlineButton::outlineColourId, juce::Colour (0xFFE8B04A));
    const auto framed = OBUiShot::renderComponent (outline, 80, 24);
    // The middle of each side; 79 and 23 are the last column and row of 80 x 24.
    for (auto point : { juce::Point<int> (0, 12), { 79, 12 }, { 40, 0 }, { 40, 23 } })
        EXPECT_EQ (framed.getPixelAt (point.x, point.y), juce::Colour (0xFFE8B04A)) << point.toString();
    EXPECT_EQ (framed.getPixelAt (3, 3).getARGB(), 0x8C000000u);

    outline.setToggleState (true, juce::dontSendNotification);
    outline.setColour (juce::TextButton::buttonOnColourId, juce::Colours::blue);
    // The black surface has no blue, so the on colour must have filled the inside.
    EXPECT_EQ (OBUiShot::renderComponent (outline, 80, 24).getPixelAt (3, 3).getBlue(), 0xFF);

    // A web link has text only: no surface around it.
    OBWebLinkButton link;
    link.setButtonText ("Link");
    const auto image = OBUiShot::renderComponent (link, 80, 24);
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);
}
