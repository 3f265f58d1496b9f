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
    };

    explicit OBStoreDownloadTask (Options options);
    ~OBStoreDownloadTask() override;

    // A number that tells this task from every other one of the process,
    // also after it is gone.
    juce::int64 getSerial() const noexcept { return serial; }

    // Waits for the download to end (tests and tools).
    bool waitUntilFinished (int timeOutMs) { return finishedEvent.wait (timeOutMs); }

private:
    void run() override;

    Options options;
    juce::int64 serial;
    juce::WaitableEvent finishedEvent { true };

    JUCE_DECLARE_NON_COPYABLE (OBStoreDownloadTask)
};
