#include "store/OBSampleStoreBrowser.h"

OBSampleStoreBrowser::OBSampleStoreBrowser (OBAudioProcessor&, OBOnlineManager&, OBModalManager&, OBLibraryBrowser&)
{
    setName ("Sample Store (stand-in)");
}

OBSampleStoreBrowser::~OBSampleStoreBrowser() = default;

void OBSampleStoreBrowser::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}
