#pragma once

#include "instrument_ui/OBUIElement.h"

#include <atomic>

// A preset's `menu`: a drop-down list of the element's `option` children.
// The chosen item's id (the option's position from 1) is the element's
// `value`, written through the preset's undo manager; the instrument model
// applies the bindings of that option.
class OBOptionsMenu : public OBUIElement,
                      private juce::ComboBox::Listener,
                      private juce::ValueTree::Listener,
                      private juce::AsyncUpdater
{
public:
    OBOptionsMenu (juce::UndoManager&, const bool* showBounds);
    ~OBOptionsMenu() override;

    void setValueTree (const juce::ValueTree& element) override;
    void restoreValue() override;

    // Selects the item (with an asynchronous change notification, which
    // writes it back) and keeps it as the value to restore; 0 selects nothing.
    void setInitialSelection (int itemId);

    juce::ComboBox& getComboBox() noexcept { return comboBox; }

    void resized() override;

private:
    void comboBoxChanged (juce::ComboBox*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void handleAsyncUpdate() override;

    juce::ComboBox comboBox;
    juce::UndoManager& undoManager;
    std::atomic<int> pendingId { 0 };
    std::atomic<bool> pendingVisible { true };
    std::atomic<bool> pendingEnabled { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBOptionsMenu)
};
