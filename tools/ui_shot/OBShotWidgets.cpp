// Scene "widgets": the shell's numeric inputs and buttons and the logo box.
#include "OBUiShot.h"

#include "shell/OBDualTextButton.h"
#include "shell/OBLogoBox.h"
#include "shell/OBNumericInput.h"
#include "shell/OBOutlineButton.h"
#include "shell/OBWebLinkButton.h"

namespace
{
    // The range goes in before the value, so the value is set against 0 to 127 in whole steps; no
    // change message is sent.
    std::unique_ptr<OBNumericInput> makeInput (const juce::String& caption, double value)
    {
        auto input = std::make_unique<OBNumericInput>();
        input->setLabelText (caption);
        input->setRange ({ 0.0, 127.0, 1.0 });
        input->setValue (value, juce::dontSendNotification);
        return input;
    }

    // Each widget is fully set up before place takes ownership, because the local pointer is null
    // after the move. The rectangles are x, y, width and height on the board. Anything added must
    // fit the size registered below: the lowest box now ends at 140 + 57 = 197 of 215, and the
    // rightmost button at 450 + 2 = 452 of 470.
    std::unique_ptr<juce::Component> makeWidgets()
    {
        auto board = std::make_unique<OBUiShot::Board>();

        board->place (makeInput ("Volume", 100.0), { 10, 10, 60, 50 }, "layout 0");

        auto large = makeInput ("Tune", 64.0);
        large->useLargeLabel();
        board->place (std::move (large), { 80, 10, 70, 50 }, "large label");

        // Given 160 px of width, against 60 and 70 for the other two inputs, to show the row
        // layout.
        auto row = makeInput ("Channel", 3.0);
        row->setRowLayout();
        board->place (std::move (row), { 160, 10, 160, 50 }, "layout 1");

        auto link = std::make_unique<OBWebLinkButton>();
        link->setButtonText ("Visit the website");
        board->place (std::move (link), { 10, 85, 130, 24 }, "web link");

        auto outline = std::make_unique<OBOutlineButton> ("Outline");
        outline->setColour (OBOutlineButton::outlineColourId, juce::Colour (0xFFE8B04A));
        board->place (std::move (outline), { 150, 85, 90, 24 }, "outline");

        auto dual = std::make_unique<OBDualTextButton>();
        dual->setMainText ("Install");
        dual->setSecondaryText ("2.4 GB");
        board->place (std::move (dual), { 250, 75, 90, 44 }, "dual text");

        auto dualDisabled = std::make_unique<OBDualTextButton>();
        dualDisabled->setMainText ("Update");
        dualDisabled->setSecondaryText ("not needed");
        dualDisabled->setEnabled (false);
        board->place (std::move (dualDisabled), { 350, 75, 90, 44 }, "disabled");

        // Only 2 px wide, to picture the button with next to no room for its text.
        auto narrow = std::make_unique<OBDualTextButton>();
        narrow->setMainText ("Hidden");
        board->place (std::move (narrow), { 450, 75, 2, 44 }, "2 px");

        // The same box at three sizes, from 60 x 57 down to 20 x 18, shows how the logo scales.
        board->place (std::make_unique<OBLogoBox>(), { 10, 140, 60, 57 }, "logo 60 x 57");
        board->place (std::make_unique<OBLogoBox>(), { 90, 150, 40, 40 }, "40 x 40");
        board->place (std::make_unique<OBLogoBox>(), { 150, 158, 20, 18 }, "20 x 18");
        return board;
    }

    // Registered during static initialisation; makeWidgets is passed as a function, not called
    // here.
    const OBUiShot::SceneRegistration widgetsScene ({ "widgets",
                                                      "numeric inputs (both layouts, large label), web-link, outline and "
                                                      "dual-text buttons, logo boxes",
                                                      470, 215, makeWidgets });
}
