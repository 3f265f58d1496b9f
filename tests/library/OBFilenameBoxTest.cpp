#include "library/OBFilenameBox.h"
#include "library/OBLibraryBrowser.h"
#include "shell/OBEmbeddedFonts.h"

#include "OBUiShot.h"
#include "library/OBLibraryPanelFixture.h"
#include "support/OBGoldenImage.h"
#include "support/OBMouseEvents.h"

namespace
{
    // Press and release without moving (a drag made up here would leave the
    // button, which has no mouse over it in a test).
    void pressAndRelease (juce::Component& c, juce::Point<float> at)
    {
        c.mouseDown (OBMouseEvents::make (c, at, OBMouseEvents::left, at));
        c.mouseUp (OBMouseEvents::make (c, at, OBMouseEvents::left, at));
    }

    // Clicks of the box's buttons by component ID, and star clicks.
    struct ClickRecorder : juce::Button::Listener, OBFilenameBoxTextButton::Listener
    {
        void buttonClicked (juce::Button* b) override { clicks.add (b->getComponentID()); }
        void favoriteClicked() override { clicks.add ("star"); }
        juce::StringArray clicks;
    };

    struct OBFilenameBoxTest : obtest::LibraryPanelFixture
    {
        // Lays the box out and paints it once, which places the star.
        void show (OBFilenameBox& box, int width = 300, int height = 50)
        {
            box.setBounds (0, 0, width, height);
            obtest::pumpMessages();
            OBUiShot::renderComponent (box, width, height);
        }
    };
}

// A left click inside the star, not dragged, is a star click and nothing
// else; everything else is the button's own click.
TEST_F (OBFilenameBoxTest, AClickIsAStarClickOnlyInsideTheStarWithTheLeftButtonAndNotDragged)
{
    fm().getLoadState().presetLoaded = true;
    fm().getLibraryHasPresetsValue() = true;
    fm().getPresetNameValue() = "Lead";
    OBFilenameBox box (fm());
    show (box);
    auto& button = box.getNameButton();
    const auto star = button.getStarBounds();
    ASSERT_EQ (star.getWidth(), 15.0f);

    struct Case
    {
        const char* name;
        juce::Point<float> at;
        juce::ModifierKeys buttons;
        bool dragged;
        bool starShown;
        const char* expected;
        bool enabled = true;
    };
    const auto inside = star.getCentre();
    const Case cases[] = {
        { "inside the star", inside, OBMouseEvents::left, false, true, "star" },
        { "on its top left corner", star.getTopLeft(), OBMouseEvents::left, false, true, "star" },
        { "one pixel past its right edge", { star.getRight(), inside.y }, OBMouseEvents::left, false, true, OBFilenameBox::fileNameButtonName },
        { "one pixel below it", { inside.x, star.getBottom() }, OBMouseEvents::left, false, true, OBFilenameBox::fileNameButtonName },
        { "right button on the star", inside, OBMouseEvents::right, false, true, OBFilenameBox::fileNameButtonName },
        { "dragged onto the star", inside, OBMouseEvents::left, true, true, OBFilenameBox::fileNameButtonName },
        { "on the name", { 150.0f, 25.0f }, OBMouseEvents::left, false, true, OBFilenameBox::fileNameButtonName },
        { "star hidden", inside, OBMouseEvents::left, false, false, OBFilenameBox::fileNameButtonName },
        // A library without a preset list: no preset menu, the star still works.
        { "star of a disabled button", inside, OBMouseEvents::left, false, true, "star", false },
        { "name of a disabled button", { 150.0f, 25.0f }, OBMouseEvents::left, false, true, "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        button.setFavoriteStarShown (c.starShown);
        box.setNameButtonEnabled (c.enabled);
        ClickRecorder recorder;
        box.addListener (&recorder);
        button.addFavoriteListener (&recorder);

        juce::Component& target = button;
        target.mouseDown (OBMouseEvents::make (button, c.at, c.buttons, c.at));
        target.mouseUp (OBMouseEvents::make (button, c.at, c.buttons, c.at, 1, c.dragged));
        EXPECT_EQ (recorder.clicks.joinIntoString ("|"), c.expected);
        EXPECT_FALSE (button.isDown());

        box.removeListener (&recorder);
        button.removeFavoriteListener (&recorder);
        button.setFavoriteStarShown (true);
        show (box); // a star shown again is placed by the next paint
    }
}

TEST_F (OBFilenameBoxTest, TheStarSitsMidwayBeforeTheTextButNeverCloserThanFiveToTheEdge)
{
    const std::pair<float, float> leftEdgeToStarX[] = { { 0.0f, 5.0f }, { 20.0f, 5.0f }, { 25.0f, 5.0f },
                                                        { 26.0f, 5.5f }, { 125.0f, 55.0f } };
    for (auto [textLeft, starX] : leftEdgeToStarX)
        EXPECT_EQ (OBFilenameBoxTextButton::starXForTextLeft (textLeft), starX) << textLeft;

    // As painted: a short name centred in a wide button, and one that fills it.
    fm().getLoadState().presetLoaded = true;
    OBFilenameBox box (fm());
    auto& button = box.getNameButton();
    for (const char* name : { "Lead", "A preset name far too long for one line of this box, and then some more" })
    {
        SCOPED_TRACE (name);
        button.setButtonText (name);
        show (box, 400, 50);
        const auto textLeft = button.layOutText (button.getWidth(), button.getHeight()).getBoundingBox (0, -1, true).getX();
        EXPECT_EQ (button.getStarBounds(), juce::Rectangle<float> (OBFilenameBoxTextButton::starXForTextLeft (textLeft),
                                                                   17.5f, 15.0f, 15.0f));
    }

    // A word too long for the button is cut on one line from the 20-pixel inset.
    button.setButtonText ("WWWWWWWWWWWW");
    show (box, 160, 50);
    EXPECT_EQ (button.getStarBounds().getX(), 5.0f);

    button.setFavoriteStarShown (false);
    EXPECT_TRUE (button.getStarBounds().isEmpty());
}

TEST_F (OBFilenameBoxTest, ALongNameTakesTwoLinesAtFullWidthAndIsThenCut)
{
    fm().getPresetNameValue() = "A preset name far too long to fit into the box on a single line, so it wraps and then it is cut";
    OBFilenameBox box (fm());
    show (box);
    auto& button = box.getNameButton();
    auto glyphs = button.layOutText (button.getWidth(), button.getHeight());

    juce::Array<float> baselines;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        baselines.addIfNotAlreadyThere (glyphs.getGlyph (i).getBaselineY());
    EXPECT_EQ (baselines.size(), 2);

    // Not squeezed: each glyph keeps the font's own width.
    const auto font = obEmbeddedFont (OBEmbeddedFonts::regular, 15.0f);
    const auto& first = glyphs.getGlyph (0);
    EXPECT_NEAR (first.getRight() - first.getLeft(), font.getStringWidthFloat ("A"), 0.01f);
    EXPECT_GE (glyphs.getBoundingBox (0, -1, true).getX(), 20.0f);
    EXPECT_LE (glyphs.getBoundingBox (0, -1, true).getRight(), (float) button.getWidth() - 20.0f + 0.5f);
}

// What the box shows follows the file manager's four values; the star
// shows or hides only, the enabled state follows its own value alone.
TEST_F (OBFilenameBoxTest, TheFourValuesDriveTextEnabledStateFavouriteAndStar)
{
    fm().getPresetNameValue() = "Before";
    fm().getLoadState().presetLoaded = true;
    fm().getFavouriteValue() = true;

    // An editor opened over a loaded preset shows its state at once.
    OBFilenameBox box (fm());
    auto& button = box.getNameButton();
    EXPECT_EQ (button.getButtonText(), "Before");
    EXPECT_TRUE (button.isFavoriteStarShown());
    EXPECT_TRUE (button.isFavorite());
    EXPECT_FALSE (button.isEnabled());

    // A preset named on a Mac shows its letters whole (the framework draws
    // a combining accent over the next letter); the name itself stays.
    fm().getPresetNameValue() = juce::String::fromUTF8 ("Cre\xcc\x80me");
    obtest::pumpMessages();
    EXPECT_EQ (button.getButtonText(), juce::String::fromUTF8 ("Cr\xc3\xa8me"));
    EXPECT_EQ (fm().getPresetNameValue().toString(), juce::String::fromUTF8 ("Cre\xcc\x80me"));

    fm().getPresetNameValue() = "After";
    fm().getLibraryHasPresetsValue() = true;
    fm().getFavouriteValue() = false;
    obtest::pumpMessages();
    EXPECT_EQ (button.getButtonText(), "After");
    EXPECT_TRUE (button.isEnabled());
    EXPECT_FALSE (button.isFavorite());

    fm().getLoadState().presetLoaded = false;
    obtest::pumpMessages();
    EXPECT_FALSE (button.isFavoriteStarShown());
    EXPECT_TRUE (button.isEnabled());

    fm().getLibraryHasPresetsValue() = false;
    fm().getLoadState().presetLoaded = true;
    obtest::pumpMessages();
    EXPECT_TRUE (button.isFavoriteStarShown());
    EXPECT_FALSE (button.isEnabled());

    box.setNameButtonEnabled (true);
    EXPECT_TRUE (button.isEnabled());
}

TEST_F (OBFilenameBoxTest, ArrowsAreNamedButtonsInTheirSlotsAndHiddenOnesKeepTheInset)
{
    OBFilenameBox box (fm());
    EXPECT_EQ (box.getLeftArrow().getName(), "OBFileNameBox.LeftArrowButton");
    EXPECT_EQ (box.getRightArrow().getComponentID(), "OBFileNameBox.RightArrowButton");
    EXPECT_EQ (box.getNameButton().getComponentID(), "OBFileNameBox.FileNameButton");
    EXPECT_EQ (box.getNameButton().getName(), "OBFileNameBox.FileNameButton");
    EXPECT_EQ (box.getNameButton().findColour (juce::TextButton::buttonColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (OBFilenameBox::getChevron (true).getBounds(), juce::Rectangle<int> (0, 0, 45, 84));

    box.setBounds (0, 0, 300, 50);
    EXPECT_FALSE (box.getLeftArrow().isVisible());
    EXPECT_FALSE (box.getRightArrow().isVisible());
    EXPECT_EQ (box.getNameButton().getBounds(), juce::Rectangle<int> (30, 0, 240, 50));

    box.setArrowsVisible (true);
    EXPECT_TRUE (box.getLeftArrow().isVisible());
    EXPECT_EQ (box.getLeftArrow().getBounds(), juce::Rectangle<int> (10, 17, 20, 15));
    EXPECT_EQ (box.getRightArrow().getBounds(), juce::Rectangle<int> (270, 17, 20, 15));
    EXPECT_EQ (box.getNameButton().getBounds(), juce::Rectangle<int> (30, 0, 240, 50));

    box.setRightArrowVisible (false);
    EXPECT_TRUE (box.getLeftArrow().isVisible());
    EXPECT_FALSE (box.getRightArrow().isVisible());
    EXPECT_EQ (box.getNameButton().getBounds(), juce::Rectangle<int> (30, 0, 240, 50));

    // One listener on all three buttons, once however often it is added.
    ClickRecorder recorder;
    box.addListener (&recorder);
    box.addListener (&recorder);
    box.setNameButtonEnabled (true);
    for (juce::Button* b : { (juce::Button*) &box.getLeftArrow(), (juce::Button*) &box.getRightArrow(), (juce::Button*) &box.getNameButton() })
        b->triggerClick();
    obtest::pumpMessages();
    EXPECT_EQ (recorder.clicks, juce::StringArray ("OBFileNameBox.LeftArrowButton", "OBFileNameBox.RightArrowButton",
                                                   "OBFileNameBox.FileNameButton"));
    box.removeListener (&recorder);
    box.getLeftArrow().triggerClick();
    obtest::pumpMessages();
    EXPECT_EQ (recorder.clicks.size(), 3);
}

// A preset with a database record: each star click flips its row and the
// star, and opens no preset menu; a click on the name does.
TEST_F (OBFilenameBoxTest, TheStarFlipsTheCurrentPresetsFavouriteInTheDatabase)
{
    ASSERT_TRUE (fm().openFile (juce::URL (file ("Strings/Cellos.obpreset")), false, false, OBLoadOrigin::user).loaded);
    settle();
    const int id = fm().getCurrentPresetId();
    ASSERT_GT (id, 0);

    OBFilenameBox box (fm());
    ClickRecorder recorder;
    box.addListener (&recorder);
    show (box);
    auto& button = box.getNameButton();
    ASSERT_TRUE (button.isFavoriteStarShown());
    ASSERT_TRUE (button.isEnabled());

    for (const bool expected : { true, false, true })
    {
        pressAndRelease (button, button.getStarBounds().getCentre());
        obtest::pumpMessages();
        EXPECT_EQ (database().getPreset (id).isFavorite, expected);
        EXPECT_EQ (button.isFavorite(), expected);
    }
    EXPECT_TRUE (recorder.clicks.isEmpty());

    pressAndRelease (button, { 150.0f, 25.0f });
    EXPECT_EQ (recorder.clicks, juce::StringArray ("OBFileNameBox.FileNameButton"));
    box.removeListener (&recorder);
}

TEST_F (OBFilenameBoxTest, GoldenNameBoxes)
{
    struct Look
    {
        const char* name;
        bool starShown, favourite, arrows;
    };
    const Look looks[] = {
        { "A preset name far too long to fit into the box on a single line, so it wraps", true, true, true },
        { "Lead", true, false, false },
        { "No record", false, false, true },
    };

    OBUiShot::Board board (juce::Colour (0xff6f7c8a));
    int y = 10;
    for (const auto& look : looks)
    {
        auto& box = board.place (std::make_unique<OBFilenameBox> (fm()), { 10, y, 300, 50 });
        box.setArrowsVisible (look.arrows);
        box.getNameButton().setButtonText (look.name);
        box.getNameButton().setFavoriteStarShown (look.starShown);
        box.getNameButton().setFavorite (look.favourite);
        y += 60;
    }
    EXPECT_TRUE (obComponentMatchesGolden (board, 320, y, "name-box"));
}

// Names in other scripts are drawn in the embedded face where it has the
// characters and from system fonts where it has not (scripts/install-deps.sh
// installs them): a short one centred, a long one wrapped and cut short.
TEST_F (OBFilenameBoxTest, GoldenNameBoxesInOtherScripts)
{
    const char* names[] = {
        "Струнные и хор (Ensemble)",
        "Ελληνικά 弦乐合奏 Lead",
        "日本語のとても長いプリセットの名前で、一行に収まらないので折り返されます Pad Strings",
    };

    OBUiShot::Board board (juce::Colour (0xff6f7c8a));
    int y = 10;
    for (const auto* name : names)
    {
        auto& box = board.place (std::make_unique<OBFilenameBox> (fm()), { 10, y, 300, 50 });
        box.getNameButton().setButtonText (juce::String (juce::CharPointer_UTF8 (name)));
        box.getNameButton().setFavoriteStarShown (true);
        y += 60;
    }
    EXPECT_TRUE (obComponentMatchesGolden (board, 320, y, "name-box-scripts"));
}

TEST_F (OBFilenameBoxTest, ANameOrSizeChangedAfterAPaintPaintsLikeAFreshBox)
{
    // The button keeps its laid-out name between paints: after a change it
    // must draw what a box made with the new name and size draws.
    fm().getLoadState().presetLoaded = true;
    const juce::String longName = juce::String::repeatedString ("A long preset name ", 60);
    struct Row { const char* name; juce::String text; int width, height; };
    const Row rows[] { { "name", "Other", 300, 50 }, { "long name", longName, 300, 50 },
                       { "width", "Lead sound with a longer name", 180, 50 }, { "height", "Lead", 300, 80 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        OBFilenameBox painted (fm());
        painted.getNameButton().setButtonText ("Lead sound with a longer name");
        show (painted);

        painted.getNameButton().setButtonText (row.text);
        show (painted, row.width, row.height);
        const auto after = OBUiShot::renderComponent (painted, row.width, row.height);

        OBFilenameBox fresh (fm());
        fresh.getNameButton().setButtonText (row.text);
        show (fresh, row.width, row.height);
        const auto expected = OBUiShot::renderComponent (fresh, row.width, row.height);
        EXPECT_EQ (OBUiShot::compareImages (after, expected, 0).differingPixels, 0);
        EXPECT_EQ (painted.getNameButton().getStarBounds(), fresh.getNameButton().getStarBounds());
    }
}
