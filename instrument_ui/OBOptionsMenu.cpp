/*
 * Keeps a drop-down list and its element's `value`, `enabled` and `visible` in step, both ways. A
 * user's choice reaches the tree through comboBoxChanged. A change made elsewhere is recorded in
 * the pending fields and then put on the control without a notification, so that it is not written
 * back.
 */
#include "instrument_ui/OBOptionsMenu.h"

#include "model/OBIdentifiers.h"

namespace id = OBIdentifiers;

OBOptionsMenu::OBOptionsMenu (juce::UndoManager& undo, const bool* showBounds)
    : OBUIElement (showBounds), undoManager (undo)
{
    addAndMakeVisible (comboBox);
    comboBox.addListener (this);
}

OBOptionsMenu::~OBOptionsMenu()
{
    cancelPendingUpdate();
    elementNode.removeListener (this);
    comboBox.removeListener (this);
}

void OBOptionsMenu::setValueTree (const juce::ValueTree& element)
{
    moveTreeListener (*this, element);
}

// Notifies synchronously, so comboBoxChanged has written the value before this returns. A box that
// already shows pendingId sends nothing and the tree stays untouched.
void OBOptionsMenu::restoreValue()
{
    comboBox.setSelectedId (pendingId, juce::sendNotificationSync);
}

void OBOptionsMenu::setInitialSelection (int itemId)
{
    if (itemId <= 0)
        return;
    comboBox.setSelectedId (itemId, juce::sendNotificationAsync);
    pendingId = itemId;
}

void OBOptionsMenu::resized()
{
    comboBox.setBounds (getLocalBounds());
}

void OBOptionsMenu::comboBoxChanged (juce::ComboBox*)
{
    // Nobody chooses "nothing": no selection comes only from a `value` that
    // names no item (a nameless option's id, one beyond the list), which
    // stays as it is rather than becoming 0, the first option.
    const auto selected = comboBox.getSelectedId();
    if (selected <= 0)
        return;

    // Each choice is one undo step of its own.
    undoManager.beginNewTransaction();
    // Leaving this listener out keeps the write from coming back as an outside change; pendingId
    // therefore does not follow the user's choices.
    elementNode.setPropertyExcludingListener (this, id::value, selected, &undoManager);
}

void OBOptionsMenu::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    // Changes in the `option` children arrive here too, as a tree listener hears the whole
    // subtree.
    if (! node.hasType (id::menu) || (property != id::enabled && property != id::value && property != id::visible))
        return;

    pendingEnabled = (bool) node.getProperty (id::enabled, true);
    pendingId = (int) node[id::value];
    pendingVisible = (bool) node.getProperty (id::visible, true);

    applyOrDefer (*this, [this]
                  {
                      comboBox.setSelectedId (pendingId, juce::dontSendNotification);
                      setEnabled (pendingEnabled);
                      setVisible (pendingVisible);
                  });
}

void OBOptionsMenu::handleAsyncUpdate()
{
    if (comboBox.getSelectedId() != pendingId)
        comboBox.setSelectedId (pendingId, juce::dontSendNotification);
    if (isEnabled() != pendingEnabled)
        setEnabled (pendingEnabled);
    if (isVisible() != pendingVisible)
        setVisible (pendingVisible);
}
