/*
 * Shows the preset's groups as table rows and edits them in the instrument's groups tree. A row
 * number is a group's ordinal among the tree's `group` children, and the row count and cell texts
 * are read from the tree when asked for. Menu items and keys lead to the same methods, which add
 * or remove groups through the undo manager; the tree's callbacks then refresh the table, so an
 * undo shows up the same way as an edit. Selection changes are passed to the listeners at once,
 * except those caused by a refresh, which are gathered into one later notice.
 */
#include "sample_editor/OBSampleEditorGroupListBox.h"

#include "model/OBIdentifiers.h"
#include "model/OBInstrument.h"
#include "model/OBTreeHelpers.h"
#include "shell/OBModalManager.h"

namespace id = OBIdentifiers;

OBSampleEditorGroupListBox::OBSampleEditorGroupListBox (OBModalManager& manager, OBInstrument& inst,
                                                        juce::UndoManager* undo)
    : modalManager (&manager), instrument (&inst), table ({}, this), undoManager (undo)
{
    menuBar.addListener (this);
    addAndMakeVisible (menuBar);
    addAndMakeVisible (table);

    table.setMultipleSelectionEnabled (true);
    table.setColour (juce::ListBox::outlineColourId, juce::Colour (outlineColour));
    table.setOutlineThickness (1);
    auto& header = table.getHeader();
    header.addColumn ("ID", 1, 40, 40, 50);
    header.addColumn ("Group", 2, 200, 50, 400);

    // Listeners belong to one ValueTree object, not to the data behind it, so this registers on
    // the instrument's own tree by reference and the destructor removes it from there.
    instrument->getCachedGroupsTree().addListener (this);
}

// The `alive` flag is shared with refreshes that another thread has posted. Clearing it tells one
// that runs after this point to leave the list alone.
OBSampleEditorGroupListBox::~OBSampleEditorGroupListBox()
{
    *alive = false;
    menuBar.removeListener (this);
    instrument->getCachedGroupsTree().removeListener (this);
    table.setModel (nullptr);
}

juce::Array<int> OBSampleEditorGroupListBox::rowsOf (const juce::SparseSet<int>& selection)
{
    juce::Array<int> rows;
    for (int i = 0; i < selection.getNumRanges(); ++i)
    {
        const auto range = selection.getRange (i);
        // The end of a range is exclusive: 2 to 5 yields rows 2, 3 and 4.
        for (int r = range.getStart(); r < range.getEnd(); ++r)
            rows.add (r);
    }
    return rows;
}

juce::Array<int> OBSampleEditorGroupListBox::getSelectedRowIndices() const
{
    return rowsOf (table.getSelectedRows());
}

juce::Array<juce::ValueTree> OBSampleEditorGroupListBox::getSelectedGroups() const
{
    juce::Array<juce::ValueTree> groups;
    const auto selected = getSelectedRowIndices();
    int ordinal = 0;
    for (const auto& child : instrument->getCachedGroupsTree())
    {
        if (! child.hasType (id::group))
            continue;
        // Children of other types do not advance the ordinal. With the children group, other,
        // group and row 1 selected, the third child is the one returned.
        if (selected.contains (ordinal))
            groups.add (child);
        ++ordinal;
    }
    return groups;
}

juce::String OBSampleEditorGroupListBox::deleteQuestion (int numGroups)
{
    return juce::String ("Are you sure you want to delete\n ")
         + (numGroups == 1 ? juce::String ("this group? Any samples under\nthis groups will be deleted as well.")
                           : "these " + juce::String (numGroups)
                                 + " groups? Any samples under\nthese groups will be deleted as well.");
}

void OBSampleEditorGroupListBox::addGroup()
{
    auto& groups = instrument->getCachedGroupsTree();
    if (! groups.isValid())
        return;

    juce::ValueTree group (id::group);
    // The name is set without undo because the group is not in the tree yet; appending it is the
    // one step to undo.
    group.setProperty (id::name, "Untitled", nullptr);
    groups.appendChild (group, undoManager);
}

void OBSampleEditorGroupListBox::deleteSelectedGroups()
{
    // The elements are fetched before the question is asked, so the answer applies to the groups
    // it named even if rows have moved meanwhile.
    const auto groups = getSelectedGroups();
    if (groups.isEmpty())
        return;

    askToRemove (*modalManager, deleteQuestion (groups.size()), groups, undoManager, this,
                 [this]
                 {
                     // The removals may already have emptied the selection, and deselecting then
                     // tells nobody. The notice they left pending is delivered here, so the
                     // listeners hear of it before this callback ends.
                     table.deselectAllRows();
                     handleUpdateNowIfNeeded();
                 });
}

void OBSampleEditorGroupListBox::askToRemove (OBModalManager& manager, const juce::String& question,
                                              const juce::Array<juce::ValueTree>& elements, juce::UndoManager* undo,
                                              juce::Component* owner, std::function<void()> afterwards)
{
    // The answer comes later, so the owner is watched and a "yes" after its end removes nothing.
    // The undo manager is held as a plain pointer and has to outlive the question.
    juce::Component::SafePointer<juce::Component> alive (owner);
    manager.showYesNo (question, "Yes", "No",
                       [alive, elements, undo, afterwards = std::move (afterwards)] (bool yes)
                       {
                           if (! yes || alive == nullptr)
                               return;

                           for (auto element : elements)
                           {
                               auto parent = element.getParent();
                               // An element that lost its parent while the question was open is
                               // passed over.
                               if (parent.isValid())
                                   parent.removeChild (element, undo);
                           }

                           // The removals run the tree's listeners, so the owner is checked again
                           // before its callback is used.
                           if (alive != nullptr && afterwards != nullptr)
                               afterwards();
                       });
}

void OBSampleEditorGroupListBox::copySelectedGroups()
{
    // The clipboard refers to the groups themselves, not to copies: a later edit to a copied group
    // is part of what gets pasted, and a group deleted since can still be pasted. Copying with
    // nothing selected empties it.
    clipboard = getSelectedGroups();
    menuBar.clipboardCount = clipboard.size();
    // The paths are resolved now, while the preset that they are relative to is still open.
    copiedFiles.remember (clipboard, resolveSampleFile);
}

void OBSampleEditorGroupListBox::pasteGroups()
{
    auto& groups = instrument->getCachedGroupsTree();
    if (! groups.isValid())
        return;

    // The loop runs over its own list, since each append calls the tree's listeners.
    const auto entries = clipboard;
    for (const auto& group : entries)
    {
        // An element can have only one parent, so every paste needs a fresh copy. Its paths are
        // settled before it is appended, which keeps that change out of the undo history.
        auto copy = group.createCopy();
        copiedFiles.keepIn (copy, resolveSampleFile);
        groups.appendChild (copy, undoManager);
    }

    // Asked for once after the last group, not once for each.
    if (! entries.isEmpty() && onSamplesAdded != nullptr)
        onSamplesAdded();
}

bool OBSampleEditorGroupListBox::keyPressed (const juce::KeyPress& key)
{
    // The keys the edit menu shows work from anywhere in the list, as in the
    // sample list: after a choice from the menu its button has them, and the
    // table, which handles Delete and Ctrl+A itself, no longer does.
    if (key.isKeyCode (juce::KeyPress::deleteKey) || key.isKeyCode (juce::KeyPress::backspaceKey))
    {
        deleteSelectedGroups();
        return true;
    }

    if (! key.getModifiers().isCommandDown())
        return false;

    const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
    if (code == 'C')
        copySelectedGroups();
    else if (code == 'V')
        pasteGroups();
    else if (code == 'A')
        selectAll();
    else
        return false;
    return true;
}

void OBSampleEditorGroupListBox::selectAll()
{
    const auto rows = getNumRows();
    // Both ends are included, hence rows - 1; the final argument keeps the table from scrolling.
    if (rows > 0)
        table.selectRangeOfRows (0, rows - 1, true);
}

juce::String OBSampleEditorGroupListBox::getCellText (int row, int columnId) const
{
    const auto group = getChildOfTypeAtIndex (instrument->getCachedGroupsTree(), id::group, row);
    if (! group.isValid())
        return {};

    if (columnId == 1)
        return juce::String (row);
    // Only a missing name gets the substitute, numbered from 0 like the ID column; a name that is
    // set but empty shows as empty.
    if (columnId == 2)
        return group.hasProperty (id::name) ? group[id::name].toString() : "Group " + juce::String (row);
    return {};
}

void OBSampleEditorGroupListBox::paintRowBackground (juce::Graphics& g, const juce::Component& list, int row,
                                                     int width, int height, bool selected)
{
    if (selected)
    {
        g.setColour (juce::Colour (selectedRowColour));
        g.fillRect (0, 0, width, height);
    }
    else if (row % 2 == 1)
    {
        const auto background = list.findColour (juce::ListBox::backgroundColourId);
        // Every second row is tinted with 3 percent of the text colour, so the stripes follow the
        // colour scheme.
        g.setColour (background.interpolatedWith (list.findColour (juce::ListBox::textColourId), 0.03f));
        g.fillRect (0, 0, width, height);
    }
}

void OBSampleEditorGroupListBox::resized()
{
    menuBar.setBounds (0, 0, getWidth(), OBSampleEditorMenuBar::barHeight);
    table.setBounds (0, OBSampleEditorMenuBar::barHeight, getWidth(), getHeight() - OBSampleEditorMenuBar::barHeight);
}

int OBSampleEditorGroupListBox::getNumRows()
{
    // Only the `group` children count: a row number is a group's ordinal,
    // which is what the sample list and a confirmed delete go by.
    int rows = 0;
    for (const auto& child : instrument->getCachedGroupsTree())
        if (child.hasType (id::group))
            ++rows;
    return rows;
}

void OBSampleEditorGroupListBox::paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected)
{
    paintRowBackground (g, table, row, width, height, selected);
}

void OBSampleEditorGroupListBox::paintCell (juce::Graphics& g, int row, int columnId, int width, int height,
                                            bool selected)
{
    g.setColour (selected ? juce::Colour (selectedTextColour) : table.findColour (juce::ListBox::textColourId));
    g.setFont ((float) height * 0.7f);
    g.drawText (getCellText (row, columnId), 2, 0, width - 4, height, juce::Justification::centredLeft, true);
    g.setColour (table.findColour (juce::ListBox::backgroundColourId));
    // A one-pixel line in the background colour parts the columns, and shows on selected and
    // tinted rows.
    g.fillRect (width - 1, 0, 1, height);
}

void OBSampleEditorGroupListBox::backgroundClicked (const juce::MouseEvent&)
{
    table.deselectAllRows();
}

void OBSampleEditorGroupListBox::selectedRowsChanged (int lastRowSelected)
{
    // The menu bar's count is updated at once, even when the notice to the listeners waits.
    menuBar.selectedCount = table.getNumSelectedRows();

    // Removing selected groups cuts the selection at every group removed;
    // telling each cut rebuilt the sample list as often (a delete of 1,000
    // selected groups froze the editor for most of a minute).
    if (followingTree)
    {
        // Repeated triggers merge into one update, which carries the last row stored here.
        pendingLastRow = lastRowSelected;
        triggerAsyncUpdate();
    }
    else
        tellSelection (lastRowSelected);
}

void OBSampleEditorGroupListBox::tellSelection (int lastRowSelected)
{
    // A notice still waiting is dropped first, so that it cannot arrive after this newer one. A
    // last row of -1 means that nothing is selected.
    cancelPendingUpdate();
    if (lastRowSelected == -1)
        listeners.call ([] (Listener& l) { l.groupSelectionCleared(); });
    else
        listeners.call ([lastRowSelected] (Listener& l) { l.groupSelectionChanged (lastRowSelected); });
}

void OBSampleEditorGroupListBox::handleAsyncUpdate()
{
    tellSelection (pendingLastRow);
}

void OBSampleEditorGroupListBox::deleteKeyPressed (int)
{
    deleteSelectedGroups();
}

void OBSampleEditorGroupListBox::menuItemSelected (OBSampleEditorMenuBar*, int, int itemId)
{
    // The menu bar's ids are an offset plus the item, and ids outside the group menu are ignored.
    switch (itemId)
    {
        case OBSampleEditorMenuBar::groupIdOffset + OBSampleEditorMenuBar::addItem:       addGroup(); break;
        case OBSampleEditorMenuBar::groupIdOffset + OBSampleEditorMenuBar::deleteItem:    deleteSelectedGroups(); break;
        case OBSampleEditorMenuBar::groupIdOffset + OBSampleEditorMenuBar::selectAllItem: selectAll(); break;
        case OBSampleEditorMenuBar::groupIdOffset + OBSampleEditorMenuBar::copyItem:      copySelectedGroups(); break;
        case OBSampleEditorMenuBar::groupIdOffset + OBSampleEditorMenuBar::pasteItem:     pasteGroups(); break;
        default: break;
    }
}

void OBSampleEditorGroupListBox::refreshContent()
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        // updateContent() reports lost rows to selectedRowsChanged() before it returns. The flag
        // marks those reports as caused by the tree, and is put back when the scope ends.
        const juce::ScopedValueSetter<bool> following (followingTree, true);
        table.updateContent();
        // A rename leaves the number of rows unchanged, so the repaint is what brings the new text
        // up.
        table.repaint();
        return;
    }

    // Off the message thread the work is posted there. The callback holds its own reference to the
    // flag and tests it before touching the list.
    juce::MessageManager::callAsync ([this, living = alive]
                                     {
                                         if (*living)
                                             refreshContent();
                                     });
}

void OBSampleEditorGroupListBox::valueTreePropertyChanged (juce::ValueTree& element, const juce::Identifier& property)
{
    // The tree also reports changes deep inside it, so edits to sample attributes arrive here and
    // are passed over.
    if (element.hasType (id::group) && property == id::name)
        refreshContent();
}

// Samples added under a group are reported here too, not only new groups.
void OBSampleEditorGroupListBox::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    refreshContent();
}

void OBSampleEditorGroupListBox::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    refreshContent();
}
