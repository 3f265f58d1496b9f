#pragma once

#include <JuceHeader.h>
#include <functional>
#include "instrument_ui/OBLabel.h"
#include "library/OBFileBrowser.h"
#include "shell/OBBackButton.h"
#include "store/OBSampleStoreBrowser.h"

class OBAudioProcessor;
class OBAudioProcessorEditor;
class OBModalManager;
class OBOnlineManager;

// The editor's library view (the BROWSE panel): a back button to the main
// view, the title "SAMPLE LIBRARIES" and two tabs, "SAMPLE STORE" with the
// store browser and "FILE BROWSER" with the file browser. Load requests of
// the file browser go to the file manager: the record's address first, then
// the file's; a load that succeeds returns the editor to the main view, one
// that fails through both says so and keeps the browser open.
//
// The editor makes it on the first switch to the library view, keeps it
// until it closes, and on every switch to the view calls
// refreshProductList() and refreshFileBrowser(). The browser switches views
// through the function it is given (the editor's setView). Message thread.
class OBLibraryBrowser : public juce::Component,
                         public juce::Button::Listener,
                         public OBFileBrowser::Listener
{
public:
    // Switches the editor to a view (1 main view, 2 library, 3 sample
    // editor), forced or not.
    using ViewSwitch = std::function<void (int view, bool force)>;

    static constexpr const char* title = "SAMPLE LIBRARIES";
    static constexpr const char* storeTabName = "SAMPLE STORE";
    static constexpr const char* filesTabName = "FILE BROWSER";
    static constexpr const char* loadFailedMessage = "Unable to load this sample library.";
    static constexpr int margin = 10, buttonWidth = 46, buttonHeight = 36, titleWidth = 200;
    static constexpr float titleFontHeight = 25.0f;

    OBLibraryBrowser (OBAudioProcessor&, OBAudioProcessorEditor&, OBModalManager&, OBOnlineManager&,
                      ViewSwitch switchView = {});
    // The same for a host that is not the editor (tools, tests): the view
    // switch is all the browser asks of its editor.
    OBLibraryBrowser (OBAudioProcessor&, OBModalManager&, OBOnlineManager&, ViewSwitch switchView);
    ~OBLibraryBrowser() override;

    void setViewSwitch (ViewSwitch switchView) { viewSwitch = std::move (switchView); }

    // Hides the browser and returns the editor to the main view (not forced).
    void close();
    void refreshFileBrowser();
    void refreshProductList();
    void refreshProduct (const juce::String& productId);

    OBFileBrowser& getFileBrowser() noexcept { return fileBrowser; }
    OBSampleStoreBrowser& getStoreBrowser() noexcept { return storeBrowser; }
    juce::TabbedComponent& getTabs() noexcept { return tabs; }
    juce::Button& getBackButton() noexcept { return backButton; }
    OBLabel& getTitle() noexcept { return titleLabel; }

    // OBFileBrowser::Listener
    void sampleLibraryLoadRequested (const juce::File&, const OBDatabaseSampleLibrary&) override;
    void presetLoadRequested (const juce::File&, const OBDatabasePreset&) override;

    void buttonClicked (juce::Button*) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    // Opens the record's address, then the file's; true when either loaded.
    bool load (const juce::File& file, const juce::URL& recordAddress);
    // Loads and closes, or shows that nothing could be loaded.
    void loadOrSay (const juce::File& file, const juce::URL& recordAddress);

    OBAudioProcessor& processor;
    OBModalManager& modalManager;
    OBOnlineManager& onlineManager;
    ViewSwitch viewSwitch;

    OBBackButton backButton;
    OBLabel titleLabel;
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtTop };
    OBSampleStoreBrowser storeBrowser;
    OBFileBrowser fileBrowser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBLibraryBrowser)
};
