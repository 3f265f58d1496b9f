#pragma once

#include <JuceHeader.h>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "engine/TaskRunner.h"
#include "model/OBVersionNumber.h"
#include "store/OBCredentialStore.h"
#include "store/OBStoreDownloadTask.h"
#include <stdexcept>

class OBAudioProcessor;
class OBStoreProduct;

// The store and account client of one processor.
//
// Requests: makeApiRequest() is the one entry. Requests run one at a time, in
// the order made, on the worker "OnlineManager TaskRunner" through
// OBStoreTransport (https only, time-outs, at most five redirects); answers
// come back to the message thread as posted messages that check the client is
// still alive before they touch it. After prepareForShutdown() nothing is
// delivered any more and the transfer in flight is cut off.
//
// Addresses: the store's base address (whose path is "/store") is the
// setting storeUrl, and the web site's the setting siteUrl; the variables
// OB_STORE_URL and OB_SITE_URL override them. OB_STORE_CA_FILE names one
// extra trust anchor, used for loopback hosts only. With no store address
// nothing is ever sent: requests fail at once.
//
// Sign-in: the e-mail and the token's expiry live in the global settings; the
// token itself lives in OBCredentialStore (keyring, else a user-only file),
// whose calls run on the worker. The token never appears in a URL, a log
// line or a settings file; the account pages open through single-use codes.
//
// Threads: every public function, every handler and every listener call runs
// on the message thread; the worker reads only its task's own copies and
// isShuttingDown.
class OBOnlineManager : public juce::URL::DownloadTaskListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void loginSucceeded() {}
        virtual void loginFailed (const juce::String& message) {}
        virtual void loggedOut() {}
        virtual void productsUpdated() {}
        virtual void errorOccurred (const juce::String& message) {}
        virtual void purchaseFinished (bool success, std::shared_ptr<OBStoreProduct> product, const juce::String& message) {}
        virtual void downloadProgressChanged (const juce::String& productId, double progress) {}
        virtual void downloadFinished (bool success, const juce::String& productId, const juce::String& message) {}
    };

    using ApiCallback = std::function<void (bool success, int statusCode, const juce::String& body,
                                            const juce::String& errorMessage, const juce::StringPairArray& responseHeaders)>;
    using UrlCallback = std::function<void (const juce::URL& url)>;

    explicit OBOnlineManager (OBAudioProcessor& owner);
    ~OBOnlineManager() override;

    // URL::DownloadTaskListener: the download thread's calls; both only post.
    void finished (juce::URL::DownloadTask* task, bool success) override;
    void progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength) override;

    //==========================================================================
    // Life.
    void initialise (OBAudioProcessor& owner);
    bool isInitialised() const noexcept { return initialised; }
    void prepareForShutdown();
    bool isCancelled() const noexcept { return isShuttingDown.load(); }
    OBAudioProcessor* getProcessor() const noexcept { return processor; }

    //==========================================================================
    // Requests.
    juce::URL makeStoreUrl (const juce::String& path) const;
    void makeApiRequest (juce::URL url, bool usePost, bool requiresAuth, ApiCallback callback);

    // The store's and the site's base addresses (empty when none is set), and
    // the extra trust anchor for loopback hosts.
    juce::String getStoreAddress() const;
    juce::String getSiteAddress() const;
    juce::File getTrustAnchor() const;

    // Told of every answer as it is handled (message thread): the method, the
    // path without its query, the status and the request layer's outcome
    // text ("ok" on success). For tools; never given a header or a body.
    using RequestObserver = std::function<void (const juce::String& method, const juce::String& path,
                                                int status, const juce::String& outcome)>;
    void setRequestObserver (RequestObserver observer) { requestObserver = std::move (observer); }

    // The connection time-out and the stall limit of every transfer, and the
    // limit on the whole of a request (downloads have none).
    void setTransferTimeouts (int connectMs, int stallMs) { connectTimeoutMs = connectMs; stallTimeoutMs = stallMs; }
    void setRequestTimeLimit (int ms) { requestTimeLimitMs = ms; }

    //==========================================================================
    // Account.
    void login (const juce::String& email, const juce::String& password);
    void registerAccount (const juce::String& email, const juce::String& firstName, const juce::String& lastName,
                          const juce::String& password, ApiCallback callback);
    void refreshToken (ApiCallback callback);
    void logout();
    void registerDeviceToken (const juce::String& deviceToken);

    // Asks the store for a single-use sign-in code and hands over the site's
    // auto-login link for the page path; an empty URL when signed out or when
    // no code came.
    void getAutoLoginUrl (const juce::String& path, UrlCallback callback);

    bool parseTokenResponse (const juce::String& body, juce::String& error);
    bool isTokenExpiring();

    // The hourly key "k" (setting storeRequestKey and the current UTC hour).
    juce::String makeRequestKey() const;
    static juce::String makeRequestKey (const juce::String& key, juce::int64 millisecondsSinceEpoch);

    //==========================================================================
    // Catalogue and purchases.
    void fetchCatalog();
    void fetchPurchasedProducts();
    void refreshCatalogIfNeeded();
    void loadProductsFromDatabase();
    void loadCatalogCache();
    void saveCatalogCache();
    void saveProductsToDatabase();
    void refreshProductFromDatabase (int productId);
    bool isCatalogStale() const;
    int getNumCatalogRefreshChecks() const noexcept { return catalogRefreshChecks; }
    juce::int64 getLastCatalogFetchTime() const noexcept { return lastCatalogFetchTime; }

    // The first product with the id (case matters), or null.
    std::shared_ptr<OBStoreProduct> getProductById (const juce::String& productId) const;

    // The list operations of the catalogue and purchases answers.
    void mergeCatalogProducts (const juce::Array<juce::var>& elements);
    void removeProductsNotInCatalog (const juce::Array<juce::var>& elements);
    void applyPurchases (const juce::Array<juce::var>& ids);

    // The answer handlers (message thread); public for the reply fuzz target.
    void handleCatalogResponse (bool success, int status, const juce::String& body,
                                const juce::String& error, const juce::StringPairArray& headers);
    void handlePurchasesResponse (bool success, int status, const juce::String& body,
                                  const juce::String& error, const juce::StringPairArray& headers);

    // The clock of the staleness, lock and token-expiry tests (ms since
    // 1970), and the lock file's wait; tests replace both.
    void setClock (std::function<juce::int64()> clockToUse) { clock = std::move (clockToUse); }
    void setLockWait (std::function<void (int)> waitToUse) { lockWait = std::move (waitToUse); }

    static constexpr const char* catalogFileName = "catalog";
    static constexpr const char* refreshLockFileName = "OBRefreshCatalog.lock";
    static constexpr int refreshLockStaleSeconds = 10;

    //==========================================================================
    // Downloads and installation.

    // What installation throws; download handling catches it.
    class DownloadHandlingError : public std::exception
    {
    public:
        explicit DownloadHandlingError (juce::String text) : message (std::move (text)), utf8 (message.toStdString()) {}
        const char* what() const noexcept override { return utf8.c_str(); }
        const juce::String& getMessage() const noexcept { return message; }

    private:
        juce::String message;
        std::string utf8;
    };

    // One download under way or done. The title and version are the
    // product's when the download started: the product may have left the
    // list by the time it finishes.
    struct DownloadRecord
    {
        juce::File libraryFile;
        juce::String productId;
        juce::File targetFile;
        std::unique_ptr<juce::URL::DownloadTask> task;
        bool replacesOlderVersions = false;
        juce::String title;
        OBVersionNumber version;
        juce::String sha256;        // the archive's checksum when the store gave one
        juce::int64 taskSerial = 0;
        bool handled = false;       // its finished message was handled
    };

    void requestDownloadUrl (const juce::String& productId, bool replacesOlderVersions);
    void handleDownloadUrlResponse (const juce::String& productId, bool replacesOlderVersions, bool success, int status,
                                    const juce::String& body, const juce::String& error, const juce::StringPairArray& headers);

    // Ends every download: a download still under way, or whose address the
    // store has not yet given, stops and reports downloadFinished (false, id,
    // "Download cancelled."); an address that comes afterwards starts nothing.
    void clearDownloads();
    int getNumDownloads() const;

    // Installs everything the archive (.zip or .oblibrary) or folder holds
    // into the sample-library folder; throws DownloadHandlingError.
    void unzipAndInstall (const juce::File& archive, const juce::String& libraryName, const juce::String& productId,
                          const OBVersionNumber& version, int& installedLibraryCount, int depth);
    void installLibraryFolder (const juce::File& folder, const juce::String& libraryName, const juce::String& productId,
                               const OBVersionNumber& version, int& installedLibraryCount, int depth);

    // The folder the libraries go into (the file manager's sample-library folder).
    juce::File getSampleLibraryFolder() const;

    static constexpr int installSearchDepth = 10;

    //==========================================================================
    // What the screens read.
    juce::ListenerList<Listener>& getListeners() noexcept { return listeners; }
    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }
    bool isUserLoggedIn() const noexcept { return isLoggedIn; }
    bool isUserPatron() const noexcept { return isPatron; }
    bool isCatalogReady() const noexcept { return catalogReady; }
    const juce::String& getEmail() const noexcept { return email; }
    juce::int64 getTokenExpiry() const noexcept { return jwtExpiresAt; }
    bool hasToken() const noexcept { return jwtToken.isNotEmpty(); }
    const juce::Array<std::shared_ptr<OBStoreProduct>>& getProducts() const noexcept { return products; }

    // Waits (message thread) until the worker has run every task queued so
    // far and their answers have been handled. For tools and tests.
    bool waitUntilIdle (int timeOutMs);

    // The same without the background work (the covers): waits until every
    // request and download queued so far, and what their answers queue in
    // turn, has been answered and handled. For tools and tests.
    bool waitUntilAnswered (int timeOutMs);

    //==========================================================================
    // Settings keys of the store client.
    static constexpr const char* storeUrlKey = "storeUrl";
    static constexpr const char* siteUrlKey = "siteUrl";
    static constexpr const char* storeRequestKeyKey = "storeRequestKey";
    static constexpr const char* loginEmailKey = "loginEmail";
    static constexpr const char* loginJwtExpiresAtKey = "loginJwtExpiresAt";
    static constexpr const char* loginJwtTokenKey = "loginJwtToken";

private:
    struct Answer;

    void notifyLoginSucceeded();
    void notifyLoginFailed (const juce::String& message);
    void notifyLoggedOut();
    void notifyProductsUpdated();
    void notifyError (const juce::String& message);
    void notifyDownloadProgress (const juce::String& productId, double progress);
    void notifyDownloadFinished (bool success, const juce::String& productId, const juce::String& message);

    void makeApiRequest (juce::URL url, bool usePost, bool requiresAuth, ApiCallback callback, bool mayRefresh);
    void queueApiRequest (juce::URL url, juce::String headers, bool usePost, ApiCallback callback);
    static void runApiRequest (const Answer& answer);
    static void deliverApiResponse (const Answer& answer);
    static void deliverConnectionFailure (const Answer& answer);
    ApiCallback refreshOnUnauthorised (juce::URL url, bool usePost, bool requiresAuth, ApiCallback callback, bool mayRefresh);

    void handleLoginResponse (const juce::String& givenEmail, bool success, int status, const juce::String& body,
                              const juce::String& error, const juce::StringPairArray& headers);
    void handleRegisterResponse (const juce::String& givenEmail, const ApiCallback& callback, bool success, int status,
                                 const juce::String& body, const juce::String& error, const juce::StringPairArray& headers);
    void handleRefreshResponse (const ApiCallback& callback, bool success, int status, const juce::String& body,
                                const juce::String& error, const juce::StringPairArray& headers);
    void handleInitialRefreshResponse (bool success, int status, const juce::String& body,
                                       const juce::String& error, const juce::StringPairArray& headers);
    void handleDeviceTokenResponse (bool success, int status, const juce::String& body,
                                    const juce::String& error, const juce::StringPairArray& headers);

    void continueInitialise (const juce::String& storedToken, bool legacyMoved);

    juce::PropertiesFile* settings() const;
    bool processorUsable() const;
    juce::String readSetting (const char* key) const;

    // Runs a task on the worker; its result comes back to the message thread
    // (and only while this client lives) through the function it is given.
    // Background work (the covers and their announcements) waits while any
    // other task is queued: a sign-in or a download never waits behind a
    // catalogue's covers.
    using Post = std::function<void (std::function<void (OBOnlineManager&)>)>;
    enum class Lane { requests, background };
    void runOnWorker (std::function<void (const Post& post)> task, Lane lane = Lane::requests);
    bool waitWhile (std::function<bool()> busy, int timeOutMs);

    // A catalogue or purchases answer that failed is reported (false); one
    // that came says whether the user is still signed in.
    bool takeListAnswer (bool success, int status, const juce::String& error, const juce::StringPairArray& headers);

    // Downloads.
    // `checksum`: the archive's SHA-256 as its download task read it.
    void handleDownloadFinished (juce::int64 taskSerial, const juce::File& target, int status, bool success,
                                 OBStoreDownloadTask::Failure failure, const juce::String& checksum);
    void updateCleanUp (const juce::String& productId, const OBVersionNumber& version);
    void adoptProduct (const std::shared_ptr<OBStoreProduct>& product);
    void queueCoverLoads();
    void queueCoverLoad (const std::shared_ptr<OBStoreProduct>& product);
    juce::int64 now() const { return clock != nullptr ? clock() : juce::Time::currentTimeMillis(); }

    // The worker's credential calls.
    void storeTokenInBackground (const juce::String& token);
    void deleteTokenInBackground();

    //==========================================================================
    juce::ListenerList<Listener> listeners;
    OBAudioProcessor* processor = nullptr;
    TaskRunner taskRunner { "OnlineManager TaskRunner" };
    juce::String jwtToken;
    bool isLoggedIn = false;
    bool catalogReady = false;
    std::atomic<bool> isShuttingDown { false };
    bool isPatron = false;
    juce::String email;
    juce::String password;
    juce::int64 jwtExpiresAt = 0;
    juce::int64 lastCatalogFetchTime = 0;
    juce::Array<std::shared_ptr<OBStoreProduct>> products;
    juce::CriticalSection downloadsLock;
    std::vector<std::unique_ptr<DownloadRecord>> downloads;

    // Our own.
    OBCredentialStore credentials;
    std::shared_ptr<int> alive;                 // posted answers hold it weakly
    std::atomic<int> connectTimeoutMs { 10000 };
    std::atomic<int> stallTimeoutMs { 30000 };
    std::atomic<int> requestTimeLimitMs { 120000 };
    RequestObserver requestObserver;
    bool initialised = false;
    int catalogRefreshChecks = 0;
    std::atomic<int> pendingWork { 0 };         // worker tasks and downloads whose end has not been handled
    std::atomic<int> pendingBackgroundWork { 0 };  // the background tasks among them
    std::atomic<bool> coverAnnouncementPending { false };  // a screen's cover load has posted productsUpdated
    std::function<juce::int64()> clock;
    juce::Array<juce::File> extractionFolders;  // of the installation being handled
    juce::StringArray addressRequests;          // products whose download address is still to come
    int downloadsCleared = 0;                   // clearDownloads calls: an address asked for before one is dropped
    std::function<void (int)> lockWait;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBOnlineManager)
};
