#include "store/OBSampleStoreBrowser.h"
#include "store/OBOnlineManager.h"

OBSampleStoreBrowser::OBSampleStoreBrowser (OBAudioProcessor&, OBOnlineManager& om, OBModalManager&, OBLibraryBrowser&)
    : onlineManager (om), grid (om)
{
    setName ("Sample Store");
    addAndMakeVisible (grid);
    productsUpdated();
}

OBSampleStoreBrowser::~OBSampleStoreBrowser() = default;

void OBSampleStoreBrowser::productsUpdated()
{
    grid.setProducts (onlineManager.getProducts());
}

void OBSampleStoreBrowser::refreshProduct (const juce::String& productId)
{
    grid.refreshProduct (productId);
}

void OBSampleStoreBrowser::resized()
{
    grid.setBounds (getLocalBounds());
}

void OBSampleStoreBrowser::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}
