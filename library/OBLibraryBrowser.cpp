#include "library/OBLibraryBrowser.h"
#include "processor/OBAudioProcessor.h"

OBLibraryBrowser::OBLibraryBrowser (OBAudioProcessor& p, OBAudioProcessorEditor& e, OBModalManager&, OBOnlineManager&)
    : editor (e), fileBrowser (p.getDatabase(), p.getFileManager())
{
    addAndMakeVisible (fileBrowser);
}

OBLibraryBrowser::~OBLibraryBrowser() = default;

void OBLibraryBrowser::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e2228));
}

void OBLibraryBrowser::resized()
{
    fileBrowser.setBounds (getLocalBounds());
}
