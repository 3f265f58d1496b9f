#include "sample_editor/OBSampleEditor.h"
#include "processor/OBAudioProcessor.h"

OBSampleEditor::OBSampleEditor (OBAudioProcessor& p, OBAudioProcessorEditor& e, OBModalManager&)
    : processor (p), editor (e)
{
}

OBSampleEditor::~OBSampleEditor() = default;

void OBSampleEditor::refresh()
{
}

void OBSampleEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e2228));
}
