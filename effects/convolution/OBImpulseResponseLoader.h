#pragma once

#include <JuceHeader.h>
#include <deque>
#include <functional>
#include <memory>

// An impulse response as read from its file.
struct OBImpulseResponse
{
    juce::AudioBuffer<float> samples;
    int sampleRate = 0;
};

// Reads impulse-response files for the convolution effects of the process,
// off the audio thread. Its thread pool's threads are named "Pool"; a file is
// read once and kept while it is in use or among the last few read, and read
// again when its size or modification time changes. Shared by every effect
// through juce::SharedResourcePointer.
//
// The loader goes with the last effect (any thread that destroys one): the
// jobs still queued are dropped, and a thread still in its job, or one the
// system has not even started yet, is waited for however long it takes. A
// pool thread is never killed: one killed in the middle of its job, or
// before it ever ran, takes the host down with it.
class OBImpulseResponseLoader
{
public:
    OBImpulseResponseLoader();
    ~OBImpulseResponseLoader();

    enum class Status { loaded, missing, unreadable };

    struct Result
    {
        Status status = Status::missing;
        std::shared_ptr<const OBImpulseResponse> response;   // set when loaded
    };

    // Reads (or finds in the cache) the file. Touches the disk: never call it
    // on the audio thread.
    Result read (const juce::String& path);

    // Queues a read on the pool, so a later read() of the same file finds it
    // ready (for whoever learns of an impulse file before an effect needs it).
    void preload (const juce::String& path);

    // Runs a job on the pool.
    void run (std::function<void()> job);

    static constexpr int numThreads = 2;
    static constexpr int numKept = 8;

private:
    struct Entry
    {
        juce::String path;
        juce::int64 size = 0;
        juce::Time modified;
        std::shared_ptr<const OBImpulseResponse> response;
    };

    struct Worker;
    std::function<void()> takeJob();

    juce::AudioFormatManager formats;
    juce::CriticalSection cacheLock;
    std::vector<Entry> recent;   // most recently used last

    juce::CriticalSection jobLock;
    std::deque<std::function<void()>> jobs;   // under jobLock, the oldest first
    juce::WaitableEvent jobAdded;
    juce::OwnedArray<juce::Thread> workers;
};
