#include "store/OBMyAccountModal.h"
#include "files/OBDesktopOpener.h"
#include "shell/OBEmbeddedFonts.h"
#include "store/OBOnlineManager.h"

OBMyAccountModal::OBMyAccountModal (OBOnlineManager& om)
    : onlineManager (om), title ("title", "MY ACCOUNT"), status ("status")
{
    setCloseOnBackgroundClick (true);

    makeTitle (title, "MY ACCOUNT", 25.0f);
    title.setColour (juce::Label::textColourId, juce::Colours::black);
    addAndMakeVisible (title);

    showsButtons = onlineManager.isUserLoggedIn();
    status.setText (showsButtons ? "You are currently logged in as " + onlineManager.getEmail()
                                 : juce::String ("You are not currently logged in."),
                    juce::dontSendNotification);
    status.setJustificationType (juce::Justification::centred);
    status.setColour (juce::Label::textColourId, juce::Colours::black);
    status.updateFont();
    addAndMakeVisible (status);

    if (showsButtons)
        for (auto* b : { &accountDetailsButton, &changePasswordButton, &deleteAccountButton })
        {
            b->setButtonText (b->getName());
            addAndMakeVisible (b);
            b->addListener (this);
        }
}

OBMyAccountModal::~OBMyAccountModal()
{
    if (showsButtons)
        for (auto* b : { &accountDetailsButton, &changePasswordButton, &deleteAccountButton })
            b->removeListener (this);
}

void OBMyAccountModal::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
}

void OBMyAccountModal::resized()
{
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (title).withHeight (30.0f));
    column.items.add (juce::FlexItem (status).withHeight (30.0f));
    if (onlineManager.isUserLoggedIn() && showsButtons)
    {
        column.items.add (juce::FlexItem (accountDetailsButton).withHeight (30.0f).withMargin ({ 10.0f, 100.0f, 5.0f, 100.0f }));
        column.items.add (juce::FlexItem (changePasswordButton).withHeight (30.0f).withMargin ({ 5.0f, 100.0f, 5.0f, 100.0f }));
        column.items.add (juce::FlexItem (deleteAccountButton).withHeight (30.0f).withMargin ({ 5.0f, 100.0f, 5.0f, 100.0f }));
    }
    column.items.add (juce::FlexItem().withFlex (1.0f));
    column.performLayout (getInsetArea());
}

juce::String OBMyAccountModal::getPagePath (const juce::Button* button) const
{
    if (button == &accountDetailsButton) return "/my-account/";
    if (button == &changePasswordButton) return "/my-account/edit-account/";
    if (button == &deleteAccountButton)  return "/my-account/wpf-delete-account/";
    return {};
}

void OBMyAccountModal::buttonClicked (juce::Button* button)
{
    const auto path = getPagePath (button);
    if (path.isEmpty())
        return;
    // The answer may come after the dialog has gone: it needs nothing of it.
    onlineManager.getAutoLoginUrl (path, [] (const juce::URL& url)
    {
        if (! url.isEmpty())
            OBDesktopOpener::openWebPage (url.toString (true));
    });
}
