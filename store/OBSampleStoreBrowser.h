#pragma once

#include <JuceHeader.h>

class OBAudioProcessor;
class OBLibraryBrowser;
class OBModalManager;
class OBOnlineManager;

// Stand-in for the store browser of the library browser's "SAMPLE STORE"
// tab: a plain white page until the store's grid and product page are
// built. It keeps the store browser's constructor and the two calls the
// library browser makes of it, which do nothing yet.
class OBSampleStoreBrowser : public juce::Component
{
public:
    OBSampleStoreBrowser (OBAudioProcessor&, OBOnlineManager&, OBModalManager&, OBLibraryBrowser&);
    ~OBSampleStoreBrowser() override;

    // The store client's product list changed.
    void productsUpdated() {}
    // One product's tile should show its current state.
    void refreshProduct (const juce::String& productId) { juce::ignoreUnused (productId); }

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSampleStoreBrowser)
};
