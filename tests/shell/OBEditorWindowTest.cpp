#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include "model/OBPathHelpers.h"

#include "library/OBLibraryBrowser.h"
#include "model/OBInstrument.h"
#include "processor/OBSettingsKeys.h"
#include "shell/OBChooser.h"
#include "shell/OBCodeViewerModal.h"
#include "shell/OBFindMissingSampleLibraryModal.h"
#include "shell/OBSampleLoadingModal.h"
#include "shell/OBSimpleMessageModal.h"
#include "shell/OBSpecifySampleLibraryLocationModal.h"
#include "shell/OBWelcomeModal.h"
#include "shell/OBYesNoModal.h"
#include "store/OBVersionChecker.h"
#include "support/OBFakeChooser.h"
#include "support/OBMessagePump.h"
#include "support/OBTestSamples.h"
#include "OBEditorTestSupport.h"

namespace
{
    template <typename Type>
    int countModals (OBAudioProcessorEditor& editor)
    {
        int n = 0;
        for (const auto& entry : editor.getModalManager().getModals())
            if (dynamic_cast<Type*> (entry.modal.get()) != nullptr)
                ++n;
        return n;
    }

    juce::String messageText (OBAudioProcessorEditor& editor)
    {
        for (const auto& entry : editor.getModalManager().getModals())
            if (dynamic_cast<OBSimpleMessageModal*> (entry.modal.get()) != nullptr)
                if (auto* label = obtest::findChild<juce::Label> (*entry.modal))
                    return label->getText();
        return {};
    }

    double aspect (OBAudioProcessorEditor& e) { return e.getConstrainer()->getFixedAspectRatio(); }
}

//==============================================================================
// The window's size after it opens: what the processor kept of the last
// editor, the preset's design size, the bare-bones setting and the display.
TEST (OBEditorWindow, SizeTable)
{
    struct Case
    {
        const char* what;
        int storedWidth, storedHeight;
        const char* ui;
        bool barebones;
        juce::Rectangle<int> display;
        int width, height;
        double ratio;
        bool limited;   // 812 x 375 to 1920 x 1080, from the first opening on (a window manager
                        // could otherwise shrink a first window to a sliver)
    };

    const juce::Rectangle<int> screen (0, 0, 1920, 1080);
    const Case cases[] = {
        { "first opening, no design size",   0, 0,    "",                              false, screen, 812, 375, 812.0 / 375.0, true },
        { "first opening, design 1000x500",  0, 0,    "width=\"1000\" height=\"500\"", false, screen, 1000, 500, 2.0, true },
        { "no display known",                0, 0,    "width=\"1000\" height=\"500\"", false, {},     1000, 500, 2.0, true },
        { "design larger than the display",  0, 0,    "width=\"2400\" height=\"1200\"", false, screen, 812, 406, 2.0, true },
        { "design of width 0",               0, 0,    "width=\"0\" height=\"375\"",    false, screen, 812, 375, 0.0, true },
        // No size within the limits has these aspects: locked to one, the
        // window was a strip of a pixel or a few, whatever it was dragged to.
        { "design 812x1",                    0, 0,    "width=\"812\" height=\"1\"",    false, screen, 812, 375, 0.0, true },
        { "design 400x10",                   0, 0,    "width=\"400\" height=\"10\"",   false, screen, 812, 375, 0.0, true },
        { "design 10x400",                   0, 0,    "width=\"10\" height=\"400\"",   false, screen, 812, 375, 0.0, true },
        { "design 3000x100",                 0, 0,    "width=\"3000\" height=\"100\"", false, screen, 812, 375, 0.0, true },
        // Smaller than the smallest size both ways: grown in its aspect.
        { "design 1x1",                      0, 0,    "width=\"1\" height=\"1\"",      false, screen, 375, 375, 1.0, false },
        { "stored size",                     1000, 462, "",                            false, screen, 1000, 462, 812.0 / 375.0, true },
        { "bare-bones ignores the design",   0, 0,    "width=\"1000\" height=\"500\"", true,  screen, 812, 375, 812.0 / 375.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        obtest::EditorRig rig;
        OBAudioProcessorEditor::setMainDisplayAreaForTesting ([d = c.display] { return d; });
        if (c.barebones)
            rig.processor->setForceBarebonesLayout (true);
        rig.load (rig.preset ("p.obpreset", c.ui));

        auto& editor = rig.open (c.storedWidth, c.storedHeight);
        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_EQ (editor.getHeight(), c.height);
        EXPECT_NEAR (aspect (editor), c.ratio, 1e-9);
        const auto* limits = editor.getConstrainer();
        EXPECT_EQ (limits->getMinimumWidth() == 812 && limits->getMaximumWidth() == 1920
                       && limits->getMinimumHeight() == 375 && limits->getMaximumHeight() == 1080,
                   c.limited);

        // The size is kept for the next window, which then has the limits.
        EXPECT_EQ (rig.processor->editorViewState.width, c.width);
        auto& reopened = rig.open (rig.processor->editorViewState.width, rig.processor->editorViewState.height);
        EXPECT_EQ (reopened.getWidth(), c.width);
        EXPECT_EQ (reopened.getConstrainer()->getMinimumWidth(), 812);
        EXPECT_EQ (reopened.getConstrainer()->getMaximumHeight(), 1080);
    }
    OBAudioProcessorEditor::setMainDisplayAreaForTesting ({});
}

// A window that opens at a kept size is laid out at that size from the
// start: the keyboard is scrolled for the width it is shown at, with the
// mapped notes (48 to 72) in the middle, as a preset loaded into it would be.
TEST (OBEditorWindow, FirstLayoutAtTheKeptSize)
{
    struct Case { const char* ui; int storedWidth, storedHeight; };
    const Case cases[] = {
        { "width=\"1000\" height=\"500\"", 812, 406 },    // kept smaller than the design
        { "width=\"1000\" height=\"500\"", 1200, 600 },
        { "", 1624, 750 },
        { "", 0, 0 },                                   // no kept size: the design size
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.ui) + " " + juce::String (c.storedWidth) + "x" + juce::String (c.storedHeight));
        obtest::EditorRig rig;
        OBAudioProcessorEditor::setMainDisplayAreaForTesting ([] { return juce::Rectangle<int> (0, 0, 1920, 1080); });
        rig.load (rig.preset ("p.obpreset", c.ui));

        auto& editor = rig.open (c.storedWidth, c.storedHeight);
        if (c.storedWidth > 0)
            EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (c.storedWidth, c.storedHeight));
        EXPECT_EQ (editor.getMainView().getBounds(), editor.getLocalBounds());

        auto& keyboard = editor.getMainView().getKeyboard();
        const int octavesVisible = (int) ((float) keyboard.getWidth() / keyboard.getKeyWidth()) / 7;
        ASSERT_GT (octavesVisible, 2);
        EXPECT_EQ (keyboard.getLowestVisibleKey(), juce::jmax (0, 48 - (octavesVisible - 2) * 12 / 2));
    }
    OBAudioProcessorEditor::setMainDisplayAreaForTesting ({});
}

// A preset loaded into an open window: a design larger than the display
// keeps the width and only locks the ratio; a larger one that fits is taken;
// a smaller one keeps the width.
TEST (OBEditorWindow, PresetLoadedIntoAnOpenWindow)
{
    obtest::EditorRig rig;
    OBAudioProcessorEditor::setMainDisplayAreaForTesting ([] { return juce::Rectangle<int> (0, 0, 1920, 1080); });
    auto& editor = rig.open (1000, 462);

    struct Case { const char* ui; int width, height; double ratio; };
    for (const auto c : { Case { "width=\"2400\" height=\"1200\"", 1000, 500, 2.0 },
                          Case { "width=\"1200\" height=\"600\"", 1200, 600, 2.0 },
                          Case { "width=\"900\" height=\"300\"", 1200, 400, 3.0 },
                          // An aspect no size within the limits has: the window
                          // keeps the size it had with no preset (the width in
                          // 812 x 375) and the corner resizes freely.
                          Case { "width=\"812\" height=\"1\"", 1200, 554, 0.0 },
                          Case { "width=\"900\" height=\"300\"", 1200, 400, 3.0 } })
    {
        SCOPED_TRACE (c.ui);
        rig.load (rig.preset ("p.obpreset", c.ui));
        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_EQ (editor.getHeight(), c.height);
        EXPECT_NEAR (aspect (editor), c.ratio, 1e-9);
    }
    OBAudioProcessorEditor::setMainDisplayAreaForTesting ({});
}

//==============================================================================
// The sample editor opens at least 800 x 600 and resizes freely; the main
// view comes back at its last size. The library browser is made once,
// frees the ratio, and leaves the editor when the main view returns.
TEST (OBEditorWindow, ViewsSwitchSizesAndRatio)
{
    obtest::EditorRig rig;
    rig.load (rig.preset ("p.obpreset", "width=\"1000\" height=\"500\""));
    auto& editor = rig.open (1200, 600);
    ASSERT_EQ (editor.getWidth(), 1200);

    for (auto [stored, expectedWidth, expectedHeight] : { std::tuple { "", 1024, 768 }, std::tuple { "700", 800, 768 } })
    {
        SCOPED_TRACE (stored);
        if (*stored != 0)
            rig.processor->getGlobalSettings().getUserSettings()->setValue ("sampleEditorWidth", stored);

        editor.setView (OBEditorView::sampleEditor, false);
        EXPECT_EQ (editor.getWidth(), expectedWidth);
        EXPECT_EQ (editor.getHeight(), expectedHeight);
        EXPECT_EQ (aspect (editor), 0.0);
        EXPECT_EQ (editor.getConstrainer()->getMinimumWidth(), 812);
        EXPECT_TRUE (editor.getSampleEditor().isVisible());
        EXPECT_EQ (editor.getSampleEditor().getParentComponent(), &editor);
        EXPECT_EQ (rig.processor->editorViewState.currentScreen, 3);

        editor.setView (OBEditorView::main, false);
        EXPECT_EQ (editor.getWidth(), 1200);
        EXPECT_EQ (editor.getHeight(), 600);
        EXPECT_DOUBLE_EQ (aspect (editor), 2.0);
        EXPECT_EQ (editor.getSampleEditor().getParentComponent(), nullptr);
    }

    editor.setView (OBEditorView::libraryBrowser, false);
    auto* browser = editor.getLibraryBrowser();
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getParentComponent(), &editor);
    EXPECT_EQ (browser->getBounds(), editor.getLocalBounds());
    EXPECT_FALSE (editor.isKeepingDesignAspect());
    EXPECT_EQ (aspect (editor), 0.0);
    // Dialogs stay above the view.
    EXPECT_GT (editor.getIndexOfChildComponent (&editor.getModalManager()), editor.getIndexOfChildComponent (browser));

    editor.setView (OBEditorView::main, false);
    EXPECT_EQ (browser->getParentComponent(), nullptr);
    editor.setView (OBEditorView::libraryBrowser, false);
    EXPECT_EQ (editor.getLibraryBrowser(), browser);

    // The processor keeps the view: the next window opens on it.
    auto& reopened = rig.open (1200, 600, rig.processor->editorViewState.currentScreen);
    ASSERT_NE (reopened.getLibraryBrowser(), nullptr);
    EXPECT_EQ (reopened.getLibraryBrowser()->getParentComponent(), &reopened);
}

// The preset editor's kept or default size is made smaller where the main
// display cannot hold it (a scaled desktop has fewer logical pixels), with
// the frame of the window around the editor counted; below the editor's
// smallest size too where the display is smaller still.
TEST (OBEditorWindow, PresetEditorFitsIntoTheDisplay)
{
    struct Case { const char* what; juce::Rectangle<int> display; int frameWidth, frameHeight, width, height; };
    const Case cases[] = {
        { "full-size display",            { 0, 0, 1920, 1080 }, 0, 0,  1024, 768 },
        { "no display known",             {},                   0, 0,  1024, 768 },
        { "1920 x 1080 at twice the size", { 0, 0, 960, 540 },   0, 0,  960, 540 },
        { "the same inside a frame",      { 0, 0, 960, 540 },   8, 34, 952, 506 },
        { "smaller than the editor's smallest", { 0, 0, 640, 400 }, 0, 0, 640, 400 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        obtest::EditorRig rig;
        OBAudioProcessorEditor::setMainDisplayAreaForTesting ([d = c.display] { return d; });
        auto& editor = rig.open (812, 375);
        juce::Component frame;
        frame.addAndMakeVisible (editor);
        frame.setSize (editor.getWidth() + c.frameWidth, editor.getHeight() + c.frameHeight);

        editor.setView (OBEditorView::sampleEditor, false);
        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_EQ (editor.getHeight(), c.height);
        frame.removeChildComponent (&editor);
    }
    OBAudioProcessorEditor::setMainDisplayAreaForTesting ({});
}

// A main view larger than a small display (800 x 600, or 1280 x 720 at
// twice the size) inside its window's frame is made smaller in the design's
// aspect, and the window may then be made that small by hand; one the
// display holds stays as it is.
TEST (OBEditorWindow, MainViewFitsIntoASmallDisplay)
{
    struct Case { const char* what; juce::Rectangle<int> display; int width, height; };
    const Case cases[] = {
        { "display that holds it",          { 0, 0, 1280, 720 }, 812, 375 },
        { "800 x 600",                       { 0, 0, 800, 600 },  792, 365 },
        { "1280 x 720 at twice the size",    { 0, 0, 640, 360 },  632, 291 },
        { "no display known",                {},                  812, 375 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        obtest::EditorRig rig;
        OBAudioProcessorEditor::setMainDisplayAreaForTesting ([d = c.display] { return d; });
        auto& editor = rig.open();
        juce::Component frame;
        frame.addAndMakeVisible (editor);
        frame.setSize (editor.getWidth() + 8, editor.getHeight() + 34);

        editor.fitIntoMainDisplay();
        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_EQ (editor.getHeight(), c.height);
        EXPECT_LE (editor.getConstrainer()->getMinimumWidth(), c.width);
        EXPECT_LE (editor.getConstrainer()->getMinimumHeight(), c.height);
        EXPECT_DOUBLE_EQ (aspect (editor), 812.0 / 375.0);
        frame.removeChildComponent (&editor);
    }
    OBAudioProcessorEditor::setMainDisplayAreaForTesting ({});
}

// A kept size made smaller for a small display (a laptop's screen after a
// second monitor) stays kept: the larger display gets it back. A size the
// user gives the window replaces it.
TEST (OBEditorWindow, PresetEditorSizeFittedToASmallDisplayIsNotKept)
{
    obtest::EditorRig rig;
    auto display = juce::Rectangle<int> (0, 0, 960, 540);
    OBAudioProcessorEditor::setMainDisplayAreaForTesting ([&display] { return display; });
    auto* settings = rig.processor->getGlobalSettings().getUserSettings();
    settings->setValue ("sampleEditorWidth", 1600);
    settings->setValue ("sampleEditorHeight", 1000);
    auto& editor = rig.open (812, 375);
    const auto kept = [settings] { return settings->getValue ("sampleEditorWidth") + "x" + settings->getValue ("sampleEditorHeight"); };

    editor.setView (OBEditorView::sampleEditor, false);
    EXPECT_EQ (editor.getWidth(), 960);
    EXPECT_EQ (editor.getHeight(), 540);
    EXPECT_EQ (kept(), "1600x1000");

    editor.setView (OBEditorView::main, false);
    display = { 0, 0, 1920, 1080 };
    editor.setView (OBEditorView::sampleEditor, false);
    EXPECT_EQ (editor.getWidth(), 1600);
    EXPECT_EQ (editor.getHeight(), 1000);

    editor.setSize (1500, 900);
    EXPECT_EQ (kept(), "1500x900");
    OBAudioProcessorEditor::setMainDisplayAreaForTesting ({});
}

//==============================================================================
// Dropped paths are tried in order: the first usable one decides, and a
// mapping or scale ends the drop.
TEST (OBEditorWindow, DropTable)
{
    obtest::EditorRig rig;
    const auto a = rig.preset ("a.obpreset");
    const auto b = rig.preset ("b.obpreset");
    rig.load (a);
    auto& editor = rig.open();

    const auto text = rig.scratch.write ("notes.txt", "hello");
    const auto kbm = rig.scratch.write ("map.kbm", "! map\n0\n0\n127\n60\n69\n440.0\n0\n");
    const auto badScl = rig.scratch.write ("bad.scl", "! bad\nnot a scale\n");
    const auto zip = rig.scratch.write ("lib.zip", "not really a zip");
    const auto library = rig.scratch.write ("lib.oblibrary", "not really a library");

    EXPECT_FALSE (editor.isInterestedInFileDrag ({ text.getFullPathName() }));
    EXPECT_TRUE (editor.isInterestedInFileDrag ({ text.getFullPathName(), kbm.getFullPathName() }));
    EXPECT_TRUE (editor.isInterestedInFileDrag ({ rig.scratch.folder.getFullPathName() }));
    EXPECT_TRUE (editor.isInterestedInFileDrag ({ "/nowhere/UPPER.OBPRESET" }));

    const auto current = [&] { return rig.fm().getCurrentPresetAddress().getLocalFile(); };

    editor.filesDropped ({ text.getFullPathName(), b.getFullPathName() }, 0, 0);
    obtest::pumpMessagesUntil ([&] { return current() == b; });
    EXPECT_EQ (current(), b);

    editor.filesDropped ({ kbm.getFullPathName(), a.getFullPathName() }, 0, 0);
    obDispatchPendingMessages();
    EXPECT_EQ (current(), b);
    EXPECT_EQ (rig.processor->getTuningManager().getKeyboardMappingFile(), kbm);

    editor.filesDropped ({ a.getFullPathName(), kbm.getFullPathName() }, 0, 0);
    obtest::pumpMessagesUntil ([&] { return current() == a; });
    EXPECT_EQ (current(), a);

    // A file manager's "file://localhost/..." arrives as "localhost/...".
    EXPECT_FALSE (editor.isInterestedInFileDrag ({ "localhost" + text.getFullPathName() }));
    editor.filesDropped ({ "localhost" + b.getFullPathName() }, 0, 0);
    obtest::pumpMessagesUntil ([&] { return current() == b; });
    EXPECT_EQ (current(), b);
    editor.filesDropped ({ "localhost" + a.getFullPathName() }, 0, 0);
    obtest::pumpMessagesUntil ([&] { return current() == a; });
    EXPECT_EQ (current(), a);

    editor.getModalManager().dismissAll();
    editor.filesDropped ({ badScl.getFullPathName(), b.getFullPathName() }, 0, 0);
    EXPECT_TRUE (messageText (editor).startsWith ("Scale error: ")) << messageText (editor);
    EXPECT_EQ (current(), a);

    editor.getModalManager().dismissAll();
    const auto badKbm = rig.scratch.write ("bad.kbm", "! bad\nnot a mapping\n");
    editor.filesDropped ({ badKbm.getFullPathName() }, 0, 0);
    EXPECT_TRUE (messageText (editor).startsWith ("Keyboard Mapping error: ")) << messageText (editor);
    EXPECT_NE (rig.processor->getTuningManager().getKeyboardMappingFile(), badKbm);

    for (const auto& archive : { zip, library })
    {
        SCOPED_TRACE (archive.getFileName());
        editor.getModalManager().dismissAll();
        editor.filesDropped ({ archive.getFullPathName() }, 0, 0);
        auto* question = editor.getModalManager().getCurrentYesNoModal();
        ASSERT_NE (question, nullptr);
        EXPECT_EQ (countModals<OBYesNoModal> (editor), 1);
    }
}

//==============================================================================
// A file dragged in from the desktop goes to the deepest component under the
// pointer that wants it, as the window's peer picks it: on the library
// browser's file tree that is the editor, which opens the preset.
TEST (OBEditorWindow, AFileDroppedOnTheFileBrowserTreeOpens)
{
    obtest::EditorRig rig;
    const auto a = rig.preset ("a.obpreset");
    const auto b = rig.preset ("b.obpreset");
    rig.load (a);
    auto& editor = rig.open();
    editor.setVisible (true);
    editor.setView (OBEditorView::libraryBrowser, false);
    auto* browser = editor.getLibraryBrowser();
    ASSERT_NE (browser, nullptr);
    browser->getTabs().setCurrentTabIndex (1);
    auto& tree = browser->getFileBrowser().getTree();

    const juce::StringArray files { b.getFullPathName() };
    const auto point = editor.getLocalPoint (&tree, tree.getLocalBounds().getCentre());
    auto* under = editor.getComponentAt (point);
    ASSERT_TRUE (under == &tree || tree.isParentOf (under));
    juce::FileDragAndDropTarget* taker = nullptr;
    for (auto* c = under; c != nullptr && taker == nullptr; c = c->getParentComponent())
        if (auto* target = dynamic_cast<juce::FileDragAndDropTarget*> (c); target != nullptr && target->isInterestedInFileDrag (files))
            taker = target;
    ASSERT_EQ (taker, static_cast<juce::FileDragAndDropTarget*> (&editor));

    taker->filesDropped (files, point.x, point.y);
    obtest::pumpMessagesUntil ([&] { return rig.fm().getCurrentPresetAddress().getLocalFile() == b; });
    EXPECT_EQ (rig.fm().getCurrentPresetAddress().getLocalFile(), b);
}

//==============================================================================
// The first tick waits until the editor is the processor's active one;
// the welcome shows once per settings file; a preset loaded while no window
// was open is checked when one opens.
TEST (OBEditorWindow, FirstTick)
{
    obtest::EditorRig rig (false);
    rig.load (rig.preset ("p.obpreset"));   // its one sample is missing
    EXPECT_FALSE (rig.fm().getLoadState().dialogsShown.load());

    auto& editor = rig.open();
    std::unique_ptr<juce::AudioProcessorEditor> second (rig.processor->createEditor());
    auto& inactive = dynamic_cast<OBAudioProcessorEditor&> (*second);
    inactive.timerCallback();
    EXPECT_FALSE (inactive.hasRunFirstTick());
    EXPECT_TRUE (inactive.isTimerRunning());
    EXPECT_EQ (rig.fm().getDialogs(), &editor);
    second.reset();
    EXPECT_EQ (rig.fm().getDialogs(), &editor);

    editor.timerCallback();
    EXPECT_TRUE (editor.hasRunFirstTick());
    EXPECT_FALSE (editor.isTimerRunning());
    EXPECT_NE (editor.getVersionChecker(), nullptr);
    EXPECT_TRUE (rig.fm().getLoadState().dialogsShown.load());
    EXPECT_EQ (countModals<OBWelcomeModal> (editor), 1);
    EXPECT_TRUE (OBApplicationProperties::readBoolean (rig.processor->getGlobalSettings().getUserSettings(),
                                                       "welcomeScreenAlreadyShown", false));

    // Later windows: no welcome; any library-location problem asks for the folder.
    for (const int status : { 0, 1, 2 })
    {
        SCOPED_TRACE (status);
        rig.fm().getLoadState().sampleLibraryLocationStatus = status;
        auto& next = rig.open();
        next.timerCallback();
        EXPECT_EQ (countModals<OBWelcomeModal> (next), 0);
        EXPECT_EQ (countModals<OBSpecifySampleLibraryLocationModal> (next), status == 0 ? 0 : 1);
    }
    EXPECT_EQ (rig.fm().getDialogs(), rig.editor.get());
    rig.editor.reset();
    EXPECT_EQ (rig.fm().getDialogs(), nullptr);
}

// The update offer arrives when the site answers, after the first tick's
// dialogs: the question for the library folder (or a load's error report)
// stays beneath it and is there again once the offer is dismissed.
TEST (OBEditorWindow, UpdateOfferComesOnTopOfTheDialogsAlreadyOpen)
{
    obtest::EditorRig rig;
    rig.fm().getLoadState().sampleLibraryLocationStatus = 1;
    auto& editor = rig.open();
    editor.timerCallback();
    ASSERT_EQ (countModals<OBSpecifySampleLibraryLocationModal> (editor), 1);

    const auto offer = std::make_shared<OBVersionChecker> (*rig.processor);
    editor.showUpdateOffer (offer);
    const auto& modals = editor.getModalManager().getModals();
    ASSERT_EQ (modals.size(), 2u);
    EXPECT_EQ (modals.back().modal.get(), offer.get());

    editor.getModalManager().dismissModal (offer.get());
    EXPECT_EQ (countModals<OBSpecifySampleLibraryLocationModal> (editor), 1);
    EXPECT_EQ (editor.getModalManager().getModals().size(), 1u);
}

// A preset opened from an archive without installing it lies in a
// temporary folder that the program deletes later: the save chooser starts
// on the desktop instead of there, where the saved preset would be lost.
TEST (OBEditorWindow, SaveProposalLeavesTheTemporaryFolder)
{
    obtest::EditorRig rig;
    auto& editor = rig.open();
    const auto unpacked = getTempFolder().getChildFile ("temp_5ave");
    ASSERT_TRUE (unpacked.createDirectory());
    const auto inside = unpacked.getChildFile ("Pads.obpreset");
    ASSERT_TRUE (rig.preset ("a.obpreset").copyFileTo (inside));
    rig.load (inside);

    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    desktop.createDirectory();
    const auto proposal = editor.makeSaveProposal();
    EXPECT_EQ (proposal.getParentDirectory(), desktop);
    EXPECT_EQ (proposal.getFileName(), rig.fm().getPresetNameValue().toString() + ".obpreset");
    unpacked.deleteRecursively();
}

// A preset from a library the user cannot write (a read-only share or disc):
// the save chooser starts on the desktop, and a save into that folder
// anyway says why it failed.
TEST (OBEditorWindow, SaveProposalAndMessageForAFolderThatCannotBeWritten)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes through read-only modes";

    obtest::EditorRig rig;
    obtest::FakeChooser chooser;
    auto& editor = rig.open();
    const auto library = rig.scratch.makeFolder ("Read-only Library");
    const auto inside = library.getChildFile ("Pads.obpreset");
    ASSERT_TRUE (rig.preset ("a.obpreset").copyFileTo (inside));
    rig.load (inside);
    ASSERT_EQ (::chmod (library.getFullPathName().toRawUTF8(), 0555), 0);

    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    desktop.createDirectory();
    EXPECT_EQ (editor.makeSaveProposal().getParentDirectory(), desktop);

    editor.savePresetAs();
    chooser.choose (library.getChildFile ("Pads 2.obpreset"));
    EXPECT_EQ (messageText (editor), "The preset could not be saved to " + library.getChildFile ("Pads 2.obpreset").getFullPathName()
                                         + ": its folder cannot be written (is it read-only?).");
    ::chmod (library.getFullPathName().toRawUTF8(), 0755);
}

//==============================================================================
// The save chooser starts at the preset's own file, or on the desktop under
// the preset's name, numbered when that name is taken; the chosen file is
// written. Ctrl+O asks for a preset, library, bundle or archive.
TEST (OBEditorWindow, ChoosersAndSaveProposal)
{
    obtest::EditorRig rig;
    obtest::FakeChooser chooser;
    auto& editor = rig.open();

    // Before any preset the load chooser opens in the sample-library folder.
    const juce::File libraries (rig.fm().getSampleLibraryFolder());
    libraries.createDirectory();
    ASSERT_TRUE (rig.fm().getCurrentPresetAddress().isEmpty());
    EXPECT_EQ (editor.makeLoadFolder(), libraries);

    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    desktop.createDirectory();
    rig.fm().getPresetNameValue() = "My Preset";
    desktop.getChildFile ("My Preset.obpreset").deleteFile();
    EXPECT_EQ (editor.makeSaveProposal(), desktop.getChildFile ("My Preset.obpreset"));
    desktop.getChildFile ("My Preset.obpreset").replaceWithText ("taken");
    // The framework's numbering: the number in brackets right after the name.
    EXPECT_EQ (editor.makeSaveProposal().getFullPathName(), desktop.getChildFile ("My Preset(2).obpreset").getFullPathName());
    desktop.getChildFile ("My Preset.obpreset").deleteFile();

    const auto a = rig.preset ("a.obpreset");
    rig.load (a);
    EXPECT_EQ (editor.makeSaveProposal(), a);

    editor.savePresetAs();
    ASSERT_EQ (chooser.requests.size(), 1u);
    EXPECT_EQ (chooser.requests[0].title, "Choose a preset file name...");
    EXPECT_EQ (chooser.requests[0].patterns, juce::FileChooser::isPlatformDialogAvailable() ? "*.obpreset" : "*");
    EXPECT_EQ (chooser.requests[0].initialLocation, a);
    EXPECT_NE (chooser.requests[0].flags & juce::FileBrowserComponent::warnAboutOverwriting, 0);
    const auto saved = rig.scratch.file ("saved.obpreset");
    chooser.choose (saved);
    EXPECT_TRUE (saved.existsAsFile());

    editor.getMainView().keyPressed (juce::KeyPress ('O', juce::ModifierKeys::ctrlModifier, 0));
    ASSERT_EQ (chooser.requests.size(), 2u);
    EXPECT_EQ (chooser.requests[1].title, "Select a preset file...");
    // It opens beside the loaded preset (the framework's chooser opened in
    // the working folder).
    EXPECT_EQ (chooser.requests[1].initialLocation, a.getParentDirectory());
    EXPECT_EQ (chooser.requests[1].patterns,
               juce::FileChooser::isPlatformDialogAvailable() ? "*.obpreset;*.oblibrary;*.obbundle;*.zip" : "*");
    const auto b = rig.preset ("Other/b.obpreset");
    chooser.choose (b);
    obtest::pumpMessagesUntil ([&] { return rig.fm().getCurrentPresetAddress().getLocalFile() == b; });
    EXPECT_EQ (rig.fm().getCurrentPresetAddress().getLocalFile(), b);

    // A cancelled chooser does nothing.
    editor.openPresetFile();
    chooser.cancel();
    EXPECT_EQ (rig.fm().getCurrentPresetAddress().getLocalFile(), b);

    // With the preset's folder gone it opens in the nearest folder above
    // that is left.
    b.getParentDirectory().deleteRecursively();
    EXPECT_EQ (editor.makeLoadFolder(), b.getParentDirectory().getParentDirectory());
}

//==============================================================================
// A name typed without its extension (the framework's own chooser adds none)
// is saved with it; when that name is taken the user is asked first; a save
// that fails says so.
TEST (OBEditorWindow, SaveAddsTheExtensionAsksBeforeReplacingAndReportsFailure)
{
    obtest::EditorRig rig;
    obtest::FakeChooser chooser;
    auto& editor = rig.open();
    auto& modals = editor.getModalManager();
    auto saveAs = [&] (const juce::File& typed) { editor.savePresetAs(); chooser.choose (typed); };

    struct Case { const char* typed; const char* written; };
    for (const auto c : { Case { "Typed", "Typed.obpreset" }, Case { "Upper.OBPRESET", "Upper.OBPRESET" },
                          Case { "Dotted.v2", "Dotted.v2.obpreset" } })
    {
        SCOPED_TRACE (c.typed);
        saveAs (rig.scratch.file (c.typed));
        EXPECT_TRUE (rig.scratch.file (c.written).existsAsFile());
        EXPECT_EQ (rig.scratch.file (c.typed).existsAsFile(), juce::String (c.typed) == c.written);
        EXPECT_FALSE (modals.hasModals());
    }

    // "Typed" again: "Typed.obpreset" exists, and the chooser warned about "Typed" only.
    const auto taken = rig.scratch.file ("Typed.obpreset");
    taken.replaceWithText ("keep me");
    for (const bool replace : { false, true })
    {
        SCOPED_TRACE (replace ? "replace" : "cancel");
        saveAs (rig.scratch.file ("Typed"));
        auto* question = modals.getCurrentYesNoModal();
        ASSERT_NE (question, nullptr);
        ASSERT_TRUE (modals.hasModals());
        auto* button = obtest::findButton (*question, replace ? "Replace" : "Cancel");
        ASSERT_NE (button, nullptr);
        button->triggerClick();
        obtest::pumpMessagesUntil ([&] { return ! modals.hasModals(); });
        EXPECT_EQ (taken.loadFileAsString() == "keep me", ! replace);
        EXPECT_FALSE (rig.scratch.file ("Typed").existsAsFile());
    }

    // A failed save says why: a folder that is not there (a name typed with
    // a slash), a name longer than the disk takes (its path would push the
    // reason out of the box, so it is left out).
    const auto missing = rig.scratch.file ("no such folder").getChildFile ("p.obpreset");
    saveAs (missing);
    EXPECT_EQ (messageText (editor), "The preset could not be saved to " + missing.getFullPathName() + ": its folder does not exist.");
    modals.dismissAll();
    obtest::pumpMessagesUntil ([&] { return ! modals.hasModals(); });
    saveAs (rig.scratch.file (juce::String::repeatedString ("x", 300)));
    EXPECT_EQ (messageText (editor), "The preset could not be saved: its name is too long (a file name takes at most 255 bytes, "
                                     "this one has 309).");
}

//==============================================================================
// Where the system has no file dialog, the framework draws its own inside
// the chooser's parent: a chooser asked for by a dialog goes over the whole
// editor and above that dialog (in the modal manager), one asked for by a
// view into the editor, not into the small component that asked.
TEST (OBEditorWindow, ChoosersAreDrawnOverTheEditor)
{
    obtest::EditorRig rig;
    auto& editor = rig.open (812, 375);
    auto dialog = std::make_shared<OBSpecifySampleLibraryLocationModal> (*rig.processor, false);
    editor.getModalManager().showModal (dialog, 320, 240, false);

    EXPECT_EQ (OBChooser::hostFor (dialog.get()), &editor.getModalManager());
    EXPECT_EQ (OBChooser::hostFor (&editor.getMainView()), &editor);
    EXPECT_EQ (OBChooser::hostFor (&editor), &editor);
    EXPECT_EQ (OBChooser::hostFor (nullptr), nullptr);
    juce::Component loose;
    EXPECT_EQ (OBChooser::hostFor (&loose), &loose);
}

//==============================================================================
// F11 shows the XML viewer 40 pixels smaller than the editor, alone.
TEST (OBEditorWindow, XmlViewerReplacesTheDialogs)
{
    obtest::EditorRig rig;
    auto& editor = rig.open (1000, 500);
    editor.getModalManager().showMessage ("first");
    EXPECT_TRUE (editor.getMainView().keyPressed (juce::KeyPress (juce::KeyPress::F11Key)));
    const auto& modals = editor.getModalManager().getModals();
    ASSERT_EQ (modals.size(), 1u);
    EXPECT_NE (dynamic_cast<OBCodeViewerModal*> (modals[0].modal.get()), nullptr);
    EXPECT_EQ (modals[0].width, 960);
    EXPECT_EQ (modals[0].height, 460);
}

// The file manager's questions and lists go to the editor's dialogs.
TEST (OBEditorWindow, LowMemoryWarningAndLoadingDialog)
{
    obtest::EditorRig rig;
    auto& editor = rig.open();
    rig.processor->memoryWarningReceived();
    EXPECT_TRUE (messageText (editor).startsWith ("ERROR: The operating system has notified us that we are using too much RAM."));

    editor.showSampleLoadingModal (true);
    EXPECT_EQ (countModals<OBSampleLoadingModal> (editor), 1);
    EXPECT_EQ (countModals<OBSimpleMessageModal> (editor), 1);   // kept beneath
}

// Every open editor shares one look-and-feel, the framework's default while
// an editor lives; it goes with the last one.
TEST (OBEditorWindow, EditorsShareOneLookAndFeel)
{
    obtest::EditorRig rig;
    auto& first = rig.open();
    std::unique_ptr<juce::AudioProcessorEditor> second (rig.processor->createEditor());
    auto& other = dynamic_cast<OBAudioProcessorEditor&> (*second);

    EXPECT_EQ (&first.getLookAndFeelHolder(), &other.getLookAndFeelHolder());
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &first.getLookAndFeelHolder());

    rig.editor.reset();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &other.getLookAndFeelHolder());
    second.reset();
    EXPECT_EQ (dynamic_cast<OBLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

// The main view's key commands reach the editor from the views that cover
// it and hold the keys there (F12 back from the preset editor, F12 from the
// library browser), but not from a dialog; other keys are left unhandled.
TEST (OBEditorWindow, MainViewCommandsFromTheCoveringViews)
{
    obtest::EditorRig rig;
    auto& editor = rig.open (1000, 500);
    const juce::KeyPress f12 (juce::KeyPress::F12Key);

    editor.setView (OBEditorView::sampleEditor, false);
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (editor.getView(), OBEditorView::sampleEditor);
    EXPECT_TRUE (editor.keyPressed (f12));
    EXPECT_EQ (editor.getView(), OBEditorView::main);

    editor.setView (OBEditorView::libraryBrowser, false);
    editor.getModalManager().showMessage ("over the browser");
    EXPECT_FALSE (editor.keyPressed (f12));
    EXPECT_EQ (editor.getView(), OBEditorView::libraryBrowser);
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (editor.getModalManager().getModals().empty());
    EXPECT_TRUE (editor.keyPressed (f12));
    EXPECT_EQ (editor.getView(), OBEditorView::sampleEditor);
}

// Every stage of a load asks for the loading dialog (its start, the old
// preset taken down, the new one built, the check of missing samples): one
// load, from whichever road, stacks it once, also over the result of the
// load before; it closes itself after a clean load and keeps the errors,
// each once, after one with a missing sample.
TEST (OBEditorWindow, OneLoadShowsOneLoadingDialog)
{
    obtest::EditorRig rig;
    OBTestSamples::Spec spec;
    spec.frames = 200;
    OBTestSamples::write (rig.scratch.file ("lib/s.wav"), OBTestSamples::Format::wav, spec);
    const auto sampled = "<groups><group><sample path=\"s.wav\" loNote=\"0\" hiNote=\"127\"/></group></groups>";
    const auto good = rig.scratch.write ("lib/Good.obpreset", juce::String ("<Ombrellophone>") + sampled + "</Ombrellophone>");
    const auto next = rig.scratch.write ("lib/Next.obpreset", juce::String ("<Ombrellophone>") + sampled + "</Ombrellophone>");
    const auto bad = rig.preset ("lib/Bad.obpreset");   // its one sample is missing
    const juce::Array<juce::URL> library { juce::URL (good), juce::URL (next) };
    rig.load (good, library, juce::URL (rig.scratch.file ("lib")));
    auto& editor = rig.open();
    auto& view = editor.getMainView();
    const auto dialog = view.getLoadingModal();

    juce::MemoryBlock hostState;
    rig.processor->getStateInformation (hostState);

    struct Road
    {
        const char* name;
        std::function<void()> start;
        juce::File loaded;    // none: the load fails
        juce::String error;   // the one error line the dialog keeps, if any
    };
    const auto broken = rig.scratch.write ("Broken.obpreset", "<Ombrellophone><groups>");
    const auto missing = "missing.wav: ERROR";
    const Road roads[] = {
        { "the browser", [&] { rig.fm().loadPresetFile (juce::URL (bad), juce::URL (bad), {}, false, OBLoadOrigin::user); }, bad, missing },
        // over the errors of the load before, still on screen
        { "a drop", [&] { editor.filesDropped ({ good.getFullPathName() }, 0, 0); }, good, {} },
        { "the right arrow", [&]
          {
              auto* right = dynamic_cast<juce::Button*> (view.getFileNameBox().findChildWithID ("OBFileNameBox.RightArrowButton"));
              ASSERT_NE (right, nullptr);
              view.buttonClicked (right);
          }, next, {} },
        { "a host state restore", [&]
          {
              rig.processor->setStateInformation (hostState.getData(), (int) hostState.getSize());
              rig.fm().loadStateInformationAsNeeded();
          }, good, {} },
        { "a drop of a preset with a missing sample", [&] { editor.filesDropped ({ bad.getFullPathName() }, 0, 0); }, bad, missing },
        { "a preset that cannot be read", [&] { editor.filesDropped ({ broken.getFullPathName() }, 0, 0); }, {},
          "Unable to parse XML from Ombrellophone preset file: " + juce::URL (broken).toString (false) },
    };

    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.name);
        const auto loadingEntries = [&]
        {
            int n = 0;
            for (const auto& entry : editor.getModalManager().getModals())
                n += entry.modal == dialog ? 1 : 0;
            return n;
        };
        size_t most = 0;
        int mostLoading = 0;
        const auto note = [&]
        {
            most = std::max (most, editor.getModalManager().getModals().size());
            mostLoading = std::max (mostLoading, loadingEntries());
        };

        rig.fm().getLoadState().status = OBLoadingProgress::idle;
        road.start();
        note();
        ASSERT_TRUE (obtest::pumpMessagesUntil ([&]
        {
            note();
            const auto status = rig.fm().getLoadState().status.load();
            if (road.loaded == juce::File())
                return status == OBLoadingProgress::failed && ! dialog->isLoadingNow();
            return rig.fm().getCurrentPresetAddress().getLocalFile() == road.loaded
                && status == OBLoadingProgress::complete && ! dialog->isLoadingNow();
        }));
        rig.fm().timerCallback();   // the check of the loaded preset
        ASSERT_TRUE (obtest::pumpMessagesUntil ([&] { note(); return ! dialog->isLoadingNow(); }));
        note();

        EXPECT_EQ (mostLoading, 1);
        EXPECT_EQ (most, 1u);
        const bool errors = road.error.isNotEmpty();
        EXPECT_EQ (loadingEntries(), errors ? 1 : 0);
        EXPECT_EQ (editor.getModalManager().getModals().size(), errors ? 1u : 0u);
        if (errors)
        {
            EXPECT_EQ (dialog->getTitleText(), "ERRORS WERE ENCOUNTERED");
            EXPECT_EQ (dialog->getLogText(), juce::String (OBSampleLoadingModal::startText) + "\n" + road.error + "\n \n ");
        }
    }
}

//==============================================================================
// Two projects restored one after the other, each naming a library that is
// not on this machine: the dialog that offers to locate the library is the
// one of the instrument now loaded, never one left over from the first
// (located, that one loaded the second instrument bound to the first's
// library).
TEST (OBEditorWindow, MissingLibraryDialogFollowsTheLastRestore)
{
    obtest::EditorRig rig;
    auto& editor = rig.open();
    editor.timerCallback();

    const auto restore = [&] (const juce::String& library)
    {
        const auto gone = rig.scratch.file ("gone/" + library);
        juce::XmlElement state ("Ombrellophone");
        state.setAttribute ("_samplePath", gone.getFullPathName());
        state.setAttribute ("_libraryUrl", juce::URL (gone.getChildFile ("Legato.obpreset")).toString (false));
        state.setAttribute ("_libraryCanonicalUrl", juce::URL (gone).toString (false));
        auto* sample = state.createNewChildElement ("groups")->createNewChildElement ("group")->createNewChildElement ("sample");
        sample->setAttribute ("path", "Samples/c4.wav");
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (state, block);

        rig.fm().getLoadState().status = OBLoadingProgress::idle;
        rig.processor->setStateInformation (block.getData(), (int) block.getSize());
        rig.fm().loadStateInformationAsNeeded();
        ASSERT_TRUE (obtest::pumpMessagesUntil ([&] { return rig.fm().getLoadState().status.load() == OBLoadingProgress::complete; }));
        rig.fm().timerCallback();   // the check of the restored instrument
        obDispatchPendingMessages();
    };

    restore ("Strings");
    EXPECT_EQ (countModals<OBFindMissingSampleLibraryModal> (editor), 1);
    restore ("Brass");
    EXPECT_EQ (countModals<OBFindMissingSampleLibraryModal> (editor), 1);
    for (const auto& entry : editor.getModalManager().getModals())
        if (auto* missing = dynamic_cast<OBFindMissingSampleLibraryModal*> (entry.modal.get()))
            EXPECT_TRUE (missing->getMessage().contains ("Brass")) << missing->getMessage();

    // A preset opened from the browser instead takes it away as well.
    rig.load (rig.preset ("Opened.obpreset"));
    EXPECT_EQ (countModals<OBFindMissingSampleLibraryModal> (editor), 0);
}
