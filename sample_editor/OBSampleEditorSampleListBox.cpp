/*
 * Lists the samples of the selected groups in one array, rows, which both the table and the mapper
 * show, so a row number is also a region number. Changes in the groups tree arrive through the
 * ValueTree callbacks, are moved to the message thread, and either refresh one sample or mark the
 * rows for a rebuild that runs later. Code that needs row numbers to match the tree calls
 * updateRowsNow first. A selection made in the visible view goes through updateSelectedSamples to
 * the hidden view, the detail fields and the edit bar. Adding, pasting, dropping and resizing
 * write to the trees, and the display follows from the callbacks.
 */
#include "sample_editor/OBSampleEditorSampleListBox.h"
#include "model/OBAsciiCase.h"

#include "engine/OBGroup.h"
#include "files/OBDroppedFiles.h"
#include "files/OBFileManager.h"
#include "model/OBIdentifiers.h"
#include "model/OBInstrument.h"
#include "model/OBPresetValues.h"
#include "model/OBTreeHelpers.h"
#include "model/OBValueHelpers.h"
#include "processor/OBLogger.h"
#include "sample_editor/OBSampleEditorGroupListBox.h"
#include "shell/OBModalManager.h"

namespace id = OBIdentifiers;

namespace
{
    void logMissingGroup (int ordinal)
    {
        OBLogger::logError ("Unable to find group with index " + juce::String (ordinal) + ". This should never happen.");
    }
}

//==============================================================================
OBSampleEditorSampleMapperBox::OBSampleEditorSampleMapperBox (juce::UndoManager* undoManager,
                                                              juce::MidiKeyboardState& keyboardState)
    : regionEditBar (undoManager), mapper (keyboardState)
{
    // The viewport scrolls the whole keyboard: it shows every key itself.
    auto& keyboard = mapper.getKeyboard();
    keyboard.setScrollButtonsVisible (false);
    keyboard.setLowestVisibleKey (0);

    viewport.setScrollBarsShown (false, true);
    // The false leaves ownership here: the mapper is a member, and the viewport must not delete
    // it.
    viewport.setViewedComponent (&mapper, false);
    addAndMakeVisible (regionEditBar);
    addAndMakeVisible (viewport);
}

OBSampleEditorSampleMapperBox::~OBSampleEditorSampleMapperBox()
{
    // Takes the mapper out of the viewport while both still exist.
    viewport.setViewedComponent (nullptr, false);
}

void OBSampleEditorSampleMapperBox::updateRootNoteMarks()
{
    // One flag for each MIDI note. Samples sharing a root note share a mark, and one without any
    // root note marks 48, the note its field shows.
    std::array<bool, 128> marks {};
    for (const auto& sample : selectedSamples)
    {
        const auto root = OBSampleEditorSampleListBox::readNote (sample, id::rootNote, 48);
        // A note outside 0 to 127 marks nothing; the test also keeps the index inside the array.
        if (juce::isPositiveAndBelow (root, 128))
            marks[(size_t) root] = true;
    }

    auto& keyboard = mapper.getKeyboard();
    // This runs on every selection update, so the keyboard is repainted just when the marks
    // differ.
    if (marks != keyboard.highlightedNotes)
    {
        keyboard.highlightedNotes = marks;
        keyboard.repaint();
        repaint();
    }
}

void OBSampleEditorSampleMapperBox::updateRegion (int index)
{
    auto& stage = mapper.getStage();
    if (! juce::isPositiveAndBelow (index, stage.getNumRegionComponents()))
        return;

    {
        // The flag is on while the region is being placed and returns to its former value at the
        // inner brace, before the repaint.
        const juce::ScopedValueSetter<bool> placing (stage.updating, true);
        stage.updateRegion (index);
    }
    stage.getRegionComponent (index)->repaint();
}

void OBSampleEditorSampleMapperBox::resized()
{
    regionEditBar.setBounds (0, 0, getWidth(), editBarHeight);
    viewport.setBounds (0, editBarHeight, getWidth(), getHeight() - editBarHeight);
    // The mapper is as wide as the whole keyboard, rounded up so that the last key is not cut, and
    // the viewport scrolls over it. Its height leaves room for the scroll bar, and jmax keeps it
    // from going negative in a very small window.
    mapper.setSize ((int) std::ceil (mapper.getKeyboard().getTotalKeyboardWidth()),
                    juce::jmax (0, viewport.getHeight() - viewport.getScrollBarThickness()));
}

//==============================================================================
OBSampleEditorSampleListBox::OBSampleEditorSampleListBox (OBModalManager& manager, juce::AudioFormatManager& formats,
                                                          OBInstrument& inst, OBWaveCache* sampleFileCache,
                                                          juce::UndoManager* undo, OBFileManager* files,
                                                          juce::MidiKeyboardState& keyboardState)
    : modalManager (&manager), fileManager (files), instrument (&inst), undoManager (undo),
      details (formats, undo, sampleFileCache, files), table ({}, this), mapperBox (undo, keyboardState)
{
    setWantsKeyboardFocus (true);

    addAndMakeVisible (details);

    table.setMultipleSelectionEnabled (true);
    table.setColour (juce::ListBox::outlineColourId, juce::Colour (OBSampleEditorGroupListBox::outlineColour));
    table.setOutlineThickness (1);
    auto& header = table.getHeader();
    header.addColumn ("Path", 1, 200, 50, 400);
    header.addColumn ("Root Note", 2, 80, 60, 100);
    header.addColumn ("Lo Note", 3, 80, 60, 100);
    header.addColumn ("Hi Note", 4, 80, 60, 100);
    header.addColumn ("Lo Vel", 5, 50, 50, 100);
    header.addColumn ("Hi Vel", 6, 50, 50, 100);
    header.setSortColumnId (1, true);
    // Added hidden, while the mapper below is added visible; viewModeChanged swaps the two.
    addChildComponent (table);

    addAndMakeVisible (mapperBox);
    addAndMakeVisible (resizerBar);

    menuBar.addListener (this);
    addAndMakeVisible (menuBar);

    getStage().setDataSource (this);
    pressWatcher.owner = this;
    // The true passes on presses on the mapper's child components as well, which the regions are.
    // regionResized relies on the watcher's flag to tell a new drag from a running one.
    mapperBox.mapper.addMouseListener (&pressWatcher, true);
    // A listener on the groups tree also hears of changes in the groups and samples below it.
    instrument->getCachedGroupsTree().addListener (this);

    // Negative sizes are shares of the whole height. The view and the details may each take 20 to
    // 80 percent and prefer 60 and 40; the resizer bar between them is fixed at 8 pixels.
    layout.setItemLayout (0, -0.2, -0.8, -0.6);
    layout.setItemLayout (1, 8, 8, 8);
    layout.setItemLayout (2, -0.2, -0.8, -0.4);
}

OBSampleEditorSampleListBox::~OBSampleEditorSampleListBox()
{
    *alive = false;
    // Closes a gesture that is still open, which would otherwise stay open on the instrument after
    // this list is gone.
    endMapperDrag();
    // With the flag off and the update cancelled, nothing called during the rest of the teardown
    // can start a rebuild.
    rowsPending = false;
    cancelPendingUpdate();
    menuBar.removeListener (this);
    instrument->getCachedGroupsTree().removeListener (this);
    mapperBox.mapper.removeMouseListener (&pressWatcher);
    // The stage and the table hold pointers to this object, which are taken back before any member
    // is destroyed.
    getStage().setDataSource (nullptr);
    table.setModel (nullptr);
}

//==============================================================================
void OBSampleEditorSampleListBox::setSelectedGroups (const juce::Array<int>& groupOrdinals)
{
    // Compared before selectedGroups is replaced. For the same groups the rows are rebuilt, but
    // the selection and the scroll position stay.
    const auto otherGroups = groupOrdinals != selectedGroups;
    if (otherGroups)
        clearSelections();

    selectedGroups = groupOrdinals;
    rebuildRows();

    // Other groups are another list: it is shown from its first sample, not
    // at the place the previous list was scrolled to.
    if (otherGroups)
        table.setVerticalPosition (0.0);
    repaint();
}

void OBSampleEditorSampleListBox::rowsChanged()
{
    // Cheap to call many times: pasting 50 samples gives 50 calls but one rebuild, since triggers
    // pending together are merged. The flag lets updateRowsNow do the work earlier.
    rowsPending = true;
    triggerAsyncUpdate();
}

void OBSampleEditorSampleListBox::handleAsyncUpdate()
{
    updateRowsNow();
}

void OBSampleEditorSampleListBox::updateRowsNow()
{
    // Costs nothing when no change is waiting, so callers can use it freely before they read rows.
    if (rowsPending)
        rebuildRows();
}

void OBSampleEditorSampleListBox::rebuildRows()
{
    // Must be cleared first: keepSelectedSamples below asks for the selected rows, which calls
    // updateRowsNow, and with the flag still set that would start this rebuild again without end.
    rowsPending = false;
    cancelPendingUpdate();
    ++numRowRebuilds;
    rows.clear();

    for (const auto ordinal : selectedGroups)
    {
        const auto group = groupAt (ordinal);
        if (! group.isValid())
        {
            // A missing group is logged and skipped, and the samples of the remaining groups are
            // still listed.
            logMissingGroup (ordinal);
            continue;
        }

        for (auto child : group)
        {
            if (! child.hasType (id::sample))
                continue;
            // Written without the undo manager, so that listing samples adds no undo step. The row
            // is added afterwards, so the property callback this may cause finds no row to
            // repaint.
            child.setProperty (id::_groupIndex, ordinal, nullptr);
            rows.add (child);
        }
    }

    // The order matters: both views must have their new rows and regions before a selection can be
    // put back on them.
    table.updateContent();
    getStage().rebuildRegions();
    keepSelectedSamples();
}

void OBSampleEditorSampleListBox::keepSelectedSamples()
{
    // Without this, a paste or an undo above the selection left the rows'
    // selection on other samples than the ones the fields show and edit,
    // and a removed sample stayed in the fields, taking edits nowhere.
    juce::Array<int> kept;
    // Trees compare by identity, not by content, so a duplicate with equal properties is not taken
    // for the selected sample. The result follows the order in which the samples were selected.
    for (const auto& sample : mapperBox.selectedSamples)
        if (const auto row = rows.indexOf (sample); row >= 0)
            kept.add (row);

    auto current = getSelectedRowIndices();
    // The table reports its rows in ascending order, so the list is sorted to be comparable. The
    // mapper's order is kept, because its first entry is the sample the fields show.
    if (viewMode == OBSampleEditorMenuBar::tableView)
        kept.sort();
    // Equal rows are not enough. If samples at rows 2 and 5 were selected and the second was
    // removed, the view may already report row 2 alone, which matches; the differing counts still
    // send the change on to the fields.
    if (kept == current && kept.size() == mapperBox.selectedSamples.size())
        return;

    if (viewMode == OBSampleEditorMenuBar::tableView)
    {
        juce::SparseSet<int> set;
        // The end of a range is exclusive, so this adds row i alone.
        for (const auto i : kept)
            set.addRange ({ i, i + 1 });
        table.setSelectedRows (set, juce::dontSendNotification);
    }
    else
    {
        getStage().setSelectedRegions (kept, false);
    }

    updateSelectedSamples();
}

void OBSampleEditorSampleListBox::clearSelections()
{
    // Both views are cleared, whichever is shown, so that neither brings an old selection back.
    table.deselectAllRows();
    if (! getStage().getSelection().isEmpty())
        getStage().setSelectedRegions ({}, true);
}

juce::Array<int> OBSampleEditorSampleListBox::getSelectedRowIndices()
{
    // Comes before the selection is read, because a rebuild can move the selection to other rows.
    updateRowsNow();
    if (viewMode != OBSampleEditorMenuBar::tableView)
        return const_cast<OBSampleEditorSampleMapper&> (mapperBox.mapper).getStage().getSelection();

    return OBSampleEditorGroupListBox::rowsOf (table.getSelectedRows());
}

juce::Array<juce::ValueTree> OBSampleEditorSampleListBox::getSelectedSamples()
{
    // Sorted by row, so that copying and deleting follow the order of the list and not the order
    // of the clicks.
    auto indices = getSelectedRowIndices();
    indices.sort();

    juce::Array<juce::ValueTree> samples;
    for (const auto i : indices)
        if (juce::isPositiveAndBelow (i, rows.size()))
            samples.add (rows.getReference (i));
    return samples;
}

void OBSampleEditorSampleListBox::updateSelectedSamples()
{
    // Not sorted, unlike in getSelectedSamples: the first index decides which sample the fields
    // show.
    const auto indices = getSelectedRowIndices();

    if (viewMode == OBSampleEditorMenuBar::tableView)
    {
        // The hidden view is kept in step, so the selection is still there after a change of view.
        getStage().setSelectedRegions (indices, false);
    }
    else
    {
        juce::SparseSet<int> set;
        for (const auto i : indices)
            set.addRange ({ i, i + 1 });
        table.setSelectedRows (set, juce::dontSendNotification);
    }

    juce::Array<juce::ValueTree> samples;
    for (const auto i : indices)
        if (juce::isPositiveAndBelow (i, rows.size()))
            samples.add (rows.getReference (i));

    // Each group is asked in turn until one knows the sample. The sound stays null if none does,
    // and the details then show no waveform for it.
    OBSamplerSound::Ptr sound;
    if (! indices.isEmpty() && juce::isPositiveAndBelow (indices.getFirst(), rows.size()))
    {
        const auto& first = rows.getReference (indices.getFirst());
        for (auto* group : instrument->getGroups())
            if ((sound = group->getSoundForSample (first)) != nullptr)
                break;
    }

    if (samples.isEmpty())
    {
        details.clear();
        mapperBox.regionEditBar.clear();
        // Emptied before the marks are updated, since those are computed from this list.
        mapperBox.selectedSamples.clear();
        mapperBox.updateRootNoteMarks();
    }
    else
    {
        details.setSamples (samples, sound);
        // Also what keepSelectedSamples uses after a rebuild to find the same samples again at
        // their new rows.
        mapperBox.selectedSamples = samples;
        mapperBox.regionEditBar.setSamples (samples);
        mapperBox.updateRootNoteMarks();
    }

    menuBar.selectedCount = samples.size();
}

juce::ValueTree OBSampleEditorSampleListBox::groupAt (int ordinal) const
{
    // The ordinal counts children of the group type alone. Callers check the result with isValid,
    // as a selected group may have been removed in the meantime.
    return getChildOfTypeAtIndex (instrument->getCachedGroupsTree(), id::group, ordinal);
}

//==============================================================================
void OBSampleEditorSampleListBox::addSample()
{
    if (selectedGroups.isEmpty())
        return;

    auto group = groupAt (selectedGroups.getFirst());
    if (! group.isValid())
        return;

    // The name is set before the sample joins the tree, without the undo manager, so that adding
    // the sample is a single undoable change. The new row comes from the callback for added
    // children.
    juce::ValueTree sample (id::sample);
    sample.setProperty (id::name, "New Sample", nullptr);
    group.appendChild (sample, undoManager);
}

juce::String OBSampleEditorSampleListBox::deleteQuestion (int numSamples)
{
    // Gives "this sample" for one and, for example, "these 3 samples" for more.
    return juce::String ("Are you sure you want to delete\n ")
         + (numSamples == 1 ? juce::String ("this sample") : "these " + juce::String (numSamples) + " samples") + "?";
}

void OBSampleEditorSampleListBox::deleteSelectedSamples()
{
    // Collected before the question is put, so the number in the text and the samples handed over
    // for removal agree.
    const auto samples = getSelectedSamples();
    if (samples.isEmpty())
        return;

    OBSampleEditorGroupListBox::askToRemove (*modalManager, deleteQuestion (samples.size()), samples, undoManager, this,
                                             [this] { clearSelections(); });
}

void OBSampleEditorSampleListBox::copySelectedSamples()
{
    clipboard = getSelectedSamples();
    menuBar.clipboardCount = clipboard.size();

    copiedFiles.remember (clipboard, sampleFileResolver());
}

OBCopiedSampleFiles::Resolver OBSampleEditorSampleListBox::sampleFileResolver() const
{
    // Without a file manager an empty resolver is returned, for copying and pasting alike.
    return fileManager != nullptr ? fileManager->getPathResolver() : OBCopiedSampleFiles::Resolver();
}

void OBSampleEditorSampleListBox::pasteSamples()
{
    // The anchor below is a row number, so a waiting rebuild has to be done first.
    updateRowsNow();
    if (selectedGroups.isEmpty())
        return;

    // Pasting goes to the last selected group, whereas adding and dropping go to the first.
    auto target = groupAt (selectedGroups.getLast());
    if (! target.isValid())
    {
        logMissingGroup (selectedGroups.getLast());
        return;
    }

    // -1 stands for no selection. The table gives its topmost selected row, the mapper the region
    // that is first in its selection.
    int anchor = -1;
    if (viewMode == OBSampleEditorMenuBar::tableView)
    {
        const auto selection = table.getSelectedRows();
        if (! selection.isEmpty())
            anchor = selection.getRange (0).getStart();
    }
    else if (! getStage().getSelection().isEmpty())
    {
        anchor = getStage().getSelection().getFirst();
    }

    // With one group shown the copies go, in clipboard order, before the
    // sample at the anchor row. They are placed by where that sample is
    // among the group's children, not by its row number: the group holds
    // its effects beside its samples, and the rows are only rebuilt after
    // the paste.
    juce::ValueTree before;
    // With several groups shown the anchor could belong to a group other than the target, so
    // before stays invalid and the copies go to the end.
    if (selectedGroups.size() == 1 && anchor != -1 && ! rows.isEmpty())
        before = rows[juce::jmin (anchor, rows.size() - 1)];

    // Entries are live samples: each is copied as it is now.
    const auto entries = clipboard;
    const auto resolve = sampleFileResolver();
    for (const auto& entry : entries)
    {
        // A tree can have just one parent, so the clipboard's sample itself cannot be added again;
        // a fresh copy also allows repeated pasting.
        auto copy = entry.createCopy();
        copiedFiles.keepIn (copy, resolve);
        // The position is looked up anew for each copy because every insertion pushes before down
        // by one. With before at child 2, the first copy takes 2 and the second 3, which keeps the
        // clipboard's order. Index -1 appends.
        target.addChild (copy, before.isValid() ? target.indexOf (before) : -1, undoManager);
    }
}

void OBSampleEditorSampleListBox::selectAll()
{
    juce::Array<int> all;
    for (int i = 0; i < getStage().getNumRegionComponents(); ++i)
        all.add (i);

    getStage().setSelectedRegions (all, true);

    // The table view shows its own rows: they follow too.
    if (viewMode == OBSampleEditorMenuBar::tableView && ! rows.isEmpty())
        table.selectRangeOfRows (0, rows.size() - 1, true);
}

//==============================================================================
juce::String OBSampleEditorSampleListBox::noteName (int note)
{
    if (! juce::isPositiveAndBelow (note, 128))
        return {};
    // Octaves are numbered from -2: note 60 takes the first of the twelve names with octave 3, and
    // note 127 the eighth with octave 8.
    return juce::String (noteNames[(size_t) (note % 12)]) + juce::String (note / 12 - 2);
}

int OBSampleEditorSampleListBox::readNote (const juce::ValueTree& sample, const juce::Identifier& property, int fallback)
{
    // A note the sample lacks comes from its group, as the engine reads it.
    const auto value = OBPresetValues::findInherited (sample, property);
    // Read as text even when stored as a number, so one parser serves both forms. The result is
    // not limited to 0 to 127 here; noteName and updateRootNoteMarks test for that themselves.
    return value.isVoid() ? fallback : parseNoteNumber (value.toString());
}

int OBSampleEditorSampleListBox::readVelocity (const juce::ValueTree& sample, const juce::Identifier& property, int fallback)
{
    const auto value = OBPresetValues::findInherited (sample, property);
    // Velocities have no names, so a plain conversion is enough.
    return value.isVoid() ? fallback : (int) value;
}

juce::String OBSampleEditorSampleListBox::getCellText (int row, int columnId)
{
    // Painting uses cellText directly and so does not rebuild the rows in the middle of drawing
    // the table.
    updateRowsNow();
    return cellText (row, columnId);
}

juce::String OBSampleEditorSampleListBox::cellText (int row, int columnId) const
{
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return {};

    const auto& sample = rows.getReference (row);
    const auto noteText = [] (int note) { return noteName (note) + " (" + juce::String (note) + ")"; };

    switch (columnId)
    {
        // A sample without a path is called by its row number, counted from 0, so this text
        // changes when the row moves.
        case 1: return sample.hasProperty (id::path) ? sample[id::path].toString() : "Sample " + juce::String (row);
        // A root note set nowhere is shown as "--", while missing key and velocity limits show the
        // full range of 0 to 127 that the mapper also draws.
        case 2: return OBPresetValues::findInherited (sample, id::rootNote).isVoid()
                         ? "--" : noteText (readNote (sample, id::rootNote, 0));
        case 3: return noteText (readNote (sample, id::loNote, 0));
        case 4: return noteText (readNote (sample, id::hiNote, 127));
        case 5: return juce::String (readVelocity (sample, id::loVel, 0));
        case 6: return juce::String (readVelocity (sample, id::hiVel, 127));
        default: return {};
    }
}

bool OBSampleEditorSampleListBox::isMapperDragInProgress() const
{
    // The true includes child components, because a drag holds the button on a region and not on
    // the mapper itself.
    return mapperBox.mapper.isMouseButtonDown (true);
}

//==============================================================================
void OBSampleEditorSampleListBox::resized()
{
    menuBar.setBounds (0, 0, getWidth(), OBSampleEditorMenuBar::barHeight);

    // Just the visible view is laid out, which is why viewModeChanged calls this after a switch.
    juce::Component* view = viewMode == OBSampleEditorMenuBar::tableView ? static_cast<juce::Component*> (&table)
                                                                          : static_cast<juce::Component*> (&mapperBox);
    juce::Component* items[] = { view, &resizerBar, &details };
    layout.layOutComponents (items, 3, 0, OBSampleEditorMenuBar::barHeight, getWidth(),
                             getHeight() - OBSampleEditorMenuBar::barHeight, true, true);
}

bool OBSampleEditorSampleListBox::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::deleteKey) || key.isKeyCode (juce::KeyPress::backspaceKey))
    {
        deleteSelectedSamples();
        return true;
    }

    // The command modifier is Ctrl on Windows and Linux and Cmd on macOS. The key code is put in
    // upper case, so either letter case matches.
    if (key.getModifiers().isCommandDown())
    {
        const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
        if (code == 'C')
        {
            copySelectedSamples();
            return true;
        }
        if (code == 'V')
        {
            pasteSamples();
            return true;
        }
        // The edit menu shows Ctrl+A for "Select All": the mapper view has no
        // key handling of its own (the table takes it itself when it has the
        // focus).
        if (code == 'A')
        {
            selectAll();
            return true;
        }
    }

    return false;
}

int OBSampleEditorSampleListBox::getNumRows()
{
    // Returns the rows as they stand without asking for a rebuild, since the table calls it from
    // updateContent in the middle of one.
    return rows.size();
}

void OBSampleEditorSampleListBox::paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected)
{
    OBSampleEditorGroupListBox::paintRowBackground (g, table, row, width, height, selected);
}

void OBSampleEditorSampleListBox::paintCell (juce::Graphics& g, int row, int columnId, int width, int height,
                                             bool selected)
{
    g.setColour (selected ? juce::Colour (OBSampleEditorGroupListBox::selectedTextColour)
                          : table.findColour (juce::ListBox::textColourId));
    g.setFont ((float) height * 0.7f);
    g.drawText (cellText (row, columnId), 5, 0, width - 10, height, juce::Justification::centredLeft, true);
    // Draws a one-pixel line in the background colour at the right edge to separate the columns.
    g.setColour (table.findColour (juce::ListBox::backgroundColourId));
    g.fillRect (width - 1, 0, 1, height);
}

void OBSampleEditorSampleListBox::backgroundClicked (const juce::MouseEvent&)
{
    clearSelections();
}

void OBSampleEditorSampleListBox::selectedRowsChanged (int)
{
    // In the mapper view the table merely follows, so its changes must not be sent back as a new
    // selection.
    if (viewMode == OBSampleEditorMenuBar::tableView)
        updateSelectedSamples();
}

void OBSampleEditorSampleListBox::deleteKeyPressed (int)
{
    deleteSelectedSamples();
}

void OBSampleEditorSampleListBox::menuItemSelected (OBSampleEditorMenuBar*, int, int itemId)
{
    switch (itemId)
    {
        case OBSampleEditorMenuBar::addItem:       addSample(); break;
        case OBSampleEditorMenuBar::deleteItem:    deleteSelectedSamples(); break;
        case OBSampleEditorMenuBar::copyItem:      copySelectedSamples(); break;
        case OBSampleEditorMenuBar::pasteItem:     pasteSamples(); break;
        case OBSampleEditorMenuBar::selectAllItem: selectAll(); break;
        default: break;
    }
}

void OBSampleEditorSampleListBox::viewModeChanged (OBSampleEditorMenuBar*, int mode)
{
    if (mode == viewMode)
        return;

    // Set before resized, which uses it to choose the view to lay out.
    viewMode = mode;
    table.setVisible (mode == OBSampleEditorMenuBar::tableView);
    mapperBox.setVisible (mode == OBSampleEditorMenuBar::mapperView);
    resized();
}

//==============================================================================
bool OBSampleEditorSampleListBox::isSampleFileName (const juce::String& path)
{
    const auto name = path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
    // A file called just "wav" must not pass. When the dot is missing, fromLastOccurrenceOf
    // returns the whole name, which would then look like a valid extension.
    if (! name.containsChar ('.'))
        return false;
    // Lower case first, so that "KICK.WAV" is accepted as well.
    const auto extension = OBAsciiCase::toLower (name.fromLastOccurrenceOf (".", false, false));
    return extension == "wav" || extension == "aif" || extension == "aiff";
}

bool OBSampleEditorSampleListBox::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& f : OBDroppedFiles::localPaths (files))
        if (isSampleFileName (f))
            return true;
    return false;
}

void OBSampleEditorSampleListBox::filesDropped (const juce::StringArray& files, int, int)
{
    if (selectedGroups.isEmpty())
        return;

    auto target = groupAt (selectedGroups.getFirst());
    if (! target.isValid())
        return;

    for (const auto& f : OBDroppedFiles::localPaths (files))
    {
        if (! isSampleFileName (f))
            continue;

        juce::ValueTree sample (id::sample);
        // Set before the sample joins the tree, so listeners see it with its path and undo removes
        // it in one change.
        sample.setProperty (id::path, f, nullptr);
        target.appendChild (sample, undoManager);

        // Asked for after the sample is in the tree, once for each file added.
        if (fileManager != nullptr)
            fileManager->beginSampleLoad();
    }
}

//==============================================================================
void OBSampleEditorSampleListBox::onMessageThread (std::function<void()> action)
{
    // On the message thread the action runs at once, so the display is up to date before the call
    // that changed the tree returns.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        action();
        return;
    }

    // The lambda holds its own copy of the pointer to the flag, so the flag can still be read
    // after this object is gone. The destructor sets it to false, and a call still waiting then
    // does nothing.
    juce::MessageManager::callAsync ([living = alive, action = std::move (action)]
                                     {
                                         if (*living)
                                             action();
                                     });
}

void OBSampleEditorSampleListBox::samplePropertyChanged (juce::ValueTree sample, const juce::Identifier& property)
{
    // A waiting rebuild comes first, or the row found below could belong to the old list.
    updateRowsNow();
    details.valueTreePropertyChanged (sample, property);
    mapperBox.regionEditBar.valueTreePropertyChanged (sample, property);

    if (property == id::rootNote)
        mapperBox.updateRootNoteMarks();

    // Samples of groups that are not shown have no row. The fields and the marks have been
    // refreshed by then, as they do not depend on one.
    const auto row = rows.indexOf (sample);
    if (row < 0)
        return;

    if (viewMode == OBSampleEditorMenuBar::tableView)
    {
        if (row < table.getNumRows())
            table.repaintRow (row);
    }
    else
    {
        mapperBox.updateRegion (row);
    }
}

void OBSampleEditorSampleListBox::valueTreePropertyChanged (juce::ValueTree& element, const juce::Identifier& property)
{
    if (! element.hasType (id::sample))
        return;

    // The tree is copied into the lambda because the reference is valid only during this callback;
    // the copy still refers to the same sample.
    onMessageThread ([this, sample = element, property] { samplePropertyChanged (sample, property); });
}

void OBSampleEditorSampleListBox::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    // Not filtered by type: any child added below the groups, an effect for instance, leads to a
    // rebuild, and merging the requests keeps that cheap.
    onMessageThread ([this] { rowsChanged(); });
}

void OBSampleEditorSampleListBox::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    onMessageThread ([this] { rowsChanged(); });
}

//==============================================================================
int OBSampleEditorSampleListBox::getNumRegions()
{
    return rows.size();
}

OBSampleEditorRegion OBSampleEditorSampleListBox::getRegion (int index)
{
    OBSampleEditorRegion region;

    if (! juce::isPositiveAndBelow (index, rows.size()))
    {
        // An index past the rows gives a region with all four limits at 0 and not an error.
        region.velocityLow = region.velocityHigh = region.noteLow = region.noteHigh = 0;
        return region;
    }

    const auto& sample = rows.getReference (index);
    if (sample.hasProperty (id::path))
    {
        const auto path = sample[id::path].toString();
        const auto fileName = path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
        // Only the last extension is dropped: "kit/kick.v2.wav" becomes "kick.v2".
        region.name = fileName.containsChar ('.') ? fileName.upToLastOccurrenceOf (".", false, false) : fileName;
    }

    region.noteLow = readNote (sample, id::loNote, 0);
    // A high end below the low end is raised to it for display, so 72 to 60 is drawn as 72 to 72.
    // The sample keeps its own values.
    region.noteHigh = juce::jmax (region.noteLow, readNote (sample, id::hiNote, 127));
    region.velocityLow = readVelocity (sample, id::loVel, 0);
    region.velocityHigh = juce::jmax (region.velocityLow, readVelocity (sample, id::hiVel, 127));
    return region;
}

void OBSampleEditorSampleListBox::regionResized (int index, OBSampleEditorRegion region)
{
    if (! juce::isPositiveAndBelow (index, rows.size()))
        return;

    // One drag, one undo step: the transaction opens on the first move after
    // a press; a resize made without the mouse is a step of its own.
    if (pressWatcher.pressed || ! isMapperDragInProgress())
    {
        // Cleared so that the later moves of the same drag fall into the step opened here. A
        // gesture left from the drag before is closed first.
        pressWatcher.pressed = false;
        endMapperDrag();
        // The instrument's gesture is used while the mouse is down and the edits go to its own
        // undo manager; mapperDragHeld records that it has to be ended. Otherwise a plain
        // transaction is opened.
        if (undoManager != nullptr && undoManager == &instrument->getUndoManager() && isMapperDragInProgress())
        {
            instrument->beginNamedControlGesture ("Resize sample");
            mapperDragHeld = true;
        }
        else if (undoManager != nullptr)
            undoManager->beginNewTransaction ("Resize sample");
    }

    // A copy of the handle and not a reference: each write below can run the property callback at
    // once, which may rebuild rows and leave a reference into them dangling. The four writes also
    // give the sample limits of its own where it had used those of its group.
    auto sample = rows.getReference (index);
    sample.setProperty (id::loNote, region.noteLow, undoManager);
    sample.setProperty (id::hiNote, region.noteHigh, undoManager);
    sample.setProperty (id::loVel, region.velocityLow, undoManager);
    sample.setProperty (id::hiVel, region.velocityHigh, undoManager);
}

void OBSampleEditorSampleListBox::endMapperDrag()
{
    // The flag is cleared as it is read, so a second call does nothing and each gesture begun here
    // is ended once.
    if (std::exchange (mapperDragHeld, false))
        instrument->endControlGesture();
}

void OBSampleEditorSampleListBox::updateRegionsNow()
{
    updateRowsNow();
}

void OBSampleEditorSampleListBox::regionSelectionChanged (int)
{
    // The counterpart of the test in selectedRowsChanged: in the table view the stage merely
    // follows the table.
    if (viewMode == OBSampleEditorMenuBar::mapperView)
        updateSelectedSamples();
}
