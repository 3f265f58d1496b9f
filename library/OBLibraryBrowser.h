#pragma once

#include <JuceHeader.h>
#include "library/OBFileBrowser.h"

class OBAudioProcessor;
class OBAudioProcessorEditor;
class OBModalManager;
class OBOnlineManager;

// The library browser view of the editor: the file browser over the
// sample-library folder. Message thread only.
class OBLibraryBrowser : public juce::Component
{
public:
    OBLibraryBrowser (OBAudioProcessor&, OBAudioProcessorEditor&, OBModalManager&, OBOnlineManager&);
    ~OBLibraryBrowser() override;

    OBFileBrowser& getFileBrowser() noexcept { return fileBrowser; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    OBAudioProcessorEditor& editor;
    OBFileBrowser fileBrowser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBLibraryBrowser)
};
