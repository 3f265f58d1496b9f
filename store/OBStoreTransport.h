#pragma once

#include <JuceHeader.h>
#include <functional>

// The one HTTPS transfer of the store client, on libcurl.
//
// Every store request, download and cover load goes through perform(): https
// only (also after a redirect), at most five redirects (a POST's only to the
// scheme, host and port it was addressed to), a connection time-out
// and a stall limit (no byte received for that long ends the transfer), a
// limit on the whole transfer (an answer sent a byte at a time never stalls),
// and a cancel test that is asked every few tens of milliseconds.
//
// Trust: the system's certificate store. A request may name one extra trust
// anchor (a PEM file); it is used only when the address's host is a loopback
// address (127.x.x.x, ::1 or localhost), and it is then the only anchor of
// that transfer. The system store itself is never changed.
//
// The body of a POST is the URL's parameters, form-encoded the way the
// framework's own streams do it, with "Content-Type:
// application/x-www-form-urlencoded" unless the extra headers name a content
// type; a GET carries them in its query string.
//
// Threads: perform() blocks its caller and may run on any thread except the
// message thread; the callbacks run on the calling thread.
class OBStoreTransport
{
public:
    struct Request
    {
        // Set from another address by construction, `url = juce::URL (other)`:
        // the framework's URL copy assignment copies the empty post data with
        // memcpy from a null pointer, which is undefined even for no bytes.
        juce::URL url;
        bool usePost = false;
        juce::String extraHeaders;          // "Name: value" lines, "\n" or "\r\n" apart
        int connectTimeoutMs = defaultConnectTimeoutMs;
        int stallTimeoutMs = defaultStallTimeoutMs;
        int timeLimitMs = defaultTimeLimitMs;  // the whole transfer; 0: none
        std::function<bool()> shouldCancel;  // looked at every few tens of milliseconds
        juce::File loopbackTrustAnchor;     // used for loopback hosts only

        // Optional: receives the body instead of Response::body (return false
        // to stop the transfer), and the progress in bytes (total -1 when the
        // answer names no length). The body of an answer with a status of 400
        // or above reaches neither: it is dropped.
        std::function<bool (const void* data, size_t size)> bodyWriter;
        std::function<void (juce::int64 received, juce::int64 total)> progress;
    };

    struct Response
    {
        int statusCode = 0;                 // 0: no HTTP status arrived
        juce::MemoryBlock body;
        juce::StringPairArray headers;      // of the last answer; keys ignore case
        bool completed = false;             // the whole answer arrived
        bool cancelled = false;             // stopped through shouldCancel
        bool timedOut = false;              // the connection time-out or the stall limit
        juce::String transportError;        // libcurl's description, empty when completed

        bool statusArrived() const noexcept { return statusCode > 0; }
        juce::String bodyText() const { return body.toString(); }
    };

    static Response perform (const Request& request);

    static bool isLoopbackHost (const juce::String& host);

    // The extra trust anchor named by OB_STORE_CA_FILE (an absolute path), or
    // an empty file.
    static juce::File getConfiguredTrustAnchor();

    // The form body (or query) of the URL's parameters, without the leading "?".
    static juce::String encodeParameters (const juce::URL& url);

    static constexpr int defaultConnectTimeoutMs = 10000;
    static constexpr int defaultStallTimeoutMs = 30000;
    static constexpr int defaultTimeLimitMs = 120000;
    static constexpr int maxRedirects = 5;

private:
    OBStoreTransport() = delete;
};
