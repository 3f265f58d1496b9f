/*
 * Drives the whole preset editor over a real processor with generated sample files. Each test
 * loads a preset through PanelFixture and then calls the handlers of the panel and its lists
 * directly; commands the panel sends out are collected in the fixture's calls, and questions are
 * answered by the test. The fixture stops the panel's timer, so an undo step ends only where a
 * test calls timerCallback, and edits have to be bracketed by such ticks. Samples finish loading
 * later than the edit that asks for them, so tests that need the sound pump the message loop
 * first.
 */
#include <gtest/gtest.h>

#include "OBSampleEditorPanelTestSupport.h"
#include "engine/OBMessageThreadWork.h"
#include "files/OBFileManager.h"
#include "support/OBGoldenImage.h"

namespace
{
    namespace id = OBIdentifiers;

    // Stands in for the editor window: the panel fills it.
    struct Window : public juce::Component
    {
        // Hidden children are resized as well, which the size test relies on to resize the panel
        // while it is not shown.
        void resized() override
        {
            for (auto* child : getChildren())
                child->setBounds (getLocalBounds());
        }
    };

    // The default of -1 can't be a real size, so it shows that nothing was written.
    juce::Point<int> stored (juce::PropertiesFile& settings)
    {
        return { settings.getIntValue (OBSampleEditor::widthKey, -1), settings.getIntValue (OBSampleEditor::heightKey, -1) };
    }
}

// The size is stored only while the panel is shown; the size it opens at is
// 1024 x 768 before anything was stored and never below 800 x 600.
TEST (OBSampleEditorPanelTest, SizeIsRememberedOnlyWhileShown)
{
    obtest::PanelFixture f ("sizes");
    ASSERT_TRUE (f.load ("<groups><group/></groups>", {}));
    auto& settings = *f.engine.processor->getGlobalSettings().getUserSettings();
    EXPECT_EQ (OBSampleEditor::getRememberedSize (&settings), juce::Point<int> (1024, 768));
    EXPECT_EQ (OBSampleEditor::getRememberedSize (nullptr), juce::Point<int> (1024, 768));

    Window window;
    // addChildComponent, unlike addAndMakeVisible, leaves the panel hidden, so neither of the next
    // two sizes may reach the settings.
    window.addChildComponent (*f.panel);
    window.setSize (812, 375);
    window.setSize (900, 700);
    EXPECT_EQ (stored (settings), juce::Point<int> (-1, -1));

    f.panel->setVisible (true);
    window.setSize (1000, 720);
    EXPECT_EQ (stored (settings), juce::Point<int> (1000, 720));

    f.panel->handleFileMenuResult (OBSampleEditor::resetWindowSizeItem);
    // The reset changes the window itself, from 1000 x 720, and not just the panel. Its height of
    // 668 differs from the 768 used when nothing is stored, but it is above the minimum of 600, so
    // the editor reopens at it unchanged.
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (0, 0, 1024, 668));
    EXPECT_EQ (stored (settings), juce::Point<int> (1024, 668));
    EXPECT_EQ (OBSampleEditor::getRememberedSize (&settings), juce::Point<int> (1024, 668));

    // Back to the main view, which is resized: nothing is written.
    f.panel->buttonClicked (&f.panel->backButton);
    EXPECT_FALSE (f.panel->isVisible());
    EXPECT_EQ (f.calls, juce::StringArray ({ "setView 1" }));
    // The hidden panel still gets this size through Window::resized, yet the stored one stays.
    window.setSize (640, 480);
    EXPECT_EQ (stored (settings), juce::Point<int> (1024, 668));

    struct Case { const char* width; const char* height; juce::Point<int> opens; };
    // Width and height are raised to their minimum, not replaced by the default: 700 x 500 opens
    // at 800 x 600, and so does a malformed pair read as 0 x 0, because the keys exist and 1024 x
    // 768 no longer applies.
    const Case cases[] = { { "700", "500", { 800, 600 } }, { "1300", "650", { 1300, 650 } }, { "wide", "", { 800, 600 } } };  // malformed reads as 0
    for (const auto& c : cases)
    {
        settings.setValue (OBSampleEditor::widthKey, c.width);
        settings.setValue (OBSampleEditor::heightKey, c.height);
        EXPECT_EQ (OBSampleEditor::getRememberedSize (&settings), c.opens) << c.width << " x " << c.height;
    }
    // The fixture owns the panel and the window only borrows it, so it is detached before either
    // goes away.
    window.removeChildComponent (f.panel.get());
}

// The file menu's items and what each choice does; a dismissed menu does
// nothing.
TEST (OBSampleEditorPanelTest, FileMenu)
{
    std::vector<std::pair<int, juce::String>> items;
    const auto menu = OBSampleEditor::buildFileMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.emplace_back (it.getItem().isSeparator ? -1 : it.getItem().itemID, it.getItem().text);
    // The ids don't follow the menu's order: "Reset Window Size" is 4 but comes last. Separators
    // are listed as -1 with an empty text.
    const std::vector<std::pair<int, juce::String>> expected {
        { 1, "New" }, { 2, "Load..." }, { 3, "Save..." }, { 5, "Show Preset XML..." }, { -1, "" },
        { 6, "Sequence Manager..." }, { -1, "" }, { 4, "Reset Window Size" } };
    EXPECT_EQ (items, expected);

    obtest::PanelFixture f ("file_menu");
    ASSERT_TRUE (f.load ("<groups><group><sample path=\"a.wav\"/></group></groups>", { "a.wav" }));
    // Six results leave four calls: 0 is a dismissed menu and 99 belongs to no item, so both must
    // pass without effect.
    for (int id : { 0, 99, 2, 3, 5, 6 })
        f.panel->handleFileMenuResult (id);
    EXPECT_EQ (f.calls, juce::StringArray ({ "openPresetFile", "savePresetAs", "showCodeViewer", "showSequenceManager" }));
    EXPECT_EQ (f.groups().getNumChildren(), 1);

    // "New" loads the empty preset: refresh then selects nothing.
    f.panel->handleFileMenuResult (OBSampleEditor::newItem);
    // The empty preset replaces the old one only while messages are pumped. Refreshing earlier
    // would select the old first group and the checks below would fail.
    ASSERT_TRUE (OBOfflineRender::pumpUntil ([&f] { return ! f.group (0).isValid(); }, 10000));
    f.panel->refresh();
    EXPECT_EQ (f.groupList().getTable().getNumSelectedRows(), 0);
    EXPECT_TRUE (f.sampleList().getRows().isEmpty());
    EXPECT_TRUE (f.sampleList().getSelectedGroups().isEmpty());
}

// After a preset change refresh shows the new preset's first group, although
// row 0 was selected before and stays selected.
TEST (OBSampleEditorPanelTest, RefreshShowsTheNewPresetsFirstGroup)
{
    obtest::PanelFixture f ("refresh");
    ASSERT_TRUE (f.load ("<groups><group><sample path=\"a.wav\"/><sample path=\"b.wav\"/></group></groups>", { "a.wav", "b.wav" }));
    EXPECT_EQ (f.rowPaths(), juce::StringArray ({ "a.wav", "b.wav" }));

    // Region 1 has no counterpart in the next preset, whose first group holds a single sample, so
    // a selection that survived would point at nothing.
    f.sampleList().getStage().setSelectedRegions ({ 1 }, true);
    // Loads through the engine, because the fixture's own load would build a new panel and the old
    // one's state would never be tested.
    ASSERT_TRUE (f.engine.load ("<groups><group><sample path=\"b.wav\"/></group><group/></groups>"));
    f.panel->refresh();
    EXPECT_EQ (f.rowPaths(), juce::StringArray ({ "b.wav" }));
    EXPECT_TRUE (f.sampleList().getStage().getSelection().isEmpty());
    EXPECT_EQ (f.groupList().getSelectedRowIndices(), juce::Array<int> ({ 0 }));
}

// Reopening the editor (which refreshes it) lets go of the samples in both
// views: in the table view the table kept its rows and the fields theirs
// while the mapper showed nothing selected and a Delete there did nothing.
TEST (OBSampleEditorPanelTest, RefreshLetsGoOfTheSamplesInEitherView)
{
    obtest::PanelFixture f ("refresh_views");
    ASSERT_TRUE (f.load ("<groups><group><sample path=\"a.wav\"/><sample path=\"b.wav\"/></group></groups>", { "a.wav", "b.wav" }));
    auto& list = f.sampleList();

    // Both passes share one panel and preset, so the table pass starts from what the mapper pass's
    // refresh left behind.
    for (const bool table : { false, true })
    {
        SCOPED_TRACE (table ? "table view" : "mapper view");
        if (table)
            f.showTable();
        // Stage and table are both selected by hand, so that each view has something to let go of.
        list.getStage().setSelectedRegions ({ 1 }, true);
        f.selectTableRows ({ 1 });
        // Without a sample in the fields the checks for emptiness below would pass even if refresh
        // did nothing.
        ASSERT_EQ (list.getDetails().getSamples().size(), 1);

        f.panel->refresh();
        EXPECT_EQ (list.getTable().getNumSelectedRows(), 0);
        EXPECT_TRUE (list.getStage().getSelection().isEmpty());
        EXPECT_TRUE (list.getDetails().getSamples().isEmpty());
        EXPECT_TRUE (list.getMapperBox().regionEditBar.getSamples().isEmpty());
        EXPECT_EQ (list.getMenuBar().selectedCount, 0);
    }
}

// Edits between two ticks undo together, whoever made them; the undo and
// redo buttons then start the sample load.
TEST (OBSampleEditorPanelTest, TicksMakeOneUndoStepOfAllEditsBetweenThem)
{
    obtest::PanelFixture f ("ticks");
    ASSERT_TRUE (f.load ("<groups><group><sample path=\"a.wav\"/></group></groups>", { "a.wav" }));
    // The line counted below is logged only at this more detailed level. The level is static and
    // outlives the test, so it is raised again at the end.
    OBLogger::setMinimumLevel (200);
    const juce::String loadLine = "Beginning sample load process.";

    // Ends the step that loading may have begun, so the edits below start a fresh one.
    f.panel->timerCallback();
    auto& groups = f.groupList();
    auto& samples = f.sampleList();
    // A new group and a new sample, made by two different lists with no tick between them, must
    // become one undo step.
    groups.menuItemSelected (&groups.getMenuBar(), 0, 101);
    samples.menuItemSelected (&samples.getMenuBar(), 1, 1);
    f.panel->timerCallback();
    // This edit bypasses the panel and writes to the tree with the same undo manager; standing
    // between two ticks, it becomes a step of its own.
    f.groups().setProperty (id::name, "later", &f.undo());
    f.panel->timerCallback();
    EXPECT_EQ (f.groups().getNumChildren(), 2);

    // Earlier loads have left the same line in the log, so only the difference counts.
    const auto loads = obtest::countInLog (loadLine);
    f.panel->buttonClicked (&f.panel->undoButton);
    // The first undo takes back the name alone, the second the group and the sample together.
    EXPECT_FALSE (f.groups().hasProperty (id::name));
    f.panel->buttonClicked (&f.panel->undoButton);
    EXPECT_EQ (f.groups().getNumChildren(), 1);
    EXPECT_EQ (f.group (0).getNumChildren(), 1);
    f.panel->buttonClicked (&f.panel->redoButton);
    EXPECT_EQ (f.groups().getNumChildren(), 2);
    EXPECT_EQ (f.group (0).getNumChildren(), 2);
    // Two undos and one redo make three loads; even undoing the name, which touches no sample,
    // starts one.
    EXPECT_EQ (obtest::countInLog (loadLine), loads + 3);
    OBLogger::setMinimumLevel (300);
}

// Ctrl+Z undoes a step and Ctrl+Shift+Z or Ctrl+Y redoes one, as the
// buttons do; not while a question is open; other keys pass on.
TEST (OBSampleEditorPanelTest, KeysUndoAndRedoAsTheButtonsDo)
{
    obtest::PanelFixture f ("undo_keys");
    ASSERT_TRUE (f.load ("<groups><group><sample path=\"a.wav\"/></group></groups>", { "a.wav" }));
    // commandModifier is Ctrl on Windows and Linux and Cmd on macOS.
    const auto command = juce::ModifierKeys::commandModifier;
    const juce::KeyPress undoKey ('z', command, 0), redoKey ('z', command | juce::ModifierKeys::shiftModifier, 0),
                         redoKeyY ('y', command, 0);
    auto& samples = f.sampleList();
    const auto count = [&f] { return f.group (0).getNumChildren(); };

    // The tick before each addition keeps the two apart as separate steps: 1 + 2 = 3 samples, then
    // 2 and 1 on the way back.
    for (int i = 0; i < 2; ++i)
    {
        f.panel->timerCallback();
        samples.addSample();
    }
    f.panel->timerCallback();
    ASSERT_EQ (count(), 3);

    EXPECT_TRUE (f.panel->keyPressed (undoKey));
    EXPECT_EQ (count(), 2);
    EXPECT_TRUE (f.panel->keyPressed (undoKey));
    EXPECT_EQ (count(), 1);
    EXPECT_TRUE (f.panel->keyPressed (redoKey));
    EXPECT_EQ (count(), 2);
    EXPECT_TRUE (f.panel->keyPressed (redoKeyY));
    EXPECT_EQ (count(), 3);

    // Deleting a selected sample opens a question. While it is open the key is refused and the
    // count stays at 3; answering no keeps the sample.
    f.sampleList().getStage().setSelectedRegions ({ 0 }, true);
    samples.deleteSelectedSamples();
    ASSERT_TRUE (f.question().isNotEmpty());
    EXPECT_FALSE (f.panel->keyPressed (undoKey));
    EXPECT_EQ (count(), 3);
    f.answer (false);

    // The modifiers have to match exactly: Z alone or with Alt added is not an undo. Returning
    // false lets JUCE offer the key to other components.
    for (const auto& other : { juce::KeyPress ('z'), juce::KeyPress ('x', command, 0),
                               juce::KeyPress ('z', command | juce::ModifierKeys::altModifier, 0) })
        EXPECT_FALSE (f.panel->keyPressed (other)) << other.getTextDescription();
    EXPECT_EQ (count(), 3);
}

// A whole processor holding a note while its group is deleted and brought
// back, and while a dropped file is added and taken away again.
TEST (OBSampleEditorPanelTest, EditsWhileANoteSoundsAreUndoneWithTheirSound)
{
    obtest::PanelFixture f ("sounding");
    // With no attack or release the level follows an edit quickly, and 88200 frames in place of
    // the usual 2000 give the held note audio to play through all the renders.
    ASSERT_TRUE (f.load ("<groups><group attack=\"0\" release=\"0\"><sample path=\"a.wav\" loNote=\"0\" hiNote=\"127\"/></group></groups>",
                         { "a.wav", "b.wav" }, 88200));
    // Renders four blocks and measures the last two on the first channel, which leaves the first
    // two for a change to take effect.
    const auto level = [&f] { auto out = f.engine.render (4); return out.getMagnitude (0, 2 * f.engine.blockSize, 2 * f.engine.blockSize); };

    f.engine.noteOn (60, 100);
    EXPECT_GT (level(), 0.1f);

    auto& groups = f.groupList();
    f.panel->timerCallback();
    // Relies on the first group being selected, which the refresh at the end of loading did.
    groups.deleteKeyPressed (0);
    f.answer (true);
    EXPECT_EQ (f.groups().getNumChildren(), 0);
    EXPECT_LT (level(), 0.001f);

    f.panel->timerCallback();
    f.panel->buttonClicked (&f.panel->undoButton);
    ASSERT_EQ (f.groups().getNumChildren(), 1);
    // Undo restores the tree at once, but the sample's sound has to have its audio before a note
    // can be heard.
    ASSERT_TRUE (f.soundLoaded (f.group (0).getChild (0)));
    // The note is released and struck again, so the level comes from a new note on the restored
    // group.
    f.engine.noteOff (60);
    f.engine.render (2);
    f.engine.noteOn (60, 100);
    EXPECT_GT (level(), 0.1f);

    // Refresh selects the first group, which is where the dropped file goes; the tick then makes
    // the drop a step of its own.
    f.panel->refresh();
    f.panel->timerCallback();
    f.sampleList().filesDropped ({ f.engine.folder.getChildFile ("b.wav").getFullPathName() }, 0, 0);
    ASSERT_EQ (f.group (0).getNumChildren(), 2);
    ASSERT_TRUE (f.soundLoaded (f.group (0).getChild (1)));
    // The note is not struck again from here on, so these levels show that it sounds on through
    // both the added sample and its removal.
    EXPECT_GT (level(), 0.1f);
    f.panel->timerCallback();
    f.panel->buttonClicked (&f.panel->undoButton);
    EXPECT_EQ (f.group (0).getNumChildren(), 1);
    EXPECT_GT (level(), 0.1f);
    f.engine.noteOff (60);
    f.engine.render (2);
}

// Every kind of edit the panel makes, one tick apart, then undone one step
// at a time back to the loaded preset and redone to the end: each step
// gives back exactly the preset text it had.
TEST (OBSampleEditorPanelTest, EveryEditUndoesAndRedoesToTheSamePresetText)
{
    obtest::PanelFixture f ("walk");
    // The effect and the MIDI binding are never edited; they are there so that the compared text
    // also covers parts that have to stay as they are.
    ASSERT_TRUE (f.load (R"(<effects><effect type="reverb" wetLevel="0.3"/></effects>)"
                         R"(<groups><group name="one"><sample path="a.wav" rootNote="60" loNote="0" hiNote="60"/>)"
                         R"(<sample path="b.wav" loNote="61" hiNote="127"/></group><group name="two"><sample path="c.wav"/></group></groups>)"
                         R"(<midi><cc number="1"><binding level="instrument" type="amp" parameter="AMP_VOLUME"/></cc></midi>)"));
    f.panel->timerCallback();
    auto& undo = f.undo();
    // Starting from an empty history lets the end of the undo walk prove that no step is left
    // over.
    undo.clearUndoHistory();

    const auto text = [&f]
    {
        auto xml = f.engine.processor->getFileManager().getStateAsXml (false);
        return xml != nullptr ? xml->toString() : juce::String();
    };
    // states[i] is the preset text after the edit called names[i], and entry 0 is the preset as
    // loaded.
    juce::StringArray states { text() }, names { "load" };
    const auto confirm = [&f] { if (f.question().isNotEmpty()) f.answer (true); };

    auto& groups = f.groupList();
    auto& samples = f.sampleList();
    auto& details = samples.getDetails();
    auto& bar = samples.getMapperBox().regionEditBar;
    // The synchronous notification runs the listeners before setValue returns, so the edit is
    // complete before the tick that closes its step.
    const auto field = [] (OBNumericInput& input, double v) { return [&input, v] { input.setValue (v, juce::sendNotificationSync); }; };
    const auto button = [&details] (juce::Button& b) { return [&details, &b] { details.buttonClicked (&b); }; };

    // The order matters: the first entry also selects the first group and its first sample in the
    // table view, and the field edits after it act on that selection. Each value differs from what
    // the preset holds by then, and the frame positions stay within the 2000 frames of the files.
    const std::vector<std::pair<const char*, std::function<void()>>> edits {
        { "add group", [&] { groups.menuItemSelected (&groups.getMenuBar(), 0, OBSampleEditorMenuBar::groupIdOffset + OBSampleEditorMenuBar::addItem);
                             f.selectGroups ({ 0 });
                             f.showTable();
                             f.selectTableRows ({ 0 }); } },
        { "root note", field (details.rootNoteField, 50) },
        { "tuning", field (details.tuningField, 12) },
        { "volume", field (details.volumeField, -6) },
        { "pan", field (details.panField, 20) },
        { "loop mode", button (details.loopModeButton) },
        { "loop start", field (details.loopStartField, 100) },
        { "loop end", field (details.loopEndField, 900) },
        { "crossfade", field (details.crossfadeField, 30) },
        { "sample start", field (details.sampleStartField, 10) },
        { "sample end", field (details.sampleEndField, 1500) },
        { "pitch tracking", button (details.pitchTrackingButton) },
        { "sequence position", field (details.seqPositionField, 2) },
        { "low note", field (bar.lowNoteField, 5) },
        { "high note", field (bar.highNoteField, 70) },
        { "low velocity", field (bar.lowVelocityField, 10) },
        { "high velocity", field (bar.highVelocityField, 100) },
        { "sample file", [&] { details.setSamplePath (f.engine.folder.getChildFile ("d.wav").getFullPathName()); } },
        { "paste samples", [&] { samples.copySelectedSamples(); samples.pasteSamples(); } },
        { "delete sample", [&] { f.selectTableRows ({ 1 }); samples.deleteSelectedSamples(); confirm(); } },
        { "drop file", [&]
          {
              samples.filesDropped ({ f.engine.folder.getChildFile ("b.wav").getFullPathName() }, 0, 0);
              // Once loaded, the sound writes its path back relative to the preset.
              const auto dropped = f.group (0).getChild (f.group (0).getNumChildren() - 1);
              // The wait has to end before the tick: written back later, the relative path would
              // fall outside this step and the recorded text would still hold the path as dropped.
              ASSERT_TRUE (OBOfflineRender::pumpUntil ([&dropped]
                                                       {
                                                           OBMessageThreadWork::drain();
                                                           return dropped[id::path].toString() == "b.wav";
                                                       }, 10000));
          } },
        { "paste group", [&] { f.selectGroups ({ 1 }); groups.copySelectedGroups(); groups.pasteGroups(); } },
        { "delete group", [&] { f.selectGroups ({ 0 }); groups.deleteSelectedGroups(); confirm(); } },
    };

    for (const auto& [name, edit] : edits)
    {
        edit();
        f.panel->timerCallback();
        const auto now = text();
        // An edit that changed nothing would leave no undo step, and each later comparison in the
        // walk would be off by one.
        EXPECT_NE (now, states[states.size() - 1]) << name << " changed nothing";
        states.add (now);
        names.add (name);
    }

    // Undoing edit i must give the text before it, states[i - 1], down to the loaded preset. The
    // buttons are used rather than the undo manager, so the panel's own work after an undo is
    // covered too.
    for (int i = states.size() - 1; i > 0; --i)
    {
        ASSERT_TRUE (undo.canUndo()) << names[i];
        f.panel->buttonClicked (&f.panel->undoButton);
        EXPECT_EQ (text(), states[i - 1]) << "undo of " << names[i];
    }
    // An edit that had made two steps would leave one behind here.
    EXPECT_FALSE (undo.canUndo());
    // Nothing is edited during the walk back, since a new edit would discard the steps still to be
    // redone.
    for (int i = 1; i < states.size(); ++i)
    {
        ASSERT_TRUE (undo.canRedo()) << names[i];
        f.panel->buttonClicked (&f.panel->redoButton);
        EXPECT_EQ (text(), states[i]) << "redo of " << names[i];
    }
}

//==============================================================================
// Two groups shown, the first and third sample selected, in each view.
TEST (OBSampleEditorGolden, PanelMapperView)
{
    // The scene is chosen by name and compared with a stored image, so an intended change to the
    // panel's look needs a new image.
    EXPECT_TRUE (obSceneMatchesGolden ("sample-editor-mapper"));
}

TEST (OBSampleEditorGolden, PanelTableView)
{
    EXPECT_TRUE (obSceneMatchesGolden ("sample-editor-table"));
}
