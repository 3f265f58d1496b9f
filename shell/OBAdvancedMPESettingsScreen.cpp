/*
 * Edits the processor's two MPE sensitivities and draws the curve each one gives. The processor
 * holds the values: an edit is written there first, and the graphs read it back whenever they
 * evaluate their function. When a preset is rebuilt the flow reverses, and the inputs are refilled
 * from the processor without notifying. The two buttons also have the processor save its
 * sensitivities.
 */
#include "shell/OBAdvancedMPESettingsScreen.h"

#include "processor/OBAudioProcessor.h"

OBAdvancedMPESettingsScreen::OBAdvancedMPESettingsScreen (OBAudioProcessor& p) : processor (p)
{
    setUpTitle (title, "MPE Sensitivity Settings");
    title.setText ("MPE Settings", juce::dontSendNotification);
    title.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (title);

    setUpInput (timbre, "TIMBRE CURVE", -100.0, 100.0, 0, 0.0);
    setUpInput (pressure, "PRESSURE CURVE", -100.0, 100.0, 0, 0.0);
    readValues();

    timbreGraph.title = "TIMBRE";
    pressureGraph.title = "PRESSURE";
    timbreGraph.setFunction (responseCurve (&OBAudioProcessor::getMpeTimbreSensitivity));
    pressureGraph.setFunction (responseCurve (&OBAudioProcessor::getMpePressureSensitivity));

    for (auto* input : { &timbre, &pressure })
        input->addListener (this);
    addAndMakeVisible (timbreGraph);
    addAndMakeVisible (timbre);
    addAndMakeVisible (pressureGraph);
    addAndMakeVisible (pressure);

    saveButton.setTooltip ("Saves the current MPE settings\n"
                           "so that they are used as default settings when the plugin is started up.");
    restoreButton.setTooltip ("Resets the MPE settings to their factory defaults.");
    saveButton.onClick = [this] { saveAsUserDefaultClicked(); };
    restoreButton.onClick = [this] { restoreFactorySettingsClicked(); };
    addAndMakeVisible (saveButton);
    addAndMakeVisible (restoreButton);

    processor.getFileManager().addListener (this);
}

// The file manager is reached through the processor, not owned here, so it would keep a pointer to
// a destroyed screen if this were not removed.
OBAdvancedMPESettingsScreen::~OBAdvancedMPESettingsScreen()
{
    processor.getFileManager().removeListener (this);
    for (auto* input : { &timbre, &pressure })
        input->removeListener (this);
}

// Silent updates keep a value just read from the processor from coming back through
// numericInputValueChanged as if the user had edited it. The graphs need only a repaint, as their
// functions fetch the sensitivity themselves.
void OBAdvancedMPESettingsScreen::readValues()
{
    timbre.setValue (processor.getMpeTimbreSensitivity(), juce::dontSendNotification);
    pressure.setValue (processor.getMpePressureSensitivity(), juce::dontSendNotification);
    timbreGraph.repaint();
    pressureGraph.repaint();
}

void OBAdvancedMPESettingsScreen::presetRebuilt()
{
    readValues();
}

// Captures the getter, not its current value, so one function stays right after the sensitivity
// changes. It also captures this, so it must not be called once the screen is gone. With exponent
// 1 the curve is a straight line; with exponent 2, x = 0.5 gives 0.25.
std::function<float (float)> OBAdvancedMPESettingsScreen::responseCurve (float (OBAudioProcessor::*read)() const noexcept)
{
    return [this, read] (float x)
    {
        const auto exponent = processor.getSensitivityExponent ((processor.*read)());
        return (float) std::pow ((double) x, exponent);
    };
}

void OBAdvancedMPESettingsScreen::numericInputValueChanged (OBNumericInput* input, double value)
{
    // Limits the value before it reaches the processor: 130 becomes 100.
    const auto sensitivity = (float) juce::jlimit (-100.0, 100.0, value);
    if (input == &timbre)
    {
        // Set before the graph is touched, because the curve reads the sensitivity from the
        // processor.
        processor.setMpeTimbreSensitivity (sensitivity);
        timbreGraph.setFunction (responseCurve (&OBAudioProcessor::getMpeTimbreSensitivity));
    }
    else if (input == &pressure)
    {
        processor.setMpePressureSensitivity (sensitivity);
        pressureGraph.setFunction (responseCurve (&OBAudioProcessor::getMpePressureSensitivity));
    }
}

// The inputs are not read here: each edit has already reached the processor, which saves what it
// holds.
void OBAdvancedMPESettingsScreen::saveAsUserDefaultClicked()
{
    processor.saveMpeSensitivitySettings();
    reportUnsavedSettings (processor.getGlobalSettings());
}

void OBAdvancedMPESettingsScreen::restoreFactorySettingsClicked()
{
    // No notification is sent, so the processor has to be set explicitly below. That must come
    // before the save, which takes no values and would otherwise store the old ones.
    timbre.setValue (0.0, juce::dontSendNotification);
    pressure.setValue (0.0, juce::dontSendNotification);
    processor.setMpeTimbreSensitivity (0.0f);
    processor.setMpePressureSensitivity (0.0f);
    timbreGraph.repaint();
    pressureGraph.repaint();
    processor.saveMpeSensitivitySettings();
    reportUnsavedSettings (processor.getGlobalSettings());
}

void OBAdvancedMPESettingsScreen::resized()
{
    using juce::FlexBox;
    using juce::FlexItem;
    // Margins are given as top, right, bottom, left, so this is a gap of 5 on the left only.
    const FlexItem::Margin left { 0.0f, 0.0f, 0.0f, 5.0f };
    const auto size = (float) graphSize;

    FlexBox curves;
    curves.flexDirection = FlexBox::Direction::row;
    curves.items.add (FlexItem (timbreGraph).withWidth (size).withHeight (size).withMargin ({ 0.0f, 0.0f, 5.0f, 0.0f }));
    curves.items.add (FlexItem (timbre).withWidth (size).withHeight (size).withFlex (1.0f).withMargin (left));
    curves.items.add (FlexItem (pressureGraph).withWidth (size).withHeight (size).withMargin (left));
    curves.items.add (FlexItem (pressure).withWidth (size).withHeight (size).withFlex (1.0f).withMargin (left));

    FlexBox buttons;
    buttons.flexDirection = FlexBox::Direction::row;
    buttons.items.add (FlexItem (saveButton).withFlex (1.0f));
    buttons.items.add (FlexItem (restoreButton).withFlex (1.0f).withMargin (left));

    FlexBox column;
    column.flexDirection = FlexBox::Direction::column;
    column.items.add (FlexItem (title).withHeight (25.0f).withMargin ({ 5.0f, 0.0f, 15.0f, 0.0f }));
    column.items.add (FlexItem (curves).withHeight (40.0f).withMargin ({ 0.0f, 0.0f, 5.0f, 0.0f }));
    // An empty item that absorbs the spare height and so keeps the buttons at the bottom.
    column.items.add (FlexItem().withFlex (1.0f).withMargin ({ 0.0f, 0.0f, 5.0f, 0.0f }));
    column.items.add (FlexItem (buttons).withHeight (40.0f).withMargin ({ 0.0f, 0.0f, 10.0f, 10.0f }));
    // The nested boxes are held by pointer and laid out in this call, so they must still be alive
    // here.
    column.performLayout (getLocalBounds());
}
