/*
 * Puts a question with two buttons on a panel and turns the click into a true or false answer.
 * Both buttons share one handler, which calls the callback before it dismisses the dialog. If the
 * dialog goes away without a click on either button, the callback is not called.
 */
#include "shell/OBYesNoModal.h"
#include "processor/OBLogger.h"

OBYesNoModal::OBYesNoModal (const juce::String& question, const juce::String& yesText, const juce::String& noText,
                            Callback onAnswer)
    : yesButton (yesText), noButton (noText), callback (std::move (onAnswer))
{
    setPanelColour (darkPanelColour, panelAlpha);
    jassert (callback != nullptr); // a question nobody hears the answer of

    label.setText (question, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (label);

    for (auto* b : { &yesButton, &noButton })
    {
        b->addListener (this);
        addAndMakeVisible (*b);
    }
}

OBYesNoModal::~OBYesNoModal()
{
    OBLogger::logDebug ("OBYesNoModal got destroyed");
}

void OBYesNoModal::resized()
{
    juce::FlexBox buttons;
    buttons.flexDirection = juce::FlexBox::Direction::row;
    buttons.items.add (juce::FlexItem().withFlex (1.0f));
    // The margin is the gap between the buttons; the empty items centre the pair, 170 wide in all
    // (80 + 10 + 80).
    buttons.items.add (juce::FlexItem (yesButton).withWidth (80.0f).withMargin ({ 0.0f, 10.0f, 0.0f, 0.0f }));
    buttons.items.add (juce::FlexItem (noButton).withWidth (80.0f));
    buttons.items.add (juce::FlexItem().withFlex (1.0f));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (label).withFlex (1.0f));
    column.items.add (juce::FlexItem (buttons).withHeight (30.0f));
    column.performLayout (getInsetArea());
}

void OBYesNoModal::buttonClicked (juce::Button* button)
{
    // The callback may show a dialog that replaces this one, which would
    // otherwise destroy it in the middle of this handler.
    const auto self = keepAlive();

    setCloseOnBackgroundClick (true);
    // Only the two buttons are registered with this listener, so a sender other than yes means no.
    const bool yes = button == &yesButton;
    if (callback != nullptr)
        callback (yes);
    dismissSelf();
}
