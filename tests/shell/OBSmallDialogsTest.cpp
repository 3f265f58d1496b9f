#include <gtest/gtest.h>
#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"
#include "resources/OBBackButtonImage.h"
#include "shell/OBAboutBoxModal.h"
#include "shell/OBCodeViewerModal.h"
#include "shell/OBConsoleLogModal.h"
#include "shell/OBSimpleMessageModal.h"
#include "shell/OBSimpleTextboxModal.h"
#include "shell/OBYesNoModal.h"
#include "support/OBScratchFolder.h"
#include "OBModalTestSupport.h"

using obtest::ModalHost;

namespace
{
    // Counts the manager's dismissals of the text entry.
    struct CountingTextbox : public OBSimpleTextboxModal
    {
        using OBSimpleTextboxModal::OBSimpleTextboxModal;
        void modalDismissed() override { ++dismissals; }
        int dismissals = 0;
    };

    juce::TextEditor& editorOf (juce::Component& dialog)
    {
        auto* editor = obtest::findChild<juce::TextEditor> (dialog);
        EXPECT_NE (editor, nullptr);
        return *editor;
    }
}

// "OK" and Return answer (true, text), also with an empty text; "Cancel"
// answers (false, ""). Each answers once and closes the entry once.
TEST (OBSmallDialogsTest, TextEntryAnswers)
{
    enum class Action { returnKey, ok, cancel };
    struct Case { const char* name; const char* typed; Action action; bool accepted; const char* text; };
    const Case cases[] = {
        { "Return with an empty text", "", Action::returnKey, true, "" },
        { "Return with a text", "432.5", Action::returnKey, true, "432.5" },
        { "OK", "415", Action::ok, true, "415" },
        { "Cancel", "415", Action::cancel, false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModalHost host;
        std::vector<std::pair<bool, juce::String>> answers;
        auto entry = std::make_shared<CountingTextbox> ("Frequency for A 69", "Frequency for A", "440.0",
                                                        [&] (bool ok, const juce::String& text) { answers.emplace_back (ok, text); });
        host.manager.showModal (entry, 300, 110, true);

        auto& editor = editorOf (*entry);
        EXPECT_EQ (editor.getText(), "440.0");
        EXPECT_EQ (editor.getTextToShowWhenEmpty(), "Frequency for A");
        editor.setText (c.typed, false);

        switch (c.action)
        {
            case Action::returnKey:
                EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
                EXPECT_TRUE (obtest::pumpMessagesUntil ([&] { return ! answers.empty(); }));
                break;
            case Action::ok:
                entry->buttonClicked (obtest::findButton (*entry, "OK"));
                break;
            case Action::cancel:
                entry->buttonClicked (obtest::findButton (*entry, "Cancel"));
                break;
        }

        ASSERT_EQ (answers.size(), 1u);
        EXPECT_EQ (answers[0].first, c.accepted);
        EXPECT_EQ (answers[0].second, juce::String (c.text));
        EXPECT_EQ (entry->dismissals, 1);
        EXPECT_FALSE (host.manager.hasModals());
    }
}

// The entry without an initial text starts empty and shows its hint.
TEST (OBSmallDialogsTest, TextEntryWithoutInitialText)
{
    OBSimpleTextboxModal entry ("Name", "A name", "", [] (bool, const juce::String&) {});
    auto& editor = editorOf (entry);
    EXPECT_TRUE (editor.isEmpty());
    EXPECT_FALSE (editor.isMultiLine());
    EXPECT_NE (obtest::findButton (entry, "Cancel"), nullptr);
}

// Tab and Shift+Tab go round a dialog's own controls, in reading order, and
// never reach a control hidden under the backdrop; the panel can hold the
// keys itself, and passes on those it does not use.
TEST (OBSmallDialogsTest, TabStaysInsideTheDialog)
{
    struct Case { const char* name; std::function<std::shared_ptr<OBModal>()> make; std::vector<juce::String> order; };
    const Case cases[] = {
        { "text entry", [] { return std::make_shared<OBSimpleTextboxModal> ("Folder name", "", "Strings", [] (bool, const juce::String&) {}); },
          { "TextEditor", "OK", "Cancel" } },
        { "question", [] { return std::make_shared<OBYesNoModal> ("Delete it?", "Yes", "No", [] (bool) {}); }, { "Yes", "No" } },
        { "message", [] { return std::make_shared<OBSimpleMessageModal> ("Done."); }, { "OK" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModalHost host;
        juce::TextButton behind ("BROWSE");
        host.addAndMakeVisible (behind, 0);
        behind.setBounds (0, 0, 100, 30);
        auto dialog = c.make();
        host.manager.showModal (dialog, 300, 110, true);

        const auto controls = dialog->createKeyboardFocusTraverser()->getAllComponents (dialog.get());
        std::vector<juce::String> order;
        for (auto* control : controls)
        {
            EXPECT_EQ (control->findKeyboardFocusContainer(), dialog.get());
            order.push_back (dynamic_cast<juce::TextEditor*> (control) != nullptr ? juce::String ("TextEditor")
                             : dynamic_cast<juce::Button*> (control) != nullptr ? dynamic_cast<juce::Button*> (control)->getButtonText()
                                                                               : control->getName());
        }
        EXPECT_EQ (order, c.order);
        EXPECT_TRUE (dialog->getWantsKeyboardFocus());
        EXPECT_FALSE (dialog->keyPressed (juce::KeyPress ('a')));
    }
}

// The viewer shows the preset as the file manager writes it without the
// per-instance attributes, read-only, from its start; Escape and F11 close
// it and are consumed, other keys pass on.
TEST (OBSmallDialogsTest, XmlViewer)
{
    OBScratchFolder scratch;
    const auto preset = scratch.write ("Small.obpreset",
                                       "<Ombrellophone minVersion=\"1.0.0\"><groups><group name=\"one\"/></groups></Ombrellophone>");
    OBAudioProcessor processor;
    ASSERT_TRUE (processor.getFileManager().openFile (juce::URL (preset), false, false, OBLoadOrigin::user).loaded);
    const auto expected = processor.getFileManager().getStateAsText (false);
    ASSERT_TRUE (expected.contains ("group name=\"one\""));
    EXPECT_FALSE (expected.contains (" _"));

    struct Case { const char* name; juce::KeyPress key; bool closes; };
    const Case cases[] = {
        { "Escape", juce::KeyPress (juce::KeyPress::escapeKey), true },
        { "F11", juce::KeyPress (juce::KeyPress::F11Key), true },
        { "another key", juce::KeyPress ('a'), false },
        { "F10", juce::KeyPress (juce::KeyPress::F10Key), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModalHost host;
        auto viewer = std::make_shared<OBCodeViewerModal> (processor);
        host.manager.showModal (viewer, 772, 335, false);

        EXPECT_EQ (viewer->getDocument().getAllContent(), expected);
        EXPECT_TRUE (viewer->getCodeEditor().isReadOnly());
        EXPECT_EQ (viewer->getCodeEditor().getCaretPos().getPosition(), 0);
        EXPECT_FALSE (viewer->getDocument().hasChangedSinceSavePoint());
        EXPECT_FALSE (viewer->getDocument().getUndoManager().canUndo());

        EXPECT_EQ (viewer->keyPressed (c.key), c.closes);
        EXPECT_EQ (host.manager.hasModals(), ! c.closes);
    }
}

// The code editor places each character one width of "0" after the one
// before (its caret, selection and the end of each line it draws are counted
// in those columns): every character the viewer shows must be that wide, or a
// line's last values are left undrawn and a selection misses its text. The
// writer turns every character beyond ASCII into a character reference.
TEST (OBSmallDialogsTest, XmlViewerDrawsEveryCharacterInItsColumn)
{
    OBScratchFolder scratch;
    const auto preset = scratch.write ("Wide.obpreset",
                                       juce::String::fromUTF8 ("<Ombrellophone name=\"Mmm WWW iii |||\" author=\"Zo\xc3\xab \xe5\xa4\xa7\">"
                                                               "<groups><group name=\"{[(_-~%@#&amp;)]}\"/></groups></Ombrellophone>"));
    OBAudioProcessor processor;
    ASSERT_TRUE (processor.getFileManager().openFile (juce::URL (preset), false, false, OBLoadOrigin::user).loaded);
    OBCodeViewerModal viewer (processor);

    const auto font = viewer.getCodeEditor().getFont();
    EXPECT_FLOAT_EQ (font.getHeight(), OBCodeViewerModal::fontHeight);
    const auto column = font.getStringWidthFloat ("0");
    const auto text = viewer.getDocument().getAllContent().removeCharacters ("\r\n");
    ASSERT_TRUE (text.contains ("Zo&#235; &#22823;"));
    juce::String otherWidths;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto character = juce::String::charToString (*p);
        if (std::abs (font.getStringWidthFloat (character) - column) > 0.01f && ! otherWidths.contains (character))
            otherWidths << character;
    }
    EXPECT_EQ (otherWidths, juce::String());
}

// XML tokens take the colours of their names.
TEST (OBSmallDialogsTest, XmlViewerColours)
{
    const auto scheme = OBCodeViewerModal::makeColourScheme();
    const std::pair<int, juce::uint32> tokens[] = {
        { juce::XmlTokeniser::tokenType_error, 0xffe60000 },
        { juce::XmlTokeniser::tokenType_comment, 0xff72d20c },
        { juce::XmlTokeniser::tokenType_keyword, 0xffee6f6f },
        { juce::XmlTokeniser::tokenType_identifier, 0xffcfcfcf },
        { juce::XmlTokeniser::tokenType_string, 0xffbc45dd },
        { juce::XmlTokeniser::tokenType_bracket, 0xff058202 },
        { juce::XmlTokeniser::tokenType_punctuation, 0xffcfbeff },
        { juce::XmlTokeniser::tokenType_preprocessor, 0xfff8f631 },
    };
    for (const auto& [type, colour] : tokens)
        EXPECT_EQ (scheme.types[type].colour.getARGB(), colour) << scheme.types[type].name;

    OBAudioProcessor processor;
    OBCodeViewerModal viewer (processor);
    auto& editor = viewer.getCodeEditor();
    EXPECT_EQ (editor.findColour (juce::CodeEditorComponent::backgroundColourId).getARGB(), 0xff3c3c3cu);
    EXPECT_EQ (editor.findColour (juce::CodeEditorComponent::lineNumberBackgroundId).getARGB(), 0xffd3d3d3u);
    EXPECT_EQ (editor.findColour (juce::CodeEditorComponent::lineNumberTextId).getARGB(), 0xff000000u);
}

// The console is a snapshot of the log file when it is built: later lines do
// not appear, and without a file it is empty.
TEST (OBSmallDialogsTest, ConsoleShowsTheLogAsItWas)
{
    OBLogger::markAudioThread (false);
    OBLogger::logWarning ("a line before the console");
    const auto logFile = OBLogger::getInstance()->getLogFile();
    ASSERT_TRUE (logFile.existsAsFile());

    OBConsoleLogModal console;
    OBLogger::logWarning ("a line after the console");
    const auto& editor = console.getLogEditor();
    EXPECT_EQ (editor.getName(), "log");
    EXPECT_TRUE (editor.isReadOnly());
    EXPECT_TRUE (editor.isMultiLine());
    EXPECT_TRUE (editor.getText().contains ("a line before the console"));
    EXPECT_FALSE (editor.getText().contains ("a line after the console"));
    // (the editor keeps line ends as single newlines)
    EXPECT_TRUE (logFile.loadFileAsString().replace ("\r\n", "\n").startsWith (editor.getText()));

    ASSERT_TRUE (logFile.deleteFile());
    OBConsoleLogModal empty;
    EXPECT_TRUE (empty.getLogEditor().isEmpty());
}

// The console lays its text out line by line from the start: laid out at
// no width, each character was a line of its own, and a log of a few thousand
// lines took seconds to show (the cost is in the benchmarks).
TEST (OBSmallDialogsTest, ConsoleLaysTheLogOutByLines)
{
    const OBConsoleLogModal console ("2026-12-21 11:00:00.000: first line\nsecond line");
    const auto& editor = console.getLogEditor();
    EXPECT_LE (editor.getTextHeight(), juce::roundToInt (3 * editor.getFont().getHeight()));
}

// The full-size dialogs' back button closes them, once.
TEST (OBSmallDialogsTest, BackButtonsClose)
{
    OBAudioProcessor processor;
    const std::function<std::shared_ptr<OBModal>()> makers[] = {
        [] { return std::make_shared<OBConsoleLogModal> ("log text"); },
        [&] { return std::make_shared<OBCodeViewerModal> (processor); },
    };
    for (const auto& make : makers)
    {
        ModalHost host;
        auto dialog = make();
        host.manager.showModal (dialog, 500, 300, true);
        auto* back = obtest::findChild<OBBackButton> (*dialog);
        ASSERT_NE (back, nullptr);
        EXPECT_EQ (back->getBounds().getWidth(), 46);
        EXPECT_EQ (back->getBounds().getHeight(), 36);
        dynamic_cast<juce::Button::Listener&> (*dialog).buttonClicked (back);
        EXPECT_FALSE (host.manager.hasModals());
        EXPECT_TRUE (dialog->isDismissed());
    }
}

// The back arrow: 46 x 36 with transparency, grey dots on nothing, the
// point on the left.
TEST (OBSmallDialogsTest, BackButtonImage)
{
    const auto& png = OBBackButtonImage::getPng();
    const auto image = juce::ImageFileFormat::loadFrom (png.getData(), png.getSize());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 46);
    EXPECT_EQ (image.getHeight(), 36);
    EXPECT_TRUE (image.hasAlphaChannel());

    int opaque = 0, leftmost = image.getWidth();
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getAlpha() == 0)
                continue;
            leftmost = juce::jmin (leftmost, x);
            if (c.getAlpha() == 0xff)
            {
                ++opaque;
                EXPECT_EQ (c.getARGB() & 0xffffffu, 0x656565u);
            }
        }
    EXPECT_GT (opaque, 20);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_LT (leftmost, 10);
    // Dots, not a line: the shaft has gaps.
    EXPECT_EQ (image.getPixelAt (11, 18).getAlpha(), 0);
}

// On a screen with two or three pixels per point the button draws the arrow
// with as many pixels (sharp, not the small picture enlarged); at one pixel
// per point it draws the picture itself.
TEST (OBSmallDialogsTest, BackButtonSharpOnScaledScreens)
{
    OBBackButton button;
    ASSERT_EQ (button.getWidth(), 46);
    for (const int scale : { 1, 2, 3 })
    {
        SCOPED_TRACE (scale);
        const auto shot = button.createComponentSnapshot (button.getLocalBounds(), true, (float) scale);
        const auto expected = OBBackButtonImage::draw (scale);
        ASSERT_EQ (shot.getWidth(), expected.getWidth());
        ASSERT_EQ (shot.getHeight(), expected.getHeight());
        int worst = 0;
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
            {
                const auto a = shot.getPixelAt (x, y), b = expected.getPixelAt (x, y);
                worst = juce::jmax (worst, std::abs ((int) a.getAlpha() - (int) b.getAlpha()));
            }
        EXPECT_LE (worst, 2);
    }
}

// The about box: name, version and credits.
TEST (OBSmallDialogsTest, AboutBoxTexts)
{
    OBAboutBoxModal about;
    juce::StringArray texts;
    for (auto* child : about.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            texts.add (label->getText());
    juce::StringArray expected;
    expected.add ("Ombrellophone");
    expected.add ("Version 1.13.0");
    expected.add (OBAboutBoxModal::creditsText());
    EXPECT_EQ (texts, expected);
}

// The dialogs say in the log, at debug level, when they go.
TEST (OBSmallDialogsTest, DestructorsLogAtDebugLevel)
{
    OBLogger::markAudioThread (false);
    OBAudioProcessor processor; // (it sets the log level from the settings)
    const int before = OBLogger::getMinimumLevel();
    OBLogger::setMinimumLevel (100);
    {
        OBSimpleMessageModal message ("m");
        OBYesNoModal question ("q", "Yes", "No", [] (bool) {});
        OBSimpleTextboxModal entry ("l", "h", "", [] (bool, const juce::String&) {});
        OBCodeViewerModal viewer (processor);
    }
    OBLogger::setMinimumLevel (before);
    const auto text = OBLogger::getInstance()->getLogText();
    for (const char* line : { "OBSimpleMessageModal got destroyed", "OBYesNoModal got destroyed",
                              "OBSimpleTextboxModal got destroyed", "OBCodeViewModal got destroyed" })
        EXPECT_TRUE (text.contains (line)) << line;
}

// A message the box cannot hold (a server's whole error page, megabytes of
// it) shows its beginning, and the box draws: the label's fitting laid out
// every character again and again, which held the message thread for
// minutes. A long message the box can hold keeps all of it.
TEST (OBSmallDialogsTest, MessageFarLongerThanItsBoxShowsItsBeginning)
{
    juce::String page ("<html><body>Bad gateway ");
    page << juce::String::repeatedString ("<p>lorem ipsum</p>\n", 200000);

    for (const auto& [text, shown] : { std::pair { page, page.substring (0, 2000) + "..." },
                                       std::pair { page.substring (0, 600), page.substring (0, 600) } })
    {
        OBSimpleMessageModal message (text);
        message.setSize (OBModalManager::messageWidth, OBModalManager::messageHeight);
        auto* label = obtest::findChild<juce::Label> (message);
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->getText(), shown);
        EXPECT_FALSE (message.createComponentSnapshot (message.getLocalBounds()).isNull());
    }
}

// A message with line breaks taller than the box (a server's error page)
// shows its first lines inside the box, the last one ending in "...": the
// lines ran past the box at both ends and its first line, the one that says
// what failed, was lost above it. One that fits is laid out as before.
TEST (OBSmallDialogsTest, MessageWithLineBreaksStaysInsideItsBox)
{
    const juce::String page ("Unable to find a download URL for this sample library. <html>\n<head><title>502 Bad Gateway"
                             "</title></head>\n<body>\n<center><h1>502 Bad Gateway</h1></center>\n<hr><center>nginx"
                             "</center>\n</body>\n</html>\n");
    const juce::String shortOne ("The preset could not be loaded:\nthe file is not a preset.");

    OBSimpleMessageModal message (page);
    message.setSize (OBModalManager::messageWidth, OBModalManager::messageHeight);
    auto* label = obtest::findChild<OBLabel> (message);
    ASSERT_NE (label, nullptr);
    const auto font = label->getLookAndFeel().getLabelFont (*label);
    const auto box = label->getLookAndFeel().getLabelBorderSize (*label).subtractedFrom (label->getLocalBounds()).toFloat();
    const auto lines = juce::jmax (1, (int) (box.getHeight() / font.getHeight()));

    const auto layOut = [&] (const juce::String& text, juce::Justification justification)
    {
        juce::GlyphArrangement glyphs;
        OBLabel::addFittedText (glyphs, font, text, box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                                justification, lines, 0.0f);
        return glyphs;
    };
    const auto shown = [] (juce::GlyphArrangement& glyphs)
    {
        juce::String s;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            if (! glyphs.getGlyph (i).isWhitespace())
                s += juce::String::charToString (glyphs.getGlyph (i).getCharacter());
        return s;
    };

    for (int flags : { juce::Justification::centred, juce::Justification::topLeft, juce::Justification::bottomRight })
    {
        SCOPED_TRACE (flags);
        const juce::Justification justification (flags);
        auto glyphs = layOut (page, justification);
        const auto bounds = glyphs.getBoundingBox (0, -1, false);
        EXPECT_TRUE (box.expanded (0.5f).contains (bounds)) << bounds.toString() << " in " << box.toString();
        EXPECT_TRUE (shown (glyphs).startsWith ("UnabletofindadownloadURL"));
        EXPECT_TRUE (shown (glyphs).endsWith ("...")) << shown (glyphs);

        auto ours = layOut (shortOne, justification);
        juce::GlyphArrangement framework;
        framework.addFittedText (font, shortOne, box.getX(), box.getY(), box.getWidth(), box.getHeight(), justification, lines);
        ASSERT_EQ (ours.getNumGlyphs(), framework.getNumGlyphs());
        for (int i = 0; i < ours.getNumGlyphs(); ++i)
            EXPECT_EQ (ours.getGlyph (i).getBounds(), framework.getGlyph (i).getBounds());
    }

    // The label draws nothing at its edges: the framework's layout was cut there.
    const auto snapshot = label->createComponentSnapshot (label->getLocalBounds());
    int drawnAtTheEdges = 0;
    for (int x = 0; x < snapshot.getWidth(); ++x)
        for (int y : { 0, snapshot.getHeight() - 1 })
            drawnAtTheEdges += snapshot.getPixelAt (x, y).getAlpha() != 0 ? 1 : 0;
    EXPECT_EQ (drawnAtTheEdges, 0);
}
