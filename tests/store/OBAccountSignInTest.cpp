/*
 * Drives the store client through sign-in, registration, token refresh, start-up, sign-out and
 * device-token calls, and checks what each leaves behind. Most tests walk a table: a row scripts
 * the service's answer for a path, the client makes its call, settle() lets the exchange finish,
 * and then events, requests, settings and the stored token are compared with the row. A token has
 * two homes, the client's memory and the credential store, and several tests turn on the two
 * differing. Tests of the start-up path have to write settings and tokens before start(), since
 * that is when the client reads them.
 */
#include "store/OBStoreTestSupport.h"

using namespace obtest;

namespace
{
    struct AccountSignIn : public StoreFixture
    {
        // Reads the value the running processor holds, not the file; tests that search
        // settingsText() call saveIfNeeded() first.
        juce::String setting (const char* key) { return processor->getGlobalSettings().getUserSettings()->getValue (key); }
        bool hasSetting (const char* key) { return processor->getGlobalSettings().getUserSettings()->containsKey (key); }
        juce::String logText() { return OBLogger::getInstance()->getLogText(); }

        // A token the service knows, kept where the client finds it at start.
        juce::String keepToken (juce::int64 expiresAtMs)
        {
            // The lifetime given to the service and expiresAtMs are independent, so a test can
            // make the token look nearly expired to the client while the service still honours it.
            const auto token = service->issueToken ("ada@example.com", 7200);
            // Saved under the service's store URL, and before start(), or the client would begin
            // without a token.
            EXPECT_TRUE (OBCredentialStore (getAppDataFolderPath()).save (service->getStoreUrl(), token));
            writeGlobalSettings ({ { OBOnlineManager::storeRequestKeyKey, storeRequestKey },
                                   { OBOnlineManager::loginEmailKey, "ada@example.com" },
                                   { OBOnlineManager::loginJwtExpiresAtKey,
                                     juce::String (expiresAtMs).toRawUTF8() } });
            return token;
        }
    };
}

// The event column holds the complete joined list of events, so a second or stray event fails the
// row as surely as a wrong text. The same column decides which half of the checks applies: only
// "loginSucceeded" counts as success.
TEST_F (AccountSignIn, LoginAnswersGiveTheListenersTheRightOutcome)
{
    struct Case { const char* name; int status; const char* body; const char* event; };
    // The rows also fix which part of an answer wins. A 401 gets its own sentence and its message
    // is dropped, while a 503 shows the message it carries. With status 200 an error field still
    // means failure: "unauthorized" has a fixed text, and another code such as token_invalid is
    // appended to a general one.
    const Case cases[] = {
        { "a token",                  200, nullptr,                                   "loginSucceeded" },
        { "wrong password",           401, R"({"message":"Invalid credentials."})",   "loginFailed: The username or password you entered does not match our records." },
        { "error Unauthorized",       200, R"({"error":"unauthorized"})",             "loginFailed: The username or password you have entered is invalid." },
        { "another error",            200, R"({"error":"token_invalid"})",            "loginFailed: The token was not valid. Server response: token_invalid" },
        { "a message",                200, R"({"message":"Try later"})",              "loginFailed: Server response: Try later" },
        { "no access token",          200, R"({"expires_in":3600})",                  "loginFailed: The server's response did not contain the expected access token." },
        { "not an object",            200, R"(["access_token"])",                     "loginFailed: Unable to parse the Parasolle server's response." },
        { "failure with empty body",  500, "",                                        "loginFailed: An unknown error occurred when trying to reach the Parasolle server." },
        { "server error message",     503, R"({"message":"Down for repairs"})",       "loginFailed: Server response: Down for repairs" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A null body leaves the service to answer for itself, which is how the first row ends
        // with a token the service calls valid. Rows must not inherit state: the e-mail setting
        // saved by that first success would break the failures after it.
        nextCase ("POST", "/store/api/auth/login", c.status, c.body);

        // The lifetime is counted from the client's clock: a fixed one keeps
        // a step of the machine's clock out of the comparison below.
        const juce::int64 fixedNow = 1900000000000;
        store().setClock ([fixedNow] { return fixedNow; });
        store().login ("ada@example.com", "correct horse");
        // Stands before settle() on purpose: the address has to be readable while the answer is
        // still outstanding.
        EXPECT_EQ (store().getEmail(), "ada@example.com") << "kept at once";
        settle();

        EXPECT_EQ (events.events.joinIntoString (" | "), juce::String (c.event));
        const bool succeeded = juce::String (c.event) == "loginSucceeded";
        EXPECT_EQ (store().isUserLoggedIn(), succeeded);
        EXPECT_EQ (store().getEmail(), "ada@example.com") << "also after a failure";
        // A failed login keeps the address in memory only. The setting is written on success, so
        // the next start does not take up an account that never signed in.
        EXPECT_EQ (hasSetting (OBOnlineManager::loginEmailKey), succeeded);
        EXPECT_EQ (storedToken().isNotEmpty(), succeeded);

        if (succeeded)
        {
            // Success leads on to the catalogue and then the purchases, in this order; the failing
            // rows must stop after the login request.
            EXPECT_EQ (requestPaths(), "POST /store/api/auth/login | GET /store/product_catalog.json | GET /store/api/products/purchased");
            EXPECT_TRUE (service->isTokenValid (storedToken()));
            const auto expiry = setting (OBOnlineManager::loginJwtExpiresAtKey).getLargeIntValue();
            // The service's lifetime of 24 hours arrives in seconds and is kept in milliseconds:
            // 86400 * 1000 = 86400000, so the saved expiry is 1900000000000 + 86400000 =
            // 1900086400000.
            EXPECT_EQ (expiry - fixedNow, (juce::int64) 86400000);
            EXPECT_EQ (store().getTokenExpiry(), expiry);
            // Without this the file could predate the login, and the two searches below would pass
            // without proving anything.
            processor->getGlobalSettings().saveIfNeeded();
            EXPECT_FALSE (settingsText().contains (storedToken()));
            EXPECT_FALSE (settingsText().contains ("correct horse"));
        }
        else
        {
            EXPECT_EQ (requestPaths(), "POST /store/api/auth/login");
        }
    }
}

// A missing expires_in counts as a lifetime of zero, so the expiry is the moment the answer was
// handled. The real clock runs here, hence the check between two readings of it instead of an
// exact value. Being signed in does not depend on the expiry: the client is signed in and its
// token is expiring at the same time.
TEST_F (AccountSignIn, ATokenAnswerWithoutLifetimeExpiresAtOnce)
{
    service->script ("POST", "/store/api/auth/login", answer (200, R"({"access_token":"abc"})"));
    // The service does not know the token: its lists would say so and sign out.
    service->script ("GET", "/store/product_catalog.json", answer (200, "[]"));
    service->script ("GET", "/store/api/products/purchased", answer (200, R"({"purchases":[]})"));
    const auto before = juce::Time::currentTimeMillis();
    store().login ("ada@example.com", "correct horse");
    settle();
    EXPECT_TRUE (store().isUserLoggedIn());
    EXPECT_GE (store().getTokenExpiry(), before);
    EXPECT_LE (store().getTokenExpiry(), juce::Time::currentTimeMillis());
    EXPECT_TRUE (store().isTokenExpiring()) << "the next start refreshes";
}

// Registration reports through its callback and stays silent towards the listeners, even when it
// takes a token and signs the user in.
TEST_F (AccountSignIn, RegistrationOutcomesReachTheCallbackOnly)
{
    struct Case { const char* name; int status; const char* body; bool success; const char* error; bool tokenTaken; };
    // Field errors are joined with a space after each text, so E1, E2 and P1 give "E1 E2 P1 " with
    // the last space kept. When a field holds a plain string instead of a list, the general
    // message is used. A 201 is a success whose token is ignored; only the 200 row signs in.
    const Case cases[] = {
        { "the service's own checks", 0,   nullptr, false, "The email has already been taken. The password must be at least 8 characters. ", false },
        { "two fields, three texts",  422, R"({"message":"Invalid","errors":{"email":["E1","E2"],"password":["P1"]}})", false, "E1 E2 P1 ", false },
        { "errors not lists",         422, R"({"message":"Invalid","errors":{"email":"E1"}})", false, "Server response: Invalid", false },
        { "201 is no registration",   201, R"({"access_token":"t201","expires_in":60})", true, "", false },
        { "200 takes the token",      200, R"({"access_token":"t200","expires_in":7200})", true, "", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        nextCase ("POST", "/store/api/auth/register", c.status, c.body);

        ApiResult result;
        // The row with a null body sends a password of five characters, so that the service's own
        // checks have something to refuse; scripted rows get the same answer whatever is sent.
        store().registerAccount ("ada@example.com", "Ada", "Lovelace", c.body != nullptr ? "longenough" : "short", result.callback());
        settle();

        EXPECT_EQ (result.calls, 1);
        EXPECT_EQ (result.success, c.success);
        EXPECT_EQ (result.error, juce::String (c.error));
        EXPECT_EQ (store().hasToken(), c.tokenTaken);
        EXPECT_EQ (store().isUserLoggedIn(), c.tokenTaken);
        EXPECT_EQ (hasSetting (OBOnlineManager::loginEmailKey), c.tokenTaken);
        // Unlike login(), a registration that fails or brings no token leaves the address empty.
        EXPECT_EQ (store().getEmail(), c.tokenTaken ? "ada@example.com" : "") << "signed in as the new account, or as before";
        EXPECT_TRUE (events.events.isEmpty());
        const auto sent = requestsTo ("/store/api/auth/register");
        // Must stop the test here, because the next lines index the first request.
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0].params["first_name"], "Ada");
        EXPECT_EQ (sent[0].params["last_name"], "Lovelace");
    }
}

// A refusal, 401 or 500, drops the token from memory and signs the user out with one loggedOut
// event. A 200 that can't be parsed reports an error but changes nothing, so a garbled answer does
// not cost the user the session.
TEST_F (AccountSignIn, RefreshAnswersClearOrReplaceTheToken)
{
    // `heard`: what the screens that name the account hear of the refresh.
    struct Case { const char* name; int status; const char* body; bool keepsToken; bool signedIn; const char* error; const char* heard; };
    const Case cases[] = {
        { "a new token",  0,   nullptr, true,  true,  "", "" },
        { "401",          401, R"({"message":"Unauthenticated."})", false, false, "Server response: Unauthenticated.", "loggedOut" },
        { "500",          500, R"({"message":"The token has been blacklisted"})", false, false, "Server response: The token has been blacklisted", "loggedOut" },
        { "unparsable",   200, "<html/>", true, true, "Unable to parse the Parasolle server's response.", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        nextCase();
        signIn();
        // Signing in has events of its own; they are cleared so that the comparison below sees
        // only those of the refresh.
        events.events.clear();
        // Read before the refresh, since a successful one overwrites the stored token and the
        // Authorization header is checked against the old one.
        const auto before = storedToken();
        if (c.body != nullptr)
            service->script ("POST", "/store/api/auth/refresh", answer (c.status, c.body));

        ApiResult result;
        store().refreshToken (result.callback());
        settle();

        EXPECT_EQ (result.calls, 1);
        EXPECT_EQ (result.error, juce::String (c.error));
        EXPECT_EQ (store().hasToken(), c.keepsToken);
        EXPECT_EQ (store().isUserLoggedIn(), c.signedIn);
        EXPECT_EQ (events.events.joinIntoString (" | "), juce::String (c.heard));
        EXPECT_EQ (requestsTo ("/store/api/auth/refresh").at (0).headers["Authorization"], "Bearer " + before);
        if (c.body == nullptr)
        {
            EXPECT_NE (storedToken(), before);
            EXPECT_TRUE (service->isTokenValid (storedToken()));
        }
        else
        {
            EXPECT_EQ (storedToken(), before) << "a refused refresh leaves the kept token for the next start";
        }
    }

    // Without a token nothing is sent.
    nextCase();
    ApiResult none;
    store().refreshToken (none.callback());
    // Checked without settle(): with no token the callback runs inside the call itself, and status
    // 0 shows that no HTTP answer was involved.
    EXPECT_EQ (none.calls, 1);
    EXPECT_EQ (none.status, 0);
    EXPECT_EQ (none.error, "Can't refresh the JWT token because we don't have one.");
    settle();
    EXPECT_TRUE (service->getRequests().empty());
}

// Start-up has three outcomes: restore the saved sign-in as it is, refresh it first, or begin
// signed out. The remaining lifetime picks between the first two, and the refresh answer decides
// whether the second becomes the third.
TEST_F (AccountSignIn, StartUpRestoresTheSignInAsTheExpiryAllows)
{
    struct Case
    {
        const char* name;
        juce::int64 expiryFromNowMs;     // 0: no saved token at all
        int refreshStatus;               // 0: the service's own answer
        const char* refreshBody;
        const char* requests;
        int signIns;
        int catalogueChecks;
        bool warning;
    };
    const char* blacklisted = R"({"message":"The token has been blacklisted"})";
    // The first two rows sit one second either side of an hour: 3601 s left needs no refresh, 3599
    // s does. The last two carry the same text and differ in status alone: the 500 logs the
    // warning and skips the catalogue check, while the 400 does the check and logs no such
    // warning.
    const Case cases[] = {
        { "an hour and a bit ahead", 3601000, 0,   nullptr,     "",                           1, 1, false },
        { "3599 s ahead",            3599000, 0,   nullptr,     "POST /store/api/auth/refresh", 1, 1, false },
        { "no saved token",          0,       0,   nullptr,     "",                           0, 1, false },
        { "blacklisted, 500",        60000,   500, blacklisted, "POST /store/api/auth/refresh", 0, 0, true },
        { "blacklisted text, 400",   60000,   400, blacklisted, "POST /store/api/auth/refresh", 0, 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        nextCase();
        // The client's clock stands still: reading the keyring at start may
        // take seconds on a busy machine.
        const auto now = juce::Time::currentTimeMillis();
        if (c.expiryFromNowMs != 0)
            keepToken (now + c.expiryFromNowMs);
        if (c.refreshBody != nullptr)
            service->script ("POST", "/store/api/auth/refresh", answer (c.refreshStatus, c.refreshBody));

        // Set before start(), which compares the expiry with this clock; with time running, the
        // one-second margin of the first row could be used up.
        store().setClock ([now] { return now; });
        start();

        // A catalogue check at start fetches the lists: no cache is there yet.
        juce::StringArray expected;
        expected.addTokens (c.requests, "|", "");
        expected.trim();
        expected.removeEmptyStrings();
        // Appended after the refresh, because the order counts: the second row expects the POST
        // first and then the two GETs.
        if (c.catalogueChecks > 0)
            expected.addArray ({ "GET /store/product_catalog.json", "GET /store/api/products/purchased" });
        EXPECT_EQ (requestPaths(), expected.joinIntoString (" | "));
        // Zero for both refused rows: a refresh refused at start raises no event, whereas
        // refreshToken() on a signed-in client raises loggedOut.
        EXPECT_EQ (events.events.size(), c.signIns);
        EXPECT_EQ (store().isUserLoggedIn(), c.signIns > 0);
        EXPECT_EQ (store().getNumCatalogRefreshChecks(), c.catalogueChecks);
        EXPECT_EQ (store().getEmail(), c.expiryFromNowMs != 0 ? "ada@example.com" : "");
        // Compared in both directions, so the rows without a warning also prove that this text is
        // absent from the log.
        EXPECT_EQ (logText().contains ("Not logged in. Status code: 500\nResponse: " + juce::String (blacklisted)
                                       + "\nServer response: The token has been blacklisted"), c.warning);
        if (c.refreshStatus >= 400)
        {
            EXPECT_EQ (setting (OBOnlineManager::loginEmailKey), "ada@example.com") << "kept for the next start";
            EXPECT_TRUE (storedToken().isNotEmpty());
        }
    }
}

// Settings that hold the token itself are migrated at start: it goes to the credential store and
// its key disappears from the settings. The expiry lies two hours ahead, beyond the one-hour limit
// for refreshing; a refresh would replace the token and the comparison with the original would
// fail.
TEST_F (AccountSignIn, AClearTextTokenMovesIntoTheCredentialStore)
{
    const auto token = service->issueToken ("ada@example.com", 7200);
    writeGlobalSettings ({ { OBOnlineManager::loginEmailKey, "ada@example.com" },
                           { OBOnlineManager::loginJwtTokenKey, token.toRawUTF8() },
                           { OBOnlineManager::loginJwtExpiresAtKey,
                             juce::String (juce::Time::currentTimeMillis() + 7200000).toRawUTF8() } });
    start();
    processor->getGlobalSettings().saveIfNeeded();

    EXPECT_TRUE (store().isUserLoggedIn());
    EXPECT_EQ (storedToken(), token);
    EXPECT_FALSE (hasSetting (OBOnlineManager::loginJwtTokenKey));
    EXPECT_FALSE (settingsText().contains (token));
    EXPECT_TRUE (requestsTo ("/store/api/auth/refresh").empty()) << "no refresh for a token with hours left";
}

TEST_F (AccountSignIn, LogoutForgetsEverythingWithoutAsking)
{
    signIn();
    // Drops the requests made by signing in, so that an empty list further down means logout()
    // itself sent nothing.
    service->clearRequests();
    events.events.clear();

    store().logout();
    settle();
    processor->getGlobalSettings().saveIfNeeded();

    EXPECT_EQ (events.events.joinIntoString (" | "), "loggedOut");
    EXPECT_FALSE (store().isUserLoggedIn());
    EXPECT_FALSE (store().hasToken());
    EXPECT_EQ (store().getTokenExpiry(), 0);
    EXPECT_TRUE (store().getEmail().isEmpty());
    for (auto* key : { OBOnlineManager::loginEmailKey, OBOnlineManager::loginJwtTokenKey, OBOnlineManager::loginJwtExpiresAtKey })
        EXPECT_FALSE (hasSetting (key)) << key;
    EXPECT_TRUE (storedToken().isEmpty());
    EXPECT_TRUE (service->getRequests().empty());

    // Signed out, the link request is answered within the call and with an empty URL; there is no
    // settle() before the check.
    bool answered = false;
    store().getAutoLoginUrl ("/my-account/", [&answered] (const juce::URL& url) { answered = true; EXPECT_TRUE (url.isEmpty()); });
    EXPECT_TRUE (answered);
}

TEST_F (AccountSignIn, DeviceTokensGoWithTheHourlyKey)
{
    struct Case { const char* name; const char* deviceToken; const char* keySetting; bool sent; const char* logged; };
    // The wrong key is still sent and it is the service that refuses it with 403, while a blank
    // token is stopped in the client before a request is made.
    const Case cases[] = {
        { "accepted",         "device-A", storeRequestKey, true,  nullptr },
        { "wrong key",        "device-B", "not-the-key",   true,  "Unable to send device token to OB servers. HTTP Status: 403 Error message: Server response: Invalid request key." },
        { "blank",            "",         storeRequestKey, false, "registerDeviceToken() called with blank token." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        nextCase();
        writeGlobalSettings ({ { OBOnlineManager::storeRequestKeyKey, c.keySetting } });

        store().registerDeviceToken (c.deviceToken);
        settle();

        EXPECT_EQ (requestsTo ("/store/api/push-notifications/save-token").size(), c.sent ? 1u : 0u);
        // A null logged text turns into an empty juce::String, which marks the accepted row. The
        // service must know the token in that row alone: the wrong key is sent but not recorded,
        // and the blank one is never sent.
        EXPECT_EQ (service->getDeviceTokens().contains (c.deviceToken), juce::String (c.logged).isEmpty() && c.sent);
        if (c.logged != nullptr)
            EXPECT_TRUE (logText().contains (c.logged));
        // The blank row is left out because every text contains the empty string, so the check
        // would fail there whatever was logged.
        if (juce::String (c.deviceToken).isNotEmpty())
            EXPECT_FALSE (logText().contains (c.deviceToken)) << "a device token is never logged";
    }

    // The key is the hour's, and the hour is UTC's: the service takes this
    // hour's key and the last hour's, and no older one.
    const auto now = juce::Time::currentTimeMillis();
    // Both sides get the same reading of the clock; two readings could fall either side of a full
    // hour and give different keys.
    EXPECT_EQ (OBOnlineManager::makeRequestKey ("k", now), OBStoreService::requestKeyFor ("k", now));
    EXPECT_TRUE (OBOnlineManager::makeRequestKey ("k", now).containsOnly ("0123456789abcdef"));
    EXPECT_EQ (OBOnlineManager::makeRequestKey ("k", now).length(), 32);
    // Going back 3600000 ms lands in the previous hour whatever the minute, 14:05 becoming 13:05
    // for instance, so the keys have to differ.
    EXPECT_NE (OBOnlineManager::makeRequestKey ("k", now), OBOnlineManager::makeRequestKey ("k", now - 3600000));
    EXPECT_NE (OBOnlineManager::makeRequestKey ("k", now), OBOnlineManager::makeRequestKey ("other", now));
}

TEST_F (AccountSignIn, TheTokenNeverShowsInSettingsLogsTargetsOrLinks)
{
    signIn();
    // Collects the token from the sign-in and, later, its replacement from the refresh. Both are
    // read before logout(), which empties the store, and both are searched for at the end.
    juce::StringArray tokens { storedToken() };

    ApiResult refreshed;
    store().refreshToken (refreshed.callback());
    settle();
    ASSERT_TRUE (refreshed.success);
    tokens.add (storedToken());

    juce::URL link;
    store().getAutoLoginUrl ("/my-account/edit-account/", [&link] (const juce::URL& url) { link = url; });
    settle();
    ASSERT_FALSE (link.isEmpty());
    const auto linkText = link.toString (true);
    // Only the start is compared, since the code that follows differs from link to link.
    EXPECT_TRUE (linkText.startsWith (service->getSiteUrl() + "/?rest_route=/simple-jwt-login/v1/autologin&redirectUrl={{site_url}}/my-account/edit-account/&code="));

    // The code opens the site once, then never again.
    OBStoreTransport::Request open;
    // Keeps the link's text as it stands, query included, so that what is opened is exactly what
    // the client handed out.
    open.url = juce::URL::createWithoutParsing (linkText);
    open.loopbackTrustAnchor = service->getCertificateFile();
    const auto first = OBStoreTransport::perform (open);
    EXPECT_EQ (first.statusCode, 200);
    EXPECT_TRUE (first.bodyText().contains ("Signed in as ada@example.com"));
    EXPECT_EQ (OBStoreTransport::perform (open).statusCode, 403);

    // Signing out comes before the log and settings are copied, so the search covers what logout
    // writes as well.
    store().logout();
    settle();
    processor->getGlobalSettings().saveIfNeeded();
    const auto log = logText();
    const auto settingsFile = settingsText();

    for (auto& token : tokens)
    {
        SCOPED_TRACE (token.toStdString());
        // An empty token would be found in every text and make all the searches below fail for the
        // wrong reason, so the test stops here instead.
        ASSERT_TRUE (token.isNotEmpty());
        EXPECT_FALSE (settingsFile.contains (token));
        EXPECT_FALSE (log.contains (token));
        EXPECT_FALSE (linkText.contains (token));
        // Looks at targets and bodies but not headers, because the Authorization header is where
        // the token is meant to travel.
        for (auto& r : service->getRequests())
            EXPECT_FALSE (r.target.contains (token) || r.body.contains (token)) << r.target;
    }
}
