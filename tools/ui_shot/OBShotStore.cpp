#include "OBShotStore.h"
#include "OBShotEditorHost.h"
#include "OBUiShot.h"

#include <iostream>
#include "processor/OBAudioProcessor.h"
#include "store/OBLoginModal.h"
#include "store/OBMyAccountModal.h"
#include "store/OBOnlineManager.h"
#include "store/OBVersionChecker.h"

namespace OBShotStore
{
    namespace
    {
        const char* const names[] = { "login", "login-welcome", "login-form", "register", "my-account",
                                      "my-account-signed-in", "version-checker" };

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

        void type (juce::Component& parent, const juce::String& name, const juce::String& text, int skip = 0)
        {
            if (auto* editor = findEditor (parent, name, skip))
                editor->setText (text, false);
        }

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
            for (int i = 0; i < rest.size(); ++i)
            {
                if (rest[i] == "--email" && i + 1 < rest.size())          options.email = rest[++i];
                else if (rest[i] == "--password" && i + 1 < rest.size())  options.password = rest[++i];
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
                          << " [--email E --password P] [--size WxH] --out OUT.png\n";
                return 2;
            }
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

        const OBUiShot::CommandRegistration storeCommand ({
            "--store",
            "login|login-welcome|login-form|register|my-account|my-account-signed-in|version-checker "
            "[--email E --password P] [--size WxH] --out OUT.png: a store or account dialog over the backdrop in an "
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

    juce::Image render (const Options& options, juce::String& error)
    {
        if (! isKind (options.kind))
        {
            error = "unknown store dialog " + options.kind;
            return {};
        }
        if (options.width < 100 || options.height < 100 || options.width > 8192 || options.height > 8192)
        {
            error = "the size must be between 100x100 and 8192x8192";
            return {};
        }

        OBAudioProcessor processor;
        processor.stopTimer();
        auto& online = processor.getOnlineManager();
        OBUiShot::EditorHost host;
        host.setSize (options.width, options.height);
        auto& manager = host.manager;
        const auto& kind = options.kind;

        if (kind.startsWith ("login") || kind == "register")
        {
            auto login = std::make_shared<OBLoginModal> (processor, online, kind == "login-welcome");
            manager.showModal (login, OBLoginModal::preferredWidth, OBLoginModal::preferredHeight (options.height), true);
            if (kind == "login-form")
            {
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
                online.initialise (processor);
                online.waitUntilIdle (15000);
                if (! online.isUserLoggedIn())
                {
                    online.login (options.email, options.password);
                    online.waitUntilIdle (15000);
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
        else if (kind == "version-checker")
        {
            auto checker = std::make_shared<OBVersionChecker> (processor);
            const bool offered = online.getSiteAddress().isNotEmpty() && checker->checkForUpdate();
            if (online.getSiteAddress().isNotEmpty())
                std::cout << checker->getLastRequest() << "\n"
                          << (offered ? "the service offers a newer version" : "the service offers nothing newer: pictured with "
                                                                                   + options.version)
                          << "\n";
            if (! offered)
                checker->takeOffer ({ options.version, options.notes });
            manager.showModal (checker, OBVersionChecker::preferredWidth, OBVersionChecker::preferredHeight, false);
        }

        auto image = OBUiShot::renderComponent (host, options.width, options.height, options.scale);
        manager.dismissAll();
        return image;
    }
}
