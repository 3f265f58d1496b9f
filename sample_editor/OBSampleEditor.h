#pragma once

#include <JuceHeader.h>

#include <functional>

#include "instrument_ui/OBLabel.h"
#include "sample_editor/OBSampleEditorGroupListBox.h"
#include "sample_editor/OBSampleEditorSampleListBox.h"
#include "shell/OBOutlineButton.h"

class OBAudioProcessor;
class OBAudioProcessorEditor;
class OBModalManager;

// The "PRESET EDITOR" view of the editor window: a header with the back,
// file, undo and redo buttons over the group list and the sample list. It
// closes the undo manager's transaction every 500 ms (shown or not), so all
// edits between two ticks undo together, and remembers its size in the
// global settings while it is shown.
//
// Message thread only.
class OBSampleEditor : public juce::Component,
                       public juce::Button::Listener,
                       public OBSampleEditorGroupListBox::Listener,
                       public juce::Timer
{
public:
    // What the panel asks of the window it lives in. Any may be left empty:
    // the command then does nothing.
    struct EditorCommands
    {
        // The window's view switch (1 = main view, 3 = this panel); the flag
        // forces a rebuild of the view.
        std::function<void (int view, bool force)> setView;
        std::function<void()> openPresetFile;
        std::function<void()> savePresetAs;
        std::function<void()> showCodeViewer;
        // Opens the sequence manager's dialog; see showSequenceManager().
        std::function<void()> showSequenceManager;
        // Sets the window's bounds; left empty, the panel's parent is resized.
        std::function<void (juce::Rectangle<int>)> setEditorBounds;
    };

    static constexpr const char* widthKey = "sampleEditorWidth";
    static constexpr const char* heightKey = "sampleEditorHeight";
    static constexpr int defaultWidth = 1024, defaultHeight = 768;
    static constexpr int minimumWidth = 800, minimumHeight = 600;
    static constexpr int resetWidth = 1024, resetHeight = 668;
    static constexpr int headerHeight = 46;
    static constexpr int tickMilliseconds = 500;
    static constexpr int sequenceManagerWidth = 400, sequenceManagerHeight = 210;

    enum FileMenuId
    {
        newItem = 1,
        loadItem = 2,
        saveItem = 3,
        resetWindowSizeItem = 4,
        showXmlItem = 5,
        sequenceManagerItem = 6
    };

    OBSampleEditor (OBAudioProcessor&, OBAudioProcessorEditor&, OBModalManager&, EditorCommands = {});
    // Without an editor window (tools, tests): only the commands reach out.
    OBSampleEditor (OBAudioProcessor&, OBModalManager&, EditorCommands);
    ~OBSampleEditor() override;

    // Clears the mapper's selection, reloads the group list and selects its
    // first group. Called when the view is shown and after a preset change.
    void refresh();

    // The window size this view opens at: the remembered size (1024 x 768
    // before anything was stored), at least 800 x 600.
    static juce::Point<int> getRememberedSize (const juce::PropertiesFile* settings);

    // The window gives this view a smaller size than the remembered one when
    // the display cannot hold that: the size given is not stored, so the
    // remembered one comes back on a display that holds it. Only a size the
    // view then takes otherwise is stored.
    void takeSizeWithoutStoring (juce::Point<int> size) noexcept;

    static juce::PopupMenu buildFileMenu();
    void showFileMenu();
    void handleFileMenuResult (int itemId);

    OBSampleEditorGroupListBox& getGroupList() noexcept { return groupList; }
    OBSampleEditorSampleListBox& getSampleList() noexcept { return sampleList; }

    void resized() override;
    void paint (juce::Graphics&) override;
    // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo, as the two buttons do.
    bool keyPressed (const juce::KeyPress&) override;
    void buttonClicked (juce::Button*) override;
    void groupSelectionCleared() override;
    void groupSelectionChanged (int lastRowSelected) override;
    void timerCallback() override;

    juce::ImageButton backButton;
    OBOutlineButton fileButton { "FILE..." };
    juce::ImageButton undoButton, redoButton;
    OBLabel title { {}, "PRESET EDITOR" };

private:
    OBSampleEditor (OBAudioProcessor&, OBAudioProcessorEditor*, OBModalManager&, EditorCommands);

    void saveWindowSize();
    // The undo and redo buttons' work: the step, then the sample load that
    // gives the samples it brought back their audio.
    void undoStep();
    void redoStep();
    // The sequence manager's dialog (400 x 210, over the dialogs shown) is
    // opened by the window's command until this panel can build it itself.
    void showSequenceManager();

    OBAudioProcessor* processor;
    OBAudioProcessorEditor* editor;
    OBModalManager* modalManager;
    EditorCommands commands;
    int lastStoredWidth = 0, lastStoredHeight = 0;
    juce::StretchableLayoutManager layout;
    juce::StretchableLayoutResizerBar resizerBar { &layout, 1, true };
    OBSampleEditorGroupListBox groupList;
    OBSampleEditorSampleListBox sampleList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSampleEditor)
};
