/*
 * Records what the store client reports to its listeners as lines of text, and gives each case a
 * fixture whose stored state has been emptied first. SetUp() runs the base fixture and then
 * wipe(), so rows and files are gone before a case creates the client through client(). That first
 * call also attaches catalogEvents, which then collects the callbacks in the order they arrive.
 * Cases can compare that list, or the one-line summary from productList(), with expected text.
 */
#pragma once

// The store client's product list against the service of our own, on a
// clean application-data and temporary folder for every case.
#include "store/OBStoreTestSupport.h"
#include "library/OBDatabase.h"
#include "store/OBStoreProduct.h"

namespace obtest
{
    // productsUpdated, errorOccurred and downloads, as text, beside the sign-in events.
    struct CatalogEvents : public OBOnlineManager::Listener
    {
        void productsUpdated() override
        {
            // Announced only once the covers of the pass are in.
            bool covers = true;
            // Without a store the covers count as present. A product whose thumbnail does not
            // start with "https:" passes too, as only the others need a valid loaded image.
            if (store != nullptr)
                for (auto& p : store->getProducts())
                    covers = covers && (! p->thumbnail.startsWith ("https:") || p->getLoadedCoverArt().isValid());
            events.add (covers ? "productsUpdated" : "productsUpdated before the covers");
        }
        void errorOccurred (const juce::String& m) override { events.add ("error: " + m); }
        void loggedOut() override { events.add ("loggedOut"); }
        void downloadFinished (bool success, const juce::String& id, const juce::String& m) override
        {
            // Success for id 901 with no message gives "ok 901"; a failure with the message "disk
            // full" gives "failed 901: disk full".
            events.add (juce::String (success ? "ok " : "failed ") + id + (m.isNotEmpty() ? ": " + m : juce::String()));
        }
        // Counted apart from events, so the number of progress reports does not alter the recorded
        // text.
        void downloadProgressChanged (const juce::String&, double) override { ++progressCalls; }

        OBOnlineManager* store = nullptr;
        juce::StringArray events;
        int progressCalls = 0;
    };

    struct CatalogFixture : public StoreFixture
    {
        void SetUp() override
        {
            StoreFixture::SetUp();
            wipe();
            catalogEvents.events.clear();
        }

        void TearDown() override
        {
            // catalogEvents is destroyed before the base fixture's members, so the client must not
            // keep a pointer to it.
            if (processor != nullptr)
                processor->getOnlineManager().removeListener (&catalogEvents);
            StoreFixture::TearDown();
        }

        // What earlier cases left: rows, cache, lock, covers, installed libraries.
        void wipe()
        {
            {
                // The block destroys this database object before the files and folders below are
                // deleted.
                OBDatabase database (getAppDataFolder().getChildFile ("SampleLibrary.db"));
                database.initialise();
                for (auto& row : database.getAllProducts())
                    database.removeProduct (row.productId);
                for (auto& row : database.getAllSampleLibraries())
                    database.removeSampleLibrary (row.id);
            }
            for (auto* name : { OBOnlineManager::catalogFileName, OBOnlineManager::refreshLockFileName })
                getAppDataFolder().getChildFile (name).deleteFile();
            getTempFolder().deleteRecursively();
            getDefaultSampleLibraryFolder().deleteRecursively();
            // Drops only cached images that nothing else still holds.
            juce::ImageCache::releaseUnusedImages();
        }

        OBOnlineManager& client()
        {
            // The listener is attached only when no processor exists yet, so a case that needs the
            // events calls client() before store().
            if (processor == nullptr)
            {
                store();
                catalogEvents.store = &processor->getOnlineManager();
                processor->getOnlineManager().addListener (&catalogEvents);
            }
            return processor->getOnlineManager();
        }

        // client() is called first because it makes sure processor is not null.
        OBDatabase& database() { client(); return processor->getDatabase(); }

        // Text that does not parse, or parses to something other than an array, gives an empty
        // array, the same as "[]".
        static juce::Array<juce::var> array (const juce::String& json)
        {
            const auto parsed = juce::JSON::parse (json);
            return parsed.isArray() ? *parsed.getArray() : juce::Array<juce::var>();
        }

        // "id title price purchased version" of every product, " | " apart.
        juce::String productList()
        {
            // A bought product 901 titled "Only One" at $0.00 with version text 1.0.0 reads "901
            // Only One $0.00 bought 1.0.0"; an empty title or price becomes "-".
            juce::StringArray lines;
            for (auto& p : client().getProducts())
                lines.add (p->id + " " + (p->title.isEmpty() ? juce::String ("-") : p->title) + " "
                           + (p->price.isEmpty() ? juce::String ("-") : p->price) + (p->purchased ? " bought" : "")
                           + " " + p->latestVersion.toString() + (p->forPatronsOnly ? " patrons" : "")
                           + (p->releaseDate != 0 ? " @" + juce::String (p->releaseDate) : juce::String()));
            return lines.joinIntoString (" | ");
        }

        CatalogEvents catalogEvents;
    };
}
