#pragma once

#include <JuceHeader.h>
#include <functional>
#include "instrument_ui/OBLabel.h"
#include "shell/OBModal.h"
#include "sample_editor/OBSampleEditorMenuBar.h"

class OBAudioProcessor;

// The strip over the sequence list: the "EDIT" drop-down button and the
// "SEQUENCES" title. It builds the edit menu from the selected count its
// dialog writes, and hands every choice (0 when the menu was dismissed) to
// its listeners.
class OBSequenceManagerModalMenuBar : public juce::Component,
                                      public juce::Button::Listener
{
public:
    enum ItemIds
    {
        deleteItem = 102,
        selectAllItem = 105,
        importItem = 106
    };

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void menuBarItemChosen (OBSequenceManagerModalMenuBar& bar, int itemId) = 0;
    };

    static constexpr juce::uint32 barColour = 0xff393939;
    static constexpr juce::uint32 editButtonColour = 0xff6f6f6f;

    OBSequenceManagerModalMenuBar();
    ~OBSequenceManagerModalMenuBar() override;

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    // Written by the dialog whenever the selection changes.
    int numSelected = 0;

    // The edit menu for the current count (also what a click shows).
    juce::PopupMenu buildEditMenu() const;

    // Tells the listeners of a choice, as the shown menu does when it closes.
    void itemChosen (int itemId);

    OBSampleEditorMenuBarButton& getEditButton() noexcept { return editButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

private:
    OBLabel title;
    OBSampleEditorMenuBarButton editButton { "EDIT" };
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSequenceManagerModalMenuBar)
};

// The list of the loaded preset's note sequences (the `sequence` children of
// its `noteSequences` element): select, delete, and import a MIDI file as a
// new sequence. Every edit goes through the processor's undo manager, one
// transaction per import or deletion; the sequence players pick the changes
// up from the tree.
//
// The dialog follows the loaded preset's `noteSequences` element; a change
// made on another thread refreshes it later on the message thread (and not
// at all once the dialog is gone). Otherwise message thread only.
class OBSequenceManagerModal : public OBModal,
                               public juce::TableListBoxModel,
                               public OBSequenceManagerModalMenuBar::Listener,
                               private juce::ValueTree::Listener
{
public:
    static constexpr int defaultWidth = 400, defaultHeight = 210;
    static constexpr int deleteQuestionWidth = 300, deleteQuestionHeight = 110;

    static constexpr juce::uint32 selectedRowColour = 0xffadd8e6;
    static constexpr juce::uint32 selectedTextColour = 0xff00008b;
    static constexpr juce::uint32 outlineColour = 0xff808080;

    OBSequenceManagerModal (OBAudioProcessor& processor, OBModalManager& modalManager);
    ~OBSequenceManagerModal() override;

    // Reads the file and appends what it makes as the last sequence; a file
    // that cannot be imported shows its message and changes nothing.
    void importMidiFile (const juce::File& file, int quantisation);

    // Asks whether to delete the selected sequences, and does on Yes.
    void deleteSequence();

    // The edit menu's choices (also reached by the delete and select-all keys).
    void menuBarItemChosen (OBSequenceManagerModalMenuBar& bar, int itemId) override;

    juce::TableListBox& getTable() noexcept { return table; }
    OBSequenceManagerModalMenuBar& getMenuBar() noexcept { return menuBar; }

    // Opens the chooser for a MIDI file, then the import settings (item 106).
    void chooseMidiFileToImport();

    // What a cell shows: the row number, or the sequence's name.
    juce::String getCellText (int row, int column) const;

    //==============================================================================
    // The rows are the `sequence` elements alone, counted as the players count
    // them; other children of `noteSequences` are not listed.
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    void deleteKeyPressed (int lastRowSelected) override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The keys are the list's: arrows, Delete and Ctrl+A work from the start,
    // and when a dialog over this one goes and hands them to the panel.
    void modalShown() override;
    void focusGained (FocusChangeType) override;

private:
    void refresh();
    void refreshSoon();
    juce::ValueTree sequences() const;
    juce::ValueTree sequenceAt (int row) const;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeRedirected (juce::ValueTree&) override;

    OBAudioProcessor& processor;
    OBModalManager& modalManager;
    juce::UndoManager& undoManager;
    // The instrument's own handle: a listener on it follows every newly
    // loaded preset (a copy would go on showing the one replaced).
    juce::ValueTree& noteSequences;
    OBSequenceManagerModalMenuBar menuBar;
    juce::TableListBox table;

    // Made once on the message thread, so that other threads only copy it.
    juce::Component::SafePointer<OBSequenceManagerModal> selfPointer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSequenceManagerModal)
};

// Asks for the step a MIDI import snaps its notes to. OK hands the callback
// true and the chosen steps per quarter note (-1 for "No quantize"); Cancel
// hands it false and 0. A click on the backdrop closes it without a call.
class OBMidiImportSettingsModal : public OBModal,
                                  public juce::Button::Listener,
                                  public juce::TextEditor::Listener
{
public:
    using Callback = std::function<void (bool confirmed, int quantisation)>;

    static constexpr int defaultWidth = 300, defaultHeight = 190;

    explicit OBMidiImportSettingsModal (Callback callback);
    ~OBMidiImportSettingsModal() override;

    juce::ComboBox& getChoices() noexcept { return choices; }
    juce::Button& getOkButton() noexcept { return okButton; }
    juce::Button& getCancelButton() noexcept { return cancelButton; }

    void resized() override;
    void buttonClicked (juce::Button*) override;

private:
    OBLabel label;
    juce::ComboBox choices;
    juce::TextButton okButton { "OK" }, cancelButton { "Cancel" };
    Callback callback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBMidiImportSettingsModal)
};
