/*
 * Connects the store client to a tile grid and opens a modal page for a clicked tile. Product
 * lists flow from the client through productsUpdated into the grid, while clicks come back through
 * productClicked and go on to the modal manager.
 */
#include "store/OBSampleStoreBrowser.h"
#include "store/OBOnlineManager.h"
#include "store/OBSampleStoreLibraryDetailModal.h"
#include "shell/OBModalManager.h"

OBSampleStoreBrowser::OBSampleStoreBrowser (OBAudioProcessor& p, OBOnlineManager& om, OBModalManager& modals,
                                            OBLibraryBrowser& browser)
    : processor (p), onlineManager (om), modalManager (modals), libraryBrowser (browser), grid (om)
{
    grid.addGridListener (this);
    onlineManager.addListener (this);
    setName ("Sample Store");
    addAndMakeVisible (grid);
    // The listener hears only of later changes, so this first call loads what the client already
    // holds.
    productsUpdated();
}

OBSampleStoreBrowser::~OBSampleStoreBrowser()
{
    onlineManager.removeListener (this);
    grid.removeGridListener (this);
    currentProductPage.reset();
}

void OBSampleStoreBrowser::productClicked (OBSampleStoreTileGrid& clicked, std::shared_ptr<OBStoreProduct> product)
{
    if (&clicked != &grid || product == nullptr)
        return;
    currentProductPage = std::make_shared<OBSampleStoreLibraryDetailModal> (processor, &libraryBrowser, product);
    modalManager.showModal (currentProductPage, OBSampleStoreLibraryDetailModal::width,
                            OBSampleStoreLibraryDetailModal::height, true);
}

void OBSampleStoreBrowser::productsUpdated()
{
    grid.setProducts (onlineManager.getProducts());
    // New products leave the grid's bounds as they were, so JUCE would not call for a layout by
    // itself.
    grid.resized();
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
