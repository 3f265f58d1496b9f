#include "shell/OBModalManager.h"
#include "model/OBAsciiCase.h"
#include "shell/OBSimpleMessageModal.h"
#include "shell/OBYesNoModal.h"

OBModalManager::OBModalManager()
{
    setVisible (false);
    setAlwaysOnTop (true);
}

OBModalManager::~OBModalManager()
{
    // The dialogs go without their modalDismissed(); detach them first so
    // that none reaches back into a manager that is half gone.
    removeAllChildren();
    modals.clear();
    currentYesNoModal.reset();
}

void OBModalManager::showModal (std::shared_ptr<OBModal> modal, int width, int height, bool keepOthers)
{
    jassert (modal != nullptr);
    if (modal == nullptr)
        return;

    shownModal = true;
    modal->modalManager = this;

    // The control under the backdrop that has the keys gets them back when
    // the dialogs go (hideIfEmpty); a control of the dialog on top gets them
    // back when the one stacked over it goes (giveKeysToTopDialog).
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent();
        focused != nullptr && focused != this && ! isParentOf (focused) && keysAreInThisWindow())
        keysBeforeDialogs = focused;
    else if (keepOthers && ! modals.empty() && focused != nullptr
             && (focused == modals.back().modal.get() || modals.back().modal->isParentOf (focused)))
        modals.back().keysWhenCovered = focused;

    if (! keepOthers)
        dismissAll();

    // A dialog that its owner keeps and shows again (the loading dialog at
    // every load) must be able to close itself again.
    modal->dismissed = false;
    modals.push_back ({ modal, width, height, nextSerial++, nullptr });

    modal->setVisible (true);
    addChildComponent (*modal);
    modal->toFront (false);

    resized();
    setVisible (true);

    const auto* ownFocus = modal->focusRetry.get();
    modal->modalShown();

    // The keys go to the dialog on top, not to the controls under the
    // backdrop, unless they are with another window (nothing is taken from
    // a host or another program). A dialog that wants them on one of its
    // controls has taken them in modalShown().
    if (modal->takesTheKeysWhenShown() && modal->focusRetry.get() == ownFocus && (keysWithOwnMenu || keysAreInThisWindow()))
        modal->grabFocusWhenShown (*modal);
}

void OBModalManager::actOnMenuChoice (bool keysWereHere, const std::function<void()>& act)
{
    const juce::ScopedValueSetter<bool> fromMenu (keysWithOwnMenu, keysWereHere);
    act();
}

bool OBModalManager::keysAreInThisWindow() const
{
    auto* top = getTopLevelComponent();
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent();
        focused != nullptr && (focused == top || top->isParentOf (focused)))
        return true;
    auto* peer = getPeer();
    return peer != nullptr && peer->isFocused();
}

void OBModalManager::takeOff (const ModalEntry& entry, bool markDismissed)
{
    // A hook run earlier in the same walk may have removed this entry already.
    const auto live = std::find_if (modals.begin(), modals.end(),
                                    [&] (const ModalEntry& e) { return e.serial == entry.serial; });
    if (live == modals.end())
        return;

    auto& modal = *entry.modal;
    if (modal.hasKeyboardFocus (true))
        keysLeftWithDialog = true;
    modal.setVisible (false);
    modal.modalDismissed();
    if (markDismissed)
        modal.dismissed = true;

    // The hook may have shown other dialogs: find the entry again.
    modals.erase (std::remove_if (modals.begin(), modals.end(),
                                  [&] (const ModalEntry& e) { return e.serial == entry.serial; }),
                  modals.end());

    // Shown twice, a dialog stays a child until its last entry leaves.
    const bool stillStacked = std::any_of (modals.begin(), modals.end(),
                                           [&] (const ModalEntry& e) { return e.modal.get() == &modal; });
    if (! stillStacked)
        removeChildComponent (&modal);
}

void OBModalManager::dismissModal (OBModal* modal)
{
    if (! shownModal)
        return;

    // The copy keeps every dialog alive to the end of the walk, and hooks
    // may change the stack itself meanwhile.
    const auto snapshot = modals;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it)
        if (it->modal.get() == modal)
            takeOff (*it, true);

    giveKeysToTopDialog();
    hideIfEmpty();
}

void OBModalManager::dismissAll()
{
    const auto snapshot = modals;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it)
        takeOff (*it, false);

    // Dialogs that hooks stacked meanwhile stay, and stay visible.
    giveKeysToTopDialog();
    hideIfEmpty();
}

void OBModalManager::giveKeysToTopDialog()
{
    // A dialog that goes with the keys while others stay leaves them to the
    // framework, which gives them to the first dialog of the stack: the one
    // at the bottom, under the others, whose hidden controls Tab and Return
    // then worked (a product page closed under the sign-in dialog). They go
    // to the dialog now on top, to the control that had them before it was
    // covered.
    if (modals.empty() || ! std::exchange (keysLeftWithDialog, false))
        return;
    auto& top = modals.back();
    if (top.keysWhenCovered != nullptr && top.keysWhenCovered->isShowing())
        top.keysWhenCovered->grabKeyboardFocus();
    else if (top.modal->isShowing())
        top.modal->grabKeyboardFocus();
    top.keysWhenCovered = nullptr;
}

void OBModalManager::hideIfEmpty()
{
    if (! modals.empty())
        return;

    setVisible (false);

    // A dialog that goes with the keys leaves them to the framework, which
    // gives them to the first view that takes them: the main view, also
    // under the preset editor or the library browser (its keys then played
    // notes there, and the list that asked the question no longer heard
    // its Delete or Ctrl+V). They go back to where they were before the
    // dialogs, unless a dialog's answer gave them elsewhere.
    const juce::Component::SafePointer<juce::Component> before = keysBeforeDialogs;
    keysBeforeDialogs = nullptr;
    if (std::exchange (keysLeftWithDialog, false) && before != nullptr && before->isShowing())
        before->grabKeyboardFocus();
}

void OBModalManager::showMessage (const juce::String& text)
{
    showModal (std::make_shared<OBSimpleMessageModal> (text), messageWidth, messageHeight, true);
}

void OBModalManager::showYesNo (const juce::String& question, const juce::String& yesText, const juce::String& noText,
                                std::function<void (bool)> callback)
{
    auto modal = std::make_shared<OBYesNoModal> (question, yesText, noText, std::move (callback));
    currentYesNoModal = modal;
    modal->setCloseOnBackgroundClick (false);
    showModal (modal, questionWidth, questionHeight, true);
}

void OBModalManager::saveToChosenFile (const juce::File& chosen, const juce::String& extension,
                                       std::function<void (const juce::File&)> save)
{
    if (chosen == juce::File() || ! save)
        return;
    if (OBAsciiCase::hasExtension (chosen, extension))
    {
        save (chosen);
        return;
    }

    const auto target = chosen.getSiblingFile (chosen.getFileName() + extension.upToFirstOccurrenceOf (";", false, false));
    if (! target.exists())
    {
        save (target);
        return;
    }
    // The question before the name: a long name (up to 255 bytes) fills the
    // box, and what comes after it is cut off.
    showYesNo ("Do you want to replace \"" + target.getFileName() + "\"? It already exists.", "Replace", "Cancel",
               [target, save = std::move (save)] (bool replace)
               {
                   if (replace)
                       save (target);
               });
}

//==============================================================================
bool OBModalManager::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress (juce::KeyPress::escapeKey) || modals.empty())
        return false;
    // A framework dialog drawn over the dialogs (the folder chooser) takes
    // Escape as its own Cancel: the dialogs under it stay.
    if (auto* current = juce::Component::getCurrentlyModalComponent(); current != nullptr && isParentOf (current))
        return false;
    closeFromOutside();
    return true;
}

void OBModalManager::mouseDown (const juce::MouseEvent&)
{
    closeFromOutside();
}

void OBModalManager::closeFromOutside()
{
    for (auto i = modals.size(); i-- > 0;)
    {
        if (i >= modals.size())
            continue;
        const auto modal = modals[i].modal;
        if (! modal->closesOnBackgroundClick())
            return;
    }
    dismissAll();
}

void OBModalManager::resized()
{
    // A dialog shown at the size of a larger window (the XML viewer, the
    // console) would reach past a window made smaller since, with its close
    // button out of reach: it is kept inside, and takes its own size again
    // when there is room.
    for (const auto& entry : modals)
    {
        const auto width = juce::jmin (entry.width, getWidth());
        const auto height = juce::jmin (entry.height, getHeight());
        entry.modal->setBounds (getWidth() / 2 - width / 2, getHeight() / 2 - height / 2, width, height);
    }
}

void OBModalManager::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backdropColour));
}
