#pragma once

#include <JuceHeader.h>
#include <memory>

// A small store web service and product web site over HTTPS, for tests and
// for running the program against a store of our own.
//
// It binds 127.0.0.1 on a free port, makes a fresh self-signed certificate
// (for 127.0.0.1 and localhost) when it starts, and keeps all its state in
// memory: accounts, tokens, single-use sign-in codes, purchases, device
// tokens, and a catalogue with covers and library archives generated at
// start. The catalogue: 101 "Rain Piano" (free), 102 "Glass Strings" (paid;
// the demo account owns it), 103 "Patron Pads" (patrons only), 104 "Iron
// Bells" (paid, owned by nobody) and 105 "Tape Choir" (free, 1.2.0), which
// gets a release 1.3.0 the first time its archive is downloaded, so that an
// update can be tried. Each archive holds one library folder named after the
// product with "OBLibraryInfo.xml", a preset, a cover and a short WAV. The store's paths lie under "/store"; the site's pages, the
// versions document and the auto-login route lie at the root.
//
// Options add a large generated catalogue and a slow network (a delay
// before every answer, a body that trickles in).
//
// Tests may script the answer of any path (status, headers, body, a delay,
// a stall that never answers, an answer held until the test lets it go, an
// answer cut off after its headers, or a body sent a byte at a time) and
// read back every request the service received.
//
// Threads: every function may be called from any thread; requests are
// answered on the service's own threads.
class OBStoreService
{
public:
    struct Options
    {
        juce::String requestKey;            // the secret part of the hourly key "k"
        juce::File folder;                  // where the certificate is written; a temporary folder when empty
        int port = 0;                       // 0: any free port
        int tokenLifetimeSeconds = 86400;
        juce::String latestVersion = OB_PRODUCT_VERSION;

        // A large catalogue: this many generated products after the five
        // (ids from 1001 on, every seventh title and description long,
        // every thirteenth cover not a picture and every nineteenth cover
        // missing). Their covers and archives are made when first asked for.
        int generatedProducts = 0;

        // A slow network, for every built-in answer: a wait before it, and
        // its body sent at most this many bytes a second (0: at once).
        int requestDelayMs = 0;
        int trickleBytesPerSecond = 0;
    };

    // A scripted answer; `times` answers are given (-1: every request).
    struct Answer
    {
        int status = 200;
        juce::StringPairArray headers;
        juce::String body;
        juce::MemoryBlock data;             // a binary body; used instead of `body` when not empty
        int delayMs = 0;
        bool stall = false;                 // never answers (until the service stops)
        bool drop = false;                  // sends status and headers, then closes the connection
        int dribbleMs = 0;                  // sends the body one byte at a time, this far apart
        juce::String hold;                  // when set, waits until release (hold) (or the service stops), then answers
        int times = -1;
    };

    struct Recorded
    {
        juce::String method;
        juce::String path;                  // without the query
        juce::String target;                // the path with its query, as sent
        juce::StringPairArray headers;      // keys ignore case
        juce::String body;
        juce::StringPairArray params;       // query and form parameters
    };

    OBStoreService();
    explicit OBStoreService (Options options);
    ~OBStoreService();

    // Starts listening; false with the reason when that fails.
    bool start (juce::String& error);
    void stop();
    bool isRunning() const;

    int getPort() const;
    juce::String getSiteUrl() const;        // "https://127.0.0.1:<port>"
    juce::String getStoreUrl() const;       // the site address + "/store"
    juce::File getCertificateFile() const;  // PEM of the service's certificate

    // Scripting and the record of requests. Paths are full paths ("/store/api/auth/login").
    void script (const juce::String& method, const juce::String& path, const Answer& answer);
    void clearScripts();
    std::vector<Recorded> getRequests() const;
    void clearRequests();

    // Lets the answers held under this name go: those waiting, and any that
    // come later (a release is never missed by a request that arrives after it).
    void release (const juce::String& hold);

    // The built-in store's state.
    void addAccount (const juce::String& email, const juce::String& password,
                     const juce::String& firstName = {}, const juce::String& lastName = {});
    juce::String issueToken (const juce::String& email, int lifetimeSeconds);
    void setPurchases (const juce::String& email, const juce::StringArray& productIds, bool isPatron);
    bool isTokenValid (const juce::String& token) const;

    // A new release of a product: its catalogue version, and the version in
    // its archive's library information. False for an unknown id.
    bool setProductVersion (const juce::String& productId, const juce::String& version);
    juce::String getProductVersion (const juce::String& productId) const;

    // The generated archive of a product (what "/store/downloads/<id>.zip" serves).
    juce::MemoryBlock getProductArchive (const juce::String& productId) const;
    juce::StringArray getDeviceTokens() const;

    // The hourly key "k": lower-case hex MD5 of the key followed by ":" and
    // the number of whole hours since 1970 (UTC). The service accepts the
    // current hour and the one before.
    static juce::String requestKeyFor (const juce::String& key, juce::int64 millisecondsSinceEpoch);

    struct Impl;

private:
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (OBStoreService)
};
