#include "library/OBLibraryBrowser.h"

#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"
#include "shell/OBModalManager.h"

OBLibraryBrowser::OBLibraryBrowser (OBAudioProcessor& p, OBAudioProcessorEditor&, OBModalManager& modals,
                                    OBOnlineManager& store, ViewSwitch switchView)
    : OBLibraryBrowser (p, modals, store, std::move (switchView))
{
}

OBLibraryBrowser::OBLibraryBrowser (OBAudioProcessor& p, OBModalManager& modals, OBOnlineManager& store,
                                    ViewSwitch switchView)
    : processor (p),
      modalManager (modals),
      onlineManager (store),
      viewSwitch (std::move (switchView)),
      storeBrowser (p, store, modals, *this),
      fileBrowser (modals, p.getDatabase(), p.getFileManager())
{
    backButton.addListener (this);
    addAndMakeVisible (backButton);

    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.fixedFontHeight = titleFontHeight;
    titleLabel.updateFont();
    titleLabel.setText (title, juce::dontSendNotification);
    titleLabel.setEnabled (true);
    titleLabel.setColour (juce::Label::textColourId, juce::Colour::fromFloatRGBA (0.1f, 0.1f, 0.1f, 0.9f));
    addAndMakeVisible (titleLabel);

    // The tabs show the two browsers; this component owns them. The first
    // tab added is the current one.
    tabs.addTab (storeTabName, juce::Colours::white, &storeBrowser, false, 0);
    tabs.addTab (filesTabName, juce::Colours::white, &fileBrowser, false, 2);
    addAndMakeVisible (tabs);

    // The browser covers the main view: Tab and Shift+Tab go round its own
    // controls and never reach those hidden under it, and the tabs can be
    // chosen with the keys too (the framework's tab buttons take no focus,
    // and their bar keeps Tab out of itself).
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    tabs.getTabbedButtonBar().setFocusContainerType (FocusContainerType::none);
    for (int i = 0; i < tabs.getNumTabs(); ++i)
        if (auto* tabButton = tabs.getTabbedButtonBar().getTabButton (i))
            tabButton->setWantsKeyboardFocus (true);

    fileBrowser.refresh();
    fileBrowser.addListener (this);
}

OBLibraryBrowser::~OBLibraryBrowser()
{
    backButton.removeListener (this);
    fileBrowser.removeListener (this);
}

void OBLibraryBrowser::close()
{
    setVisible (false);
    if (viewSwitch)
        viewSwitch (1, false);
}

void OBLibraryBrowser::refreshFileBrowser()
{
    fileBrowser.refresh();
}

void OBLibraryBrowser::refreshProductList()
{
    storeBrowser.productsUpdated();
}

void OBLibraryBrowser::refreshProduct (const juce::String& productId)
{
    storeBrowser.refreshProduct (productId);
}

bool OBLibraryBrowser::load (const juce::File& file, const juce::URL& recordAddress)
{
    auto& fileManager = processor.getFileManager();
    auto open = [&fileManager] (const juce::URL& address)
    {
        return fileManager.loadFileWithInstallPrompt (address, false, false, OBLoadOrigin::user).loaded;
    };

    const auto recordText = recordAddress.toString (false);
    if (recordText.isNotEmpty() && open (recordAddress))
        return true;

    // A record that names the file itself was just tried: once is enough,
    // and the file manager's own dialogs then show once.
    const juce::URL fileAddress (file);
    if (recordText == fileAddress.toString (false))
        return false;
    return open (fileAddress);
}

void OBLibraryBrowser::loadOrSay (const juce::File& file, const juce::URL& recordAddress)
{
    if (! load (file, recordAddress))
    {
        modalManager.showMessage (loadFailedMessage);
        return;
    }
    close();
}

void OBLibraryBrowser::sampleLibraryLoadRequested (const juce::File& file, const OBDatabaseSampleLibrary& record)
{
    loadOrSay (file, record.fileUrl);
}

void OBLibraryBrowser::presetLoadRequested (const juce::File& file, const OBDatabasePreset& record)
{
    loadOrSay (file, record.fileUrl);
}

void OBLibraryBrowser::buttonClicked (juce::Button* button)
{
    if (button == &backButton)
        close();
}

void OBLibraryBrowser::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void OBLibraryBrowser::resized()
{
    backButton.setBounds (margin, margin, buttonWidth, buttonHeight);
    titleLabel.setBounds ((getWidth() - titleWidth) / 2, margin, titleWidth, buttonHeight);
    tabs.setBounds (margin, margin + buttonHeight, juce::jmax (0, getWidth() - 2 * margin),
                    juce::jmax (0, getHeight() - margin - buttonHeight - margin));
}
