#include "files/OBFileManager.h"

#include "engine/OBMPESampler.h"
#include "engine/OBSampleFolders.h"
#include "engine/OBSampleLoadTask.h"
#include "engine/OBSoundGroup.h"
#include "engine/OBSoundInstrument.h"
#include "engine/OBTuningManager.h"
#include "engine/OBWaveCache.h"
#include "engine/OBGroup.h"
#include "engine/TuningError.h"
#include "files/OBPresetDialogs.h"
#include "library/OBDatabase.h"
#include "model/OBIdentifiers.h"
#include "model/OBInstrument.h"
#include "model/OBPathHelpers.h"
#include "model/OBPresetFormat.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"
#include "processor/OBSequenceManager.h"

namespace id = OBIdentifiers;

//==============================================================================
void OBLoadingProgress::addMessage (const juce::String& text, bool isError)
{
    const juce::ScopedLock sl (messagesLock);
    messages.add ({ text, isError });
}

juce::Array<OBLoadingProgress::LoadMessage> OBLoadingProgress::getMessages() const
{
    const juce::ScopedLock sl (messagesLock);
    return messages;
}

void OBLoadingProgress::clearMessages()
{
    const juce::ScopedLock sl (messagesLock);
    messages.clear();
}

void OBLoadingProgress::reset()
{
    clearMessages();
    presetLoaded = false;
    sampleLibraryLocationStatus = 0;
    status = idle;
    verified = false;
    dialogsShown = false;
    sampleFolderUnresolved = false;
    cancelRequested = false;
    reading = false;
    total = 0;
    loaded = 0;
    fraction = 0.0;
    loadOrigin = 1;
}

void OBLoadingProgress::sampleLoaded (const juce::String& name)
{
    OBLogger::logInfo ("Sample loaded: " + name);
    const int n = ++loaded;
    const auto t = total.load();
    fraction = t > 0 ? (double) n / (double) t : 1.0;
    addMessage (name + ": OK", false);
}

void OBLoadingProgress::loadingComplete()
{
    status = complete;
    fraction = 1.0;
    reading = false;
    verified = false;
    dialogsShown = false;
    OBLogger::logInfo ("Initial sampling loading complete.");
}

//==============================================================================
// The preset side a sound reads: the processor's instrument model, tree,
// sample-file cache and folders.
class OBFileManager::SoundHost : public OBSoundInstrument
{
public:
    explicit SoundHost (OBAudioProcessor& p) : processor (p) {}

    int getOrAddTag (const juce::String& tagName) override { return processor.getInstrument().getOrAddTag (tagName); }
    void markNoteMapped (int note) override               { processor.getInstrument().setNoteMapped (note, true); }
    juce::ValueTree getPresetRoot() const override        { return processor.getStateTree(); }
    float getGlobalTuning() const override                { return processor.getInstrument().getGlobalTuning(); }
    OBWaveCache& getWaveCache() override                  { return processor.getWaveCache(); }
    juce::File getPresetFolder() const override           { return processor.getSampleFolders().getPresetFolder(); }

private:
    OBAudioProcessor& processor;
};

// What a sound reads of its group, taken from the group built by the model.
struct OBFileManager::GroupView : public OBSoundGroup
{
    int getGroupIndex() const override       { return index; }
    float getGroupTuning() const override    { return tuning; }
    const int* getGroupTags() const override { return tags.data(); }
    int getGroupTagCount() const override    { return (int) tags.size(); }

    int index = 0;
    float tuning = 0.0f;
    std::vector<int> tags;
};

//==============================================================================
OBFileManager::OBFileManager (OBAudioProcessor& p, OBApplicationProperties& s, OBDatabase& d)
    : processor (p), settings (s), database (d), soundHost (std::make_unique<SoundHost> (p))
{
    juce::ignoreUnused (settings);
    loadState.reset();
    lastPresetFolder = juce::File::getCurrentWorkingDirectory();
}

OBFileManager::~OBFileManager()
{
    stopLoadingThread (0);
    stopTimer();
    // The sounds point at this manager's group views: none may outlive them.
    processor.getSampler().clearSounds();
    waitingSounds.clear();
    pendingHostState.reset();
}

void OBFileManager::initialise()
{
    presetName = processor.getProductNameAndVersion();
    defaultSampleLibraryFolder = ::getDefaultSampleLibraryFolder();
    startTimer (initialTimerMs);
    loadState.clearMessages();
}

bool OBFileManager::stopLoadingThread (int timeOutMilliseconds)
{
    loadState.cancelRequested = true;
    ++loadGeneration;
    const bool stopped = loadingThread.stopAndClear (timeOutMilliseconds);
    loadState.cancelRequested = false;
    return stopped;
}

float OBFileManager::getElapsedMilliseconds (const OBAudioProcessor& p)
{
    return (float) (juce::Time::getMillisecondCounter() - p.getCreationTime());
}

//==============================================================================
juce::File OBFileManager::resolveSamplePath (const juce::String& path) const
{
    const auto p = path.trim().replaceCharacter ('\\', '/');
    if (p.isEmpty())
        return {};
    if (juce::File::isAbsolutePath (p))
        return juce::File (p).existsAsFile() ? juce::File (p) : juce::File();

    const juce::ScopedLock sl (folderLock);
    for (const auto& base : { lastPresetFolder, sampleFolder })
        if (base != juce::File())
            if (auto f = base.getChildFile (p); f.existsAsFile())
                return f;
    return {};
}

std::function<juce::File (const juce::String&)> OBFileManager::getPathResolver() const
{
    return [this] (const juce::String& p) { return resolveSamplePath (p); };
}

void OBFileManager::addLoadMessage (const juce::String& text)
{
    loadState.addMessage (text, true);
}

void OBFileManager::setSamplePath (const juce::String& path)
{
    {
        const juce::ScopedLock sl (folderLock);
        sampleFolder = juce::File (path);
    }
    processor.getStateTree().setProperty (id::_samplePath, path, nullptr);
    updateSampleFolders();
}

void OBFileManager::revealSampleLibraryFolder()
{
    // xdg-open with an argument list: the path never passes through a shell.
    const juce::File folder (sampleLibraryFolder);
    const auto target = sampleLibraryFolder.isNotEmpty() && folder.isDirectory()
                      ? folder
                      : (sampleLibraryFolder.isNotEmpty() ? folder.getParentDirectory() : defaultSampleLibraryFolder);
    juce::ChildProcess opener;
    if (! opener.start (juce::StringArray { "xdg-open", target.getFullPathName() }, 0))
        OBLogger::logWarning ("Unable to show the folder " + target.getFullPathName());
}

juce::File OBFileManager::getSampleFolder() const
{
    const juce::ScopedLock sl (folderLock);
    return sampleFolder;
}

juce::File OBFileManager::getLastPresetFolder() const
{
    const juce::ScopedLock sl (folderLock);
    return lastPresetFolder;
}

void OBFileManager::updateSampleFolders()
{
    auto& folders = processor.getSampleFolders();
    const juce::ScopedLock sl (folderLock);
    folders.setPresetFolder (lastPresetFolder);
    folders.setSampleFolder (sampleFolder);
    folders.setCurrentPresetFile (currentPresetAddress.isLocalFile() ? currentPresetAddress.getLocalFile() : juce::File());
}

int OBFileManager::getNumWaitingSounds() const
{
    return waitingSounds.size();
}

//==============================================================================
void OBFileManager::timerCallback()
{
    if (loadState.presetLoaded.getValue() && ! loadState.verified.load() && ! loadState.reading.load())
    {
        OBLogger::logDebug ("timerCallback(): about to verify preset");
        verifyPreset (true);
    }

    if (initialLoadDone)
        return;

    if (getElapsedMilliseconds (processor) <= (float) processor.getStoreStartDelay())
        return;

    OBLogger::logDebug ("timerCallback(): We are out of embargo.");
    OBLogger::logDebug ("timerCallback(): About to load the initial preset.");
    initialLoadDone = true;
    loadInitialPreset();
}

void OBFileManager::loadInitialPreset()
{
    std::unique_ptr<juce::XmlElement> pending;
    {
        const juce::ScopedLock sl (hostStateLock);
        pending = std::move (pendingHostState);
    }

    if (pending != nullptr)
        loadStateFromXML (pending.get(), {}, {}, {}, {}, getLastPresetFolder(), OBLoadOrigin::startUp);

    // The default bundle opens through the library installation, which is not here yet.
}

void OBFileManager::setPendingHostState (std::unique_ptr<juce::XmlElement> state)
{
    const juce::ScopedLock sl (hostStateLock);
    pendingHostState = std::move (state);
}

bool OBFileManager::hasPendingHostState() const
{
    const juce::ScopedLock sl (hostStateLock);
    return pendingHostState != nullptr;
}

void OBFileManager::finished (juce::URL::DownloadTask* task, bool success)
{
    if (! success || task == nullptr)
        return;

    if (downloadTarget.isNotEmpty() && task->getTargetLocation() == juce::File (downloadTarget))
    {
        const auto target = downloadTarget;
        listeners.call ([&] (Listener& l) { l.downloadedFileReady (target); });
        downloadTarget.clear();
    }
    else
    {
        OBLogger::logDebug ("Unable to move downloaded file to " + downloadTarget);
    }
}

//==============================================================================
PresetLoadResult OBFileManager::loadPresetFile (const juce::URL& presetAddress, const juce::URL& libraryAddress,
                                                const juce::Array<juce::URL>& presets, bool reuseCurrentState,
                                                int loadOrigin)
{
    OBLogger::logError ("Loading preset from URL:" + presetAddress.toString (false));
    OBLogger::logError ("The canonical URL for this preset is:" + libraryAddress.toString (false));

    PresetLoadResult result;
    result.requestedFile = presetAddress;
    const auto file = presetAddress.isLocalFile() ? presetAddress.getLocalFile() : juce::File();
    auto name = juce::URL::removeEscapeChars (presetAddress.getFileName());
    if (name.containsChar ('.'))
        name = name.upToLastOccurrenceOf (".", false, false);

    juce::String text;
    if (reuseCurrentState)
        if (auto state = getStateAsXml (false))
            text = state->toString();

    // Nothing of the old preset may be running while it is taken down.
    stopLoadingThread (loadStopTimeOutMs);

    OBLogger::logError ("Unloading the old preset");
    unloadPreset (true, true);

    const auto previousName = currentPresetAddress.getFileName();
    listeners.call ([&] (Listener& l) { l.sampleLibraryLoadingBegins (previousName); });

    auto fail = [this, &result]
    {
        loadState.status = OBLoadingProgress::failed;
        loadState.reading = false;
        listeners.call ([] (Listener& l) { l.sampleLibraryLoadingFailed(); });
        result.loaded = false;
        return result;
    };

    if (text.isEmpty())
    {
        if (auto stream = presetAddress.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)))
            text = stream->readEntireStreamAsString();

        if (text.isEmpty())
        {
            loadState.addMessage ("Unable to open the Ombrellophone preset file: " + file.getFullPathName(), true);
            return fail();
        }
    }

    auto document = juce::parseXML (text);
    result.loaded = loadStateFromXML (document.get(), presetAddress, libraryAddress, presets, name,
                                      file.getParentDirectory(), loadOrigin);
    if (! result.loaded)
        return fail();

    const auto temp = getTempFolder();
    if (file != juce::File() && file.isAChildOf (temp))
    {
        result.fromTemporaryFolder = true;
        auto item = file;
        for (int step = 0; step < 10 && item != juce::File(); ++step, item = item.getParentDirectory())
            if (item.getParentDirectory() == temp)
            {
                database.touchTempDirectory (item.getFullPathName());
                break;
            }
    }

    updateDatabaseRecord();
    loadState.presetLoaded = true;
    return result;
}

void OBFileManager::updateDatabaseRecord()
{
    // The library database is a convenience: a failure there never fails the load.
    try
    {
        const auto file = currentPresetAddress.isLocalFile() ? currentPresetAddress.getLocalFile() : juce::File();
        const auto entryName = file.getFileNameWithoutExtension();
        juce::String productId;
        if (currentSampleLibraryId >= 0)
            productId = database.getSampleLibrary (currentSampleLibraryId).productId;

        if (entryName.isNotEmpty())
        {
            currentPresetId = database.addOrUpdatePreset (entryName, currentPresetAddress, currentSampleLibraryId,
                                                          productId, libraryBookmark.toBase64Encoding());
            currentPresetFavourite = database.getPreset (currentPresetId).isFavorite;
        }
    }
    catch (const std::exception& e)
    {
        OBLogger::logWarning ("The preset could not be recorded in the library database: " + juce::String (e.what()));
    }
}

bool OBFileManager::loadStateFromXML (const juce::XmlElement* document, const juce::URL& presetAddress,
                                      const juce::URL& libraryAddress, const juce::Array<juce::URL>& presets,
                                      const juce::String& name, const juce::File& folder, int loadOrigin)
{
    stopLoadingThread (loadStopTimeOutMs);
    loadState.status = OBLoadingProgress::readingDocument;
    loadState.loadOrigin = loadOrigin;
    loadState.reading = true;

    if (document == nullptr || ! OBPresetFormat::isPresetRoot (*document))
    {
        loadState.addMessage ("Unable to parse XML from Ombrellophone preset file: " + presetAddress.toString (false), true);
        loadState.status = OBLoadingProgress::idle;
        loadState.reading = false;
        return false;
    }

    presetName = name;
    {
        const juce::ScopedLock sl (folderLock);
        lastPresetFolder = folder;
    }

    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 60;
    format.newLineChars = "\r\n";
    OBLogger::logDebug (document->toString (format));

    processor.getValueTreeState().replaceState (juce::ValueTree::fromXml (*document));
    auto state = processor.getStateTree();

    // An absolute `_samplePath` ("\..." or a drive letter; "/..." here) wins;
    // a relative one is ignored.
    const auto t = state.getProperty (id::_samplePath).toString();
    {
        const juce::ScopedLock sl (folderLock);
        const bool absolute = t.startsWithChar ('\\') || t.startsWithChar ('/') || (t.length() > 1 && t[1] == ':');
        sampleFolder = absolute ? juce::File (t.replaceCharacter ('\\', '/')) : lastPresetFolder;
    }

    auto fromState = [&state] (const juce::Identifier& first, const juce::Identifier& fallback)
    {
        auto text = state.getProperty (first).toString();
        if (text.isEmpty())
            text = state.getProperty (fallback).toString();
        return text.isEmpty() ? juce::URL() : juce::URL (text);
    };

    currentPresetAddress = ! presetAddress.isEmpty() ? presetAddress : fromState (id::_libraryUrl, id::libraryUrl);
    const auto ext = currentPresetAddress.isEmpty() ? juce::String()
                                                    : currentPresetAddress.getLocalFile().getFileExtension();
    importedFromEXS = ext == ".exs";
    importedFromSFZ = ext == ".sfz";

    currentLibraryAddress = ! libraryAddress.isEmpty() ? libraryAddress
                                                       : fromState (id::_libraryCanonicalUrl, id::libraryCanonicalUrl);
    if (currentLibraryAddress.isEmpty() && ! currentPresetAddress.isEmpty())
        currentLibraryAddress = currentPresetAddress;

    if (! presets.isEmpty() || currentLibraryAddress.isEmpty() || ! currentLibraryAddress.isLocalFile())
    {
        libraryPresets = presets;
    }
    else
    {
        const auto f = currentLibraryAddress.getLocalFile();
        const auto scanned = f.isDirectory() ? f : f.getParentDirectory();
        juce::StringArray paths;
        for (const auto& p : findPresetsAndLibraries (scanned, 5))
            paths.add (p.getFullPathName());
        paths.sort (false);
        libraryPresets.clear();
        for (const auto& p : paths)
            libraryPresets.add (juce::URL (juce::File (p)));
    }
    libraryHasPresets = ! libraryPresets.isEmpty();

    updateSampleFolders();
    readTuning (*document);
    readVelocityAndMpe (*document);

    unloadPreset (false, false);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    processor.getInstrument().loadFromValueTree (processor.getSampler(), processor.getStateTree());
    processor.updateHostParametersFromUI();
    buildSounds();
    listeners.call ([] (Listener& l) { l.presetRebuilt(); });
    processor.getSampler().rebuildFromInstrument();

    const int generation = loadGeneration.load();
    beginSampleLoad();
    startTimer (loadTimerMs);
    queueFinalTask (start, generation);

    try
    {
        if (! currentLibraryAddress.isEmpty())
            if (const auto lib = database.getSampleLibraryByFileUrl (currentLibraryAddress); lib.id >= 0)
                currentSampleLibraryId = lib.id;
    }
    catch (const std::exception& e)
    {
        OBLogger::logWarning ("The library database could not be read: " + juce::String (e.what()));
    }

    if (currentSampleLibraryId < 0)
        currentSampleLibraryId = (int) state.getProperty (id::_sampleLibraryId, -1);

    recordPresetInDatabase (name);
    loadState.presetLoaded = true;
    return true;
}

void OBFileManager::recordPresetInDatabase (const juce::String& name)
{
    auto localName = [] (const juce::URL& u)
    {
        return u.isLocalFile() ? u.getLocalFile().getFileNameWithoutExtension() : juce::String();
    };
    auto presetFile = [] (const juce::URL& u)
    {
        return u.isLocalFile() && u.getLocalFile().existsAsFile()
            && u.getLocalFile().getFileExtension().equalsIgnoreCase (OBPresetFormat::fileExtension);
    };

    auto n = name;
    if (n.isEmpty()) n = localName (currentPresetAddress);
    if (n.isEmpty()) n = localName (currentLibraryAddress);

    const auto address = presetFile (currentPresetAddress) ? currentPresetAddress
                       : presetFile (currentLibraryAddress) ? currentLibraryAddress : juce::URL();
    try
    {
        if (n.isNotEmpty() && ! address.isEmpty())
            database.addOrUpdatePreset (n, address, currentSampleLibraryId, {}, libraryBookmark.toBase64Encoding());

        const auto record = currentLibraryAddress.isEmpty() ? OBDatabasePreset() : database.getPresetByFileUrl (currentLibraryAddress);
        currentPresetId = record.id;
        if (record.id >= 0 && record.sampleLibraryId >= 0)
            currentSampleLibraryId = record.sampleLibraryId;
        currentPresetFavourite = record.id >= 0 && record.isFavorite;
    }
    catch (const std::exception& e)
    {
        OBLogger::logWarning ("The preset could not be recorded in the library database: " + juce::String (e.what()));
    }
}

void OBFileManager::readTuning (const juce::XmlElement& document)
{
    auto& tuning = processor.getTuningManager();
    const auto base = getSampleFolder();

    auto loadOne = [&] (const juce::Identifier& runTime, const juce::Identifier& stored, const char* errorPrefix,
                        auto&& load, auto&& resetToDefault)
    {
        auto tryFile = [&] (const juce::File& f)
        {
            if (f == juce::File() || ! f.existsAsFile())
                return false;
            try
            {
                load (f);
                return true;
            }
            catch (const Tunings::TuningError& e)
            {
                OBLogger::logWarning (juce::String (errorPrefix) + e.what());
                return false;
            }
        };

        const auto first = document.getStringAttribute (runTime).replaceCharacter ('\\', '/');
        bool done = first.isNotEmpty() && juce::File::isAbsolutePath (first) && tryFile (juce::File (first));
        if (! done)
        {
            const auto second = document.getStringAttribute (stored).replaceCharacter ('\\', '/');
            done = second.isNotEmpty() && tryFile (juce::File::isAbsolutePath (second) ? juce::File (second)
                                                                                       : base.getChildFile (second));
        }
        if (! done)
            resetToDefault();
    };

    loadOne (id::_tuningKbmFile, id::tuningKbmFile, "readKBMFile() error: ",
             [&] (const juce::File& f) { tuning.loadKbmFile (f); }, [&] { tuning.resetKeyboardMapping(); });
    loadOne (id::_tuningSclFile, id::tuningSclFile, "readSCLUrl() error: ",
             [&] (const juce::File& f) { tuning.loadSclFile (f); }, [&] { tuning.resetScale(); });

    const double f = document.getDoubleAttribute (id::_tuningA69Frequency, 0.0);
    if ((f > 50.0 && f < 439.5) || (f > 440.5 && f < 1400.0))
    {
        try
        {
            tuning.setReferenceFrequency ((float) f);
        }
        catch (const Tunings::TuningError& e)
        {
            OBLogger::logWarning ("setA69Frequency() error: " + juce::String (e.what()));
        }
    }
}

void OBFileManager::readVelocityAndMpe (const juce::XmlElement& document)
{
    processor.loadVelocityPreprocessorSettings();
    auto& v = processor.getVelocityPreprocessor();

    auto readInt = [&] (const juce::Identifier& name, int current, int lo, int hi)
    {
        return juce::jlimit (lo, hi, (int) document.getDoubleAttribute (name, (double) current));
    };
    auto readFloat = [&] (const juce::Identifier& name, float current, float lo, float hi)
    {
        return juce::jlimit (lo, hi, (float) document.getDoubleAttribute (name, (double) current));
    };

    v.outHigh = readInt (id::_velocityPreprocessorOutHigh, v.outHigh.load(), 0, 127);
    v.outLow = readInt (id::_velocityPreprocessorOutLow, v.outLow.load(), 0, 127);
    v.drive = readFloat (id::_velocityPreprocessorDrive, v.drive.load(), -1.0f, 1.0f);
    v.compression = readFloat (id::_velocityPreprocessorCompression, v.compression.load(), -1.0f, 1.0f);
    v.randomisation = readInt (id::_velocityPreprocessorRandom, v.randomisation.load(), 0, 64);

    processor.loadMpeSensitivitySettings();
    processor.setMpeTimbreSensitivity (readFloat (id::_mpeTimbreSensitivity, processor.getMpeTimbreSensitivity(), -100.0f, 100.0f));
    processor.setMpePressureSensitivity (readFloat (id::_mpePressureSensitivity, processor.getMpePressureSensitivity(), -100.0f, 100.0f));
}

void OBFileManager::buildSounds()
{
    auto& instrument = processor.getInstrument();
    const auto groupsTree = instrument.getGroupsTree();

    for (auto* group : instrument.getGroups())
    {
        auto view = std::make_unique<GroupView>();
        view->index = group->index;
        view->tuning = (float) (double) group->element.getProperty (id::groupTuning, 0.0);
        view->tags.assign (group->tagIndices, group->tagIndices + group->tagCount);

        for (const auto& sample : group->element)
        {
            if (! sample.hasType (id::sample))
                continue;
            OBSamplerSound::Ptr sound (new OBSamplerSound (*soundHost, view.get(), sample, group->element, groupsTree));
            sound->readAllProperties();
            waitingSounds.add (sound);
        }
        groupViews.push_back (std::move (view));
    }
}

void OBFileManager::unloadPreset (bool clearStateTree, bool resetLoadState)
{
    // No task of the old preset may run against what follows.
    const bool stopped = stopLoadingThread (loadStopTimeOutMs);

    if (resetLoadState)
        loadState.reset();

    currentSampleLibraryId = -1;
    currentPresetId = -1;

    if (clearStateTree)
    {
        auto state = processor.getStateTree();
        state.removeAllChildren (nullptr);
        state.removeAllProperties (nullptr);
        processor.getInstrument().refreshChildTrees();
    }

    auto& sampler = processor.getSampler();
    sampler.turnOffAllVoices (false);
    sampler.clearSounds();

    processor.getInstrument().clear();
    processor.clearHostParameterMappings();
    waitingSounds.clear();
    if (stopped)
        retiredGroupViews.clear();
    else
        for (auto& v : groupViews)
            retiredGroupViews.push_back (std::move (v));
    groupViews.clear();
    processor.getWaveCache().clear();

    if (dialogs != nullptr)
        dialogs->refreshFromPreset();

    loadState.clearMessages();
}

void OBFileManager::beginSampleLoad()
{
    OBLogger::logInfo ("Beginning sample load process.");

    // The loading thread takes each sound off the waiting list as soon as it
    // has loaded, while this loop is still queueing: queue from a copy
    // (taken under the list's lock).
    const decltype (waitingSounds) toLoad (waitingSounds);
    const int n = toLoad.size();
    const int generation = loadGeneration.load();

    loadState.status = OBLoadingProgress::loadingSamples;
    loadState.cancelRequested = false;
    loadState.loaded = 0;
    loadState.fraction = 0.0;
    // The messages are kept: the unload emptied them, and what the model
    // reported while it was built (bad MIDI bindings) belongs to this load.
    loadState.total = (juce::uint32) n;

    if (n == 0)
    {
        loadState.loadingComplete();
        return;
    }

    for (int i = 0; i < n; ++i)
        queueSoundTask (toLoad[i], i == n - 1, generation);
}

void OBFileManager::queueSoundTask (OBSamplerSound::Ptr sound, bool isLast, int generation)
{
    juce::ignoreUnused (isLast);
    loadingThread.addTask ([this, sound, generation]
    {
        if (loadState.cancelRequested.load() || generation != loadGeneration.load())
            return;

        OBSampleLoadTask::run (*sound,
            [this, generation] (OBSamplerSound& s)
            {
                if (generation != loadGeneration.load())
                    return;
                processor.getSampler().addSound (&s);
                waitingSounds.removeObject (&s);
                loadState.sampleLoaded (s.getName());
            },
            [this, sound, generation] (const LoadingError&)
            {
                if (generation == loadGeneration.load())
                    loadState.addMessage (sound->getName() + ": ERROR", true);
            });
    });
}

void OBFileManager::queueFinalTask (double start, int generation)
{
    juce::WeakReference<OBFileManager> weak (this);
    loadingThread.addTask ([this, weak, start, generation]
    {
        if (processor.isShuttingDown() || generation != loadGeneration.load())
            return;

        auto& sampler = processor.getSampler();
        if (sampler.buffersNeedInitialising)
        {
            sampler.resizeStreamingBuffers();
            sampler.initPreloadBuffers();
            sampler.buffersNeedInitialising = false;
        }
        processor.loadMidiSettings();
        loadState.loadingComplete();
        processor.getSequenceManager().resetAll();
        OBLogger::logError ("initializeSynthBasedonPreset(): Samples loading took "
                            + juce::String ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0) + " seconds");

        juce::MessageManager::callAsync ([weak, generation]
        {
            if (auto* fm = weak.get())
                fm->completionArrived (generation);
        });
    });
}

void OBFileManager::completionArrived (int generation)
{
    // The end of an abandoned load arriving late: the load that replaced it
    // owns the load state and the timer, so this changes neither.
    if (loadState.cancelRequested.load() || generation != loadGeneration.load())
        return;
    loadState.loadingComplete();
}

void OBFileManager::reloadInstrumentFromState()
{
    unloadPreset (false, false);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    processor.getInstrument().loadFromValueTree (processor.getSampler(), processor.getStateTree());
    processor.updateHostParametersFromUI();
    buildSounds();
    listeners.call ([] (Listener& l) { l.presetRebuilt(); });
    processor.getSampler().rebuildFromInstrument();
    const int generation = loadGeneration.load();
    beginSampleLoad();
    startTimer (loadTimerMs);
    queueFinalTask (start, generation);
}

void OBFileManager::verifyPreset (bool showDialogs)
{
    if (! (bool) loadState.presetLoaded.getValue())
        return;

    OBLogger::logDebug ("verifyPreset() begins for `" + currentLibraryAddress.toString (false) + "` loaded from `"
                        + currentPresetAddress.toString (false));

    auto* e = dialogs;

    if (showDialogs && e != nullptr)
    {
        const auto v = processor.getStateTree().getProperty (OBPresetFormat::minVersion).toString();
        if (v.isNotEmpty() && OBPresetFormat::needsNewerProgram (v))
        {
            e->showMinVersionModal (v);
            loadState.dialogsShown = true;
            loadState.verified = true;
            return;
        }
    }

    const int c = waitingSounds.size();
    if (c == 0)
    {
        loadState.verified = true;
        loadState.dialogsShown = true;
        return;
    }

    OBLogger::logDebug ("There were initially " + juce::String (c) + " missing samples.");
    loadState.verified = true;

    if (e == nullptr)
    {
        OBLogger::logWarning ("ERROR: There is currently no active editor. We are not going to be able to show any "
                              "error boxes. Aborting verifyPreset().");
        return;
    }

    loadState.dialogsShown = true;
    OBLogger::logInfo ("At the end of verifyPreset(), there were still " + juce::String (waitingSounds.size())
                       + " samples missing.");

    if (loadState.loadOrigin.load() == OBLoadOrigin::startUp && loadState.sampleFolderUnresolved.load())
        e->showFindMissingSampleLibraryModal (currentLibraryAddress);
    else if (waitingSounds.size() > 0)
        e->showSampleLoadingModal (true);
}

//==============================================================================
std::unique_ptr<juce::XmlElement> OBFileManager::getStateAsXml (bool)
{
    return processor.getValueTreeState().copyState().createXml();
}

void OBFileManager::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName (OBProcessorConfig::stateTreeType))
            processor.getValueTreeState().replaceState (juce::ValueTree::fromXml (*xml));
}
