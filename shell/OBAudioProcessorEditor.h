#pragma once

#include <JuceHeader.h>
#include <functional>
#include <memory>

#include "engine/TaskRunner.h"
#include "files/OBFileManager.h"
#include "files/OBPresetDialogs.h"
#include "instrument_ui/OBLookAndFeel.h"
#include "shell/OBDisplayEventWatcher.h"
#include "shell/OBMainViewScreen.h"
#include "shell/OBModalManager.h"
#include "sample_editor/OBSampleEditor.h"

class OBAudioProcessor;
class OBInstrument;
class OBLibraryBrowser;
class OBVersionChecker;

// The views the editor switches between; the processor keeps the one shown
// so that a window opened again shows it.
enum class OBEditorView { main = 1, libraryBrowser = 2, sampleEditor = 3 };

// The content of the plug-in window and of the standalone window. It owns
// the three views (the main view, the library browser made on first use, the
// sample editor), the modal manager every dialog goes through and a share of
// the program's look-and-feel; it keeps the window's size and aspect ratio
// in step with the preset's design size, takes dropped files, runs the
// choosers for opening and saving presets, and on its first tick as the
// processor's active editor starts the update check and shows the first-run
// dialogs.
//
// Message thread only, except the update check, which runs on the editor's
// own task thread and hands its answer back through a posted message that
// holds the editor weakly.
class OBAudioProcessorEditor : public juce::AudioProcessorEditor,
                               public juce::ValueTree::Listener,
                               public juce::Timer,
                               public juce::FileDragAndDropTarget,
                               public juce::TextDragAndDropTarget,
                               public OBFileManager::Listener,
                               public OBPresetDialogs,
                               private juce::FocusChangeListener,
                               private juce::ChangeListener
{
public:
    // Holds the program's one look-and-feel, the framework's default while
    // it lives; every open editor shares it.
    class DefaultLookAndFeel
    {
    public:
        DefaultLookAndFeel();
        ~DefaultLookAndFeel();
        OBLookAndFeel lookAndFeel;
        OBAlertFieldFocus alertFieldFocus;
    };

    static constexpr int minimumWidth = 812, minimumHeight = 375;
    static constexpr int maximumWidth = 1920, maximumHeight = 1080;
    static constexpr int timerMs = 100;
    static constexpr int sampleEditorDefaultWidth = 1024, sampleEditorDefaultHeight = 768;
    static constexpr int sampleEditorMinimumWidth = 800, sampleEditorMinimumHeight = 600;
    static constexpr int updateDialogWidth = 500, updateDialogHeight = 280;
    static constexpr int welcomeWidth = 320, welcomeHeight = 300;
    static constexpr int libraryLocationWidth = 320, libraryLocationHeight = 240;
    static constexpr int codeViewerMargin = 40;
    static constexpr const char* openChooserTitle = "Select a preset file...";
    static constexpr const char* saveChooserTitle = "Choose a preset file name...";
    static constexpr const char* openPatterns = "*.obpreset;*.oblibrary;*.obbundle;*.zip";
    static constexpr const char* savePatterns = "*.obpreset";

    OBAudioProcessorEditor (OBAudioProcessor&, OBInstrument&);
    ~OBAudioProcessorEditor() override;

    //==============================================================================
    void setView (OBEditorView view, bool force);
    OBEditorView getView() const;
    void applyViewSize();
    void updateSizeConstraints();
    void fitHeightToDesignAspect();
    // Makes the editor smaller where the main display cannot hold it with
    // the frame of the window it is in, even below its smallest size (a
    // screen of 800 x 600, or 1280 x 720 at twice the size): the main view
    // keeps the design's aspect; the smallest size gives way as far. The
    // standalone window calls it once it holds the editor.
    void fitIntoMainDisplay();
    // The preset's design size: the `ui` element's width and height (812 x
    // 375 when missing, and always in the bare-bones layout).
    juce::Point<int> getDesignSize() const;
    // The aspect ratio the main view is locked to: the design's width over
    // its height, or 0 (free) when the design has none the size limits can hold.
    double getDesignAspectRatio() const;

    void refreshFromPreset() override;
    void showCodeViewer();
    void openPresetFile();
    void savePresetAs();
    // Where the save chooser starts: the current preset file as .obpreset,
    // or "<name>.obpreset" on the desktop (numbered when taken) when that
    // file's folder is gone, temporary or cannot be written (a library on a
    // read-only share or disc).
    juce::File makeSaveProposal() const;
    // Where the load chooser starts: the loaded preset's folder, else the
    // sample-library folder (the nearest folder of either that exists).
    juce::File makeLoadFolder() const;

    //==============================================================================
    // The dialogs the file manager asks for.
    void showMinVersionModal (const juce::String& minVersion) override;
    void showFindMissingSampleLibraryModal (const juce::URL& libraryAddress) override;
    void showSampleLoadingModal (bool reset) override;
    bool showYesNo (const juce::String& question, const juce::String& yesText, const juce::String& noText,
                    std::function<void (bool)> onAnswer) override;
    bool showLibraryPresetChooser (const juce::Array<juce::URL>& presets, const juce::URL& library) override;
    bool showMessage (const juce::String& text) override;
    bool showProductLibraryChooser (const juce::Array<OBDatabaseSampleLibrary>& libraries) override;

    void presetRebuilt() override;

    //==============================================================================
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    bool isInterestedInTextDrag (const juce::String& text) override;
    void textDropped (const juce::String& text, int x, int y) override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    // Whether the on-screen keyboard plays from the computer keyboard: read
    // from the settings when the editor is built, set by the preferences at
    // once when they change. The setting holds for every instance of the
    // process (they share the settings): an editor follows a change made in
    // another instance's preferences as well.
    void setRespondsToComputerKeyboard (bool shouldRespond);
    bool getRespondsToComputerKeyboard() const noexcept { return respondsToComputerKeyboard; }

    //==============================================================================
    OBModalManager& getModalManager() noexcept           { return modalManager; }
    OBMainViewScreen& getMainView() noexcept             { return mainView; }
    OBSampleEditor& getSampleEditor() noexcept           { return sampleEditor; }
    OBLibraryBrowser* getLibraryBrowser() const noexcept { return libraryBrowser.get(); }
    juce::TooltipWindow& getTooltipWindow() noexcept     { return tooltipWindow; }
    OBLookAndFeel& getLookAndFeelHolder() noexcept       { return lookAndFeel->lookAndFeel; }
    bool isKeepingDesignAspect() const noexcept          { return keepDesignAspect; }
    bool hasRunFirstTick() const noexcept                { return firstTickDone; }
    std::shared_ptr<OBVersionChecker> getVersionChecker() const { return versionChecker; }

    // Shows the update offer the version check found (on the message thread).
    void showUpdateOffer (const std::shared_ptr<OBVersionChecker>& offer);
    juce::ValueTree getUiTree() const                    { return uiTree; }

    // The main display's whole area, which a design size must fit into to
    // be taken; empty when no display is open. Tests set a stand-in for
    // every editor (an empty function puts the system's display back).
    static juce::Rectangle<int> getMainDisplayArea();
    static void setMainDisplayAreaForTesting (std::function<juce::Rectangle<int>()>);

    // The first tick's work, once this editor is the processor's active one.
    void timerCallback() override;

    // The picture behind everything, decoded once.
    static juce::Image getBackgroundImage();

private:
    // What the preset editor asks of the window.
    OBSampleEditor::EditorCommands makeSampleEditorCommands();

    bool isShowingLibraryBrowser() const;
    void setSizeIfChanged (int width, int height);
    // The size, made smaller where the main display cannot hold it.
    juce::Point<int> fitIntoMainDisplay (juce::Point<int> size) const;
    // Lowers the smallest size the window can be given to this size.
    void allowSmallerSize (juce::Point<int> size);

    // refreshFromPreset in two steps: the window's size for the preset's
    // design, then the main view's layout for it.
    void refreshSizeFromPreset();
    void refreshMainView();
    void layOutViews();
    // Gives the keyboard focus to a view that now covers the main view.
    void takeKeysInto (juce::Component& view);
    juce::Component* getCoveringView();
    void globalFocusChanged (juce::Component* focusedComponent) override;
    // The processor's settings changed (here or in another instance).
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void openDroppedOrChosen (const juce::File& file, bool offerInstall);
    void forgetRefusedDrag (const juce::ComponentPeer::DragInfo& drag);

    OBAudioProcessor& processor;
    OBInstrument& instrument;
    OBModalManager modalManager;
    juce::SharedResourcePointer<DefaultLookAndFeel> lookAndFeel;
    // One for every editor open in the process: a host's loop, like the
    // framework's own, reads the display only when its socket has data.
    juce::SharedResourcePointer<OBDisplayEventWatcher> displayEventWatcher;
    juce::TooltipWindow tooltipWindow { this };
    OBMainViewScreen mainView;
    std::unique_ptr<OBLibraryBrowser> libraryBrowser;
    // The last control of the covering view that held the keys (a text
    // field's own editor aside): a text field that closes gives them back.
    juce::Component::SafePointer<juce::Component> keysInCoveringView;
    OBSampleEditor sampleEditor;
    TaskRunner taskRunner { {} };
    std::shared_ptr<OBVersionChecker> versionChecker;
    juce::ValueTree uiTree;
    bool keepDesignAspect = true;
    bool respondsToComputerKeyboard = true;
    bool firstTickDone = false;
    bool settlingFirstSize = false;   // the constructor: the views wait for the final size

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBAudioProcessorEditor)
};
