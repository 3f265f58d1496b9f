#pragma once

#include <JuceHeader.h>
#include "store/OBOnlineManager.h"
#include "store/OBSampleStoreTileGrid.h"

class OBAudioProcessor;
class OBLibraryBrowser;
class OBModalManager;
class OBSampleStoreLibraryDetailModal;

// The library browser's "SAMPLE STORE" tab: the store client's catalogue in
// the store grid, filled again whenever the client announces a new list.
// A click on a tile opens the product's page over the editor. Message thread
// only.
class OBSampleStoreBrowser : public juce::Component,
                             public OBSampleStoreTileGrid::Listener,
                             public OBOnlineManager::Listener
{
public:
    OBSampleStoreBrowser (OBAudioProcessor&, OBOnlineManager&, OBModalManager&, OBLibraryBrowser&);
    ~OBSampleStoreBrowser() override;

    // OBOnlineManager::Listener: the store client's product list changed.
    void productsUpdated() override;
    // One product's tile should show its current state.
    void refreshProduct (const juce::String& productId);

    // OBSampleStoreTileGrid::Listener: opens the product page, stacked.
    void productClicked (OBSampleStoreTileGrid&, std::shared_ptr<OBStoreProduct>) override;
    // The page opened last (empty until a tile is clicked).
    std::shared_ptr<OBSampleStoreLibraryDetailModal> getCurrentProductPage() const { return currentProductPage; }

    void resized() override;
    void paint (juce::Graphics&) override;

    OBSampleStoreTileGrid& getGrid() noexcept { return grid; }

private:
    OBAudioProcessor& processor;
    OBOnlineManager& onlineManager;
    OBModalManager& modalManager;
    OBLibraryBrowser& libraryBrowser;
    OBSampleStoreTileGrid grid;
    std::shared_ptr<OBSampleStoreLibraryDetailModal> currentProductPage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSampleStoreBrowser)
};
