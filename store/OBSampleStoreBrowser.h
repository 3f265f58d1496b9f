#pragma once

#include <JuceHeader.h>
#include "store/OBSampleStoreTileGrid.h"

class OBAudioProcessor;
class OBLibraryBrowser;
class OBModalManager;
class OBOnlineManager;

// The library browser's "SAMPLE STORE" tab: the store client's catalogue in
// the store grid, filled again whenever the client announces a new list.
// (The product page that a tile opens is not part of this build yet: a click
// on a tile does nothing.) Message thread only.
class OBSampleStoreBrowser : public juce::Component
{
public:
    OBSampleStoreBrowser (OBAudioProcessor&, OBOnlineManager&, OBModalManager&, OBLibraryBrowser&);
    ~OBSampleStoreBrowser() override;

    // The store client's product list changed.
    void productsUpdated();
    // One product's tile should show its current state.
    void refreshProduct (const juce::String& productId);

    void resized() override;
    void paint (juce::Graphics&) override;

    OBSampleStoreTileGrid& getGrid() noexcept { return grid; }

private:
    OBOnlineManager& onlineManager;
    OBSampleStoreTileGrid grid;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSampleStoreBrowser)
};
