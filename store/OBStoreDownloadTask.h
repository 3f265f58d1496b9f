#pragma once

#include <JuceHeader.h>
#include <atomic>

// One download of the store: a framework download task that runs on its own
// thread over the store's transport (https only, time-outs, at most five
// redirects, the loopback trust anchor), writing the answer body into its
// target file. An answer with a status of 400 or above is a failure and its
// body is not kept. The listener hears progress and the end on the task's
// thread, as from the framework's own tasks.
//
// Destroying the task stops the transfer and waits for the thread; it must
// not be destroyed while a lock is held that the listener's calls take.
class OBStoreDownloadTask : public juce::URL::DownloadTask,
                            private juce::Thread
{
public:
    struct Options
    {
        juce::URL url;   // set by construction, as OBStoreTransport::Request::url
        juce::File target;
        juce::URL::DownloadTaskListener* listener = nullptr;
        juce::File loopbackTrustAnchor;
        int connectTimeoutMs = 10000;
        int stallTimeoutMs = 30000;
        // Reads what arrived once more for its SHA-256 (getChecksum), here
        // on the download's thread: a library of hundreds of megabytes takes
        // seconds, which the message thread would spend frozen.
        bool computeChecksum = false;
    };

    explicit OBStoreDownloadTask (Options options);
    ~OBStoreDownloadTask() override;

    // A number that tells this task from every other one of the process,
    // also after it is gone.
    juce::int64 getSerial() const noexcept { return serial; }

    // What ended a download that failed, for the message the user reads.
    enum class Failure
    {
        none,          // it did not fail, or the answer's status says why (400 or above)
        noConnection,  // no answer came: the server could not be reached
        timedOut,      // the connection time-out or the stall limit
        cutOff,        // the connection closed before the whole file arrived
        notWritten,    // the file could not be written
        diskFull       // ... and its disk had no room left
    };

    // Set once finished; read it after the listener's finished() call.
    Failure getFailure() const noexcept { return failure.load(); }

    // The downloaded file's SHA-256 in lower-case hexadecimal, when asked for
    // and the download succeeded; empty when the task was stopped while it
    // read. Set before the listener's finished() call.
    juce::String getChecksum() const { return checksum; }

    // Waits for the download to end (tests and tools).
    bool waitUntilFinished (int timeOutMs) { return finishedEvent.wait (timeOutMs); }

private:
    void run() override;

    Options options;
    juce::int64 serial;
    juce::WaitableEvent finishedEvent { true };
    std::atomic<Failure> failure { Failure::none };
    juce::String checksum;

    JUCE_DECLARE_NON_COPYABLE (OBStoreDownloadTask)
};
