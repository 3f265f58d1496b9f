#pragma once

#include <JuceHeader.h>

#include "sample_editor/OBCopiedSampleFiles.h"
#include "sample_editor/OBSampleEditorMenuBar.h"
#include "sample_editor/OBSampleEditorRegionEditBar.h"
#include "sample_editor/OBSampleEditorSampleDetails.h"
#include "sample_editor/OBSampleEditorSampleMapper.h"

class OBFileManager;
class OBInstrument;
class OBModalManager;
class OBWaveCache;

// The region edit bar over the key-by-velocity mapper, which scrolls
// sideways in a viewport and is as wide as its keyboard.
class OBSampleEditorSampleMapperBox : public juce::Component
{
public:
    static constexpr int editBarHeight = 30;

    OBSampleEditorSampleMapperBox (juce::UndoManager* undoManager, juce::MidiKeyboardState& keyboardState);
    ~OBSampleEditorSampleMapperBox() override;

    // Marks the root notes of the selected samples on the mapper's keyboard.
    void updateRootNoteMarks();
    // Re-reads one region from the data source and repaints it.
    void updateRegion (int index);

    void resized() override;

    OBSampleEditorRegionEditBar regionEditBar;
    juce::Viewport viewport;
    OBSampleEditorSampleMapper mapper;
    juce::Array<juce::ValueTree> selectedSamples;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSampleEditorSampleMapperBox)
};

// The sample editor's samples of the selected groups, as a table or as the
// key-by-velocity mapper (with its edit bar), over the details of the
// selected samples. It keeps both views' selections in step, adds, deletes,
// copies and pastes samples, takes dropped audio files and is the mapper's
// data source. Every edit goes through the undo manager.
//
// Message thread. Tree changes arriving from another thread are posted to
// it, rows included, so paint never meets rows being rebuilt. Samples or
// groups added or removed mark the rows out of date: they are rebuilt once,
// when the message loop comes round or when anything asks for them first,
// so an edit that adds or removes many samples rebuilds them once, not once
// a sample.
class OBSampleEditorSampleListBox : public juce::Component,
                                    public juce::TableListBoxModel,
                                    private juce::AsyncUpdater,
                                    public juce::ValueTree::Listener,
                                    public OBSampleEditorMenuBar::Listener,
                                    public juce::FileDragAndDropTarget,
                                    public OBSampleEditorSampleMapperStage::DataSource
{
public:
    OBSampleEditorSampleListBox (OBModalManager& modalManager, juce::AudioFormatManager& formatManager,
                                 OBInstrument& instrument, OBWaveCache* sampleFileCache,
                                 juce::UndoManager* undoManager, OBFileManager* fileManager,
                                 juce::MidiKeyboardState& keyboardState);
    ~OBSampleEditorSampleListBox() override;

    // The ordinals (among the `group` children) of the groups to show.
    void setSelectedGroups (const juce::Array<int>& groupOrdinals);
    const juce::Array<int>& getSelectedGroups() const noexcept { return selectedGroups; }

    // In the table view the table's rows, ascending; in the mapper view the
    // stage's regions in its order.
    juce::Array<int> getSelectedRowIndices();
    juce::Array<juce::ValueTree> getSelectedSamples();
    const juce::Array<juce::ValueTree>& getRows() { updateRowsNow(); return rows; }
    // Rebuilds the rows now when samples came or went since they were built.
    void updateRowsNow();
    // How often the rows have been rebuilt.
    int getNumRowRebuilds() const noexcept { return numRowRebuilds; }
    const juce::Array<juce::ValueTree>& getClipboard() const noexcept { return clipboard; }
    int getViewMode() const noexcept { return viewMode; }

    void updateSelectedSamples();
    // Deselects every sample in both views: the table's rows and the stage's
    // regions, each telling the list, so the fields let go of them too.
    void clearSelections();

    void addSample();
    void deleteSelectedSamples();
    void copySelectedSamples();
    void pasteSamples();
    void selectAll();

    // The question a delete of that many samples asks.
    static juce::String deleteQuestion (int numSamples);
    // "C3" for 60, "C-2" for 0; empty outside 0..127.
    static juce::String noteName (int note);
    // A note attribute as a number: a note name is parsed; one the sample
    // lacks comes from its group or the `groups` element, as the engine
    // reads it, and the fallback when none has it.
    static int readNote (const juce::ValueTree& sample, const juce::Identifier& property, int fallback);
    // A velocity attribute the same way.
    static int readVelocity (const juce::ValueTree& sample, const juce::Identifier& property, int fallback);
    // The row's texts as painted (columns 1 to 6).
    juce::String getCellText (int row, int columnId);

    // True while a mouse button pressed on the mapper is held.
    bool isMapperDragInProgress() const;

    // The views, with rows up to date.
    juce::TableListBox& getTable() { updateRowsNow(); return table; }
    OBSampleEditorSampleMapperBox& getMapperBox() { updateRowsNow(); return mapperBox; }
    OBSampleEditorSampleMapperStage& getStage() { updateRowsNow(); return mapperBox.mapper.getStage(); }
    OBSampleEditorSampleDetails& getDetails() { updateRowsNow(); return details; }
    OBSampleEditorMenuBar& getMenuBar() noexcept { return menuBar; }

    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;
    void sortOrderChanged (int, bool) override {}

    void menuItemSelected (OBSampleEditorMenuBar*, int barType, int itemId) override;
    void viewModeChanged (OBSampleEditorMenuBar*, int viewMode) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

    int getNumRegions() override;
    OBSampleEditorRegion getRegion (int index) override;
    void regionResized (int index, OBSampleEditorRegion region) override;
    void regionSelectionChanged (int focusedIndex) override;
    void updateRegionsNow() override;

private:
    // Notes each press on the mapper, so that one drag opens one transaction,
    // and ends the drag's hold on the undo history when the button goes up.
    struct PressWatcher : public juce::MouseListener
    {
        void mouseDown (const juce::MouseEvent&) override
        {
            pressed = true;
            // Keys typed after a click on the mapper (Delete, Ctrl+C) reach the list.
            if (owner != nullptr)
                owner->grabKeyboardFocus();
        }

        void mouseUp (const juce::MouseEvent&) override
        {
            if (owner != nullptr)
                owner->endMapperDrag();
        }

        OBSampleEditorSampleListBox* owner = nullptr;
        bool pressed = false;
    };

    // A drag in the mapper holds the instrument's control gesture from its
    // first move to the button's release: host automation and controllers
    // meanwhile go into the drag's step instead of parting it.
    void endMapperDrag();
    bool mapperDragHeld = false;

    // The ordinal-th `group` element of `groups` (invalid when there is none).
    juce::ValueTree groupAt (int ordinal) const;
    void rebuildRows();
    // Samples came or went: the rows are rebuilt soon (see updateRowsNow).
    void rowsChanged();
    void handleAsyncUpdate() override;
    // The cell's text from the rows as they are (paint never rebuilds them).
    juce::String cellText (int row, int columnId) const;
    // After the rows change, the selection keeps to the samples it held
    // (their rows may have moved) and lets go of those that have gone.
    void keepSelectedSamples();
    void samplePropertyChanged (juce::ValueTree sample, const juce::Identifier& property);
    // Runs at once on the message thread, else posted there (and skipped
    // when the list is gone by then).
    void onMessageThread (std::function<void()> action);
    static bool isSampleFileName (const juce::String& path);
    OBCopiedSampleFiles::Resolver sampleFileResolver() const;

    juce::Array<int> selectedGroups;
    juce::Array<juce::ValueTree> rows;
    bool rowsPending = false;
    int numRowRebuilds = 0;
    OBModalManager* modalManager;
    OBFileManager* fileManager;
    OBInstrument* instrument;
    juce::UndoManager* undoManager;
    juce::Array<juce::ValueTree> clipboard;
    OBCopiedSampleFiles copiedFiles;
    int viewMode = OBSampleEditorMenuBar::mapperView;
    OBSampleEditorSampleDetails details;
    juce::TableListBox table;
    OBSampleEditorSampleMapperBox mapperBox;
    juce::StretchableLayoutManager layout;
    juce::StretchableLayoutResizerBar resizerBar { &layout, 1, false };
    OBSampleEditorMenuBar menuBar { OBSampleEditorMenuBar::samplesBar };
    PressWatcher pressWatcher;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSampleEditorSampleListBox)
};
