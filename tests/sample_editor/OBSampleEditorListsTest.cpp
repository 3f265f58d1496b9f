#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "OBSampleEditorPanelTestSupport.h"
#include "engine/OBMessageThreadWork.h"
#include "support/OBMessagePump.h"
#include "support/OBMouseEvents.h"

namespace
{
    namespace id = OBIdentifiers;

    const char* const twoGroups =
        "<groups>"
        "<group name=\"Drums\">"
        "<sample path=\"a.wav\" rootNote=\"60\" loNote=\"36\" hiNote=\"40\" loVel=\"1\" hiVel=\"127\"/>"
        "<sample path=\"b.wav\" loNote=\"C3\" hiNote=\"E3\"/>"
        "<sample path=\"c.wav\" rootNote=\"A3\" hiNote=\"128\" loVel=\"10\" hiVel=\"5\"/>"
        "</group>"
        "<group><sample path=\"d.wav\"/></group>"
        "</groups>";

    juce::StringArray namesOf (const juce::ValueTree& groups)
    {
        juce::StringArray names;
        for (const auto& g : groups)
            names.add (g.getType().toString() + ":" + g[id::name].toString());
        return names;
    }
}

//==============================================================================
// Rows are the `group` elements only, so a row number is the ordinal the
// sample list and a confirmed delete go by, also with another element
// among them.
TEST (OBSampleEditorGroupListTest, RowsAreTheGroupElementsOnly)
{
    obtest::PanelFixture f ("group_rows");
    ASSERT_TRUE (f.load ("<groups><group name=\"Drums\"/><note/><group/></groups>", {}));
    auto& list = f.groupList();

    EXPECT_EQ (list.getNumRows(), 2);
    EXPECT_EQ (list.getCellText (0, 1), "0");
    EXPECT_EQ (list.getCellText (0, 2), "Drums");
    EXPECT_EQ (list.getCellText (1, 1), "1");
    EXPECT_EQ (list.getCellText (1, 2), "Group 1");
    EXPECT_EQ (list.getCellText (2, 2), "");

    f.selectGroups ({ 1 });
    EXPECT_EQ (f.sampleList().getSelectedGroups(), juce::Array<int> ({ 1 }));
    list.menuItemSelected (&list.getMenuBar(), 0, 102);
    f.answer (true);
    EXPECT_EQ (namesOf (f.groups()), juce::StringArray ({ "group:Drums", "note:" }));
}

// Add appends "Untitled"; delete asks first ("No" changes nothing) and one
// undo brings back every group a confirmed delete took.
TEST (OBSampleEditorGroupListTest, AddAndDeleteWithTheQuestion)
{
    EXPECT_EQ (OBSampleEditorGroupListBox::deleteQuestion (1),
               "Are you sure you want to delete\n this group? Any samples under\nthis groups will be deleted as well.");
    EXPECT_EQ (OBSampleEditorGroupListBox::deleteQuestion (3),
               "Are you sure you want to delete\n these 3 groups? Any samples under\nthese groups will be deleted as well.");

    obtest::PanelFixture f ("group_edits");
    ASSERT_TRUE (f.load (twoGroups));
    auto& list = f.groupList();
    auto& bar = list.getMenuBar();

    list.menuItemSelected (&bar, 0, 101);
    EXPECT_EQ (namesOf (f.groups()), juce::StringArray ({ "group:Drums", "group:", "group:Untitled" }));
    f.panel->timerCallback();

    // Nothing selected: no question.
    list.getTable().deselectAllRows();
    list.deleteKeyPressed (0);
    EXPECT_FALSE (f.modals.hasModals());

    f.selectGroups ({ 0, 1 });
    EXPECT_EQ (bar.selectedCount, 2);
    list.deleteKeyPressed (0);
    EXPECT_EQ (f.question(), OBSampleEditorGroupListBox::deleteQuestion (2));
    f.answer (false);
    EXPECT_EQ (f.groups().getNumChildren(), 3);
    EXPECT_EQ (list.getTable().getNumSelectedRows(), 2);

    list.menuItemSelected (&bar, 0, 102);
    f.answer (true);
    EXPECT_EQ (namesOf (f.groups()), juce::StringArray ({ "group:Untitled" }));
    EXPECT_EQ (list.getTable().getNumSelectedRows(), 0);
    EXPECT_TRUE (f.sampleList().getRows().isEmpty());

    f.undo().undo();
    EXPECT_EQ (namesOf (f.groups()), juce::StringArray ({ "group:Drums", "group:", "group:Untitled" }));
    EXPECT_EQ (f.group (0).getNumChildren(), 3);

    list.menuItemSelected (&bar, 0, 105);
    EXPECT_EQ (f.sampleList().getSelectedGroups(), juce::Array<int> ({ 0, 1, 2 }));
}

// Copy holds the selected groups (the menu's paste turns on); paste appends
// a copy of each with its samples, as it is at the paste, in one undo step;
// Ctrl+C and Ctrl+V do the same.
TEST (OBSampleEditorGroupListTest, CopyAndPasteGroups)
{
    obtest::PanelFixture f ("group_paste");
    ASSERT_TRUE (f.load (twoGroups));
    auto& list = f.groupList();
    auto& bar = list.getMenuBar();
    f.panel->timerCallback();

    list.menuItemSelected (&bar, 0, 103);
    EXPECT_EQ (bar.clipboardCount, 1);
    f.selectGroups ({ 0, 1 });
    list.menuItemSelected (&bar, 0, 103);
    EXPECT_EQ (bar.clipboardCount, 2);
    f.group (0).setProperty (id::name, "Kit", nullptr);

    list.menuItemSelected (&bar, 0, 104);
    EXPECT_EQ (namesOf (f.groups()), juce::StringArray ({ "group:Kit", "group:", "group:Kit", "group:" }));
    EXPECT_EQ (f.group (2).getNumChildren(), 3);
    EXPECT_EQ (f.group (2).getChild (2)[id::path].toString(), "c.wav");
    EXPECT_NE (f.group (2).getChild (0), f.group (0).getChild (0));
    EXPECT_EQ (list.getNumRows(), 4);

    f.panel->timerCallback();
    f.undo().undo();
    EXPECT_EQ (f.groups().getNumChildren(), 2);

    f.selectGroups ({ 1 });
    EXPECT_TRUE (list.keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (list.keyPressed (juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (f.groups().getNumChildren(), 3);
    EXPECT_EQ (f.group (2).getChild (0)[id::path].toString(), "d.wav");
    EXPECT_FALSE (list.keyPressed (juce::KeyPress ('x', juce::ModifierKeys::commandModifier, 0)));
}

// The keys the edit menu shows reach the list from anywhere in it, not only
// from its table: after a choice from the menu the keys are with its EDIT
// button, and Ctrl+A and Backspace did nothing there.
TEST (OBSampleEditorGroupListTest, TheMenusKeysWorkFromTheWholeList)
{
    obtest::PanelFixture f ("group_keys");
    ASSERT_TRUE (f.load (twoGroups));
    auto& list = f.groupList();
    f.selectGroups ({ 1 });

    EXPECT_TRUE (list.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (list.getTable().getNumSelectedRows(), 2);
    EXPECT_FALSE (list.keyPressed (juce::KeyPress ('a')));

    for (const auto key : { juce::KeyPress::backspaceKey, juce::KeyPress::deleteKey })
    {
        EXPECT_TRUE (list.keyPressed (juce::KeyPress (key)));
        EXPECT_EQ (f.question(), OBSampleEditorGroupListBox::deleteQuestion (2));
        f.answer (false);
    }
    EXPECT_EQ (f.groups().getNumChildren(), 2);

    list.getTable().deselectAllRows();
    EXPECT_TRUE (list.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_FALSE (f.modals.hasModals());
}

// Deleting many selected groups, and undoing it, rebuilds the sample list's
// rows a few times, not once for every group removed: each removal clipped
// the group table's selection, which gave the sample list the shrinking
// selection and rebuilt its rows and regions, so a delete of 1,000 groups
// froze the editor for most of a minute.
TEST (OBSampleEditorGroupListTest, DeletingManyGroupsRebuildsTheSamplesOnce)
{
    obtest::PanelFixture f ("group_delete_many");
    constexpr int numGroups = 300;
    juce::String body = "<groups>";
    for (int g = 0; g < numGroups; ++g)
        body << "<group name=\"G" << g << "\"><sample path=\"a.wav\" loNote=\"" << g % 128 << "\" hiNote=\""
             << g % 128 << "\"/></group>";
    ASSERT_TRUE (f.load (body + "</groups>", { "a.wav" }, 200));
    auto& list = f.groupList();
    auto& samples = f.sampleList();
    list.selectAll();
    ASSERT_EQ (samples.getRows().size(), numGroups);

    const auto rebuildsFor = [&samples] (const std::function<void()>& edit)
    {
        const auto before = samples.getNumRowRebuilds();
        edit();
        samples.updateRowsNow();
        return samples.getNumRowRebuilds() - before;
    };

    f.undo().beginNewTransaction();
    EXPECT_LE (rebuildsFor ([&] { list.deleteSelectedGroups(); f.answer (true); }), 2);
    EXPECT_EQ (f.groups().getNumChildren(), 0);
    EXPECT_TRUE (samples.getRows().isEmpty());
    EXPECT_TRUE (samples.getSelectedGroups().isEmpty());

    EXPECT_LE (rebuildsFor ([&] { f.undo().undo(); }), 2);
    EXPECT_EQ (f.groups().getNumChildren(), numGroups);
    EXPECT_EQ (list.getNumRows(), numGroups);
    EXPECT_TRUE (samples.getRows().isEmpty()) << "nothing is selected after the delete";

    // A redo with the groups selected again takes them away from the
    // selection once it has run.
    list.selectAll();
    ASSERT_EQ (samples.getRows().size(), numGroups);
    EXPECT_LE (rebuildsFor ([&] { f.undo().redo(); obDispatchPendingMessages(); }), 2);
    EXPECT_EQ (list.getNumRows(), 0);
    EXPECT_TRUE (samples.getSelectedGroups().isEmpty());
    EXPECT_TRUE (samples.getRows().isEmpty());
    EXPECT_EQ (list.getMenuBar().selectedCount, 0);
}

// Edits made in both lists survive a save and a load again: the saved file
// holds the groups and samples as they were edited, and no working attribute.
TEST (OBSampleEditorGroupListTest, EditsSurviveSavingAndLoadingAgain)
{
    obtest::PanelFixture f ("group_save");
    ASSERT_TRUE (f.load (twoGroups));
    auto& groupList = f.groupList();
    auto& samples = f.sampleList();

    groupList.menuItemSelected (&groupList.getMenuBar(), 0, 103);
    groupList.menuItemSelected (&groupList.getMenuBar(), 0, 104);
    f.group (2).setProperty (id::name, "Drums copy", &f.undo());
    f.selectGroups ({ 2 });
    f.showTable();
    f.selectTableRows ({ 1 });
    samples.menuItemSelected (&samples.getMenuBar(), 1, 2);
    f.answer (true);
    f.group (2).getChild (0).setProperty (id::loVel, 20, &f.undo());

    // The tree as it should be stored: without the attributes the lists add.
    const auto stored = [] (juce::ValueTree groups)
    {
        auto copy = groups.createCopy();
        std::function<void (juce::ValueTree)> strip = [&strip] (juce::ValueTree t)
        {
            for (int i = t.getNumProperties(); --i >= 0;)
                if (t.getPropertyName (i).toString().startsWithChar ('_'))
                    t.removeProperty (t.getPropertyName (i), nullptr);
            for (auto child : t)
                strip (child);
        };
        strip (copy);
        return copy.toXmlString();
    };
    const auto edited = stored (f.groups());
    EXPECT_TRUE (edited.contains ("Drums copy"));

    const auto saved = f.engine.folder.getChildFile ("edited.obpreset");
    ASSERT_TRUE (f.engine.processor->getFileManager().savePresetToFile (saved));
    EXPECT_FALSE (saved.loadFileAsString().contains (" _"));

    OBOfflineRender renderer (*f.engine.processor);
    ASSERT_EQ (renderer.loadPreset (saved, {}, 20000), juce::String());
    EXPECT_EQ (stored (f.groups()), edited);
    EXPECT_EQ (f.group (2).getNumChildren(), 2);
    EXPECT_EQ ((int) f.group (2).getChild (0)[id::loVel], 20);
}

//==============================================================================
// The rows are the samples of the selected groups in order, each marked with
// its group's ordinal; a missing ordinal is logged and skipped.
TEST (OBSampleEditorSampleListTest, RowsFollowTheSelectedGroups)
{
    obtest::PanelFixture f ("sample_rows");
    ASSERT_TRUE (f.load (twoGroups));
    auto& list = f.sampleList();
    EXPECT_EQ (f.rowPaths(), juce::StringArray ({ "a.wav", "b.wav", "c.wav" }));

    f.selectGroups ({ 0, 1 });
    EXPECT_EQ (f.rowPaths(), juce::StringArray ({ "a.wav", "b.wav", "c.wav", "d.wav" }));
    juce::Array<int> groupIndices;
    for (const auto& s : list.getRows())
        groupIndices.add ((int) s[id::_groupIndex]);
    EXPECT_EQ (groupIndices, juce::Array<int> ({ 0, 0, 0, 1 }));

    // Added to the first selected group; a sample without a path is named by
    // its row, counted across both groups.
    list.menuItemSelected (&list.getMenuBar(), 1, 1);
    EXPECT_EQ (f.group (0).getChild (3)[id::name].toString(), "New Sample");
    EXPECT_EQ (list.getCellText (3, 1), "Sample 3");
    EXPECT_EQ (list.getCellText (4, 1), "d.wav");

    const auto before = obtest::countInLog ("Unable to find group with index 7. This should never happen.");
    list.setSelectedGroups ({ 1, 7 });
    EXPECT_EQ (f.rowPaths(), juce::StringArray ({ "d.wav" }));
    EXPECT_EQ (obtest::countInLog ("Unable to find group with index 7. This should never happen."), before + 1);
}

// Note cells show the name and the number; a note written as a name is read
// as that note, here and in the mapper's regions.
TEST (OBSampleEditorSampleListTest, CellTextsAndRegions)
{
    obtest::PanelFixture f ("sample_cells");
    ASSERT_TRUE (f.load (twoGroups));
    auto& list = f.sampleList();

    struct Cell { int row, column; const char* text; };
    const Cell cells[] = {
        { 0, 1, "a.wav" }, { 0, 2, "C3 (60)" }, { 0, 3, "C1 (36)" }, { 0, 4, "E1 (40)" }, { 0, 5, "1" }, { 0, 6, "127" },
        { 1, 2, "--" },    { 1, 3, "C3 (60)" }, { 1, 4, "E3 (64)" }, { 1, 5, "0" },      { 1, 6, "127" },
        { 2, 2, "A3 (69)" }, { 2, 3, "C-2 (0)" }, { 2, 4, " (128)" }, { 2, 5, "10" }, { 2, 6, "5" },
        { 3, 1, "" },
    };
    for (const auto& c : cells)
        EXPECT_EQ (list.getCellText (c.row, c.column), c.text) << c.row << "/" << c.column;

    // "Path" shows as the sort column; another one picked reorders nothing.
    auto& header = list.getTable().getHeader();
    EXPECT_EQ (header.getSortColumnId(), 1);
    EXPECT_TRUE (header.isSortedForwards());
    header.setSortColumnId (4, false);
    EXPECT_EQ (f.rowPaths(), juce::StringArray ({ "a.wav", "b.wav", "c.wav" }));

    struct Region { int index; const char* name; int noteLow, noteHigh, velocityLow, velocityHigh; };
    const Region regions[] = {
        { 0, "a", 36, 40, 1, 127 },
        { 1, "b", 60, 64, 0, 127 },
        { 2, "c", 0, 128, 10, 10 },   // a high end below the low end is raised to it
        { 9, "", 0, 0, 0, 0 },
    };
    for (const auto& r : regions)
    {
        const auto region = list.getRegion (r.index);
        EXPECT_EQ (region, (OBSampleEditorRegion { r.name, r.velocityLow, r.velocityHigh, r.noteLow, r.noteHigh })) << r.index;
    }

    // A resize writes all four attributes as one named step.
    f.panel->timerCallback();
    list.regionResized (1, { "b", 20, 100, 62, 66 });
    const auto b = list.getRows()[1];
    EXPECT_EQ (f.undo().getUndoDescription(), "Resize sample");
    EXPECT_EQ ((int) b[id::loNote], 62);
    EXPECT_EQ ((int) b[id::hiVel], 100);
    f.undo().undo();
    EXPECT_EQ (b[id::loNote].toString(), "C3");
    EXPECT_EQ (b[id::hiNote].toString(), "E3");
    EXPECT_FALSE (b.hasProperty (id::loVel) || b.hasProperty (id::hiVel));

    EXPECT_EQ (OBSampleEditorSampleListBox::noteName (0), "C-2");
    EXPECT_EQ (OBSampleEditorSampleListBox::noteName (127), "G8");
    EXPECT_EQ (OBSampleEditorSampleListBox::noteName (-1), "");
}

// A selection made in either view shows in the other, in the details, the
// edit bar and the keyboard's root-note marks (48 without a root note).
TEST (OBSampleEditorSampleListTest, SelectionIsMirroredBetweenViews)
{
    obtest::PanelFixture f ("sample_selection");
    ASSERT_TRUE (f.load (twoGroups));
    auto& list = f.sampleList();
    const auto& rows = list.getRows();
    const auto& marks = list.getMapperBox().mapper.getKeyboard().highlightedNotes;
    const auto marked = [&marks]
    {
        juce::Array<int> notes;
        for (int n = 0; n < 128; ++n)
            if (marks[(size_t) n])
                notes.add (n);
        return notes;
    };

    list.getStage().setSelectedRegions ({ 2, 0 }, true);
    EXPECT_EQ (list.getTable().getSelectedRows().size(), 2);
    EXPECT_TRUE (list.getTable().isRowSelected (0) && list.getTable().isRowSelected (2));
    ASSERT_EQ (list.getDetails().getSamples().size(), 2);
    EXPECT_EQ (list.getDetails().getSamples()[0], rows[2]);
    EXPECT_EQ (list.getMapperBox().regionEditBar.getSamples().size(), 2);
    EXPECT_EQ (marked(), juce::Array<int> ({ 60, 69 }));
    EXPECT_EQ (list.getMenuBar().selectedCount, 2);

    f.showTable();
    EXPECT_EQ (rows.size(), 3);
    f.selectTableRows ({ 1 });
    EXPECT_EQ (list.getStage().getSelection(), juce::Array<int> ({ 1 }));
    EXPECT_EQ (list.getDetails().getSamples(), juce::Array<juce::ValueTree> ({ rows[1] }));
    EXPECT_EQ (marked(), juce::Array<int> ({ 48 }));

    // Select all takes the table's rows along in the table view.
    list.menuItemSelected (&list.getMenuBar(), 1, 5);
    EXPECT_EQ (list.getStage().getSelection(), juce::Array<int> ({ 0, 1, 2 }));
    EXPECT_EQ (list.getTable().getNumSelectedRows(), 3);

    list.backgroundClicked (OBMouseEvents::make (list.getTable(), { 5.0f, 300.0f }, OBMouseEvents::left, { 5.0f, 300.0f }));
    EXPECT_TRUE (list.getStage().getSelection().isEmpty());
    EXPECT_TRUE (list.getDetails().getSamples().isEmpty());
    EXPECT_TRUE (marked().isEmpty());
    EXPECT_EQ (list.getMenuBar().selectedCount, 0);
}

// Another group is another list, shown from its first sample; the same
// groups again (a rebuild after an edit) keep the place the user scrolled to.
TEST (OBSampleEditorSampleListTest, OtherGroupsAreShownFromTheirFirstSample)
{
    juce::String body ("<groups>");
    for (int g = 0; g < 2; ++g)
    {
        body << "<group>";
        for (int i = 0; i < 100; ++i)
            body << "<sample path=\"a.wav\" loNote=\"" << i << "\" hiNote=\"" << i << "\"/>";
        body << "</group>";
    }
    body << "</groups>";

    obtest::PanelFixture f ("sample_scroll");
    ASSERT_TRUE (f.load (body, { "a.wav" }, 100));
    f.showTable();
    auto& list = f.sampleList();
    auto& table = list.getTable();
    const auto top = [&table] { return table.getViewport()->getViewPositionY(); };

    table.scrollToEnsureRowIsOnscreen (99);
    const auto scrolled = top();
    ASSERT_GT (scrolled, 0);
    list.setSelectedGroups ({ 0 });
    EXPECT_EQ (top(), scrolled);

    f.selectGroups ({ 1 });
    EXPECT_EQ (list.getSelectedGroups(), juce::Array<int> ({ 1 }));
    EXPECT_EQ (top(), 0);
}

// What a sample lacks it takes from its group, then from `groups`, as the
// engine plays it (an imported SFZ puts rootNote on `groups`): the table,
// the regions and the fields show those values, not the defaults.
TEST (OBSampleEditorSampleListTest, InheritedValuesAreShownAsTheyPlay)
{
    obtest::PanelFixture f ("sample_inherit");
    ASSERT_TRUE (f.load ("<groups rootNote=\"60\" tuning=\"2\">"
                         "<group loNote=\"40\" hiNote=\"E2\" hiVel=\"90\" pan=\"-10\">"
                         "<sample path=\"a.wav\"/><sample path=\"b.wav\" rootNote=\"A3\" loNote=\"45\"/>"
                         "</group></groups>"));
    auto& list = f.sampleList();

    EXPECT_EQ (list.getCellText (0, 2), "C3 (60)");
    EXPECT_EQ (list.getCellText (0, 3), "E1 (40)");
    EXPECT_EQ (list.getCellText (0, 4), "E2 (52)");
    EXPECT_EQ (list.getCellText (0, 6), "90");
    EXPECT_EQ (list.getCellText (1, 2), "A3 (69)");
    const auto region = list.getRegion (1);
    EXPECT_EQ (region.noteLow, 45);
    EXPECT_EQ (region.noteHigh, 52);
    EXPECT_EQ (region.velocityHigh, 90);

    list.getStage().setSelectedRegions ({ 0 }, true);
    auto& bar = list.getMapperBox().regionEditBar;
    EXPECT_EQ (bar.rootNoteField.getValue(), 60);
    EXPECT_EQ (bar.lowNoteField.getValue(), 40);
    EXPECT_EQ (bar.highVelocityField.getValue(), 90);
    auto& details = list.getDetails();
    EXPECT_EQ (details.rootNoteField.getValue(), 60);
    EXPECT_EQ (details.tuningField.getValue(), 2);
    EXPECT_EQ (details.panField.getValue(), -10);
    EXPECT_EQ (list.getMapperBox().mapper.getKeyboard().highlightedNotes[60], true);
}

// The selection keeps to its samples when rows move under it (a paste above
// it, an undo) and lets go of a sample that has gone, in both views.
TEST (OBSampleEditorSampleListTest, SelectionKeepsToItsSamplesWhenRowsChange)
{
    obtest::PanelFixture f ("sample_keep");
    ASSERT_TRUE (f.load (twoGroups));
    auto& list = f.sampleList();
    auto& stage = list.getStage();
    const auto b = list.getRows()[1];

    for (const auto table : { false, true })
    {
        if (table)
            f.showTable();

        const auto select = [&] (int row)
        {
            if (table)
                f.selectTableRows ({ row });
            else
                stage.setSelectedRegions ({ row }, true);
        };

        select (0);
        list.copySelectedSamples();
        select (1);
        f.undo().beginNewTransaction();
        list.pasteSamples();
        ASSERT_EQ (list.getRows().indexOf (b), 2) << "table " << table;
        EXPECT_EQ (list.getSelectedRowIndices(), juce::Array<int> ({ 2 })) << "table " << table;
        EXPECT_EQ (list.getDetails().getSamples(), juce::Array<juce::ValueTree> ({ b }));
        EXPECT_EQ (list.getMapperBox().regionEditBar.getSamples(), juce::Array<juce::ValueTree> ({ b }));

        f.undo().undo();
        EXPECT_EQ (list.getSelectedRowIndices(), juce::Array<int> ({ 1 })) << "table " << table;

        // A selected sample taken away by an undo leaves the fields.
        f.undo().beginNewTransaction();
        list.addSample();
        select (3);
        ASSERT_EQ (list.getDetails().getSamples().size(), 1);
        f.undo().undo();
        EXPECT_TRUE (list.getSelectedRowIndices().isEmpty()) << "table " << table;
        EXPECT_TRUE (list.getDetails().getSamples().isEmpty()) << "table " << table;
        EXPECT_TRUE (list.getMapperBox().regionEditBar.getSamples().isEmpty());
        EXPECT_EQ (list.getMenuBar().selectedCount, 0);
    }
}

// Copy holds the live samples (a later edit is pasted too); paste puts the
// copies before the anchor row with one group selected, at the end of the
// last selected group with two.
TEST (OBSampleEditorSampleListTest, CopyAndPaste)
{
    obtest::PanelFixture f ("sample_paste");
    ASSERT_TRUE (f.load (twoGroups));
    auto& list = f.sampleList();
    f.showTable();
    const juce::KeyPress copyKey ('c', juce::ModifierKeys::commandModifier, 0);
    const juce::KeyPress pasteKey ('v', juce::ModifierKeys::commandModifier, 0);

    list.copySelectedSamples();
    EXPECT_TRUE (list.getClipboard().isEmpty());
    EXPECT_EQ (list.getMenuBar().clipboardCount, 0);

    f.selectTableRows ({ 0, 2 });
    EXPECT_TRUE (list.keyPressed (copyKey));
    EXPECT_EQ (list.getMenuBar().clipboardCount, 2);
    list.getRows()[0].setProperty (id::rootNote, 61, nullptr);

    f.selectTableRows ({ 1 });
    EXPECT_TRUE (list.keyPressed (pasteKey));
    EXPECT_EQ (f.rowPaths(), juce::StringArray ({ "a.wav", "a.wav", "c.wav", "b.wav", "c.wav" }));
    EXPECT_NE (list.getRows()[1], list.getRows()[0]);
    EXPECT_EQ ((int) list.getRows()[1][id::rootNote], 61);

    f.selectGroups ({ 0, 1 });
    f.selectTableRows ({ 0 });
    list.menuItemSelected (&list.getMenuBar(), 1, 4);
    EXPECT_EQ (f.group (1).getNumChildren(), 3);
    EXPECT_EQ (f.group (1).getChild (1)[id::path].toString(), "a.wav");
    EXPECT_EQ (f.group (1).getChild (2)[id::path].toString(), "c.wav");

    EXPECT_FALSE (list.keyPressed (juce::KeyPress ('x', juce::ModifierKeys::commandModifier, 0)));
}

// Ctrl+A, which the edit menu shows for "Select All", selects every sample
// in either view while the list has the keys.
TEST (OBSampleEditorSampleListTest, CtrlASelectsAllSamples)
{
    obtest::PanelFixture f ("sample_select_all");
    ASSERT_TRUE (f.load (twoGroups));
    auto& list = f.sampleList();
    const juce::KeyPress selectAllKey ('a', juce::ModifierKeys::commandModifier, 0);

    for (const auto table : { false, true })
    {
        if (table)
            f.showTable();
        list.getStage().setSelectedRegions ({ 1 }, true);
        EXPECT_TRUE (list.keyPressed (selectAllKey)) << "table " << table;
        EXPECT_EQ (list.getSelectedRowIndices().size(), 3) << "table " << table;
        EXPECT_EQ (list.getSelectedSamples(), list.getRows()) << "table " << table;
        EXPECT_EQ (list.getMenuBar().selectedCount, 3) << "table " << table;
    }
}

// Pasted samples come in clipboard order before the sample at the anchor
// row, the last row too, also in a group that holds its effects before its
// samples; one undo step takes the paste back and redo brings it back whole.
TEST (OBSampleEditorSampleListTest, PasteKeepsClipboardOrderBeforeTheAnchor)
{
    for (const juce::String effects : { "", "<effects><effect type=\"reverb\"/></effects>" })
    {
        obtest::PanelFixture f ("sample_paste_order");
        ASSERT_TRUE (f.load ("<groups><group>" + effects + "<sample path=\"a.wav\"/><sample path=\"b.wav\"/>"
                             "<sample path=\"c.wav\"/></group><group><sample path=\"d.wav\"/></group></groups>"));
        auto& list = f.sampleList();
        f.showTable();
        f.panel->timerCallback();

        f.selectTableRows ({ 0, 2 });
        list.copySelectedSamples();
        for (const auto& [anchor, expected] : std::vector<std::pair<int, juce::String>> {
                 { 2, "a.wav b.wav a.wav c.wav c.wav" },
                 { 1, "a.wav a.wav c.wav b.wav c.wav" },
                 { 0, "a.wav c.wav a.wav b.wav c.wav" } })
        {
            f.selectTableRows ({ anchor });
            const auto before = f.rowPaths();
            list.pasteSamples();
            EXPECT_EQ (f.rowPaths().joinIntoString (" "), expected) << "anchor " << anchor << " effects " << effects;
            EXPECT_EQ (f.group (0).getChild (0).getType().toString(), effects.isEmpty() ? "sample" : "effects");

            f.panel->timerCallback();
            f.panel->buttonClicked (&f.panel->undoButton);
            EXPECT_EQ (f.rowPaths(), before);
            f.panel->buttonClicked (&f.panel->redoButton);
            EXPECT_EQ (f.rowPaths().joinIntoString (" "), expected);
            f.panel->buttonClicked (&f.panel->undoButton);
        }
    }
}

// Samples and groups copied from one preset and pasted into another opened
// from another folder keep their files, also where that folder holds a file
// of the same name: their paths named them next to the first preset.
TEST (OBSampleEditorSampleListTest, PasteIntoAnotherPresetKeepsTheCopiedFiles)
{
    obtest::PanelFixture f ("sample_paste_other");
    ASSERT_TRUE (f.load ("<groups><group><sample path=\"a.wav\"/><sample path=\"b.wav\"/></group></groups>"));
    auto& list = f.sampleList();
    f.groupList().copySelectedGroups();
    f.showTable();
    f.selectTableRows ({ 0, 1 });
    list.copySelectedSamples();

    f.engine.writeSample ("other/a.wav", 500);
    auto other = f.engine.folder.getChildFile ("other/other.obpreset");
    other.replaceWithText ("<Ombrellophone><groups><group><sample path=\"a.wav\"/></group></groups></Ombrellophone>");
    OBOfflineRender::Options options;
    options.sampleRate = f.engine.sampleRate;
    options.blockSize = f.engine.blockSize;
    OBOfflineRender renderer (*f.engine.processor);
    ASSERT_EQ (renderer.loadPreset (other, options, 20000), juce::String());
    f.panel->refresh();

    f.selectTableRows ({});
    list.pasteSamples();
    f.groupList().pasteGroups();
    ASSERT_EQ (f.group (0).getNumChildren(), 3);
    ASSERT_EQ (f.group (1).getNumChildren(), 2);
    for (const auto& [group, child, path] : std::vector<std::tuple<int, int, juce::String>> {
             { 0, 1, "../a.wav" }, { 0, 2, "../b.wav" }, { 1, 0, "../a.wav" }, { 1, 1, "../b.wav" } })
    {
        const auto pasted = f.group (group).getChild (child);
        EXPECT_TRUE (f.soundLoaded (pasted)) << path;
        EXPECT_TRUE (OBOfflineRender::pumpUntil ([&pasted, path = path]
                                                 {
                                                     OBMessageThreadWork::drain();
                                                     return pasted[id::path].toString() == path;
                                                 }, 10000)) << pasted[id::path].toString();
        EXPECT_EQ ((int) pasted[id::_fileLength], 2000) << path;
    }
}

// Delete asks about one or several samples; "No" keeps them, "Yes" removes
// them in one undo step; Backspace asks too.
TEST (OBSampleEditorSampleListTest, DeleteAsksAndUndoes)
{
    EXPECT_EQ (OBSampleEditorSampleListBox::deleteQuestion (1), "Are you sure you want to delete\n this sample?");
    EXPECT_EQ (OBSampleEditorSampleListBox::deleteQuestion (2), "Are you sure you want to delete\n these 2 samples?");

    obtest::PanelFixture f ("sample_delete");
    ASSERT_TRUE (f.load (twoGroups));
    auto& list = f.sampleList();
    f.showTable();
    f.panel->timerCallback();

    f.selectTableRows ({ 0, 2 });
    list.menuItemSelected (&list.getMenuBar(), 1, 2);
    EXPECT_EQ (f.question(), OBSampleEditorSampleListBox::deleteQuestion (2));
    f.answer (false);
    EXPECT_EQ (list.getRows().size(), 3);

    list.deleteKeyPressed (0);
    f.answer (true);
    EXPECT_EQ (f.rowPaths(), juce::StringArray ({ "b.wav" }));
    EXPECT_EQ (list.getTable().getNumSelectedRows(), 0);
    f.undo().undo();
    EXPECT_EQ (f.rowPaths(), juce::StringArray ({ "a.wav", "b.wav", "c.wav" }));

    f.selectTableRows ({ 1 });
    EXPECT_TRUE (list.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (f.question(), OBSampleEditorSampleListBox::deleteQuestion (1));
    f.answer (true);
    EXPECT_EQ (f.rowPaths(), juce::StringArray ({ "a.wav", "c.wav" }));
}

// Only wav, aif and aiff files (any case) are taken, one sample and one
// sample load each, into the first selected group; none without a group.
TEST (OBSampleEditorSampleListTest, DropsAddOneSamplePerAudioFile)
{
    obtest::PanelFixture f ("sample_drop");
    ASSERT_TRUE (f.load (twoGroups));
    auto& list = f.sampleList();
    OBLogger::setMinimumLevel (200);
    const auto wave = f.engine.writeSample ("X.WAV", 2000).getFullPathName();
    const auto text = f.engine.folder.getChildFile ("notes.txt");
    text.replaceWithText ("not audio");
    const juce::String loadLine = "Beginning sample load process.";

    EXPECT_FALSE (list.isInterestedInFileDrag (juce::StringArray { text.getFullPathName(), juce::String ("/tmp/wav"), juce::String ("/tmp/x.wav.txt") }));
    EXPECT_TRUE (list.isInterestedInFileDrag (juce::StringArray { text.getFullPathName(), juce::String ("/tmp/a.AiFf") }));

    const auto loads = obtest::countInLog (loadLine);
    list.filesDropped ({ wave, text.getFullPathName() }, 10, 10);
    EXPECT_EQ (f.rowPaths(), juce::StringArray (juce::String ("a.wav"), juce::String ("b.wav"), juce::String ("c.wav"), wave));
    EXPECT_EQ (obtest::countInLog (loadLine), loads + 1);

    f.groupList().getTable().deselectAllRows();
    list.filesDropped ({ wave }, 10, 10);
    EXPECT_EQ (f.group (0).getNumChildren(), 4);
    EXPECT_EQ (obtest::countInLog (loadLine), loads + 1);
    OBLogger::setMinimumLevel (300);
}

// A tree change made on another thread rebuilds the rows on the message
// thread, not while paint may be reading them.
TEST (OBSampleEditorSampleListThreadTest, ChangesFromAnotherThreadArePosted)
{
    obtest::PanelFixture f ("sample_thread");
    ASSERT_TRUE (f.load (twoGroups));
    auto sample = f.sampleList().getRows()[0];
    sample.setProperty (id::_groupIndex, 99, nullptr);

    std::thread writer ([group = f.group (0)]() mutable { group.appendChild (juce::ValueTree ("note"), nullptr); });
    writer.join();
    EXPECT_EQ ((int) sample[id::_groupIndex], 99);

    obDispatchPendingMessages();
    EXPECT_EQ ((int) sample[id::_groupIndex], 0);
    EXPECT_EQ (f.sampleList().getRows().size(), 3);
}

// Deleting, undoing, redoing and pasting many samples rebuilds the rows once
// an edit, whatever the number of samples (a rebuild a sample made a large
// delete take seconds), and the rows then hold what the tree holds.
TEST (OBSampleEditorSampleListTest, ManySamplesAddedOrRemovedRebuildTheRowsOnce)
{
    for (const int perGroup : { 20, 40 })
    {
        obtest::PanelFixture f ("sample_batch");
        juce::String body = "<groups>";
        for (int g = 0; g < 2; ++g)
        {
            body << "<group>";
            for (int s = 0; s < perGroup; ++s)
                body << "<sample path=\"" << (s % 2 == 0 ? "a.wav" : "b.wav") << "\" loNote=\"" << s << "\" hiNote=\"" << s << "\"/>";
            body << "</group>";
        }
        ASSERT_TRUE (f.load (body + "</groups>", { "a.wav", "b.wav" }, 200));
        f.selectGroups ({ 0, 1 });
        auto& list = f.sampleList();
        auto& undo = f.undo();
        ASSERT_EQ (list.getRows().size(), 2 * perGroup);

        // Every other sample of both groups.
        juce::Array<int> half;
        for (int i = 0; i < 2 * perGroup; i += 2)
            half.add (i);
        list.getStage().setSelectedRegions (half, true);

        const auto rebuildsFor = [&list] (const std::function<void()>& edit)
        {
            const auto before = list.getNumRowRebuilds();
            edit();
            list.updateRowsNow();
            return list.getNumRowRebuilds() - before;
        };
        const auto paths = [&f] { return f.rowPaths().joinIntoString (","); };
        const auto full = paths();

        undo.beginNewTransaction();
        EXPECT_EQ (rebuildsFor ([&] { list.deleteSelectedSamples(); f.answer (true); }), 1) << perGroup;
        EXPECT_EQ (list.getRows().size(), perGroup);
        EXPECT_EQ (f.rowPaths().indexOf ("a.wav"), -1) << "only the unselected samples stay";
        EXPECT_TRUE (list.getSelectedSamples().isEmpty());

        EXPECT_EQ (rebuildsFor ([&] { undo.undo(); }), 1) << perGroup;
        EXPECT_EQ (paths(), full);
        EXPECT_EQ (rebuildsFor ([&] { undo.redo(); }), 1) << perGroup;
        EXPECT_EQ (list.getRows().size(), perGroup);
        EXPECT_EQ (rebuildsFor ([&] { undo.undo(); }), 1) << perGroup;

        list.getStage().setSelectedRegions (half, true);
        list.copySelectedSamples();
        list.getStage().setSelectedRegions ({}, true);
        undo.beginNewTransaction();
        EXPECT_EQ (rebuildsFor ([&] { list.pasteSamples(); }), 1) << perGroup;
        EXPECT_EQ (list.getRows().size(), 3 * perGroup);
        EXPECT_EQ (f.group (1).getNumChildren(), 2 * perGroup) << "pasted into the last selected group";

        // Left to the message loop, the rows follow by themselves.
        f.group (0).removeChild (0, nullptr);
        obDispatchPendingMessages();
        const auto rebuilds = list.getNumRowRebuilds();
        EXPECT_EQ (list.getRows().size(), 3 * perGroup - 1);
        EXPECT_EQ (list.getNumRowRebuilds(), rebuilds);
    }
}

// Dropping many files loads each of them once: every added sample is
// queued for loading as it is added, and a drop's own load starts must not
// queue the ones still waiting again (a drop of n files read the first ones
// up to n times, and listed them as often in the loading dialog).
TEST (OBSampleEditorSampleListTest, ADropOfManyFilesLoadsEachOnce)
{
    obtest::PanelFixture f ("sample_drop_many");
    ASSERT_TRUE (f.load ("<groups><group name=\"Keys\"/></groups>", {}));
    juce::StringArray files;
    for (int i = 0; i < 60; ++i)
        files.add (f.engine.writeSample ("tone" + juce::String (i) + ".wav", 2000).getFullPathName());

    auto& fileManager = f.engine.processor->getFileManager();
    f.sampleList().filesDropped (files, 10, 10);
    ASSERT_EQ (f.group (0).getNumChildren(), files.size());

    // All loaded: the duplicates, queued before the last file's own load, ran too.
    EXPECT_TRUE (obPumpMessages (60000, [&fileManager] { return fileManager.getNumWaitingSounds() == 0; }));
    fileManager.stopLoadingThread (5000);

    std::map<juce::String, int> loads;
    for (const auto& message : fileManager.getLoadState().getMessages())
        ++loads[message.text];
    EXPECT_EQ ((int) loads.size(), files.size());
    for (const auto& [text, count] : loads)
        EXPECT_EQ (count, 1) << text;
}
