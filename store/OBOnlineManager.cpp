/*
 * Carries a store account's requests to the server and keeps the sign-in state that results.
 * makeApiRequest puts what a transfer needs into an Answer, the worker performs it, and a message
 * posted back runs the callback, which may first refresh the token and repeat the request. At
 * start, initialise fetches the kept token on the worker and continueInitialise decides whether it
 * is good enough or a new one must be asked for. parseTokenResponse is where an accepted token,
 * its expiry and the signed-in flag are set together. At the end the shutdown flag stops the
 * worker's transfers, and the liveness token disarms messages still queued.
 */
#include "store/OBOnlineManager.h"
#include "model/OBAsciiCase.h"

#include "model/OBPathHelpers.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"
#include "store/OBStoreJson.h"
#include "store/OBStoreTransport.h"

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    // Serves two purposes: the least remaining life of a token that is used without a refresh, and
    // the width of the time slot in makeRequestKey.
    constexpr juce::int64 oneHourMs = 3600 * 1000;

    const char* const unparsableAnswer = "Unable to parse the Parasolle server's response.";

    // Request paths begin with a slash, so a base ending in "/store//" is cut to "/store" and
    // joins them with exactly one. An address of nothing but slashes or blanks ends up empty and
    // counts as not set.
    juce::String trimmedAddress (juce::String address)
    {
        address = address.trim();
        while (address.endsWithChar ('/'))
            address = address.dropLastCharacters (1);
        return address;
    }

    // The body's JSON object, or nothing: arrays and plain values are no object.
    juce::DynamicObject* objectIn (const juce::var& parsed)
    {
        // The pointer is borrowed from the parsed value, which must outlive its use.
        return parsed.isArray() ? nullptr : parsed.getDynamicObject();
    }

    // A variable that is unset and one that holds only blanks both give an empty string, so a
    // blank override falls back to the setting.
    juce::String environment (const char* name)
    {
        return juce::SystemStats::getEnvironmentVariable (name, {}).trim();
    }
}

// One request on its way: what the worker needs, and what came back.
struct OBOnlineManager::Answer
{
    // The fields down to shuttingDown are filled on the message thread before the task is queued;
    // the rest are written by the worker and read on the message thread after the post. That
    // handover is why no lock is needed.
    juce::URL url;
    juce::String headers;
    bool usePost = false;
    ApiCallback callback;
    int connectTimeoutMs = 0;
    int stallTimeoutMs = 0;
    int timeLimitMs = 0;
    juce::File trustAnchor;
    // Points at the client's own flag. It stays valid on the worker because the destructor waits
    // for the worker before the members go.
    const std::atomic<bool>* shuttingDown = nullptr;

    // Stays 0 when no status came back, so callbacks must expect 0 beside real HTTP codes.
    int status = 0;
    juce::String body;
    juce::StringPairArray responseHeaders;
    bool connected = false;
};

//==============================================================================
OBOnlineManager::OBOnlineManager (OBAudioProcessor& owner)
    : processor (&owner),
      credentials (getAppDataFolderPath()),
      alive (std::make_shared<int> (0))
{
}

OBOnlineManager::~OBOnlineManager()
{
    // Comes first, so that queued tasks skip their work and the transfer in flight sees the cancel
    // flag while the rest is taken down.
    isShuttingDown = true;

    // The download threads call into this client (and read the liveness
    // token): they end before anything of it goes.
    std::vector<std::unique_ptr<DownloadRecord>> records;
    {
        // The records are swapped out under the lock but destroyed after it is released:
        // destroying one waits for its download thread, which must not be left waiting for this
        // lock in turn.
        const juce::ScopedLock l (downloadsLock);
        records.swap (downloads);
    }
    records.clear();

    // From here a posted message that still arrives finds its weak token expired and returns
    // before it touches the client.
    alive.reset();

    // No task may run while the members go: the transfer in flight is cut off
    // by the flag, and a credential call is waited for.
    if (! taskRunner.stopAndClear (TaskRunner::destructionTimeOutMilliseconds))
        taskRunner.waitForThreadToExit (-1);
}

// With the processor gone, settings() gives null and readSetting gives empty strings, so later
// calls must cope with both. Answers already posted are dropped in refreshOnUnauthorised, without
// their callbacks being run.
void OBOnlineManager::prepareForShutdown()
{
    processor = nullptr;
    isShuttingDown = true;
}

//==============================================================================
void OBOnlineManager::notifyLoginSucceeded()                  { listeners.call ([] (Listener& l) { l.loginSucceeded(); }); }
// The text is captured by reference, which is enough because the listeners are called before this
// returns.
void OBOnlineManager::notifyLoginFailed (const juce::String& m) { listeners.call ([&] (Listener& l) { l.loginFailed (m); }); }
void OBOnlineManager::notifyLoggedOut()                       { listeners.call ([] (Listener& l) { l.loggedOut(); }); }
void OBOnlineManager::notifyProductsUpdated()                 { listeners.call ([] (Listener& l) { l.productsUpdated(); }); }
void OBOnlineManager::notifyError (const juce::String& m)     { listeners.call ([&] (Listener& l) { l.errorOccurred (m); }); }

void OBOnlineManager::notifyDownloadProgress (const juce::String& id, double p)
{
    listeners.call ([&] (Listener& l) { l.downloadProgressChanged (id, p); });
}

void OBOnlineManager::notifyDownloadFinished (bool success, const juce::String& id, const juce::String& m)
{
    listeners.call ([&] (Listener& l) { l.downloadFinished (success, id, m); });
}

//==============================================================================
juce::PropertiesFile* OBOnlineManager::settings() const
{
    // May be null, once the processor is let go for example, so each caller tests the result
    // before writing to it.
    return processor != nullptr ? processor->getGlobalSettings().getUserSettings() : nullptr;
}

bool OBOnlineManager::processorUsable() const
{
    // Either side may start to shut down first, so both flags are asked; the null test has to come
    // before the processor's own.
    return processor != nullptr && ! processor->isShuttingDown() && ! isShuttingDown.load();
}

juce::String OBOnlineManager::readSetting (const char* key) const
{
    auto* s = settings();
    // A missing setting and missing settings look the same to the caller. Read as a number, both
    // give 0, which isTokenExpiring takes as expired.
    return s != nullptr ? s->getValue (key) : juce::String();
}

juce::String OBOnlineManager::getStoreAddress() const
{
    const auto fromEnvironment = environment ("OB_STORE_URL");
    // Read afresh on each call, so a changed setting or variable applies from the next request on.
    return trimmedAddress (fromEnvironment.isNotEmpty() ? fromEnvironment : readSetting (storeUrlKey));
}

juce::String OBOnlineManager::getSiteAddress() const
{
    const auto fromEnvironment = environment ("OB_SITE_URL");
    return trimmedAddress (fromEnvironment.isNotEmpty() ? fromEnvironment : readSetting (siteUrlKey));
}

juce::File OBOnlineManager::getTrustAnchor() const
{
    return OBStoreTransport::getConfiguredTrustAnchor();
}

juce::URL OBOnlineManager::makeStoreUrl (const juce::String& path) const
{
    const auto base = getStoreAddress();
    // An empty URL, not a bare path, marks the missing address. Parameters added later are held
    // apart from the address, so makeApiRequest still recognises it as empty.
    return base.isEmpty() ? juce::URL() : juce::URL (base + path);
}

//==============================================================================
void OBOnlineManager::runOnWorker (std::function<void (const Post&)> task, Lane lane)
{
    const bool background = lane == Lane::background;
    // Counted before the task is queued, so a wait that starts right after this call cannot miss
    // it. The total rises before the background share, so the difference can briefly read too high
    // but not too low.
    ++pendingWork;
    if (background)
        ++pendingBackgroundWork;
    // Held weakly on purpose: a strong copy in a queued message would keep the token alive after
    // the client and defeat the check.
    std::weak_ptr<int> life = alive;
    auto* self = this;

    // The background count drops first, so that waitUntilAnswered, which
    // reads the two the other way round, never sees a request as handled
    // before it is.
    auto ended = [self, background]
    {
        if (background)
            --self->pendingBackgroundWork;
        --self->pendingWork;
    };

    // The task may use its post function only during its own run, since that function refers to
    // locals here, and at most once: each posted message counts the work off, and a second would
    // lower the counters twice.
    TaskRunner::Task run = [task = std::move (task), life, self, ended]
    {
        bool posted = false;
        // A task that has not begun when shutdown starts is skipped, yet still counted off below.
        if (! self->isShuttingDown.load())
        {
            task ([&] (std::function<void (OBOnlineManager&)> work)
            {
                // Once something is posted, the message takes over the counting off, so
                // waitUntilIdle also waits for the answer to be handled.
                posted = true;
                // The client may be gone when this runs: the weak liveness
                // token tells, and a dead client is never touched.
                juce::MessageManager::callAsync ([life, self, ended, work = std::move (work)]
                {
                    // The counters are members of the client, so they too are left alone here.
                    if (life.lock() == nullptr)
                        return;
                    // Counted off before the work runs. Work that queues a follow-up raises the
                    // count again within the same message, so a wait on this thread, which looks
                    // only between messages, does not see the gap.
                    ended();
                    work (*self);
                });
            });
        }
        // Tasks with no result, such as the credential calls, end here on the worker.
        if (! posted)
            ended();
    };

    if (background)
        taskRunner.addBackgroundTask (std::move (run));
    else
        taskRunner.addTask (std::move (run));
}

bool OBOnlineManager::waitWhile (std::function<bool()> busy, int timeOutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeOutMs;
    // Answers arrive as messages on this very thread, so the loop has to dispatch them itself; a
    // plain blocking wait would hold up what it waits for. Handlers and listeners therefore run
    // inside this call.
    while (busy())
    {
        // Looked at only between messages, so one slow handler can stretch the wait beyond the
        // limit.
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        // Sleeps only when no message was pending, so a full queue is worked off without pauses.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }
    return true;
}

bool OBOnlineManager::waitUntilIdle (int timeOutMs)
{
    return waitWhile ([this] { return pendingWork.load() > 0; }, timeOutMs);
}

bool OBOnlineManager::waitUntilAnswered (int timeOutMs)
{
    // With three tasks pending, two of them in the background, the difference is 1 and the wait
    // goes on; when the request is handled it is 2 - 2 = 0 and the wait ends although the covers
    // are still loading.
    return waitWhile ([this] { return pendingWork.load() - pendingBackgroundWork.load() > 0; }, timeOutMs);
}

//==============================================================================
void OBOnlineManager::makeApiRequest (juce::URL url, bool usePost, bool requiresAuth, ApiCallback callback)
{
    // A request from outside may refresh the token once; the repeat after a refresh goes to the
    // other overload with false.
    makeApiRequest (std::move (url), usePost, requiresAuth, std::move (callback), true);
}

void OBOnlineManager::makeApiRequest (juce::URL url, bool usePost, bool requiresAuth, ApiCallback callback, bool mayRefresh)
{
    juce::String headers ("Accept: application/json");

    // Answered on the spot, before this function returns, with status -1 and without telling the
    // observer. The callback is called untested here, so it must not be empty.
    if (requiresAuth && jwtToken.isEmpty())
    {
        callback (false, -1, {}, "This API call requires authentication.", {});
        return;
    }

    // A token in hand is sent even when the request does not demand one. It is copied now, so a
    // request queued before a refresh still carries the old token.
    if (jwtToken.isNotEmpty())
        headers << "\nAuthorization: Bearer " << jwtToken;

    // The url is copied here because it is moved into the queue further down. The observer is
    // wrapped around the refresh logic, so for an expired token it hears three answers: the 401,
    // the refresh and the repeated request.
    auto wrapped = refreshOnUnauthorised (url, usePost, requiresAuth, std::move (callback), mayRefresh);
    if (requestObserver != nullptr)
    {
        wrapped = [this, method = juce::String (usePost ? "POST" : "GET"), path = url.getSubPath (false), inner = std::move (wrapped)]
                  (bool success, int status, const juce::String& body, const juce::String& error, const juce::StringPairArray& headers)
        {
            // Tested again because the observer may have been replaced or removed while the
            // request was on its way.
            if (requestObserver != nullptr && ! isShuttingDown.load())
                requestObserver (method, "/" + path, status, success ? juce::String ("ok") : error);
            inner (success, status, body, error, headers);
        };
    }

    if (url.isEmpty())
    {
        // No store address is set: nothing is sent.
        Answer answer;
        // Goes through the same wrapping as a real answer, with status 0, and reaches the callback
        // before makeApiRequest returns.
        answer.callback = std::move (wrapped);
        deliverConnectionFailure (answer);
        return;
    }

    queueApiRequest (std::move (url), std::move (headers), usePost, std::move (wrapped));
}

void OBOnlineManager::queueApiRequest (juce::URL url, juce::String headers, bool usePost, ApiCallback callback)
{
    auto answer = std::make_shared<Answer>();
    answer->url = std::move (url);
    answer->headers = std::move (headers);
    answer->usePost = usePost;
    answer->callback = std::move (callback);
    // Time-outs are fixed when the request is queued; a later change affects only requests made
    // after it.
    answer->connectTimeoutMs = connectTimeoutMs.load();
    answer->stallTimeoutMs = stallTimeoutMs.load();
    answer->timeLimitMs = requestTimeLimitMs.load();
    answer->trustAnchor = getTrustAnchor();
    answer->shuttingDown = &isShuttingDown;

    // The worker's task and the posted message share the Answer, which lives until the last of
    // them is gone.
    runOnWorker ([answer] (const Post& post)
    {
        runApiRequest (*answer);
        // Nothing is posted during shutdown, so the callback of a cut-off request does not run at
        // all.
        if (answer->shuttingDown->load())
            return;

        post ([answer] (OBOnlineManager&)
        {
            if (answer->connected)
                deliverApiResponse (*answer);
            else
                deliverConnectionFailure (*answer);
        });
    });
}

void OBOnlineManager::runApiRequest (const Answer& constAnswer)
{
    // Casting const away is valid because queueApiRequest creates the Answer as a non-const
    // object.
    auto& answer = const_cast<Answer&> (constAnswer);
    if (answer.shuttingDown->load())
        return;

    OBStoreTransport::Request request;
    request.url = juce::URL (answer.url);
    request.usePost = answer.usePost;
    request.extraHeaders = answer.headers;
    request.connectTimeoutMs = answer.connectTimeoutMs;
    request.stallTimeoutMs = answer.stallTimeoutMs;
    request.timeLimitMs = answer.timeLimitMs;
    request.loopbackTrustAnchor = answer.trustAnchor;
    // Two reasons to stop: the client is shutting down, or the worker thread itself has been told
    // to exit.
    request.shouldCancel = [flag = answer.shuttingDown] { return flag->load() || juce::Thread::currentThreadShouldExit(); };

    const auto response = OBStoreTransport::perform (request);

    answer.status = response.statusCode;
    answer.body = response.bodyText();
    answer.responseHeaders = response.headers;
    // An answer cut off after its status is no answer either.
    answer.connected = response.statusArrived() && response.completed;
}

void OBOnlineManager::deliverApiResponse (const Answer& answer)
{
    // Anything below 400 counts as success, redirect codes included; handlers that need exactly
    // 200 test for it themselves.
    if (answer.status < 400)
    {
        answer.callback (true, answer.status, answer.body, {}, answer.responseHeaders);
        return;
    }

    // The most specific text wins: the raw body first, then "error", then "message". A body with
    // error "a" and message "b" gives "Server response: b", and an empty body leaves the text
    // empty.
    auto error = answer.body;
    const auto parsed = OBStoreJson::parse (answer.body);
    if (objectIn (parsed) != nullptr)
    {
        const auto errorText = parsed.getProperty ("error", {}).toString();
        if (errorText.isNotEmpty())
            error = "Server response: " + errorText;
        const auto message = parsed.getProperty ("message", {}).toString();
        if (message.isNotEmpty())
            error = "Server response: " + message;
    }
    answer.callback (false, answer.status, answer.body, error, answer.responseHeaders);
}

void OBOnlineManager::deliverConnectionFailure (const Answer& answer)
{
    // The status is passed on as it came: a reply that broke off after a 200 arrives here as a
    // failure with status 200, so handlers must not judge by the status alone.
    answer.callback (false, answer.status, answer.body, "Unknown error when trying to connect.", answer.responseHeaders);
}

OBOnlineManager::ApiCallback OBOnlineManager::refreshOnUnauthorised (juce::URL url, bool usePost, bool requiresAuth,
                                                                     ApiCallback callback, bool mayRefresh)
{
    return [this, url, usePost, requiresAuth, callback = std::move (callback), mayRefresh]
           (bool success, int status, const juce::String& body, const juce::String& error, const juce::StringPairArray& headers)
    {
        // During shutdown the answer ends here and the request's callback is not called.
        if (isShuttingDown.load() || processor == nullptr)
            return;

        // Compared without parameters. The refresh request itself requires a sign-in, so without
        // this test its own 401 would start another refresh, and so on.
        const bool isRefresh = url.toString (false) == makeStoreUrl ("/api/auth/refresh").toString (false);
        // A login asks for no authentication, so its 401 for a wrong password skips this and
        // reaches handleLoginResponse.
        if (! success && status == 401 && requiresAuth && ! isRefresh && mayRefresh)
        {
            // A fresh token, then the same request once more with it; a
            // refresh that fails reaches the request's own callback.
            refreshToken ([this, url, usePost, requiresAuth, callback]
                          (bool ok, int s, const juce::String& b, const juce::String& e, const juce::StringPairArray& h)
            {
                // By now parseTokenResponse has stored the new token, which makeApiRequest puts
                // into the repeat's headers. The repeat may not refresh, so a second 401 goes to
                // the callback.
                if (ok)
                    makeApiRequest (url, usePost, requiresAuth, callback, false);
                else
                    callback (ok, s, b, e, h);
            });
            return;
        }

        callback (success, status, body, error, headers);
    };
}

//==============================================================================
bool OBOnlineManager::parseTokenResponse (const juce::String& body, juce::String& error)
{
    // The checks run from refusal to token, and each failure returns before a member is changed:
    // an earlier token, its expiry and the signed-in state survive a bad answer.
    const auto parsed = OBStoreJson::parse (body);
    if (objectIn (parsed) == nullptr)
    {
        error = unparsableAnswer;
        return false;
    }

    const auto errorText = parsed.getProperty ("error", {}).toString();
    // Tested before the general case below, which would otherwise report it as an invalid token.
    // The case of the letters does not matter.
    if (OBAsciiCase::equal (errorText, "Unauthorized"))
    {
        error = "The username or password you have entered is invalid.";
        return false;
    }
    if (errorText.isNotEmpty())
    {
        error = "The token was not valid. Server response: " + errorText;
        return false;
    }

    // A message counts as a refusal even if the same body holds a token.
    const auto message = parsed.getProperty ("message", {}).toString();
    if (message.isNotEmpty())
    {
        error = "Server response: " + message;
        return false;
    }

    const auto token = parsed.getProperty ("access_token", {}).toString();
    if (token.isEmpty())
    {
        error = "The server's response did not contain the expected access token.";
        return false;
    }

    // The store gives a lifetime, not a point in time, so it is added to the local clock; a
    // missing value is taken as 0.
    jwtExpiresAt = now() + OBStoreJson::secondsToMilliseconds (parsed.getProperty ("expires_in", 0));
    jwtToken = token;
    isLoggedIn = true;

    if (processor != nullptr && ! processor->isShuttingDown())
    {
        // Only the expiry goes into the settings below; the token goes to the credential store.
        // The sign-in in memory holds even when this block is skipped.
        storeTokenInBackground (token);
        if (auto* s = settings())
        {
            s->setValue (loginJwtExpiresAtKey, juce::String (jwtExpiresAt));
            OBApplicationProperties::saveIfNeeded (*s);
        }
    }
    return true;
}

void OBOnlineManager::storeTokenInBackground (const juce::String& token)
{
    // The address comes from the settings, which belong to the message thread, so the worker is
    // given a copy.
    const auto address = getStoreAddress();
    runOnWorker ([this, address, token] (const Post&)
    {
        if (! credentials.save (address, token))
            OBLogger::logWarning ("Unable to keep the store sign-in for the next start.");
    });
}

// Queued behind any save made earlier, and the worker keeps the order, so a sign-out right after a
// sign-in removes the token that was just saved.
void OBOnlineManager::deleteTokenInBackground()
{
    const auto address = getStoreAddress();
    runOnWorker ([this, address] (const Post&)
    {
        credentials.remove (address);
    });
}

//==============================================================================
void OBOnlineManager::login (const juce::String& givenEmail, const juce::String& givenPassword)
{
    email = givenEmail;
    password = givenPassword;

    auto url = makeStoreUrl ("/api/auth/login")
                   .withParameter ("email", givenEmail)
                   .withParameter ("password", givenPassword);
    makeApiRequest (url, true, false, [this, givenEmail] (bool success, int status, const juce::String& body,
                                                          const juce::String& error, const juce::StringPairArray& headers)
    {
        handleLoginResponse (givenEmail, success, status, body, error, headers);
    });
}

void OBOnlineManager::handleLoginResponse (const juce::String& givenEmail, bool success, int status, const juce::String& body,
                                           const juce::String& answerError, const juce::StringPairArray&)
{
    auto error = answerError;
    // Replaces whatever text the server sent with the 401.
    if (status == 401)
        error = "The username or password you entered does not match our records.";

    if (success)
    {
        if (error.isNotEmpty())
        {
            notifyLoginFailed (error);
            return;
        }

        if (parseTokenResponse (body, error))
        {
            if (auto* s = settings())
                s->setValue (loginEmailKey, givenEmail);
            // The token and the signed-in flag are already set, so listeners can rely on them, and
            // the two fetches after this carry the new token.
            notifyLoginSucceeded();
            fetchCatalog();
            fetchPurchasedProducts();
        }
        else
        {
            notifyLoginFailed (error);
        }
        return;
    }

    // A refusal with an empty body brings no text of its own.
    if (error.isEmpty())
        error = "An unknown error occurred when trying to reach the Parasolle server.";
    notifyLoginFailed (error);
}

void OBOnlineManager::registerAccount (const juce::String& givenEmail, const juce::String& firstName,
                                       const juce::String& lastName, const juce::String& givenPassword, ApiCallback callback)
{
    auto url = makeStoreUrl ("/api/auth/register")
                   .withParameter ("email", givenEmail)
                   .withParameter ("password", givenPassword)
                   .withParameter ("first_name", firstName)
                   .withParameter ("last_name", lastName);
    makeApiRequest (url, true, false, [this, givenEmail, callback] (bool success, int status, const juce::String& body,
                                                                    const juce::String& error, const juce::StringPairArray& headers)
    {
        handleRegisterResponse (givenEmail, callback, success, status, body, error, headers);
    });
}

void OBOnlineManager::handleRegisterResponse (const juce::String& givenEmail, const ApiCallback& callback, bool success,
                                              int status, const juce::String& body, const juce::String& answerError,
                                              const juce::StringPairArray& headers)
{
    // Only a 200 is read as a sign-in. Other answers go to the end, with their own success value
    // passed on.
    if (success && status == 200)
    {
        juce::String error;
        const bool taken = parseTokenResponse (body, error);
        if (taken)
        {
            // Signed in as the new account: the screens that name the account
            // read it from here until the next start reads it back.
            email = givenEmail;
            if (auto* s = settings())
            {
                s->setValue (loginEmailKey, givenEmail);
                OBApplicationProperties::saveIfNeeded (*s);
            }
        }
        // Success here means that a token was accepted, not merely that the store answered 200.
        if (callback != nullptr)
            callback (taken, 200, body, error, headers);
        return;
    }

    auto error = answerError;
    const auto parsed = OBStoreJson::parse (body);
    // The inner pointer outlasts the temporary it is taken from because parsed still holds the
    // same object.
    if (auto* errors = objectIn (parsed) != nullptr ? objectIn (parsed.getProperty ("errors", {})) : nullptr)
    {
        juce::String joined;
        // Each field holds a list of messages, and other values are passed over. An email list
        // with "Taken." and a password list with "Too short." become "Taken. Too short. ", which
        // replaces the general error.
        for (auto& field : errors->getProperties())
            if (auto* list = field.value.getArray())
                for (auto& message : *list)
                    joined << message.toString() << " ";
        if (joined.isNotEmpty())
            error = joined;
    }
    if (callback != nullptr)
        callback (success, status, body, error, headers);
}

void OBOnlineManager::refreshToken (ApiCallback callback)
{
    // Answered at once with status 0. At a start without a kept token this is the path to
    // handleInitialRefreshResponse, which then goes on to the catalogue.
    if (jwtToken.isEmpty())
    {
        if (callback != nullptr)
            callback (false, 0, {}, "Can't refresh the JWT token because we don't have one.", {});
        return;
    }

    makeApiRequest (makeStoreUrl ("/api/auth/refresh"), true, true,
                    [this, callback] (bool success, int status, const juce::String& body,
                                      const juce::String& error, const juce::StringPairArray& headers)
    {
        handleRefreshResponse (callback, success, status, body, error, headers);
    });
}

void OBOnlineManager::handleRefreshResponse (const ApiCallback& callback, bool success, int status, const juce::String& body,
                                             const juce::String& answerError, const juce::StringPairArray& headers)
{
    if (! processorUsable())
        return;

    // Without a connection the status is 0, so being offline does not end the sign-in; server
    // errors from 500 up do.
    if (status >= 400)
    {
        // The store ended the sign-in (the kept token is left for the next
        // start to try): the screens that name the account hear that nobody
        // is signed in now, instead of naming the account until a restart.
        const bool wasLoggedIn = isLoggedIn;
        isLoggedIn = false;
        jwtToken = {};
        // At a start nobody is signed in yet, so a refused refresh then sends no loggedOut.
        if (wasLoggedIn)
            notifyLoggedOut();
        if (callback != nullptr)
            callback (false, status, body, answerError, headers);
        return;
    }

    juce::String error;
    // An unusable answer only fails the callback, with the parser's text; the old token stays.
    const bool taken = parseTokenResponse (body, error);
    if (callback != nullptr)
        callback (taken, status, body, error, headers);
}

void OBOnlineManager::logout()
{
    isLoggedIn = false;
    jwtToken = {};
    jwtExpiresAt = 0;
    email = {};

    // Patrons-only products are for a signed-in patron, also at the next
    // start, which reads the flag from the cache; the screens hear that the
    // list they show changed.
    const bool wasPatron = isPatron;
    if (wasPatron)
    {
        isPatron = false;
        saveCatalogCache();
    }

    // The settings are changed before the listeners are told, so a screen that reads them from its
    // callback finds the account gone.
    if (auto* s = settings())
    {
        s->removeValue (loginEmailKey);
        s->removeValue (loginJwtTokenKey);
        s->removeValue (loginJwtExpiresAtKey);
        deleteTokenInBackground();
        OBApplicationProperties::saveIfNeeded (*s);
    }

    notifyLoggedOut();
    if (wasPatron)
        notifyProductsUpdated();
}

//==============================================================================
void OBOnlineManager::initialise (OBAudioProcessor& owner)
{
    if (isShuttingDown.load())
        return;

    processor = &owner;
    initialised = true;

    loadProductsFromDatabase();
    loadCatalogCache();
    // Products kept from an earlier run are enough for the screens to show a list before the store
    // has answered.
    if (! products.isEmpty())
        catalogReady = true;

    email = readSetting (loginEmailKey);

    // The token is read on the worker (the keyring may take a while); a token
    // still kept in clear in the settings moves into the credential store.
    const auto legacyToken = readSetting (loginJwtTokenKey);
    const auto address = getStoreAddress();

    runOnWorker ([this, legacyToken, address] (const Post& post)
    {
        juce::String token;
        bool legacyMoved = false;
        if (address.isNotEmpty())
        {
            token = credentials.load (address);
            // The old copy counts as moved if the credential store already holds a token or has
            // just accepted this one. If the save fails, or there is no address, it stays in the
            // settings.
            if (token.isEmpty() && legacyToken.isNotEmpty())
                legacyMoved = credentials.save (address, legacyToken);
            else
                legacyMoved = legacyToken.isNotEmpty();
        }
        // Even when it could not be moved, the old token still serves this session.
        if (token.isEmpty())
            token = legacyToken;

        post ([token, legacyMoved] (OBOnlineManager& self) { self.continueInitialise (token, legacyMoved); });
    });
}

void OBOnlineManager::continueInitialise (const juce::String& storedToken, bool legacyMoved)
{
    if (! processorUsable())
        return;

    auto* s = settings();
    // The copy in the settings is deleted only after the worker reported the move; until then it
    // may be the only one.
    if (legacyMoved && s != nullptr)
    {
        s->removeValue (loginJwtTokenKey);
        OBApplicationProperties::saveIfNeeded (*s);
    }

    jwtToken = storedToken;

    // A missing or unreadable expiry becomes 0, which leads to the refresh below even if a token
    // is there.
    const auto expiry = s != nullptr ? s->getValue (loginJwtExpiresAtKey).getLargeIntValue() : (juce::int64) 0;
    if (expiry > 0)
        jwtExpiresAt = expiry;

    // Signed in without asking the store only with a token in hand.
    if (expiry > 0 && jwtToken.isNotEmpty() && expiry - now() >= oneHourMs)
    {
        // Reached with at least a full hour left: an expiry 90 minutes ahead signs in here, one 30
        // minutes ahead goes to the refresh instead.
        isLoggedIn = true;
        notifyLoginSucceeded();
        refreshCatalogIfNeeded();
        return;
    }

    refreshToken ([this] (bool success, int status, const juce::String& body,
                          const juce::String& error, const juce::StringPairArray& headers)
    {
        handleInitialRefreshResponse (success, status, body, error, headers);
    });
}

bool OBOnlineManager::isTokenExpiring()
{
    const auto expiry = readSetting (loginJwtExpiresAtKey).getLargeIntValue();
    if (expiry <= 0)
        return true;
    // The test also brings the member up to date with the setting.
    jwtExpiresAt = expiry;
    // The counterpart of the test in continueInitialise: 59 minutes left counts as expiring,
    // exactly 60 does not.
    return expiry - now() < oneHourMs;
}

void OBOnlineManager::handleInitialRefreshResponse (bool, int status, const juce::String& body,
                                                    const juce::String& error, const juce::StringPairArray&)
{
    // parseTokenResponse sets this flag before the callback runs, so it tells the outcome and the
    // success argument is not needed.
    if (isLoggedIn)
    {
        notifyLoginSucceeded();
        refreshCatalogIfNeeded();
        return;
    }

    const auto parsed = OBStoreJson::parse (body);
    // The text must match exactly. Only this refusal stops here; after other failures, a missing
    // connection included, the catalogue is still looked at without a sign-in.
    if (status == 500 && objectIn (parsed) != nullptr
        && parsed.getProperty ("message", {}).toString() == "The token has been blacklisted")
    {
        OBLogger::logWarning ("Not logged in. Status code: " + juce::String (status) + "\nResponse: " + body + "\n" + error);
        return;
    }

    refreshCatalogIfNeeded();
}

//==============================================================================
juce::String OBOnlineManager::makeRequestKey (const juce::String& key, juce::int64 millisecondsSinceEpoch)
{
    // Whole-number division keeps the value constant for an hour: 7,199,999 ms gives 1 and
    // 7,200,000 ms gives 2, so a key "abc" is hashed as "abc:1" and then as "abc:2".
    const auto hour = millisecondsSinceEpoch / oneHourMs;
    return juce::MD5 ((key + ":" + juce::String (hour)).toUTF8()).toHexString();
}

juce::String OBOnlineManager::makeRequestKey() const
{
    // Uses the real time, not the clock set through setClock; a test that needs a fixed hour calls
    // the static overload.
    return makeRequestKey (readSetting (storeRequestKeyKey), juce::Time::currentTimeMillis());
}

void OBOnlineManager::registerDeviceToken (const juce::String& deviceToken)
{
    if (deviceToken.isEmpty())
    {
        OBLogger::logError ("registerDeviceToken() called with blank token.");
        return;
    }

    auto url = makeStoreUrl ("/api/push-notifications/save-token")
                   .withParameter ("token", deviceToken)
                   .withParameter ("k", makeRequestKey());
    // Needs no sign-in, so a device can be registered before anybody logs in.
    makeApiRequest (url, true, false, [this] (bool success, int status, const juce::String& body,
                                              const juce::String& error, const juce::StringPairArray& headers)
    {
        handleDeviceTokenResponse (success, status, body, error, headers);
    });
}

void OBOnlineManager::handleDeviceTokenResponse (bool success, int status, const juce::String&,
                                                 const juce::String& error, const juce::StringPairArray&)
{
    // Other success codes are logged too, with an empty error text.
    if (success && status == 200)
        return;
    OBLogger::logWarning ("Unable to send device token to OB servers. HTTP Status: " + juce::String (status)
                          + " Error message: " + error);
}

void OBOnlineManager::getAutoLoginUrl (const juce::String& path, UrlCallback callback)
{
    const auto site = getSiteAddress();
    // Without a sign-in or a site address the callback gets its empty URL before this function
    // returns.
    if (! isLoggedIn || jwtToken.isEmpty() || site.isEmpty())
    {
        callback (juce::URL());
        return;
    }

    // The token stays out of the link: the store hands out a single-use code
    // for it, valid for a minute.
    makeApiRequest (makeStoreUrl ("/api/auth/autologin-code"), true, true,
                    [site, path, callback] (bool success, int, const juce::String& body,
                                            const juce::String& error, const juce::StringPairArray&)
    {
        // A body that is no object yields an empty code, so it ends in the same branch as a failed
        // request.
        const auto code = success ? OBStoreJson::parse (body).getProperty ("code", {}).toString() : juce::String();
        if (code.isEmpty())
        {
            OBLogger::logWarning ("getAutoLoginUrl() received no sign-in code: "
                                  + (error.isNotEmpty() ? error : juce::String (unparsableAnswer)));
            callback (juce::URL());
            return;
        }

        // Built without parsing so that the {{site_url}} placeholder and the order of the
        // parameters stay as written. Only the code is escaped; the path goes in as the caller
        // gave it.
        callback (juce::URL::createWithoutParsing (site + "/?rest_route=/simple-jwt-login/v1/autologin&redirectUrl={{site_url}}"
                                                   + path + "&code=" + juce::URL::addEscapeChars (code, true)));
    });
}
