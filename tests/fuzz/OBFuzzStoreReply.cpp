// Store answers: the input is one byte choosing the answer handler (token,
// catalogue, purchases, download address), one byte choosing the status
// (200, 204, 401, 500), one byte choosing the "X-User-Logged-In" header
// (absent, "true", "false"), and the rest as the answer's body, handed to
// the store client's handler the way the request layer does. No answer may
// crash the client; a download an answer starts is cancelled at once (every
// transfer goes to a closed local proxy port, so nothing leaves the machine)
// and must report its end; covers are never fetched.
#include "OBFuzzSupport.h"
#include "processor/OBAudioProcessor.h"
#include "store/OBOnlineManager.h"
#include "store/OBStoreProduct.h"

namespace
{
    struct Ends : public OBOnlineManager::Listener
    {
        void downloadFinished (bool, const juce::String&, const juce::String&) override { ++count; }
        int count = 0;
    };

    OBAudioProcessor* processor = nullptr;
    Ends ends;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    obfuzz::initialise (true);
    setenv ("https_proxy", "http://127.0.0.1:9", 1);
    setenv ("HTTPS_PROXY", "http://127.0.0.1:9", 1);
    OBStoreProduct::setCoverFetcher ([] (const juce::String&) { return juce::MemoryBlock(); });
    processor = new OBAudioProcessor();   // lives as long as the process
    processor->stopTimer();
    processor->getOnlineManager().setTransferTimeouts (50, 50);
    processor->getOnlineManager().addListener (&ends);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 3 || size > (1 << 20))
        return -1;

    auto& store = processor->getOnlineManager();
    const int handler = data[0] % 4;
    const int status = std::array<int, 4> { 200, 204, 401, 500 } [(size_t) (data[1] % 4)];
    juce::StringPairArray headers;
    if (data[2] % 3 != 0)
        headers.set ("X-User-Logged-In", data[2] % 3 == 1 ? "true" : "false");
    const auto body = juce::String::fromUTF8 (reinterpret_cast<const char*> (data + 3), (int) size - 3);
    const bool success = status < 400;

    switch (handler)
    {
        case 0: { juce::String error; store.parseTokenResponse (body, error); break; }
        case 1: store.handleCatalogResponse (success, status, body, success ? juce::String() : body, headers); break;
        case 2: store.handlePurchasesResponse (success, status, body, success ? juce::String() : body, headers); break;
        default:
        {
            const int before = ends.count;
            store.handleDownloadUrlResponse ("1", (data[2] & 8) != 0, success, status, body, {}, headers);
            store.clearDownloads();
            if (ends.count == before)
                std::abort();   // a download that never reports its end
            break;
        }
    }

    store.waitUntilIdle (10000);
    obfuzz::runPendingMessages();

    // The next input starts from an empty list and signed out.
    store.removeProductsNotInCatalog ({});
    store.logout();
    store.waitUntilIdle (10000);
    obfuzz::runPendingMessages();
    return 0;
}
