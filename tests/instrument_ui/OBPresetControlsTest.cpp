/*
 * Builds preset controls from short XML snippets and checks how each follows its element and, for
 * buttons and menus, writes user choices back to it. A test edits the value tree node or works the
 * inner JUCE widget, then compares node, widget and sometimes rendered pixels. Writes made on the
 * message thread show at once, while those from another thread show only after runMessageLoop.
 * Button values count states from 0, menu values count options from 1. The picture tests write
 * their own files to a scratch folder, which the controls reach through a path resolver.
 */
#include "instrument_ui/OBPresetControls.h"
#include "instrument_ui/OBPresetPicture.h"
#include "model/OBIdentifiers.h"

#include "OBUiShot.h"
#include "support/OBGoldenImage.h"
#include "support/OBPresetControlTestSupport.h"
#include "support/OBScratchFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace id = OBIdentifiers;
using obtest::element;
using obtest::runMessageLoop;

namespace
{
    // Press and release without moving: the framework button's own click.
    void pressAndRelease (juce::Component& c)
    {
        const auto centre = c.getLocalBounds().getCentre().toFloat();
        // One time stamp serves as both event time and press time, and the press position equals
        // the event position, so the pair reads as a single click with no drag.
        const auto now = juce::Time::getCurrentTime();
        const juce::ModifierKeys mods (juce::ModifierKeys::leftButtonModifier);
        auto event = [&] (juce::ModifierKeys m)
        {
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, m,
                                     juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                                     centre, now, 1, false);
        };
        c.mouseDown (event (mods));
        // The release still carries the left button modifier, as JUCE names the button being let
        // go in a mouse-up event.
        c.mouseUp (event (mods));
    }

    // A picture written by the test: a filled disc with a bar across it.
    juce::File writePicture (const OBScratchFolder& scratch, const juce::String& name, juce::Colour colour)
    {
        // The image starts cleared to transparent, so the corners outside the disc keep an alpha
        // of 0. The hit test on the image button relies on that, and its width check on the size
        // of 40.
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        {
            // The inner braces end the Graphics object, and with it any pending drawing, before
            // the image is encoded below.
            juce::Graphics g (image);
            g.setColour (colour);
            g.fillEllipse (2.0f, 2.0f, 36.0f, 36.0f);
            g.setColour (juce::Colours::white);
            g.fillRect (8, 17, 24, 6);
        }
        auto file = scratch.file (name);
        // A FileOutputStream opens an existing file at its end, so an old picture of this name
        // would stay in front of the new bytes.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return file;
    }

    OBUIElement::PathResolver resolverIn (const juce::File& folder)
    {
        // The folder is captured by value, so the resolver stays usable after the caller's File is
        // gone.
        return [folder] (const juce::String& path)
        {
            // Separators are unified first, so a path written with backslashes is split into
            // folders here too. Absolute paths then pass through as they are, which lets a test
            // name a device such as /dev/zero, and others land in the folder.
            const auto p = path.replaceCharacter ('\\', '/');
            return juce::File::isAbsolutePath (p) ? juce::File (p) : folder.getChildFile (p);
        };
    }

    // Value 0 selects the first state, "One"; the tests that share this snippet depend on the
    // three names and their order.
    const char* threeStates = R"(<button style="text" value="0">
                                   <state name="One"/><state name="Two"/><state name="Three"/>
                                 </button>)";
}

TEST (OBButtonUIElementTest, ClicksCycleThroughTheStatesOneUndoStepEach)
{
    juce::UndoManager undo;
    auto node = element (threeStates);
    auto button = OBPresetControls::createButton (node, undo, nullptr, nullptr);
    // The simulated click goes to the centre of the inner text button, so the control needs a real
    // size first.
    button->setBounds (0, 0, 100, 30);
    auto& text = button->getTextButton();
    ASSERT_TRUE (text.isVisible());
    EXPECT_EQ (text.getButtonText(), "One");

    // The starting value is 0, so three clicks give 1, 2 and then wrap to 0. Node, index and
    // caption are compared each time, because any of them could lag behind the others.
    for (int expected : { 1, 2, 0 })
    {
        pressAndRelease (text);
        EXPECT_EQ ((int) node[id::value], expected);
        EXPECT_EQ (button->getCurrentStateIndex(), expected);
        EXPECT_EQ (text.getButtonText(), juce::StringArray ({ "One", "Two", "Three" })[expected]);
    }

    // Undoing from 0 must pass through 2 and 1. Had the clicks shared one transaction, the first
    // undo would jump straight back to the starting 0 and fail on the expected 2.
    for (int expected : { 2, 1, 0 })
    {
        ASSERT_TRUE (undo.undo());
        EXPECT_EQ ((int) node[id::value], expected);
        EXPECT_EQ (button->getCurrentStateIndex(), expected) << "the button follows the undone value";
    }
}

TEST (OBButtonUIElementTest, StyleWordsAndIndexesOutsideTheStates)
{
    juce::UndoManager undo;
    struct Case { const char* style; bool text, image; };
    // Style words match whatever their case, and an unknown word shows neither inner button
    // instead of falling back to one of them. These elements have no states, so building without
    // any is covered as well.
    for (const auto& c : { Case { "IMAGE", false, true }, Case { "Text", true, false }, Case { "fancy", false, false } })
    {
        auto button = OBPresetControls::createButton (element (juce::String ("<button style=\"") + c.style + "\"/>"),
                                                      undo, nullptr, nullptr);
        EXPECT_EQ (button->getTextButton().isVisible(), c.text) << c.style;
        EXPECT_EQ (button->getImageButton().isVisible(), c.image) << c.style;
    }

    auto node = element (threeStates);
    auto button = OBPresetControls::createButton (node, undo, nullptr, nullptr);
    // The click moves the button from state 0 to 1, so that the check below can tell "kept the
    // last state" from "went back to the first".
    pressAndRelease (button->getTextButton());
    // Only indexes 0 to 2 exist. A value of 5 leaves the button on the state it had, with its
    // caption.
    node.setProperty (id::value, 5, nullptr);
    EXPECT_EQ (button->getCurrentStateIndex(), 1);
    EXPECT_EQ (button->getTextButton().getButtonText(), "Two");
}

TEST (OBButtonUIElementTest, ImageButtonWithoutHoverOrClickImageDarkensAndFades)
{
    OBScratchFolder scratch;
    writePicture (scratch, "main.png", juce::Colour (0xFF3A7BD5));
    juce::UndoManager undo;

    // Normal, hover and pressed, side by side.
    OBUiShot::Board board (juce::Colour (0xFFE9E9E6));
    // Plain pointers for reaching the buttons later; the board keeps the objects alive.
    OBButtonUIElement* buttons[3] {};
    for (int i = 0; i < 3; ++i)
    {
        auto button = OBPresetControls::createButton (element (R"(<button style="image" mainImage="main.png"/>)"), undo,
                                                      resolverIn (scratch.folder), nullptr);
        // The local pointer gives up its own reference at the end of each pass. Without this extra
        // one the count would drop to zero there and delete a button the board still uses.
        button->incReferenceCount();   // the board owns it from here
        buttons[i] = button.get();
        // The buttons start at x 10, 70 and 130 and are 50 wide. The last ends at 180, which
        // leaves a margin of 10 in the 190 x 70 golden picture.
        board.place (std::unique_ptr<OBButtonUIElement> (button.get()), { 10 + i * 60, 10, 50, 50 });
    }
    // The states are forced, since no real pointer hovers or presses while the board is rendered.
    // Button 0 stays in its normal state for comparison.
    buttons[1]->getImageButton().setState (juce::Button::buttonOver);
    buttons[2]->getImageButton().setState (juce::Button::buttonDown);

    auto& image = buttons[0]->getImageButton();
    EXPECT_EQ (image.getOverImage().getWidth(), 40) << "hover falls back to the main image";
    // The cast calls hitTest through juce::Component, where it is public.
    EXPECT_TRUE (static_cast<juce::Component&> (image).hitTest (1, 1)) << "a threshold of 0: transparent corners take clicks too";
    EXPECT_TRUE (obComponentMatchesGolden (board, 190, 70, "preset-image-button"));
}

TEST (OBButtonUIElementTest, PicturesAreReadOnlyFromRegularFiles)
{
    OBScratchFolder scratch;
    writePicture (scratch, "good.png", juce::Colours::green);
    // A folder whose name ends in .png shows that the extension alone does not decide.
    scratch.makeFolder ("folder.png");
    const auto fifo = scratch.file ("pipe.png");
    // Opening a pipe for reading blocks until a writer appears, and none ever does here. A load
    // that opened the file before checking its kind would hang the test, not just fail it.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // The ordinary file is the counterpart to the refusals below: a check that turned everything
    // away would fail here.
    EXPECT_TRUE (OBPresetPicture::isRegularFile (scratch.file ("good.png")));
    // A device that never runs out of bytes, a pipe, a folder and a path with nothing behind it.
    // The kind check and the load are tried separately, so load must refuse by itself even if its
    // caller did not ask first.
    for (const auto& path : { juce::String ("/dev/zero"), fifo.getFullPathName(), scratch.file ("folder.png").getFullPathName(),
                              scratch.file ("missing.png").getFullPathName() })
    {
        EXPECT_FALSE (OBPresetPicture::isRegularFile (juce::File (path))) << path;
        EXPECT_FALSE (OBPresetPicture::load (juce::File (path)).isValid()) << path;
    }

    // A hostile preset's button still builds, with no picture.
    juce::UndoManager undo;
    // The absolute path reaches the device directly, while "pipe.png" is resolved to the pipe made
    // above. Main, hover and click pictures are each given, so each way of loading one is
    // exercised.
    auto button = OBPresetControls::createButton (
        element (R"(<button style="image" mainImage="/dev/zero" hoverImage="pipe.png"><state clickImage="pipe.png"/></button>)"),
        undo, resolverIn (scratch.folder), nullptr);
    EXPECT_FALSE (button->getImageButton().getNormalImage().isValid());
    // JUCE returns the normal image when there is no hover image, so an invalid result here means
    // that neither was set.
    EXPECT_FALSE (button->getImageButton().getOverImage().isValid());
}

TEST (OBLabelUIElementTest, TextColourReadsTheLastEightHexDigits)
{
    // Counts drawn pixels with a weight: 1 for a red one, 1000 for any other. Fifty red pixels
    // give 50, but a single grey one among them gives 1050, so a total from 1 to 999 means that
    // only red was drawn.
    auto redPixels = [] (const char* colour)
    {
        auto label = OBPresetControls::createLabel (
            element (juce::String (R"(<label text="MMMM" textSize="16" textColor=")") + colour + "\"/>"), nullptr);
        const auto image = OBUiShot::renderComponent (*label, 80, 24);
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto p = image.getPixelAt (x, y); p.getAlpha() > 0)
                    count += (p.getRed() > 200 && p.getGreen() < 60 && p.getBlue() < 60) ? 1 : 1000;
        return count;
    };

    // The six digits read as 0x00FF0000, which is red but fully transparent.
    EXPECT_EQ (redPixels ("FF0000"), 0) << "six digits leave the alpha at 0";
    // With eight digits the first pair is the alpha, so this is opaque red.
    const auto red = redPixels ("FFFF0000");
    EXPECT_GT (red, 20);
    EXPECT_LT (red, 1000) << "nothing but red is drawn";
}

// A text size that is no number ("nan") is not taken: the label kept it as
// its font's height, laid its text out in NaN-sized lines and drew nothing.
TEST (OBLabelUIElementTest, TextSizeThatIsNoNumberKeepsTheDefaultSize)
{
    struct Case { const char* size; float height; };
    // Both signs of "nan" must end at the default of 12, and "20" shows that a proper number is
    // still taken.
    for (const auto& c : { Case { "nan", 12.0f }, Case { "-nan", 12.0f }, Case { "20", 20.0f } })
    {
        auto label = OBPresetControls::createLabel (
            element (juce::String (R"(<label text="MMMM" textColor="FFFF0000" textSize=")") + c.size + "\"/>"), nullptr);
        EXPECT_FLOAT_EQ (label->getTextSize(), c.height) << c.size;
        // The control's own size and the inner label's font are separate values, so a bad number
        // could be stopped in one and still reach the other.
        EXPECT_FLOAT_EQ (label->getLabel().getFont().getHeight(), c.height) << c.size;

        const auto image = OBUiShot::renderComponent (*label, 80, 30);
        // The height alone would not prove that the text appears, so the pixels that got any
        // colour are counted too.
        int drawn = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                drawn += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        EXPECT_GT (drawn, 20) << c.size;
    }
}

TEST (OBLabelUIElementTest, FollowsItsElementAndKeepsItsText)
{
    auto node = element (R"(<label text="Hello" textSize="20" hAlign="left" vAlign="top"/>)");
    auto label = OBPresetControls::createLabel (node, nullptr);
    auto& inner = label->getLabel();
    EXPECT_FLOAT_EQ (inner.getFont().getHeight(), 20.0f);
    EXPECT_EQ (inner.getJustificationType(), juce::Justification::topLeft);
    EXPECT_EQ (inner.findColour (juce::Label::textColourId), juce::Colour (0xFF555555));
    // Both flags start as true, so the false read below must come from the call.
    bool self = true, children = true;
    label->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);

    // Changing one property must not disturb the others: the text is read again after the visible
    // and the enabled change. No message loop runs in between, because the writes come from the
    // message thread.
    node.setProperty (id::visible, false, nullptr);
    EXPECT_FALSE (label->isVisible());
    EXPECT_EQ (inner.getText(), "Hello");
    node.setProperty (id::enabled, false, nullptr);
    EXPECT_FALSE (label->isEnabled());
    EXPECT_EQ (inner.getText(), "Hello");
    node.setProperty (id::text, "Bye", nullptr);
    EXPECT_EQ (inner.getText(), "Bye");

    struct Case { const char* word; int orientation; };
    // Orientation words are matched with their case, unlike the button's style: "Vertical" falls
    // back to horizontal, as an unknown word does.
    for (const auto& c : { Case { "vertical", 1 }, Case { "vertical_up", 1 }, Case { "vertical_down", 2 },
                           Case { "horizontal", 0 }, Case { "Vertical", 0 }, Case { "diagonal", 0 } })
    {
        auto l = OBPresetControls::createLabel (element (juce::String ("<label orientation=\"") + c.word + "\"/>"), nullptr);
        EXPECT_EQ (l->getLabel().orientation, c.orientation) << c.word;
    }
}

TEST (OBOptionsMenuTest, SelectsByPositionAndWritesTheChoiceWithUndo)
{
    juce::UndoManager undo;
    // Menu values are positions counted from 1, because a ComboBox reserves id 0 for "nothing
    // selected". Value 2 is therefore "B".
    auto node = element (R"(<menu value="2"><option name="A"/><option name="B"/><option name="C"/></menu>)");
    auto menu = OBPresetControls::createMenu (node, undo, nullptr);
    auto& box = menu->getComboBox();
    EXPECT_EQ (box.getText(), "B");
    // Lets any change message left from building the menu arrive, so that a write-back caused by
    // it would show in the next check.
    runMessageLoop();
    EXPECT_EQ ((int) node[id::value], 2);
    // Starts from an empty history, so the one undo below can only take back the choice made after
    // it.
    undo.clearUndoHistory();

    // The synchronous notification runs the menu's handler inside this call, so the node can be
    // checked straight away.
    box.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ ((int) node[id::value], 3);
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ ((int) node[id::value], 2);
    EXPECT_EQ (box.getText(), "B") << "the menu follows the undone value";

    // The nameless option adds no item but still uses up position 2, so "C" keeps id 3. Numbering
    // only the visible items would make a stored 3 point at nothing.
    auto gap = OBPresetControls::createMenu (element (R"(<menu><option name="A"/><option/><option name="C"/></menu>)"),
                                             undo, nullptr);
    auto& gapBox = gap->getComboBox();
    ASSERT_EQ (gapBox.getNumItems(), 2);
    EXPECT_EQ (gapBox.getItemId (0), 1);
    EXPECT_EQ (gapBox.getItemId (1), 3);
    EXPECT_EQ (gapBox.getItemText (1), "C");
    EXPECT_EQ (gapBox.getSelectedId(), 0) << "no value, no selection";

    // A value naming no item (the nameless option's id, one beyond the list)
    // shows no selection and stays as the preset gives it: written back as 0
    // it would play the first option instead.
    for (const auto* xml : { R"(<menu value="2"><option name="A"/><option/><option name="C"/></menu>)",
                             R"(<menu value="5"><option name="A"/><option name="B"/></menu>)" })
    {
        SCOPED_TRACE (xml);
        auto unnamed = element (xml);
        const auto given = (int) unnamed[id::value];
        auto unnamedMenu = OBPresetControls::createMenu (unnamed, undo, nullptr);
        // A write-back could come late through a posted message, so the loop runs before the value
        // is compared with the given one.
        runMessageLoop();
        EXPECT_EQ (unnamedMenu->getComboBox().getSelectedId(), 0);
        EXPECT_EQ ((int) unnamed[id::value], given);
    }
}

TEST (OBUIElementTest, TreeChangesFromAnotherThreadWaitForTheMessageLoop)
{
    // Clears messages left by earlier tests, and the run after building does the same for the
    // controls' own, so what arrives later comes from the writer thread.
    runMessageLoop();
    juce::UndoManager undo;
    auto labelNode = element (R"(<label text="before"/>)");
    auto menuNode = element (R"(<menu value="1"><option name="A"/><option name="B"/></menu>)");
    auto buttonNode = element (threeStates);
    auto knobNode = element (R"(<labeled-knob minValue="0" maxValue="10" value="1"/>)");
    auto label = OBPresetControls::createLabel (labelNode, nullptr);
    auto menu = OBPresetControls::createMenu (menuNode, undo, nullptr);
    auto button = OBPresetControls::createButton (buttonNode, undo, nullptr, nullptr);
    auto knob = OBPresetControls::createLabeledKnob (knobNode, nullptr, nullptr);
    runMessageLoop();

    std::thread writer ([&]
                        {
                            labelNode.setProperty (id::text, "after", nullptr);
                            menuNode.setProperty (id::value, 2, nullptr);
                            buttonNode.setProperty (id::value, 2, nullptr);
                            // Three changes to one node: each has to arrive, not just the last.
                            // The value 7 fits both the old range from 0 and the new one from 0.5,
                            // so the order of applying them does not alter the result.
                            knobNode.setProperty (id::value, 7.0, nullptr);
                            knobNode.setProperty (id::visible, false, nullptr);
                            knobNode.setProperty (id::minValue, 0.5, nullptr);
                        });
    // After the join the node writes are complete and nothing runs beside the checks. Only this
    // thread could deliver the updates, and it has not run its loop yet, so the old state must
    // still show.
    writer.join();

    EXPECT_EQ (label->getLabel().getText(), "before");
    EXPECT_EQ (menu->getComboBox().getSelectedId(), 1);
    EXPECT_EQ (button->getTextButton().getButtonText(), "One");
    EXPECT_NEAR (knob->getSlider().getValue(), 1.0, 1.0e-6);
    EXPECT_TRUE (knob->isVisible());
    EXPECT_DOUBLE_EQ (knob->getSlider().getMinimum(), 0.0);

    // The same number 2 now means the third state on the button but the second option in the menu.
    runMessageLoop();
    EXPECT_EQ (label->getLabel().getText(), "after");
    EXPECT_EQ (menu->getComboBox().getSelectedId(), 2);
    EXPECT_EQ (button->getTextButton().getButtonText(), "Three");
    EXPECT_NEAR (knob->getSlider().getValue(), 7.0, 1.0e-6);
    EXPECT_FALSE (knob->isVisible());
    EXPECT_DOUBLE_EQ (knob->getSlider().getMinimum(), 0.5);
}

TEST (OBUIElementTest, BoundsSwitchTintsEveryControl)
{
    juce::UndoManager undo;
    // Declared outside the loop because the controls get its address and must be able to read it
    // for as long as they live.
    bool showBounds = false;
    for (const auto* xml : { "<button/>", "<label/>", "<menu/>", "<control/>" })
    {
        auto control = OBPresetControls::createControl (element (xml), undo, nullptr, &showBounds);
        ASSERT_NE (control, nullptr) << xml;
        control->setBounds (0, 0, 20, 20);
        // The same control is painted with the switch off and then on, so it has to read the flag
        // at paint time and not keep the value it was built with.
        for (bool on : { false, true })
        {
            showBounds = on;
            juce::Image image (juce::Image::ARGB, 20, 20, true);
            juce::Graphics g (image);
            // Calling paint directly leaves out the child components, so the pixel shows only what
            // the control itself draws on the transparent image.
            control->paint (g);
            // Stored premultiplied: the red reads back a little under 0xFF.
            const auto pixel = image.getPixelAt (10, 10);
            EXPECT_EQ (pixel.getAlpha(), on ? 0x80 : 0) << xml;
            EXPECT_GE (pixel.getRed(), on ? 0xFC : 0) << xml;
            EXPECT_EQ (pixel.getGreen() + pixel.getBlue(), 0) << xml;
        }
    }
}
