/*
 * Fills a modal panel with three centred labels and stacks them in a column within the panel's
 * inset area. The version and credits texts come from static functions, so other code can read
 * them without building the box.
 */
#include "shell/OBAboutBoxModal.h"

OBAboutBoxModal::OBAboutBoxModal()
{
    setPanelColour (darkPanelColour, panelAlpha);
    title.setText ("Ombrellophone", juce::dontSendNotification);
    version.setText (versionText(), juce::dontSendNotification);
    credits.setText (creditsText(), juce::dontSendNotification);

    title.fixedFontHeight = titleHeight;
    title.updateFont();

    for (auto* l : { &title, &version, &credits })
    {
        l->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*l);
    }
}

juce::String OBAboutBoxModal::versionText()
{
    return juce::String ("Version ") + OB_PRODUCT_VERSION;
}

juce::String OBAboutBoxModal::creditsText()
{
    return "Written and published by Quorvane.";
}

void OBAboutBoxModal::resized()
{
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (title).withHeight (40.0f));
    column.items.add (juce::FlexItem (version).withHeight (30.0f));
    // Takes the height left after the two fixed rows: 200 units of inset height leave 130.
    column.items.add (juce::FlexItem (credits).withFlex (1.0f));
    column.performLayout (getInsetArea());
}
