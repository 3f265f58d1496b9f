/*
 * Builds one store or account dialog per call, from made-up data or a live service, and renders it
 * to an image off screen. runStore turns the command line into Options and hands them to render,
 * which creates its own processor and host, opens the dialog for the requested kind in the host's
 * modal manager and pictures the whole host. The product grid is the exception: it is rendered
 * alone, without the host. A failure comes back as an empty image with the reason in the error
 * string. The tables of kinds and page states serve both the checks and the error messages.
 */
#include "OBShotStore.h"
#include "OBShotEditorHost.h"
#include "OBUiShot.h"

#include <iostream>
#include "processor/OBAudioProcessor.h"
#include "store/OBLoginModal.h"
#include "store/OBMyAccountModal.h"
#include "store/OBOnlineManager.h"
#include "store/OBVersionChecker.h"
#include "store/OBSampleStoreLibraryDetailModal.h"
#include "store/OBSampleStoreTileGrid.h"
#include "store/OBStoreProduct.h"

namespace OBShotStore
{
    namespace
    {
        // A name added here passes isKind at once, but render also needs a branch for it; without
        // one the host is pictured with no dialog open.
        const char* const names[] = { "store-grid", "login", "login-welcome", "login-form", "register", "my-account",
                                      "my-account-signed-in", "version-checker", "product-page" };

        // The product page's states: the demo product each one shows.
        const char* const pageStates[] = { "buy", "get", "download", "update", "load", "downloading" };
        // Parallel to pageStates, so both need the same order and length. Each title must exist in
        // makeDemoProducts with data that fits the state: "update" is index 3, Harbour Strings,
        // installed at 1.2.0 with 1.3.0 the latest. Felt Piano appears twice because "downloading"
        // is the "get" product with its download switched on afterwards.
        const char* const pageTitles[] = { "Choir of Clouds", "Felt Piano", "Glass Harmonica", "Harbour Strings",
                                           "Tin Drum Kit", "Felt Piano" };

        // Searches depth first and does not enter hidden components, so a field on a page that is
        // not showing is not found. The countdown of skip stands last in the condition and
        // therefore runs only for visible editors whose name matches.
        juce::TextEditor* findEditor (juce::Component& parent, const juce::String& name, int skip = 0)
        {
            for (auto* child : parent.getChildren())
            {
                if (auto* editor = dynamic_cast<juce::TextEditor*> (child); editor != nullptr && editor->getName() == name
                                                                              && child->isVisible() && skip-- == 0)
                    return editor;
                if (child->isVisible())
                    if (auto* found = findEditor (*child, name, skip))
                        return found;
            }
            return nullptr;
        }

        // Fills a field without sending a text-change message. A name that matches no visible
        // editor is ignored, so the picture then simply shows the field unfilled.
        void type (juce::Component& parent, const juce::String& name, const juce::String& text, int skip = 0)
        {
            if (auto* editor = findEditor (parent, name, skip))
                editor->setText (text, false);
        }

        // Returns 2 for a command line it can't use; after that the exit code is whatever
        // writeRendered makes of the image and the error.
        int runStore (const juce::StringArray& args)
        {
            OBUiShot::Options common;
            juce::StringArray rest;
            if (const auto parsed = OBUiShot::parseOptions (args, common, rest); parsed.failed())
            {
                std::cerr << "ob-ui-shot: " << parsed.getErrorMessage() << "\n";
                return 2;
            }
            Options options;
            // Takes what parseOptions left over. An option given last, without its value, falls
            // through to the error, and so does a second dialog name, because a kind is accepted
            // only while none is set.
            for (int i = 0; i < rest.size(); ++i)
            {
                if (rest[i] == "--email" && i + 1 < rest.size())          options.email = rest[++i];
                else if (rest[i] == "--password" && i + 1 < rest.size())  options.password = rest[++i];
                else if (rest[i] == "--state" && i + 1 < rest.size())     options.pageState = rest[++i];
                else if (options.kind.isEmpty() && isKind (rest[i]))      options.kind = rest[i];
                else
                {
                    std::cerr << "ob-ui-shot: --store needs one of " << kindNames().joinIntoString ("|") << "; not "
                              << rest[i] << "\n";
                    return 2;
                }
            }
            if (options.kind.isEmpty() || common.out == juce::File())
            {
                std::cerr << "ob-ui-shot: --store " << kindNames().joinIntoString ("|")
                          << " [--email E --password P] [--state " << pageStateNames().joinIntoString ("|")
                          << "] [--size WxH] --out OUT.png\n";
                return 2;
            }
            // A width of zero or less means no size was asked for, so the 812x375 default in
            // Options stays.
            if (common.width > 0)
            {
                options.width = common.width;
                options.height = common.height;
            }
            options.scale = common.scale;
            juce::String error;
            const auto image = render (options, error);
            return OBUiShot::writeRendered (image, error, common.out);
        }

        // Registers the command during static initialisation. The kinds and states are spelled out
        // by hand in this help text, so it has to be changed together with the tables above.
        const OBUiShot::CommandRegistration storeCommand ({
            "--store",
            "store-grid|login|login-welcome|login-form|register|my-account|my-account-signed-in|version-checker|"
            "product-page [--email E --password P] [--state buy|get|download|update|load|downloading] [--size WxH] "
            "--out OUT.png: a store or account dialog over the backdrop in an "
            "editor-sized host (812x375), talking to the store service named by OB_STORE_URL and OB_SITE_URL if any "
            "(my-account-signed-in signs in with the demo account unless --email and --password are given)",
            runStore });
    }

    juce::StringArray kindNames()
    {
        return juce::StringArray (names, (int) std::size (names));
    }

    bool isKind (const juce::String& name)
    {
        return kindNames().contains (name);
    }

    juce::StringArray pageStateNames()
    {
        return juce::StringArray (pageStates, (int) std::size (pageStates));
    }

    juce::Array<std::shared_ptr<OBStoreProduct>> makeDemoProducts()
    {
        // A null installed version marks a product that is not on this machine; purchased is
        // independent of it, as with Glass Harmonica, which is bought but not installed.
        struct Demo { const char* title; const char* publisher; const char* price; juce::uint32 colour;
                      bool purchased; const char* installed; const char* latest; };
        const Demo demos[] = {
            { "Harbour Strings",   "Quayside Audio",  "$49.00", 0xff3b6e8f, true,  "1.2.0", "1.3.0" },
            { "Felt Piano",        "Lantern Samples", "$0.00",  0xff8f6e3b, false, nullptr, "1.0.0" },
            { "Glass Harmonica",   "Quayside Audio",  "$19.99", 0xff5b8f3b, true,  nullptr, "2.0.0" },
            { "Tin Drum Kit",      "Rooftop Rhythm",  "$9.99",  0xff8f3b5b, true,  "1.0.0", "1.0.0" },
            { "Choir of Clouds",   "Lantern Samples", "$10.00", 0xff6e3b8f, false, nullptr, "1.1.0" },
            { "Rain on Canvas",    "Rooftop Rhythm",  "$0.00",  0xff3b8f83, true,  "0.9.0", "1.0.0" },
            { "Brass Umbrella",    "Quayside Audio",  "$29.00", 0xff8f833b, false, nullptr, "1.0.0" },
            { "Music Box",         "Lantern Samples", "$4.99",  0xff3b4a8f, false, nullptr, "1.0.0" },
        };
        juce::Array<std::shared_ptr<OBStoreProduct>> list;
        int n = 0;
        for (const auto& d : demos)
        {
            // Counts from 1, so the first product gets cover demo-1.png and id 101, and the eighth
            // gets demo-8.png and id 108.
            ++n;
            const juce::String address = "https://covers.example.com/demo-" + juce::String (n) + ".png";
            juce::Image cover (juce::Image::ARGB, 200, 200, true);
            {
                // The inner block ends the drawing context before the image goes into the cache.
                juce::Graphics g (cover);
                const juce::Colour c (d.colour);
                g.setGradientFill (juce::ColourGradient (c.brighter (0.4f), 0, 0, c.darker (0.5f), 200, 200, false));
                g.fillAll();
                g.setColour (juce::Colours::white.withAlpha (0.85f));
                g.fillEllipse (60.0f, 50.0f, 80.0f, 80.0f);
                g.setColour (c.darker (0.3f));
                g.fillRect (96, 90, 8, 70);
            }
            // The key is the hash of the same address string the product carries, so a lookup by
            // that address finds the drawn cover. Changing one without the other would break the
            // match.
            juce::ImageCache::addImageToCache (cover, address.hashCode64());
            // The values derived from n differ but stay the same on each run, which keeps pictures
            // repeatable: n % 3 gives 1, 2, 0, 1 and so on, and the large number grows by 86400000
            // per product, from 1700086400000 for the first.
            auto p = std::make_shared<OBStoreProduct> (juce::String (100 + n), d.title, "", "", d.price, address,
                                                       "https://store.example.com/product/" + juce::String (100 + n),
                                                       d.purchased, d.publisher, juce::String (n % 3),
                                                       (juce::int64) (1700000000000LL + n * 86400000LL),
                                                       OBVersionNumber (d.latest),
                                                       OBVersionNumber (d.installed != nullptr ? d.installed : ""), false);
            // One default entry is enough to make the list of installed libraries non-empty.
            if (d.installed != nullptr)
                p->installedLibraries.add ({});
            list.add (p);
        }
        return list;
    }

    juce::Image render (const Options& options, juce::String& error)
    {
        if (! isKind (options.kind))
        {
            error = "unknown store dialog " + options.kind;
            return {};
        }
        // Both limits are inclusive. The check comes before the processor is created, so a bad
        // size costs nothing.
        if (options.width < 100 || options.height < 100 || options.width > 8192 || options.height > 8192)
        {
            error = "the size must be between 100x100 and 8192x8192";
            return {};
        }

        // Declared before the host and so destroyed after it, which keeps the processor and its
        // online manager alive for as long as the host exists.
        OBAudioProcessor processor;
        processor.stopTimer();
        auto& online = processor.getOnlineManager();
        OBUiShot::EditorHost host;
        host.setSize (options.width, options.height);
        auto& manager = host.manager;
        const auto& kind = options.kind;

        if (kind == "store-grid")
        {
            // Each default editor dimension is swapped for the grid's own separately: 812x375
            // becomes 840x600, while 812x500 becomes 840x500. An explicit 812 can't be told from
            // the default.
            const int w = options.width == 812 ? 840 : options.width, h = options.height == 375 ? 600 : options.height;
            OBSampleStoreTileGrid grid (online);
            grid.setProducts (makeDemoProducts());
            return OBUiShot::renderComponent (grid, w, h, options.scale);
        }

        // The prefix covers "login", "login-welcome" and "login-form"; plain "login" gets neither
        // a mode nor any text below.
        if (kind.startsWith ("login") || kind == "register")
        {
            auto login = std::make_shared<OBLoginModal> (processor, online, kind == "login-welcome");
            manager.showModal (login, OBLoginModal::preferredWidth, OBLoginModal::preferredHeight (options.height), true);
            if (kind == "login-form")
            {
                // The mode is set before typing because type() reaches only editors that are
                // visible at that moment.
                login->setMode (OBLoginModal::loginMode);
                type (*login, "email", "ada@example.com");
                type (*login, "password", "secret");
            }
            else if (kind == "register")
            {
                login->setMode (OBLoginModal::registerMode);
                type (*login, "firstName", "Ada");
            }
        }
        else if (kind.startsWith ("my-account"))
        {
            if (kind == "my-account-signed-in")
            {
                if (online.getStoreAddress().isEmpty())
                {
                    error = "my-account-signed-in needs a store service (OB_STORE_URL; see ./scripts/store-server)";
                    return {};
                }
                // Each request is followed by a wait of up to 15000 ms, since the login state is
                // read straight afterwards. Credentials are sent only if the first answer leaves
                // nobody signed in.
                online.initialise (processor);
                online.waitUntilAnswered (15000);
                if (! online.isUserLoggedIn())
                {
                    online.login (options.email, options.password);
                    online.waitUntilAnswered (15000);
                }
                if (! online.isUserLoggedIn())
                {
                    error = "signing in as " + options.email + " failed";
                    return {};
                }
            }
            manager.showModal (std::make_shared<OBMyAccountModal> (online), OBMyAccountModal::preferredWidth,
                               OBMyAccountModal::preferredHeight, true);
        }
        else if (kind == "product-page")
        {
            const auto state = pageStateNames().indexOf (options.pageState);
            if (state < 0)
            {
                error = "the product page's state must be one of " + pageStateNames().joinIntoString ("|");
                return {};
            }
            std::shared_ptr<OBStoreProduct> shown;
            // The products are made afresh for each call, so the descriptions set below affect
            // this page alone; the shared pointer keeps the chosen one alive once the list is
            // gone.
            for (const auto& p : makeDemoProducts())
                if (p->title == pageTitles[state])
                    shown = p;
            shown->shortDescription = "Recorded close up in a small room, dry and warm.";
            shown->longDescription = "Every note sampled at five velocities with two round-robins, with release "
                                     "samples and a room microphone. Ready-made presets for pads, plucks and leads "
                                     "come with the library.";
            auto page = std::make_shared<OBSampleStoreLibraryDetailModal> (processor, nullptr, shown);
            manager.showModal (page, OBSampleStoreLibraryDetailModal::width, OBSampleStoreLibraryDetailModal::height,
                               true);
            if (options.pageState == "downloading")
                page->setDownloading (true);
        }
        else if (kind == "version-checker")
        {
            auto checker = std::make_shared<OBVersionChecker> (processor);
            // Without a site address the && stops before checkForUpdate, so no request is made.
            const bool offered = online.getSiteAddress().isNotEmpty() && checker->checkForUpdate();
            if (online.getSiteAddress().isNotEmpty())
                std::cout << checker->getLastRequest() << "\n"
                          << (offered ? "the service offers a newer version" : "the service offers nothing newer: pictured with "
                                                                                   + options.version)
                          << "\n";
            // Falls back to the version and notes from Options, so the dialog has an offer to show
            // even without a service.
            if (! offered)
                checker->takeOffer ({ options.version, options.notes });
            manager.showModal (checker, OBVersionChecker::preferredWidth, OBVersionChecker::preferredHeight, false);
        }

        auto image = OBUiShot::renderComponent (host, options.width, options.height, options.scale);
        // Comes after rendering, because the dialogs must still be open when the host is drawn.
        manager.dismissAll();
        return image;
    }
}
