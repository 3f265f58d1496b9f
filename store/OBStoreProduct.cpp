/*
 * Builds store products from catalogue JSON or database rows, writes them back, and finds their
 * covers. getCoverArt lets the calling thread decide whether loadCoverArt may download. The load
 * goes from the product's own image through the image cache and a file on disk to the network, and
 * on the message thread that last step becomes a queued request. coverLock is held just for short
 * reads and writes of the cover fields, not during file or network work, so a screen never waits
 * for a download.
 */
#include "store/OBStoreProduct.h"

#include "files/OBFileReplace.h"
#include "files/OBPictureReader.h"
#include "model/OBPathHelpers.h"
#include "processor/OBLogger.h"
#include "store/OBStoreJson.h"
#include "store/OBStoreTransport.h"

#include <mutex>

namespace
{
    // False for anything that is not an object, so merging an array or a void value changes no
    // field.
    bool has (const juce::var& element, const char* key)
    {
        auto* object = element.getDynamicObject();
        return object != nullptr && object->hasProperty (key);
    }

    // A JSON null arrives as void and gives an empty string; a number is turned into its text, so
    // an id may come as 12 or "12".
    juce::String text (const juce::var& element, const char* key)
    {
        const auto value = element.getProperty (key, {});
        return value.isVoid() || value.isUndefined() ? juce::String() : value.toString();
    }

    std::mutex fetcherLock;
    // Built on first use; both callers hold fetcherLock while they touch it.
    OBStoreProduct::CoverFetcher& coverFetcher()
    {
        static OBStoreProduct::CoverFetcher fetcher;
        return fetcher;
    }
}

// Many neighbouring parameters are plain strings, so the compiler will not notice two that are
// swapped. The initialisers follow the order of the fields, not that of the parameters.
OBStoreProduct::OBStoreProduct (juce::String i, juce::String t, juce::String sd, juce::String ld, juce::String p,
                                juce::String th, juce::String u, bool pu, juce::String pn, juce::String pi,
                                juce::int64 rd, OBVersionNumber lv, OBVersionNumber iv, bool fp)
    : id (std::move (i)), title (std::move (t)), price (std::move (p)), thumbnail (std::move (th)),
      shortDescription (std::move (sd)), longDescription (std::move (ld)), url (std::move (u)),
      latestVersion (lv), installedVersion (iv), purchased (pu), publisherName (std::move (pn)),
      publisherId (std::move (pi)), releaseDate (rd), forPatronsOnly (fp)
{
}

std::shared_ptr<OBStoreProduct> OBStoreProduct::fromJson (const juce::var& element)
{
    auto product = std::make_shared<OBStoreProduct>();
    // Set here because mergeJson leaves the id alone. An element without one gives an empty id,
    // not the default "0".
    product->id = text (element, "id");
    product->mergeJson (element);
    return product;
}

void OBStoreProduct::mergeJson (const juce::var& e)
{
    // The key's presence decides, not its value: an absent key keeps the old field, while a null
    // one clears it.
    if (has (e, "thumbnail"))
    {
        // A cover load on the worker reads it.
        const juce::ScopedLock l (coverLock);
        thumbnail = text (e, "thumbnail");
    }
    if (has (e, "long_description"))  longDescription = text (e, "long_description");
    if (has (e, "title"))             title = text (e, "title");
    if (has (e, "price"))             price = text (e, "price");
    if (has (e, "publisher_name"))    publisherName = text (e, "publisher_name");
    if (has (e, "publisher_id"))      publisherId = text (e, "publisher_id");
    if (has (e, "purchased"))         purchased = (bool) e.getProperty ("purchased", false);
    // The catalogue counts in seconds, the field in milliseconds: 1600000000 becomes
    // 1600000000000.
    if (has (e, "release_date"))      releaseDate = OBStoreJson::secondsToMilliseconds (e.getProperty ("release_date", 0));
    if (has (e, "short_description")) shortDescription = text (e, "short_description");
    if (has (e, "url"))               url = text (e, "url");
    if (has (e, "version"))           latestVersion = OBVersionNumber (text (e, "version"));
    if (has (e, "for_patrons_only"))  forPatronsOnly = (bool) e.getProperty ("for_patrons_only", false);
}

juce::var OBStoreProduct::toJson() const
{
    // The var returned below takes a reference to the object and so owns it; nothing has to delete
    // it.
    auto* object = new juce::DynamicObject();
    object->setProperty ("id", id);
    object->setProperty ("purchased", purchased);
    return juce::var (object);
}

//==============================================================================
float OBStoreProduct::priceToNumber (const juce::String& priceText)
{
    auto amount = priceText.trim();
    // Drops at most one leading character: "$ 9.99" becomes "9.99", while ".50" and "-5" stay as
    // they are. Text without a number, such as "Free", ends as 0.
    if (amount.isNotEmpty() && ! juce::CharacterFunctions::isDigit (amount[0]) && amount[0] != '.' && amount[0] != '-')
        amount = amount.substring (1).trimStart();
    return amount.getFloatValue();
}

juce::String OBStoreProduct::priceFromNumber (float number)
{
    // Two decimals and a dollar sign, whatever sign the price was read with: 9.5 gives "$9.50".
    return "$" + juce::String (number, 2);
}

OBDatabaseProduct OBStoreProduct::toDatabaseRow() const
{
    OBDatabaseProduct row;
    // The table's ids are integers, so text that does not begin with a number is stored as 0, and
    // "007" comes back as "7".
    row.productId = id.getIntValue();
    row.name = title;
    row.price = priceToNumber (price);
    row.coverArtUrl = juce::URL (thumbnail);
    row.shortDescription = shortDescription;
    row.longDescription = longDescription;
    row.onlineUrl = juce::URL (url);
    row.publisherName = publisherName;
    row.publisherId = publisherId.getIntValue();
    row.releaseDate = releaseDate;
    row.latestVersion = latestVersion;
    row.downloadedVersion = installedVersion;
    row.forPatronsOnly = forPatronsOnly;
    return row;
}

std::shared_ptr<OBStoreProduct> OBStoreProduct::fromDatabaseRow (const OBDatabaseProduct& row)
{
    // The row holds neither the purchase nor the installed libraries: purchased starts as false
    // and the library list empty until something else fills them.
    return std::make_shared<OBStoreProduct> (juce::String (row.productId), row.name, row.shortDescription, row.longDescription,
                                             priceFromNumber (row.price), row.coverArtUrl.toString (true),
                                             row.onlineUrl.toString (true), false, row.publisherName,
                                             juce::String (row.publisherId), row.releaseDate, row.latestVersion,
                                             row.downloadedVersion, row.forPatronsOnly);
}

bool OBStoreProduct::isUpdateAvailable() const
{
    // A major part of 0 is treated as no known version, so such a library shows as installed
    // rather than as due for an update.
    return ! installedLibraries.isEmpty() && installedVersion.major != 0 && installedVersion < latestVersion;
}

juce::String OBStoreProduct::getBadgeName() const
{
    // The purchase matters just while nothing is installed; after that the badge depends on the
    // versions alone.
    if (installedLibraries.isEmpty())
        return purchased ? "download" : "";
    return isUpdateAvailable() ? "update" : "installed";
}

//==============================================================================
juce::String OBStoreProduct::getCoverExtension (const juce::String& address)
{
    const auto extension = getFileExtension (juce::URL (address));
    const auto bare = extension.startsWithChar ('.') ? extension.substring (1) : extension;
    // Length and characters are checked because the extension becomes part of a file name: "jpeg"
    // gives ".jpeg", while an empty one, one of six letters or one holding a slash gives ".img".
    const bool usable = bare.length() >= 1 && bare.length() <= 5
                        && bare.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    return usable ? "." + bare : juce::String (".img");
}

juce::String OBStoreProduct::getCoverFileName (const juce::String& address)
{
    // The hash is signed, so a name may begin with a minus. The same address always gives the same
    // name, which is how a later run finds the saved cover.
    return juce::String (address.hashCode64()) + getCoverExtension (address);
}

void OBStoreProduct::setCoverFetcher (CoverFetcher fetcher)
{
    // Waits for a running replaced fetch to end, since fetchCover calls the fetcher under this
    // lock.
    std::lock_guard<std::mutex> l (fetcherLock);
    coverFetcher() = std::move (fetcher);
}

juce::MemoryBlock OBStoreProduct::fetchCover (const juce::String& address)
{
    {
        // The lock is not recursive and stays held during the call, so a fetcher must not call
        // fetchCover or setCoverFetcher itself. The real transfer below runs without it.
        std::lock_guard<std::mutex> l (fetcherLock);
        if (coverFetcher() != nullptr)
            return coverFetcher() (address);
    }

    OBStoreTransport::Request request;
    request.url = juce::URL (address);
    request.loopbackTrustAnchor = OBStoreTransport::getConfiguredTrustAnchor();
    // Lets a worker that is asked to stop give up the transfer. On a thread the framework did not
    // start this is always false.
    request.shouldCancel = [] { return juce::Thread::currentThreadShouldExit(); };
    auto response = OBStoreTransport::perform (request);
    // An error page can arrive complete, so the status has to be checked as well.
    if (! response.completed || response.statusCode >= 400)
        return {};
    return std::move (response.body);
}

juce::Image OBStoreProduct::getLoadedCoverArt() const
{
    const juce::ScopedLock l (coverLock);
    return coverArt;
}

juce::Image OBStoreProduct::getCoverArt()
{
    // Asks for the message manager without creating one. Where none exists, as in a tool without a
    // message loop, the caller counts as a worker and may download.
    const bool onMessageThread = juce::MessageManager::getInstanceWithoutCreating() != nullptr
                                 && juce::MessageManager::getInstance()->isThisTheMessageThread();
    return loadCoverArt (! onMessageThread);
}

juce::Image OBStoreProduct::loadCoverArt (bool mayDownload)
{
    // A load on the worker answers every ask queued before it began.
    if (mayDownload)
        coverLoadQueued = false;

    {
        // A cover already loaded is returned before the address is looked at.
        const juce::ScopedLock l (coverLock);
        if (coverArt.isValid())
            return coverArt;
    }

    juce::String address;
    {
        // Read once, under the lock: a merge on the message thread may replace it.
        const juce::ScopedLock l (coverLock);
        address = thumbnail;
        // A cover that could not be had is not asked for again from the
        // screens (each answer would refill them and ask once more); the
        // worker tries again with the next catalogue.
        if (! mayDownload && address == coverUnavailableFor)
            return {};
    }
    // While a load is queued the screens' asks look in neither cache nor
    // folder (a tab of thousands of products asks once per tile at every
    // refill, and the image cache is searched from one end to the other):
    // the load announces the cover when it has it.
    if (! mayDownload && coverLoadQueued.load())
        return {};
    // No address is not remembered as a failure, so a later merge that brings one is tried
    // normally.
    if (address.isEmpty())
        return {};

    // Shares the image through the cache, so another product with the same address finds it there,
    // and then fills this product's slot.
    auto keep = [this] (const juce::Image& image, juce::int64 hash)
    {
        if (image.isValid())
            juce::ImageCache::addImageToCache (image, hash);
        const juce::ScopedLock l (coverLock);
        coverArt = image;
        return coverArt;
    };
    // Remembers the address instead of a mere flag: once a merge brings a different thumbnail, the
    // screens may ask again.
    auto unavailable = [this, &address]
    {
        const juce::ScopedLock l (coverLock);
        coverUnavailableFor = address;
        return juce::Image();
    };

    // The cache key is the same hash that names the file in the folder.
    const auto hash = address.hashCode64();
    const auto cached = juce::ImageCache::getFromHashCode (hash);
    if (cached.isValid())
    {
        const juce::ScopedLock l (coverLock);
        coverArt = cached;
        return coverArt;
    }

    // An installed library's own cover, which the products table names
    // until the next catalogue: read in place, never fetched.
    if (const juce::URL local (address); local.isLocalFile())
    {
        // A file that is missing or does not decode is marked unavailable; a local address never
        // reaches the download below.
        const auto image = local.getLocalFile().existsAsFile() ? OBPictureReader::load (local.getLocalFile()) : juce::Image();
        return image.isValid() ? keep (image, hash) : unavailable();
    }

    const auto folder = getThumbnailFolder();
    // Without a thumbnail folder the file stays empty, and the cover is then held in memory alone.
    const auto file = folder == juce::File() ? juce::File() : folder.getChildFile (getCoverFileName (address));
    if (file != juce::File() && file.existsAsFile())
    {
        const auto image = OBPictureReader::load (file);
        if (image.isValid())
            return keep (image, hash);
        // Unreadable: it makes way for the next download.
        file.deleteFile();
        if (! mayDownload)
            return unavailable();
    }

    // exchange returns the old value, so just the ask that turns the flag from false to true
    // queues a load. The callback is tested first: otherwise the flag would be set with no load
    // coming to clear it.
    if (! mayDownload)
    {
        // One queued load at a time, however often a screen asks.
        if (requestCoverLoad != nullptr && ! coverLoadQueued.exchange (true))
            requestCoverLoad();
        return {};
    }

    // No lock is held here, so screens can go on asking while the transfer runs.
    const auto data = fetchCover (address);
    if (data.isEmpty())
        return unavailable();

    // Only a picture that decodes is kept on disk.
    const auto image = OBPictureReader::decode (data.getData(), data.getSize(), "The cover " + address);
    if (! image.isValid())
        return unavailable();

    // A failed write is logged but does not lose the cover: the decoded image is still returned,
    // and a later run downloads it again.
    if (folder.getFullPathName().isNotEmpty() && folder.isDirectory())
    {
        // Written whole through a temporary file, so a reader never meets half a cover.
        if (! OBFileReplace::replaceWithData (file, data.getData(), data.getSize()))
            OBLogger::logError ("Unable to write the contents of URL '" + address + "' to '" + file.getFullPathName() + "'.");
    }

    return keep (image, hash);
}
