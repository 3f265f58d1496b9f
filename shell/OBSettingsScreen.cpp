#include "shell/OBSettingsScreen.h"

#include "instrument_ui/OBLabel.h"
#include "shell/OBNumericInput.h"

void OBSettingsScreen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (fillColour).withAlpha (fillAlpha));
}

void OBSettingsScreen::setUpTitle (OBLabel& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.fixedFontHeight = 20.0f;
    label.updateFont();
}

void OBSettingsScreen::setUpInput (OBNumericInput& input, const juce::String& caption, double minimum,
                                   double maximum, int decimals, double doubleClickValue)
{
    input.setLabelText (caption);
    input.useLargeLabel();
    input.setRange ({ minimum, maximum, std::pow (10.0, -decimals) });
    input.getValueField().setNumDecimalPlacesToDisplay (decimals);
    input.setDoubleClickReturnValue (doubleClickValue);
}
