#include "files/OBFileManager.h"
#include "files/OBDesktopOpener.h"
#include "files/OBFileNameCase.h"
#include "files/OBRegularFile.h"
#include "model/OBPresetValues.h"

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
#include "model/OBValueHelpers.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"
#include "processor/OBSequenceManager.h"

namespace id = OBIdentifiers;

namespace
{
    // A number attribute of the preset document read by the program's own
    // reader; absent gives the fallback, unreadable text 0.
    double readNumberAttribute (const juce::XmlElement& document, const juce::Identifier& name, double fallback)
    {
        return document.hasAttribute (name) ? parseLeadingNumber (document.getStringAttribute (name)) : fallback;
    }
}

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
    // A load's end arrives more than once (a load without samples ends at
    // once, then its final task ends it, then the message that task posts),
    // and the preset may be verified in between: only the first ends it, so
    // the dialogs are not shown again. Every load moves the status on from
    // complete before it ends.
    if (status.exchange (complete) == complete)
        return;
    fraction = 1.0;
    // The verification flags are cleared before the reading flag: the timer
    // verifies as soon as reading is over, and must not see them cleared
    // only after it has verified.
    verified = false;
    dialogsShown = false;
    reading = false;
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

//==============================================================================
OBFileManager::OBFileManager (OBAudioProcessor& p, OBApplicationProperties& s, OBDatabase& d)
    : processor (p), settings (s), database (d),
      libraryManager (s, d), recentFiles (s),
      soundHost (std::make_unique<SoundHost> (p))
{
    auto& hooks = libraryManager.getHooks();
    hooks.loadPresetFile = [this] (const juce::URL& preset, const juce::URL& library, const juce::Array<juce::URL>& presets,
                                   bool reuse, int origin)
    {
        return loadPresetFile (preset, library, presets, reuse, origin);
    };
    hooks.showPresetChooser = [this] (const juce::Array<juce::URL>& presets, const juce::URL& library)
    {
        // The open took the old preset down: until the user chooses one (or
        // when the choice is cancelled) the name box says nothing is loaded.
        // Locating the library of a loaded preset keeps it, and its name.
        if (! (bool) loadState.presetLoaded.getValue())
            showNoPresetLoaded();
        return dialogs != nullptr && dialogs->showLibraryPresetChooser (presets, library);
    };
    hooks.showLibraryChooser = [this] (const juce::Array<OBDatabaseSampleLibrary>& libraries)
    {
        return dialogs != nullptr && dialogs->showProductLibraryChooser (libraries);
    };
    hooks.loadFileWithInstallPrompt = [this] (const juce::URL& file, bool ask, bool reuse, int origin)
    {
        return loadFileWithInstallPrompt (file, ask, reuse, origin);
    };
    hooks.reportError = [this] (const juce::String& text) { loadState.addMessage (text, true); };
    hooks.getCurrentPreset = [this] { return currentPresetAddress; };
    hooks.getCurrentLibrary = [this] { return currentLibraryAddress; };
    hooks.sampleLibraryDirectoryChanged = [this] (const juce::String& path)
    {
        listeners.call ([&] (Listener& l) { l.sampleLibraryDirectoryChanged (path); });
    };

    recentFiles.loadFromSettings();
    loadState.reset();
    lastPresetFolder = juce::File::getCurrentWorkingDirectory();

    // The weak-reference anchor is made here, on the message thread, so a
    // host thread handing in a state only ever reads it.
    juce::WeakReference<OBFileManager> anchor (this);
}

OBFileManager::~OBFileManager()
{
    // Work in the background stops at its next chunk and removes what it
    // wrote; its result, if already posted, finds this manager gone.
    cancelBackgroundOpen();
    ++restoreGeneration;
    unpackingThread.stopAndClear (loadStopTimeOutMs);
    stopLoadingThread (0);
    stopTimer();
    // The sounds point at this manager's group views: none may outlive them.
    processor.getSampler().clearSounds();
    waitingSounds.clear();
    pendingHostState.reset();
}

void OBFileManager::initialise()
{
    cleanUpTempFolder();
    setPresetName (processor.getProductNameAndVersion());
    loadSampleLibraryDirectory();
    publishStateFields();
    startTimer (initialTimerMs);
    loadState.clearMessages();
}

bool OBFileManager::stopLoadingThread (int timeOutMilliseconds)
{
    loadState.cancelRequested = true;
    ++loadGeneration;
    const bool stopped = loadingThread.stopAndClear (timeOutMilliseconds);
    processor.getSampleFolders().endKeepingFolderListings();
    waitingSounds.markNoneQueued();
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

    // Named in another letter case (a preset from Windows): the one file
    // that matches ignoring case, once no folder holds it as named.
    for (const auto& base : { lastPresetFolder, sampleFolder })
        if (base != juce::File())
            if (auto f = OBFileNameCase::findIgnoringCase (base, p); f != juce::File())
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
    const auto folder = libraryManager.getSampleLibraryDirectory();
    const auto target = folder != juce::File() && folder.isDirectory()
                      ? folder
                      : (folder != juce::File() ? folder.getParentDirectory() : libraryManager.getDefaultSampleLibraryDirectory());
    if (! OBDesktopOpener::showFolder (target))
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
    // Keeps the copy a host thread writes the state from in step with
    // changes made outside the file manager (a tuning chosen in the menus).
    publishStateFields();

    if (std::abs (now() - temporaryFolderTouchedAt) >= temporaryFolderTouchMs)
    {
        temporaryFolderTouchedAt = now();
        // The preset, and the samples of a restored state, which may lie
        // in another folder of an archive unpacked again.
        const auto preset = currentPresetAddress.isLocalFile() ? currentPresetAddress.getLocalFile() : juce::File();
        touchTemporaryFolderHolding (preset);
        if (const auto samples = getSampleFolder(); samples != preset.getParentDirectory())
            touchTemporaryFolderHolding (samples);
    }

    if (loadState.presetLoaded.getValue() && ! loadState.verified.load() && ! loadState.reading.load())
    {
        OBLogger::logDebug ("timerCallback(): about to verify preset");
        verifyPreset (true);
    }

    if (initialLoadDone.load())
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
    if (hasPendingHostState())
    {
        loadStateInformationAsNeeded();
        return;
    }

    // A library the user opened meanwhile is still being unpacked: it is
    // what loads, not the default bundle.
    const auto bundle = libraryManager.getDefaultBundleFile();
    if (currentPresetAddress.isEmpty() && ! isOpeningInBackground() && bundle != juce::File() && bundle.exists()
        && processor.getInstrument().getGroups().isEmpty())
        installLibrary (juce::URL (bundle), juce::URL (bundle), false, false, OBLoadOrigin::startUp);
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
        text = getStateAsText (true);

    // Nothing of the old preset may be running while it is taken down.
    stopLoadingThread (loadStopTimeOutMs);

    OBLogger::logError ("Unloading the old preset");
    unloadPreset (true, true);

    const auto previousName = currentPresetAddress.getFileName();
    listeners.call ([&] (Listener& l) { l.sampleLibraryLoadingBegins (previousName); });

    auto fail = [this, &result, &presetAddress]
    {
        showNoPresetLoaded();
        // The arrows lead on from the preset that failed, past it: from the
        // preset loaded before, they led straight back onto it.
        previousPresetAddress = findNeighbourPreset (-1, presetAddress, {});
        nextPresetAddress = findNeighbourPreset (1, presetAddress, {});
        loadState.status = OBLoadingProgress::failed;
        loadState.reading = false;
        listeners.call ([] (Listener& l) { l.sampleLibraryLoadingFailed(); });
        result.loaded = false;
        return result;
    };

    if (text.isEmpty())
    {
        if (presetAddress.isLocalFile())
            OBRegularFile::readText (presetAddress.getLocalFile(), text);
        else if (auto stream = presetAddress.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)))
            text = stream->readEntireStreamAsString();

        if (text.isEmpty())
        {
            loadState.addMessage ("Unable to open the Ombrellophone preset file: " + file.getFullPathName(), true);
            return fail();
        }
    }

    juce::String problem;
    auto document = OBPresetFormat::parseDocument (text, &problem);
    const auto shownPath = file != juce::File() ? file.getFullPathName() : presetAddress.toString (false);
    if (document == nullptr)
        OBLogger::logWarning ("The preset file " + shownPath + " is not readable XML (" + problem + ").");
    else if (problem.isNotEmpty())
        OBLogger::logWarning ("The preset file " + shownPath + " holds XML that was read past (" + problem
                              + "): saving it writes the text as it was read.");
    if (document != nullptr && OBPresetFormat::holdsCommentsOrText (text, *document))
        OBLogger::logWarning ("The preset file " + shownPath + " holds comments or text between its elements: a preset keeps "
                              "only elements and attributes, so saving it leaves them out.");
    if (document != nullptr)
    {
        const auto repeated = OBPresetFormat::keepFirstOfRepeatedAttributes (*document);
        if (repeated.isNotEmpty())
            OBLogger::logWarning ("The preset file " + shownPath + " is read with the first of repeated attributes ("
                                  + repeated + "): saving it leaves the others out.");
    }
    result.loaded = loadStateFromXML (document.get(), presetAddress, libraryAddress, presets, name,
                                      file.getParentDirectory(), loadOrigin);
    if (! result.loaded)
        return fail();

    const auto temp = getTempFolder();
    if (file != juce::File() && file.isAChildOf (temp))
    {
        result.fromTemporaryFolder = true;
        touchTemporaryFolderHolding (file);
    }

    updateDatabaseRecord();
    loadState.presetLoaded = true;
    return result;
}

void OBFileManager::touchTemporaryFolderHolding (const juce::File& file)
{
    const auto temp = getTempFolder();
    if (temp == juce::File() || ! file.isAChildOf (temp))
        return;

    auto item = file;
    for (int step = 0; step < 10 && item != juce::File(); ++step, item = item.getParentDirectory())
        if (item.getParentDirectory() == temp)
        {
            database.touchTempDirectory (item.getFullPathName());
            temporaryFolderTouchedAt = now();
            return;
        }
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
    cancelBackgroundOpen();
    loadState.status = OBLoadingProgress::readingDocument;
    loadState.loadOrigin = loadOrigin;
    loadState.reading = true;

    if (document == nullptr || ! OBPresetFormat::isPresetRoot (*document))
    {
        if (document != nullptr)
            OBLogger::logWarning ("The document " + presetAddress.toString (false) + " is no preset: its root element is <"
                                  + document->getTagName() + ">, not <" + OBPresetFormat::rootTagName + ">.");
        loadState.addMessage ("Unable to parse XML from Ombrellophone preset file: " + presetAddress.toString (false), true);
        loadState.status = OBLoadingProgress::idle;
        loadState.reading = false;
        return false;
    }

    // A preset loaded while a host state waits for its archive to unpack
    // again is what plays and what the host saves from now on: the restore,
    // once unpacked, must not put the state back over it.
    cancelAwaitedRestore();
    setPresetName (name);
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
                                                    : getFileTypeExtension (currentPresetAddress.getLocalFile());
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
        // A library that is not there (a project from another machine) lists
        // nothing of the folder it was in, which holds other libraries; a
        // loose preset's library is its folder, whether it is there or not.
        const auto f = currentLibraryAddress.getLocalFile();
        const auto scanned = f.isDirectory() ? f : OBLibraryManager::presetListFolder (f);
        juce::StringArray paths;
        if (f.exists() || currentLibraryAddress == currentPresetAddress)
            for (const auto& p : findPresetsAndLibraries (scanned, OBLibraryManager::presetListDepth))
                paths.add (p.getFullPathName());
        paths.sort (false);
        libraryPresets.clear();
        for (const auto& p : paths)
            libraryPresets.add (juce::URL (juce::File (p)));
    }
    libraryHasPresets = ! libraryPresets.isEmpty();
    findPreviousPreset();
    findNextPreset();

    updateSampleFolders();
    readTuning (*document);
    readVelocityAndMpe (*document);

    unloadPreset (false, false);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    processor.getInstrument().loadFromValueTree (processor.getSampler(), processor.getStateTree());
    applyControlValues();
    processor.updateHostParametersFromUI();
    processor.cancelMidiLearnOfReplacedPreset();

    // The history of the preset that was replaced cannot be undone into
    // this one, and what the load itself wrote is no edit of the user's.
    processor.getUndoManager().clearUndoHistory();
    buildSounds();
    listeners.call ([] (Listener& l) { l.presetRebuilt(); });
    processor.getSampler().rebuildFromInstrument();

    startSampleLoad (start);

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
        currentSampleLibraryId = OBPresetValues::getInteger (state, id::_sampleLibraryId, -1);

    recordPresetInDatabase (name);
    loadState.presetLoaded = true;
    publishStateFields();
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

    tuningProblems.clear();

    auto loadOne = [&] (const juce::Identifier& runTime, const juce::Identifier& stored, const char* errorPrefix,
                        const char* what, const char* instead, auto&& load, auto&& resetToDefault)
    {
        // Why the last file named could not be used, for tuningProblems.
        juce::String named, problem;
        auto tryFile = [&] (const juce::File& f)
        {
            if (f == juce::File() || ! f.existsAsFile())
            {
                problem = "there is no such file";
                return false;
            }
            try
            {
                load (f);
                return true;
            }
            catch (const Tunings::TuningError& e)
            {
                OBLogger::logWarning (juce::String (errorPrefix) + e.what());
                problem = e.what();
                return false;
            }
        };

        const auto first = document.getStringAttribute (runTime).replaceCharacter ('\\', '/');
        if (first.isNotEmpty())
            named = first;
        bool done = first.isNotEmpty() && juce::File::isAbsolutePath (first) && tryFile (juce::File (first));
        // Named but empty: a state saved after the preset's own file was reset.
        const bool putAway = first.isEmpty() && document.hasAttribute (runTime);
        if (! done && ! putAway)
        {
            const auto second = document.getStringAttribute (stored).replaceCharacter ('\\', '/');
            if (second.isNotEmpty())
                named = second;
            done = second.isNotEmpty() && tryFile (juce::File::isAbsolutePath (second) ? juce::File (second)
                                                                                       : base.getChildFile (second));
            // Named in another letter case (a preset from Windows).
            if (! done && second.isNotEmpty() && ! base.getChildFile (second).existsAsFile())
                done = tryFile (OBFileNameCase::findIgnoringCase (base, second));
        }
        if (! done)
        {
            resetToDefault();
            if (named.isNotEmpty())
                tuningProblems.add (juce::String ("The ") + what + " file " + named + " could not be loaded ("
                                    + (problem.isNotEmpty() ? problem : juce::String ("it is not an absolute path"))
                                    + "): " + instead + " instead");
        }
    };

    // The scale is replaced below whatever happens; set aside first, the one
    // the last preset left cannot refuse this document's mapping (a scale
    // only a narrow mapping keeps audible refuses a full-range one).
    tuning.resetScale();

    loadOne (id::_tuningKbmFile, id::tuningKbmFile, "readKBMFile() error: ", "keyboard mapping", "the standard mapping plays",
             [&] (const juce::File& f) { tuning.loadKbmFile (f); }, [&] { tuning.resetKeyboardMapping(); });
    loadOne (id::_tuningSclFile, id::tuningSclFile, "readSCLUrl() error: ", "scale", "equal temperament plays",
             [&] (const juce::File& f) { tuning.loadSclFile (f); }, [&] { tuning.resetScale(); });

    const double f = readNumberAttribute (document, id::_tuningA69Frequency, 0.0);
    if ((f > 50.0 && f < 439.5) || (f > 440.5 && f < 1400.0))
    {
        try
        {
            tuning.setReferenceFrequency ((float) f);
        }
        catch (const Tunings::TuningError& e)
        {
            OBLogger::logWarning ("setA69Frequency() error: " + juce::String (e.what()));
            tuningProblems.add ("The A4 frequency " + juce::String (f) + " Hz could not be used (" + e.what() + ")");
        }
    }
}

void OBFileManager::readVelocityAndMpe (const juce::XmlElement& document)
{
    processor.loadVelocityPreprocessorSettings();
    auto& v = processor.getVelocityPreprocessor();

    auto readInt = [&] (const juce::Identifier& name, int current, int lo, int hi)
    {
        return (int) juce::jlimit ((double) lo, (double) hi, readNumberAttribute (document, name, (double) current));
    };
    auto readFloat = [&] (const juce::Identifier& name, float current, float lo, float hi)
    {
        return (float) juce::jlimit ((double) lo, (double) hi, readNumberAttribute (document, name, (double) current));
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

void OBFileManager::applyControlValues()
{
    // The preset sounds as its controls show from the moment it is in,
    // whether an editor ever shows them or not (an offline render, a host
    // that never opens the editor, a restored host state): each control's
    // value is applied to its bindings' targets now, outside the undo
    // history, and before the host parameters take the controls' values.
    processor.getInstrument().refreshAllControlValues();
}

void OBFileManager::buildSounds()
{
    // The groups made their sounds as the model was built; they wait here
    // until their samples have loaded.
    for (auto* group : processor.getInstrument().getGroups())
        for (auto* sound : group->getSounds())
            waitingSounds.add (sound);
}

OBSoundInstrument& OBFileManager::getSoundInstrument() noexcept
{
    return *soundHost;
}

void OBFileManager::loadAddedSound (OBSamplerSound::Ptr sound)
{
    if (sound == nullptr)
        return;
    waitingSounds.add (sound);
    queueSoundTask (sound, false, loadGeneration.load());
}

void OBFileManager::forgetWaitingSound (OBSamplerSound* sound)
{
    waitingSounds.remove (sound);
}

void OBFileManager::forgetWaitingSounds (const juce::ReferenceCountedArray<OBSamplerSound>& sounds)
{
    waitingSounds.remove (sounds);
}

void OBFileManager::unloadPreset (bool clearStateTree, bool resetLoadState)
{
    // No task of the old preset may run against what follows, and a
    // library still being unpacked would load over what follows.
    stopLoadingThread (loadStopTimeOutMs);
    if (clearStateTree)
        cancelBackgroundOpen();

    if (resetLoadState)
    {
        loadState.reset();
        libraryManager.resetSampleLibraryLocationStatus();
        loadState.sampleLibraryLocationStatus = libraryManager.getSampleLibraryLocationStatus();
    }

    currentSampleLibraryId = -1;
    currentPresetId = -1;

    if (clearStateTree)
    {
        auto state = processor.getStateTree();
        state.removeAllChildren (nullptr);
        state.removeAllProperties (nullptr);
        processor.getInstrument().refreshChildTrees();
        processor.getUndoManager().clearUndoHistory();
    }

    auto& sampler = processor.getSampler();
    sampler.turnOffAllVoices (false);
    sampler.clearSounds();

    processor.getInstrument().clear();
    processor.clearHostParameterMappings();
    waitingSounds.clear();
    processor.getWaveCache().clear();

    if (dialogs != nullptr)
        dialogs->refreshFromPreset();

    loadState.clearMessages();
}

void OBFileManager::beginSampleLoad()
{
    OBLogger::logInfo ("Beginning sample load process.");
    // The first tasks start (and take their sounds off the waiting list)
    // while the later ones are still being queued: queue from a copy.
    const auto sounds = waitingSounds.getInOrder();
    const int n = sounds.size();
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
        queueSoundTask (sounds[i], i == n - 1, generation);
}

void OBFileManager::queueSoundTask (OBSamplerSound::Ptr sound, bool isLast, int generation)
{
    juce::ignoreUnused (isLast);
    // Every sample added to the open preset is queued as it comes, and each
    // start of a load (one a dropped file, one an undo) queues what waits:
    // a sound whose task is queued or running needs no second one. (A drop
    // of n files read the first of them up to n times.)
    if (sound == nullptr || ! waitingSounds.markQueued (sound.get()))
        return;

    loadingThread.addTask ([this, sound, generation]
    {
        // Over, however it ends: a sound still waiting (its file failed) is
        // queued again by the next start.
        const juce::ScopeGuard finished { [this, &sound] { waitingSounds.markFinished (sound.get()); } };
        if (loadState.cancelRequested.load() || generation != loadGeneration.load())
            return;

        OBSampleLoadTask::run (*sound,
            [this, generation] (OBSamplerSound& s)
            {
                if (generation != loadGeneration.load() || s.isRetired())
                    return;
                processor.getSampler().addSound (&s);
                waitingSounds.remove (&s);
                loadState.sampleLoaded (s.getName());
            },
            [this, sound, generation] (const LoadingError& e)
            {
                if (generation != loadGeneration.load())
                    return;
                loadState.addMessage (sound->getName() + ": ERROR", true);
                // Why, for the log (the message names only the sound).
                OBLogger::logError (e.loadingErrorName + ": " + e.loadingErrorMessage);
            });
    });
}

void OBFileManager::startSampleLoad (double start)
{
    // The folders are listed once for the whole load; its final task ends that.
    processor.getSampleFolders().beginKeepingFolderListings();
    const int generation = loadGeneration.load();
    beginSampleLoad();
    startTimer (loadTimerMs);
    queueFinalTask (start, generation);
}

void OBFileManager::queueFinalTask (double start, int generation)
{
    juce::WeakReference<OBFileManager> weak (this);
    loadingThread.addTask ([this, weak, start, generation]
    {
        if (processor.isShuttingDown() || generation != loadGeneration.load())
            return;

        // What is looked up after the load (a path edited, a sample added)
        // sees the folders as they are then.
        processor.getSampleFolders().endKeepingFolderListings();

        processor.getSampler().applyBufferSettings();
        processor.loadMidiSettings();
        // The sequence players' reset is queued before the load says it is
        // complete: queued after, it could reach the audio thread after a
        // key the player pressed at once had started its sequence, and stop it.
        processor.getSequenceManager().resetAll();
        loadState.loadingComplete();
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
    // Ended already by the final task, as a rule: a second end changes nothing.
    loadState.loadingComplete();
}

void OBFileManager::reloadInstrumentFromState()
{
    unloadPreset (false, false);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    processor.getInstrument().loadFromValueTree (processor.getSampler(), processor.getStateTree());
    applyControlValues();
    processor.updateHostParametersFromUI();
    processor.cancelMidiLearnOfReplacedPreset();
    buildSounds();
    listeners.call ([] (Listener& l) { l.presetRebuilt(); });
    processor.getSampler().rebuildFromInstrument();
    startSampleLoad (start);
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

    // The loading thread takes sounds off the list as they load.
    auto waitingCount = [this] { return waitingSounds.size(); };

    const int c = waitingCount();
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
    OBLogger::logInfo ("At the end of verifyPreset(), there were still " + juce::String (waitingCount())
                       + " samples missing.");

    if (loadState.loadOrigin.load() == OBLoadOrigin::startUp && loadState.sampleFolderUnresolved.load())
        e->showFindMissingSampleLibraryModal (currentLibraryAddress);
    else if (waitingCount() > 0)
        e->showSampleLoadingModal (true);
}

