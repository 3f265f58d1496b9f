/*
 * Shows a greeting with one button and hands over to the store's sign-in dialog. The button does
 * no more than dismiss this dialog; the next one is opened in modalDismissed, so the hand-over
 * does not depend on how the dialog left the stack.
 */
#include "shell/OBWelcomeModal.h"
#include "processor/OBAudioProcessor.h"
#include "shell/OBModalManager.h"
#include "store/OBLoginModal.h"

const char* const OBWelcomeModal::welcomeText =
    "Welcome to Parasolle.\n\nIf you click the BROWSE button in the menu bar, you'll be taken to our online store "
    "which has samples \xe2\x80\x93 both free and paid - with more being added every week! Eventually, the entire "
    "Parasolle catalog will be available within this app.\n\nBefore you can start using Ombrellophone, we have to do "
    "a couple things to get you set up. Click NEXT to get started.";

OBWelcomeModal::OBWelcomeModal (OBAudioProcessor& p)
    : processor (p)
{
    setPanelColour (lightPanelColour, welcomePanelAlpha);
    setCloseOnBackgroundClick (false);

    // The text holds a dash as raw UTF-8 bytes, which the plain char constructor of juce::String
    // does not decode.
    label.setText (juce::String::fromUTF8 (welcomeText), juce::dontSendNotification);
    label.setJustificationType (juce::Justification::topLeft);
    label.setColour (juce::Label::textColourId, juce::Colour (0xff555555));
    label.fixedFontHeight = 15.0f;
    label.updateFont();
    addAndMakeVisible (label);

    nextButton.addListener (this);
    addAndMakeVisible (nextButton);
}

OBWelcomeModal::~OBWelcomeModal() = default;

void OBWelcomeModal::modalDismissed()
{
    // The manager is taking this dialog off its stack: the sign-in dialog
    // comes up on the same manager.
    auto* manager = getModalManager();
    // Without a manager there is nothing to show the sign-in dialog on, so the welcome flow ends
    // here.
    if (manager == nullptr)
        return;

    auto login = std::make_shared<OBLoginModal> (processor, processor.getOnlineManager(), true);
    manager->showModal (login, OBLoginModal::preferredWidth, OBLoginModal::preferredHeight (manager->getHeight()), true);
}

void OBWelcomeModal::resized()
{
    juce::FlexBox row;
    row.flexDirection = juce::FlexBox::Direction::row;
    row.items.add (juce::FlexItem().withFlex (1.0f));
    row.items.add (juce::FlexItem (nextButton).withWidth (100.0f));
    row.items.add (juce::FlexItem().withFlex (1.0f));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (label).withFlex (1.0f).withMargin ({ 0.0f, 0.0f, 10.0f, 0.0f }));
    column.items.add (juce::FlexItem (row).withHeight (30.0f).withMargin ({ 20.0f, 0.0f, 20.0f, 0.0f }));
    column.performLayout (getInsetArea());
}

void OBWelcomeModal::buttonClicked (juce::Button*)
{
    // Dismissing may release the manager's hold on this dialog; this reference keeps it alive
    // until the handler returns.
    const auto self = keepAlive();
    dismissSelf();
}
