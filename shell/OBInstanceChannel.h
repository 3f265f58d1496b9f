#pragma once

#include <JuceHeader.h>
#include <functional>

// Keeps the standalone program to one instance per user. The first instance
// listens on a Unix socket in the user's private temporary folder; a later
// launch connects, hands over its command line and ends.
//
// A message is the text's length (4 bytes, big-endian) and its UTF-8 bytes,
// answered by one byte: 1 taken, 0 refused. The listener takes a message only
// from a peer running as its own user (the kernel's record of the peer, not
// anything the peer says), only up to maxTextBytes, and only whole and valid
// UTF-8; it hands each text to the handler on the message thread. A socket
// left by an instance that crashed (nobody accepts on it) is taken over.
class OBInstanceChannel : private juce::Thread,
                          private juce::AsyncUpdater
{
public:
    static constexpr juce::uint32 maxTextBytes = 64 * 1024;
    static constexpr int timeOutMs = 3000;

    using Handler = std::function<void (const juce::String&)>;

    enum class Outcome
    {
        listening,     // this is the first instance; the channel is returned
        handedOver,    // a running instance took the text
        refused,       // a running instance refused it (or it is too long)
        failed         // no channel could be made or used
    };

    struct Start
    {
        Outcome outcome = Outcome::failed;
        std::unique_ptr<OBInstanceChannel> channel;   // set when listening
        juce::String error;
    };

    // Under a lock on the folder (two launches at once cannot both listen):
    // hands the text to the instance listening in the folder, or, when there
    // is none, listens there. The handler runs on the message thread.
    static Start startOrHandOver (const juce::File& folder, const juce::String& text, Handler handler);

    // The text to a running instance only; listening is not attempted.
    static Outcome handOver (const juce::File& folder, const juce::String& text, juce::String* error = nullptr);

    // The folder's socket, and its lock.
    static juce::File getSocketFile (const juce::File& folder);

    ~OBInstanceChannel() override;

    // For tests: the number of messages refused so far.
    int getNumRefused() const noexcept { return numRefused.load(); }

private:
    OBInstanceChannel (int listeningSocket, const juce::File& socketFile, Handler);

    void run() override;
    void handleAsyncUpdate() override;
    void serve (int connection);

    int listener = -1;
    juce::File socketFile;
    juce::uint64 boundDevice = 0, boundInode = 0;
    Handler handler;
    juce::CriticalSection pendingLock;
    juce::StringArray pending;
    std::atomic<int> numRefused { 0 };

    JUCE_DECLARE_NON_COPYABLE (OBInstanceChannel)
};
