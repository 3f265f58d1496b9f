/*
 * Gives the settings screens their shared background, label styles, column layout and number input
 * setup, plus one warning when changes could not be saved. The set-up helpers are static and keep
 * no state, so a screen applies them to its own members. The warning does keep state: a flag
 * limits it to one message for the life of the screen.
 */
#include "shell/OBSettingsScreen.h"

#include "instrument_ui/OBLabel.h"
#include "shell/OBApplicationProperties.h"
#include "shell/OBModalManager.h"
#include "shell/OBNumericInput.h"

void OBSettingsScreen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (fillColour).withAlpha (fillAlpha));
}

void OBSettingsScreen::reportUnsavedSettings (OBApplicationProperties& settings)
{
    const auto* user = settings.getUserSettings();
    const auto* common = settings.getCommonSettings();
    // Either settings file may be null, which counts as having nothing to save.
    if (unsavedReported || ! ((user != nullptr && user->needsToBeSaved()) || (common != nullptr && common->needsToBeSaved())))
        return;

    if (auto* manager = findParentComponentOfClass<OBModalManager>())
    {
        // Set once a manager is found, so a call made before the screen is inside one does not use
        // up the single warning.
        unsavedReported = true;
        manager->showMessage ("The settings could not be saved to " + settings.getFilePath().getFullPathName()
                              + " (is the disk full or the folder read-only?). Your changes hold until Ombrellophone is closed.");
    }
}

void OBSettingsScreen::setUpTitle (OBLabel& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.fixedFontHeight = 20.0f;
    label.updateFont();
}

void OBSettingsScreen::setUpRowLabel (OBLabel& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredRight);
}

void OBSettingsScreen::layOutColumn (juce::Rectangle<int> area, juce::Component& title,
                                     const juce::Array<juce::FlexBox*>& rows, float rowHeight, float gapBelow)
{
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (title).withHeight (25.0f).withMargin ({ 5.0f, 0.0f, 15.0f, 0.0f }));
    // The title takes 5 + 25 + 15 = 45, so with a rowHeight of 30 and a gapBelow of 10 the rows
    // start at 45, 85 and 125.
    for (auto* row : rows)
        column.items.add (juce::FlexItem (*row).withHeight (rowHeight).withMargin ({ 0.0f, 0.0f, gapBelow, 0.0f }));
    // Takes up the height left over below the last row.
    column.items.add (juce::FlexItem().withFlex (1.0f));
    column.performLayout (area);
}

void OBSettingsScreen::setUpInput (OBNumericInput& input, const juce::String& caption, double minimum,
                                   double maximum, int decimals, double doubleClickValue)
{
    input.setLabelText (caption);
    input.useLargeLabel();
    // Two decimals give a step of 0.01, and none gives a step of 1.
    input.setRange ({ minimum, maximum, std::pow (10.0, -decimals) });
    input.getValueField().setNumDecimalPlacesToDisplay (decimals);
    input.setDoubleClickReturnValue (doubleClickValue);
    OBNumericInput::keepValueOnTextWithoutNumber (input.getValueField());
}

