// The catalogue side of the store client: the product list, filled from the
// database, the cache file, the catalogue and the purchases; the products
// table and the cache written back; the hourly refresh under the lock file
// that every running instance shares; the covers of each pass.
#include "store/OBOnlineManager.h"
#include "model/OBAsciiCase.h"

#include "library/OBDatabase.h"
#include "files/OBFileReplace.h"
#include "model/OBPathHelpers.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"
#include "store/OBLockFile.h"
#include "store/OBStoreJson.h"
#include "store/OBStoreProduct.h"

namespace
{
    const char* const unparsableAnswer = "Unable to parse the Parasolle server's response.";
    constexpr double staleAfterSeconds = 3600.0;

    juce::String idOf (const juce::var& element)
    {
        if (element.getDynamicObject() == nullptr || element.isArray())
            return {};
        const auto value = element.getProperty ("id", {});
        return value.isVoid() || value.isUndefined() ? juce::String() : value.toString();
    }

    bool isObject (const juce::var& v) { return ! v.isArray() && v.getDynamicObject() != nullptr; }

    // A product with installed libraries but no downloaded version (its
    // products row went with a catalogue that left it out, or was written
    // again without it): the libraries' own rows still know their version.
    void takeInstalledVersionFromLibraries (OBStoreProduct& product)
    {
        if (product.installedVersion != OBVersionNumber())
            return;
        for (auto& library : product.installedLibraries)
            if (product.installedVersion < library.version)
                product.installedVersion = library.version;
    }

    // "X-User-Logged-In" present with a value other than exactly "true".
    bool signedOutByHeader (const juce::StringPairArray& headers)
    {
        const auto& keys = headers.getAllKeys();
        for (int i = 0; i < keys.size(); ++i)
            if (OBAsciiCase::equal (keys[i], "X-User-Logged-In"))
                return headers.getAllValues()[i] != "true";
        return false;
    }
}

//==============================================================================
std::shared_ptr<OBStoreProduct> OBOnlineManager::getProductById (const juce::String& productId) const
{
    for (auto& p : products)
        if (p->id == productId)
            return p;
    return nullptr;
}

void OBOnlineManager::adoptProduct (const std::shared_ptr<OBStoreProduct>& product)
{
    // A screen asking for a cover that neither cache holds queues its load:
    // the message thread never downloads.
    std::weak_ptr<int> life = alive;
    std::weak_ptr<OBStoreProduct> weakProduct = product;
    auto* self = this;
    product->requestCoverLoad = [life, self, weakProduct]
    {
        auto p = weakProduct.lock();
        if (life.lock() != nullptr && p != nullptr && ! self->isShuttingDown.load())
            self->queueCoverLoad (p);
    };
    products.add (product);
}

void OBOnlineManager::queueCoverLoad (const std::shared_ptr<OBStoreProduct>& product)
{
    // A screen of thousands of products asks for every cover it lacks, and
    // each announcement refills all of its tiles: loads that finish while an
    // announcement is still on its way share it. The flag is cleared before
    // the listeners hear it, so a load that ends after that is announced
    // again and none goes unseen.
    runOnWorker ([this, product] (const Post& post)
    {
        product->getCoverArt();
        if (! coverAnnouncementPending.exchange (true))
            post ([] (OBOnlineManager& self)
            {
                self.coverAnnouncementPending = false;
                self.notifyProductsUpdated();
            });
    }, Lane::background);
}

void OBOnlineManager::queueCoverLoads()
{
    // First in first out: the announcement follows every cover of the pass.
    for (auto& p : products)
        runOnWorker ([product = p] (const Post&) { product->getCoverArt(); }, Lane::background);

    runOnWorker ([] (const Post& post)
    {
        post ([] (OBOnlineManager& self) { self.notifyProductsUpdated(); });
    }, Lane::background);
}

//==============================================================================
void OBOnlineManager::fetchCatalog()
{
    makeApiRequest (makeStoreUrl ("/product_catalog.json"), false, isLoggedIn,
                    [this] (bool success, int status, const juce::String& body, const juce::String& error,
                            const juce::StringPairArray& headers)
    {
        handleCatalogResponse (success, status, body, error, headers);
    });
}

void OBOnlineManager::fetchPurchasedProducts()
{
    makeApiRequest (makeStoreUrl ("/api/products/purchased"), false, isLoggedIn,
                    [this] (bool success, int status, const juce::String& body, const juce::String& error,
                            const juce::StringPairArray& headers)
    {
        handlePurchasesResponse (success, status, body, error, headers);
    });
}

bool OBOnlineManager::takeListAnswer (bool success, int status, const juce::String& error, const juce::StringPairArray& headers)
{
    if (! success || status != 200)
    {
        notifyError (error);
        return false;
    }

    // The store says the token no longer signs the user in; the answer still
    // counts. Without a token the header says nothing of the sign-in kept for
    // the next start (after a refresh that failed), which must stay.
    if (signedOutByHeader (headers) && (isLoggedIn || jwtToken.isNotEmpty()))
        logout();
    return true;
}

void OBOnlineManager::handleCatalogResponse (bool success, int status, const juce::String& body,
                                             const juce::String& error, const juce::StringPairArray& headers)
{
    if (! takeListAnswer (success, status, error, headers))
        return;

    const auto parsed = OBStoreJson::parse (body);
    const auto* elements = parsed.getArray();
    if (elements == nullptr)
    {
        notifyError (unparsableAnswer);
        return;
    }

    // An empty catalogue is a store that answered badly, not one that sells
    // nothing: emptying the list would delete every products row and, with
    // them, the versions the user downloaded.
    if (elements->isEmpty())
    {
        OBLogger::logWarning ("The store's catalog holds no products; the product list is kept as it is.");
        return;
    }

    mergeCatalogProducts (*elements);
    removeProductsNotInCatalog (*elements);
    saveProductsToDatabase();
    // The cache follows the list too: signed out, no purchases answer writes
    // it, and the next start would bring back products the store dropped.
    saveCatalogCache();
    lastCatalogFetchTime = now();
    queueCoverLoads();
}

void OBOnlineManager::handlePurchasesResponse (bool success, int status, const juce::String& body,
                                               const juce::String& error, const juce::StringPairArray& headers)
{
    if (! takeListAnswer (success, status, error, headers))
        return;

    const auto parsed = OBStoreJson::parse (body);
    if (isObject (parsed) && parsed.getDynamicObject()->hasProperty ("is_patron"))
        isPatron = (bool) parsed.getProperty ("is_patron", false);

    const auto purchases = isObject (parsed) ? parsed.getProperty ("purchases", {}) : juce::var();
    if (! purchases.isArray())
    {
        notifyError (unparsableAnswer);
        return;
    }

    applyPurchases (*purchases.getArray());
    saveCatalogCache();
    queueCoverLoads();
}

//==============================================================================
void OBOnlineManager::mergeCatalogProducts (const juce::Array<juce::var>& elements)
{
    auto* database = processor != nullptr ? &processor->getDatabase() : nullptr;

    for (auto& element : elements)
    {
        if (! isObject (element))
            continue;

        const auto productId = idOf (element);
        const auto libraries = database != nullptr ? database->getSampleLibrariesForProduct (productId)
                                                   : juce::Array<OBDatabaseSampleLibrary>();
        // Another copy of the program may have installed or updated the
        // product since this list was read: its version is the database's,
        // as its libraries are (the list is written back after the merge).
        const auto row = database != nullptr ? database->getProduct (productId.getIntValue()) : OBDatabaseProduct();
        bool found = false;
        for (auto& p : products)
        {
            if (p->id != productId)
                continue;
            p->mergeJson (element);
            p->installedLibraries = libraries;
            if (row.id != -1)
                p->installedVersion = row.downloadedVersion;
            takeInstalledVersionFromLibraries (*p);
            found = true;
        }

        if (! found)
        {
            auto product = OBStoreProduct::fromJson (element);
            product->installedLibraries = libraries;
            takeInstalledVersionFromLibraries (*product);
            adoptProduct (product);
        }
    }
}

void OBOnlineManager::removeProductsNotInCatalog (const juce::Array<juce::var>& elements)
{
    juce::StringArray ids;
    for (auto& element : elements)
        if (isObject (element))
            ids.add (idOf (element));

    products.removeIf ([&ids] (const std::shared_ptr<OBStoreProduct>& p) { return ! ids.contains (p->id); });
}

void OBOnlineManager::applyPurchases (const juce::Array<juce::var>& ids)
{
    for (auto& p : products)
        p->purchased = false;

    for (auto& element : ids)
    {
        const auto productId = element.toString();
        if (auto p = getProductById (productId))
        {
            p->purchased = true;
            continue;
        }
        auto product = std::make_shared<OBStoreProduct>();
        product->id = productId;
        product->purchased = true;
        adoptProduct (product);
    }
}

//==============================================================================
void OBOnlineManager::loadProductsFromDatabase()
{
    if (processor == nullptr)
        return;
    for (auto& row : processor->getDatabase().getAllProducts())
        adoptProduct (OBStoreProduct::fromDatabaseRow (row));
}

void OBOnlineManager::saveProductsToDatabase()
{
    if (processor == nullptr)
        return;
    auto& database = processor->getDatabase();

    juce::Array<int> written;
    for (auto& p : products)
    {
        const auto row = p->toDatabaseRow();
        database.addOrUpdateProduct (row.productId, row.name, row.coverArtUrl, row.latestVersion, row.downloadedVersion,
                                     row.shortDescription, row.longDescription, row.price, row.publisherName,
                                     row.publisherId, row.releaseDate, row.onlineUrl, row.forPatronsOnly);
        written.addIfNotAlreadyThere (row.productId);
    }

    for (auto& row : database.getAllProducts())
        if (! written.contains (row.productId))
            database.removeProduct (row.productId);
}

void OBOnlineManager::refreshProductFromDatabase (int productId)
{
    if (processor == nullptr)
        return;
    auto& database = processor->getDatabase();

    for (int i = 0; i < products.size(); ++i)
    {
        auto p = products[i];
        if (p->id.getIntValue() != productId)
            continue;

        const auto row = database.getProduct (productId);
        if (row.id == -1)
        {
            products.remove (i);
            return;
        }
        p->latestVersion = row.latestVersion;
        p->installedVersion = row.downloadedVersion;
        p->installedLibraries = database.getSampleLibrariesForProduct (juce::String (productId));
    }
}

//==============================================================================
void OBOnlineManager::loadCatalogCache()
{
    const auto file = getAppDataFolder().getChildFile (catalogFileName);
    if (! file.existsAsFile())
    {
        OBLogger::logInfo ("Catalog file doesn't exist.");
        return;
    }

    juce::FileInputStream in (file);
    if (! in.openedOk())
    {
        OBLogger::logError ("Catalog inputStream was null.");
        return;
    }

    const auto parsed = OBStoreJson::parse (in.readEntireStreamAsString());
    if (isObject (parsed))
    {
        if (parsed.getDynamicObject()->hasProperty ("is_patron"))
            isPatron = (bool) parsed.getProperty ("is_patron", false);
        if (auto* cached = parsed.getProperty ("products", {}).getArray())
            mergeCatalogProducts (*cached);
    }

    lastCatalogFetchTime = file.getLastModificationTime().toMilliseconds();
}

void OBOnlineManager::saveCatalogCache()
{
    juce::Array<juce::var> list;
    for (auto& p : products)
        list.add (p->toJson());

    auto* object = new juce::DynamicObject();
    object->setProperty ("products", list);
    object->setProperty ("is_patron", isPatron);
    const auto text = juce::JSON::toString (juce::var (object));

    // Nothing half written replaces the cache (a full disk takes a write in part).
    const auto target = getAppDataFolder().getChildFile (catalogFileName);
    const auto bytes = text.toUTF8();
    if (! OBFileReplace::replaceWithData (target, bytes.getAddress(), bytes.sizeInBytes() - 1))
        OBLogger::logError ("Couldn't overwrite catalog file: " + target.getFullPathName());
}

//==============================================================================
bool OBOnlineManager::isCatalogStale() const
{
    // A fetch dated ahead of the clock (the clock was set back since, or the
    // cache was written under a clock set ahead) says nothing of its age:
    // the catalogue is fetched again rather than kept until the clock
    // catches up.
    const auto ageMs = now() - lastCatalogFetchTime;
    return ageMs < 0 || (double) ageMs * 0.001 > staleAfterSeconds;
}

void OBOnlineManager::refreshCatalogIfNeeded()
{
    ++catalogRefreshChecks;

    OBLockFile lock (getAppDataFolder().getChildFile (refreshLockFileName), refreshLockStaleSeconds);
    lock.now = [this] { return now(); };
    if (lockWait != nullptr)
        lock.wait = lockWait;

    const bool anotherWasRefreshing = lock.getFile().exists();
    lock.acquire();

    if (isShuttingDown.load())
        return;   // the file stays and goes stale

    if (anotherWasRefreshing)
        loadCatalogCache();

    if (isCatalogStale())
    {
        fetchCatalog();
        fetchPurchasedProducts();
    }

    lock.release();
    catalogReady = true;
}
