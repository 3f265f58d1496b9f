/*
 * Drives the product page dialog through its states: button text and menu entries, golden images,
 * clicks, menu picks, download notices and purchase results. The fixture builds a real processor
 * and a modal manager, and shows each page with a null store client, so a download request fails
 * with a message containing "download URL"; several tests take that text as the sign that a
 * request was made. Results are mostly read from the labels of the topmost dialog. Button clicks
 * made with triggerClick arrive as messages, so the message queue must be emptied before checking
 * their effect.
 */
#include "store/OBStoreTestSupport.h"
#include "OBShotStore.h"
#include "shell/OBModalManager.h"
#include "shell/OBSpecifySampleLibraryLocationModal.h"
#include "shell/OBYesNoModal.h"
#include "store/OBLoginModal.h"
#include "store/OBSampleStoreBrowser.h"
#include "store/OBSampleStoreLibraryDetailModal.h"
#include "support/OBFakeXdgOpen.h"
#include "support/OBGoldenImage.h"
#include "support/OBMessagePump.h"
#include "support/OBMouseEvents.h"
#include "library/OBLibraryBrowser.h"
#include "store/OBStoreProduct.h"

namespace
{
    using Page = OBSampleStoreLibraryDetailModal;

    // A null "installed" gives a product that is not on this machine: an empty installed version
    // and no installed libraries. The id is always "42", which the download notices in the tests
    // must carry to reach the page.
    std::shared_ptr<OBStoreProduct> makeProduct (const char* price, bool purchased, const char* installed,
                                                 const char* latest)
    {
        auto p = std::make_shared<OBStoreProduct> ("42", "Felt Piano", "short", "long", price, "",
                                                   "https://store.example.com/product/42", purchased, "Lantern", "1",
                                                   (juce::int64) 0, OBVersionNumber (latest),
                                                   OBVersionNumber (installed != nullptr ? installed : ""), false);
        // One default entry is enough to count as installed; it names no real folder.
        if (installed != nullptr)
            p->installedLibraries.add ({});
        return p;
    }

    // Every label text under the component, visible or not.
    juce::StringArray labelTexts (juce::Component& parent)
    {
        // Goes depth first and lists a label before the labels inside it; the parent's own text is
        // not included.
        juce::StringArray texts;
        for (auto* child : parent.getChildren())
        {
            if (auto* label = dynamic_cast<juce::Label*> (child))
                texts.add (label->getText());
            texts.addArray (labelTexts (*child));
        }
        return texts;
    }

    // The last modal in the list is the topmost one. Its texts are joined into one string so that
    // a test can search it without knowing which label holds the message; with no modal open the
    // result is empty.
    juce::String topMessage (OBModalManager& manager)
    {
        return manager.hasModals() ? labelTexts (*manager.getModals().back().modal).joinIntoString ("|") : juce::String();
    }

    struct ProductPage : public ::testing::Test
    {
        void SetUp() override
        {
            // Settings left by an earlier test must be gone before the processor is built.
            obtest::removeGlobalSettings();
            processor = std::make_unique<OBAudioProcessor>();
            // Keeps the processor's timer from firing while the tests dispatch messages.
            processor->stopTimer();
            manager.setSize (812, 375);
        }
        void TearDown() override
        {
            // The pages were given a reference to the processor, so they are dismissed before it
            // is destroyed.
            manager.dismissAll();
            processor.reset();
        }
        // The caller shares ownership, so a test can still ask the page whether it was dismissed
        // after the manager has let go of it.
        std::shared_ptr<Page> show (std::shared_ptr<OBStoreProduct> product)
        {
            auto page = std::make_shared<Page> (*processor, nullptr, std::move (product));
            manager.showModal (page, Page::width, Page::height, true);
            return page;
        }
        // In these tests 1 makes the page ask for a library folder, and 0 lets it go on.
        void setLocationStatus (int status) { processor->getFileManager().getLoadState().sampleLibraryLocationStatus = status; }

        std::unique_ptr<OBAudioProcessor> processor;
        OBModalManager manager;
    };
}

// The main button's text and the actions menu for each state of a product.
TEST (OBProductPageRules, MainButtonAndMenuPerState)
{
    struct Case { const char* price; bool purchased; const char* installed; const char* latest;
                  const char* button; const char* menu; };
    // The menu column joins each entry as text=result, so a separator shows up as "=0". An
    // installed library decides the button before price and purchase do: "$10.00", not bought, but
    // installed at the latest version gives LOAD, and 1.2.0 against 1.3.0 gives the update text.
    // "$0.00" gives GET, while "$0.0" is shown as an ordinary price.
    const Case cases[] = {
        { "$0.00",  false, nullptr, "1.0.0", "GET",               "Buy Product...=7|Go to Website Listing=2" },
        { "$0.00",  true,  nullptr, "1.0.0", "DOWNLOAD",          "Download Sample Library...=7" },
        { "$10.00", false, nullptr, "1.0.0", "$10.00",            "Buy Product...=7|Go to Website Listing=2" },
        { "$0.0",   false, nullptr, "1.0.0", "$0.0",              "Buy Product...=7|Go to Website Listing=2" },
        { "$10.00", false, "1.0.0", "1.0.0", "LOAD",
          "Load Sample Library...=3|Reveal in File Manager=5|=0|Delete Sample Library...=1" },
        { "$10.00", true,  "1.2.0", "1.3.0", "UPDATE TO v1.3.0",
          "Update to v1.3.0=6|Load Sample Library...=3|Reveal in File Manager=5|=0|Delete Sample Library...=1" },
    };
    for (const auto& c : cases)
    {
        const auto p = makeProduct (c.price, c.purchased, c.installed, c.latest);
        SCOPED_TRACE (c.button);
        EXPECT_EQ (Page::mainButtonText (*p), c.button);
        juce::StringArray menu;
        for (const auto& [text, result] : Page::menuEntries (*p))
            menu.add (text + "=" + juce::String (result));
        EXPECT_EQ (menu.joinIntoString ("|"), c.menu);
    }
}

// The page in each of its main-button states and while downloading.
TEST (OBProductPageGolden, EveryState)
{
    obtest::removeGlobalSettings();
    // The names come from the renderer, so a state added there is tested here too and needs a
    // golden image of its own.
    for (const auto& state : OBShotStore::pageStateNames())
    {
        SCOPED_TRACE (state);
        OBShotStore::Options options;
        options.kind = "product-page";
        options.pageState = state;
        juce::String error;
        const auto image = OBShotStore::render (options, error);
        // A failed render ends the test, while an image that differs lets the remaining states be
        // compared as well.
        ASSERT_TRUE (image.isValid()) << error;
        EXPECT_TRUE (obMatchesGolden (image, "store-product-page-" + state));
    }
}

// A paid product shows the purchase message and opens its listing; nothing
// is downloaded. A listing that is not a web address is never opened.
TEST_F (ProductPage, PaidProductOpensTheListingOnly)
{
    // Stands in for xdg-open and records its calls, so it must exist before the click.
    obtest::FakeXdgOpen opener;
    auto page = show (makeProduct ("$10.00", false, nullptr, "1.0.0"));
    page->getMainButton().triggerClick();
    obDispatchPendingMessages();
    EXPECT_FALSE (page->isDownloadingNow());
    EXPECT_TRUE (topMessage (manager).contains (Page::purchaseMessage));
    // The call can arrive after the click has been handled, so it is waited for before it is
    // counted.
    const auto calls = opener.waitForCalls (1);
    ASSERT_EQ (calls.size(), 1);
    EXPECT_EQ (calls[0].joinIntoString (" "), "https://store.example.com/product/42");

    manager.dismissAll();
    auto product = makeProduct ("$10.00", false, nullptr, "1.0.0");
    product->url = "file:///etc/passwd; touch /tmp/owned";
    show (product)->handleMenuResult (Page::websiteResult);
    // Still the single call from the first half of the test.
    EXPECT_EQ (opener.calls().size(), 1);
}

// Without a library folder the page asks for one; signed out it asks for
// sign-in, 150 high below a 180-pixel manager and 180 high from there on.
TEST_F (ProductPage, FolderAndSignInComeBeforeADownload)
{
    setLocationStatus (1);
    auto page = show (makeProduct ("$0.00", false, nullptr, "1.0.0"));
    page->getMainButton().triggerClick();
    obDispatchPendingMessages();
    ASSERT_EQ (manager.getModals().size(), 2u);
    // Nobody is signed in here either, so getting this dialog shows that the folder is asked for
    // before the sign-in.
    EXPECT_NE (dynamic_cast<OBSpecifySampleLibraryLocationModal*> (manager.getModals().back().modal.get()), nullptr);
    EXPECT_EQ (manager.getModals().back().width, 320);
    EXPECT_EQ (manager.getModals().back().height, 200);

    setLocationStatus (0);
    for (const auto [managerHeight, loginHeight] : { std::pair { 170, 150 }, std::pair { 180, 180 }, std::pair { 375, 180 } })
    {
        // The manager is emptied and resized before the page is shown, so the new height is in
        // force when the click opens the sign-in dialog.
        manager.dismissAll();
        manager.setSize (812, managerHeight);
        page = show (makeProduct ("$0.00", false, nullptr, "1.0.0"));
        page->getMainButton().triggerClick();
        obDispatchPendingMessages();
        ASSERT_EQ (manager.getModals().size(), 2u);
        EXPECT_TRUE (manager.getModals().back().modal->isSignInDialog());
        EXPECT_EQ (manager.getModals().back().height, loginHeight) << managerHeight;
        EXPECT_FALSE (page->isDownloadingNow());
    }
}

// While downloading the backdrop does not close the page; notices for other
// products change nothing; a failure puts the main button back and says so,
// also when the store client reports it before the request returns.
TEST_F (ProductPage, DownloadStateFollowsItsOwnProduct)
{
    auto page = show (makeProduct ("$0.00", true, nullptr, "1.0.0"));
    // Puts the page into its downloading state without making a request.
    page->setDownloading (true);
    EXPECT_FALSE (page->closesOnBackgroundClick());
    EXPECT_TRUE (page->getProgressBar().isVisible());
    EXPECT_FALSE (page->getMainButton().isVisible());
    // The same rectangle is expected of the main button further down: the bar takes the button's
    // place, and only one of them is visible at a time.
    EXPECT_EQ (page->getProgressBar().getBounds(), juce::Rectangle<int> (280, 162, 260, 36));

    // Product "7" is not this page's "42", so even a successful finish must leave the page
    // downloading, with its progress still at 0.0.
    page->downloadProgressChanged ("7", 0.5);
    page->downloadFinished (true, "7", {});
    EXPECT_TRUE (page->isDownloadingNow());
    EXPECT_EQ (page->getDownloadProgress(), 0.0);
    page->downloadProgressChanged ("42", 0.5);
    EXPECT_EQ (page->getDownloadProgress(), 0.5);

    page->downloadFinished (false, "42", "The store refused.");
    EXPECT_FALSE (page->isDownloadingNow());
    EXPECT_TRUE (page->closesOnBackgroundClick());
    EXPECT_TRUE (page->getMainButton().isVisible());
    EXPECT_EQ (page->getMainButton().getBounds(), juce::Rectangle<int> (280, 162, 260, 36));
    EXPECT_TRUE (topMessage (manager).contains ("The store refused."));

    // A backdrop click leaves a downloading page; its back button closes it.
    manager.dismissAll();
    page = show (makeProduct ("$0.00", true, nullptr, "1.0.0"));
    page->setDownloading (true);
    OBMouseEvents::click (manager, { 5.0f, 5.0f });
    EXPECT_FALSE (page->isDismissed());
    // The back button works through a posted click, so the page is dismissed only once the
    // messages have been dispatched.
    page->getBackButton().triggerClick();
    obDispatchPendingMessages();
    EXPECT_TRUE (page->isDismissed());

    // No store service: the request fails at once.
    manager.dismissAll();
    page = show (makeProduct ("$0.00", true, nullptr, "1.0.0"));
    // The failure can be reported while startDownload is still running. A page that switched to
    // its downloading state only after asking would overwrite that report and keep showing the
    // bar.
    page->startDownload (false);
    obDispatchPendingMessages();
    EXPECT_FALSE (page->isDownloadingNow());
    EXPECT_TRUE (page->getMainButton().isVisible());
    EXPECT_TRUE (topMessage (manager).contains ("download URL"));
}

// The actions menu stays open to the user while the progress bar shows: its
// download and update entries then start nothing more.
TEST_F (ProductPage, TheMenuStartsNoSecondDownloadOfTheProductDownloading)
{
    for (auto result : { Page::downloadResult, Page::updateResult })
    {
        SCOPED_TRACE (result);
        manager.dismissAll();
        auto page = show (makeProduct ("$0.00", true, nullptr, "1.0.0"));
        // The state is set by hand, so any "download URL" message can only come from the menu
        // result handled next.
        page->setDownloading (true);
        page->handleMenuResult (result);
        obDispatchPendingMessages();
        EXPECT_TRUE (page->isDownloadingNow());
        EXPECT_FALSE (topMessage (manager).contains ("download URL")) << "no request was made";
    }
}

// A refused purchase says why and leaves the button's text as it was.
TEST_F (ProductPage, PurchaseCancelled)
{
    auto page = show (makeProduct ("$10.00", false, nullptr, "1.0.0"));
    // A refused purchase comes without a product, so the page has to manage with a null one and
    // keep the product it has.
    page->purchaseFinished (false, nullptr, "card declined");
    EXPECT_FALSE (page->isDownloadingNow());
    EXPECT_EQ (page->getMainButton().getButtonText(), "$10.00");
    EXPECT_TRUE (topMessage (manager).contains ("Purchase cancelled: card declined"));
}

// Deleting asks first; "No" keeps everything, and so does "Yes" while the
// library holds the loaded preset.
TEST_F (ProductPage, DeleteAsksFirst)
{
    auto page = show (makeProduct ("$0.00", true, "1.0.0", "1.0.0"));
    // The page and the question on top of it make two modals.
    page->handleMenuResult (Page::deleteResult);
    ASSERT_EQ (manager.getModals().size(), 2u);
    EXPECT_EQ (manager.getModals().back().width, 300);
    EXPECT_EQ (manager.getModals().back().height, 150);
    EXPECT_TRUE (topMessage (manager).contains (Page::deleteQuestion));
    // Gives the answer directly instead of clicking the question's button.
    page->deleteLibrary (false);
    EXPECT_EQ (page->getProduct().installedLibraries.size(), 1);
    EXPECT_EQ (page->getMainButton().getButtonText(), "LOAD");

    // A real folder, registered in the database under the page's product id "42", gives the
    // deletion below something it could really remove.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("product-page-felt");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("Felt.obpreset").replaceWithText ("p"));
    ASSERT_GT (processor->getDatabase().insertSampleLibrary ("Felt", juce::URL (folder), "42", {}, {}, {}), 0);
    auto& hooks = processor->getFileManager().getLibraryManager().getHooks();
    // The loaded preset is reported as lying inside that folder, which puts the library in use.
    // The current library is left empty, so the preset alone has to cause the refusal. The folder
    // is captured by copy and stays valid for as long as the hook is kept.
    hooks.getCurrentPreset = [folder] { return juce::URL (folder.getChildFile ("Felt.obpreset")); };
    hooks.getCurrentLibrary = [] { return juce::URL(); };
    page->deleteLibrary (true);
    EXPECT_TRUE (topMessage (manager).contains (Page::inUseMessage));
    EXPECT_TRUE (folder.getChildFile ("Felt.obpreset").existsAsFile());
    EXPECT_EQ (page->getProduct().installedLibraries.size(), 1);
    EXPECT_EQ (page->getMainButton().getButtonText(), "LOAD");
    // The folder lies in the system's temporary directory, so nothing else in this test removes
    // it.
    folder.deleteRecursively();
}

// A click on a tile opens that product's page at 550 x 300 over the dialogs
// already shown; loading from it closes the library browser, returns the
// editor to the main view and closes the page.
TEST_F (ProductPage, TileClickOpensThePageAndLoadingClosesBoth)
{
    juce::StringArray switches;
    // Records each view switch as its number, with "!" added when it is forced; the "1" expected
    // below therefore means exactly one unforced switch to view 1.
    OBLibraryBrowser browser (*processor, manager, processor->getOnlineManager(),
                              [&switches] (int view, bool force) { switches.add (juce::String (view) + (force ? "!" : "")); });
    browser.setBounds (0, 0, 812, 375);
    auto& grid = browser.getStoreBrowser().getGrid();
    grid.setProducts (OBShotStore::makeDemoProducts());
    // Called by hand so that the tiles are laid out before one of them is clicked.
    grid.resized();
    // An open dialog beforehand shows that the page goes on top of it rather than replacing it.
    manager.showMessage ("underneath");

    auto& tile = *grid.getTile (3);
    // The mouse moves 2 pixels between press and release, which must still count as a click.
    OBMouseEvents::drag (tile, { 10.0f, 10.0f }, { 12.0f, 10.0f });
    const auto page = browser.getStoreBrowser().getCurrentProductPage();
    ASSERT_NE (page, nullptr);
    // Tiles follow the visible products, so the index is looked up in that list and not in the
    // full one.
    EXPECT_EQ (page->getProduct().id, grid.getVisibleProducts()[3]->id);
    ASSERT_EQ (manager.getModals().size(), 2u);
    EXPECT_EQ (manager.getModals().back().modal, page);
    EXPECT_EQ (manager.getModals().back().width, 550);
    EXPECT_EQ (manager.getModals().back().height, 300);

    page->loadInstalledLibrary();
    EXPECT_TRUE (page->isDismissed());
    EXPECT_FALSE (browser.isVisible());
    EXPECT_EQ (switches.joinIntoString (" "), "1");
    // Only the message from before is left.
    EXPECT_EQ (manager.getModals().size(), 1u);
}

// The "..." menu picked as the framework's menu picks: the chosen item's
// result comes back through the callback the page gave the menu. A menu
// answered after its page has gone does nothing.
TEST_F (ProductPage, ActionsMenuPicksReachTheirActions)
{
    // Takes the place of the real popup: it keeps the menu and the page's callback, so the test
    // can choose an item later.
    struct Presenter
    {
        Presenter()
        {
            Page::setMenuPresenter ([this] (const juce::PopupMenu& m, juce::Component&, std::function<void (int)> r)
                                    {
                                        menu = m;
                                        onResult = std::move (r);
                                    });
        }
        // The presenter is set on the class, not on one page, and captures this object, so it has
        // to be cleared before the object goes.
        ~Presenter() { Page::setMenuPresenter ({}); }
        juce::PopupMenu menu;
        std::function<void (int)> onResult;
    } shown;
    obtest::FakeXdgOpen opener;

    struct Case { const char* price; bool purchased; const char* installed; const char* latest;
                  const char* item; const char* effect; };
    // "Buy Product..." carries the same result, 7, as the download entry, so even at "$10.00" it
    // is expected to make a download request, unlike the main button, which opens the listing.
    const Case cases[] = {
        { "$10.00", false, nullptr, "1.0.0", "Go to Website Listing",      "opened" },
        { "$10.00", false, nullptr, "1.0.0", "Buy Product...",             "download requested" },
        { "$0.00",  true,  nullptr, "1.0.0", "Download Sample Library...", "download requested" },
        { "$0.00",  true,  "1.2.0", "1.3.0", "Update to v1.3.0",           "download requested" },
        { "$0.00",  true,  "1.0.0", "1.0.0", "Load Sample Library...",     "closed" },
        { "$0.00",  true,  "1.0.0", "1.0.0", "Delete Sample Library...",   "asked" },
        { "$0.00",  true,  "1.0.0", "1.0.0", nullptr,                      "nothing" }, // dismissed
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.item != nullptr ? c.item : "dismissed");
        manager.dismissAll();
        // Cleared so that the check below proves that this case's click opened a menu, not an
        // earlier one's.
        shown.onResult = nullptr;
        // The opener keeps its calls across cases, so a new one is recognised by comparing with
        // the count from before.
        const auto calls = opener.calls().size();
        auto page = show (makeProduct (c.price, c.purchased, c.installed, c.latest));
        // A placeholder text, so that the update text seen later must have been written by opening
        // the menu.
        page->getMainButton().setButtonText ("?");
        page->getActionsButton().triggerClick();
        obDispatchPendingMessages();
        ASSERT_NE (shown.onResult, nullptr);
        if (juce::String (c.latest) == "1.3.0") // an update: opening the menu names it on the button
            EXPECT_EQ (page->getMainButton().getButtonText(), "UPDATE TO v1.3.0");

        // 0 is what a JUCE popup menu reports when it is dismissed. The other results are looked
        // up by the text a user would see.
        int result = 0;
        for (juce::PopupMenu::MenuItemIterator it (shown.menu); it.next();)
            if (c.item != nullptr && it.getItem().text == c.item)
                result = it.getItem().itemID;
        // Without this, an item missing from the menu would leave 0 and pass for a dismissal.
        ASSERT_TRUE (c.item == nullptr || result != 0);
        shown.onResult (result);
        obDispatchPendingMessages();

        const auto* top = manager.hasModals() ? manager.getModals().back().modal.get() : nullptr;
        // Waits only where a call is expected; the other cases read the calls made so far.
        const bool opened = (juce::String (c.effect) == "opened" ? opener.waitForCalls (calls + 1) : opener.calls()).size() > calls;
        // The first match wins. The dialogs are looked at only when nothing was opened and the
        // page is still there, and "nothing" is left when no sign of an action is found.
        const juce::String effect = opened ? "opened"
                                  : page->isDismissed() ? "closed"
                                  : dynamic_cast<const OBYesNoModal*> (top) != nullptr ? "asked"
                                  : topMessage (manager).contains ("download URL") ? "download requested"
                                  : "nothing";
        EXPECT_EQ (effect, c.effect);
    }

    // The page goes while its menu is open.
    manager.dismissAll();
    auto page = show (makeProduct ("$0.00", true, "1.0.0", "1.0.0"));
    page->getActionsButton().triggerClick();
    obDispatchPendingMessages();
    ASSERT_NE (shown.onResult, nullptr);
    manager.dismissAll();
    // The manager and this variable both let go of the page, so it is destroyed while the callback
    // is still held.
    page.reset();
    // With a live page this result would open the delete question, so the absence of any modal
    // shows that the late answer was dropped.
    shown.onResult (Page::deleteResult);
    EXPECT_FALSE (manager.hasModals());
}
