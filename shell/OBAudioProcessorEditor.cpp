#include "shell/OBAudioProcessorEditor.h"
#include "processor/OBAudioProcessor.h"

OBAudioProcessorEditor::OBAudioProcessorEditor (OBAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p),
      respondsToComputerKeyboard (p.getOnscreenKeyboardRespondsToComputerKeyboard())
{
    setResizable (true, true);
    setSize (processor.editorViewState.width, processor.editorViewState.height);
}

OBAudioProcessorEditor::~OBAudioProcessorEditor()
{
    processor.editorViewState.width = getWidth();
    processor.editorViewState.height = getHeight();
}

void OBAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e2228));
    g.setColour (juce::Colours::white);
    g.setFont (20.0f);
    g.drawFittedText (processor.getProductNameAndVersion(), getLocalBounds(), juce::Justification::centred, 1);
}

void OBAudioProcessorEditor::resized() {}
