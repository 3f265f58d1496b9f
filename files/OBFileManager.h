#pragma once

#include <JuceHeader.h>
#include "files/OBLibraryManager.h"
#include "files/OBRecentFiles.h"
#include "files/OBWaitingSounds.h"
#include "files/PresetLoadResult.h"
#include "engine/OBSamplerSound.h"
#include "engine/TaskRunner.h"
#include <map>

class OBAudioProcessor;
class OBApplicationProperties;
class OBDatabase;
class OBPresetDialogs;
class OBSoundInstrument;

// The file manager's load state. The loading thread writes the counters and
// flags while the message thread and the audio road read them: every field
// read across threads is an atomic.
struct OBLoadingProgress
{
    enum Status { idle = 0, readingDocument = 1, failed = 5, loadingSamples = 11, complete = 12 };

    void reset();

    // One more sound loaded (loading thread): counts it and lists it as OK.
    void sampleLoaded (const juce::String& name);

    // Status complete, fraction 1, reading over; the new preset is verified again.
    // Once per load: when the status is already complete it does nothing.
    void loadingComplete();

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

// Who asked for a load.
namespace OBLoadOrigin
{
    enum { afterReset = 1, startUp = 2, user = 3, commandLine = 4 };
}

// The single entry through which files reach an instrument: it owns the load
// state, the "Sample Loading Thread" and the timer that starts the first load
// and verifies each loaded preset.
//
// Threads: everything runs on the message thread except the sample-loading
// tasks, which run one at a time on the loading thread. A new load stops the
// loading thread before anything of the old preset is taken down, and every
// task carries the number of the load that queued it, so a task of an
// abandoned load that was already running when the stop came changes nothing.
// Unpacking archives and copying libraries run on the unpacking thread; their
// result is handed back to the message thread, where a result that arrives
// after a newer load began, or after the file manager is gone, is dropped.
class OBFileManager : public juce::Timer,
                      public juce::URL::DownloadTaskListener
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

    static constexpr int initialTimerMs = 500;
    static constexpr int loadTimerMs = 100;
    static constexpr int loadStopTimeOutMs = 10000;

    OBFileManager (OBAudioProcessor& processor, OBApplicationProperties& settings, OBDatabase& database);
    ~OBFileManager() override;

    void initialise();
    // Cancels the queued loading tasks and waits up to the time-out for the
    // running one; true when the thread has ended.
    bool stopLoadingThread (int timeOutMilliseconds);

    // Milliseconds since the end of the processor's construction.
    static float getElapsedMilliseconds (const OBAudioProcessor& processor);

    //==============================================================================
    // The load road.
    PresetLoadResult loadPresetFile (const juce::URL& presetAddress, const juce::URL& libraryAddress,
                                     const juce::Array<juce::URL>& libraryPresets, bool reuseCurrentState,
                                     int loadOrigin);

    // True when the document was swapped in and its sample load started.
    bool loadStateFromXML (const juce::XmlElement* document, const juce::URL& presetAddress,
                           const juce::URL& libraryAddress, const juce::Array<juce::URL>& libraryPresets,
                           const juce::String& presetName, const juce::File& folder, int loadOrigin);

    void unloadPreset (bool clearStateTree, bool resetLoadState);
    void beginSampleLoad();
    void reloadInstrumentFromState();
    void verifyPreset (bool showDialogs);
    void loadInitialPreset();

    // The sounds whose samples have not loaded (yet, or at all).
    int getNumWaitingSounds() const;

    // A sound made for a sample added to a group of the open preset: loaded
    // on the loading thread and handed to the sampler (message thread).
    void loadAddedSound (OBSamplerSound::Ptr sound);

    // A sound taken out of the preset stops waiting for its sample.
    void forgetWaitingSound (OBSamplerSound* sound);
    void forgetWaitingSounds (const juce::ReferenceCountedArray<OBSamplerSound>& sounds);

    // The preset side every sound of the open preset reads.
    OBSoundInstrument& getSoundInstrument() noexcept;

    //==============================================================================
    // Opening, saving and navigating (message thread).

    // Opens a preset, library folder, bundle, archive, SFZ or EXS file by its
    // kind (extensions compared exactly, with case) and records a successful
    // open in the library database and the recent files.
    //
    // An archive, and a folder installed into the sample-library folder, are
    // unpacked and copied on the "Library Unpacking Thread": the call
    // returns at once (loaded: handed over), the loading dialog follows the
    // work, and the library opens on the message thread when its files are
    // in place. A failure ends the load as failed with its message. Any new
    // load, and the file manager's end, stop the work and remove what it
    // wrote. whenOpened, when given, gets the open's result on the message
    // thread: at the end of this call, or, for work in the background, once
    // it is done (loaded false when it was stopped; never, when the file
    // manager goes first).
    using OpenedCallback = std::function<void (const PresetLoadResult&)>;
    PresetLoadResult openFile (const juce::URL& file, bool installIntoLibrary, bool reuseCurrentState, int loadOrigin,
                               OpenedCallback whenOpened = {});

    // True while an open's files are being put in place in the background.
    bool isOpeningInBackground() const noexcept { return backgroundOpen != 0 && backgroundOpen == openGeneration.load(); }

    // As openFile, but an archive (anywhere) or a bundle outside the
    // sample-library folder first asks whether to install it, when asked to
    // and an editor is open. Reports loaded at once while the question is open.
    PresetLoadResult loadFileWithInstallPrompt (const juce::URL& file, bool askToInstall, bool reuseCurrentState, int loadOrigin);

    void createNewPreset();
    void loadLibraryPresetAtIndex (int index);
    void findNextPreset();
    void findPreviousPreset();
    void loadNextPreset();
    void loadPreviousPreset();
    juce::URL getNextPresetAddress() const { return nextPresetAddress; }
    juce::URL getPreviousPresetAddress() const { return previousPresetAddress; }
    bool reloadCurrentPreset();
    bool savePresetToFile (const juce::File& file);
    void toggleCurrentPresetFavourite();

    PresetLoadResult importSFZ (const juce::URL& file);
    PresetLoadResult importEXS (const juce::URL& file);
    // A null preset is a conversion that failed; the reason, when given, is
    // shown after the failure message.
    PresetLoadResult loadImportedPreset (const juce::XmlElement* preset, const juce::String& fileName,
                                         const juce::URL& sourceFile, const juce::File& sourceFolder,
                                         const juce::String& failureReason = {});

    // The state document as text: declaration, lines wrapped at 60, CR LF.
    juce::String getStateAsText (bool withStateAttributes);

    //==============================================================================
    // The host state document; the caller owns it. With the state
    // attributes it carries the per-instance settings as underscore
    // attributes of the root; without, no element down to 10 levels keeps an
    // attribute beginning with "_". Any thread: off the message thread the
    // per-instance values come from the copy the message thread last made.
    std::unique_ptr<juce::XmlElement> getStateAsXml (bool withStateAttributes);
    // Any thread. While a state handed in by the host waits for its restore
    // (the start-up delay, or the restore queued on the message thread), it
    // is that state, as the host gave it: a host may save at any moment.
    void getStateInformation (juce::MemoryBlock& destination);

    // Any thread. Stores the document; after the start-up delay it is
    // restored at once (on the message thread), before it the first timer
    // tick after the delay restores the last one handed in.
    void setStateInformation (const void* data, int sizeInBytes);
    void loadStateInformationAsNeeded();

    // A host state handed in before the start-up delay: the first load restores it.
    void setPendingHostState (std::unique_ptr<juce::XmlElement> state);
    bool hasPendingHostState() const;

    //==============================================================================
    // Libraries (forwarded to the library manager).
    OBLibraryManager& getLibraryManager() noexcept { return libraryManager; }
    OBRecentFiles& getRecentFiles() noexcept { return recentFiles; }

    PresetLoadResult installLibrary (const juce::URL& library, const juce::URL& libraryAddress,
                                     bool installIntoLibrary, bool reuseCurrentState, int loadOrigin);
    PresetLoadResult installLibraryFile (const juce::URL& archive, bool installIntoLibrary,
                                         bool reuseCurrentState, int loadOrigin);
    PresetLoadResult openLibraryFromBundle (const juce::Array<OBDatabaseSampleLibrary>& installedLibraries);
    bool isLibraryInUse (const juce::String& productId);
    bool uninstallLibrary (const juce::String& productId);
    bool deleteLibraryFiles (const juce::File& folder, const OBDatabaseSampleLibrary& row);
    void setSampleLibraryDirectory (const juce::String& folderText, const juce::String& addressText);
    void loadSampleLibraryDirectory();
    void cleanUpTempFolder();
    bool moveLibraryToTrash (const juce::String& path);

    // A folder or library that was renamed or moved (by the file browser):
    // when the loaded preset or library is that entry or lies inside it,
    // its addresses, the library's preset list, the preset and sample
    // folders and what a host saves follow it, so Reload, the arrows and a
    // save still find it. The recent files that name it or lie inside it
    // follow it too, loaded or not. Message thread.
    void followMovedEntry (const juce::File& oldEntry, const juce::File& newEntry);

    OBLoadingProgress& getLoadState() noexcept { return loadState; }

    // The scale and keyboard mapping files the last document named but that
    // could not be loaded (and an A4 frequency the tuning refused), a line
    // each: "The scale file x.scl could not be loaded (there is no such
    // file): equal temperament plays instead". The instrument only logs
    // them; the offline tools tell them. Message thread.
    const juce::StringArray& getTuningProblems() const noexcept { return tuningProblems; }

    // Appends an error message to the load state's messages (any thread).
    void addLoadMessage (const juce::String& text);

    // A file named by the preset (an image, an impulse response), either
    // separator: absolute paths as they stand, relative ones tried next to
    // the preset and then in the sample folder; a file named in another
    // letter case only once neither holds it as named. Any thread.
    juce::File resolveSamplePath (const juce::String& path) const;
    std::function<juce::File (const juce::String&)> getPathResolver() const;

    void setSamplePath (const juce::String& path);

    // Shows the sample-library folder in the system's file browser (the
    // folder itself when it exists, else the path revealed).
    void revealSampleLibraryFolder();
    juce::String getSampleLibraryFolder() const { return libraryManager.getSampleLibraryDirectory().getFullPathName(); }
    juce::File getDefaultSampleLibraryFolder() const { return libraryManager.getDefaultSampleLibraryDirectory(); }
    juce::File getSampleFolder() const;
    juce::File getLastPresetFolder() const;

    juce::Value& getPresetNameValue() noexcept { return presetName; }
    juce::Value& getLibraryHasPresetsValue() noexcept { return libraryHasPresets; }
    juce::Value& getFavouriteValue() noexcept { return currentPresetFavourite; }
    juce::URL getCurrentPresetAddress() const { return currentPresetAddress; }
    juce::URL getCurrentLibraryAddress() const { return currentLibraryAddress; }
    const juce::Array<juce::URL>& getLibraryPresets() const noexcept { return libraryPresets; }
    bool isImportedFromEXS() const noexcept { return importedFromEXS; }
    bool isImportedFromSFZ() const noexcept { return importedFromSFZ; }
    int getCurrentSampleLibraryId() const noexcept { return currentSampleLibraryId; }
    int getCurrentPresetId() const noexcept { return currentPresetId; }
    bool isInitialLoadDone() const noexcept { return initialLoadDone.load(); }

    // The active editor's dialogs (null when no editor is open).
    void setDialogs (OBPresetDialogs* d) noexcept { dialogs = d; }
    OBPresetDialogs* getDialogs() const noexcept { return dialogs; }

    void addListener (Listener* l)    { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    void timerCallback() override;
    void finished (juce::URL::DownloadTask* task, bool success) override;

    // The clock by which the temporary folder in use is recorded again (ms
    // since 1970; the system's when none is set).
    void setClock (std::function<juce::int64()> clockToUse) { clock = std::move (clockToUse); }

private:
    class SoundHost;

    // After the model is built from a tree: the controls' values reach
    // their targets.
    void applyControlValues();
    void buildSounds();
    void queueSoundTask (OBSamplerSound::Ptr sound, bool isLast, int generation);
    // Queues the sound tasks of a preset just built and then its final task.
    void startSampleLoad (double start);
    void queueFinalTask (double start, int generation);
    void completionArrived (int generation);
    void readTuning (const juce::XmlElement& document);
    void readVelocityAndMpe (const juce::XmlElement& document);
    void updateSampleFolders();
    void updateDatabaseRecord();
    void recordPresetInDatabase (const juce::String& name);
    void recordOpenedFile (const PresetLoadResult& result, const juce::URL& requested);
    void relocateRestoredState (juce::XmlElement& state, const juce::File& newFolder, juce::File& sampleFolder);
    juce::URL findNeighbourPreset (int step, const juce::URL& preset, const juce::URL& library);
    void finishOpening (const PresetLoadResult& result, const juce::URL& file, bool isLibrary);
    // An open that failed before any load began: the loading dialog opens
    // and ends with the messages already given.
    void endOpenAsFailed();
    // A load that failed after the old preset was taken down leaves the
    // instrument empty: the name box says no preset is loaded, as before the
    // first load, instead of naming the preset that is gone.
    void showNoPresetLoaded();
    PresetLoadResult openInBackground (const juce::URL& file, bool isArchive, bool installIntoLibrary,
                                       bool reuseCurrentState, int loadOrigin, OpenedCallback whenOpened);
    void backgroundOpenFinished (const OBLibraryManager::PreparedLibrary& prepared, int generation,
                                 bool reuseCurrentState, int loadOrigin);
    // Stops the open in the background, if any (it removes what it wrote).
    void cancelBackgroundOpen() noexcept { ++openGeneration; }
    // Stops a host-state restore still waiting for its library archive and
    // lets the host read the state of the preset loaded now.
    void cancelAwaitedRestore();
    // The host-state restore, with hostStateLock held: unpackedArchive is
    // null on the first pass, and on the second the library archive the
    // state needs, unpacked again (empty when that failed).
    void restorePendingHostState (const juce::File* unpackedArchive);
    void unpackForRestore (const juce::File& archive);
    // The work of a task on the unpacking thread: it stops once the counter
    // leaves its number, and its progress is the load's while it has it.
    OBLibraryManager::Work makeBackgroundWork (const std::atomic<int>& counter, int generation,
                                               const OBLibraryManager::FreeSpaceReader& freeSpace);
    void setPresetName (const juce::String& name);

    // The per-instance values the state document carries, copied on the
    // message thread so a host thread can write the state without touching
    // what the message thread changes.
    struct StateFields
    {
        juce::String presetName;
        juce::URL presetAddress, libraryAddress;
        int sampleLibraryId = -1;
        juce::MemoryBlock bookmark;
        juce::File kbmFile, sclFile;
        double referenceFrequency = 440.0;
    };
    // The preset tree to write as the state document: on the message thread
    // the tree itself; from another thread a copy made on the message thread
    // (asked of it and waited for).
    juce::ValueTree stateTreeToWrite();
    StateFields captureStateFields();
    void publishStateFields();

    OBAudioProcessor& processor;
    OBApplicationProperties& settings;
    OBDatabase& database;

    juce::StringArray tuningProblems;
    juce::Value presetName, libraryHasPresets { juce::var (false) }, currentPresetFavourite { juce::var (false) };

    // Guarded by folderLock: the loading thread resolves paths too.
    mutable juce::CriticalSection folderLock;
    juce::File sampleFolder, lastPresetFolder;

    OBLoadingProgress loadState;
    juce::ListenerList<Listener> listeners;
    OBPresetDialogs* dialogs = nullptr;

    juce::URL currentPresetAddress, currentLibraryAddress;
    juce::MemoryBlock libraryBookmark;
    bool importedFromEXS = false, importedFromSFZ = false;
    int currentSampleLibraryId = -1, currentPresetId = -1;
    juce::Array<juce::URL> libraryPresets;
    juce::URL nextPresetAddress, previousPresetAddress;
    std::atomic<bool> initialLoadDone { false };

    // The start-up clean-up of every instance deletes a temporary folder
    // recorded longer ago than two days: the one this instance plays from
    // is recorded again every hour while it stays in use.
    static constexpr juce::int64 temporaryFolderTouchMs = 3600000;
    juce::int64 temporaryFolderTouchedAt = 0;
    std::function<juce::int64()> clock;
    juce::int64 now() const { return clock != nullptr ? clock() : juce::Time::currentTimeMillis(); }
    // Records the folder directly inside the program's temporary folder that
    // holds the file, if any.
    void touchTemporaryFolderHolding (const juce::File& file);

    mutable juce::CriticalSection stateFieldsLock;
    StateFields publishedStateFields;

    mutable juce::CriticalSection hostStateLock;
    std::unique_ptr<juce::XmlElement> pendingHostState;
    // The host's bytes of a state not restored yet; empty once it is (or
    // when nothing waits). Its own lock: a restore holds hostStateLock
    // while it builds the preset, and a host reading the state meanwhile
    // must not wait for that.
    juce::CriticalSection awaitedStateLock;
    juce::MemoryBlock awaitedHostState;
    juce::String downloadTarget;

    OBLibraryManager libraryManager;
    OBRecentFiles recentFiles;

    // The sounds of the groups still waiting for their samples.
    std::unique_ptr<SoundHost> soundHost;
    OBWaitingSounds waitingSounds;

    // Bumped by every stop of the loading thread; tasks of an older load do nothing.
    std::atomic<int> loadGeneration { 0 };

    TaskRunner loadingThread { "Sample Loading Thread" };

    // Opens whose files are put in place in the background: each carries
    // the number it started with, and any later number stops it.
    std::atomic<int> openGeneration { 0 };
    int backgroundOpen = 0;   // the number of the one running (message thread)
    std::map<int, OpenedCallback> openedCallbacks;   // by number (message thread)
    // The same for a host-state restore that unpacks its library archive
    // again; every new state handed in, and every restore, stops it.
    std::atomic<int> restoreGeneration { 0 };
    TaskRunner unpackingThread { "Library Unpacking Thread" };

    JUCE_DECLARE_WEAK_REFERENCEABLE (OBFileManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBFileManager)
};
