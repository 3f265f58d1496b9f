// Scene "look-and-feel": buttons in their states, combo boxes, image buttons,
// a menu surface, a wrapped tooltip and a tab bar, drawn by the program's
// look-and-feel.
#include "OBUiShot.h"

#include "instrument_ui/OBImageButton.h"
#include "instrument_ui/OBLookAndFeel.h"
#include "shell/OBEmbeddedFonts.h"
#include "shell/OBTextButton.h"

namespace
{
    // Keyboard focus needs a window on screen, and a shown button takes its
    // pressed state from the mouse: this shows what a focused or pressed
    // button draws, through the same look-and-feel calls.
    class ButtonPreview : public juce::Component
    {
    public:
        // The two flags are fixed for the life of the preview. They are handed to the drawing
        // calls and never set on the button itself, which stays unfocused and up.
        ButtonPreview (const juce::String& text, bool focusedToShow, bool downToShow, juce::Colour colour)
            : button (text), focused (focusedToShow), down (downToShow), surface (colour) {}

        // The button is never added as a child, so it gets neither bounds nor look-and-feel from a
        // parent and both are set at each paint. The look-and-feel is taken off again at the end
        // because a component must not keep a pointer to one that may be destroyed before it.
        void paint (juce::Graphics& g) override
        {
            button.setBounds (getLocalBounds());
            button.setLookAndFeel (&getLookAndFeel());
            // The surface is filled here and drawButtonText adds the label on top, so the order of
            // the two matters. The false given to drawButtonText means that the mouse is not over
            // the button.
            g.setColour (OBLookAndFeel::getButtonSurfaceColour (surface, focused, 1.0f, false, down));
            g.fillRect (getLocalBounds());
            getLookAndFeel().drawButtonText (g, button, false, down);
            button.setLookAndFeel (nullptr);
        }

    private:
        OBTextButton button;
        bool focused, down;
        juce::Colour surface;
    };

    // The pop-up menu's surface and outline at a fixed size.
    class MenuSurface : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override
        {
            getLookAndFeel().drawPopupMenuBackgroundWithOptions (g, getWidth(), getHeight(), juce::PopupMenu::Options());
            g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
            // Stands for one highlighted row. At a width of 160 the bar is 156 wide, which leaves
            // 2 pixels free at each side, and it covers y from 4 to 24.
            g.fillRect (2, 4, getWidth() - 4, 20);
        }
    };

    // Draws the text into whatever size it is given and does not measure it. The code that places
    // it must work out a size that fits the wrapped lines.
    class Tooltip : public juce::Component
    {
    public:
        explicit Tooltip (juce::String t) : text (std::move (t)) {}

        void paint (juce::Graphics& g) override
        {
            getLookAndFeel().drawTooltip (g, text, getWidth(), getHeight());
        }

    private:
        juce::String text;
    };

    // The image starts fully transparent, so the corners outside the disc let the background
    // through. The bar spans x 10 to 22 and y 14 to 18, which centres it on 16, 16.
    juce::Image makeIcon()
    {
        juce::Image icon (juce::Image::ARGB, 32, 32, true);
        juce::Graphics g (icon);
        g.setColour (juce::Colour (0xFFE8B04A));
        g.fillEllipse (2.0f, 2.0f, 28.0f, 28.0f);
        g.setColour (juce::Colour (0xFF2E3138));
        g.fillRect (10, 14, 12, 4);
        return icon;
    }

    std::unique_ptr<OBImageButton> makeImageButton (bool enabled)
    {
        auto button = std::make_unique<OBImageButton>();
        const auto icon = makeIcon();
        // The first false keeps the button from resizing itself to the icon, the two after it
        // scale the icon to the button and keep its proportions. The normal, over and down states
        // share one icon at full opacity without an overlay, so a difference between the two
        // buttons in the gallery comes from the enabled state.
        button->setImages (false, true, true, icon, 1.0f, {}, icon, 1.0f, {}, icon, 1.0f, {});
        button->setEnabled (enabled);
        return button;
    }

    std::unique_ptr<juce::ComboBox> makeCombo (bool withSelection)
    {
        auto combo = std::make_unique<juce::ComboBox>();
        combo->addItem ("Sine", 1);
        combo->addItem ("Square", 2);
        combo->setTextWhenNothingSelected ("Choose a shape");
        // Item ids start at 1 because a combo box uses 0 for no selection. Without a selected id
        // the box shows the "Choose a shape" text.
        if (withSelection)
            combo->setSelectedId (1, juce::dontSendNotification);
        return combo;
    }

    // Positions are fixed numbers inside the 490 by 265 area registered at the end. A piece added
    // further right or down needs that size raised as well. The board takes over each component
    // that is moved into it.
    std::unique_ptr<juce::Component> makeLookAndFeelGallery()
    {
        auto board = std::make_unique<OBUiShot::Board>();

        board->place (std::make_unique<OBTextButton> ("Enabled"), { 10, 10, 90, 30 }, "enabled");

        auto faded = std::make_unique<OBTextButton> ("Opacity 0.2");
        faded->disabledOpacity = 0.2f;
        faded->setEnabled (false);
        board->place (std::move (faded), { 110, 10, 90, 30 }, "disabled, 0.2");

        // A plain juce::TextButton has no disabledOpacity member, so its fading is left to the
        // look-and-feel, in contrast to the button before it.
        auto plain = std::make_unique<juce::TextButton> ("Default");
        plain->setEnabled (false);
        board->place (std::move (plain), { 210, 10, 90, 30 }, "disabled, 0.5");

        const juce::Colour surface (OBLookAndFeel::surfaceColour);
        board->place (std::make_unique<ButtonPreview> ("Focused", true, false, surface), { 310, 10, 90, 30 }, "focused");
        board->place (std::make_unique<ButtonPreview> ("Down", false, true, surface), { 410, 10, 70, 30 }, "down");

        // On a coloured surface focus shows as stronger saturation.
        const juce::Colour blue (0xFF3A6EA5);
        // A real button next to a preview with the same text, size and blue, so that focus is the
        // one thing that differs between them.
        auto coloured = std::make_unique<OBTextButton> ("Blue");
        coloured->setColour (juce::TextButton::buttonColourId, blue);
        board->place (std::move (coloured), { 190, 160, 70, 24 }, "coloured");
        board->place (std::make_unique<ButtonPreview> ("Blue", true, false, blue), { 270, 160, 70, 24 }, "focused");

        // The left button ends at x 70 and the right one starts at 71, leaving a gap of one pixel.
        // Each is told which edge touches its neighbour, and the flags must mirror each other for
        // the pair to look joined.
        auto left = std::make_unique<OBTextButton> ("Left");
        left->setConnectedEdges (juce::Button::ConnectedOnRight);
        board->place (std::move (left), { 10, 60, 60, 24 });
        auto right = std::make_unique<OBTextButton> ("Joined");
        right->setConnectedEdges (juce::Button::ConnectedOnLeft);
        right->setToggleState (true, juce::dontSendNotification);
        board->place (std::move (right), { 71, 60, 60, 24 }, "connected, toggled");

        board->place (makeCombo (true), { 150, 60, 120, 24 }, "combo");
        board->place (makeCombo (false), { 280, 60, 140, 24 }, "nothing selected");

        board->place (makeImageButton (true), { 432, 56, 32, 32 }, "image");
        board->place (makeImageButton (false), { 432, 108, 32, 32 }, "disabled");

        board->place (std::make_unique<MenuSurface>(), { 10, 110, 160, 52 }, "menu");


        auto tabs = std::make_unique<juce::TabbedButtonBar> (juce::TabbedButtonBar::TabsAtTop);
        // An index of -1 appends, so the tabs keep the order of these calls and index 1 below
        // selects "Effects".
        tabs->addTab ("Main", juce::Colour (0xFF3A3F4A), -1);
        tabs->addTab ("Effects", juce::Colour (0xFF3A3F4A), -1);
        tabs->addTab ("Settings", juce::Colour (0xFF3A3F4A), -1);
        tabs->setCurrentTabIndex (1, false);
        board->place (std::move (tabs), { 190, 110, 230, 30 }, "tab bar");

        // Sized as the tooltip window sizes itself: the balanced layout plus a margin.
        const juce::String tip ("A tooltip whose text is far wider than four hundred pixels, "
                                "so that it wraps onto lines of balanced length");
        juce::AttributedString attributed;
        attributed.append (tip, obEmbeddedFont (OBEmbeddedFonts::regular, OBLookAndFeel::tooltipFontHeight));
        juce::TextLayout layout;
        layout.createLayoutWithBalancedLineLengths (attributed, OBLookAndFeel::maximumTooltipWidth);
        // The measured size is rounded up before the margin is added, so a fraction of a pixel
        // cannot cut the text. A layout of 380.3 by 31.2 gives 381 + 14 = 395 by 32 + 6 = 38.
        board->place (std::make_unique<Tooltip> (tip),
                      { 10, 205, (int) std::ceil (layout.getWidth()) + 14, (int) std::ceil (layout.getHeight()) + 6 },
                      "tooltip");
        return board;
    }

    // Built during static initialisation. The rest of the code here has internal linkage, so this
    // object is the one way for the program to reach the gallery.
    const OBUiShot::SceneRegistration lookAndFeelScene ({ "look-and-feel",
                                                          "buttons (enabled, disabled, focused, down, connected), combos, "
                                                          "image buttons, menu, tab bar, tooltip",
                                                          490, 265, makeLookAndFeelGallery });
}
