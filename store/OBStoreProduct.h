#pragma once

#include <JuceHeader.h>
#include <atomic>
#include <functional>
#include <memory>

#include "library/OBDatabaseProduct.h"
#include "library/OBDatabaseSampleLibrary.h"
#include "model/OBVersionNumber.h"

// One product of the store, held by shared ownership: the client's product
// list, queued worker tasks and the store's screens each keep a reference, so
// a product that leaves the list lives on while someone still uses it.
//
// The fields are written on the message thread only. The cover slot (and the
// cover address it is loaded from) is the one part read and replaced from two
// threads (the client's worker loads the
// covers of a catalogue pass, the screens ask for them on the message
// thread): it is guarded by the product's own lock, and a call on the message
// thread never downloads (see getCoverArt).
class OBStoreProduct
{
public:
    OBStoreProduct() = default;
    OBStoreProduct (juce::String id, juce::String title, juce::String shortDescription, juce::String longDescription,
                    juce::String price, juce::String thumbnail, juce::String url, bool purchased,
                    juce::String publisherName, juce::String publisherId, juce::int64 releaseDate,
                    OBVersionNumber latestVersion, OBVersionNumber installedVersion, bool forPatronsOnly);

    // A product from one element of the catalogue document; keys that are
    // absent leave their field empty, false, 0 or 0.0.0.
    static std::shared_ptr<OBStoreProduct> fromJson (const juce::var& element);

    // Overwrites the fields whose keys the element holds (never id, the
    // installed version or the cover).
    void mergeJson (const juce::var& element);

    // The product's entry in the catalogue cache: {id, purchased}.
    juce::var toJson() const;

    // The products table's row and back (purchased is not stored).
    OBDatabaseProduct toDatabaseRow() const;
    static std::shared_ptr<OBStoreProduct> fromDatabaseRow (const OBDatabaseProduct& row);

    // The cover image: the product's own, then the image cache, then a local
    // file the address names (an installed library's cover), then the
    // "Images" folder, then a download of the https address. Empty when there
    // is none; a cover that could not be had is not queued again from the
    // message thread. On the message thread the download is not made: the product's
    // cover-load request (set by the client) queues it instead, and the
    // client announces productsUpdated once it is loaded.
    juce::Image getCoverArt();
    std::function<void()> requestCoverLoad;

    // The cover as loaded so far, without loading anything.
    juce::Image getLoadedCoverArt() const;

    // There is an installed library whose version (major part not 0) is
    // below the latest one.
    bool isUpdateAvailable() const;

    // The store grid's badge: "download" (purchased, nothing installed),
    // "update", "installed", or empty (not purchased, nothing installed).
    juce::String getBadgeName() const;

    // The price text as the products table stores it: a leading currency
    // sign (a non-digit) dropped, the rest read as a number.
    static float priceToNumber (const juce::String& price);
    static juce::String priceFromNumber (float price);

    // The cover's file name in the "Images" folder: the 64-bit hash of the
    // address and its extension, when that is 1 to 5 letters or digits
    // (".img" otherwise, so that no name leads anywhere else).
    static juce::String getCoverFileName (const juce::String& thumbnail);
    static juce::String getCoverExtension (const juce::String& thumbnail);

    // Fetches a cover address (https only, through the store's transport).
    // Tests replace it; empty data on failure.
    using CoverFetcher = std::function<juce::MemoryBlock (const juce::String& address)>;
    static void setCoverFetcher (CoverFetcher fetcher);
    static juce::MemoryBlock fetchCover (const juce::String& address);

    //==========================================================================
    juce::String id { "0" };
    juce::String title;
    juce::String price;
    juce::String thumbnail;
    juce::String shortDescription;
    juce::String longDescription;
    juce::String url;
    OBVersionNumber latestVersion;
    OBVersionNumber installedVersion;
    bool purchased = false;
    juce::Array<OBDatabaseSampleLibrary> installedLibraries;
    juce::String publisherName;
    juce::String publisherId;
    juce::int64 releaseDate = 0;
    bool forPatronsOnly = false;

private:
    juce::Image loadCoverArt (bool mayDownload);

    mutable juce::CriticalSection coverLock;
    juce::Image coverArt;
    juce::String coverUnavailableFor;   // the address whose cover could not be had
    std::atomic<bool> coverLoadQueued { false };

    JUCE_LEAK_DETECTOR (OBStoreProduct)
};
