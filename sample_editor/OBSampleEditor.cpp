/*
 * Builds the preset editor's panel and ties its two lists together. A change of the group
 * selection arrives through the listener callbacks and is handed to the sample list as row
 * indices, so the samples follow the groups. Both lists are given the processor's one undo
 * manager; the timer cuts their edits into undo steps, and an undo or redo is followed by a sample
 * load. Requests to the surrounding window go through the callbacks in `commands`, which are
 * tested before they are called.
 */
#include "sample_editor/OBSampleEditor.h"

#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"
#include "sample_editor/OBSampleEditorIcons.h"
#include "shell/OBApplicationProperties.h"
#include "shell/OBModalManager.h"

namespace
{
    // One image serves all three states and only its opacity tells them apart: 0.8 under the mouse
    // and 0.3 while pressed. The button keeps the size that resized() gives it, and the image is
    // scaled into that in proportion.
    void setButtonImages (juce::ImageButton& button, const juce::Image& image, float normalOpacity)
    {
        button.setImages (false, true, true, image, normalOpacity, {}, image, 0.8f, {}, image, 0.3f, {});
    }
}

OBSampleEditor::OBSampleEditor (OBAudioProcessor& p, OBAudioProcessorEditor& e, OBModalManager& m, EditorCommands c)
    : OBSampleEditor (p, &e, m, std::move (c))
{
}

OBSampleEditor::OBSampleEditor (OBAudioProcessor& p, OBModalManager& m, EditorCommands c)
    : OBSampleEditor (p, nullptr, m, std::move (c))
{
}

// Both public constructors end here; `e` is null when there is no editor window.
OBSampleEditor::OBSampleEditor (OBAudioProcessor& p, OBAudioProcessorEditor* e, OBModalManager& m, EditorCommands c)
    : processor (&p), editor (e), modalManager (&m), commands (std::move (c)),
      groupList (m, p.getInstrument(), &p.getUndoManager()),
      sampleList (m, p.getAudioFormatManager(), p.getInstrument(), &p.getWaveCache(), &p.getUndoManager(),
                  &p.getFileManager(), p.getKeyboardState())
{
    setButtonImages (backButton, OBSampleEditorIcons::backArrow(), 1.0f);
    setButtonImages (undoButton, OBSampleEditorIcons::undoArrow(), 0.5f);
    setButtonImages (redoButton, OBSampleEditorIcons::redoArrow(), 0.5f);

    fileButton.setTriggeredOnMouseDown (true);
    fileButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xFFFFFFFF));
    fileButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xFFD3D3D3));
    fileButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xFF808080));
    fileButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xFF555555));
    fileButton.setColour (OBOutlineButton::outlineColourId, juce::Colour (0xFF808080));

    title.setJustificationType (juce::Justification::centred);
    title.fixedFontHeight = 25.0f;
    title.weight = 2;
    title.updateFont();
    title.setColour (juce::Label::textColourId, juce::Colour::fromFloatRGBA (0.1f, 0.1f, 0.1f, 0.9f));

    for (auto* b : { static_cast<juce::Button*> (&backButton), static_cast<juce::Button*> (&fileButton),
                     static_cast<juce::Button*> (&undoButton), static_cast<juce::Button*> (&redoButton) })
    {
        b->addListener (this);
        addAndMakeVisible (b);
    }

    // The panel covers the main view: Tab and Shift+Tab go round its own
    // controls and never reach those hidden under it.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    groupList.addListener (this);
    // Pasted groups bring sample elements whose audio has yet to be read, so the group list asks
    // for a load through this callback.
    groupList.onSamplesAdded = [this] { processor->getFileManager().beginSampleLoad(); };
    // The group list needs the resolver at copy time, to note the files, and again at paste time,
    // to compare them.
    groupList.resolveSampleFile = p.getFileManager().getPathResolver();
    addAndMakeVisible (title);
    addAndMakeVisible (groupList);
    addAndMakeVisible (resizerBar);
    addAndMakeVisible (sampleList);

    // The arguments are minimum, maximum and preferred size, and negative ones are fractions of
    // the whole. The group list starts at 20 percent of the height below the header and can grow
    // to 40, the bar stays 8 pixels thick, and the sample list prefers 80 percent.
    layout.setItemLayout (0, -0.2, -0.4, -0.2);
    layout.setItemLayout (1, 8, 8, 8);
    layout.setItemLayout (2, -0.2, -0.8, -0.8);

    // Started last, when the lists that the callback asks about are built and connected.
    startTimer (tickMilliseconds);
}

OBSampleEditor::~OBSampleEditor()
{
    stopTimer();
    groupList.removeListener (this);
    for (auto* b : { static_cast<juce::Button*> (&backButton), static_cast<juce::Button*> (&fileButton),
                     static_cast<juce::Button*> (&undoButton), static_cast<juce::Button*> (&redoButton) })
        b->removeListener (this);
}

void OBSampleEditor::refresh()
{
    // Both views let go of their samples: clearing the stage alone left the
    // table view (which ignores the stage) with its rows and fields selected
    // while the mapper showed none.
    sampleList.clearSelections();

    auto& table = groupList.getTable();
    // The table must reread its row count before a row is selected, because a preset change may
    // have replaced the groups.
    table.updateContent();

    if (table.getNumRows() > 0)
        table.selectRow (0);
    else
        table.deselectAllRows();

    // Selecting the row that was already selected tells nobody, yet after a
    // preset change its samples are other ones: the list is always given
    // the selection again (an unchanged one keeps its selections).
    sampleList.setSelectedGroups (groupList.getSelectedRowIndices());
}

// Each side is raised to its minimum on its own: a remembered 500 x 900 opens at 800 x 900.
juce::Point<int> OBSampleEditor::getRememberedSize (const juce::PropertiesFile* settings)
{
    return { juce::jmax (OBApplicationProperties::readInteger (settings, widthKey, defaultWidth), minimumWidth),
             juce::jmax (OBApplicationProperties::readInteger (settings, heightKey, defaultHeight), minimumHeight) };
}

// Works by marking the size as already stored, so that saveWindowSize() finds no difference. It
// has to be called before the view is given that size, since resized() stores at once while the
// view is visible.
void OBSampleEditor::takeSizeWithoutStoring (juce::Point<int> size) noexcept
{
    lastStoredWidth = size.x;
    lastStoredHeight = size.y;
}

juce::PopupMenu OBSampleEditor::buildFileMenu()
{
    juce::PopupMenu menu;
    menu.addItem (newItem, "New");
    menu.addItem (loadItem, "Load...");
    menu.addItem (saveItem, "Save...");
    menu.addItem (showXmlItem, "Show Preset XML...");
    menu.addSeparator();
    menu.addItem (sequenceManagerItem, "Sequence Manager...");
    menu.addSeparator();
    menu.addItem (resetWindowSizeItem, "Reset Window Size");
    return menu;
}

void OBSampleEditor::showFileMenu()
{
    fileButton.setColour (juce::PopupMenu::backgroundColourId, juce::Colours::black.withAlpha (0.75f));
    auto menu = buildFileMenu();
    menu.setLookAndFeel (&getLookAndFeel());

    // The menu answers later, and the panel may be gone by then; the safe pointer turns null in
    // that case.
    juce::Component::SafePointer<OBSampleEditor> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&fileButton),
                        [self] (int itemId)
                        {
                            if (self != nullptr)
                                self->handleFileMenuResult (itemId);
                        });
}

// A menu closed without a choice gives 0, which falls to the default case and does nothing.
void OBSampleEditor::handleFileMenuResult (int itemId)
{
    const auto run = [] (const std::function<void()>& command)
    {
        if (command != nullptr)
            command();
    };

    switch (itemId)
    {
        case newItem:             processor->getFileManager().createNewPreset(); break;
        case loadItem:            run (commands.openPresetFile); break;
        case saveItem:            run (commands.savePresetAs); break;
        case showXmlItem:         run (commands.showCodeViewer); break;
        case sequenceManagerItem: showSequenceManager(); break;
        case resetWindowSizeItem:
        {
            // Without the window's command the parent is resized directly, which also moves it to
            // the origin of its own parent. While this view is visible, a size that reaches it
            // this way is stored like one set by dragging.
            const juce::Rectangle<int> bounds (0, 0, resetWidth, resetHeight);
            if (commands.setEditorBounds != nullptr)
                commands.setEditorBounds (bounds);
            else if (auto* parent = getParentComponent())
                parent->setBounds (bounds);
            break;
        }
        default: break;
    }
}

void OBSampleEditor::showSequenceManager()
{
    if (commands.showSequenceManager != nullptr)
        commands.showSequenceManager();
    else
        OBLogger::logWarning ("The sequence manager cannot be opened from the preset editor in this build.");
}

// Width and height are compared and written separately. After takeSizeWithoutStoring ({ 1000, 700
// }), a change to 1000 x 650 writes only the height, and the remembered width stays as it was. The
// stored values start at 0, so without that call the first visible size is written whole.
void OBSampleEditor::saveWindowSize()
{
    auto* settings = processor->getGlobalSettings().getUserSettings();
    if (settings == nullptr)
        return;

    const auto w = getWidth(), h = getHeight();
    if (w != lastStoredWidth)
    {
        lastStoredWidth = w;
        settings->setValue (widthKey, w);
    }
    if (h != lastStoredHeight)
    {
        lastStoredHeight = h;
        settings->setValue (heightKey, h);
    }
    OBApplicationProperties::saveIfNeeded (*settings);
}

void OBSampleEditor::resized()
{
    const auto w = getWidth(), h = getHeight();
    backButton.setBounds (10, 10, 46, 36);
    fileButton.setBounds (66, 10, 100, 30);
    undoButton.setBounds (176, 10, 30, 30);
    redoButton.setBounds (216, 10, 30, 30);
    // Centred on the panel, not on the space beside the buttons: at the minimum width of 800 it
    // starts at 300, clear of the redo button, which ends at 246.
    title.setBounds ((w - 200) / 2, 0, 200, headerHeight);

    // The order must match the layout's item numbers set in the constructor: 0 is the group list,
    // 1 the bar, 2 the sample list.
    juce::Component* items[] = { &groupList, &resizerBar, &sampleList };
    layout.layOutComponents (items, 3, 0, headerHeight, w, h - headerHeight, false, true);

    // Sizes given while the view is hidden are laid out but not remembered.
    if (isVisible())
        saveWindowSize();
}

void OBSampleEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void OBSampleEditor::buttonClicked (juce::Button* button)
{
    if (button == &backButton)
    {
        // Hidden before the switch: if the main view then resizes the window, resized() sees a
        // hidden panel and does not remember that size as this view's.
        setVisible (false);
        if (commands.setView != nullptr)
            commands.setView (1, false);
    }
    else if (button == &undoButton)
    {
        undoStep();
    }
    else if (button == &redoButton)
    {
        redoStep();
    }
    else if (button == &fileButton)
    {
        showFileMenu();
    }
}

void OBSampleEditor::undoStep()
{
    processor->getUndoManager().undo();
    processor->getFileManager().beginSampleLoad();
}

void OBSampleEditor::redoStep()
{
    processor->getUndoManager().redo();
    processor->getFileManager().beginSampleLoad();
}

bool OBSampleEditor::keyPressed (const juce::KeyPress& key)
{
    // A text field undoes its own typing and passes the keys on when it has
    // nothing left to undo: they are not the preset's then. Nor are they
    // under a dialog, or in the middle of a mapper drag.
    if (modalManager->hasModals() || sampleList.isMapperDragInProgress()
        || dynamic_cast<juce::TextEditor*> (getCurrentlyFocusedComponent()) != nullptr)
        return false;

    // Returning false leaves the key to the parent components. Alt is refused because some
    // keyboards send Ctrl+Alt for their third-level characters.
    const auto modifiers = key.getModifiers();
    if (! modifiers.isCommandDown() || modifiers.isAltDown())
        return false;

    const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
    if (code == 'Z')
    {
        if (modifiers.isShiftDown())
            redoStep();
        else
            undoStep();
        return true;
    }
    // Shift is ruled out here, so Ctrl+Shift+Y passes on unused, while Ctrl+Shift+Z was taken
    // above as redo.
    if (code == 'Y' && ! modifiers.isShiftDown())
    {
        redoStep();
        return true;
    }
    return false;
}

void OBSampleEditor::groupSelectionCleared()
{
    sampleList.setSelectedGroups ({});
}

// The row passed in is only the last one touched; several groups can be selected, so the whole
// selection is read from the list.
void OBSampleEditor::groupSelectionChanged (int)
{
    sampleList.setSelectedGroups (groupList.getSelectedRowIndices());
}

void OBSampleEditor::timerCallback()
{
    // A mapper drag, or a panel knob's, is one step however long it lasts.
    if (sampleList.isMapperDragInProgress() || processor->getInstrument().isControlGestureActive())
        return;

    // This only marks a boundary: the next edit opens a new transaction, so idle ticks add no
    // empty undo steps. After a long gesture the boundary comes with the first tick that finds it
    // ended.
    processor->getUndoManager().beginNewTransaction();
}
