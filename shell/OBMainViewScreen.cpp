/*
 * Lays out the main view's header, instrument panel and keyboard row, and keeps them in step with
 * the processor, the preset's trees and the user. Processor, library and login callbacks either
 * rebuild the FILE... menu, lay the view out again or bring up the loading dialog. Tree changes
 * are moved to the message thread before they touch a component, and key-range changes are
 * gathered there into one refresh. Edits in the VOLUME and TUNE fields go the other way, into the
 * instrument, while values coming from the trees are shown without notification so that they are
 * not written back. uiTree and groupsTree are handles fetched again by updateLayout(), and the
 * view's tree listeners move with them.
 */
#include "shell/OBMainViewScreen.h"

#include "model/OBIdentifiers.h"
#include "model/OBInstrument.h"
#include "processor/OBLogger.h"
#include "shell/OBAudioProcessorEditor.h"
#include "shell/OBModalManager.h"
#include "shell/OBSampleLoadingModal.h"

namespace
{
    namespace id = OBIdentifiers;

    // The file-name box's buttons, told apart by their component IDs.
    constexpr const char* leftArrowId = "OBFileNameBox.LeftArrowButton";
    constexpr const char* rightArrowId = "OBFileNameBox.RightArrowButton";
    constexpr const char* fileNameId = "OBFileNameBox.FileNameButton";

    // The parent's width decides where there is one, so the result does not depend on the view's
    // own bounds; a view without a parent goes by its own width. A width of exactly
    // fullHeaderWidth already counts as full.
    bool isAtLeastFullWidth (const juce::Component& view)
    {
        const auto* parent = view.getParentComponent();
        return (parent != nullptr ? parent->getWidth() : view.getWidth()) >= OBMainViewScreen::fullHeaderWidth;
    }
}

// Sets up the children first and registers with the outside sources last, so their callbacks find
// the fields, the menu and the buttons in place. The tree listeners are not added here: they need
// the instrument's trees, which updateLayout() fetches.
OBMainViewScreen::OBMainViewScreen (OBAudioProcessor& p, OBInstrument& i, OBAudioProcessorEditor& e,
                                    OBModalManager& m, OBLookAndFeel& lf)
    : processor (p), instrument (i), tuningState (p.getTuningManager()), editor (e), modalManager (m),
      lookAndFeel (lf),
      loadingModal (std::make_shared<OBSampleLoadingModal> (p, p.getFileManager().getLoadState())),
      fileNameBox (p.getFileManager()),
      performanceView (p, *this),
      keyboard (p.getKeyboardState()),
      pitchBendWheel (p.getPitchBendState()),
      modWheel (p.getPitchBendState()),
      levelMeter (p.getEngineStatus().leftLevel, p.getEngineStatus().rightLevel),
      forceBarebones (p.getForceBarebonesLayout())
{
    addAndMakeVisible (logoBox);
    addAndMakeVisible (fileNameBox);

    volumeInput.setLabelText ("VOLUME");
    volumeInput.setTextValueSuffix (" dB");
    volumeInput.setRange ({ volumeMinimum, volumeMaximum });
    // 0 dB is a gain of 1, since numericInputValueChanged() turns the field into 10^(dB / 20): a
    // double click gives the preset's sound neither boost nor cut.
    volumeInput.setDoubleClickReturnValue (0.0);
    volumeInput.getValueField().setNumDecimalPlacesToDisplay (2);
    OBNumericInput::keepValueOnTextWithoutNumber (volumeInput.getValueField());
    // Set without notification and before the listener is added: building the view must not write
    // 0 dB over the volume the instrument already holds.
    volumeInput.setValue (0.0, juce::dontSendNotification);
    volumeInput.addListener (this);
    // Two registrations for one field: the input reports new values and right clicks, the slider
    // inside it reports where a drag starts and ends, which brackets the host gesture.
    volumeInput.getValueField().addListener (this);
    addAndMakeVisible (volumeInput);

    addAndMakeVisible (levelMeter);

    tuningInput.setLabelText ("TUNE");
    tuningInput.setTextValueSuffix (" st");
    tuningInput.setRange ({ tuningMinimum, tuningMaximum });
    tuningInput.setDoubleClickReturnValue (0.0);
    tuningInput.getValueField().setNumDecimalPlacesToDisplay (2);
    OBNumericInput::keepValueOnTextWithoutNumber (tuningInput.getValueField());
    tuningInput.setValue (0.0, juce::dontSendNotification);
    tuningInput.addListener (this);
    tuningInput.getValueField().addListener (this);
    addAndMakeVisible (tuningInput);

    keyboard.setColour (juce::MidiKeyboardComponent::blackNoteColourId, juce::Colour (blackKeyColour));
    keyboard.setComputerKeyboardEnabled (processor.getOnscreenKeyboardRespondsToComputerKeyboard());
    // The view takes the keys and hands the keyboard those that are not its
    // own commands: the keyboard would take Ctrl+O as the note key O.
    keyboard.setWantsKeyboardFocus (false);
    // Nor its scroll buttons: a click on a key would hand them the focus (the
    // first child that wants it), and the keys would reach the view only
    // through them, Return scrolling the keyboard.
    for (auto* child : keyboard.getChildren())
        child->setWantsKeyboardFocus (false);
    setWantsKeyboardFocus (true);
    addAndMakeVisible (keyboard);
    addAndMakeVisible (modWheel);
    addAndMakeVisible (pitchBendWheel);

    rebuildOptionsMenu();

    fileButton.setButtonText ("FILE...");
    fileButton.addListener (this);
    fileButton.setTriggeredOnMouseDown (true);
    addAndMakeVisible (fileButton);

    browseButton.setButtonText ("BROWSE");
    browseButton.addListener (this);
    addAndMakeVisible (browseButton);

    fileNameBox.addListener (this);
    // The preset list opens under the name button, in the button's colours.
    if (auto* nameButton = fileNameBox.findChildWithID (fileNameId))
        nameButton->setColour (juce::PopupMenu::backgroundColourId, juce::Colour (presetMenuBackground));
    addAndMakeVisible (performanceView);

    // Each registration from here on has its counterpart in the destructor. Add or remove them in
    // pairs, or a source would go on calling a view that is gone.
    processor.addListener (this);
    processor.getFileManager().addListener (this);
    processor.getOnlineManager().addListener (this);
    processor.getFileManager().getRecentFiles().addListener (this);
    processor.getDatabase().listeners.add (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

// Takes the view off its sources in the reverse of the order the constructor used, then off the
// trees and the fields. A tree change still waiting in the message queue needs no care here, since
// its callback checks a SafePointer first.
OBMainViewScreen::~OBMainViewScreen()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    processor.getDatabase().listeners.remove (this);
    processor.getFileManager().getRecentFiles().removeListener (this);
    processor.getOnlineManager().removeListener (this);
    processor.getFileManager().removeListener (this);
    processor.removeListener (this);
    // In a view that was never laid out both trees are still empty handles; removing a listener
    // that is not there does nothing.
    uiTree.removeListener (this);
    groupsTree.removeListener (this);
    fileNameBox.removeListener (this);
    volumeInput.removeListener (this);
    tuningInput.removeListener (this);
    volumeInput.getValueField().removeListener (this);
    tuningInput.getValueField().removeListener (this);
    // A field held as the editor closes lets go of its gesture.
    processor.endHostGesture();
}

//==============================================================================
double OBMainViewScreen::gainToDecibels (double gain)
{
    // Written as a negation so that NaN takes this way out too, along with zero and negative
    // gains, for which the logarithm has no finite value.
    if (! (gain > 0.0))
        return volumeMinimum;
    // A gain of 1 gives 0 dB, 0.5 about -6.02 dB and 10 gives 20 dB. Very small gains stop at the
    // minimum; there is no upper limit here.
    return juce::jmax (volumeMinimum, 20.0 * std::log10 (gain));
}

// The volume property comes in two spellings: a decibel text such as "-6 dB", taken as it is, and
// a plain number, which is a linear gain. So "0.5" gives about -6.02 dB, not half a decibel.
double OBMainViewScreen::volumeTextToDecibels (const juce::String& text)
{
    // The number before the unit is limited at both ends: "30 dB" gives 24. A text with the unit
    // but no number reads as 0 dB.
    if (text.contains ("dB"))
        return juce::jlimit (volumeMinimum, 24.0, text.upToFirstOccurrenceOf ("dB", false, false).trim().getDoubleValue());
    return gainToDecibels (text.getDoubleValue());
}

//==============================================================================
void OBMainViewScreen::updateLayout()
{
    performanceView.clear();

    // A tree listener sits on the handle, here uiTree itself, not on the shared data. Taken off
    // first, the handle can be pointed at the new tree without a redirect callback, and laying out
    // the same tree twice still leaves a single registration.
    uiTree.removeListener (this);
    uiTree = instrument.getUiTree();
    keyboardColourRanges.clear();
    uiTree.addListener (this);

    forceBarebones = processor.getForceBarebonesLayout();
    performanceView.rebuild();

    listenToGroups();

    // The fields show what the preset holds, limited to their ranges; only a
    // value the user sets is written back, so a preset's +18 dB stays +18 dB.
    volumeInput.setValue (gainToDecibels (instrument.getVolume()), juce::dontSendNotification);
    tuningInput.setValue (instrument.getGlobalTuning(), juce::dontSendNotification);

    rebuildKeyboardColours();
    keyboard.showMappedNotes ([this] (int note) { return instrument.isNoteMapped (note); });
    updateBackgroundImage();
    repaint();

    updateFileNameBox();
    // The controls' values reached their targets as the preset loaded:
    // laying the panel out (an editor opening on it) leaves the sound and
    // whatever was edited since as they are.
    resized();
}

// Listens through the stored member, because the handle getGroupsTree() returns is a temporary and
// a listener added to it would vanish with it. The old registration comes off before the handle
// changes, as for uiTree.
void OBMainViewScreen::listenToGroups()
{
    groupsTree.removeListener (this);
    groupsTree = instrument.getGroupsTree();
    groupsTree.addListener (this);
}

// The arrows show only while the file manager already knows a neighbouring preset. The name button
// is enabled under the same condition makePresetListMenu() checks, so an enabled button has a list
// to open.
void OBMainViewScreen::updateFileNameBox()
{
    auto& fm = processor.getFileManager();
    fileNameBox.setNameButtonEnabled ((bool) fm.getLibraryHasPresetsValue().getValue());
    fileNameBox.setLeftArrowVisible (! fm.getPreviousPresetAddress().isEmpty());
    fileNameBox.setRightArrowVisible (! fm.getNextPresetAddress().isEmpty());
}

void OBMainViewScreen::stackLoadingModal()
{
    // One load asks for the dialog at each of its stages (its start, the old
    // preset taken down, the new one built, the check of what is missing): it
    // goes on the stack once and stays where it is while it is the top
    // dialog. Under another dialog, it comes up over it.
    const auto& modals = modalManager.getModals();
    if (! modals.empty() && modals.back().modal == loadingModal)
        return;
    modalManager.showModal (loadingModal, loadingWidth, loadingHeight, true);
}

// The dialog is stacked either way; `reset` also tells it that a load begins, with an empty text.
// Without it the dialog is left with what it already shows.
void OBMainViewScreen::showSampleLoadingModal (bool reset)
{
    stackLoadingModal();
    if (reset)
        loadingModal->sampleLibraryLoadingBegins ({});
}

//==============================================================================
void OBMainViewScreen::paint (juce::Graphics& g)
{
    // renderView() sets hideBackgroundImage for a screenshot without background. Leaving here
    // drops the fill colour as well as the picture, so only the child components end up in the
    // image.
    if (! performanceView.isBuilt() || hideBackgroundImage)
        return;

    // The colour goes down before the picture, which is painted over it. The text is read as
    // hexadecimal alpha, red, green, blue: "ff202020" is an opaque dark grey, while "202020" has
    // no alpha and fills nothing.
    if (uiTree.isValid())
        if (const auto colour = uiTree.getProperty (id::bgColor).toString(); colour.isNotEmpty())
            g.fillAll (juce::Colour::fromString (colour));

    paintBackground (g);
}

void OBMainViewScreen::resized()
{
    // A narrow view drops the TUNE field and both wheels. Hiding them is not enough: a flex box
    // keeps room for invisible items, so they are also left out of the boxes below, and both
    // places must agree.
    const bool full = isAtLeastFullWidth (*this);
    tuningInput.setVisible (full);
    pitchBendWheel.setVisible (full);
    modWheel.setVisible (full);

    using Item = juce::FlexItem;

    juce::FlexBox header;
    header.flexDirection = juce::FlexBox::Direction::row;
    header.items.add (Item (logoBox).withWidth (46.0f));
    header.items.add (Item (browseButton).withMinWidth (160.0f).withMargin ({ 0, 0, 0, 1 }));
    // The one header item that grows. In a full header 1000 wide the other items take 486 with
    // their margins, and this one's left margin takes 1, which leaves it 513.
    header.items.add (Item (fileNameBox).withFlex (1.0f).withMinWidth (100.0f).withMargin ({ 0, 0, 0, 1 }));
    header.items.add (Item (volumeInput).withWidth (80.0f).withMargin ({ 0, 0, 0, 1 }));
    header.items.add (Item (levelMeter).withWidth (15.0f).withMargin ({ 0, 0, 0, 1 }));
    if (full)
        header.items.add (Item (tuningInput).withWidth (80.0f).withMargin ({ 0, 0, 0, 1 }));
    header.items.add (Item (fileButton).withMinWidth (100.0f).withMargin ({ 0, 0, 0, 1 }));

    juce::FlexBox middle;
    middle.flexDirection = juce::FlexBox::Direction::row;
    if (performanceView.isSmallerThanDesignSize())
    {
        // Without a `width` the panel keeps its width; one that has none yet
        // (the first layout) takes the design width the panel falls back to.
        const int current = performanceView.getWidth() > 0 ? performanceView.getWidth() : OBPerformanceView::fallbackDesignWidth;
        const auto width = (float) (int) uiTree.getProperty (id::width, current);
        // Two empty items of equal weight centre the panel: 600 wide in a view of 1000, it gets
        // 200 on either side. A panel not smaller than its design size takes the whole row
        // instead.
        middle.items.add (Item().withFlex (1.0f));
        middle.items.add (Item (performanceView).withWidth (width));
        middle.items.add (Item().withFlex (1.0f));
    }
    else
    {
        middle.items.add (Item (performanceView).withFlex (1.0f));
    }

    juce::FlexBox bottom;
    bottom.flexDirection = juce::FlexBox::Direction::row;
    bottom.flexWrap = juce::FlexBox::Wrap::wrap;
    bottom.alignContent = juce::FlexBox::AlignContent::center;
    bottom.justifyContent = juce::FlexBox::JustifyContent::center;
    if (full)
    {
        // The wheels are as wide as a white key but at least 20: keys of 16 give wheels of 20,
        // keys of 24 give wheels of 24.
        const auto wheelWidth = juce::jmax (keyboard.getKeyWidth(), 20.0f);
        bottom.items.add (Item (pitchBendWheel).withWidth (wheelWidth).withMinHeight (100.0f).withMargin ({ 0, 5, 0, 0 }));
        bottom.items.add (Item (modWheel).withWidth (wheelWidth).withMinHeight (100.0f).withMargin ({ 0, 5, 0, 0 }));
    }
    // Past 1200 the keyboard stops growing, and the row's centred justification puts the spare
    // room on both sides of it and the wheels.
    bottom.items.add (Item (keyboard).withFlex (1.0f).withMinWidth (300.0f).withMaxWidth (1200.0f).withMinHeight (100.0f));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (Item (header).withHeight ((float) headerHeight));
    column.items.add (Item (middle).withFlex (1.0f));
    column.items.add (Item (bottom).withMinHeight (100.0f).withMargin ({ 0, 10, 10, 10 }));
    // The column refers to the three inner boxes rather than copying them, so they must still
    // exist here. This one call places the components of all of them.
    column.performLayout (getLocalBounds());
}

//==============================================================================
bool OBMainViewScreen::keyPressed (const juce::KeyPress& key)
{
    // The view's commands first; every other key may play the keyboard.
    if (optionsMenu.keyPressed (key))
        return true;
    return keyboard.keyPressed (key);
}

// Keys going up arrive here as well as keys going down. The keyboard has no focus of its own, so
// unless they are passed on, a note played from the computer keyboard would not end when its key
// is released.
bool OBMainViewScreen::keyStateChanged (bool isKeyDown)
{
    return keyboard.keyStateChanged (isKeyDown);
}

void OBMainViewScreen::focusLost (FocusChangeType)
{
    // The keys that go up after this go up elsewhere (another window, a text
    // field, a dialog): the notes they hold end now.
    keyboard.releaseHeldNotes();
}

// Hears of focus changes anywhere in the application, including the one takeUnclaimedFocus()
// causes itself. That does not go round in circles: the view then has the focus, and as a
// component is not its own parent, the first test there returns.
void OBMainViewScreen::globalFocusChanged (juce::Component*)
{
    takeUnclaimedFocus();
}

void OBMainViewScreen::visibilityChanged()
{
    // Back from the library browser or the preset editor.
    takeUnclaimedFocus();
}

void OBMainViewScreen::takeUnclaimedFocus()
{
    // The computer keyboard plays only through this view, so the focus must
    // not rest on nothing or on the window around it: the framework gives a
    // window that becomes active the focus itself, and a text field that
    // closes (VOLUME, TUNE) gives it to nobody. Take it back then, while the
    // view shows and its window has the system's focus. A dialog that wants
    // the keys takes the focus itself, which is left alone.
    if (const auto* focused = juce::Component::getCurrentlyFocusedComponent();
        focused != nullptr && ! focused->isParentOf (this))
        return;
    // Under the library browser or the preset editor the view still shows
    // to the framework, but the keys are the covering view's (the editor
    // gives them to it).
    if (! isShowing() || isCurrentlyBlockedByAnotherModalComponent() || editor.getView() != OBEditorView::main)
        return;
    // grabKeyboardFocus() also asks the system to focus the window. Without the test for a focused
    // peer, an editor in the background would pull the focus away from the window the user is
    // working in.
    if (auto* peer = getPeer(); peer != nullptr && peer->isFocused())
        grabKeyboardFocus();
}

//==============================================================================
void OBMainViewScreen::buttonClicked (juce::Button* button)
{
    auto& fm = processor.getFileManager();

    if (button == &fileButton)
    {
        optionsMenu.show();
        return;
    }

    if (button == &browseButton)
    {
        editor.setView (OBEditorView::libraryBrowser, false);
        return;
    }

    // The remaining buttons belong to the file-name box and are not members here, so they are told
    // apart by component ID; a button without one is matched by its name.
    const auto name = button->getComponentID().isNotEmpty() ? button->getComponentID() : button->getName();

    if (name == leftArrowId || name == rightArrowId)
    {
        const bool previous = name == leftArrowId;
        auto known = previous ? fm.getPreviousPresetAddress() : fm.getNextPresetAddress();
        // The neighbour may not have been looked for yet. The search runs only then, and the
        // address is asked for again afterwards; if it is still empty the click does nothing.
        if (known.isEmpty())
        {
            if (previous)
                fm.findPreviousPreset();
            else
                fm.findNextPreset();
            known = previous ? fm.getPreviousPresetAddress() : fm.getNextPresetAddress();
        }
        if (! known.isEmpty())
            fm.loadFileWithInstallPrompt (known, false, false, OBLoadOrigin::user);
        return;
    }

    if (name == fileNameId)
    {
        auto menu = makePresetListMenu();
        if (menu.getNumItems() == 0)
            return;

        // The menu is open while other messages run, and the editor can be closed in that time:
        // the callback must find out whether the view still exists before it uses it.
        juce::Component::SafePointer<OBMainViewScreen> safe (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (button).withMinimumWidth (button->getWidth()),
                            [safe] (int result)
                            {
                                if (safe != nullptr)
                                    safe->presetListItemChosen (result);
                            });
    }
}

// Item numbers are the preset's index plus one, because a menu reports 0 when it is dismissed: the
// first preset is item 1, and presetListItemChosen (1) loads index 0. The current preset is ticked
// and disabled, so it cannot be chosen again. Without library presets the menu is empty, which the
// caller tests before showing it.
juce::PopupMenu OBMainViewScreen::makePresetListMenu() const
{
    juce::PopupMenu menu;
    auto& fm = processor.getFileManager();
    if (! (bool) fm.getLibraryHasPresetsValue().getValue())
        return menu;

    const auto& presets = fm.getLibraryPresets();
    const auto current = fm.getCurrentPresetAddress();

    for (int i = 0; i < presets.size(); ++i)
    {
        const bool isCurrent = presets[i] == current;
        menu.addItem (i + 1, presets[i].getLocalFile().getFileNameWithoutExtension(), ! isCurrent, isCurrent);
    }

    return menu;
}

void OBMainViewScreen::presetListItemChosen (int itemNumber)
{
    if (itemNumber > 0)
        processor.getFileManager().loadLibraryPresetAtIndex (itemNumber - 1);
}

//==============================================================================
void OBMainViewScreen::lowMemoryWarning()
{
    // Shows the message and nothing more: the view itself unloads nothing.
    modalManager.showMessage ("ERROR: The operating system has notified us that we are using too much RAM. "
                              "We are going to unload the current preset.");
}

// These callbacks ignore what they are told, since the menu is rebuilt whole from the current
// state. Their order, or the same one coming twice, makes no difference to the result.
void OBMainViewScreen::midiLearnStateChanged()              { rebuildOptionsMenu(); }
void OBMainViewScreen::downloadedFileReady (const juce::String&) { rebuildOptionsMenu(); }
void OBMainViewScreen::sampleLibraryDirectoryChanged (const juce::String&) { rebuildOptionsMenu(); }

// Stacking does nothing while the dialog is already on top, but the text is handed on at each
// call, so the stages of one load can each show their own.
void OBMainViewScreen::sampleLibraryLoadingBegins (const juce::String& text)
{
    OBLogger::logInfo ("sampleLibraryLoadingBegins calls showModal on the OBSampleLoadingModal");
    stackLoadingModal();
    loadingModal->sampleLibraryLoadingBegins (text);
}

// A load that failed leaves the arrows leading on from the preset that failed.
void OBMainViewScreen::sampleLibraryLoadingFailed() { updateFileNameBox(); }

// updateLayout() fetches the trees again, which moves the view's listeners to those the instrument
// holds now; changes to them go unheard until then.
void OBMainViewScreen::presetRebuilt()
{
    updateLayout();
    rebuildOptionsMenu();
}

void OBMainViewScreen::loginSucceeded()     { rebuildOptionsMenu(); }
void OBMainViewScreen::loggedOut()          { rebuildOptionsMenu(); }
void OBMainViewScreen::recentFilesChanged() { rebuildOptionsMenu(); }
void OBMainViewScreen::favouritesChanged()  { rebuildOptionsMenu(); }

//==============================================================================
void OBMainViewScreen::numericInputValueChanged (OBNumericInput* input, double value)
{
    // The setter is handed a linear gain, whatever its name says: 0 dB becomes 1 and -6 dB about
    // 0.501. The bottom of the range becomes exactly 0, so it is silence and not just a very quiet
    // gain. gainToDecibels() maps that 0 back to the minimum.
    if (input == &volumeInput)
        instrument.setVolumeDecibels (value <= volumeMinimum ? 0.0f : (float) std::pow (10.0, value / 20.0), true);
    else if (input == &tuningInput)
        instrument.setGlobalTuning ((float) value, true);
}

void OBMainViewScreen::sliderDragStarted (juce::Slider* slider)
{
    // The gesture covers the whole drag and names the property it edits. Only the two header
    // fields register the view as slider listener, so a slider that is not the volume field is the
    // tuning field.
    processor.beginHostGesture (instrument.getGroupsTree(),
                                slider == &volumeInput.getValueField() ? id::volume : id::globalTuning);
}

void OBMainViewScreen::sliderDragEnded (juce::Slider*)
{
    processor.endHostGesture();
}

// Both fields hand over the same `groups` element; the kind is what tells volume and tuning apart.
void OBMainViewScreen::numericInputRightClicked (OBNumericInput* input, const juce::MouseEvent&)
{
    if (input == &volumeInput)
        showMidiLearnMenu (instrument.getGroupsTree(), volumeLearnKind);
    else if (input == &tuningInput)
        showMidiLearnMenu (instrument.getGroupsTree(), tuningLearnKind);
}

//==============================================================================
void OBMainViewScreen::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A tree listener also hears changes in everything below its tree, so this runs for far more
    // than the view shows. What it has no use for, such as a sample property other than its key
    // range, ends here before a message is posted.
    const bool keyRange = (property == id::loNote || property == id::hiNote)
                          && (tree.hasType (id::sample) || tree.hasType (id::group));
    if (! (keyRange || tree.hasType (id::groups) || tree.hasType (id::color) || tree.hasType (id::ui)))
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        handleTreeChange (tree, property);
        return;
    }

    // The lambda copies the tree handle and the identifier, as the references are the caller's and
    // are gone by the time it runs. The copied handle shares its data with the tree, so the
    // handler reads the value held at that later moment, not the one that set off the call.
    juce::Component::SafePointer<OBMainViewScreen> safe (this);
    juce::MessageManager::callAsync ([safe, tree, property]
                                     {
                                         if (safe != nullptr)
                                             safe->handleTreeChange (tree, property);
                                     });
}

// Runs on the message thread only. It decides mostly by property, since valueTreePropertyChanged()
// has already sorted out the element types.
void OBMainViewScreen::handleTreeChange (juce::ValueTree tree, const juce::Identifier& property)
{
    if (tree.hasType (id::ui) && property == id::bgImage)
    {
        updateBackgroundImage();
        repaint();
    }
    else if (property == id::volume)
    {
        // No notification: the field follows the tree, and must not report the value as an edit by
        // the user, which would write it to the instrument again.
        volumeInput.setValue (volumeTextToDecibels (tree.getProperty (property).toString()), juce::dontSendNotification);
    }
    else if (property == id::globalTuning)
    {
        tuningInput.setValue ((double) tree.getProperty (property), juce::dontSendNotification);
    }
    else if (property == id::color || property == id::enabled)
    {
        rebuildKeyboardColours();
    }
    else if (property == id::loNote || property == id::hiNote)
    {
        keyRangesChanged();
    }
}

// Adding and removing need the same test and the same refresh. The index is not used there, so -1
// merely fills the place.
void OBMainViewScreen::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    valueTreeChildRemoved (parent, child, -1);
}

void OBMainViewScreen::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    // Both levels count: a sample put into a group, and a whole group, which arrives as one child
    // with its samples already in it and brings no call for each of them.
    if (! ((parent.hasType (id::group) && child.hasType (id::sample))
           || (parent.hasType (id::groups) && child.hasType (id::group))))
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        keyRangesChanged();
        return;
    }

    juce::Component::SafePointer<OBMainViewScreen> safe (this);
    juce::MessageManager::callAsync ([safe]
                                     {
                                         if (safe != nullptr)
                                             safe->keyRangesChanged();
                                     });
}

// Gathers a burst of changes into one refresh: moving the key ranges of 50 samples in one go
// triggers 100 times at most, but the table is rebuilt once, when the message loop gets to
// handleAsyncUpdate().
void OBMainViewScreen::keyRangesChanged()
{
    keyRangesPending = true;
    triggerAsyncUpdate();
}

void OBMainViewScreen::handleAsyncUpdate()
{
    updateKeyRangesNow();
}

// Can also be called directly when the note table is needed at once. It then cancels the waiting
// update, and without a pending change it costs nothing.
void OBMainViewScreen::updateKeyRangesNow()
{
    if (! keyRangesPending)
        return;

    // Cleared before the work starts, so a change that comes in during the refresh marks the
    // ranges as pending again instead of being wiped out at the end.
    keyRangesPending = false;
    cancelPendingUpdate();
    ++numKeyRangeRefreshes;
    instrument.refreshNoteTableFromGroups();
    rebuildKeyboardColours();
}

//==============================================================================
void OBMainViewScreen::setBackgroundOffset (juce::Point<int> offset)
{
    // An unchanged offset returns early, which spares a repaint of the whole view.
    if (offset == backgroundOffset)
        return;
    backgroundOffset = offset;
    repaint();
}

// The view's MIDI-learn methods take the element first and the kind second; the menu's take them
// the other way round, so the arguments swap here and in the two methods below.
juce::PopupMenu OBMainViewScreen::makeMidiLearnMenu (const juce::ValueTree& element, int controlKind) const
{
    return optionsMenu.buildMidiLearnMenu (controlKind, element);
}

void OBMainViewScreen::handleMidiLearnChoice (const juce::ValueTree& element, int controlKind, int itemNumber)
{
    optionsMenu.handleMidiLearnMenuResult (itemNumber, controlKind, element);
}

void OBMainViewScreen::showMidiLearnMenu (const juce::ValueTree& element, int controlKind)
{
    optionsMenu.showMidiLearnMenu (controlKind, element);
}

void OBMainViewScreen::rebuildOptionsMenu()
{
    optionsMenu.rebuild();
}

void OBMainViewScreen::handleMenuAction (int itemNumber)
{
    optionsMenu.handleMenuAction (itemNumber);
}

//==============================================================================
// What the FILE... menu asks of the view and its editor.
void OBMainViewScreen::MenuHost::openPresetFile()  { view.editor.openPresetFile(); }
void OBMainViewScreen::MenuHost::savePresetAs()    { view.editor.savePresetAs(); }
void OBMainViewScreen::MenuHost::showCodeViewer()  { view.editor.showCodeViewer(); }
void OBMainViewScreen::MenuHost::setView (int v, bool force) { view.editor.setView ((OBEditorView) v, force); }

void OBMainViewScreen::MenuHost::toggleSampleEditor()
{
    auto& editor = view.editor;
    // Goes by what is visible first, then by the editor's current view: while the sample editor is
    // the current view but not visible, the key does nothing.
    if (editor.getSampleEditor().isVisible())
        editor.setView (OBEditorView::main, true);
    else if (editor.getView() != OBEditorView::sampleEditor)
        editor.setView (OBEditorView::sampleEditor, false);
}

bool OBMainViewScreen::MenuHost::isShowingBoundingBoxes()       { return view.performanceView.isShowingBoundingBoxes(); }
void OBMainViewScreen::MenuHost::setShowBoundingBoxes (bool on) { view.performanceView.setShowBoundingBoxes (on); }

juce::Image OBMainViewScreen::MenuHost::renderView (float scale, bool withoutBackground)
{
    // The snapshot is painted within this call, so the flag holds for exactly that painting; the
    // setter restores the old value on the way out, and the screen keeps its background. At scale
    // 2 a view of 1000 by 600 gives an image of 2000 by 1200.
    const juce::ScopedValueSetter<bool> hide (view.hideBackgroundImage, withoutBackground);
    return view.createComponentSnapshot (view.getLocalBounds(), true, scale);
}

juce::Rectangle<int> OBMainViewScreen::MenuHost::getViewBounds() { return view.getLocalBounds(); }
juce::Component& OBMainViewScreen::MenuHost::getFileButton()    { return view.fileButton; }
juce::Component& OBMainViewScreen::MenuHost::getViewComponent() { return view; }
