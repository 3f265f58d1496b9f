#pragma once

#include <JuceHeader.h>
#include "instrument_ui/OBLabel.h"
#include "shell/OBModal.h"
#include "shell/OBWebLinkButton.h"
#include "store/OBOnlineManager.h"

class OBAudioProcessor;
class OBLoginModal;

// The first step of the sign-in dialog: has the user an account already?
class OBLoginStep1Panel : public juce::Component,
                          public juce::Button::Listener
{
public:
    OBLoginStep1Panel (OBLoginModal& owner, bool isWelcomeFlow);
    ~OBLoginStep1Panel() override;

    void resized() override;
    void paint (juce::Graphics&) override {}
    void buttonClicked (juce::Button*) override;

private:
    OBLoginModal& modal;
    juce::ImageButton closeButton;
    OBLabel titleLabel, messageLabel;
    juce::TextButton yesButton, noButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBLoginStep1Panel)
};

// The sign-in form. Return in the password field signs in; every press of
// the button sends a request of its own.
class OBLoginPanel : public juce::Component,
                     public OBOnlineManager::Listener,
                     public juce::Button::Listener,
                     public juce::TextEditor::Listener
{
public:
    OBLoginPanel (OBOnlineManager& onlineManager, OBLoginModal& owner);
    ~OBLoginPanel() override;

    void resized() override;
    void paint (juce::Graphics&) override {}
    void buttonClicked (juce::Button*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;

    // Checks the fields in order and sends the sign-in; the password goes to
    // the store client only.
    void submit();

    // The lost-password page of the web site ("" without a site address).
    static juce::String getLostPasswordAddress (const OBOnlineManager&);

private:
    OBOnlineManager& onlineManager;
    OBLoginModal& modal;
    juce::ImageButton backButton;
    OBLabel titleLabel, emailLabel;
    juce::TextEditor emailEditor;
    OBLabel passwordLabel;
    juce::TextEditor passwordEditor;
    juce::TextButton loginButton;
    OBWebLinkButton forgotPasswordButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBLoginPanel)
};

// The registration form. Return in the re-type field registers.
class OBRegisterPanel : public juce::Component,
                        public OBOnlineManager::Listener,
                        public juce::Button::Listener,
                        public juce::TextEditor::Listener
{
public:
    OBRegisterPanel (OBOnlineManager& onlineManager, OBLoginModal& owner);
    ~OBRegisterPanel() override;

    void resized() override;
    void paint (juce::Graphics&) override {}
    void buttonClicked (juce::Button*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;

    void submit();
    void handleRegistrationResult (bool success, int statusCode, const juce::String& body,
                                   const juce::String& errorMessage, const juce::StringPairArray& headers);

    static constexpr const char* successText =
        "Registration successful. Welcome! Click the BROWSE button in the header to go to the Sample Library.";

private:
    OBOnlineManager& onlineManager;
    OBLoginModal& modal;
    juce::ImageButton backButton;
    OBLabel titleLabel, nameLabel;
    juce::TextEditor firstNameEditor, lastNameEditor;
    OBLabel emailLabel;
    juce::TextEditor emailEditor;
    OBLabel passwordLabel;
    juce::TextEditor passwordEditor, retypeEditor;
    juce::TextButton registerButton;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBRegisterPanel)
};

// The store's sign-in dialog: a first step, the sign-in form and the
// registration form, one shown at a time. It closes itself when a sign-in
// succeeds; in the first-run flow, while no usable sample-library folder is
// set, the location dialog takes its place. Shown at 400 x 180, or 400 x 150
// under a modal manager less than 180 high (see preferredHeight).
//
// It may be destroyed inside its own loginSucceeded(): nothing of it is
// touched after it dismisses itself. Message thread only.
class OBLoginModal : public OBModal,
                     public OBOnlineManager::Listener
{
public:
    enum Mode { step1Mode = 0, registerMode = 1, loginMode = 2 };

    OBLoginModal (OBAudioProcessor& processor, OBOnlineManager& onlineManager, bool isWelcomeFlow);
    ~OBLoginModal() override;

    bool isSignInDialog() const override { return true; }
    bool isWelcomeFlow() const noexcept { return welcomeFlow; }

    void setMode (int newMode);
    int getMode() const noexcept { return mode; }
    int getPreviousMode() const noexcept { return previousMode; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void loginSucceeded() override;
    void loginFailed (const juce::String& message) override;

    // For the panels: closes the dialog unless it is closed already. May
    // destroy it.
    void close();

    static constexpr int preferredWidth = 400;
    // The height the dialog is shown at under a manager of this height.
    static int preferredHeight (int managerHeight) noexcept { return managerHeight < 180 ? 150 : 180; }

    // The labels' colour in all three panels.
    static juce::Colour textColour();

    // The grey cross of the close and back buttons, at full opacity, 0.8
    // under the mouse and 0.3 pressed.
    static void setUpCloseButton (juce::ImageButton&);

    // A labelled single-line field, its text left and vertically centred, Tab
    // not typed; a password field shows "*".
    static void setUpEditor (juce::TextEditor&, const juce::String& placeholder, bool isPassword);

    // A field label: right-aligned and vertically centred.
    static void setUpFieldLabel (OBLabel&);

    // A panel title: bold at 25, centred.
    static void setUpTitle (OBLabel&);

private:
    OBAudioProcessor& processor;
    OBOnlineManager& onlineManager;
    int mode = step1Mode;
    int previousMode = step1Mode;
    bool welcomeFlow;
    OBLoginPanel loginPanel;
    OBLoginStep1Panel step1Panel;
    OBRegisterPanel registerPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBLoginModal)
};
