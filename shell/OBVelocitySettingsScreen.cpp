/*
 * Shows the processor's velocity settings in five inputs and a graph, and writes edits straight
 * back. An edit passes through numericInputValueChanged into the live preprocessor, and the graph
 * is then repainted from there; values changed elsewhere come in through presetRebuilt and
 * readValues. The preprocessor holds the values and the inputs only mirror them, so code that
 * writes to it directly has to refresh both.
 */
#include "shell/OBVelocitySettingsScreen.h"

#include "engine/OBVelocityCurve.h"
#include "processor/OBAudioProcessor.h"

OBVelocitySettingsScreen::OBVelocitySettingsScreen (OBAudioProcessor& p) : processor (p)
{
    setUpTitle (title, "MIDI Velocity Settings");
    addAndMakeVisible (title);

    setUpInput (outLow, "OUT LOW", 0.0, 127.0, 0, 0.0);
    setUpInput (outHigh, "OUT HIGH", 0.0, 127.0, 0, 127.0);
    setUpInput (compression, "COMPRESSION", -1.0, 1.0, 2, 0.0);
    setUpInput (drive, "DRIVE", -1.0, 1.0, 2, 0.0);
    setUpInput (random, "RANDOM", 0.0, 64.0, 0, 0.0);
    // The live values replace the defaults given above before this screen starts to listen to the
    // inputs.
    readValues();
    for (auto* input : { &outLow, &outHigh, &compression, &drive, &random })
    {
        input->addListener (this);
        addAndMakeVisible (*input);
    }

    graph.xMin = 0.0f;
    graph.xMax = 127.0f;
    graph.yMin = 0.0f;
    graph.yMax = 127.0f;
    graph.xAxisLabel = "Input";
    graph.yAxisLabel = "Output";
    // The engine's own curve on the live values; with a spread, every
    // repaint draws a fresh one.
    graph.setFunction ([this] (float velocity)
    {
        // The cast drops the fraction, so 64.7 is mapped as 64. The settings are fetched on each
        // call, which is why a repaint is enough to show an edit.
        return (float) OBVelocityCurve::map ((int) velocity, processor.getVelocityPreprocessor().getSettings(),
                                             OBVelocityCurve::sharedShapeTables(), spread.nextFloat());
    });
    addAndMakeVisible (graph);

    saveButton.setTooltip ("Saves the current velocity preprocessor settings\n"
                           "so that they are used as default settings when the plugin is started up.");
    restoreButton.setTooltip ("Resets the velocity preprocessor settings to their factory defaults.");
    saveButton.onClick = [this] { saveAsUserDefaultClicked(); };
    restoreButton.onClick = [this] { restoreFactorySettingsClicked(); };
    addAndMakeVisible (saveButton);
    addAndMakeVisible (restoreButton);

    // The destructor takes this back, so that the file manager is not left with a pointer to a
    // screen that is gone.
    processor.getFileManager().addListener (this);
}

OBVelocitySettingsScreen::~OBVelocitySettingsScreen()
{
    processor.getFileManager().removeListener (this);
    for (auto* input : { &outLow, &outHigh, &compression, &drive, &random })
        input->removeListener (this);
}

void OBVelocitySettingsScreen::readValues()
{
    // The inputs are set without notification; otherwise each would call numericInputValueChanged
    // and write the value it was just given back into the preprocessor.
    const auto settings = processor.getVelocityPreprocessor().getSettings();
    outLow.setValue (settings.outputLow, juce::dontSendNotification);
    outHigh.setValue (settings.outputHigh, juce::dontSendNotification);
    compression.setValue (settings.compression, juce::dontSendNotification);
    drive.setValue (settings.drive, juce::dontSendNotification);
    random.setValue (settings.random, juce::dontSendNotification);
}

void OBVelocitySettingsScreen::presetRebuilt()
{
    readValues();
    graph.repaint();
}

void OBVelocitySettingsScreen::numericInputValueChanged (OBNumericInput* input, double value)
{
    // The input's address picks the field. Whole-number fields lose their fraction before the
    // limit applies: for OUT HIGH, 99.8 gives 99 and 130 gives 127.
    auto& curve = processor.getVelocityPreprocessor();
    if (input == &outLow)
        curve.outLow = juce::jlimit (0, 127, (int) value);
    else if (input == &outHigh)
        curve.outHigh = juce::jlimit (0, 127, (int) value);
    else if (input == &compression)
        curve.compression = (float) juce::jlimit (-1.0, 1.0, value);
    else if (input == &drive)
        curve.drive = (float) juce::jlimit (-1.0, 1.0, value);
    else if (input == &random)
        curve.randomisation = juce::jlimit (0, 64, (int) value);
    graph.repaint();
}

void OBVelocitySettingsScreen::saveAsUserDefaultClicked()
{
    processor.saveVelocityPreprocessorSettings();
    reportUnsavedSettings (processor.getGlobalSettings());
}

void OBVelocitySettingsScreen::restoreFactorySettingsClicked()
{
    auto& curve = processor.getVelocityPreprocessor();
    // A default-constructed Settings holds the factory values, so they are not repeated here.
    const OBVelocityCurve::Settings factory;
    curve.outLow = factory.outputLow;
    curve.outHigh = factory.outputHigh;
    curve.compression = factory.compression;
    curve.drive = factory.drive;
    curve.randomisation = factory.random;
    // The fields were written past the inputs, so the inputs and the graph have to be brought up
    // to date by hand.
    readValues();
    graph.repaint();
    // Restoring also replaces the saved user default, not just the values of this instance.
    processor.saveVelocityPreprocessorSettings();
    reportUnsavedSettings (processor.getGlobalSettings());
}

void OBVelocitySettingsScreen::resized()
{
    using juce::FlexBox;
    using juce::FlexItem;
    const FlexItem::Margin below { 0.0f, 0.0f, 5.0f, 0.0f };
    const FlexItem::Margin left { 0.0f, 0.0f, 0.0f, 5.0f };

    const auto makeRow = []
    {
        FlexBox row;
        row.flexDirection = FlexBox::Direction::row;
        return row;
    };

    FlexBox graphColumn;
    graphColumn.flexDirection = FlexBox::Direction::column;
    graphColumn.items.add (FlexItem (graph).withHeight ((float) graphSize));
    // Takes the height left over, so the graph keeps its fixed size at the top.
    graphColumn.items.add (FlexItem().withFlex (1.0f));

    auto rangeRow = makeRow();
    rangeRow.items.add (FlexItem (outLow).withFlex (1.0f));
    rangeRow.items.add (FlexItem (outHigh).withFlex (1.0f).withMargin (left));
    auto shapeRow = makeRow();
    shapeRow.items.add (FlexItem (compression).withFlex (1.0f));
    shapeRow.items.add (FlexItem (drive).withFlex (1.0f).withMargin (left));
    auto randomRow = makeRow();
    // Empty items on both sides keep the single input in the middle of its row.
    randomRow.items.add (FlexItem().withFlex (1.0f));
    randomRow.items.add (FlexItem (random).withWidth (100.0f).withFlex (1.0f));
    randomRow.items.add (FlexItem().withFlex (1.0f));
    auto buttonRow = makeRow();
    buttonRow.items.add (FlexItem (saveButton).withFlex (1.0f));
    buttonRow.items.add (FlexItem (restoreButton).withFlex (1.0f).withMargin (left));

    FlexBox inputColumn;
    inputColumn.flexDirection = FlexBox::Direction::column;
    inputColumn.items.add (FlexItem (rangeRow).withHeight (40.0f).withMargin (below));
    inputColumn.items.add (FlexItem (shapeRow).withHeight (40.0f).withMargin (below));
    inputColumn.items.add (FlexItem (randomRow).withHeight (40.0f).withMargin (below));
    // Pushes the buttons down to the graph's lower edge. Of the 200 in height, the three input
    // rows use 135 with their margins and the buttons 40; this item gets 20 and its own margin 5.
    inputColumn.items.add (FlexItem().withFlex (1.0f).withMargin (below));
    inputColumn.items.add (FlexItem (buttonRow).withHeight (40.0f));

    auto body = makeRow();
    body.items.add (FlexItem (graphColumn).withWidth ((float) graphSize));
    body.items.add (FlexItem (inputColumn).withFlex (1.0f).withHeight ((float) graphSize).withMargin (left));

    FlexBox column;
    column.flexDirection = FlexBox::Direction::column;
    column.items.add (FlexItem (title).withHeight (25.0f).withMargin ({ 5.0f, 0.0f, 15.0f, 0.0f }));
    column.items.add (FlexItem (body).withFlex (1.0f).withMargin (below));
    // An item made from a FlexBox only points to it, so the nested boxes above must still be alive
    // during this call.
    column.performLayout (getLocalBounds());
}
