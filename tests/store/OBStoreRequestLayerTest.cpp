/*
 * Drives the store client and its transport against a local HTTPS service that gives scripted
 * answers, and checks both what the caller's callback receives and what went over the wire. A
 * client test scripts an answer for a method and path, makes the request, lets settle() run it
 * through, then compares the ApiResult with the requests the service recorded. The transport tests
 * start a service of their own and call perform() directly, with no queue or token between. The
 * shutdown tests at the end do without settle(), because they need a transfer still running or an
 * answer still undelivered when the client stops.
 */
#include "store/OBStoreTestSupport.h"
#include "store/OBStoreTransport.h"

using namespace obtest;

namespace
{
    // The last three values stand for requests that must fail before the service sees them: one
    // goes to a port nobody listens on, the other two have an environment variable taken away.
    enum class Where { service, closedPort, noAddress, noTrustAnchor };

    // One row of the table below: the fields down to signedIn set the request up, the rest is what
    // must come of it. The scripted answer is filled in even where the request never gets there,
    // so a request that wrongly arrived would be answered and counted.
    struct RequestCase
    {
        const char* name;
        OBStoreService::Answer scripted;
        Where where;
        bool requiresAuth;
        bool signedIn;
        bool success;
        // -1 means refused for want of a token, 0 that no status arrived. Otherwise it is the HTTP
        // status, even if the transfer failed afterwards.
        int status;
        const char* error;
        // Counts arrivals at the service, not successes: a stalled transfer is 1, a closed port 0.
        int requestsSent;
    };

    // Leaves the client without even a status, so its row expects 0 where cutOff() expects 200.
    OBStoreService::Answer stalled()
    {
        auto a = answer (200, "{}");
        a.stall = true;
        return a;
    }

    // The status arrives and the body does not: a 200 alone must not make the request a success.
    OBStoreService::Answer cutOff()
    {
        auto a = answer (200, "{}");
        a.drop = true;
        return a;
    }

    // A byte every 50 ms never stalls; the whole would take 10 s.
    OBStoreService::Answer dribbled()
    {
        // One bracket, 198 spaces and one bracket are 200 bytes, and 200 times 50 ms is the 10 s.
        // The text is valid JSON, so its content gives no reason to fail.
        auto a = answer (200, "[" + juce::String::repeatedString (" ", 198) + "]");
        a.dribbleMs = 50;
        return a;
    }

    int closedPort()
    {
        juce::StreamingSocket socket;
        // Port 0 has the system pick a free port, so the number is known only once the socket is
        // bound.
        socket.createListener (0, "127.0.0.1");
        return socket.getBoundPort(); // closed again when the socket goes
    }

    // Adds nothing to StoreFixture; TEST_F takes the suite's name from the class, so this groups
    // the tests here under their own name.
    struct StoreRequestLayer : public StoreFixture {};
}

TEST_F (StoreRequestLayer, AnswersBecomeSuccessOrTheRightErrorText)
{
    // 399 and 400 sit on either side of the line between success and failure. In the error texts,
    // a JSON "message" or "error" gets the "Server response: " prefix, while a body that is not
    // JSON is passed on bare.
    const RequestCase cases[] = {
        { "399 is a success",             answer (399, "fine"),                               Where::service, false, false, true,  399, "", 1 },
        { "400 is a failure",             answer (400, "plain words"),                        Where::service, false, false, false, 400, "plain words", 1 },
        { "message wins over error",      answer (422, R"({"error":"E","message":"M"})"),     Where::service, false, false, false, 422, "Server response: M", 1 },
        { "error alone",                  answer (500, R"({"error":"E"})"),                   Where::service, false, false, false, 500, "Server response: E", 1 },
        { "non-JSON body is the text",    answer (503, "<html>down</html>"),                  Where::service, false, false, false, 503, "<html>down</html>", 1 },
        { "401 without requiresAuth",     answer (401, R"({"message":"No"})"),                Where::service, false, true,  false, 401, "Server response: No", 1 },
        { "requiresAuth without a token", answer (200, "{}"),                                 Where::service, true,  false, false, -1, "This API call requires authentication.", 0 },
        { "closed port",                  answer (200, "{}"),                                 Where::closedPort, false, false, false, 0, "Unknown error when trying to connect.", 0 },
        { "no address set",               answer (200, "{}"),                                 Where::noAddress, false, false, false, 0, "Unknown error when trying to connect.", 0 },
        { "no trust anchor",              answer (200, "{}"),                                 Where::noTrustAnchor, false, false, false, 0, "Unknown error when trying to connect.", 0 },
        { "stall past the time-out",      stalled(),                                          Where::service, false, false, false, 0, "Unknown error when trying to connect.", 1 },
        { "answer cut off after status",  cutOff(),                                           Where::service, false, false, false, 200, "Unknown error when trying to connect.", 1 },
        { "dribbled past the time limit", dribbled(),                                         Where::service, false, false, false, 200, "Unknown error when trying to connect.", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Has to come before the environment changes below: rows after "no address set" count on
        // their request reaching the service again.
        nextCase();

        if (c.where == Where::closedPort)
            setenv ("OB_STORE_URL", ("https://127.0.0.1:" + juce::String (closedPort()) + "/store").toRawUTF8(), 1);
        if (c.where == Where::noAddress)
            unsetenv ("OB_STORE_URL");
        if (c.where == Where::noTrustAnchor)
            unsetenv ("OB_STORE_CA_FILE");

        // Short limits keep the failing rows quick. At a byte every 50 ms, about 1500 / 50 = 30 of
        // the dribbled answer's 200 bytes can arrive before the time limit ends it.
        store().setTransferTimeouts (2000, 400);
        store().setRequestTimeLimit (1500);
        if (c.signedIn)
            signIn();
        // Comes after signIn(), whose own requests would otherwise stay in the record.
        service->clearRequests();
        service->script ("GET", "/store/test/answer", c.scripted);

        ApiResult result;
        const auto started = juce::Time::getMillisecondCounter();
        store().makeApiRequest (store().makeStoreUrl ("/test/answer"), false, c.requiresAuth, result.callback());
        if (c.where == Where::noAddress || c.status == -1)
            EXPECT_EQ (result.calls, 1) << "refused at once, before makeApiRequest returns";
        settle();

        EXPECT_EQ (result.calls, 1);
        EXPECT_EQ (result.success, c.success);
        EXPECT_EQ (result.status, c.status);
        EXPECT_EQ (result.error, juce::String (c.error));
        EXPECT_EQ ((int) requestsTo ("/store/test/answer").size(), c.requestsSent);
        // The signed-in 401 row was made without requiresAuth, so its 401 must be handed over
        // without a refresh.
        EXPECT_TRUE (requestsTo ("/store/api/auth/refresh").empty());
        // Far below the 10 s the dribbled answer needs, so this also proves that the limit cut it
        // short.
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 4000u);
    }
}

TEST_F (StoreRequestLayer, A401ToASignedInRequestRefreshesAndSendsItOnceMore)
{
    signIn();
    // Read now, because the refresh replaces the stored token and the first request has to be
    // compared with the old one.
    const auto firstToken = storedToken();
    service->clearRequests();

    auto unauthorised = answer (401, R"({"message":"Token has expired."})");
    // The 401 is used up after one answer; the next request to the same path then gets the 200
    // scripted after it.
    unauthorised.times = 1;
    service->script ("GET", "/store/test/private", unauthorised);
    service->script ("GET", "/store/test/private", answer (200, R"({"secret":"data"})"));

    ApiResult result;
    store().makeApiRequest (store().makeStoreUrl ("/test/private"), false, true, result.callback());
    settle();

    // The whole list is compared, so a second refresh or a third attempt would fail here as well.
    EXPECT_EQ (requestPaths(), juce::StringArray ({ "GET /store/test/private", "POST /store/api/auth/refresh", "GET /store/test/private" }).joinIntoString (" | "));
    EXPECT_EQ (result.calls, 1);
    EXPECT_TRUE (result.success);
    EXPECT_EQ (result.status, 200);
    EXPECT_EQ (result.body, R"({"secret":"data"})");

    // The second attempt carries the new token.
    const auto requests = service->getRequests();
    ASSERT_EQ (requests.size(), 3u);
    EXPECT_EQ (requests[0].headers["Authorization"], "Bearer " + firstToken);
    EXPECT_NE (requests[2].headers["Authorization"], requests[0].headers["Authorization"]);
    EXPECT_EQ (requests[2].headers["Authorization"], "Bearer " + storedToken());

    // A second 401 is handed over as it is: one refresh per request.
    service->clearRequests();
    service->clearScripts();
    // With no limit on its times this answers the repeated request too, which is how the second
    // 401 comes about. The scripts are cleared first so that the earlier 200 cannot answer
    // instead.
    service->script ("GET", "/store/test/private", answer (401, R"({"message":"Still no."})"));
    ApiResult again;
    store().makeApiRequest (store().makeStoreUrl ("/test/private"), false, true, again.callback());
    settle();
    EXPECT_EQ (requestPaths(), juce::StringArray ({ "GET /store/test/private", "POST /store/api/auth/refresh", "GET /store/test/private" }).joinIntoString (" | "));
    EXPECT_EQ (again.calls, 1);
    EXPECT_EQ (again.status, 401);
    EXPECT_EQ (again.error, "Server response: Still no.");
}

// When the refresh itself fails, the waiting request still gets its one callback, carrying the
// refresh's status and text (500) and not its own 401. The token is given up, which leaves the
// user signed out.
TEST_F (StoreRequestLayer, AFailedRefreshReachesTheRequestsCallback)
{
    signIn();
    service->script ("GET", "/store/test/private", answer (401, "{}"));
    service->script ("POST", "/store/api/auth/refresh", answer (500, R"({"message":"The token has been blacklisted"})"));

    ApiResult result;
    store().makeApiRequest (store().makeStoreUrl ("/test/private"), false, true, result.callback());
    settle();

    EXPECT_EQ (result.calls, 1);
    EXPECT_FALSE (result.success);
    EXPECT_EQ (result.status, 500);
    EXPECT_EQ (result.error, "Server response: The token has been blacklisted");
    EXPECT_FALSE (store().hasToken());
    EXPECT_FALSE (store().isUserLoggedIn());
}

TEST_F (StoreRequestLayer, RequestsAreAnsweredInTheOrderMade)
{
    auto slow = answer (200, "first");
    // Long enough for the second request to overtake the first if the two ran side by side.
    slow.delayMs = 300;
    service->script ("GET", "/store/test/a", slow);
    service->script ("GET", "/store/test/b", answer (200, "second"));

    juce::StringArray order;
    // Shared by both requests, so the array holds the bodies in the order the callbacks ran.
    auto note = [&order] (bool, int, const juce::String& body, const juce::String&, const juce::StringPairArray&) { order.add (body); };
    store().makeApiRequest (store().makeStoreUrl ("/test/a"), false, false, note);
    store().makeApiRequest (store().makeStoreUrl ("/test/b"), false, false, note);
    settle();

    EXPECT_EQ (order, juce::StringArray ({ "first", "second" }));
    EXPECT_EQ (requestPaths(), juce::StringArray ({ "GET /store/test/a", "GET /store/test/b" }).joinIntoString (" | "));
}

TEST_F (StoreRequestLayer, EveryRequestSaysAcceptAndCarriesTheBearerWhileATokenIsHeld)
{
    // The record is not cleared after this login, because its requests are checked below along
    // with the others.
    store().login ("ada@example.com", "correct horse");
    settle();
    const auto token = storedToken();
    ASSERT_TRUE (token.isNotEmpty());

    ApiResult registered;
    store().registerAccount ("grace@example.com", "Grace", "Hopper", "longenough", registered.callback());
    store().registerDeviceToken ("device-1");
    store().fetchCatalog();
    store().fetchPurchasedProducts();
    ApiResult downloadAddress;
    // Made without requiresAuth, yet it must carry the bearer header like the rest: a held token
    // is sent whether or not the request demands one.
    store().makeApiRequest (store().makeStoreUrl ("/api/products/102/download-url").withParameter ("k", store().makeRequestKey()),
                            false, false, downloadAddress.callback());
    settle();

    const auto requests = service->getRequests();
    // A lower bound, as cover loads may be in the record too; the loop passes over them.
    ASSERT_GE (requests.size(), 8u); // login, its catalogue and purchases, and the five above
    for (auto& r : requests)
    {
        if (isCoverLoad (r))
            continue;   // a plain GET of a picture
        SCOPED_TRACE ((r.method + " " + r.path).toStdString());
        EXPECT_EQ (r.headers["Accept"], "application/json");
        // The login went out before there was a token to send.
        if (r.path == "/store/api/auth/login")
            EXPECT_FALSE (r.headers.containsKey ("Authorization"));
        else
            EXPECT_TRUE (r.headers["Authorization"].startsWith ("Bearer ")) << "a token is held";
        // The token belongs in the header and must not show up in the address.
        EXPECT_FALSE (r.target.contains (token));
    }
    EXPECT_EQ (service->getDeviceTokens(), juce::StringArray ({ "device-1" }));
}

TEST_F (StoreRequestLayer, PostsSendTheFormBodyAsTheFrameworkEncodesIt)
{
    // The values hold characters that a form body must escape: a bare + would be read back as a
    // space, a bare & or = would split the field, and the last letter is two bytes of UTF-8.
    const auto url = store().makeStoreUrl ("/test/form")
                         .withParameter ("email", "a+b@example.com")
                         .withParameter ("password", juce::String (juce::CharPointer_UTF8 ("p&ss=w rd/\xc3\xa9")));
    ApiResult result;
    store().makeApiRequest (url, true, false, result.callback());
    settle();

    const auto sent = requestsTo ("/store/test/form");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].method, "POST");
    EXPECT_EQ (sent[0].target, "/store/test/form") << "parameters travel in the body";
    EXPECT_EQ (sent[0].headers["content-type"], "application/x-www-form-urlencoded");
    // getQueryString() starts with a question mark, which a form body does not have.
    EXPECT_EQ (sent[0].body, url.getQueryString().substring (1));
    // The values as the service decoded them, so the escaping is checked from both ends.
    EXPECT_EQ (sent[0].params["email"], "a+b@example.com");
    EXPECT_EQ (sent[0].params["password"], juce::String (juce::CharPointer_UTF8 ("p&ss=w rd/\xc3\xa9")));
}

TEST_F (StoreRequestLayer, ARedirectToAnotherHostGetsNeitherThePasswordNorTheToken)
{
    // "localhost" is another host than "127.0.0.1" to the client, and the
    // same service answers there.
    const auto elsewhere = "https://localhost:" + juce::String (service->getPort());
    // Each redirect answers once, so the loop over 307 and 308 can script the same path anew.
    auto redirect = [&] (const char* method, const char* from, const juce::String& to, int status)
    {
        auto a = answer (status, "");
        a.headers.set ("Location", to);
        a.times = 1;
        service->script (method, from, a);
    };
    const auto tokenAnswer = answer (200, R"({"access_token":"from-elsewhere","expires_in":86400})");
    // This address would grant a token if it were reached, so a login wrongly sent on would show
    // as a success and not pass for a failure.
    service->script ("POST", "/store/other/login", tokenAnswer);
    service->script ("POST", "/store/same/login", tokenAnswer);
    service->script ("GET", "/store/other/landed", answer (200, "landed"));

    signIn();
    service->clearRequests();

    // A GET follows, without the bearer header.
    redirect ("GET", "/store/test/moved", elsewhere + "/store/other/landed", 302);
    ApiResult moved;
    // Made with requiresAuth while signed in, so there is a bearer header to lose on the way to
    // the other host.
    store().makeApiRequest (store().makeStoreUrl ("/test/moved"), false, true, moved.callback());
    settle();
    EXPECT_EQ (moved.body, "landed");
    const auto landed = requestsTo ("/store/other/landed");
    ASSERT_EQ (landed.size(), 1u);
    // The Host header carries the port as well; only the name before the colon is compared.
    EXPECT_EQ (landed[0].headers["host"].upToFirstOccurrenceOf (":", false, false), "localhost");
    EXPECT_FALSE (landed[0].headers.containsKey ("Authorization"));

    // A sign-in sent on by 307 or 308 keeps its form body: it goes only where
    // it was addressed.
    for (auto status : { 307, 308 })
    {
        SCOPED_TRACE (status);
        events.events.clear();
        service->clearRequests();
        redirect ("POST", "/store/api/auth/login", elsewhere + "/store/other/login", status);
        store().login ("ada@example.com", "correct horse");
        settle();
        EXPECT_TRUE (requestsTo ("/store/other/login").empty());
        EXPECT_EQ (events.events, juce::StringArray ({ "loginFailed: Unknown error when trying to connect." }));
        // A failed sign-in leaves the token from the earlier signIn() in place.
        EXPECT_NE (store().getTokenExpiry(), 0);
    }

    // On the same host and port it follows.
    events.events.clear();
    // 307 keeps the method and the body, so the password must arrive a second time, at the path
    // scripted above as /store/same/login.
    redirect ("POST", "/store/api/auth/login", service->getStoreUrl() + "/same/login", 307);
    store().login ("ada@example.com", "correct horse");
    settle();
    const auto same = requestsTo ("/store/same/login");
    ASSERT_EQ (same.size(), 1u);
    EXPECT_EQ (same[0].params["password"], "correct horse");
    EXPECT_TRUE (events.events.contains ("loginSucceeded"));
}

//==============================================================================
TEST (OBStoreTransport, RedirectsStopAfterFiveAndStayOnHttps)
{
    OBStoreService service;
    juce::String error;
    ASSERT_TRUE (service.start (error)) << error;

    // Has no limit on its times, so the chain can be walked again by the second fetch.
    auto hop = [&] (const juce::String& from, const juce::String& to)
    {
        auto a = answer (302, "");
        a.headers.set ("Location", to);
        service.script ("GET", from, a);
    };
    // Builds a chain from /hop0 to /hop7, where the answer waits. Starting at /hopN takes 7 - N
    // redirects, so the starting point sets the count.
    for (int i = 0; i < 7; ++i)
        hop ("/hop" + juce::String (i), "/hop" + juce::String (i + 1));
    service.script ("GET", "/hop7", answer (200, "arrived"));
    hop ("/to-http", "http://127.0.0.1:" + juce::String (service.getPort()) + "/hop7");
    auto named = answer (200, "{}");
    named.headers.set ("X-User-Logged-In", "true");
    service.script ("GET", "/headers", named);

    auto fetch = [&] (const juce::String& path)
    {
        OBStoreTransport::Request r;
        r.url = juce::URL (service.getSiteUrl() + path);
        // The service's own certificate is the anchor; it is accepted because the address is a
        // loopback one.
        r.loopbackTrustAnchor = service.getCertificateFile();
        return OBStoreTransport::perform (r);
    };

    // From /hop2 the redirects lead through 3, 4, 5 and 6 to 7: five of them, the most that is
    // followed.
    const auto fiveHops = fetch ("/hop2");
    EXPECT_TRUE (fiveHops.completed);
    EXPECT_EQ (fiveHops.statusCode, 200);
    EXPECT_EQ (fiveHops.bodyText(), "arrived");

    EXPECT_FALSE (fetch ("/hop1").completed) << "six redirects";
    EXPECT_FALSE (fetch ("/to-http").completed) << "a redirect to http";

    const auto headers = fetch ("/headers");
    // Sent in mixed case and looked up in lower case, as header names do not depend on case.
    EXPECT_EQ (headers.headers["x-user-logged-in"], "true");

    OBStoreTransport::Request plain;
    plain.url = juce::URL ("http://127.0.0.1:" + juce::String (service.getPort()) + "/hop7");
    const auto refused = OBStoreTransport::perform (plain);
    EXPECT_FALSE (refused.statusArrived());
    EXPECT_TRUE (refused.transportError.isNotEmpty());
    // Six requests from /hop2 to /hop7, six from /hop1 to /hop6 where the sixth redirect is
    // refused, one for /to-http and one for /headers. The plain request adds none.
    EXPECT_EQ (service.getRequests().size(), 6u + 6u + 1u + 1u) << "nothing went out over http";
}

TEST (OBStoreTransport, CancellingEndsAStalledTransferQuickly)
{
    OBStoreService service;
    juce::String error;
    ASSERT_TRUE (service.start (error)) << error;
    auto a = answer (200, "");
    a.stall = true;
    service.script ("GET", "/stall", a);

    // Atomic because the launched thread sets it while perform() is still running on this one.
    std::atomic<bool> cancel { false };
    OBStoreTransport::Request r;
    r.url = juce::URL (service.getSiteUrl() + "/stall");
    r.loopbackTrustAnchor = service.getCertificateFile();
    r.shouldCancel = [&cancel] { return cancel.load(); };

    juce::Thread::launch ([&cancel] { juce::Thread::sleep (200); cancel = true; });
    const auto started = juce::Time::getMillisecondCounter();
    const auto response = OBStoreTransport::perform (r);
    EXPECT_TRUE (response.cancelled);
    EXPECT_FALSE (response.statusArrived());
    // The cancel comes after 200 ms, which leaves about 1300 ms for the transfer to notice it.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1500u);
}

TEST (OBStoreTransport, TheExtraTrustAnchorServesLoopbackHostsOnly)
{
    // All of 127.x.x.x counts as loopback, and the IPv6 address with or without brackets. A name
    // that merely begins like a loopback host does not, nor does an address with three parts or a
    // part above 255.
    const std::pair<const char*, bool> hosts[] = {
        { "127.0.0.1", true }, { "127.3.2.1", true }, { "localhost", true }, { "[::1]", true }, { "::1", true },
        { "128.0.0.1", false }, { "127.0.0.1.example.com", false }, { "localhost.example.com", false },
        { "127.0.0", false }, { "127.0.0.256", false }, { "example.com", false }, { "", false },
    };
    for (auto& [host, loopback] : hosts)
        EXPECT_EQ (OBStoreTransport::isLoopbackHost (host), loopback) << host;
}

//==============================================================================
namespace
{
    // Runs for the full time even when the queue is empty, so that a message posted late is still
    // delivered. The short sleep keeps the wait from spinning.
    void pumpMessagesFor (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (2);
    }

    // Waits up to 500 times 10 ms, or 5 s, without running the message loop. The tests below
    // depend on that: an answer posted meanwhile stays in the queue.
    bool waitForRequests (const OBStoreService& service, size_t count)
    {
        for (int i = 0; i < 500 && service.getRequests().size() < count; ++i)
            juce::Thread::sleep (10);
        return service.getRequests().size() >= count;
    }
}

TEST_F (StoreRequestLayer, ShutdownWithRequestsRunningThread)
{
    auto stall = answer (200, "{}");
    stall.stall = true;
    service->script ("GET", "/store/test/slow", stall);

    int callbacks = 0;
    auto count = [&callbacks] (bool, int, const juce::String&, const juce::String&, const juce::StringPairArray&) { ++callbacks; };
    store().makeApiRequest (store().makeStoreUrl ("/test/slow"), false, false, count);
    // These are POSTs and the stalled request is a GET, so any that got out would stand apart in
    // the record.
    for (int i = 0; i < 3; ++i)
        store().makeApiRequest (store().makeStoreUrl ("/test/queued"), true, false, count);
    // Without this wait the processor could go before the first transfer had begun, and nothing
    // would be cut off.
    ASSERT_TRUE (waitForRequests (*service, 1));

    // The processor's destructor prepares the client for shutdown first: the
    // stalled transfer is cut off and the queued requests never go out.
    const auto started = juce::Time::getMillisecondCounter();
    processor.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1000u);

    // Gives a callback that was wrongly left in the queue the chance to run before the count is
    // read.
    pumpMessagesFor (300);
    EXPECT_EQ (callbacks, 0);
    EXPECT_EQ (requestPaths(), "GET /store/test/slow");
}

TEST_F (StoreRequestLayer, AnAnswerPostedAfterTheClientWentIsDroppedThread)
{
    int callbacks = 0;
    store().makeApiRequest (store().makeStoreUrl ("/test/fast"), false, false,
                            [&callbacks] (bool, int, const juce::String&, const juce::String&, const juce::StringPairArray&) { ++callbacks; });
    ASSERT_TRUE (waitForRequests (*service, 1));
    juce::Thread::sleep (300); // the answer is posted, and waits for the message loop

    processor.reset();
    pumpMessagesFor (200);
    EXPECT_EQ (callbacks, 0);
}

// Here the client stays alive after prepareForShutdown(), so the answers must be dropped by that
// call and not by its destruction.
TEST_F (StoreRequestLayer, PrepareForShutdownDropsEveryLaterAnswer)
{
    signIn();
    events.events.clear();
    // A new token, which would bring a loginSucceeded event if the answer still got through.
    service->script ("POST", "/store/api/auth/login", answer (200, R"({"access_token":"late","expires_in":7200})"));
    store().login ("ada@example.com", "correct horse");
    int callbacks = 0;
    store().makeApiRequest (store().makeStoreUrl ("/test/fast"), false, true,
                            [&callbacks] (bool, int, const juce::String&, const juce::String&, const juce::StringPairArray&) { ++callbacks; });
    // Only two requests are made above; the count of four takes in those of signIn(), whose record
    // is not cleared here.
    ASSERT_TRUE (waitForRequests (*service, 4));
    juce::Thread::sleep (200);

    store().prepareForShutdown();
    pumpMessagesFor (300);
    EXPECT_EQ (callbacks, 0);
    // Listeners must hear as little as the callbacks. The list was cleared after signIn(), so
    // anything in it would come from the late login.
    EXPECT_TRUE (events.events.isEmpty());
}
