/*
 * Shows one store product as a page and carries out its purchase, download, update, load, reveal
 * and delete actions. The main button and the actions menu take their wording from the product's
 * current state and lead into shared methods such as startDownload and loadInstalledLibrary. A
 * download is asynchronous: startDownload switches the page to its progress bar, and listener
 * calls from the store client bring the progress and the result. The isDownloading flag decides
 * which control is shown and laid out, and whether a dismissal clears the downloads.
 */
#include "store/OBSampleStoreLibraryDetailModal.h"

#include "files/OBDesktopOpener.h"
#include "files/OBFileManager.h"
#include "library/OBFileBrowserReveal.h"
#include "library/OBLibraryBrowser.h"
#include "processor/OBAudioProcessor.h"
#include "shell/OBModalManager.h"
#include "shell/OBSpecifySampleLibraryLocationModal.h"
#include "shell/OBYesNoModal.h"
#include "store/OBLoginModal.h"
#include "store/OBStoreProduct.h"

namespace
{
    // Three grey dots on a transparent 100 x 100 square.
    juce::Image actionsImage()
    {
        // The image starts cleared to transparent. The dots are 16 wide and begin at x = 14, 42
        // and 70, so the last ends at 86 and leaves the same 14 on both sides; y runs from 42 to
        // 58, the vertical middle.
        juce::Image image (juce::Image::ARGB, 100, 100, true);
        juce::Graphics g (image);
        g.setColour (juce::Colour (0xff808080));
        for (int i = 0; i < 3; ++i)
            g.fillEllipse (14.0f + (float) i * 28.0f, 42.0f, 16.0f, 16.0f);
        return image;
    }

    // This is an exact text match: a price written as "$0" or left empty does not count as free.
    bool isFree (const OBStoreProduct& product) { return product.price == "$0.00"; }

    juce::String updateText (const OBStoreProduct& product, const char* prefix)
    {
        return juce::String (prefix) + product.latestVersion.toString();
    }

    OBSampleStoreLibraryDetailModal::MenuPresenter& menuPresenter()
    {
        // A single presenter serves all pages. It is returned by reference so that
        // setMenuPresenter can replace it, and while it is empty showActionsMenu uses the JUCE
        // menu.
        static OBSampleStoreLibraryDetailModal::MenuPresenter presenter;
        return presenter;
    }
}

void OBSampleStoreLibraryDetailModal::setMenuPresenter (MenuPresenter presenter)
{
    menuPresenter() = std::move (presenter);
}

OBSampleStoreLibraryDetailModal::OBSampleStoreLibraryDetailModal (OBAudioProcessor& p, OBLibraryBrowser* browser,
                                                                  std::shared_ptr<OBStoreProduct> shown)
    : processor (p), onlineManager (p.getOnlineManager()), libraryBrowser (browser), product (std::move (shown))
{
    // The product is dereferenced from here on without further null checks, so callers must pass a
    // real one; the assertion acts in debug builds only.
    jassert (product != nullptr);
    setPanelColour (lightPanelColour, 0xff);

    backButton.addListener (this);
    addAndMakeVisible (backButton);

    const auto dots = actionsImage();
    const auto none = juce::Colours::transparentBlack;
    // One image serves all three button states, told apart by opacity: 1.0 normally, 0.8 under the
    // mouse and 0.3 while pressed. The transparent overlay colour leaves the grey untinted.
    actionsButton.setImages (true, true, true, dots, 1.0f, none, dots, 0.8f, none, dots, 0.3f, none);
    actionsButton.addListener (this);
    addAndMakeVisible (actionsButton);

    cover.setImagePlacement (juce::RectanglePlacement::centred);
    addAndMakeVisible (cover);

    // A minimum horizontal scale of 1.0 keeps JUCE from squeezing the glyphs to fit. The title
    // alone goes without it, so a long title may be narrowed.
    const auto setUp = [this] (OBLabel& label, float size, juce::uint32 colour, const juce::String& text,
                               bool noSqueeze)
    {
        label.fixedFontHeight = size;
        label.updateFont();
        if (noSqueeze)
            label.setMinimumHorizontalScale (1.0f);
        label.setJustificationType (juce::Justification::topLeft);
        label.setColour (juce::Label::textColourId, juce::Colour (colour));
        label.setText (text, juce::dontSendNotification);
        addAndMakeVisible (label);
    };
    setUp (titleLabel, 26.0f, 0xff555555, product->title, false);
    setUp (publisherLabel, 16.0f, 0xff808080, product->publisherName, true);
    setUp (shortDescriptionLabel, 16.0f, 0xff808080, product->shortDescription, true);

    longDescription.setCaretVisible (false);
    longDescription.setReadOnly (true);
    longDescription.setMultiLine (true);
    longDescription.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xffffffff));
    // Set before the text goes in, because a TextEditor applies this colour to text as it is
    // inserted and leaves existing text alone.
    longDescription.setColour (juce::TextEditor::textColourId, juce::Colour (0xff555555));
    longDescription.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    longDescription.setText (product->longDescription, false);
    addAndMakeVisible (longDescription);

    mainButton.addListener (this);
    addAndMakeVisible (mainButton);
    // Added without being made visible; setDownloading shows it in the main button's place.
    addChildComponent (progressBar);

    if (const auto image = product->getCoverArt(); image.isValid())
        cover.setImage (image);
    setCloseOnBackgroundClick (true);

    updateMainButton();
    // Registered last, so a report from the client finds the controls already set up.
    onlineManager.addListener (this);
}

OBSampleStoreLibraryDetailModal::~OBSampleStoreLibraryDetailModal()
{
    onlineManager.removeListener (this);
    backButton.removeListener (this);
    actionsButton.removeListener (this);
    mainButton.removeListener (this);
}

// Works from the product alone. Not installed: "DOWNLOAD" if purchased, "GET" at "$0.00",
// otherwise the price itself, such as "$49.00". Installed: "UPDATE TO v1.2" when version 1.2 is
// available, otherwise "LOAD".
juce::String OBSampleStoreLibraryDetailModal::mainButtonText (const OBStoreProduct& p)
{
    if (p.installedLibraries.isEmpty())
        return p.purchased ? juce::String ("DOWNLOAD") : isFree (p) ? juce::String ("GET") : p.price;
    return p.isUpdateAvailable() ? updateText (p, "UPDATE TO v") : juce::String ("LOAD");
}

// The order of the pairs is the order on screen. An installed product with an update gets Update,
// Load, Reveal, a separator and Delete; one that is neither installed nor purchased gets only Buy
// and the website entry, provided no update is reported.
juce::Array<std::pair<juce::String, int>> OBSampleStoreLibraryDetailModal::menuEntries (const OBStoreProduct& p)
{
    juce::Array<std::pair<juce::String, int>> entries;
    const auto installed = ! p.installedLibraries.isEmpty();
    if (p.isUpdateAvailable())
    {
        entries.add ({ updateText (p, "Update to v"), updateResult });
        entries.add ({ "Load Sample Library...", loadResult });
    }
    else if (installed)
        entries.add ({ "Load Sample Library...", loadResult });
    else if (p.purchased)
        entries.add ({ "Download Sample Library...", downloadResult });
    else
    {
        entries.add ({ "Buy Product...", downloadResult });
        entries.add ({ "Go to Website Listing", websiteResult });
    }
    if (installed)
    {
        entries.add ({ "Reveal in File Manager", revealResult });
        // Result 0 marks a separator for showActionsMenu. JUCE reserves 0 for a menu closed
        // without a choice, so no real entry may use it.
        entries.add ({ {}, 0 });
        entries.add ({ "Delete Sample Library...", deleteResult });
    }
    return entries;
}

void OBSampleStoreLibraryDetailModal::updateMainButton()
{
    mainButton.setButtonText (mainButtonText (*product));
}

void OBSampleStoreLibraryDetailModal::buttonClicked (juce::Button* button)
{
    // Going back or loading dismisses the page, which may drop the last outside reference to it;
    // this one keeps the object alive until the method returns.
    const auto self = keepAlive();
    if (button == &backButton)
        dismissSelf();
    else if (button == &actionsButton)
        showActionsMenu();
    else if (button == &mainButton)
        mainButtonClicked();
}

void OBSampleStoreLibraryDetailModal::showActionsMenu()
{
    // Brings the button into line with the menu, so both name the same version if an update became
    // known after the label was last set.
    if (product->isUpdateAvailable())
        mainButton.setButtonText (updateText (*product, "UPDATE TO v"));

    juce::PopupMenu menu;
    for (const auto& [text, result] : menuEntries (*product))
    {
        if (result == 0)
            menu.addSeparator();
        else
            menu.addItem (result, text);
    }
    // The menu answers later, when the page may already be gone. The SafePointer then reads as
    // null and the result is dropped.
    juce::Component::SafePointer<OBSampleStoreLibraryDetailModal> page (this);
    auto onResult = [page] (int result)
    {
        if (page != nullptr)
            page->handleMenuResult (result);
    };
    if (auto& presenter = menuPresenter())
        presenter (menu, *this, std::move (onResult));
    else
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                            std::move (onResult));
}

// Checks run in a fixed order: payment, then an installed copy to load, then the library location,
// then login, and only then the download. A "$0.00" product that is neither purchased nor
// installed passes the first two, and with location status 0 and a logged-in user it reaches
// startDownload.
void OBSampleStoreLibraryDetailModal::mainButtonClicked()
{
    if (! product->purchased && ! isFree (*product))
    {
        showMessage (purchaseMessage);
        OBDesktopOpener::openWebPage (product->url);
        return;
    }
    // Loading an installed library needs neither a location nor a login, so it comes before both
    // checks. With an update available the click goes on towards the download instead.
    if (! product->installedLibraries.isEmpty() && ! product->isUpdateAvailable())
    {
        loadInstalledLibrary();
        return;
    }
    auto* manager = getModalManager();
    if (processor.getFileManager().getLoadState().sampleLibraryLocationStatus.load() != 0)
    {
        if (manager != nullptr)
            manager->showModal (std::make_shared<OBSpecifySampleLibraryLocationModal> (processor, false), 320, 200,
                                true);
    }
    else if (onlineManager.isUserLoggedIn())
        startDownload (product->isUpdateAvailable());
    else if (manager != nullptr)
        manager->showModal (std::make_shared<OBLoginModal> (processor, onlineManager, false), 400,
                            manager->getHeight() >= 180 ? 180 : 150, true);
}

void OBSampleStoreLibraryDetailModal::handleMenuResult (int result)
{
    // Loading ends by dismissing the page, so a reference is held here as in buttonClicked. A menu
    // closed without a choice arrives as 0 and falls through to the default case.
    const auto self = keepAlive();
    switch (result)
    {
        case deleteResult:   askToDelete(); break;
        case websiteResult:  OBDesktopOpener::openWebPage (product->url); break;
        case loadResult:     loadInstalledLibrary(); break;
        case revealResult:   reveal(); break;
        // While this product downloads, the menu (shown over the progress bar)
        // starts no second download of it: both would install, the second
        // beside the first as a copy.
        case updateResult:   if (! isDownloading) startDownload (true); break;
        case downloadResult: if (! isDownloading) startDownload (false); break;
        default: break;
    }
}

void OBSampleStoreLibraryDetailModal::askToDelete()
{
    auto* manager = getModalManager();
    if (manager == nullptr)
        return;
    // The answer comes after this method has returned, so the callback must not rely on the page
    // still existing.
    juce::Component::SafePointer<OBSampleStoreLibraryDetailModal> page (this);
    manager->showModal (std::make_shared<OBYesNoModal> (deleteQuestion, "Yes", "No",
                                                        [page] (bool yes)
                                                        {
                                                            if (page != nullptr)
                                                                page->deleteLibrary (yes);
                                                        }),
                        300, 150, true);
}

void OBSampleStoreLibraryDetailModal::deleteLibrary (bool confirmed)
{
    if (! confirmed)
        return;
    auto& files = processor.getFileManager();
    // Checked before anything is removed: a library in use stays installed, and the user gets a
    // message instead.
    if (files.isLibraryInUse (product->id))
    {
        if (auto* manager = getModalManager())
            manager->showMessage (inUseMessage);
        return;
    }
    // If uninstalling fails, the product's list is left alone, so button and menu go on treating
    // it as installed.
    if (! files.uninstallLibrary (product->id))
        return;
    // The list is emptied first because the button text is derived from it: a purchased product
    // goes from "LOAD" back to "DOWNLOAD". The browser is told last, once the product is up to
    // date.
    product->installedLibraries.clear();
    updateMainButton();
    if (libraryBrowser != nullptr)
        libraryBrowser->refreshProduct (product->id);
}

void OBSampleStoreLibraryDetailModal::reveal()
{
    if (product->installedLibraries.isEmpty())
        return;
    // A plain folder opens itself; a library folder or file opens the folder
    // holding it. Either way the path reaches xdg-open as one argument.
    OBFileBrowserReveal::reveal (product->installedLibraries.getReference (0).fileUrl.getLocalFile());
}

// The flag must change before resized(), which reads it to choose the control that gets the space.
// During a download a click on the background no longer closes the page, but the back button still
// does.
void OBSampleStoreLibraryDetailModal::setDownloading (bool downloading)
{
    isDownloading = downloading;
    mainButton.setVisible (! downloading);
    progressBar.setVisible (downloading);
    resized();
    repaint();
    setCloseOnBackgroundClick (! downloading);
}

void OBSampleStoreLibraryDetailModal::startDownload (bool isUpdate)
{
    // The page shows the download before asking for it: the store client may
    // report a failed request at once, and that report must find the page
    // downloading to put it back to idle.
    const auto self = keepAlive();
    // Reset so that a second download does not start out showing the fraction the previous one
    // reached.
    downloadProgress = 0.0;
    setDownloading (true);
    onlineManager.requestDownloadUrl (product->id, isUpdate);
}

void OBSampleStoreLibraryDetailModal::downloadProgressChanged (const juce::String& productId, double fraction)
{
    // Reports can concern other products, so those with a different id are ignored.
    if (productId == product->id)
        downloadProgress = fraction;
}

void OBSampleStoreLibraryDetailModal::downloadFinished (bool success, const juce::String& productId,
                                                        const juce::String& message)
{
    if (productId != product->id)
        return;
    const auto self = keepAlive();
    // Must come before loading: loading dismisses the page, and modalDismissed would clear the
    // client's downloads if the flag were still set. After a failure the page stays open, with its
    // button back for another try.
    setDownloading (false);
    if (success)
        loadInstalledLibrary();
    else
        showMessage (message);
}

void OBSampleStoreLibraryDetailModal::loadInstalledLibrary()
{
    const auto self = keepAlive();
    if (libraryBrowser != nullptr)
        libraryBrowser->close();
    // A copy: opening may hand control to code that changes the product.
    const auto libraries = product->installedLibraries;
    processor.getFileManager().openLibraryFromBundle (libraries);
    // Dismissal comes last, after the library has been handed over; the reference taken at the top
    // covers the steps in between.
    dismissSelf();
}

void OBSampleStoreLibraryDetailModal::purchaseFinished (bool success, std::shared_ptr<OBStoreProduct>,
                                                        const juce::String& message)
{
    if (success)
    {
        startDownload (false);
        return;
    }
    showMessage (purchaseCancelledPrefix + message);
    updateMainButton();
}

void OBSampleStoreLibraryDetailModal::modalDismissed()
{
    // Only a page left in mid-download clears anything. After a finished one the flag is already
    // false.
    if (isDownloading)
        onlineManager.clearDownloads();
}

void OBSampleStoreLibraryDetailModal::resized()
{
    using Item = juce::FlexItem;
    juce::FlexBox top;
    top.flexDirection = juce::FlexBox::Direction::row;
    top.items.add (Item (backButton).withWidth (46.0f).withHeight (36.0f));
    top.items.add (Item().withFlex (1.0f));
    top.items.add (Item (actionsButton).withWidth (46.0f).withHeight (36.0f));

    juce::FlexBox details;
    details.flexDirection = juce::FlexBox::Direction::column;
    details.items.add (Item (publisherLabel).withHeight (16.0f));
    details.items.add (Item (titleLabel).withHeight (30.0f).withMargin ({ 0, 0, 5, 0 }));
    details.items.add (Item (shortDescriptionLabel).withHeight (50.0f).withMargin ({ 0, 0, 15, 0 }));
    // Only the visible one of the two controls takes the slot. The cast gives both branches of the
    // conditional a common type.
    juce::Component& action = isDownloading ? static_cast<juce::Component&> (progressBar) : mainButton;
    details.items.add (Item (action).withHeight (36.0f).withMargin ({ 0, 0, 15, 0 }));
    // The rows above take 167 units including margins (16 + 35 + 65 + 51), and the long
    // description gets whatever height remains.
    details.items.add (Item (longDescription).withFlex (1.0f));

    juce::FlexBox content;
    content.flexDirection = juce::FlexBox::Direction::row;
    // Cover and details have equal flex, so they share the width left after the cover's right
    // margin of 10.
    content.items.add (Item (cover).withFlex (1.0f).withMargin ({ 0, 10, 0, 0 }));
    content.items.add (Item (details).withFlex (1.0f));

    juce::FlexBox outer;
    outer.flexDirection = juce::FlexBox::Direction::column;
    outer.items.add (Item (top).withHeight (36.0f));
    outer.items.add (Item (content).withFlex (1.0f));
    // Items built from a nested FlexBox refer to it instead of copying it, so top, details and
    // content must still exist when this single call lays out the whole tree.
    outer.performLayout (getInsetArea());
}
