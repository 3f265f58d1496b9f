/*
 * Drives the sign-in dialog: three panels share one area, and setMode() shows one of them while
 * remembering the one before it for the back buttons. The two forms check their own fields and
 * pass requests to the same OBOnlineManager. The outcome of a sign-in comes back to the dialog,
 * which listens to that manager, while the outcome of a registration comes back to its form
 * through a callback guarded by a liveness flag. Success on either route may destroy the dialog
 * with its panels, so the call that closes or replaces it comes last on its path.
 */
#include "store/OBLoginModal.h"
#include "files/OBDesktopOpener.h"
#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"
#include "resources/OBStoreIcons.h"
#include "shell/OBEmbeddedFonts.h"
#include "shell/OBModalManager.h"
#include "shell/OBSpecifySampleLibraryLocationModal.h"

namespace
{
    using Item = juce::FlexItem;

    // A row of the panels' column: fixed height, space below.
    Item row (juce::FlexBox& box, float height, float below)
    {
        // The margin order is top, right, bottom, left, so only the space below is set. The item
        // refers to the box and does not copy it, so the box must live until the column has been
        // laid out.
        return Item (box).withHeight (height).withMargin ({ 0.0f, 0.0f, below, 0.0f });
    }

    // Stacks the rows inside the panel less a 10 pixel border, so a 400 x 180 panel offers 380 x
    // 160. Laying out the column also lays out the boxes nested in its rows, which is why callers
    // keep those boxes as locals until this returns.
    void layoutColumn (juce::Component& panel, std::initializer_list<Item> rows)
    {
        juce::FlexBox column;
        column.flexDirection = juce::FlexBox::Direction::column;
        for (auto& r : rows)
            column.items.add (r);
        // Takes up the height left over, so the rows stay at the top. The sign-in form's rows and
        // gaps add up to 156 of 160, which leaves 4 here.
        column.items.add (Item().withFlex (1.0f));
        column.performLayout (panel.getLocalBounds().reduced (10));
    }

    // The header row: back or close button, the title, and a gap as wide as
    // the button so the title stays centred.
    void headerRow (juce::FlexBox& box, juce::Component* button, juce::Component& title)
    {
        // With no button, an empty cell of the same width takes its place. In a row 380 wide the
        // title gets 380 - 2 * 46 - 2 * 5 = 278 either way.
        box.items.add (button != nullptr ? Item (*button).withWidth (46.0f) : Item().withWidth (46.0f));
        box.items.add (Item (title).withFlex (1.0f).withMargin ({ 0.0f, 5.0f, 0.0f, 5.0f }));
        box.items.add (Item().withWidth (46.0f));
    }

    Item fixed (juce::Component& c, float width, float rightMargin = 0.0f)
    {
        return Item (c).withWidth (width).withMargin ({ 0.0f, rightMargin, 0.0f, 0.0f });
    }

    // Shares the width the fixed items leave with the other flexible items of the row. In the
    // registration form's name row, 380 less 125 for the label and 10 for the margins leaves 245,
    // or 122.5 for each editor.
    Item flexible (juce::Component& c, float rightMargin = 0.0f)
    {
        return Item (c).withFlex (1.0f).withMargin ({ 0.0f, rightMargin, 0.0f, 0.0f });
    }
}

//==============================================================================
juce::Colour OBLoginModal::textColour()
{
    return juce::Colour::fromFloatRGBA (0.1f, 0.1f, 0.1f, 0.9f);
}

void OBLoginModal::setUpCloseButton (juce::ImageButton& button)
{
    // One image serves all three states and only its opacity differs. The first flag keeps the
    // button from resizing itself to the image, since the header row decides its size; the other
    // two scale the image to that size in proportion.
    const auto icon = OBStoreIcons::getCloseIcon();
    button.setImages (false, true, true, icon, 1.0f, {}, icon, 0.8f, {}, icon, 0.3f, {});
}

void OBLoginModal::setUpEditor (juce::TextEditor& editor, const juce::String& placeholder, bool isPassword)
{
    editor.setMultiLine (false);
    editor.setJustification (juce::Justification::centredLeft);
    editor.setTabKeyUsedAsCharacter (false);
    if (isPassword)
        editor.setPasswordCharacter ((juce::juce_wchar) '*');
    // An empty placeholder leaves the editor without any prompt, as in the sign-in form, where the
    // labels stand alone.
    if (placeholder.isNotEmpty())
        editor.setTextToShowWhenEmpty (placeholder, juce::Colour (0xff808080));
}

void OBLoginModal::setUpFieldLabel (OBLabel& label)
{
    label.setJustificationType (juce::Justification::centredRight);
    label.setColour (juce::Label::textColourId, textColour());
    label.updateFont();
}

void OBLoginModal::setUpTitle (OBLabel& label)
{
    // The label's own text is passed back in, so a title must have been given its text before it
    // comes here.
    makeTitle (label, label.getText(), 25.0f);
    label.setColour (juce::Label::textColourId, textColour());
}

//==============================================================================
OBLoginStep1Panel::OBLoginStep1Panel (OBLoginModal& owner, bool isWelcomeFlow)
    : modal (owner),
      titleLabel ("welcome", isWelcomeFlow ? "WELCOME - STEP 1/2" : "ACCOUNT"),
      messageLabel ("textLabel", "In order to download samples within Ombrellophone, you must have a free Ombrellophone "
                                 "account. Do you already have an account?"),
      yesButton ("YES", "YES"), noButton ("NO, SIGN ME UP", "NO, SIGN ME UP")
{
    OBLoginModal::setUpTitle (titleLabel);
    messageLabel.setJustificationType (juce::Justification::centred);
    messageLabel.setColour (juce::Label::textColourId, OBLoginModal::textColour());
    messageLabel.updateFont();

    // In the welcome flow the button is neither added nor made visible. resized() relies on that:
    // it reads isVisible() to choose between the button and an empty cell.
    if (! isWelcomeFlow)
    {
        OBLoginModal::setUpCloseButton (closeButton);
        closeButton.setName ("close");
        closeButton.addListener (this);
        addAndMakeVisible (closeButton);
    }

    yesButton.setButtonText ("YES");
    noButton.setButtonText ("NO, SIGN ME UP");
    // The casts give the braced list a single element type, which cannot be deduced from a mix of
    // label and button pointers.
    for (auto* c : { (juce::Component*) &titleLabel, (juce::Component*) &messageLabel, (juce::Component*) &yesButton,
                     (juce::Component*) &noButton })
        addAndMakeVisible (c);
    yesButton.addListener (this);
    noButton.addListener (this);
}

OBLoginStep1Panel::~OBLoginStep1Panel() = default;

void OBLoginStep1Panel::resized()
{
    juce::FlexBox header, message, buttons;
    headerRow (header, closeButton.isVisible() ? &closeButton : nullptr, titleLabel);
    message.items.add (Item (messageLabel).withFlex (1.0f));
    // The two half shares centre the pair of buttons. At a width of 380, the 20 gap leaves 360 for
    // three shares, so each button is 120 wide with 60 on either side, above the minimum of 100.
    buttons.items.add (Item().withFlex (0.5f));
    buttons.items.add (Item (yesButton).withFlex (1.0f).withMinWidth (100.0f));
    buttons.items.add (Item().withWidth (20.0f));
    buttons.items.add (Item (noButton).withFlex (1.0f).withMinWidth (100.0f));
    buttons.items.add (Item().withFlex (0.5f));
    layoutColumn (*this, { row (header, 36.0f, 0.0f), row (message, 70.0f, 0.0f), row (buttons, 30.0f, 10.0f) });
}

// Nothing follows the branches, because close() may destroy the dialog and this panel, which is a
// member of it.
void OBLoginStep1Panel::buttonClicked (juce::Button* button)
{
    if (button == &closeButton)
        modal.close();
    else if (button == &yesButton)
        modal.setMode (OBLoginModal::loginMode);
    else if (button == &noButton)
        modal.setMode (OBLoginModal::registerMode);
}

//==============================================================================
OBLoginPanel::OBLoginPanel (OBOnlineManager& om, OBLoginModal& owner)
    : onlineManager (om), modal (owner),
      titleLabel ("login", "LOGIN"), emailLabel ("emailLabel", "Email Address: "), emailEditor ("email"),
      passwordLabel ("passwordLabel", "Password: "), passwordEditor ("password", (juce::juce_wchar) '*'),
      loginButton ("Login", "Login")
{
    onlineManager.addListener (this);

    OBLoginModal::setUpCloseButton (backButton);
    backButton.setName ("back");
    OBLoginModal::setUpTitle (titleLabel);
    OBLoginModal::setUpFieldLabel (emailLabel);
    OBLoginModal::setUpFieldLabel (passwordLabel);
    OBLoginModal::setUpEditor (emailEditor, {}, false);
    OBLoginModal::setUpEditor (passwordEditor, {}, true);
    loginButton.setButtonText ("Login");
    forgotPasswordButton.setButtonText ("Forgot password");
    forgotPasswordButton.setName ("Forgot password");

    for (auto* c : std::initializer_list<juce::Component*> { &backButton, &titleLabel, &emailLabel, &emailEditor,
                                                             &passwordLabel, &passwordEditor, &loginButton,
                                                             &forgotPasswordButton })
        addAndMakeVisible (c);
    for (auto* b : std::initializer_list<juce::Button*> { &backButton, &loginButton, &forgotPasswordButton })
        b->addListener (this);
    emailEditor.addListener (this);
    passwordEditor.addListener (this);
}

OBLoginPanel::~OBLoginPanel()
{
    // The manager is held by reference and is not owned here, so it must outlive the panel and
    // must not be left with a pointer to it.
    onlineManager.removeListener (this);
}

void OBLoginPanel::resized()
{
    juce::FlexBox header, email, password, buttons;
    headerRow (header, &backButton, titleLabel);
    // In a row 380 wide the label and its gap take 205 and the right margin 5, so the editor gets
    // 170.
    email.items.add (fixed (emailLabel, 200.0f, 5.0f));
    email.items.add (flexible (emailEditor, 5.0f));
    password.items.add (fixed (passwordLabel, 200.0f, 5.0f));
    password.items.add (flexible (passwordEditor, 5.0f));
    buttons.items.add (Item().withFlex (1.0f));
    buttons.items.add (fixed (loginButton, 100.0f, 5.0f));
    buttons.items.add (fixed (forgotPasswordButton, 150.0f));
    layoutColumn (*this, { row (header, 36.0f, 10.0f), row (email, 30.0f, 10.0f), row (password, 30.0f, 10.0f),
                           row (buttons, 30.0f, 0.0f) });
}

// Strips every trailing slash first, so the path is joined with exactly one however the site
// address was entered. An address of nothing but blanks or slashes also ends up empty and gives
// "".
juce::String OBLoginPanel::getLostPasswordAddress (const OBOnlineManager& om)
{
    auto site = om.getSiteAddress().trim();
    while (site.endsWithChar ('/'))
        site = site.dropLastCharacters (1);
    return site.isEmpty() ? juce::String() : site + "/my-account/lost-password/";
}

void OBLoginPanel::buttonClicked (juce::Button* button)
{
    // Going back is itself a mode change: from step 1 to this form and back, the previous mode
    // becomes loginMode.
    if (button == &backButton)
        modal.setMode (modal.getPreviousMode());
    else if (button == &loginButton)
        submit();
    else if (button == &forgotPasswordButton)
        OBDesktopOpener::openWebPage (getLostPasswordAddress (onlineManager));
}

void OBLoginPanel::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    // Return in the e-mail field is ignored, so a half-filled form is not submitted from there.
    if (&editor != &passwordEditor)
        return;
    loginButton.grabKeyboardFocus();
    submit();
}

// Stops at the first empty field, so the user sees one message at a time. The text is sent as
// typed, without trimming.
void OBLoginPanel::submit()
{
    const auto email = emailEditor.getText();
    if (email.isEmpty())
    {
        modal.showMessage ("Email can not be blank.");
        return;
    }
    if (passwordEditor.getText().isEmpty())
    {
        modal.showMessage ("Password can not be blank.");
        return;
    }
    // No result is handled here: the dialog receives it in loginSucceeded() or loginFailed().
    onlineManager.login (email, passwordEditor.getText());
}

//==============================================================================
OBRegisterPanel::OBRegisterPanel (OBOnlineManager& om, OBLoginModal& owner)
    : onlineManager (om), modal (owner),
      titleLabel ("screenTitle", "REGISTER"), nameLabel ("nameLabel", "Name: "),
      firstNameEditor ("firstName"), lastNameEditor ("lastName"),
      emailLabel ("emailLabel", "Email Address: "), emailEditor ("email"),
      passwordLabel ("passwordLabel", "Password: "),
      passwordEditor ("password", (juce::juce_wchar) '*'), retypeEditor ("password", (juce::juce_wchar) '*'),
      registerButton ("REGISTER", "REGISTER")
{
    onlineManager.addListener (this);

    OBLoginModal::setUpCloseButton (backButton);
    backButton.setName ("back");
    OBLoginModal::setUpTitle (titleLabel);
    for (auto* l : { &nameLabel, &emailLabel, &passwordLabel })
        OBLoginModal::setUpFieldLabel (*l);
    OBLoginModal::setUpEditor (firstNameEditor, "First Name", false);
    OBLoginModal::setUpEditor (lastNameEditor, "Last Name", false);
    OBLoginModal::setUpEditor (emailEditor, "name@example.com", false);
    OBLoginModal::setUpEditor (passwordEditor, "Password", true);
    OBLoginModal::setUpEditor (retypeEditor, "Re-type password", true);
    registerButton.setButtonText ("REGISTER");

    for (auto* c : std::initializer_list<juce::Component*> { &backButton, &titleLabel, &nameLabel, &firstNameEditor,
                                                             &lastNameEditor, &emailLabel, &emailEditor, &passwordLabel,
                                                             &passwordEditor, &retypeEditor, &registerButton })
        addAndMakeVisible (c);
    backButton.addListener (this);
    registerButton.addListener (this);
    for (auto* e : { &firstNameEditor, &lastNameEditor, &emailEditor, &passwordEditor, &retypeEditor })
        e->addListener (this);
}

// Clearing the flag turns away a registration answer that can still lock the pointer while the
// panel is being torn down. Once the member itself is gone, the lock fails.
OBRegisterPanel::~OBRegisterPanel()
{
    *alive = false;
    onlineManager.removeListener (this);
}

void OBRegisterPanel::resized()
{
    juce::FlexBox header, name, email, password, buttons;
    headerRow (header, &backButton, titleLabel);
    name.items.add (fixed (nameLabel, 120.0f, 5.0f));
    name.items.add (flexible (firstNameEditor, 5.0f));
    name.items.add (flexible (lastNameEditor, 5.0f));
    email.items.add (fixed (emailLabel, 120.0f, 5.0f));
    email.items.add (flexible (emailEditor, 5.0f));
    password.items.add (fixed (passwordLabel, 120.0f, 5.0f));
    password.items.add (flexible (passwordEditor, 5.0f));
    // No right margin here, so this field reaches the row's edge: 380 - 125 - 5 leaves 250, or 125
    // for each password field.
    password.items.add (flexible (retypeEditor));
    buttons.items.add (Item().withFlex (1.0f));
    buttons.items.add (fixed (registerButton, 100.0f, 5.0f));
    // Fills the place that the forgot-password button has in the sign-in form, so REGISTER starts
    // at the same offset as Login there, 380 - 105 - 150 = 125.
    buttons.items.add (Item().withWidth (150.0f));
    layoutColumn (*this, { row (header, 36.0f, 5.0f), row (name, 30.0f, 5.0f), row (email, 30.0f, 5.0f),
                           row (password, 30.0f, 5.0f), row (buttons, 30.0f, 0.0f) });
}

void OBRegisterPanel::buttonClicked (juce::Button* button)
{
    if (button == &backButton)
        modal.setMode (modal.getPreviousMode());
    else if (button == &registerButton)
        submit();
}

void OBRegisterPanel::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (&editor != &retypeEditor)
        return;
    registerButton.grabKeyboardFocus();
    submit();
}

// The first failed check ends the attempt with its message. Both names may be left empty, as they
// are passed on unchecked; the two passwords must match exactly, including case.
void OBRegisterPanel::submit()
{
    const auto email = emailEditor.getText();
    const auto password = passwordEditor.getText();
    if (email.isEmpty())
        return modal.showMessage ("Email can not be blank.");
    if (password.isEmpty())
        return modal.showMessage ("Password can not be blank.");
    if (password != retypeEditor.getText())
        return modal.showMessage ("The two passwords you entered do not match.");

    // The answer may come after the dialog has gone.
    std::weak_ptr<bool> weakAlive = alive;
    onlineManager.registerAccount (email, firstNameEditor.getText(), lastNameEditor.getText(), password,
                                   [this, weakAlive] (bool success, int status, const juce::String& body,
                                                      const juce::String& error, const juce::StringPairArray& headers)
                                   {
                                       // The locked pointer keeps the flag in existence through
                                       // the call, even if the handler destroys the panel. The
                                       // flag is a plain bool, so the answer and the destructor
                                       // must run on the same thread.
                                       if (auto a = weakAlive.lock(); a != nullptr && *a)
                                           handleRegistrationResult (success, status, body, error, headers);
                                   });
}

void OBRegisterPanel::handleRegistrationResult (bool success, int, const juce::String&, const juce::String& errorMessage,
                                                const juce::StringPairArray&)
{
    // A failure leaves the dialog open with the fields as they were, so the user can correct them
    // and try again.
    if (! success)
    {
        modal.showMessage (errorMessage);
        return;
    }
    // The message has to be shown before close(), while the dialog is sure to exist.
    modal.showMessage (successText);
    modal.close(); // may destroy this panel: nothing after it
}

//==============================================================================
OBLoginModal::OBLoginModal (OBAudioProcessor& p, OBOnlineManager& om, bool isWelcomeFlow)
    : processor (p), onlineManager (om), welcomeFlow (isWelcomeFlow),
      loginPanel (om, *this), step1Panel (*this, isWelcomeFlow), registerPanel (om, *this)
{
    // By now the panels are built. They were handed this dialog before its construction had
    // finished, so their constructors may only store the reference and call its static helpers.
    setPanelColour (lightPanelColour, panelAlpha);
    setCloseOnBackgroundClick (true);
    onlineManager.addListener (this);

    // The initial visibility must match the initial mode, step1Mode: setMode() returns early for
    // the current mode and would not correct a mismatch.
    addChildComponent (loginPanel);
    addAndMakeVisible (step1Panel);
    addChildComponent (registerPanel);
}

OBLoginModal::~OBLoginModal()
{
    onlineManager.removeListener (this);
    OBLogger::logDebug ("OBLoginModal got destroyed");
}

// Only one step of history is kept. Setting the current mode again must change nothing, or
// previousMode would equal mode and the back button would lead nowhere. Example: from step 1 (0)
// to the sign-in form (2), previousMode is 0; going back makes mode 0 and previousMode 2.
void OBLoginModal::setMode (int newMode)
{
    if (newMode == mode)
        return;
    previousMode = mode;
    mode = newMode;
    step1Panel.setVisible (mode == step1Mode);
    registerPanel.setVisible (mode == registerMode);
    loginPanel.setVisible (mode == loginMode);
}

void OBLoginModal::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
}

void OBLoginModal::resized()
{
    // Hidden panels are sized too, so setMode() needs only to switch visibility.
    for (auto* panel : std::initializer_list<juce::Component*> { &loginPanel, &step1Panel, &registerPanel })
        panel->setBounds (getLocalBounds());
}

void OBLoginModal::close()
{
    // Held until the method returns, so that the dialog outlasts dismissSelf(). Callers must still
    // expect it to be gone afterwards.
    const auto self = keepAlive();
    dismissSelf();
}

void OBLoginModal::loginSucceeded()
{
    auto* manager = getModalManager();
    // Without a manager there is nowhere to show the location dialog, so even the welcome flow
    // then falls through to close().
    if (welcomeFlow && manager != nullptr
        && processor.getFileManager().getLoadState().sampleLibraryLocationStatus.load() != 0)
    {
        // Replaces every dialog, this one included: nothing of it after this.
        manager->showModal (std::make_shared<OBSpecifySampleLibraryLocationModal> (processor, true), getWidth(),
                            getHeight(), false);
        return;
    }
    close();
}

void OBLoginModal::loginFailed (const juce::String& message)
{
    // The dialog stays open for another attempt. Without a manager the message is dropped.
    if (auto* manager = getModalManager())
        manager->showMessage (message);
}
