#pragma once

#include <JuceHeader.h>
#include <memory>

class OBLabel;
class OBModalManager;

// The base of every dialog: a panel shown inside the editor by its
// OBModalManager, over the manager's half-transparent backdrop, never as a
// window of its own.
//
// Life: the caller builds the dialog in a shared pointer and hands it to
// OBModalManager::showModal, which sets its manager, stacks it and calls
// modalShown(). It leaves through OBModalManager::dismissModal (as a rule its
// own buttons, through dismissSelf()), OBModalManager::dismissAll (a backdrop
// click, or a show that replaces every dialog), or with the manager.
//
// The stack often holds the only reference, so leaving it can destroy the
// dialog. Every handler that calls out (a callback, a dismissal, a show)
// starts with `const auto self = keepAlive();` so that the dialog outlives
// the call; it still does its own work before dismissing itself.
//
// Message thread only.
class OBModal : public juce::Component,
                public std::enable_shared_from_this<OBModal>
{
public:
    OBModal();
    ~OBModal() override;

    // Whether a click on the backdrop may close this dialog (with the others).
    virtual bool closesOnBackgroundClick();

    // Called by the manager once the dialog is stacked and visible.
    virtual void modalShown() {}

    // Called by the manager when it takes the dialog off the stack (not when
    // the manager itself goes). May show other dialogs.
    virtual void modalDismissed() {}

    // Whether the manager gives this dialog the keys when it shows it (when
    // the dialog did not give them to one of its controls itself).
    virtual bool takesTheKeysWhenShown() const { return true; }

    // True for the store's sign-in dialog only; nothing else asks.
    virtual bool isSignInDialog() const { return false; }

    // Draws the panel (see setPanelColour).
    void paint (juce::Graphics&) override;

    // Tab from the panel itself enters its controls (a dialog that handles
    // keys of its own passes the others on here).
    bool keyPressed (const juce::KeyPress&) override;

    // Shows a message over this dialog through its manager, if it has one.
    void showMessage (const juce::String& text);

    void setCloseOnBackgroundClick (bool shouldClose) noexcept { closeOnBackgroundClick = shouldClose; }
    bool isDismissed() const noexcept { return dismissed; }
    OBModalManager* getModalManager() const noexcept;

    // The two panels most dialogs use: dark grey or white, nearly opaque.
    static constexpr juce::uint32 darkPanelColour = 0xff555555;
    static constexpr juce::uint32 lightPanelColour = 0xffffffff;
    static constexpr juce::uint8 panelAlpha = 0xf2;

    // The panel's corner size and the inset of the layouts built in it.
    static constexpr float cornerSize = 10.0f;
    static constexpr int inset = 10;

    // The colour of dialog titles: dark grey, slightly transparent.
    static juce::Colour titleColour();

    // Makes the label a dialog title: the text centred, bold, at a fixed
    // height, in the title colour.
    static void makeTitle (OBLabel& label, const juce::String& text, float fontHeight);

protected:
    // Takes this dialog off its manager's stack, unless it is dismissed
    // already or was never shown. Call it last: it may destroy the dialog
    // unless the handler holds keepAlive().
    void dismissSelf();

    // What Escape does over the dialogs, for a child that consumes the key
    // itself (a text editor): the stack closes as from the backdrop.
    void escapeToManager();

    // A strong reference for the length of a handler (empty when the dialog
    // is not owned by a shared pointer, as when a test owns it directly).
    std::shared_ptr<OBModal> keepAlive();

    // The dialog's rounded panel over its whole bounds, which paint() draws:
    // `alpha` replaces the colour's own. A dialog without one draws nothing.
    void setPanelColour (juce::uint32 colour, juce::uint8 alpha) noexcept;

    // The local bounds inset by 10 on every side (never negative in size).
    juce::Rectangle<int> getInsetArea() const;

    // Gives `target` (this dialog or one of its children) the keyboard focus
    // from modalShown(). A dialog chosen from a popup menu with the mouse
    // comes up while the menu's window still holds the system's input focus;
    // the framework drops a grab made then, and the window hands its focus
    // back to the component that had it before the menu when its late
    // focus-in event arrives. So for a short while the focus is taken back
    // whenever it is found outside the dialog.
    void grabFocusWhenShown (juce::Component& target);

private:
    friend class OBModalManager;
    struct FocusRetry;
    std::unique_ptr<FocusRetry> focusRetry;

    bool dismissed = false;
    bool closeOnBackgroundClick = true;
    juce::Colour panel; // transparent: no panel
    juce::Component::SafePointer<OBModalManager> modalManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBModal)
};
