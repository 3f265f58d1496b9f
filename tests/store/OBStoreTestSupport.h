#pragma once

// Tests of the store client: the store service of our own on loopback over
// HTTPS, a processor built on a real settings file, and helpers to read what
// the client left behind.
#include <JuceHeader.h>
#include <gtest/gtest.h>
#include <cstdlib>

#include "OBStoreService.h"
#include "model/OBPathHelpers.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"
#include "store/OBCredentialStore.h"
#include "store/OBOnlineManager.h"
#include "store/OBStoreTransport.h"
#include "support/OBProcessorTestSupport.h"

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace obtest
{
    inline constexpr const char* storeRequestKey = "request-key-of-the-tests";

    // Every listener call, as "loginSucceeded", "loginFailed: <text>", "loggedOut".
    struct StoreEvents : public OBOnlineManager::Listener
    {
        void loginSucceeded() override            { events.add ("loginSucceeded"); }
        void loginFailed (const juce::String& m) override { events.add ("loginFailed: " + m); }
        void loggedOut() override                 { events.add ("loggedOut"); }
        juce::StringArray events;
    };

    // One callback's arguments.
    struct ApiResult
    {
        int calls = 0;
        bool success = false;
        int status = 0;
        juce::String body, error;
        juce::StringPairArray headers;

        OBOnlineManager::ApiCallback callback()
        {
            return [this] (bool s, int st, const juce::String& b, const juce::String& e, const juce::StringPairArray& h)
            {
                ++calls;
                success = s;
                status = st;
                body = b;
                error = e;
                headers = h;
            };
        }
    };

    inline OBStoreService::Answer answer (int status, const juce::String& body)
    {
        OBStoreService::Answer a;
        a.status = status;
        a.body = body;
        return a;
    }

    inline bool isCoverLoad (const OBStoreService::Recorded& r) { return r.path.startsWith ("/store/covers/"); }

    inline juce::String settingsText() { return globalSettingsFile().loadFileAsString(); }

    // The service on loopback and a processor pointed at it through the
    // environment, as ./scripts/store-server does it.
    struct StoreFixture : public ::testing::Test
    {
        // The service's options beyond the request key (a fixture of a large
        // or slow catalogue gives its own).
        virtual OBStoreService::Options serviceOptions() const { return {}; }

        void SetUp() override
        {
            auto options = serviceOptions();
            options.requestKey = storeRequestKey;
            service = std::make_unique<OBStoreService> (options);
            juce::String error;
            ASSERT_TRUE (service->start (error)) << error;
            service->addAccount ("ada@example.com", "correct horse", "Ada", "Lovelace");

            setenv ("OB_STORE_URL", service->getStoreUrl().toRawUTF8(), 1);
            setenv ("OB_SITE_URL", service->getSiteUrl().toRawUTF8(), 1);
            setenv ("OB_STORE_CA_FILE", service->getCertificateFile().getFullPathName().toRawUTF8(), 1);

            writeGlobalSettings ({ { OBOnlineManager::storeRequestKeyKey, storeRequestKey } });
            // No catalogue cache or refresh lock of an earlier case.
            for (auto* name : { OBOnlineManager::catalogFileName, OBOnlineManager::refreshLockFileName })
                getAppDataFolder().getChildFile (name).deleteFile();
            OBCredentialStore (getAppDataFolderPath()).remove (service->getStoreUrl());
        }

        void TearDown() override
        {
            processor.reset();
            service.reset();
            for (auto* name : { "OB_STORE_URL", "OB_SITE_URL", "OB_STORE_CA_FILE" })
                unsetenv (name);
            removeGlobalSettings();
            OBCredentialStore (getAppDataFolderPath()).getFile().deleteFile();
        }

        // A fresh service and client for the next case of a table; the path
        // gets the scripted answer when a body is given.
        void nextCase (const char* method = nullptr, const char* path = nullptr, int status = 0, const char* body = nullptr)
        {
            TearDown();
            SetUp();
            events.events.clear();
            if (path != nullptr && body != nullptr)
                service->script (method, path, answer (status, body));
        }

        OBOnlineManager& store()
        {
            if (processor == nullptr)
            {
                processor = std::make_unique<OBAudioProcessor>();
                processor->stopTimer(); // the tests start the client themselves
                processor->getOnlineManager().setTransferTimeouts (3000, 3000);
                processor->getOnlineManager().addListener (&events);
            }
            return processor->getOnlineManager();
        }

        void settle() { ASSERT_TRUE (store().waitUntilIdle (15000)); }

        // Starts the client as the processor's timer does, and waits for it.
        void start()
        {
            store().initialise (*processor);
            settle();
        }

        // Signs in with the account of the fixture.
        void signIn()
        {
            store().login ("ada@example.com", "correct horse");
            settle();
            ASSERT_TRUE (store().isUserLoggedIn());
        }

        juce::String storedToken() const { return OBCredentialStore (getAppDataFolderPath()).load (service->getStoreUrl()); }

        std::vector<OBStoreService::Recorded> requestsTo (const juce::String& path) const
        {
            std::vector<OBStoreService::Recorded> found;
            for (auto& r : service->getRequests())
                if (r.path == path)
                    found.push_back (r);
            return found;
        }

        // "METHOD path | METHOD path ...", in the order received; the cover
        // loads that follow each catalogue pass are left out.
        juce::String requestPaths() const
        {
            juce::StringArray paths;
            for (auto& r : service->getRequests())
                if (! isCoverLoad (r))
                    paths.add (r.method + " " + r.path);
            return paths.joinIntoString (" | ");
        }

        std::unique_ptr<OBStoreService> service;
        std::unique_ptr<OBAudioProcessor> processor;
        StoreEvents events;
    };
}
