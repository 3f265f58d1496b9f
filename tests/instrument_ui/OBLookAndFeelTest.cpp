#include "instrument_ui/OBImageButton.h"
#include "instrument_ui/OBLookAndFeel.h"
#include "instrument_ui/OBSlider.h"
#include "shell/OBTextButton.h"
#include "shell/OBWebLinkButton.h"

#include "OBUiShot.h"

#include <gtest/gtest.h>

namespace
{
    // Without a display the desktop knows no screen; this gives it one for
    // its lifetime.
    class ScreenStandIn
    {
    public:
        ScreenStandIn()
        {
            // With a real screen present nothing is added, so the destructor merely writes back
            // the list that was already there.
            if (! saved.isEmpty())
                return;
            // Both areas need a size: layout code works from the user area, and an empty one would
            // leave nothing to place a window in.
            juce::Displays::Display screen;
            screen.totalArea = screen.userArea = { 0, 0, 1280, 800 };
            screen.isMain = true;
            screen.scale = 1.0;
            screen.dpi = 96.0;
            displays().displays.add (screen);
        }
        // Puts the earlier list back as a whole, so tests that run later see the desktop as it was
        // before.
        ~ScreenStandIn() { displays().displays = saved; }

    private:
        // The desktop hands out its displays as const. The cast gives write access to the
        // desktop's own object, which is not itself const, rather than to a copy.
        static juce::Displays& displays() { return const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()); }
        // A copy by value, taken before the constructor body runs, so it never contains the added
        // screen.
        const juce::Array<juce::Displays::Display> saved = displays().displays;
    };

    // Highest alpha in the area, whose right and bottom edges are exclusive. An empty area gives
    // 0, and pixels outside the image read as transparent and so cannot raise the result.
    int maxAlpha (const juce::Image& image, juce::Rectangle<int> area)
    {
        int alpha = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                alpha = juce::jmax (alpha, (int) image.getPixelAt (x, y).getAlpha());
        return alpha;
    }

    // The horizontal extent of the pixels darker than the background.
    juce::Range<int> inkColumns (const juce::Image& image)
    {
        // The limits start crossed over, so the first dark pixel sets both of them.
        int left = image.getWidth(), right = 0;
        // Leaves out a two-pixel border so that an outline is not measured as text. Brightness
        // ignores alpha, so an unpainted transparent pixel counts as dark: the background has to
        // be filled first.
        for (int y = 2; y < image.getHeight() - 2; ++y)
            for (int x = 2; x < image.getWidth() - 2; ++x)
                if (image.getPixelAt (x, y).getBrightness() < 0.6f)
                {
                    left = juce::jmin (left, x);
                    // One past the pixel, because the end of a range is exclusive.
                    right = juce::jmax (right, x + 1);
                }
        // Without dark pixels left is still the width and right is 0. Raising the end to left
        // gives an empty range instead of a reversed one.
        return { left, juce::jmax (left, right) };
    }
}

TEST (OBLookAndFeelTest, ColourTableReplacesTheFrameworkColours)
{
    OBLookAndFeel lf;
    // Compares the table with what the look-and-feel reports, which proves that each entry was
    // applied but not that its value is the wanted one.
    for (const auto& entry : OBLookAndFeel::getColourTable())
        EXPECT_EQ (lf.findColour (entry.colourId).getARGB(), entry.argb) << std::hex << entry.colourId;

    // Fixed values for a few entries, independent of the table, so an accidental edit there fails
    // here.
    EXPECT_EQ (lf.findColour (juce::PopupMenu::backgroundColourId).getARGB(), 0x8C000000u);
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0x8C484848u);
    EXPECT_EQ (lf.findColour (juce::TooltipWindow::backgroundColourId).getARGB(), 0xFFE3E3E3u);
    EXPECT_EQ (lf.findColour (juce::KeyboardComponentBase::upDownButtonBackgroundColourId).getARGB(), 0xFFD9D9D9u);
}

TEST (OBLookAndFeelTest, ButtonFontRule)
{
    OBLookAndFeel lf;
    OBWebLinkButton link;
    juce::TextButton plain;
    OBTextButton own;

    // The expected heights fit 0.6 of the button height with a ceiling of 16: 20 gives 12, while
    // 30 would give 18 and 40 would give 24, both cut to 16. The link differs from the other
    // buttons in style and underline, not in size.
    struct Row { juce::TextButton* button; int height; const char* style; bool underlined; float fontHeight; };
    const Row rows[] {
        { &link, 30, "Regular", true, 16.0f },
        { &link, 20, "Regular", true, 12.0f },
        { &plain, 40, "Bold", false, 16.0f },
        { &own, 20, "Bold", false, 12.0f },
    };

    for (const auto& row : rows)
    {
        const auto font = lf.getTextButtonFont (*row.button, row.height);
        EXPECT_EQ (font.getTypefaceName(), "Work Sans");
        EXPECT_EQ (font.getTypefaceStyle(), row.style);
        EXPECT_EQ (font.isUnderlined(), row.underlined);
        EXPECT_FLOAT_EQ (font.getHeight(), row.fontHeight);
    }

    EXPECT_EQ (link.findColour (juce::TextButton::textColourOnId).getARGB(), 0xFF555555u);
    EXPECT_EQ (link.findColour (juce::TextButton::textColourOffId).getARGB(), 0xFF808080u);
}

TEST (OBLookAndFeelTest, ButtonSurfaceAlphaFollowsTheDisabledOpacityAndCornersStaySquare)
{
    // Expected alpha is the surface's 140 times the opacity when disabled: 140 x 0.2 = 28. The
    // framework button has no opacity of its own, so the 0.2 in its row is not used and it fades
    // by half, to 70. The value 15 is all four connected-edge flags together.
    struct Row { const char* name; float opacity; bool ours; bool enabled; int connected; int expectedAlpha; };
    const Row rows[] {
        { "enabled", 0.5f, true, true, 0, 140 },          // 0x8C
        { "ours at 0.2", 0.2f, true, false, 0, 28 },
        { "framework button", 0.2f, false, false, 0, 70 },
        { "connected left", 0.5f, true, true, juce::Button::ConnectedOnLeft, 140 },
        { "connected all round", 0.5f, true, true, 15, 140 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        std::unique_ptr<juce::TextButton> button;
        if (row.ours)
        {
            auto own = std::make_unique<OBTextButton> ("x");
            // Has to be set while the pointer still has the derived type, as the framework's
            // button has no such member.
            own->disabledOpacity = row.opacity;
            button = std::move (own);
        }
        else
        {
            button = std::make_unique<juce::TextButton> ("x");
        }
        button->setEnabled (row.enabled);
        button->setConnectedEdges (row.connected);

        const auto image = OBUiShot::renderComponent (*button, 60, 24);
        // Every corner and edge pixel carries the surface: no rounding, no outline.
        for (auto point : { juce::Point<int> (0, 0), { 59, 0 }, { 0, 23 }, { 59, 23 }, { 30, 0 } })
            EXPECT_EQ ((int) image.getPixelAt (point.x, point.y).getAlpha(), row.expectedAlpha) << point.toString();
    }
}

TEST (OBLookAndFeelTest, FocusRaisesSaturationAndPressesContrast)
{
    // Its saturation is (160 - 64) / 160 = 0.6, so focus should give 0.78 and no focus 0.54. The
    // factor 1.3 leaves it below the cap of 1, and the tolerance absorbs rounding to 8-bit
    // channels.
    const juce::Colour base (0xFF8040A0);
    const auto focused = OBLookAndFeel::getButtonSurfaceColour (base, true, 1.0f, false, false);
    const auto unfocused = OBLookAndFeel::getButtonSurfaceColour (base, false, 1.0f, false, false);
    EXPECT_NEAR (focused.getSaturation(), juce::jmin (1.0f, base.getSaturation() * 1.3f), 0.01f);
    EXPECT_NEAR (unfocused.getSaturation(), base.getSaturation() * 0.9f, 0.01f);

    // Opacity scales the alpha of an opaque base: 255 x 0.2 = 51.
    const auto faded = OBLookAndFeel::getButtonSurfaceColour (base, false, 0.2f, false, false);
    EXPECT_EQ (faded.getAlpha(), 51);

    // Down contrasts more than highlighted; both move away from the base.
    const auto down = OBLookAndFeel::getButtonSurfaceColour (base, false, 1.0f, true, true);
    const auto over = OBLookAndFeel::getButtonSurfaceColour (base, false, 1.0f, true, false);
    // Measured from the unfocused surface, not from the base, so the saturation change does not
    // count. The absolute value allows contrast towards either lighter or darker.
    const auto distance = [&] (juce::Colour c) { return std::abs (c.getPerceivedBrightness() - unfocused.getPerceivedBrightness()); };
    EXPECT_GT (distance (over), 0.01f);
    EXPECT_GT (distance (down), distance (over));
}

TEST (OBLookAndFeelTest, DisabledImageButtonsUseTheirOwnOpacity)
{
    juce::Image white (juce::Image::ARGB, 10, 10, false);
    white.clear (white.getBounds(), juce::Colours::white);

    // 255 x 0.2 = 51 for our own button. A framework button fades to about 0.3 of 255, which is
    // 77, and its row's 0.0 is never applied. An enabled button ignores its disabled opacity and
    // stays at 255.
    struct Row { bool ours; float opacity; bool enabled; int expectedAlpha; };
    for (auto row : { Row { true, 0.2f, false, 51 }, Row { false, 0.0f, false, 77 }, Row { true, 0.2f, true, 255 } })
    {
        std::unique_ptr<juce::ImageButton> button;
        if (row.ours)
        {
            auto own = std::make_unique<OBImageButton>();
            own->disabledOpacity = row.opacity;
            button = std::move (own);
        }
        else
        {
            button = std::make_unique<juce::ImageButton>();
        }
        // The first flags keep the button from taking the image's size and let the image stretch
        // with it, so the 10-pixel image covers the probed centre of a 20-pixel button. All three
        // states are white at full opacity without an overlay, which leaves the disabled fade as
        // the one thing that can lower alpha.
        button->setImages (false, true, false, white, 1.0f, {}, white, 1.0f, {}, white, 1.0f, {});
        button->setEnabled (row.enabled);

        const auto image = OBUiShot::renderComponent (*button, 20, 20);
        // The renderer scales opacity in 1/256 steps.
        EXPECT_NEAR ((int) image.getPixelAt (10, 10).getAlpha(), row.expectedAlpha, 2) << row.ours << " " << row.enabled;
    }
}

TEST (OBLookAndFeelTest, DisabledKnobStillShowsItsValueArcAtHalfAlpha)
{
    for (auto enabled : { true, false })
    {
        OBSlider knob;
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setRange (0.0, 1.0);
        // At the maximum the value arc has its full length, so it passes the left side, where the
        // pixels are probed.
        knob.setValue (1.0, juce::dontSendNotification);
        // An invisible outline cannot supply the alpha measured below, so the value arc has to.
        knob.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::transparentBlack);
        knob.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red);
        knob.setEnabled (enabled);

        const auto image = OBUiShot::renderComponent (knob, 80, 80);
        EXPECT_EQ (maxAlpha (image, image.getBounds()), enabled ? 255 : 128);
        // The arc lies inside the 10-pixel inset, along the left side at mid height.
        EXPECT_GT ((int) image.getPixelAt (12, 40).getAlpha(), 0);
        EXPECT_EQ ((int) image.getPixelAt (5, 40).getAlpha(), 0);
    }

    // A smaller drawing scale narrows the inset.
    OBSlider small;
    small.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    small.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    small.setValue (small.getMaximum(), juce::dontSendNotification);
    small.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red);
    // The column at x = 5, which had to stay empty at the default scale, must now be painted.
    small.drawingScale = 0.3f;
    EXPECT_GT ((int) OBUiShot::renderComponent (small, 80, 80).getPixelAt (5, 40).getAlpha(), 0);
}

TEST (OBLookAndFeelTest, ComboShowsItsNothingSelectedTextAtFullAlpha)
{
    juce::ComboBox combo;
    combo.addItem ("One", 1);
    combo.setTextWhenNothingSelected ("None chosen");
    const auto image = OBUiShot::renderComponent (combo, 140, 24);

    // White text at full alpha over the dark surface gives nearly white pixels.
    float brightest = 0.0f;
    // Stops at x = 110, short of the arrow that begins at 121, so a bright arrow cannot pass for
    // text.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 110; ++x)
            brightest = juce::jmax (brightest, image.getPixelAt (x, y).getBrightness());
    EXPECT_GT (brightest, 0.95f);

    // The arrow sits right of the text, at x from width - 19 to width - 11.
    EXPECT_GT (maxAlpha (image, { 121, 10, 9, 5 }), 140);
}

TEST (OBLookAndFeelTest, WideTooltipWrapsOntoBalancedLines)
{
    OBLookAndFeel lf;
    // About 1.2 times the 400 limit: a greedy wrap would leave a short second
    // line, a balanced one halves the text.
    const juce::String text ("Drag to change the value, double-click to reset it, right-click for MIDI learn options");
    juce::Image image (juce::Image::ARGB, 420, 60, true);
    {
        // The inner block ends the drawing context before the image is read, so that all drawing
        // has reached the pixels.
        juce::Graphics g (image);
        lf.drawTooltip (g, text, 420, 60);
    }

    const auto ink = inkColumns (image);
    // With no text drawn the length would be 0 and would pass the upper limit below, so this has
    // to come first.
    ASSERT_GT (ink.getLength(), 0);
    // The text is about 480 wide, so balanced lines take about 240 each, while a greedy first line
    // would come near 400. The limit of 330 lies between the two.
    EXPECT_LT (ink.getLength(), 330);
    EXPECT_EQ (image.getPixelAt (1, 30), juce::Colour (0xFFE3E3E3));
    EXPECT_EQ (image.getPixelAt (0, 30), juce::Colour (0xFFB2B2B2));
}

TEST (OBLookAndFeelTest, MenuBackgroundHasItsOutline)
{
    OBLookAndFeel lf;
    juce::Image image (juce::Image::ARGB, 50, 30, true);
    {
        juce::Graphics g (image);
        lf.drawPopupMenuBackgroundWithOptions (g, 50, 30, juce::PopupMenu::Options());
    }
    // The image starts out transparent, so the centre keeps the translucent colour exactly, alpha
    // included.
    EXPECT_EQ (image.getPixelAt (25, 15).getARGB(), 0x8C000000u);
    const auto edge = image.getPixelAt (0, 15);
    // An outline blended over the translucent surface adds to its alpha, and its light colour
    // lifts the brightness of the black.
    EXPECT_GT (edge.getAlpha(), 0x8C);
    EXPECT_GT (edge.getBrightness(), 0.5f);
}

TEST (OBLookAndFeelTest, MenuInAnOpaqueWindowLiesOnBlack)
{
    // A desktop that cannot show windows see-through gets opaque menu
    // windows, which the framework clears to white before the menu draws.
    const ScreenStandIn screen;
    if (juce::Desktop::canUseSemiTransparentWindows())
        GTEST_SKIP() << "this desktop shows menus see-through";

    OBLookAndFeel lf;
    juce::Image image (juce::Image::ARGB, 50, 30, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::white);
        lf.drawPopupMenuBackgroundWithOptions (g, 50, 30, juce::PopupMenu::Options());
        // Fills a highlighted row by hand. Over black, 0x48 at alpha 0x8C comes to about 40 of
        // 255, or 0.16. If the white stayed, the surface would be about 115 and the highlight
        // about 91, making the highlighted row the darker one.
        g.setColour (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (2, 20, 46, 8);
    }
    const auto surface = image.getPixelAt (25, 10);
    const auto highlight = image.getPixelAt (25, 24);
    EXPECT_EQ (surface, juce::Colours::black);
    EXPECT_GT (highlight.getBrightness(), surface.getBrightness()) << "the highlighted item is the brighter one";
    EXPECT_LT (highlight.getBrightness(), 0.3f);
}

TEST (OBLookAndFeelTest, AlertWindowTextBoxStandsOutFromTheAlert)
{
    // The alert takes the look-and-feel in force when its text box is added,
    // as the file chooser's "New Folder" alert does.
    const auto lookAndFeel = OBUiShot::makeLookAndFeel();
    // This is a global raw pointer, so the local owner has to stay alive until it is unset at the
    // end.
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    // An alert lays itself out on the screen it opens on.
    const ScreenStandIn screen;
    {
        juce::AlertWindow alert ("New Folder", "Please enter the name for the folder", juce::MessageBoxIconType::NoIcon);
        alert.addTextEditor ("Folder Name", {}, {}, false);
        alert.addButton ("Create Folder", 1);
        auto* editor = alert.getTextEditor ("Folder Name");
        ASSERT_NE (editor, nullptr);

        const auto image = alert.createComponentSnapshot (alert.getLocalBounds(), true, 1.0f).convertedToFormat (juce::Image::ARGB);
        // The text box is a child of the alert, so its bounds are already in the coordinates of
        // the snapshot.
        const auto box = editor->getBounds();
        ASSERT_FALSE (box.isEmpty());

        const auto background = image.getPixelAt (box.getX() - 4, box.getCentreY());
        EXPECT_EQ (background, alert.findColour (juce::AlertWindow::backgroundColourId));

        // Asks for more than 0.1 of brightness, about 26 of 255 levels, so the edge is visible and
        // not merely unequal.
        const auto differs = [&background] (juce::Colour colour)
        {
            return std::abs (colour.getBrightness() - background.getBrightness()) > 0.1f;
        };
        EXPECT_TRUE (differs (image.getPixelAt (box.getX(), box.getCentreY()))) << "left edge";
        EXPECT_TRUE (differs (image.getPixelAt (box.getCentreX(), box.getY()))) << "top edge";
        EXPECT_TRUE (differs (image.getPixelAt (box.getRight() - 1, box.getCentreY()))) << "right edge";
        EXPECT_TRUE (image.getPixelAt (box.getCentreX(), box.getCentreY()) != background) << "field";
    }
    // Null brings back the framework's own default. The block above has already destroyed the
    // alert, and the look-and-feel is still alive here.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
