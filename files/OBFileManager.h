#pragma once

#include <JuceHeader.h>

class OBAudioProcessor;
class OBApplicationProperties;
class OBDatabase;

// The file manager's load state. The loading thread writes the counters and
// flags while the message thread and the audio road read them: every field
// read across threads is an atomic.
struct OBLoadingProgress
{
    enum Status { idle = 0, readingDocument = 1, failed = 5, loadingSamples = 11, complete = 12 };

    void reset();

    juce::Value presetLoaded { juce::var (false) };
    std::atomic<int> sampleLibraryLocationStatus { 0 };
    std::atomic<int> status { idle };
    std::atomic<bool> verified { false };
    std::atomic<bool> dialogsShown { false };
    std::atomic<bool> sampleFolderUnresolved { false };
    std::atomic<bool> cancelRequested { false };
    std::atomic<juce::uint32> total { 0 };
    std::atomic<int> loaded { 0 };
    std::atomic<double> fraction { 0.0 };
    std::atomic<int> loadOrigin { 1 };

    // A document is being read into the state and its samples are loading;
    // while set, the processor's audio road outputs silence.
    std::atomic<bool> reading { false };

    // Messages about the preset being loaded, in order, for the loading
    // dialog. The loading thread appends while the message thread reads, so
    // the list is guarded by its own lock.
    struct LoadMessage
    {
        juce::String text;
        bool isError = true;
    };

    void addMessage (const juce::String& text, bool isError);
    juce::Array<LoadMessage> getMessages() const;
    void clearMessages();

private:
    juce::CriticalSection messagesLock;
    juce::Array<LoadMessage> messages;
};

// The single entry through which files reach an instrument. This is the part
// the processor relies on today: construction, start-up, the load state, the
// loading-thread stop, the processor's age, unloading and the host state
// (saved and restored as the state tree's XML). The load road, libraries,
// recent files and the full host-state format arrive with the file manager.
class OBFileManager
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void downloadedFileReady (const juce::String&) {}
        virtual void sampleLibraryDirectoryChanged (const juce::String&) {}
        virtual void sampleLibraryLoadingBegins (const juce::String&) {}
        virtual void presetRebuilt() {}
        virtual void sampleLibraryLoadingFailed() {}
    };

    OBFileManager (OBAudioProcessor& processor, OBApplicationProperties& settings, OBDatabase& database);
    ~OBFileManager();

    void initialise();
    void stopLoadingThread (int timeOutMilliseconds);

    // Milliseconds since the end of the processor's construction.
    static float getElapsedMilliseconds (const OBAudioProcessor& processor);

    // The host state document; the caller owns it.
    std::unique_ptr<juce::XmlElement> getStateAsXml (bool forHost);
    void setStateInformation (const void* data, int sizeInBytes);

    void unloadPreset (bool clearStateTree, bool resetLoadState);

    OBLoadingProgress& getLoadState() noexcept { return loadState; }

    // Appends an error message to the load state's messages (any thread).
    void addLoadMessage (const juce::String& text);

    // A path named by the preset (a sample, an impulse response) as a file:
    // absolute paths as they stand, relative ones (either separator) from the
    // preset's sample folder. Safe to call from any thread.
    juce::File resolveSamplePath (const juce::String& path) const;
    std::function<juce::File (const juce::String&)> getPathResolver() const;
    juce::Value& getPresetNameValue() noexcept { return presetName; }

    void addListener (Listener* l)    { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    OBAudioProcessor& processor;
    OBApplicationProperties& settings;
    OBDatabase& database;

    juce::Value presetName;

    // The preset being played and the folder its relative sample paths start from.
    juce::CriticalSection presetFileLock;
    juce::File currentPresetFile, samplePathFolder;
    OBLoadingProgress loadState;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBFileManager)
};
