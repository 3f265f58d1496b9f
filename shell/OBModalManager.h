#pragma once

#include <JuceHeader.h>
#include <functional>
#include <memory>
#include <vector>
#include "shell/OBModal.h"

class OBYesNoModal;

// The editor's stack of dialogs. It covers the whole editor, above every
// other child, paints a half-transparent black backdrop and centres each
// stacked dialog at the size it was shown with. It is hidden while the stack
// is empty, so clicks then reach the editor: its owner adds it with
// addChildComponent and keeps it covering the whole editor.
//
// A click on the backdrop asks the dialogs from the top down whether they
// close on such a click; one refusal keeps every dialog open, otherwise all
// of them close.
//
// Dismissing walks a copy of the stack: modalDismissed() hooks may show new
// dialogs meanwhile, and those stay on the stack.
//
// Message thread only; no locks.
class OBModalManager : public juce::Component
{
public:
    struct ModalEntry
    {
        std::shared_ptr<OBModal> modal; // the stack's own reference
        int width = 0, height = 0;      // the size the dialog is centred at
        juce::uint64 serial = 0;        // tells two entries of one dialog apart
        // The control of this dialog that had the keys when another dialog
        // was stacked over it: it gets them back when that one goes.
        juce::Component::SafePointer<juce::Component> keysWhenCovered;
    };

    static constexpr juce::uint32 backdropColour = 0x80000000;
    static constexpr int messageWidth = 320, messageHeight = 150;
    static constexpr int questionWidth = 300, questionHeight = 110;

    OBModalManager();
    ~OBModalManager() override;

    // Stacks the dialog at the given size; unless keepOthers is set, every
    // dialog on the stack is dismissed first. Shows the manager and then
    // calls the dialog's modalShown().
    void showModal (std::shared_ptr<OBModal> modal, int width, int height, bool keepOthers);

    // Removes every entry of this dialog (calling modalDismissed() for each
    // and marking it dismissed). Nothing happens before the first show.
    void dismissModal (OBModal* modal);

    // Removes, top first, every dialog that was on the stack when it began.
    void dismissAll();

    // For the choice of a menu that this window opened while it had the keys
    // (keysWereHere): the menu's own window can still hold the system's
    // focus when the choice arrives, and the window gets it back only a
    // moment later; a dialog that `act` shows takes the keys all the same.
    void actOnMenuChoice (bool keysWereHere, const std::function<void()>& act);

    // Whether a control of this window, or the window itself, has the keys.
    bool keysAreInThisWindow() const;

    bool hasModals() const noexcept { return ! modals.empty(); }
    bool hasShownModal() const noexcept { return shownModal; }
    const std::vector<ModalEntry>& getModals() const noexcept { return modals; }

    // A message with an "OK" button, stacked over whatever is shown.
    void showMessage (const juce::String& text);

    // A question that refuses backdrop clicks until it is answered, stacked
    // over whatever is shown and kept as the current question. The callback
    // gets true for the yes button.
    void showYesNo (const juce::String& question, const juce::String& yesText, const juce::String& noText,
                    std::function<void (bool)> callback);

    OBYesNoModal* getCurrentYesNoModal() const noexcept { return currentYesNoModal.get(); }

    // Hands `save` the file a save chooser answered, with `extension` (".obpreset";
    // the first of a list such as ".jpg;.jpeg") added when the name was typed without it: the framework's own chooser,
    // used where the system has no dialog, adds none, and a preset without its
    // extension is found by nothing. When that longer name is taken, the user
    // is asked first (the chooser's overwrite warning was about the name typed).
    void saveToChosenFile (const juce::File& chosen, const juce::String& extension,
                           std::function<void (const juce::File&)> save);

    //==============================================================================
    // Escape closes the stack as a click on the backdrop would: every
    // dialog is asked from the top, and one refusal keeps them all. The
    // editor passes on the Escape its own views leave unhandled. While a
    // framework dialog inside the manager is modal (a folder chooser over
    // the dialogs), Escape is left to it.
    bool keyPressed (const juce::KeyPress&) override;

    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;
    void paint (juce::Graphics&) override;

private:
    void takeOff (const ModalEntry& entry, bool markDismissed);
    void hideIfEmpty();
    void giveKeysToTopDialog();
    void closeFromOutside();

    std::vector<ModalEntry> modals;
    bool shownModal = false;
    juce::uint64 nextSerial = 1;
    std::shared_ptr<OBYesNoModal> currentYesNoModal;
    // What had the keys before a dialog took them, and whether a dialog
    // still had them when it was taken off.
    juce::Component::SafePointer<juce::Component> keysBeforeDialogs;
    bool keysLeftWithDialog = false;
    bool keysWithOwnMenu = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBModalManager)
};
