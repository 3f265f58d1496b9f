/*
 * Performs one https request at a time for its caller, blocking until it ends. perform checks the
 * address, sets up a libcurl handle and drives it in a loop that also watches for cancelling and
 * for silence. While the loop runs, libcurl calls back on the same thread: readHeader collects the
 * headers, writeBody passes on the body, and checkRequestOrigin can stop a request before it is
 * sent. They share one TransferState, from which perform works out the result after the loop.
 */
#include "store/OBStoreTransport.h"
#include "model/OBAsciiCase.h"

#include <curl/curl.h>
#include <mutex>

namespace
{
    void initialiseCurlOnce()
    {
        // Transfers may start on several threads at once; call_once makes the others wait until
        // libcurl's global state is ready.
        static std::once_flag once;
        std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
    }

    struct CurlUrlParts
    {
        juce::String scheme, host, port;
        bool valid = false;

        // Scheme, host and port: where a request goes.
        juce::String origin() const { return scheme + "://" + OBAsciiCase::toLower (host) + ":" + port; }
    };

    // Uses libcurl's own parser, so the host that is checked is the host libcurl will connect to.
    // On any failure valid stays false, which callers must test before using the parts.
    CurlUrlParts parseAddress (const juce::String& address)
    {
        CurlUrlParts parts;
        auto* handle = curl_url();
        if (handle == nullptr)
            return parts;
        if (curl_url_set (handle, CURLUPART_URL, address.toRawUTF8(), 0) == CURLUE_OK)
        {
            // Null from the start, because a failed call below skips the later ones and all three
            // are still passed to curl_free.
            char* scheme = nullptr;
            char* host = nullptr;
            char* port = nullptr;
            if (curl_url_get (handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK
                && curl_url_get (handle, CURLUPART_HOST, &host, 0) == CURLUE_OK
                && curl_url_get (handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
            {
                parts.scheme = juce::String (scheme).toLowerCase();
                parts.host = juce::String (host);
                parts.port = juce::String (port);
                parts.valid = true;
            }
            curl_free (scheme);
            curl_free (host);
            curl_free (port);
        }
        curl_url_cleanup (handle);
        return parts;
    }

    // What one transfer's callbacks share.
    struct TransferState
    {
        const OBStoreTransport::Request& request;
        OBStoreTransport::Response& response;
        // Writes straight into the response's body. It is built from response, which must
        // therefore stay declared above it.
        juce::MemoryOutputStream bodyStream { response.body, false };
        juce::int64 received = 0;
        // -1 stands for an unknown length, until the answer names one.
        juce::int64 expected = -1;
        // The counter wraps after some 49 days; the unsigned subtraction in perform still gives
        // the right distance across the wrap.
        juce::uint32 lastActivity = juce::Time::getMillisecondCounter();
        bool writerRefused = false;
        CURL* easy = nullptr;
        juce::String origin;                // of the address asked for
        bool leftOrigin = false;            // a POST's redirect led to another origin

        explicit TransferState (const OBStoreTransport::Request& r, OBStoreTransport::Response& out)
            : request (r), response (out) {}

        void touch() { lastActivity = juce::Time::getMillisecondCounter(); }
    };

    // Takes one piece of the body. Returning anything but the number of bytes offered makes
    // libcurl end the transfer, so a dropped piece must still be reported as taken.
    size_t writeBody (char* data, size_t size, size_t count, void* user)
    {
        auto& state = *static_cast<TransferState*> (user);
        const auto bytes = size * count;
        state.touch();

        if (state.request.bodyWriter != nullptr)
        {
            // An error page is not what the writer waits for: it is read and
            // dropped, and is no progress.
            long status = 0;
            curl_easy_getinfo (state.easy, CURLINFO_RESPONSE_CODE, &status);
            if (status >= 400)
                return bytes;
            if (! state.request.bodyWriter (data, bytes))
            {
                // Tells the caller's refusal apart from other write errors when perform chooses
                // its message.
                state.writerRefused = true;
                return 0;
            }
        }
        else
        {
            // Without a writer the body is kept whatever the status, so the caller can read what
            // an error answer says.
            state.bodyStream.write (data, bytes);
        }

        state.received += (juce::int64) bytes;
        if (state.request.progress != nullptr)
            state.request.progress (state.received, state.expected);
        return bytes;
    }

    // libcurl hands over one whole header line per call, including the status line and the blank
    // line that ends the headers.
    size_t readHeader (char* data, size_t size, size_t count, void* user)
    {
        auto& state = *static_cast<TransferState*> (user);
        const auto bytes = size * count;
        state.touch();

        const auto line = juce::String::fromUTF8 (data, (int) bytes).trimEnd();

        // A status line begins each answer, also each redirect's: only the
        // headers of the last answer are kept.
        if (line.startsWithIgnoreCase ("HTTP/"))
        {
            state.response.headers.clear();
            state.expected = -1;
            return bytes;
        }

        // Leaves out the blank last line and any line without a name before the colon.
        const auto colon = line.indexOfChar (':');
        if (colon <= 0)
            return bytes;

        const auto key = line.substring (0, colon).trim();
        const auto value = line.substring (colon + 1).trim();
        auto& headers = state.response.headers;
        // A header sent twice is joined instead of replaced: "a" and then "b" are kept as "a,b".
        const auto previous = headers[key];
        headers.set (key, previous.isEmpty() ? value : previous + "," + value);

        if (key.equalsIgnoreCase ("Content-Length"))
            state.expected = value.getLargeIntValue();
        return bytes;
    }

    // Before each request of the transfer, the first and every redirect's. A
    // 307 or 308 sends the form body on unchanged, and libcurl keeps only the
    // bearer header (and cookies) to the first host: a POST, which carries
    // the password of a sign-in, goes nowhere but where it was addressed.
    int checkRequestOrigin (void* user, char*, char*, int, int)
    {
        auto& state = *static_cast<TransferState*> (user);
        // Other requests may follow a redirect to a different host; the protocol settings in
        // perform still hold them to https.
        if (! state.request.usePost)
            return CURL_PREREQFUNC_OK;

        char* current = nullptr;
        // On a redirect this is already the new address, not the one first asked for.
        curl_easy_getinfo (state.easy, CURLINFO_EFFECTIVE_URL, &current);
        const auto parts = parseAddress (juce::String (current != nullptr ? current : ""));
        // An address that cannot be parsed is refused like a foreign one. A redirect to another
        // path of the same origin passes, one to another port does not.
        if (parts.valid && parts.origin() == state.origin)
            return CURL_PREREQFUNC_OK;

        // libcurl reports this abort with the same code that perform uses for cancelling, so the
        // flag is what tells them apart.
        state.leftOrigin = true;
        return CURL_PREREQFUNC_ABORT;
    }

    // The list belongs to the caller, who must keep it until the transfer is over and then free
    // it. libcurl copies each line, so the temporary strings may go.
    curl_slist* buildHeaderList (const OBStoreTransport::Request& request)
    {
        curl_slist* list = nullptr;
        bool hasContentType = false;

        for (auto line : juce::StringArray::fromLines (request.extraHeaders))
        {
            line = line.trim();
            if (line.isEmpty())
                continue;
            // A content type given by the caller wins; the form type below is added just when a
            // POST has none.
            hasContentType = hasContentType || line.startsWithIgnoreCase ("Content-Type:");
            list = curl_slist_append (list, line.toRawUTF8());
        }

        if (request.usePost && ! hasContentType)
            list = curl_slist_append (list, "Content-Type: application/x-www-form-urlencoded");

        // Small form bodies go at once, without waiting for a 100-continue.
        list = curl_slist_append (list, "Expect:");
        return list;
    }
}

bool OBStoreTransport::isLoopbackHost (const juce::String& hostIn)
{
    auto host = OBAsciiCase::toLower (hostIn.trim());
    // An IPv6 host may come in brackets, as in [::1].
    if (host.startsWithChar ('[') && host.endsWithChar (']'))
        host = host.substring (1, host.length() - 1);

    if (host == "localhost" || host == "::1")
        return true;

    const auto parts = juce::StringArray::fromTokens (host, ".", "");
    if (parts.size() != 4 || parts[0] != "127")
        return false;
    // The length is checked before the value, so a long run of digits cannot wrap round into the
    // range up to 255.
    for (auto& p : parts)
        if (p.isEmpty() || ! p.containsOnly ("0123456789") || p.length() > 3 || p.getIntValue() > 255)
            return false;
    return true;
}

juce::File OBStoreTransport::getConfiguredTrustAnchor()
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("OB_STORE_CA_FILE", {}).trim();
    // A relative path is ignored, as it would depend on the process's working directory.
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

juce::String OBStoreTransport::encodeParameters (const juce::URL& url)
{
    if (url.getParameterNames().isEmpty())
        return {};
    // The query string begins with "?", which a form body must not have; the anchor is removed
    // first so that it does not end up in the last value. Two parameters give a=1&b=2.
    return url.withAnchor ({}).getQueryString().substring (1);
}

OBStoreTransport::Response OBStoreTransport::perform (const Request& request)
{
    initialiseCurlOnce();
    Response response;

    // A POST sends its parameters in the body, so they are left out of the address; any other
    // request carries them in its query.
    const auto address = request.usePost ? request.url.toString (false) : request.url.toString (true);
    const auto parts = parseAddress (address);
    // Refused before any handle exists, so nothing has to be released on this path.
    if (! parts.valid || parts.scheme != "https")
    {
        response.transportError = "Only https addresses are fetched";
        return response;
    }

    auto* easy = curl_easy_init();
    auto* multi = curl_multi_init();
    if (easy == nullptr || multi == nullptr)
    {
        // One of the two may have been created and must still be released.
        if (easy != nullptr) curl_easy_cleanup (easy);
        if (multi != nullptr) curl_multi_cleanup (multi);
        response.transportError = "Unable to start a transfer";
        return response;
    }

    // libcurl holds a plain pointer to this until the handle is cleaned up, so it must live
    // through the whole loop.
    TransferState state (request, response);
    state.easy = easy;
    state.origin = parts.origin();
    auto* headerList = buildHeaderList (request);
    // Must outlive the transfer: libcurl keeps the pointer to the form body and makes no copy.
    const auto postBody = request.usePost ? encodeParameters (request.url) : juce::String();
    const auto anchor = request.loopbackTrustAnchor.getFullPathName();

    curl_easy_setopt (easy, CURLOPT_URL, address.toRawUTF8());
    curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "https");
    // Set apart from the first address, so that a redirect cannot lead down to plain http.
    curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt (easy, CURLOPT_MAXREDIRS, (long) maxRedirects);
    // Keeps libcurl from using signals for its time-outs, which would disturb a process with
    // several threads.
    curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
    // At least 1, because libcurl takes 0 as its own default time-out.
    curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) juce::jmax (1, request.connectTimeoutMs));
    // With 0 or less the whole transfer has no limit, and just the connection time-out and the
    // stall limit can end it.
    if (request.timeLimitMs > 0)
        curl_easy_setopt (easy, CURLOPT_TIMEOUT_MS, (long) request.timeLimitMs);
    curl_easy_setopt (easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt (easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt (easy, CURLOPT_ACCEPT_ENCODING, "");
    // Cookies live for this one transfer only: a redirect that sets one gets it back.
    curl_easy_setopt (easy, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt (easy, CURLOPT_USERAGENT, "Ombrellophone/" OB_PRODUCT_VERSION);
    curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headerList);
    curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt (easy, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt (easy, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt (easy, CURLOPT_PREREQFUNCTION, checkRequestOrigin);
    curl_easy_setopt (easy, CURLOPT_PREREQDATA, &state);

    if (request.usePost)
    {
        curl_easy_setopt (easy, CURLOPT_POST, 1L);
        curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE, (long) postBody.getNumBytesAsUTF8());
        curl_easy_setopt (easy, CURLOPT_POSTFIELDS, postBody.toRawUTF8());
    }

    // The extra certificate file replaces libcurl's usual one, so it is set just when the address
    // asked for names this machine; for any other host the setting is ignored.
    if (anchor.isNotEmpty() && request.loopbackTrustAnchor.existsAsFile() && isLoopbackHost (parts.host))
        curl_easy_setopt (easy, CURLOPT_CAINFO, anchor.toRawUTF8());

    curl_multi_add_handle (multi, easy);

    CURLcode result = CURLE_OK;
    bool finished = false;
    bool connectionStood = false;
    while (! finished)
    {
        int running = 0;
        // Does what can be done without waiting; the callbacks run inside this call.
        if (curl_multi_perform (multi, &running) != CURLM_OK)
        {
            result = CURLE_FAILED_INIT;
            break;
        }

        int queued = 0;
        while (auto* message = curl_multi_info_read (multi, &queued))
        {
            if (message->msg == CURLMSG_DONE)
            {
                // The handle's own result is found in this message alone; curl_multi_perform
                // reports just errors of the multi handle.
                result = message->data.result;
                finished = true;
            }
        }
        if (finished || running == 0)
            break;

        // Asked once per round, so a cancel is noticed within about 25 ms unless a callback takes
        // longer.
        if (request.shouldCancel != nullptr && request.shouldCancel())
        {
            response.cancelled = true;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }

        // The connection phase (TCP and TLS) has libcurl's own time-out; from
        // the moment the connection stands, silence longer than the stall
        // limit ends the transfer.
        if (! connectionStood)
        {
            // Stays 0 until the TLS handshake is done. Touching the clock at that moment keeps the
            // connection phase out of the stall count: with a stall limit of 5 seconds, a
            // connection that took 8 is not ended for it.
            curl_off_t connectedAfter = 0;
            curl_easy_getinfo (easy, CURLINFO_APPCONNECT_TIME_T, &connectedAfter);
            if (connectedAfter > 0)
            {
                connectionStood = true;
                state.touch();
            }
        }
        else if ((int) (juce::Time::getMillisecondCounter() - state.lastActivity) > juce::jmax (1, request.stallTimeoutMs))
        {
            response.timedOut = true;
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }

        // Returns early when the socket has something to do; the 25 ms just bound the wait, so
        // that cancelling and stalling are still checked on a silent connection.
        curl_multi_poll (multi, nullptr, 0, 25, nullptr);
    }

    // Stays 0 when no answer came.
    long status = 0;
    curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);
    response.statusCode = (int) status;
    // Says that the transfer ran to its end, not that the server agreed: a 404 with its whole page
    // is completed, so callers must look at statusCode too.
    response.completed = finished && result == CURLE_OK && ! state.writerRefused;
    // Also covers libcurl's own limits, the connection time-out and the time limit for the whole
    // transfer.
    if (result == CURLE_OPERATION_TIMEDOUT)
        response.timedOut = true;
    // The particular reasons come before libcurl's text, which would name just a general abort or
    // write error for them.
    if (! response.completed)
        response.transportError = response.cancelled ? juce::String ("Cancelled")
                                : state.writerRefused ? juce::String ("The body could not be written")
                                : state.leftOrigin ? juce::String ("A form is not sent on to another host")
                                : juce::String (curl_easy_strerror (result));

    // The order matters: the easy handle leaves the multi handle before either is cleaned up, and
    // the header list is freed after the handle that uses it.
    curl_multi_remove_handle (multi, easy);
    curl_easy_cleanup (easy);
    curl_multi_cleanup (multi);
    curl_slist_free_all (headerList);
    // The stream reserves more room than it fills; flushing cuts the body to the bytes that were
    // written.
    state.bodyStream.flush();
    return response;
}
