#pragma once

#include <JuceHeader.h>
#include <memory>

#include "files/OBFileManager.h"
#include "files/OBRecentFiles.h"
#include "instrument_ui/OBKeyboardColorRange.h"
#include "instrument_ui/OBMidiKeyboardComponent.h"
#include "instrument_ui/OBModWheelSlider.h"
#include "instrument_ui/OBPerformanceView.h"
#include "instrument_ui/OBPerformanceViewHost.h"
#include "instrument_ui/OBPitchBendSlider.h"
#include "instrument_ui/OBVolumeMeter.h"
#include "library/OBDatabase.h"
#include "library/OBFilenameBox.h"
#include "processor/OBAudioProcessor.h"
#include "shell/OBLogoBox.h"
#include "shell/OBMainViewOptionsMenu.h"
#include "shell/OBNumericInput.h"
#include "store/OBOnlineManager.h"

class OBAudioProcessorEditor;
class OBInstrument;
class OBLookAndFeel;
class OBModalManager;
class OBSampleLoadingModal;
class OBTuningManager;

// The view a user plays with (the editor's view 1): a header with the logo,
// BROWSE, the preset's name box, VOLUME, a level meter, TUNE and FILE...;
// the preset's own panel in the middle; the wheels and the keyboard at the
// bottom. Behind the panel it paints the preset's background colour and
// picture.
//
// It follows the loaded preset through updateLayout (called by the editor
// after every load) and listens to the preset's `ui` and `groups` trees,
// whose `color` descendants carry the keyboard's colour ranges.
//
// Message thread only; a tree change that arrives on another thread is
// handled later on the message thread.
class OBMainViewScreen : public juce::Component,
                         public juce::Button::Listener,
                         public OBAudioProcessor::Listener,
                         public OBFileManager::Listener,
                         public OBNumericInput::Listener,
                         public OBOnlineManager::Listener,
                         public OBRecentFiles::Listener,
                         public juce::ValueTree::Listener,
                         public OBDatabase::Listener,
                         public OBPerformanceViewHost,
                         private juce::FocusChangeListener,
                         private juce::Slider::Listener,
                         private juce::AsyncUpdater
{
public:
    // The width from which TUNE and the wheels are shown.
    static constexpr int fullHeaderWidth = 812;
    static constexpr int headerHeight = 50;
    static constexpr double volumeMinimum = -100.0, volumeMaximum = 12.0;
    static constexpr double tuningMinimum = -36.0, tuningMaximum = 36.0;
    static constexpr juce::uint32 blackKeyColour = 0xff555555;
    static constexpr juce::uint32 presetMenuBackground = 0xcc000000;
    static constexpr int loadingWidth = 400, loadingHeight = 290;
    // The MIDI-learn kinds of the two header fields.
    static constexpr int volumeLearnKind = -2, tuningLearnKind = -1;

    OBMainViewScreen (OBAudioProcessor&, OBInstrument&, OBAudioProcessorEditor&, OBModalManager&, OBLookAndFeel&);
    ~OBMainViewScreen() override;

    // After a preset change: rebuilds the panel and brings the header, the
    // keyboard and the background up to the preset.
    void updateLayout();

    // Shows the loading dialog over the others; reset clears and restarts it.
    void showSampleLoadingModal (bool reset);

    void rebuildKeyboardColours();
    void updateBackgroundImage();

    // The options menu (FILE...) and its actions.
    void rebuildOptionsMenu();
    void handleMenuAction (int itemNumber);

    // The decibels a `volume` attribute holds: "-6dB" as -6 (limited to
    // -100..24), a plain number as a gain.
    static double volumeTextToDecibels (const juce::String& text);
    static double gainToDecibels (double gain);

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType) override;

    void buttonClicked (juce::Button*) override;

    void lowMemoryWarning() override;
    void midiLearnStateChanged() override;

    void downloadedFileReady (const juce::String&) override;
    void sampleLibraryDirectoryChanged (const juce::String&) override;
    void sampleLibraryLoadingBegins (const juce::String& text) override;
    void sampleLibraryLoadingFailed() override;
    void presetRebuilt() override;

    void numericInputValueChanged (OBNumericInput*, double newValue) override;
    void numericInputRightClicked (OBNumericInput*, const juce::MouseEvent&) override;
    // A drag of VOLUME or TUNE is a gesture for the host on the main volume
    // or tuning parameter.
    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    void loginSucceeded() override;
    void loggedOut() override;

    void recentFilesChanged() override;
    void favouritesChanged() override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;

    bool isForcingBarebones() const override { return forceBarebones; }
    juce::Point<int> getBackgroundOffset() const override { return backgroundOffset; }
    void setBackgroundOffset (juce::Point<int>) override;
    void showMidiLearnMenu (const juce::ValueTree& element, int controlKind) override;

    //==============================================================================
    OBPerformanceView& getPerformanceView() noexcept   { return performanceView; }
    // The keyboard, its mapped keys up to date.
    OBMidiKeyboardComponent& getKeyboard()             { updateKeyRangesNow(); return keyboard; }
    // Works out the mapped keys now when key ranges changed since last time.
    void updateKeyRangesNow();
    // How often the mapped keys have been worked out from the samples.
    int getNumKeyRangeRefreshes() const noexcept       { return numKeyRangeRefreshes; }
    OBNumericInput& getVolumeInput() noexcept          { return volumeInput; }
    OBNumericInput& getTuningInput() noexcept          { return tuningInput; }
    OBFilenameBox& getFileNameBox() noexcept           { return fileNameBox; }
    juce::TextButton& getFileButton() noexcept         { return fileButton; }
    juce::TextButton& getBrowseButton() noexcept       { return browseButton; }
    OBPitchBendSlider& getPitchBendWheel() noexcept    { return pitchBendWheel; }
    OBModWheelSlider& getModWheel() noexcept           { return modWheel; }
    OBVolumeMeter& getLevelMeter() noexcept            { return levelMeter; }
    OBLogoBox& getLogoBox() noexcept                   { return logoBox; }
    std::shared_ptr<OBSampleLoadingModal> getLoadingModal() const { return loadingModal; }
    juce::ValueTree getUiTree() const                  { return uiTree; }
    OBMainViewOptionsMenu& getOptionsMenu() noexcept   { return optionsMenu; }

    // The MIDI-learn menu of a control (kind 0), Global Tuning (-1) or
    // Global Volume (-2), and what its items do.
    juce::PopupMenu makeMidiLearnMenu (const juce::ValueTree& element, int controlKind) const;
    void handleMidiLearnChoice (const juce::ValueTree& element, int controlKind, int itemNumber);

    // The preset list the file-name button offers (empty when the library
    // has no list), with the current preset ticked and disabled.
    juce::PopupMenu makePresetListMenu() const;

    // Set only while a picture of the view without its background is taken.
    bool hideBackgroundImage = false;

private:
    bool keyRangesPending = false;
    int numKeyRangeRefreshes = 0;

    void handleTreeChange (juce::ValueTree tree, const juce::Identifier& property);
    // A sample's key range changed, or samples or groups came or went: the
    // mapped keys' colours follow, once for all the changes one edit makes
    // (on the next message, or when the keyboard is asked for first): the
    // mapped keys are worked out from every sample of the preset.
    void keyRangesChanged();
    void handleAsyncUpdate() override;
    void globalFocusChanged (juce::Component* focusedComponent) override;
    void visibilityChanged() override;
    void takeUnclaimedFocus();
    void listenToGroups();
    void updateFileNameBox();
    void stackLoadingModal();
    void presetListItemChosen (int itemNumber);
    void paintBackground (juce::Graphics&);

    OBAudioProcessor& processor;
    OBInstrument& instrument;
    OBTuningManager& tuningState;
    OBAudioProcessorEditor& editor;
    OBModalManager& modalManager;
    OBLookAndFeel& lookAndFeel;

    juce::Point<int> backgroundOffset;
    std::shared_ptr<OBSampleLoadingModal> loadingModal;
    OBLogoBox logoBox;
    OBFilenameBox fileNameBox;
    juce::TextButton browseButton;
    OBPerformanceView performanceView;
    OBMidiKeyboardComponent keyboard;
    OBPitchBendSlider pitchBendWheel;
    OBModWheelSlider modWheel;
    juce::TextButton fileButton;
    OBNumericInput volumeInput;
    OBVolumeMeter levelMeter;
    OBNumericInput tuningInput;
    struct MenuHost : public OBMainViewOptionsMenu::Host
    {
        explicit MenuHost (OBMainViewScreen& v) : view (v) {}
        void openPresetFile() override;
        void savePresetAs() override;
        void showCodeViewer() override;
        void setView (int view, bool forceClear) override;
        void toggleSampleEditor() override;
        bool isShowingBoundingBoxes() override;
        void setShowBoundingBoxes (bool) override;
        juce::Image renderView (float scale, bool withoutBackground) override;
        juce::Rectangle<int> getViewBounds() override;
        juce::Component& getFileButton() override;
        juce::Component& getViewComponent() override;

        OBMainViewScreen& view;
    };
    MenuHost menuHost { *this };
    OBMainViewOptionsMenu optionsMenu { processor, modalManager, menuHost };
    std::vector<OBKeyboardColorRange> keyboardColourRanges;
    juce::ValueTree uiTree, groupsTree;
    bool forceBarebones = false;

    juce::String backgroundImagePath;
    juce::MemoryBlock backgroundImageDigest;
    juce::Image backgroundImage, fadedBackground, blurredBackground;
    juce::File backgroundImageFile;   // where backgroundImagePath led


    JUCE_DECLARE_WEAK_REFERENCEABLE (OBMainViewScreen)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBMainViewScreen)
};
