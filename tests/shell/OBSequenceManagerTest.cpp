/*
 * Tests how a MIDI file becomes a sequence, and how the sequence manager dialog lists, deletes and
 * imports sequences. The import tests mostly feed in-memory files to OBMidiSequenceImport and
 * compare the notes as compact text. The dialog tests share a fixture that puts three sequences
 * into a real processor's tree and shows the dialog in a modal host; they act through the menu,
 * the table and the buttons, then read the tree, the row count and the top dialog. Button clicks
 * and changes from another thread take effect through messages, so obDispatchPendingMessages() has
 * to run before their result is checked.
 */
#include <gtest/gtest.h>
#include <thread>
#include "OBShotSequenceDialogs.h"
#include "model/OBIdentifiers.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBMidiSequenceImport.h"
#include "shell/OBModalTestSupport.h"
#include "shell/OBSequenceManagerModal.h"
#include "shell/OBSimpleMessageModal.h"
#include "shell/OBYesNoModal.h"
#include "support/OBFakeChooser.h"
#include "support/OBGoldenImage.h"
#include "support/OBMessagePump.h"
#include "support/OBMouseEvents.h"
#include "support/OBProcessorTestSupport.h"
#include "support/OBScratchFolder.h"

namespace id = OBIdentifiers;

// The sequence manager and the MIDI-file import. MIDI files are written by
// the framework's writer, and by hand where the framework would refuse the
// shape; the dialogs run on a real processor.
namespace
{
    // The tick is kept beside the message and becomes its time stamp only when midiFile() builds
    // the track.
    struct Event
    {
        double tick;
        juce::MidiMessage message;
    };

    // Each inner list becomes one track. addEvent() sorts by time but keeps the given order among
    // equal ticks, which the cases with two events at one tick depend on.
    juce::MemoryBlock midiFile (const std::vector<std::vector<Event>>& tracks, short ticksPerQuarter = 480)
    {
        juce::MidiFile file;
        file.setTicksPerQuarterNote (ticksPerQuarter);
        for (const auto& events : tracks)
        {
            juce::MidiMessageSequence sequence;
            for (const auto& e : events)
            {
                // A copy, because the events are const and the time stamp has to be written into
                // the message.
                auto m = e.message;
                m.setTimeStamp (e.tick);
                sequence.addEvent (m);
            }
            file.addTrack (sequence);
        }
        juce::MemoryOutputStream out;
        file.writeTo (out);
        return out.getMemoryBlock();
    }

    // The uint8 velocity picks JUCE's overload for raw values from 0 to 127 rather than the float
    // one from 0 to 1. A velocity of 0 makes a message that counts as a note-off.
    Event on (double tick, int note, juce::uint8 velocity = 127, int channel = 1)
    {
        return { tick, juce::MidiMessage::noteOn (channel, note, velocity) };
    }

    Event off (double tick, int note, int channel = 1)
    {
        return { tick, juce::MidiMessage::noteOff (channel, note) };
    }

    // The stream reads `bytes` in place without copying them, so they must outlive it, as they do
    // within this call. "clip" is the name the resulting sequence gets.
    OBMidiSequenceImport::Result import (const juce::MemoryBlock& bytes, int quantisation)
    {
        juce::MemoryInputStream stream (bytes, false);
        return OBMidiSequenceImport::fromStream (stream, "clip", quantisation);
    }

    // Writes each child as note@position+length, in tree order and unsorted, so the expected texts
    // fix the order of the notes as well as their values.
    juce::String notesOf (const juce::ValueTree& sequence)
    {
        juce::StringArray notes;
        for (auto n : sequence)
            notes.add (n["note"].toString() + "@" + n["position"].toString() + "+" + n["length"].toString());
        return notes.joinIntoString (" ");
    }

    // A hand-written file: the given time word and track count (format 0 for
    // one track, format 1 otherwise: the framework refuses format 0 with none).
    juce::MemoryBlock rawFile (juce::uint16 timeWord, int tracks, bool withTrack)
    {
        juce::MemoryOutputStream out;
        out.write ("MThd", 4);
        out.writeIntBigEndian (6);
        out.writeShortBigEndian (tracks == 1 ? 0 : 1);
        out.writeShortBigEndian ((short) tracks);
        // The cast keeps the bits as they are. In a MIDI file a set top bit, as in 0xe728, marks
        // SMPTE time; with it clear the word is the number of ticks a quarter note.
        out.writeShortBigEndian ((short) timeWord);
        if (withTrack)
        {
            const juce::uint8 track[] = { 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xff, 0x2f, 0x00 };
            out.write ("MTrk", 4);
            // The length comes from the array itself, so the chunk header stays right if the bytes
            // change.
            out.writeIntBigEndian ((int) sizeof (track));
            out.write (track, sizeof (track));
        }
        return out.getMemoryBlock();
    }
}

// Runs each case through a written file and the importer, then checks notes, length, rate and name
// together.
TEST (OBMidiSequenceImportTest, NotesBecomeStepsOfTheChosenQuantisation)
{
    struct Case
    {
        const char* what;
        std::vector<std::vector<Event>> tracks;
        int quantisation;
        // In the form notesOf() gives, in the order the importer adds the notes: a note held
        // longer can come after one that started later.
        const char* notes;
        // The pattern's length in steps and its steps per quarter note; without quantising, the
        // step is the file's tick.
        int length, rate;
    };
    // With 480 ticks a quarter and a quantisation of 4, a step is 120 ticks. In the first case 960
    // / 120 = 8 is the position, 240 / 120 = 2 the length, and the last note event at 1200 makes
    // the pattern 10 steps long. For the halves, 60 / 120 = 0.5 goes up to step 1 and 180 / 120 =
    // 1.5 makes the length 2. In the short note near the end, 1870 / 120 = 15.58 would round to
    // 16, which is the pattern's length, so the note moves to step 15.
    const Case cases[] = {
        { "a sixteenth grid", { { on (960, 60), off (1200, 60) } }, 4, "60@8+2", 10, 4 },
        { "no quantize keeps the ticks", { { on (960, 60), off (1200, 60) } }, OBMidiSequenceImport::noQuantize,
          "60@960+240", 1200, 480 },
        { "a second note-on ends the first", { { on (0, 62), on (240, 62), off (480, 62) } }, 4, "62@0+2 62@2+2", 4, 4 },
        { "a note never released ends at the last note event",
          { { on (0, 64), on (480, 67), off (960, 67) } }, 4, "67@4+4 64@0+8", 8, 4 },
        { "channels are ignored in the pairing", { { on (0, 60, 100, 1), off (480, 60, 2) } }, 4, "60@0+4", 4, 4 },
        { "a release without a note is ignored", { { off (0, 50), on (480, 60), off (960, 60) } }, 4, "60@4+4", 8, 4 },
        { "only the first track is read", { { on (0, 60), off (480, 60) }, { on (0, 72), off (1920, 72) } }, 4,
          "60@0+4", 4, 4 },
        { "a first track of tempo alone gives way to the first with notes",
          { { { 0, juce::MidiMessage::tempoMetaEvent (500000) } }, { { 0, juce::MidiMessage::controllerEvent (1, 7, 100) } },
            { on (0, 60), off (480, 60) }, { on (0, 72), off (1920, 72) } }, 4, "60@0+4", 4, 4 },
        { "a file of controllers alone gives an empty sequence", { { { 480, juce::MidiMessage::controllerEvent (1, 7, 100) } } },
          4, "", 0, 4 },
        { "halves round away from zero", { { on (60, 60), off (180, 60) } }, 4, "60@1+1", 2, 4 },
        // The file's order counts within a tick: a note switched on and off at
        // one tick lasts no step, and a release before a new note-on of the
        // key at that tick ends the old note only.
        { "a note on and off at one tick", { { on (0, 60), off (0, 60), on (480, 62), off (960, 62), on (1920, 60), off (2400, 60) } },
          4, "60@0+0 62@4+4 60@16+4", 20, 4 },
        { "a drum hit released by a velocity of 0", { { on (480, 36), on (480, 36, 0), on (960, 38), off (1440, 38) } },
          4, "36@4+0 38@8+4", 12, 4 },
        { "a release then a note-on at one tick", { { on (0, 60), off (480, 60), on (480, 60), off (960, 60) } },
          4, "60@0+4 60@4+4", 8, 4 },
        // A note that quantising puts on the end of the pattern (whose
        // steps run from 0 to length - 1) falls on its last step.
        { "a note-on at the very end", { { on (0, 60), off (480, 60), on (1920, 38) } }, 4, "60@0+4 38@15+0", 16, 4 },
        { "a short note within half a step of the end", { { on (0, 60), off (480, 60), on (1870, 42), off (1900, 42) } },
          4, "60@0+4 42@15+0", 16, 4 },
        { "a hit at the end with no quantize", { { on (0, 60), off (480, 60), on (960, 36), off (960, 36) } },
          OBMidiSequenceImport::noQuantize, "60@0+480 36@959+0", 960, 480 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = import (midiFile (c.tracks), c.quantisation);
        // Stops here on a refused file, so the message is shown instead of a row of failures from
        // an empty result.
        ASSERT_TRUE (result.ok()) << result.error;
        EXPECT_EQ (notesOf (result.sequence), c.notes);
        EXPECT_EQ ((int) result.sequence[id::length], c.length);
        EXPECT_EQ ((int) result.sequence[id::rate], c.rate);
        EXPECT_EQ (result.sequence[id::name].toString(), "clip");
    }

    // Velocities are the file's over 127; the attribute order is the preset's.
    const auto result = import (midiFile ({ { on (0, 60, 100), off (480, 60) } }), 4);
    ASSERT_TRUE (result.ok());
    const auto note = result.sequence.getChild (0);
    // A velocity of 100 is used because the helper's default of 127 gives 1.0 and would say little
    // about the scaling.
    EXPECT_NEAR ((double) note[id::velocity], 100.0 / 127.0, 1e-9);
    EXPECT_EQ (note.getPropertyName (0), id::position);
    EXPECT_EQ (note.getPropertyName (1), id::velocity);
    EXPECT_EQ (note.getPropertyName (2), id::note);
    EXPECT_EQ (note.getPropertyName (3), id::length);
}

TEST (OBMidiSequenceImportTest, FilesThatCannotBeImportedSayWhy)
{
    auto truncated = midiFile ({ { on (0, 60), off (480, 60) } });
    // The track header still states the full length, so the reader runs out of data three bytes
    // early.
    truncated.setSize (truncated.getSize() - 3);

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* message;
    };
    // Each file fails for a single reason, and the three messages tell apart a time format that
    // cannot be used, a file without tracks and data that cannot be read.
    const Case cases[] = {
        { "SMPTE time", rawFile (0xe728, 1, true), OBMidiSequenceImport::timeFormatMessage },
        // Zero ticks a quarter note would divide every position by zero.
        { "zero ticks a quarter note", rawFile (0, 1, true), OBMidiSequenceImport::timeFormatMessage },
        { "no tracks", rawFile (480, 0, false), OBMidiSequenceImport::noTracksMessage },
        { "not a MIDI file", juce::MemoryBlock ("RIFF....WAVEfmt ", 16), OBMidiSequenceImport::unreadableMessage },
        { "empty", juce::MemoryBlock(), OBMidiSequenceImport::unreadableMessage },
        { "truncated", truncated, OBMidiSequenceImport::unreadableMessage },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = import (c.bytes, 4);
        EXPECT_FALSE (result.ok());
        EXPECT_EQ (result.error, c.message);
    }

    // Special files are never waited on.
    OBScratchFolder scratch;
    const auto fifo = scratch.file ("pipe.mid");
    // Opening a pipe for reading blocks until something opens it for writing, and nothing here
    // does. An import that simply opened the file would hang the test.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    for (const auto& f : { fifo, juce::File ("/dev/zero"), scratch.file ("missing.mid") })
        EXPECT_EQ (OBMidiSequenceImport::fromFile (f, 4).error, OBMidiSequenceImport::unreadableMessage) << f.getFullPathName();
}

//==============================================================================
namespace
{
    // Gives each test a fresh processor with three sequences and the dialog already on top. The
    // dialog is held both here and by the manager, so tests can still use it after the manager
    // lets it go.
    class SequenceDialogFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            obtest::removeGlobalSettings();
            processor = std::make_unique<OBAudioProcessor>();
            auto sequences = processor->getInstrument().getNoteSequencesTree();
            ASSERT_TRUE (sequences.isValid());
            // The middle sequence gets no name property at all, which tests the title the list
            // makes up for it.
            for (auto* name : { "Intro", "", "Bass" })
            {
                juce::ValueTree s (id::sequence);
                if (*name != 0)
                    s.setProperty (id::name, name, nullptr);
                sequences.appendChild (s, nullptr);
            }
            // Whatever the history holds from construction is dropped, so an undo in a test can
            // only take back what that test did.
            processor->getUndoManager().clearUndoHistory();
            dialog = std::make_shared<OBSequenceManagerModal> (*processor, host.manager);
            host.manager.showModal (dialog, OBSequenceManagerModal::defaultWidth, OBSequenceManagerModal::defaultHeight, true);
        }

        void TearDown() override
        {
            // The order matters: the dialog was built on the processor, so the manager and then
            // the fixture let go of it before the processor is destroyed.
            host.manager.dismissAll();
            dialog.reset();
            processor.reset();
        }

        // Asked for anew on each call, so a test sees the tree of the preset that is loaded now
        // and not one kept from before.
        juce::ValueTree sequences() { return processor->getInstrument().getNoteSequencesTree(); }

        // Joins the names of all children, whatever their type. An unnamed one adds an empty text,
        // so the starting tree reads "Intro||Bass", and a single unnamed sequence reads the same
        // as none at all.
        juce::String names()
        {
            juce::StringArray texts;
            for (auto s : sequences())
                texts.add (s[id::name].toString());
            return texts.joinIntoString ("|");
        }

        // Builds the menu afresh so that it reflects the current selection. An item reads as its
        // id, its text, "(off)" when disabled and its shortcut in brackets; a separator reads as
        // "-".
        juce::StringArray menuTexts()
        {
            juce::StringArray texts;
            auto menu = dialog->getMenuBar().buildEditMenu();
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            {
                const auto& item = it.getItem();
                texts.add (item.isSeparator ? "-" : juce::String (item.itemID) + " " + item.text
                                                        + (item.isEnabled ? "" : " (off)")
                                                        + (item.shortcutKeyDescription.isEmpty() ? "" : " [" + item.shortcutKeyDescription + "]"));
            }
            return texts;
        }

        // The dialog shown last, or null when none is open. The pointer does not keep the dialog
        // alive, so fetch it again after a click that may close it.
        OBModal* top() { return host.manager.getModals().empty() ? nullptr : host.manager.getModals().back().modal.get(); }

        // Empty when the top dialog is not a message box or has no label, so comparing it with an
        // expected message also checks the kind of dialog.
        juce::String topMessage()
        {
            auto* message = dynamic_cast<OBSimpleMessageModal*> (top());
            if (message == nullptr)
                return {};
            auto* label = obtest::findChild<juce::Label> (*message);
            return label != nullptr ? label->getText() : juce::String();
        }

        // Puts the file in the scratch folder under the given name, from which the import takes
        // the sequence's name: "Groove.mid" gives "Groove".
        juce::File writeMidi (const juce::String& name, const juce::MemoryBlock& bytes)
        {
            auto f = scratch.file (name);
            f.replaceWithData (bytes.getData(), bytes.getSize());
            return f;
        }

        OBScratchFolder scratch;
        obtest::ModalHost host;
        std::unique_ptr<OBAudioProcessor> processor;
        std::shared_ptr<OBSequenceManagerModal> dialog;
    };
}

TEST_F (SequenceDialogFixture, RowsShowTheSequencesAndTheMenuFollowsTheSelection)
{
    auto& table = dialog->getTable();
    EXPECT_EQ (table.getNumRows(), 3);

    // With no row selected the delete item is off and in the plural.
    EXPECT_EQ (menuTexts().joinIntoString (", "),
               "106 Import MIDI File..., 102 Delete Sequences... (off) [backspace], -, 105 Select All [ctrl + A]");
    table.selectRow (1);
    EXPECT_EQ (menuTexts()[1], "102 Delete Sequence... [backspace]");
    // The last argument keeps row 1 selected as well. With two rows the item's text turns plural.
    table.selectRow (2, false, false);
    EXPECT_EQ (menuTexts()[1], "102 Delete Sequences... [backspace]");

    // A click on the empty part of the list lets the selection go.
    OBMouseEvents::click (table, { 50.0f, (float) table.getHeight() - 5.0f });
    EXPECT_EQ (table.getNumSelectedRows(), 0);

    dialog->menuBarItemChosen (dialog->getMenuBar(), OBSequenceManagerModalMenuBar::selectAllItem);
    EXPECT_EQ (table.getNumSelectedRows(), 3);
    // The menu bar keeps its own count, which has to follow the table's selection.
    EXPECT_EQ (dialog->getMenuBar().numSelected, 3);
}

TEST_F (SequenceDialogFixture, DeletingAsksAndOneUndoBringsTheSequencesBack)
{
    auto& table = dialog->getTable();

    // Nothing selected: no question.
    dialog->deleteSequence();
    EXPECT_EQ (dynamic_cast<OBYesNoModal*> (top()), nullptr);

    // Rows 0 and 2 are selected and the unnamed one between them is not, so the deletion has to
    // cope with a gap.
    table.selectRow (0);
    table.selectRow (2, false, false);

    // No keeps everything.
    dialog->deleteKeyPressed (2);
    ASSERT_NE (dynamic_cast<OBYesNoModal*> (top()), nullptr);
    ASSERT_EQ (host.manager.getModals().back().width, 300);
    ASSERT_EQ (host.manager.getModals().back().height, 110);
    // triggerClick() only posts the click, so the answer takes effect in the dispatch that
    // follows.
    obtest::findButton (*top(), "No")->triggerClick();
    obDispatchPendingMessages();
    EXPECT_EQ (names(), "Intro||Bass");

    dialog->deleteSequence();
    obtest::findButton (*top(), "Yes")->triggerClick();
    obDispatchPendingMessages();
    // The unnamed sequence is left and its name is empty; the row count below tells this from an
    // empty list.
    EXPECT_EQ (names(), "");
    EXPECT_EQ (table.getNumRows(), 1);
    EXPECT_EQ (table.getNumSelectedRows(), 0);

    // A single undo must bring back both sequences, each in its old place, so the two removals
    // have to form one transaction.
    ASSERT_TRUE (processor->getUndoManager().undo());
    EXPECT_EQ (names(), "Intro||Bass");
    EXPECT_EQ (table.getNumRows(), 3);
}

// Only `sequence` elements are rows (as the players count them): another
// element under the sequences neither shows nor moves what a row deletes.
TEST_F (SequenceDialogFixture, RowsAreTheSequencesAloneAndDeleteTheOneShown)
{
    // Index 1 puts the element between "Intro" and the unnamed sequence, so from there on row and
    // child numbers differ: "Bass" is row 2 but child 3.
    sequences().addChild (juce::ValueTree ("comment"), 1, nullptr);
    auto& table = dialog->getTable();
    ASSERT_EQ (table.getNumRows(), 3);
    // The made-up title counts sequences from 0, so the unnamed one stays "Sequence 1" although it
    // is now child 2.
    for (const auto& [row, text] : { std::pair { 0, "Intro" }, { 1, "Sequence 1" }, { 2, "Bass" } })
        EXPECT_EQ (dialog->getCellText (row, 2), text) << row;

    table.selectRow (2);
    dialog->deleteSequence();
    obtest::findButton (*top(), "Yes")->triggerClick();
    obDispatchPendingMessages();
    // What remains is "Intro", the comment element and the unnamed sequence, the last two as empty
    // texts. Had row 2 been used as a child index, the unnamed sequence would have gone and "Bass"
    // stayed.
    EXPECT_EQ (names(), "Intro||");
    EXPECT_EQ (table.getNumRows(), 2);
}

TEST_F (SequenceDialogFixture, ImportAppendsOneUndoableSequenceOrShowsItsMessage)
{
    const auto good = writeMidi ("Groove.mid", midiFile ({ { on (960, 60), off (1200, 60) } }));
    // Calls the import directly with a quantisation of 4, past the file chooser and the settings
    // dialog.
    dialog->importMidiFile (good, 4);
    ASSERT_EQ (sequences().getNumChildren(), 4);
    const auto added = sequences().getChild (3);
    EXPECT_EQ (added[id::name].toString(), "Groove");
    EXPECT_EQ (notesOf (added), "60@8+2");
    // Read without dispatching messages: after a change made on this thread the row count must be
    // right at once.
    EXPECT_EQ (dialog->getTable().getNumRows(), 4);

    ASSERT_TRUE (processor->getUndoManager().undo());
    EXPECT_EQ (sequences().getNumChildren(), 3);
    // The undo left a redo step behind; clearing it lets the refusals start with an empty history.
    processor->getUndoManager().clearUndoHistory();

    // Each refusal shows its message and leaves the preset and its history alone.
    const auto before = sequences().toXmlString();
    struct Case { const char* file; juce::MemoryBlock bytes; const char* message; };
    const Case cases[] = {
        { "smpte.mid", rawFile (0xe728, 1, true), OBMidiSequenceImport::timeFormatMessage },
        { "empty.mid", rawFile (480, 0, false), OBMidiSequenceImport::noTracksMessage },
        { "junk.mid", juce::MemoryBlock ("not midi at all", 15), OBMidiSequenceImport::unreadableMessage },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        dialog->importMidiFile (writeMidi (c.file, c.bytes), 4);
        EXPECT_EQ (topMessage(), c.message);
        // Closes the message box before the next case, so that topMessage() reads that case's own
        // message.
        obtest::findButton (*top(), "OK")->triggerClick();
        obDispatchPendingMessages();
        EXPECT_EQ (sequences().toXmlString(), before);
        EXPECT_FALSE (processor->getUndoManager().canUndo());
    }
}

TEST_F (SequenceDialogFixture, TheImportItemAsksForAMidiFileThenForTheQuantisation)
{
    obtest::FakeChooser chooser;
    // The extension is in capitals on purpose, to show that the check for a MIDI file ignores
    // case.
    const auto midi = writeMidi ("Loop.MID", midiFile ({ { on (0, 60), off (480, 60) } }));
    const auto text = scratch.write ("notes.txt", "x");

    // Not a MIDI file, or a cancel: nothing more.
    for (const auto& answer : { juce::Array<juce::URL> { juce::URL (text) }, juce::Array<juce::URL>() })
    {
        dialog->menuBarItemChosen (dialog->getMenuBar(), OBSequenceManagerModalMenuBar::importItem);
        ASSERT_TRUE (chooser.isOpen());
        chooser.answer (answer);
        // The manager dialog is still on top, so neither the settings nor a message box has
        // opened.
        EXPECT_EQ (top(), dialog.get());
    }
    EXPECT_EQ (chooser.requests.front().title, "Select a MIDI (.mid) file...");

    // Any letter case of the extension; "1/16" is offered first, and OK imports.
    dialog->menuBarItemChosen (dialog->getMenuBar(), OBSequenceManagerModalMenuBar::importItem);
    chooser.choose (midi);
    auto* settings = dynamic_cast<OBMidiImportSettingsModal*> (top());
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (host.manager.getModals().back().width, 300);
    EXPECT_EQ (host.manager.getModals().back().height, 190);
    EXPECT_EQ (settings->getChoices().getText(), "1/16");
    // Id 2 means two steps a quarter, 240 ticks each, so the note of 480 ticks lasts 2 steps. The
    // preselected 1/16 would give 4, which shows that the choice reaches the import.
    settings->getChoices().setSelectedId (2);
    settings->getOkButton().triggerClick();
    obDispatchPendingMessages();
    EXPECT_EQ (top(), dialog.get());
    ASSERT_EQ (sequences().getNumChildren(), 4);
    EXPECT_EQ (notesOf (sequences().getChild (3)), "60@0+2");

    // Cancel imports nothing.
    dialog->menuBarItemChosen (dialog->getMenuBar(), OBSequenceManagerModalMenuBar::importItem);
    chooser.choose (midi);
    ASSERT_NE (dynamic_cast<OBMidiImportSettingsModal*> (top()), nullptr);
    dynamic_cast<OBMidiImportSettingsModal*> (top())->getCancelButton().triggerClick();
    obDispatchPendingMessages();
    // Still the 4 from the confirmed import above.
    EXPECT_EQ (sequences().getNumChildren(), 4);
}

// The callback gets one answer for OK or Cancel and none when a click on the backdrop closes the
// dialog.
TEST (OBMidiImportSettingsModalTest, ButtonsAnswerOnceAndTheBackdropNever)
{
    struct Answer { bool confirmed; int quantisation; };
    // Each number is both the item's id in the list and the quantisation answered. The positive
    // ones are steps per quarter note, so 1/16 is 4 and 1/128 is 32; -1 stands for no quantising.
    const int choices[] = { 1, 2, 4, 8, 16, 32, -1 };
    const char* texts[] = { "1/4", "1/8", "1/16", "1/32", "1/64", "1/128", "No quantize" };

    obtest::ModalHost host;
    for (int i = 0; i < 7; ++i)
    {
        std::vector<Answer> answers;
        // A new dialog for each choice, because an answer dismisses it.
        auto modal = std::make_shared<OBMidiImportSettingsModal> ([&] (bool c, int q) { answers.push_back ({ c, q }); });
        host.manager.showModal (modal, 300, 190, true);
        EXPECT_EQ (modal->getChoices().getItemText (i), texts[i]);
        modal->getChoices().setSelectedId (choices[i]);
        modal->getOkButton().triggerClick();
        obDispatchPendingMessages();
        ASSERT_EQ (answers.size(), 1u);
        EXPECT_TRUE (answers[0].confirmed);
        EXPECT_EQ (answers[0].quantisation, choices[i]);
        EXPECT_TRUE (modal->isDismissed());
    }

    std::vector<Answer> answers;
    auto cancelled = std::make_shared<OBMidiImportSettingsModal> ([&] (bool c, int q) { answers.push_back ({ c, q }); });
    host.manager.showModal (cancelled, 300, 190, true);
    cancelled->getCancelButton().triggerClick();
    obDispatchPendingMessages();
    ASSERT_EQ (answers.size(), 1u);
    EXPECT_FALSE (answers[0].confirmed);
    // Cancel answers with 0, which is none of the choices offered.
    EXPECT_EQ (answers[0].quantisation, 0);

    auto backdrop = std::make_shared<OBMidiImportSettingsModal> ([&] (bool c, int q) { answers.push_back ({ c, q }); });
    host.manager.showModal (backdrop, 300, 190, true);
    host.clickBackdrop();
    EXPECT_TRUE (host.manager.getModals().empty());
    // The one answer is Cancel's from above, as both dialogs write to the same list; the backdrop
    // has added nothing.
    EXPECT_EQ (answers.size(), 1u);
}

TEST_F (SequenceDialogFixture, RenamesFromAnotherThreadRefreshLaterAndNotAfterTheDialogWentThread)
{
    // The writer is joined before the message thread looks at the tree: the
    // tree itself is not shared between threads, only the news of a change.
    auto& table = dialog->getTable();
    // A ValueTree is a handle to shared data, so this one still reads the sequence after the
    // dialog is gone.
    auto sequence = sequences().getChild (0);
    auto renameOnAnotherThread = [&sequence] (int times)
    {
        // Tree listeners are called on the thread that makes the change, so the dialog hears of
        // these renames on the writer's thread and has to leave its refresh to the message thread.
        std::thread writer ([&sequence, times]
        {
            for (int i = 0; i < times; ++i)
                sequence.setProperty (id::name, "Name " + juce::String (i), nullptr);
        });
        writer.join();
    };

    renameOnAnotherThread (1);
    obDispatchPendingMessages();
    EXPECT_EQ (sequence[id::name].toString(), "Name 0");
    EXPECT_EQ (table.getNumRows(), 3);

    // Refreshes posted for a dialog that has gone by the time they arrive are dropped.
    renameOnAnotherThread (50);
    // No messages are dispatched between the renames and this point, so refreshes still waiting
    // outlive the dialog. The fixture's own reference must go too, or the dialog would stay alive
    // and the case would not be tested.
    host.manager.dismissAll();
    dialog.reset();
    obDispatchPendingMessages();
    EXPECT_EQ (sequence[id::name].toString(), "Name 49");
}

TEST (OBSequenceDialogGoldenTest, TheListWithOneSelectedAndTheImportSettings)
{
    obtest::removeGlobalSettings();
    OBScratchFolder scratch;
    // One plain name, one sequence without a name and one name too long for its column.
    const auto preset = scratch.write ("sequences.obpreset",
        "<Ombrellophone><groups/><noteSequences>"
        "<sequence name=\"Arpeggio up\" rate=\"4\" length=\"16\"/>"
        "<sequence rate=\"4\" length=\"8\"/>"
        "<sequence name=\"A rather long name for a bass line that runs on and on\" rate=\"2\" length=\"8\"/>"
        "</noteSequences></Ombrellophone>");

    for (auto* kind : { "sequences", "midi-import" })
    {
        SCOPED_TRACE (kind);
        OBShotSequenceDialogs::Options options;
        options.kind = kind;
        options.preset = preset;
        // Selects the second row, the unnamed sequence. The import settings are rendered with the
        // same options.
        options.selected = { 1 };
        juce::String error;
        const auto image = OBShotSequenceDialogs::render (options, error);
        ASSERT_TRUE (image.isValid()) << error;
        EXPECT_TRUE (obMatchesGolden (image, juce::String ("dialog-") + kind));
    }
}

// A preset loaded while the dialog is open (a program change, the host): the
// list shows the new preset's sequences and an import lands in it.
TEST_F (SequenceDialogFixture, APresetLoadedWhileOpenIsTheOneListedAndImportedInto)
{
    const auto preset = scratch.write ("Other.obpreset", "<Ombrellophone><noteSequences><sequence name=\"New\"/></noteSequences></Ombrellophone>");
    // The load itself is checked at once; the dispatch that follows lets the open dialog catch up
    // with the new tree.
    ASSERT_TRUE (processor->getFileManager().openFile (juce::URL (preset), false, false, OBLoadOrigin::user).loaded);
    obDispatchPendingMessages();
    ASSERT_EQ (names(), "New");
    EXPECT_EQ (dialog->getTable().getNumRows(), 1);
    EXPECT_EQ (dialog->getCellText (0, 2), "New");

    dialog->importMidiFile (writeMidi ("Groove.mid", midiFile ({ { on (960, 60), off (1200, 60) } })), 4);
    // names() reads the processor's current tree, so an import into the tree the dialog first
    // opened on would not show up here.
    EXPECT_EQ (names(), "New|Groove");
    EXPECT_EQ (dialog->getTable().getNumRows(), 2);
}
