#include "shell/OBAudioProcessorEditor.h"
#include "model/OBAsciiCase.h"
#include "shell/OBSequenceManagerModal.h"

#include "engine/TuningError.h"
#include "files/OBDroppedFiles.h"
#include "files/OBFileReplace.h"
#include "files/OBLibraryManager.h"
#include "library/OBLibraryBrowser.h"
#include "model/OBIdentifiers.h"
#include "model/OBInstrument.h"
#include "model/OBPathHelpers.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBSettingsKeys.h"
#include "shell/OBChooseLibraryPresetModal.h"
#include "shell/OBChooser.h"
#include "shell/OBCodeViewerModal.h"
#include "shell/OBFindMissingSampleLibraryModal.h"
#include "shell/OBMinVersionModal.h"
#include "shell/OBSpecifySampleLibraryLocationModal.h"
#include "shell/OBWelcomeModal.h"
#include "store/OBVersionChecker.h"
#include "OBBinaryData.h"

#include <unistd.h>

namespace
{
    namespace id = OBIdentifiers;

    constexpr const char* welcomeShownKey = "welcomeScreenAlreadyShown";
    constexpr const char* sampleEditorWidthKey = "sampleEditorWidth";
    constexpr const char* sampleEditorHeightKey = "sampleEditorHeight";

    std::function<juce::Rectangle<int>()>& displayAreaForTesting()
    {
        static std::function<juce::Rectangle<int>()> function;
        return function;
    }

    juce::Rectangle<int> primaryDisplayArea()
    {
        // No display is open in headless runs and in some hosts.
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            return display->totalArea;
        return {};
    }

    bool hasExtension (const juce::File& file, std::initializer_list<const char*> extensions)
    {
        const auto ext = file.getFileExtension().trimCharactersAtStart (".");
        for (auto* e : extensions)
            if (OBAsciiCase::equal (ext, e))
                return true;
        return false;
    }

    bool isOpenableFile (const juce::File& file)
    {
        return hasExtension (file, { "obpreset", "oblibrary", "obbundle", "zip", "exs", "sfz" }) || file.isDirectory();
    }

    // Whether this process may make files in the folder: the system's own
    // answer, which also says no to root on a read-only share or disc (the
    // framework's File::hasWriteAccess says yes to root everywhere).
    bool isWritableFolder (const juce::File& folder)
    {
        return ::access (folder.getFullPathName().toRawUTF8(), W_OK) == 0;
    }

    // The message for a preset that could not be written to the file the
    // user chose, with the reason where the disk shows one. A name longer
    // than the disk takes is told without its path, which would push the
    // reason out of the message box.
    juce::String describeFailedSave (const juce::File& target)
    {
        const auto nameBytes = (int) target.getFileName().getNumBytesAsUTF8();
        if (nameBytes > OBFileReplace::longestNameBytes)
            return "The preset could not be saved: its name is too long (a file name takes at most "
                 + juce::String (OBFileReplace::longestNameBytes) + " bytes, this one has " + juce::String (nameBytes) + ").";

        const auto folder = target.getParentDirectory();
        juce::String reason;
        if (! folder.isDirectory())
            reason = ": its folder does not exist";
        else if (! isWritableFolder (folder))
            reason = ": its folder cannot be written (is it read-only?)";
        return "The preset could not be saved to " + target.getFullPathName() + reason + ".";
    }
}

//==============================================================================
OBAudioProcessorEditor::DefaultLookAndFeel::DefaultLookAndFeel()
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
}

OBAudioProcessorEditor::DefaultLookAndFeel::~DefaultLookAndFeel()
{
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

juce::Rectangle<int> OBAudioProcessorEditor::getMainDisplayArea()
{
    const auto& function = displayAreaForTesting();
    return function != nullptr ? function() : primaryDisplayArea();
}

void OBAudioProcessorEditor::setMainDisplayAreaForTesting (std::function<juce::Rectangle<int>()> function)
{
    displayAreaForTesting() = std::move (function);
}

juce::Image OBAudioProcessorEditor::getBackgroundImage()
{
    return juce::ImageCache::getFromMemory (OBBinaryData::OBEditorBackground_jpg, OBBinaryData::OBEditorBackground_jpgSize);
}

//==============================================================================
OBSampleEditor::EditorCommands OBAudioProcessorEditor::makeSampleEditorCommands()
{
    OBSampleEditor::EditorCommands commands;
    commands.setView = [this] (int view, bool force) { setView ((OBEditorView) view, force); };
    commands.openPresetFile = [this] { openPresetFile(); };
    commands.savePresetAs = [this] { savePresetAs(); };
    commands.showCodeViewer = [this] { showCodeViewer(); };
    commands.setEditorBounds = [this] (juce::Rectangle<int> bounds) { setSize (bounds.getWidth(), bounds.getHeight()); };
    commands.showSequenceManager = [this]
    {
        modalManager.showModal (std::make_shared<OBSequenceManagerModal> (processor, modalManager),
                                OBSequenceManagerModal::defaultWidth, OBSequenceManagerModal::defaultHeight, true);
    };
    return commands;
}

OBAudioProcessorEditor::OBAudioProcessorEditor (OBAudioProcessor& p, OBInstrument& i)
    : juce::AudioProcessorEditor (p), processor (p), instrument (i),
      mainView (p, i, *this, modalManager, lookAndFeel->lookAndFeel),
      sampleEditor (p, *this, modalManager, makeSampleEditorCommands()),
      respondsToComputerKeyboard (p.getOnscreenKeyboardRespondsToComputerKeyboard())
{
    // What the processor held before this editor laid anything out.
    const auto stored = processor.editorViewState;

    uiTree = instrument.getUiTree();

    addAndMakeVisible (mainView);
    addAndMakeVisible (tooltipWindow);
    addChildComponent (modalManager);

    if (processor.getActiveEditor() == nullptr)
        processor.getFileManager().setDialogs (this);

    {
        // The size the window opens at is settled first and the views are
        // laid out once, at that size: a first layout at the design size
        // would scroll the keyboard for a width it is not shown at.
        const juce::ScopedValueSetter<bool> settling (settlingFirstSize, true);
        sampleEditor.refresh();
        refreshSizeFromPreset();

        // A design size that cannot be taken (larger than the display, or not
        // above 0, or in an aspect no size within the limits has) would leave
        // a first window without any size: it opens at the smallest size
        // instead, in the design's aspect where it has one. A design smaller
        // than the smallest size both ways (1 x 1) grows in its aspect until
        // it reaches the smallest width or height: a window of a few pixels
        // shows nothing, and the corner that could make it larger is out of
        // reach.
        if (getWidth() <= 0 || getHeight() <= 0)
        {
            setSize (minimumWidth, minimumHeight);
            fitHeightToDesignAspect();
        }
        else if (getWidth() < minimumWidth && getHeight() < minimumHeight)
        {
            const auto scale = juce::jmin ((double) minimumWidth / getWidth(), (double) minimumHeight / getHeight());
            setSize (juce::roundToInt (getWidth() * scale), juce::roundToInt (getHeight() * scale));
        }

        setResizable (true, true);

        if (stored.width > 0 && stored.height > 0)
        {
            setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
            setSize (stored.width, stored.height);
        }
        else
        {
            // A first opening keeps the same limits from the start: without
            // them a host or window manager could shrink the window to a
            // sliver. A design size outside them stays as it is.
            setResizeLimits (juce::jmin (minimumWidth, getWidth()), juce::jmin (minimumHeight, getHeight()),
                             juce::jmax (maximumWidth, getWidth()), juce::jmax (maximumHeight, getHeight()));
        }

        // The view shown last may have a size of its own (the sample editor's).
        setView ((OBEditorView) processor.editorViewState.currentScreen, true);
    }
    layOutViews();
    refreshMainView();

    startTimer (timerMs);
    processor.getFileManager().addListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    if (auto* settings = processor.getUserSettings())
        settings->addChangeListener (this);
}

OBAudioProcessorEditor::~OBAudioProcessorEditor()
{
    stopTimer();
    if (auto* settings = processor.getUserSettings())
        settings->removeChangeListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    processor.getFileManager().removeListener (this);
    if (processor.getFileManager().getDialogs() == this)
        processor.getFileManager().setDialogs (nullptr);
    setLookAndFeel (nullptr);
    uiTree = {};
    // The update check may still hold the checker: let it end first, so the
    // dialog is never destroyed on the task thread.
    taskRunner.stopAndClear (TaskRunner::destructionTimeOutMilliseconds);
    versionChecker.reset();
    libraryBrowser.reset();
}

//==============================================================================
OBEditorView OBAudioProcessorEditor::getView() const
{
    return (OBEditorView) processor.editorViewState.currentScreen;
}

juce::Point<int> OBAudioProcessorEditor::getDesignSize() const
{
    if (mainView.isForcingBarebones())
        return { minimumWidth, minimumHeight };
    return { (int) uiTree.getProperty (id::width, minimumWidth), (int) uiTree.getProperty (id::height, minimumHeight) };
}

double OBAudioProcessorEditor::getDesignAspectRatio() const
{
    // A width or height of 0 or below gives no ratio; nor does one that no
    // size within the limits has (812 x 1, 10 x 400): locked to it, the
    // window could only be a strip a few pixels high or wide, whatever the
    // user drags it to.
    const auto design = getDesignSize();
    if (design.x <= 0 || design.y <= 0)
        return 0.0;
    const double ratio = (double) design.x / (double) design.y;
    const double widest = (double) maximumWidth / minimumHeight, narrowest = (double) minimumWidth / maximumHeight;
    return ratio >= narrowest && ratio <= widest ? ratio : 0.0;
}

bool OBAudioProcessorEditor::isShowingLibraryBrowser() const
{
    return libraryBrowser != nullptr && libraryBrowser->isVisible() && libraryBrowser->getParentComponent() == this;
}

void OBAudioProcessorEditor::setSizeIfChanged (int width, int height)
{
    if (width != getWidth() || height != getHeight())
        setSize (width, height);
}

juce::Point<int> OBAudioProcessorEditor::fitIntoMainDisplay (juce::Point<int> size) const
{
    // On a scaled desktop the display holds fewer logical pixels (1920 x 1080
    // at twice the size leaves 960 x 540): a larger window would reach past
    // the screen with its corner out of reach. The frame of the window around
    // the editor (a title bar, borders) has to fit as well; a host's own
    // window is not known here. A display smaller than the editor's smallest
    // size (800 x 600; 1280 x 720 at twice the size) gets a smaller editor
    // too: one that reaches past the screen cannot be used.
    const auto display = getMainDisplayArea();
    if (display.isEmpty())
        return size;
    const auto* top = getTopLevelComponent();
    const auto frameWidth = top != this ? juce::jmax (0, top->getWidth() - getWidth()) : 0;
    const auto frameHeight = top != this ? juce::jmax (0, top->getHeight() - getHeight()) : 0;
    const auto roomWidth = display.getWidth() - frameWidth, roomHeight = display.getHeight() - frameHeight;
    if (roomWidth <= 0 || roomHeight <= 0)
        return size;
    return { juce::jmin (size.x, roomWidth), juce::jmin (size.y, roomHeight) };
}

void OBAudioProcessorEditor::allowSmallerSize (juce::Point<int> size)
{
    if (auto* constrainer = getConstrainer())
        if (size.x < constrainer->getMinimumWidth() || size.y < constrainer->getMinimumHeight())
            constrainer->setSizeLimits (juce::jmin (size.x, constrainer->getMinimumWidth()),
                                        juce::jmin (size.y, constrainer->getMinimumHeight()),
                                        constrainer->getMaximumWidth(), constrainer->getMaximumHeight());
}

void OBAudioProcessorEditor::fitIntoMainDisplay()
{
    if (getView() == OBEditorView::sampleEditor)
    {
        applyViewSize();
        return;
    }

    const juce::Point<int> size (getWidth(), getHeight());
    auto fitted = fitIntoMainDisplay (size);
    if (fitted == size)
        return;

    const double ratio = getDesignAspectRatio();
    if (keepDesignAspect && ratio > 0.0)
    {
        fitted.x = juce::jmin (fitted.x, (int) (fitted.y * ratio));
        fitted.y = (int) (fitted.x / ratio);
    }
    allowSmallerSize (fitted);
    setSizeIfChanged (fitted.x, fitted.y);
}

void OBAudioProcessorEditor::updateSizeConstraints()
{
    auto* constrainer = getConstrainer();
    if (constrainer == nullptr)
        return;

    if (! keepDesignAspect)
    {
        constrainer->setFixedAspectRatio (0.0);
        return;
    }

    if (getView() == OBEditorView::sampleEditor)
    {
        constrainer->setFixedAspectRatio (0.0);
        constrainer->setSizeLimits (minimumWidth, minimumHeight,
                                    juce::jmax (minimumWidth, constrainer->getMaximumWidth()),
                                    juce::jmax (minimumHeight, constrainer->getMaximumHeight()));
        return;
    }

    const auto design = getDesignSize();
    const double ratio = getDesignAspectRatio();
    constrainer->setFixedAspectRatio (ratio);

    if (ratio > 0.0 && (design.x > getWidth() || design.y > getHeight()))
    {
        const auto display = getMainDisplayArea();
        // Without a display there is nothing to fit into: the design size is taken.
        if (display.isEmpty() || (design.x < display.getWidth() && design.y < display.getHeight()))
            setSizeIfChanged (design.x, design.y);
    }
    else if (ratio > 0.0)
    {
        setSizeIfChanged (getWidth(), (int) (getWidth() / ratio));
    }
}

void OBAudioProcessorEditor::fitHeightToDesignAspect()
{
    if (getView() == OBEditorView::sampleEditor)
        return;

    // A design without a ratio leaves the height as it is.
    const double ratio = getDesignAspectRatio();
    if (ratio > 0.0)
        setSizeIfChanged (getWidth(), (int) (getWidth() / ratio));
}

void OBAudioProcessorEditor::applyViewSize()
{
    if (getView() == OBEditorView::sampleEditor)
    {
        auto* settings = processor.getGlobalSettings().getUserSettings();
        const int width = OBApplicationProperties::readInteger (settings, sampleEditorWidthKey, sampleEditorDefaultWidth);
        const int height = OBApplicationProperties::readInteger (settings, sampleEditorHeightKey, sampleEditorDefaultHeight);
        keepDesignAspect = true;
        updateSizeConstraints();
        const juce::Point<int> remembered (juce::jmax (width, sampleEditorMinimumWidth),
                                           juce::jmax (height, sampleEditorMinimumHeight));
        const auto size = fitIntoMainDisplay (remembered);
        // A size made smaller for this display does not replace the one kept
        // for a larger display (a laptop's screen after a second monitor).
        if (size != remembered)
        {
            sampleEditor.takeSizeWithoutStoring (size);
            allowSmallerSize (size);
        }
        setSizeIfChanged (size.x, size.y);
    }
    else if (isShowingLibraryBrowser())
    {
        if (keepDesignAspect)
        {
            keepDesignAspect = false;
            updateSizeConstraints();
        }
    }
    else
    {
        keepDesignAspect = true;
        updateSizeConstraints();
        fitHeightToDesignAspect();
    }
}

void OBAudioProcessorEditor::setView (OBEditorView view, bool force)
{
    auto& state = processor.editorViewState;
    const auto old = (OBEditorView) state.currentScreen;
    if (! force && view == old)
        return;

    state.currentScreen = (int) view;

    if (view != old)
    {
        if (old == OBEditorView::libraryBrowser && libraryBrowser != nullptr)
            removeChildComponent (libraryBrowser.get());
        if (old == OBEditorView::sampleEditor)
        {
            sampleEditor.setVisible (false);
            removeChildComponent (&sampleEditor);
        }
    }

    // The views go below the modal manager and the tooltips, so that dialogs stay on top.
    const auto belowOverlays = [this] (juce::Component& c)
    {
        addChildComponent (c, getIndexOfChildComponent (&mainView) + 1);
        c.setVisible (true);
        c.setBounds (getLocalBounds());
    };

    switch (view)
    {
        case OBEditorView::main:
            if (view != old)
            {
                if (state.firstScreenWidth > 0 && state.firstScreenHeight > 0)
                    setSizeIfChanged (state.firstScreenWidth, state.firstScreenHeight);
                if (force)
                    fitHeightToDesignAspect();
                applyViewSize();
            }
            break;

        case OBEditorView::libraryBrowser:
            if (libraryBrowser == nullptr)
                libraryBrowser = std::make_unique<OBLibraryBrowser> (processor, *this, modalManager, processor.getOnlineManager(),
                                                                     [this] (int v, bool f) { setView (static_cast<OBEditorView> (v), f); });
            belowOverlays (*libraryBrowser);
            if (keepDesignAspect)
            {
                keepDesignAspect = false;
                updateSizeConstraints();
            }
            libraryBrowser->refreshProductList();
            libraryBrowser->refreshFileBrowser();
            takeKeysInto (*libraryBrowser);
            break;

        case OBEditorView::sampleEditor:
            belowOverlays (sampleEditor);
            sampleEditor.refresh();
            applyViewSize();
            takeKeysInto (sampleEditor);
            break;
    }
}

//==============================================================================
void OBAudioProcessorEditor::refreshFromPreset()
{
    uiTree = instrument.getUiTree();
    sampleEditor.refresh();
    refreshSizeFromPreset();
    refreshMainView();
}

void OBAudioProcessorEditor::refreshSizeFromPreset()
{
    if (! keepDesignAspect)
    {
        keepDesignAspect = true;
        updateSizeConstraints();
    }
    updateSizeConstraints();
    fitHeightToDesignAspect();
}

void OBAudioProcessorEditor::refreshMainView()
{
    mainView.updateLayout();

    if (processor.getFileManager().getLoadState().reading.load())
        mainView.sampleLibraryLoadingBegins ({});
}

void OBAudioProcessorEditor::presetRebuilt()
{
    refreshFromPreset();
}

void OBAudioProcessorEditor::setRespondsToComputerKeyboard (bool shouldRespond)
{
    respondsToComputerKeyboard = shouldRespond;
    mainView.getKeyboard().setComputerKeyboardEnabled (shouldRespond);
}

void OBAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const bool shouldRespond = processor.getOnscreenKeyboardRespondsToComputerKeyboard();
    if (shouldRespond != respondsToComputerKeyboard)
        setRespondsToComputerKeyboard (shouldRespond);
}

//==============================================================================
void OBAudioProcessorEditor::showUpdateOffer (const std::shared_ptr<OBVersionChecker>& offer)
{
    // On top of whatever is open: a load's error report, the minimum-version
    // notice or the library-location question shown before the answer came
    // stays beneath the offer and comes back when it is dismissed, instead
    // of being closed before the user could read it.
    modalManager.showModal (offer, updateDialogWidth, updateDialogHeight, true);
}

//==============================================================================
void OBAudioProcessorEditor::timerCallback()
{
    if (processor.getActiveEditor() != this)
        return;

    stopTimer();
    firstTickDone = true;

    auto& fm = processor.getFileManager();
    fm.setDialogs (this);

    versionChecker = std::make_shared<OBVersionChecker> (processor);
    taskRunner.addTask ([checker = versionChecker, safe = juce::Component::SafePointer<OBAudioProcessorEditor> (this)]
                        {
                            if (! checker->checkForUpdate())
                                return;
                            juce::MessageManager::callAsync ([checker, safe]
                                                             {
                                                                 if (safe != nullptr)
                                                                     safe->showUpdateOffer (checker);
                                                             });
                        });

    auto& load = fm.getLoadState();
    if (load.status.load() == OBLoadingProgress::complete && ! load.dialogsShown.load() && ! load.reading.load())
    {
        fm.verifyPreset (true);
        refreshFromPreset();
    }

    auto* settings = processor.getGlobalSettings().getUserSettings();
    if (! OBApplicationProperties::readBoolean (settings, welcomeShownKey, false))
    {
        modalManager.showModal (std::make_shared<OBWelcomeModal> (processor), welcomeWidth, welcomeHeight, false);
        if (settings != nullptr)
        {
            settings->setValue (welcomeShownKey, true);
            processor.getGlobalSettings().saveIfNeeded();
        }
    }
    else if (load.sampleLibraryLocationStatus.load() != 0)
    {
        modalManager.showModal (std::make_shared<OBSpecifySampleLibraryLocationModal> (processor, false),
                                libraryLocationWidth, libraryLocationHeight, false);
    }
}

//==============================================================================
bool OBAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : OBDroppedFiles::localPaths (files))
    {
        const juce::File file (path);
        if (hasExtension (file, { "kbm", "scl" }) || isOpenableFile (file))
            return true;
    }

    juce::ComponentPeer::DragInfo drag;
    drag.files = files;
    forgetRefusedDrag (drag);
    return false;
}

// No text is taken; the editor is a text target only to hear of text dragged
// onto it (text from another program, or a file manager that offers its
// files as text first), which it refuses as it refuses files.
bool OBAudioProcessorEditor::isInterestedInTextDrag (const juce::String& text)
{
    juce::ComponentPeer::DragInfo drag;
    drag.text = text;
    forgetRefusedDrag (drag);
    return false;
}

void OBAudioProcessorEditor::textDropped (const juce::String&, int, int) {}

// The editor is the last one asked about a drag: when it refuses too, nothing
// in the window takes the files or text. On Linux the framework answers every drag
// as accepted, so a refused one still ends with a drop, after which the
// window keeps the component under it as if that drag were still there and
// never asks anyone about the next drag over the same component: every
// later drop at that place did nothing. Ending the drag for the window here
// makes it ask again at the next move. Left alone when a component around
// the editor (a host's) may take drops itself.
void OBAudioProcessorEditor::forgetRefusedDrag (const juce::ComponentPeer::DragInfo& drag)
{
    auto* peer = getPeer();
    if (peer == nullptr)
        return;

    for (auto* c = getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<juce::FileDragAndDropTarget*> (c) != nullptr || dynamic_cast<juce::TextDragAndDropTarget*> (c) != nullptr)
            return;

    // With the drag's own files or text: a component that took the drag
    // before this move hears that it left as the kind of drag it took.
    peer->handleDragExit (drag);
}

void OBAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    for (const auto& path : OBDroppedFiles::localPaths (files))
    {
        const juce::File file (path);

        if (hasExtension (file, { "kbm" }))
        {
            try { processor.getTuningManager().loadKbmFile (file); }
            catch (const Tunings::TuningError& e) { modalManager.showMessage ("Keyboard Mapping error: " + juce::String (e.what())); }
            return;
        }

        if (hasExtension (file, { "scl" }))
        {
            try { processor.getTuningManager().loadSclFile (file); }
            catch (const Tunings::TuningError& e) { modalManager.showMessage ("Scale error: " + juce::String (e.what())); }
            return;
        }

        if (isOpenableFile (file))
        {
            openDroppedOrChosen (file, hasExtension (file, { "zip", "oblibrary" }));
            return;
        }
    }
}

void OBAudioProcessorEditor::openDroppedOrChosen (const juce::File& file, bool offerInstall)
{
    processor.getFileManager().loadFileWithInstallPrompt (juce::URL (file), offerInstall, false, OBLoadOrigin::user);
}

//==============================================================================
void OBAudioProcessorEditor::openPresetFile()
{
    OBChooser::Request request;
    request.title = openChooserTitle;
    request.patterns = juce::FileChooser::isPlatformDialogAvailable() ? openPatterns : "*";
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    request.initialLocation = makeLoadFolder();
    request.parent = this;

    OBChooser::chooseFor (*this, request, [this] (const juce::URL& chosen)
    {
        if (! chosen.isEmpty())
            processor.getFileManager().loadFileWithInstallPrompt (chosen, true, false, OBLoadOrigin::user);
    });
}

juce::File OBAudioProcessorEditor::makeLoadFolder() const
{
    // The framework's own chooser opens in the working folder, which says
    // nothing to the user: it opens beside the loaded preset (not in a
    // temporary folder an archive was opened into), else in the
    // sample-library folder.
    auto& fm = processor.getFileManager();
    const auto current = fm.getCurrentPresetAddress();
    if (current.isLocalFile() && ! OBLibraryManager::isReallyInside (current.getLocalFile(), getTempFolder()))
        if (const auto beside = OBChooser::existingFolderFor (current.getLocalFile().getParentDirectory()); beside != juce::File())
            return beside;
    return OBChooser::existingFolderFor (juce::File (fm.getSampleLibraryFolder()));
}

juce::File OBAudioProcessorEditor::makeSaveProposal() const
{
    auto& fm = processor.getFileManager();
    const auto current = fm.getCurrentPresetAddress();
    auto proposal = current.isLocalFile() ? current.getLocalFile().withFileExtension ("obpreset") : juce::File();

    // A preset opened from an archive that was not installed lies in one of
    // the program's temporary folders, which are deleted after two days: a
    // preset saved beside it would go with it. One from a library on a
    // read-only share or disc could not be saved beside it at all.
    const auto folder = proposal.getParentDirectory();
    const bool temporary = proposal != juce::File() && OBLibraryManager::isReallyInside (proposal, getTempFolder());
    if (proposal == juce::File() || folder.getFullPathName().isEmpty() || ! folder.isDirectory() || temporary
        || ! isWritableFolder (folder))
    {
        const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
        proposal = desktop.getNonexistentChildFile (fm.getPresetNameValue().toString(), ".obpreset", true);
    }
    return proposal;
}

void OBAudioProcessorEditor::savePresetAs()
{
    OBChooser::Request request;
    request.title = saveChooserTitle;
    request.initialLocation = makeSaveProposal();
    request.patterns = juce::FileChooser::isPlatformDialogAvailable() ? savePatterns : "*";
    request.flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                  | juce::FileBrowserComponent::warnAboutOverwriting;
    request.parent = this;

    OBChooser::chooseFor (*this, request, [this] (const juce::URL& chosen)
    {
        if (! chosen.isLocalFile())
            return;
        auto safe = juce::Component::SafePointer<OBAudioProcessorEditor> (this);
        modalManager.saveToChosenFile (chosen.getLocalFile(), ".obpreset", [safe] (const juce::File& target)
        {
            auto* editor = safe.getComponent();
            if (editor == nullptr || editor->processor.getFileManager().savePresetToFile (target))
                return;
            editor->modalManager.showMessage (describeFailedSave (target));
        });
    });
}

void OBAudioProcessorEditor::showCodeViewer()
{
    modalManager.showModal (std::make_shared<OBCodeViewerModal> (processor),
                            getWidth() - codeViewerMargin, getHeight() - codeViewerMargin, false);
}

//==============================================================================
void OBAudioProcessorEditor::showMinVersionModal (const juce::String& minVersion)
{
    auto modal = std::make_shared<OBMinVersionModal> (processor);
    modal->isNewerVersionRequired (minVersion);
    modalManager.showModal (modal, OBMinVersionModal::defaultWidth, OBMinVersionModal::defaultHeight, true);
}

void OBAudioProcessorEditor::showFindMissingSampleLibraryModal (const juce::URL& libraryAddress)
{
    modalManager.showModal (std::make_shared<OBFindMissingSampleLibraryModal> (processor, libraryAddress),
                            OBFindMissingSampleLibraryModal::defaultWidth, OBFindMissingSampleLibraryModal::defaultHeight, true);
}

void OBAudioProcessorEditor::showSampleLoadingModal (bool reset)
{
    mainView.showSampleLoadingModal (reset);
}

bool OBAudioProcessorEditor::showYesNo (const juce::String& question, const juce::String& yesText,
                                        const juce::String& noText, std::function<void (bool)> onAnswer)
{
    modalManager.showYesNo (question, yesText, noText, std::move (onAnswer));
    return true;
}

bool OBAudioProcessorEditor::showLibraryPresetChooser (const juce::Array<juce::URL>& presets, const juce::URL& library)
{
    modalManager.showModal (std::make_shared<OBChooseLibraryPresetModal> (processor, presets, library),
                            OBListChooserModal::defaultWidth, OBListChooserModal::defaultHeight, false);
    return true;
}

bool OBAudioProcessorEditor::showMessage (const juce::String& text)
{
    modalManager.showMessage (text);
    return true;
}

bool OBAudioProcessorEditor::showProductLibraryChooser (const juce::Array<OBDatabaseSampleLibrary>& libraries)
{
    modalManager.showModal (std::make_shared<OBChooseProductLibraryModal> (processor, libraries),
                            OBListChooserModal::defaultWidth, OBListChooserModal::defaultHeight, false);
    return true;
}

//==============================================================================
void OBAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.drawImage (getBackgroundImage(), getLocalBounds().toFloat(), juce::RectanglePlacement::fillDestination);
}

void OBAudioProcessorEditor::takeKeysInto (juce::Component& view)
{
    // The keys go with a view that covers the main view: left with the main
    // view under it (the BROWSE button that opened it, or the view itself),
    // they would walk and work the controls hidden there.
    if (view.isShowing() && ! view.hasKeyboardFocus (true))
        view.grabKeyboardFocus();
}

juce::Component* OBAudioProcessorEditor::getCoveringView()
{
    switch (getView())
    {
        case OBEditorView::libraryBrowser: return libraryBrowser.get();
        case OBEditorView::sampleEditor:   return &sampleEditor;
        case OBEditorView::main:           break;
    }
    return nullptr;
}

void OBAudioProcessorEditor::globalFocusChanged (juce::Component* focused)
{
    auto* view = getCoveringView();
    if (view == nullptr || ! view->isShowing())
        return;

    if (focused != nullptr && view->isParentOf (focused))
    {
        if (dynamic_cast<juce::TextEditor*> (focused) == nullptr)
            keysInCoveringView = focused;
        return;
    }

    // A text field of the view that closes (a value typed into the preset
    // editor's fields, Return) gives the keys to nobody: the main view
    // under it took them, so Delete and Ctrl+Z no longer reached the sample
    // list and letters played notes. They go back to where they were. A
    // dialog, or another window, that has them keeps them; under a dialog
    // the view does not take them (the dialogs give them back as they go).
    // The main view hidden under the view holds them no more than nobody
    // does: a dialog chosen from a menu with the mouse comes up while the
    // menu's window has the system's focus, so it never learns where the
    // keys were, and when it goes the framework hands them to the first
    // view that takes them, the main view (letters played notes there and
    // Ctrl+Z no longer undid in the preset editor).
    const bool inMainView = focused == &mainView || mainView.isParentOf (focused);
    if (focused != nullptr && focused != this && ! focused->isParentOf (this) && ! inMainView)
        return;
    if (isCurrentlyBlockedByAnotherModalComponent() || ! modalManager.getModals().empty())
        return;
    if (auto* peer = getPeer(); peer == nullptr || ! peer->isFocused())
        return;

    if (keysInCoveringView != nullptr && view->isParentOf (keysInCoveringView) && keysInCoveringView->isShowing())
        keysInCoveringView->grabKeyboardFocus();
    else
        takeKeysInto (*view);
}

bool OBAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // The views under the dialogs keep the focus; Escape they leave
    // unhandled closes the dialogs over them.
    if (modalManager.keyPressed (key))
        return true;

    // The library browser and the sample editor hold the keys while they
    // cover the main view; its key commands (F12 back from the sample
    // editor, F11, F5, Ctrl+O, Ctrl+S) work there as well, though not from
    // inside a dialog, and no note plays.
    if (! modalManager.getModals().empty() || mainView.hasKeyboardFocus (true))
        return false;
    return mainView.getOptionsMenu().keyPressed (key);
}

void OBAudioProcessorEditor::resized()
{
    auto& state = processor.editorViewState;
    state.width = getWidth();
    state.height = getHeight();
    if (getView() == OBEditorView::main)
    {
        state.firstScreenWidth = getWidth();
        state.firstScreenHeight = getHeight();
    }

    if (! settlingFirstSize)
        layOutViews();
}

void OBAudioProcessorEditor::layOutViews()
{
    const auto area = getLocalBounds();
    modalManager.setBounds (area);
    mainView.setBounds (area);
    if (libraryBrowser != nullptr)
        libraryBrowser->setBounds (area);
    sampleEditor.setBounds (area);
}
