#pragma once

#include <JuceHeader.h>
#include <functional>
#include <memory>
#include "instrument_ui/OBLabel.h"
#include "shell/OBBackButton.h"
#include "shell/OBModal.h"
#include "store/OBOnlineManager.h"

class OBAudioProcessor;
class OBLibraryBrowser;
class OBStoreProduct;

// The product page: one store product with its cover, publisher, title and
// descriptions, a main button whose text and action follow the product's
// state (price, "GET", "DOWNLOAD", "UPDATE TO v...", "LOAD"), a progress bar
// in its place while the library downloads, and the actions menu (update,
// load, download or buy, web listing, reveal, delete).
//
// Shown by the store browser through the editor's modal manager at 550 x 300.
// While downloading a backdrop click does not close it; closing it then ends
// the store client's downloads. Message thread only.
class OBSampleStoreLibraryDetailModal : public OBModal,
                                        public juce::Button::Listener,
                                        public OBOnlineManager::Listener
{
public:
    static constexpr int width = 550, height = 300;
    static constexpr const char* purchaseMessage = "This product can be purchased via the Parasolle website.";
    static constexpr const char* inUseMessage = "You can't delete the currently loaded library.";
    static constexpr const char* deleteQuestion = "Are you sure you want to\ndelete this sample library?";
    static constexpr const char* purchaseCancelledPrefix = "Purchase cancelled: ";

    // The actions menu's result numbers.
    enum MenuResult { deleteResult = 1, websiteResult = 2, loadResult = 3, revealResult = 5,
                      updateResult = 6, downloadResult = 7 };

    // libraryBrowser may be null: loading then skips the view switch and a
    // delete skips the tile refresh.
    OBSampleStoreLibraryDetailModal (OBAudioProcessor&, OBLibraryBrowser*, std::shared_ptr<OBStoreProduct>);
    ~OBSampleStoreLibraryDetailModal() override;

    // The main button's text for the product's state.
    static juce::String mainButtonText (const OBStoreProduct&);
    // The actions menu's entries for the product's state: {text, result};
    // a result of 0 is a separator.
    static juce::Array<std::pair<juce::String, int>> menuEntries (const OBStoreProduct&);

    // How the actions menu is shown: the framework's menu at the mouse unless
    // a presenter is set (tests pick an item by handing its result to
    // onResult, as the framework's menu does). Empty: the framework's menu.
    using MenuPresenter = std::function<void (const juce::PopupMenu&, juce::Component& target,
                                              std::function<void (int result)> onResult)>;
    static void setMenuPresenter (MenuPresenter);

    void updateMainButton();
    // The progress bar in the main button's place (and the backdrop click
    // off) while downloading; the main button back when not. startDownload
    // and downloadFinished switch it; pictures of the page set it directly.
    void setDownloading (bool downloading);
    void handleMenuResult (int result);
    void startDownload (bool isUpdate);
    void loadInstalledLibrary();
    void deleteLibrary (bool confirmed);

    // OBOnlineManager::Listener
    void downloadProgressChanged (const juce::String& productId, double fraction) override;
    void downloadFinished (bool success, const juce::String& productId, const juce::String& message) override;
    void purchaseFinished (bool success, std::shared_ptr<OBStoreProduct>, const juce::String& message) override;

    void modalDismissed() override;
    void buttonClicked (juce::Button*) override;
    void resized() override;

    bool isDownloadingNow() const noexcept { return isDownloading; }
    double getDownloadProgress() const noexcept { return downloadProgress; }
    juce::TextButton& getMainButton() noexcept { return mainButton; }
    juce::Button& getBackButton() noexcept { return backButton; }
    juce::Button& getActionsButton() noexcept { return actionsButton; }
    juce::ProgressBar& getProgressBar() noexcept { return progressBar; }
    const OBStoreProduct& getProduct() const noexcept { return *product; }

private:
    void showActionsMenu();
    void mainButtonClicked();
    void askToDelete();
    void reveal();

    OBAudioProcessor& processor;
    OBOnlineManager& onlineManager;
    OBLibraryBrowser* libraryBrowser;
    std::shared_ptr<OBStoreProduct> product;

    OBBackButton backButton;
    juce::ImageComponent cover;
    OBLabel titleLabel, publisherLabel, shortDescriptionLabel;
    juce::TextEditor longDescription;
    juce::TextButton mainButton;
    bool isDownloading = false;
    double downloadProgress = 0.0;
    juce::ProgressBar progressBar { downloadProgress };
    juce::ImageButton actionsButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSampleStoreLibraryDetailModal)
};
