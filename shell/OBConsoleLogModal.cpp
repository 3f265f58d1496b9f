#include "shell/OBConsoleLogModal.h"
#include "processor/OBLogger.h"
#include "shell/OBEmbeddedFonts.h"

OBConsoleLogModal::OBConsoleLogModal()
    : OBConsoleLogModal (OBLogger::getInstance()->getLogText())
{
}

OBConsoleLogModal::OBConsoleLogModal (const juce::String& logText)
{
    setPanelColour (lightPanelColour, panelAlpha);
    backButton.addListener (this);
    addAndMakeVisible (backButton);

    makeTitle (title, "CONSOLE", titleHeight);
    addAndMakeVisible (title);

    log.setMultiLine (true);
    log.setReadOnly (true);
    log.setScrollbarsShown (true);
    log.setFont (obEmbeddedFont (OBEmbeddedFonts::regular, logFontHeight));
    // The editor lays the text out as it is given: at no width each character
    // becomes a line of its own, which took seconds for a log of a few
    // thousand lines and minutes after long use. So it has a width until the
    // dialog gives it its own.
    log.setSize (provisionalLogWidth, provisionalLogHeight);
    log.setText (logText, false);
    addAndMakeVisible (log);
}

void OBConsoleLogModal::resized()
{
    const auto side = (float) OBBackButton::imageWidth;

    juce::FlexBox header;
    header.flexDirection = juce::FlexBox::Direction::row;
    header.items.add (juce::FlexItem (backButton).withWidth (side));
    header.items.add (juce::FlexItem (title).withFlex (1.0f).withMargin ({ 0.0f, 5.0f, 0.0f, 5.0f }));
    header.items.add (juce::FlexItem().withWidth (side)); // balances the back button

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (header).withHeight ((float) headerHeight));
    column.items.add (juce::FlexItem (log).withFlex (1.0f));
    column.performLayout (getInsetArea());
}

void OBConsoleLogModal::buttonClicked (juce::Button*)
{
    const auto self = keepAlive();
    dismissSelf();
}
