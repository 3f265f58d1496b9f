#pragma once

#include <JuceHeader.h>

#include "sample_editor/OBCopiedSampleFiles.h"
#include "sample_editor/OBSampleEditorMenuBar.h"

class OBInstrument;
class OBModalManager;

// The sample editor's list of the preset's groups: one row per `group`
// element of `groups`, several selectable; adds a group and deletes the
// selected ones after a question. Every edit goes through the undo manager;
// the engine follows the tree on its own.
//
// Message thread. Tree callbacks from another thread only post a refresh.
class OBSampleEditorGroupListBox : public juce::Component,
                                   public juce::TableListBoxModel,
                                   private juce::AsyncUpdater,
                                   public juce::ValueTree::Listener,
                                   public OBSampleEditorMenuBar::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void groupSelectionCleared() {}
        virtual void groupSelectionChanged (int lastRowSelected) {}
    };

    static constexpr juce::uint32 outlineColour = 0xFF808080;
    static constexpr juce::uint32 selectedRowColour = 0xFFADD8E6;
    static constexpr juce::uint32 selectedTextColour = 0xFF00008B;

    OBSampleEditorGroupListBox (OBModalManager& modalManager, OBInstrument& instrument, juce::UndoManager* undoManager);
    ~OBSampleEditorGroupListBox() override;

    void addListener (Listener* l)    { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    // Selected row numbers, ascending; a row number is a group's ordinal.
    juce::Array<int> getSelectedRowIndices() const;
    // Every row of a table selection, ascending (shared with the sample list).
    static juce::Array<int> rowsOf (const juce::SparseSet<int>& selection);
    // The selected `group` elements in tree order.
    juce::Array<juce::ValueTree> getSelectedGroups() const;

    // The question a delete of that many groups asks.
    static juce::String deleteQuestion (int numGroups);

    void addGroup();
    void deleteSelectedGroups();
    void selectAll();
    // Copy holds the selected groups; paste appends a copy of each as it is
    // then, samples included, after the last group.
    void copySelectedGroups();
    void pasteGroups();
    const juce::Array<juce::ValueTree>& getClipboard() const noexcept { return clipboard; }
    // Run after a paste added samples, so that their audio gets loaded.
    std::function<void()> onSamplesAdded;
    // The open preset's sample paths to their files, so that groups pasted
    // into another preset keep their samples' files (none: paths as they are).
    OBCopiedSampleFiles::Resolver resolveSampleFile;

    // The row's texts as painted (column 1 "ID", 2 "Group").
    juce::String getCellText (int row, int columnId) const;

    // Asks the question (300 x 110, over the dialogs shown); on "Yes"
    // removes each element that still has a parent through the undo
    // manager, then runs `afterwards` if `owner` is still there. Shared with
    // the sample list.
    static void askToRemove (OBModalManager&, const juce::String& question, const juce::Array<juce::ValueTree>& elements,
                             juce::UndoManager*, juce::Component* owner, std::function<void()> afterwards);

    // Row backgrounds shared with the sample list.
    static void paintRowBackground (juce::Graphics&, const juce::Component& list, int row, int width, int height,
                                    bool selected);

    juce::TableListBox& getTable() noexcept { return table; }
    OBSampleEditorMenuBar& getMenuBar() noexcept { return menuBar; }

    void resized() override;
    // The edit menu's keys: Ctrl+C and Ctrl+V copy and paste groups, Delete
    // and Backspace delete the selected ones (after the question), Ctrl+A
    // selects all.
    bool keyPressed (const juce::KeyPress&) override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;

    void menuItemSelected (OBSampleEditorMenuBar*, int barType, int itemId) override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

private:
    void refreshContent();
    void tellSelection (int lastRowSelected);
    void handleAsyncUpdate() override;

    juce::ListenerList<Listener> listeners;
    OBModalManager* modalManager;
    OBInstrument* instrument;
    juce::TableListBox table;
    OBSampleEditorMenuBar menuBar { OBSampleEditorMenuBar::groupsBar };
    juce::UndoManager* undoManager;
    juce::Array<juce::ValueTree> clipboard;
    OBCopiedSampleFiles copiedFiles;
    // Set while the table follows a change of the tree: a selection it cuts
    // short then is told once, after the change, not at every row removed.
    bool followingTree = false;
    int pendingLastRow = -1;
    // Cleared when destruction begins; a refresh posted from another thread
    // holds a share of it and runs only while it is still set.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSampleEditorGroupListBox)
};
