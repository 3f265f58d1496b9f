/*
 * Lists the sequences of the instrument's note sequence tree and imports or deletes them with
 * undo. The table keeps no copy: row count, cell text and deletion read the tree's children
 * afresh. A menu choice goes from the popup through the bar's listeners to the dialog, which asks
 * for a file and a quantise value, or for a yes, before it touches the tree. Tree changes come
 * back as listener calls that refresh the table and the bar's count of selected rows on the
 * message thread.
 */
#include "shell/OBSequenceManagerModal.h"
#include "model/OBAsciiCase.h"

#include "model/OBIdentifiers.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"
#include "processor/OBMidiSequenceImport.h"
#include "shell/OBChooser.h"
#include "shell/OBEmbeddedFonts.h"
#include "shell/OBModalManager.h"

namespace id = OBIdentifiers;

//==============================================================================
OBSequenceManagerModalMenuBar::OBSequenceManagerModalMenuBar()
{
    title.setText ("SEQUENCES", juce::dontSendNotification);
    title.setJustificationType (juce::Justification::centred);
    title.weight = OBEmbeddedFonts::bold;
    title.fixedFontHeight = 16.0f;
    title.setColour (juce::Label::textColourId, juce::Colours::white);
    title.updateFont();
    addAndMakeVisible (title);

    editButton.setColour (juce::TextButton::buttonColourId, juce::Colour (editButtonColour));
    // A click leaves the keys with the list, so that the shortcuts the menu
    // shows (Backspace, Ctrl+A) work after a choice made with the mouse.
    editButton.setMouseClickGrabsKeyboardFocus (false);
    editButton.addListener (this);
    addAndMakeVisible (editButton);
}

OBSequenceManagerModalMenuBar::~OBSequenceManagerModalMenuBar()
{
    editButton.removeListener (this);
}

// Built anew for each click, so its wording follows numSelected: 1 gives "Delete Sequence...", 0
// or 3 gives "Delete Sequences...", and with 0 the entry is greyed out.
juce::PopupMenu OBSequenceManagerModalMenuBar::buildEditMenu() const
{
    juce::PopupMenu menu;

    menu.addItem (importItem, "Import MIDI File...");

    juce::PopupMenu::Item remove (juce::String ("Delete ") + (numSelected == 1 ? "Sequence" : "Sequences") + "...");
    remove.itemID = deleteItem;
    remove.isEnabled = numSelected > 0;
    remove.shortcutKeyDescription = juce::KeyPress (juce::KeyPress::backspaceKey).getTextDescriptionWithIcons();
    menu.addItem (remove);

    menu.addSeparator();

    juce::PopupMenu::Item selectAll ("Select All");
    selectAll.itemID = selectAllItem;
    selectAll.shortcutKeyDescription = juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0).getTextDescriptionWithIcons();
    menu.addItem (selectAll);

    return menu;
}

// A menu closed without a choice gives 0, which is passed on like any other id; the dialog's
// switch ignores it.
void OBSequenceManagerModalMenuBar::itemChosen (int itemId)
{
    listeners.call ([this, itemId] (Listener& l) { l.menuBarItemChosen (*this, itemId); });
}

void OBSequenceManagerModalMenuBar::paint (juce::Graphics& g)
{
    OBSampleEditorMenuBar::paintBar (g, getLocalBounds());
}

void OBSequenceManagerModalMenuBar::resized()
{
    const int w = getWidth(), h = getHeight();
    editButton.setBounds (5, 5, 96, juce::jmax (0, h - 10));
    // Centres a title of 200 but does not let it start under the button, which ends at 101: a
    // width of 500 gives x 150, while 250 gives x 101 and a title of 149.
    const int x = juce::jmax (101, (w - 200) / 2);
    title.setBounds (x, 0, juce::jmax (0, juce::jmin (200, w - x)), h);
}

void OBSequenceManagerModalMenuBar::buttonClicked (juce::Button* button)
{
    if (button != &editButton)
        return;

    // The menu answers later, when the bar may already be deleted; the pointer is then null and
    // the choice is dropped.
    juce::Component::SafePointer<OBSequenceManagerModalMenuBar> safe (this);
    buildEditMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&editButton),
                                   [safe] (int result)
                                   {
                                       if (safe != nullptr)
                                           safe->itemChosen (result);
                                   });
}

//==============================================================================
OBSequenceManagerModal::OBSequenceManagerModal (OBAudioProcessor& p, OBModalManager& manager)
    : processor (p),
      modalManager (manager),
      undoManager (p.getUndoManager()),
      noteSequences (p.getInstrument().getCachedNoteSequencesTree())
{
    setPanelColour (lightPanelColour, panelAlpha);

    menuBar.addListener (this);
    addAndMakeVisible (menuBar);

    auto& header = table.getHeader();
    header.addColumn ("ID", 1, 40, 40, 50);
    header.addColumn ("Sequence", 2, 100, 50, 400);
    table.setModel (this);
    table.setMultipleSelectionEnabled (true);
    table.setOutlineThickness (1);
    table.setColour (juce::ListBox::outlineColourId, juce::Colour (outlineColour));
    addAndMakeVisible (table);

    // Made before the tree listener is added, since a tree change on another thread copies it in
    // refreshSoon.
    selfPointer = this;
    noteSequences.addListener (this);
}

OBSequenceManagerModal::~OBSequenceManagerModal()
{
    noteSequences.removeListener (this);
    menuBar.removeListener (this);
    // The table is a member and outlives this body, so it must let go of the model before the
    // model is gone.
    table.setModel (nullptr);
}

juce::ValueTree OBSequenceManagerModal::sequences() const
{
    return noteSequences;
}

//==============================================================================
void OBSequenceManagerModal::paint (juce::Graphics& g)
{
    OBModal::paint (g);
}

void OBSequenceManagerModal::resized()
{
    auto area = getInsetArea();
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (menuBar).withHeight (30.0f));
    column.items.add (juce::FlexItem (table).withFlex (1.0f));
    column.performLayout (area);
}

void OBSequenceManagerModal::modalShown()
{
    grabFocusWhenShown (table);
}

// Hands the keys on to the table, which handles the arrows, delete and select-all. The framework
// expects a component to be showing when it grabs the focus.
void OBSequenceManagerModal::focusGained (FocusChangeType)
{
    if (table.isShowing())
        table.grabKeyboardFocus();
}

//==============================================================================
int OBSequenceManagerModal::getNumRows()
{
    // Children of other types are skipped, here as in sequenceAt and deleteSequence. The three
    // must count alike, or a row would stand for a different sequence in each.
    int rows = 0;
    for (const auto& child : noteSequences)
        rows += child.hasType (id::sequence) ? 1 : 0;
    return rows;
}

// The type test comes first, so count rises only for sequences. With the children sequence A,
// another type, sequence B, row 1 compares 0 at A, skips the second and returns B. A row outside
// the list gives an invalid tree.
juce::ValueTree OBSequenceManagerModal::sequenceAt (int row) const
{
    int count = 0;
    for (const auto& child : noteSequences)
        if (child.hasType (id::sequence) && count++ == row)
            return child;
    return {};
}

// Rows are numbered from 0 in both columns: an unnamed sequence in row 3 shows "3" and "Sequence
// 3". An invalid tree has no name either and gets the same fallback.
juce::String OBSequenceManagerModal::getCellText (int row, int column) const
{
    if (column == 1)
        return juce::String (row);
    if (column != 2)
        return {};
    const auto name = sequenceAt (row).getProperty (id::name).toString();
    return name.isNotEmpty() ? name : "Sequence " + juce::String (row);
}

void OBSequenceManagerModal::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    if (selected)
    {
        g.fillAll (juce::Colour (selectedRowColour));
        return;
    }
    if (row % 2 == 1)
    {
        const auto background = table.findColour (juce::ListBox::backgroundColourId);
        const auto text = table.findColour (juce::ListBox::textColourId);
        g.fillAll (background.interpolatedWith (text, 0.03f));
    }
}

void OBSequenceManagerModal::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool selected)
{
    g.setColour (selected ? juce::Colour (selectedTextColour) : table.findColour (juce::ListBox::textColourId));
    g.setFont ((float) height * 0.7f);

    g.drawText (getCellText (row, column), 2, 0, width - 4, height, juce::Justification::centredLeft, true);

    g.setColour (table.findColour (juce::ListBox::backgroundColourId));
    g.fillRect (width - 1, 0, 1, height);
}

void OBSequenceManagerModal::selectedRowsChanged (int)
{
    menuBar.numSelected = table.getNumSelectedRows();
}

void OBSequenceManagerModal::backgroundClicked (const juce::MouseEvent&)
{
    table.deselectAllRows();
}

void OBSequenceManagerModal::deleteKeyPressed (int)
{
    deleteSequence();
}

//==============================================================================
void OBSequenceManagerModal::menuBarItemChosen (OBSequenceManagerModalMenuBar&, int itemId)
{
    switch (itemId)
    {
        case OBSequenceManagerModalMenuBar::importItem:
            chooseMidiFileToImport();
            break;
        case OBSequenceManagerModalMenuBar::deleteItem:
            deleteSequence();
            break;
        case OBSequenceManagerModalMenuBar::selectAllItem:
            // An empty list would give the range 0 to -1, so it is skipped. The true keeps the
            // table from scrolling.
            if (const int rows = getNumRows(); rows > 0)
                table.selectRangeOfRows (0, rows - 1, true);
            break;
        default:
            break;
    }
}

// Runs in three steps: the file chooser, the quantise dialog, then importMidiFile. Each later step
// looks this dialog up again through the weak pointer, because it may be gone by the time the user
// has chosen.
void OBSequenceManagerModal::chooseMidiFileToImport()
{
    OBChooser::Request request;
    request.title = "Select a MIDI (.mid) file...";
    // Without a system dialog the framework's own shows every file; the
    // extension is checked below either way.
    request.patterns = juce::FileChooser::isPlatformDialogAvailable() ? "*.mid" : "*";
    request.parent = this;

    auto weak = selfPointer;
    OBChooser::chooseFor (*this, request, [weak] (const juce::URL& chosen)
    {
        auto* self = weak.getComponent();
        if (self == nullptr || ! chosen.isLocalFile())
            return;
        const auto file = chosen.getLocalFile();
        if (! OBAsciiCase::hasExtension (file, "mid"))
            return;

        auto settings = std::make_shared<OBMidiImportSettingsModal> ([weak, file] (bool confirmed, int quantisation)
        {
            if (confirmed)
                if (auto* dialog = weak.getComponent())
                    dialog->importMidiFile (file, quantisation);
        });
        self->modalManager.showModal (settings, OBMidiImportSettingsModal::defaultWidth,
                                      OBMidiImportSettingsModal::defaultHeight, true);
    });
}

// The file is read before the tree is touched, so a failed import shows its error and leaves
// neither a change nor an undo step.
void OBSequenceManagerModal::importMidiFile (const juce::File& file, int quantisation)
{
    const auto self = keepAlive();
    const auto result = OBMidiSequenceImport::fromFile (file, quantisation);
    if (! result.ok())
    {
        modalManager.showMessage (result.error);
        return;
    }
    if (! noteSequences.isValid())
        return;

    // One transaction: a single undo takes the whole import away again.
    undoManager.beginNewTransaction ("Import MIDI File");
    noteSequences.appendChild (result.sequence, &undoManager);
    // Ends the import's transaction, so that the next edit does not join its undo step.
    undoManager.beginNewTransaction();
    refresh();
}

// Remembers the chosen trees rather than their row numbers. The answer comes later, and by then
// rows may have moved, while a ValueTree still refers to the same sequence.
void OBSequenceManagerModal::deleteSequence()
{
    juce::Array<juce::ValueTree> chosen;
    int count = 0;
    for (auto child : noteSequences)
    {
        if (! child.hasType (id::sequence))
            continue;
        if (table.isRowSelected (count))
            chosen.add (child);
        ++count;
    }
    if (chosen.isEmpty())
        return;

    auto weak = selfPointer;
    modalManager.showYesNo ("Are you sure you want to delete\n this sequence?", "Yes", "No",
                            [weak, chosen] (bool yes)
                            {
                                auto* self = weak.getComponent();
                                if (! yes || self == nullptr)
                                    return;
                                self->undoManager.beginNewTransaction ("Delete Sequences");
                                for (auto sequence : chosen)
                                {
                                    auto parent = sequence.getParent();
                                    // A sequence that was removed while the question was open has
                                    // no parent any more and is passed over.
                                    if (parent.isValid())
                                        parent.removeChild (sequence, &self->undoManager);
                                }
                                self->undoManager.beginNewTransaction();
                                // Selection goes by row number, so a row left selected would now
                                // mark a sequence that moved up into it.
                                self->table.deselectAllRows();
                            });
}

//==============================================================================
void OBSequenceManagerModal::refresh()
{
    // Comes first because it re-reads the row count and drops selected rows past the new end,
    // which the count taken below relies on. The repaint shows changed names even when the number
    // of rows is the same.
    table.updateContent();
    table.repaint();
    menuBar.numSelected = table.getNumSelectedRows();
}

// Tree listeners are called on whichever thread changes the tree, but components belong to the
// message thread. There the refresh runs at once; from elsewhere it is posted, and is dropped if
// the dialog is deleted first.
void OBSequenceManagerModal::refreshSoon()
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        refresh();
        return;
    }
    // The pointer was made on the message thread; copying it is safe here.
    juce::MessageManager::callAsync ([weak = selfPointer]
    {
        if (auto* self = weak.getComponent())
            self->refresh();
    });
}

void OBSequenceManagerModal::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == id::name && tree.hasType (id::sequence))
        refreshSoon();
}

// Also called for children added deeper inside a sequence; the refresh then finds the same rows.
void OBSequenceManagerModal::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    refreshSoon();
}

void OBSequenceManagerModal::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    refreshSoon();
}

void OBSequenceManagerModal::valueTreeRedirected (juce::ValueTree&)
{
    // Another preset was loaded.
    refreshSoon();
}

//==============================================================================
namespace
{
    struct Choice
    {
        const char* text;
        int itemId;
    };

    // The ids double as the quantise value given to the import, and the note lengths count steps
    // per quarter note: 1/16 is 4, 1/128 is 32. An id must not be 0, which a combo box uses for no
    // selection.
    const Choice quantiseChoices[] = {
        { "1/4", 1 }, { "1/8", 2 }, { "1/16", 4 }, { "1/32", 8 },
        { "1/64", 16 }, { "1/128", 32 }, { "No quantize", OBMidiSequenceImport::noQuantize },
    };
}

OBMidiImportSettingsModal::OBMidiImportSettingsModal (Callback cb)
    : callback (std::move (cb))
{
    setPanelColour (darkPanelColour, panelAlpha);

    label.setText ("In order for MIDI import to work correctly, you must choose a quantize factor for the imported "
                   "MIDI notes. This will snap the notes to the nearest note length unit.",
                   juce::dontSendNotification);
    label.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (label);

    for (const auto& choice : quantiseChoices)
        choices.addItem (choice.text, choice.itemId);
    // Preselects "1/16", so OK has a value to pass on even if the list is never opened.
    choices.setSelectedId (4, juce::dontSendNotification);
    addAndMakeVisible (choices);

    okButton.addListener (this);
    cancelButton.addListener (this);
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);
}

OBMidiImportSettingsModal::~OBMidiImportSettingsModal()
{
    OBLogger::logDebug ("OBMidiImportSettingsModal got destroyed");
}

void OBMidiImportSettingsModal::resized()
{
    const int w = getWidth(), h = getHeight();
    label.setBounds (7, 7, w - 14, 99);
    choices.setBounds (10, 101, w - 20, 28);
    cancelButton.setBounds (w - 90, h - 40, 80, 30);
    okButton.setBounds (w - 180, h - 40, 80, 30);
}

// Calls back before the dialog leaves, with the chosen id for OK, or with false and 0 for Cancel.
// The held reference keeps the dialog alive up to dismissSelf, whatever the callback does.
void OBMidiImportSettingsModal::buttonClicked (juce::Button* button)
{
    const auto self = keepAlive();
    if (button == &okButton)
    {
        if (callback)
            callback (true, choices.getSelectedId());
    }
    else if (button == &cancelButton)
    {
        if (callback)
            callback (false, 0);
    }
    else
        return;
    dismissSelf();
}
