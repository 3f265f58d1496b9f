#pragma once

#include <JuceHeader.h>
#include <mutex>

// Keeps the store's access token between runs: one secret per store address.
//
// Where a Secret Service answers on the session bus (a desktop keyring), the
// secret is kept there through libsecret. Where there is no session bus, or
// the service does not answer within serviceTimeoutMs, the secret goes to a
// file that only the user may read ("OBStoreCredentials" in the
// application-data folder, mode 0600). The file is never followed through a
// link, is refused when another user owns it or others may read it, and is
// replaced as a whole through a temporary file. A secret found in the file
// while the Secret Service answers is moved into the service.
//
// Threads: every call may block (D-Bus, a keyring asking to be unlocked):
// call it off the message thread. Calls are serialised by the object.
class OBCredentialStore
{
public:
    enum class Backend { undecided, secretService, file };

    explicit OBCredentialStore (juce::File fileFolder);
    ~OBCredentialStore();

    // The secret for the address; empty when none is kept.
    juce::String load (const juce::String& storeAddress);
    bool save (const juce::String& storeAddress, const juce::String& secret);
    bool remove (const juce::String& storeAddress);

    // Which place is used; decided on the first call.
    Backend getBackend() const;
    juce::File getFile() const { return file; }

    static constexpr int serviceTimeoutMs = 4000;
    static constexpr const char* fileName = "OBStoreCredentials";

private:
    Backend decide();

    juce::var readFile() const;
    bool writeFile (const juce::var& entries) const;
    juce::String loadFromFile (const juce::String& address) const;
    bool saveToFile (const juce::String& address, const juce::String& secret) const;
    bool removeFromFile (const juce::String& address) const;

    const juce::File file;
    mutable std::mutex lock;
    Backend backend = Backend::undecided;

    JUCE_DECLARE_NON_COPYABLE (OBCredentialStore)
};
