#pragma once

#include <JuceHeader.h>
#include "engine/OBSampleFileHost.h"

// One sample file on disk, opened once and shared by every sound whose `path`
// names it (the cache hands out one object per path text).
//
// Reference counted: the cache, every sound bound to the file and, through
// its sound, every voice playing it hold a reference, so removing a sample
// from the preset while its note still sounds leaves the file alive until
// the last user lets go.
//
// Threads: open() runs on the thread that binds a sound (the loading thread,
// or the message thread when `path` is edited) and tells the listeners on
// that thread. Reads come from the loading thread and the streaming threads;
// each holds the file lock for its whole duration. The audio thread does not
// read files; it reads the in-memory data directly.
//
// Locks: the file lock guards the readers, the fields they set and the memory
// data. The listener lock guards the listener list and is never taken while
// the file lock is held. Order: a sound's lock, then the file lock.
class OBWaveCacheFile : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<OBWaveCacheFile>;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void waveFileLoaded (OBWaveCacheFile&) {}
    };

    // In memory mode a sample holds at most this many seconds; frames past
    // it never play.
    static constexpr int maxSecondsInMemory = 100;

    // Zero frames kept after the end of the in-memory data, so that the
    // interpolation of the last frames reads silence.
    static constexpr int memoryGuardFrames = 4;

    OBWaveCacheFile (OBSampleFileHost& host, const juce::String& pathText);
    ~OBWaveCacheFile() override;

    // Finds the file under the host's preset folder, sample folder and the
    // current preset file's folder, in that order, and opens the first that
    // reads; only when none holds it as named, the one file in them that
    // matches ignoring letter case (OBFileNameCase). True at once when already open. On success the base folder that
    // worked is reported to the host and the listeners are told.
    bool open();

    // Makes a reader for one candidate path, chosen by the extension (".wav",
    // ".aif", ".aiff", ".flac", any letter case); the reader checks the header.
    // When missing is given it tells whether the path leads to no readable
    // regular file (as opposed to one that does not read as a sample).
    bool openReader (const juce::File& file, bool* missing = nullptr);

    // Reads count frames from the given file frame into the destination at
    // the offset: a two-channel destination gets the first two channels (a
    // mono file fills both), integer formats are scaled to -1..1, frames
    // outside the file read as zeros. Without a reader the whole destination
    // is cleared.
    void readSamples (juce::AudioBuffer<float>& destination, int destinationOffset,
                      int count, juce::int64 position);

    // Holds the first maxSecondsInMemory seconds (at most two channels) in
    // memory; the file's length is cut to what is held and stays cut until
    // the file object is made anew. Once per file. Throws LoadingError when
    // the memory cannot be had.
    void loadIntoMemory();

    // Drops the in-memory data; the length stays as loadIntoMemory left it.
    void releaseMemory();

    //==============================================================================
    const juce::String& getPath() const noexcept  { return path; }
    juce::String getResolvedPath() const;
    juce::String getFileName() const;

    // Why the last open() failed (empty after a success).
    juce::String getOpenError() const;

    bool isOpened() const noexcept          { return opened.load(); }
    bool isReady() const noexcept           { return ready.load(); }
    bool isInMemory() const noexcept        { return inMemory.load(); }

    double getSampleRate() const noexcept   { return sampleRate.load(); }
    int getNumChannels() const noexcept     { return numChannels.load(); }
    int getLength() const noexcept          { return length.load(); }
    int getLoopStart() const noexcept       { return loopStart.load(); }
    int getLoopEnd() const noexcept         { return loopEnd.load(); }

    // The frames a reader can deliver (not cut by loadIntoMemory).
    juce::int64 getReaderLength() const noexcept { return readerLength.load(); }

    // min (channels, 2) x (length + guard) frames while in memory, else null.
    // Valid until releaseMemory or destruction: whoever releases the memory
    // must first stop the voices that read it.
    const juce::AudioBuffer<float>* getMemoryData() const noexcept { return memoryView.load (std::memory_order_acquire); }

    // Bytes of sample data held in memory (0 when not in memory).
    juce::int64 getMemoryUsage() const;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    juce::CriticalSection& getLock() noexcept { return fileLock; }

private:
    void readMetadata (const juce::AudioFormatReader& reader);

    // True once the open file has been written to since it was opened
    // (reported once); under the file lock.
    bool changedOnDisk (juce::AudioFormatReader& reader);
    void notifyListeners();
    static void report (const char* format, const juce::String& fullPath);

    std::atomic<bool> ready { false };

    juce::CriticalSection listenerLock;
    juce::ListenerList<Listener> listeners;

    OBSampleFileHost& host;
    mutable juce::CriticalSection fileLock;

    // What the audio thread reads of memoryData: published once the frames
    // are written, withdrawn before they are freed. (Beside what a player
    // reads with it every block.)
    std::atomic<const juce::AudioBuffer<float>*> memoryView { nullptr };
    std::atomic<bool> opened { false };
    std::atomic<int> numChannels { 0 };
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> length { 0 };
    std::atomic<juce::int64> readerLength { 0 };
    std::atomic<int> loopStart { 0 }, loopEnd { 0 };
    std::atomic<bool> inMemory { false };

    const juce::String path;
    juce::String resolvedPath;   // guarded by the file lock
    juce::String openError;      // guarded by the file lock

    std::unique_ptr<juce::AudioFormatReader> reader;
    bool changed = false;   // guarded by the file lock
    std::unique_ptr<juce::AudioBuffer<float>> memoryData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBWaveCacheFile)
};
