// The file manager's front door: opening files by their kind, the install
// question, new presets, the library's presets by index, next and previous,
// reload, saving, favourites, imports and the library operations forwarded
// to the library manager. Message thread.
#include "files/OBFileManager.h"

#include "files/OBEXSImporter.h"
#include "files/OBFileNameCase.h"
#include "files/OBFileReplace.h"
#include "files/OBPresetDialogs.h"
#include "files/OBSFZImporter.h"
#include "files/OBTrash.h"
#include "library/OBDatabase.h"
#include "model/OBIdentifiers.h"
#include "model/OBInstrument.h"
#include "model/OBPathHelpers.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"

namespace
{
    constexpr const char* presetExtension = ".obpreset";

    juce::File localFileOf (const juce::URL& url)
    {
        return url.isLocalFile() ? url.getLocalFile() : juce::File();
    }

    juce::String nameWithoutExtension (const juce::File& f)
    {
        return f.getFileNameWithoutExtension();
    }

    juce::URL existingFileOr (const juce::File& f)
    {
        return f != juce::File() && f.existsAsFile() ? juce::URL (f) : juce::URL();
    }
}

//==============================================================================
PresetLoadResult OBFileManager::openFile (const juce::URL& file, bool installIntoLibrary, bool reuseCurrentState, int loadOrigin,
                                          OpenedCallback whenOpened)
{
    cancelBackgroundOpen();

    PresetLoadResult result;
    if (! reuseCurrentState)
        unloadPreset (true, true);

    const auto ext = getFileTypeExtension (file);
    const bool isFolder = file.isLocalFile() && file.getLocalFile().isDirectory();

    const bool isLibrary = isFolder || ext == ".obbundle";
    const bool isArchive = ! isLibrary && (ext == ".oblibrary" || ext == ".zip");
    const bool copiesFolder = isLibrary && installIntoLibrary && file.isLocalFile()
                           && file.getLocalFile().getFullPathName().isNotEmpty();

    if (isArchive || copiesFolder)
        return openInBackground (file, isArchive, installIntoLibrary, reuseCurrentState, loadOrigin, std::move (whenOpened));

    if (isLibrary)
    {
        result = installLibrary (file, file, installIntoLibrary, reuseCurrentState, loadOrigin);

        // A library that failed before any preset was read (one without a
        // preset) says so in the loading dialog, as an archive does.
        if (! result.loaded && loadState.status.load() == OBLoadingProgress::idle)
            endOpenAsFailed();
    }
    else if (ext == presetExtension)
        result = loadPresetFile (file, file, {}, reuseCurrentState, loadOrigin);
    else if (ext == ".exs")
        result = importEXS (file);
    else if (ext == ".sfz")
        result = importSFZ (file);
    else
    {
        OBLogger::logWarning ("Unable to determine file type for file: "
                              + file.toString (false).fromLastOccurrenceOf ("/", false, false));

        // A recent or favourite library that was moved away has no extension
        // left to tell its kind: the instrument was emptied, so say why.
        if (file.isLocalFile() && ! file.getLocalFile().exists())
        {
            loadState.addMessage ("The file " + file.getLocalFile().getFullPathName() + " could not be found.", true);
            endOpenAsFailed();
        }
    }

    // The old preset was taken down above and nothing took its place.
    if (! result.loaded && ! reuseCurrentState)
        showNoPresetLoaded();

    finishOpening (result, file, isLibrary);
    if (whenOpened)
        whenOpened (result);
    return result;
}

void OBFileManager::endOpenAsFailed()
{
    const auto previousName = currentPresetAddress.getFileName();
    listeners.call ([&] (Listener& l) { l.sampleLibraryLoadingBegins (previousName); });
    loadState.status = OBLoadingProgress::failed;
    listeners.call ([] (Listener& l) { l.sampleLibraryLoadingFailed(); });
}

void OBFileManager::finishOpening (const PresetLoadResult& result, const juce::URL& file, bool isLibrary)
{
    if (! result.loaded)
        return;

    // The library just opened is the current library, also when its
    // presets were handed to the chooser and nothing is loaded yet.
    if (isLibrary)
    {
        libraryPresets = libraryManager.getLibraryPresets();
        libraryHasPresets = ! libraryPresets.isEmpty();
    }
    recordOpenedFile (result, file);
}

PresetLoadResult OBFileManager::openInBackground (const juce::URL& file, bool isArchive, bool installIntoLibrary,
                                                  bool reuseCurrentState, int loadOrigin, OpenedCallback whenOpened)
{
    const int generation = ++openGeneration;
    backgroundOpen = generation;

    // The loading dialog follows the unpacking as it follows a load.
    loadState.status = OBLoadingProgress::readingDocument;
    loadState.fraction = 0.0;
    loadState.loadOrigin = loadOrigin;
    const auto previousName = currentPresetAddress.getFileName();
    listeners.call ([&] (Listener& l) { l.sampleLibraryLoadingBegins (previousName); });

    const auto installFolder = installIntoLibrary ? libraryManager.getSampleLibraryDirectory() : juce::File();
    const auto freeSpace = libraryManager.getFreeSpaceReader();
    juce::WeakReference<OBFileManager> weak (this);

    if (whenOpened)
        openedCallbacks[generation] = std::move (whenOpened);

    // The task may use this manager: its destructor waits for the task.
    unpackingThread.addTask ([this, weak, file, isArchive, installFolder, freeSpace, generation, reuseCurrentState, loadOrigin]
    {
        auto work = makeBackgroundWork (openGeneration, generation, freeSpace);

        auto prepared = isArchive ? OBLibraryManager::prepareLibraryFile (file, installFolder, work)
                                  : OBLibraryManager::prepareLibraryFolder (file, file, installFolder, work);

        juce::MessageManager::callAsync ([weak, prepared, generation, reuseCurrentState, loadOrigin]
        {
            if (auto* manager = weak.get())
            {
                manager->backgroundOpenFinished (prepared, generation, reuseCurrentState, loadOrigin);
                return;
            }
            OBLibraryManager::discardPreparedLibrary (prepared);
        });
    });

    PresetLoadResult result;
    result.requestedFile = file;
    result.loaded = true;
    return result;
}

OBLibraryManager::Work OBFileManager::makeBackgroundWork (const std::atomic<int>& counter, int generation,
                                                          const OBLibraryManager::FreeSpaceReader& freeSpace)
{
    OBLibraryManager::Work work;
    work.freeSpace = freeSpace;
    work.shouldStop = [this, &counter, generation]
    {
        return unpackingThread.threadShouldExit() || counter.load() != generation;
    };
    work.progress = [this, &counter, generation] (double f)
    {
        if (counter.load() == generation)
            loadState.fraction = f;
    };
    return work;
}

void OBFileManager::backgroundOpenFinished (const OBLibraryManager::PreparedLibrary& prepared, int generation,
                                            bool reuseCurrentState, int loadOrigin)
{
    OpenedCallback whenOpened;
    if (const auto waiting = openedCallbacks.find (generation); waiting != openedCallbacks.end())
    {
        whenOpened = std::move (waiting->second);
        openedCallbacks.erase (waiting);
    }

    // A newer load began meanwhile: this one is over.
    if (generation != openGeneration.load())
    {
        OBLibraryManager::discardPreparedLibrary (prepared);
        if (whenOpened)
        {
            PresetLoadResult stopped;
            stopped.requestedFile = prepared.requested;
            whenOpened (stopped);
        }
        return;
    }

    backgroundOpen = 0;
    loadState.status = OBLoadingProgress::idle;

    auto result = libraryManager.openPreparedLibrary (prepared, reuseCurrentState, loadOrigin);
    finishOpening (result, prepared.requested, true);

    // The installation was refused, the library opened in place: the user
    // is told why. A preset that loaded has the loading dialog, which lists
    // it (added after the load, whose start clears the messages); where the
    // choice of several presets is offered instead, the load of the one
    // chosen would clear it unread, so a message over the chooser says it.
    if (! prepared.failed() && prepared.error.isNotEmpty())
    {
        const bool choiceOffered = result.loaded && libraryManager.getLibraryPresets().size() > 1;
        if (! choiceOffered || dialogs == nullptr || ! dialogs->showMessage (prepared.error))
            loadState.addMessage (prepared.error, true);
    }

    // Nothing took the load over (a failure before any preset was read).
    if (! result.loaded && ! reuseCurrentState)
        showNoPresetLoaded();
    if (! result.loaded && loadState.status.load() == OBLoadingProgress::idle)
    {
        if (prepared.failed())
            loadState.addMessage (prepared.error.isNotEmpty() ? prepared.error
                                                              : "Unable to open " + prepared.requested.toString (false) + ".", true);
        loadState.status = OBLoadingProgress::failed;
        listeners.call ([] (Listener& l) { l.sampleLibraryLoadingFailed(); });
    }

    if (whenOpened)
        whenOpened (result);
}

void OBFileManager::recordOpenedFile (const PresetLoadResult& result, const juce::URL& requested)
{
    const auto recorded = ! result.resultingFile.isEmpty() && ! result.fromTemporaryFolder ? result.resultingFile : requested;
    const auto f = localFileOf (recorded);
    juce::String productId;

    if (f != juce::File() && getFileTypeExtension (f) == presetExtension)
    {
        const auto name = nameWithoutExtension (f);
        const auto parent = f.getParentDirectory();
        juce::String libraryName;

        if (currentSampleLibraryId == -1 && OBLibraryManager::isSampleLibrary (parent))
        {
            OBVersionNumber version;
            currentSampleLibraryId = database.addOrUpdateSampleLibrary (parent, libraryName, productId, version);
        }

        if (libraryPresets.isEmpty() && OBLibraryManager::isSampleLibrary (parent))
        {
            libraryManager.addPresetsToSearchIndex (parent);
            libraryPresets = libraryManager.getLibraryPresets();
            libraryHasPresets = ! libraryPresets.isEmpty();
        }

        database.addPresetFile (f, name, libraryName, currentSampleLibraryId, productId);
        recentFiles.addFile (name, recorded, libraryBookmark);
    }

    if (f != juce::File() && OBLibraryManager::isSampleLibrary (f))
    {
        auto name = nameWithoutExtension (f);
        OBVersionNumber version;
        currentSampleLibraryId = database.addOrUpdateSampleLibrary (f, name, productId, version);
        recentFiles.addFile (name, recorded, libraryBookmark);
    }

    // The database's presets of this library follow the library's list, when
    // the list is the library's own: a preset lying deeper in a library than
    // its list reaches lists its own folder alone, and the library's other
    // presets (with their favourite marks) are not gone. A preset the list
    // leaves out that is still on the disk lies deeper than the list reaches
    // (a rescan records those): it keeps its row and its mark too.
    const auto listedFolder = OBLibraryManager::isSampleLibrary (f) ? f : OBLibraryManager::presetListFolder (f);
    if (currentSampleLibraryId >= 0
        && database.getSampleLibrary (currentSampleLibraryId).fileUrl.toString (false) == juce::URL (listedFolder).toString (false))
        for (const auto& row : database.getPresetsForSampleLibrary (currentSampleLibraryId))
            if (! libraryPresets.contains (row.fileUrl) && ! localFileOf (row.fileUrl).existsAsFile())
                database.removePreset (row.id);

    for (const auto& entry : libraryPresets)
    {
        const int presetId = database.addOrUpdatePreset (nameWithoutExtension (localFileOf (entry)), entry,
                                                         currentSampleLibraryId, productId,
                                                         libraryBookmark.toBase64Encoding());
        if (entry == currentPresetAddress)
        {
            currentPresetId = presetId;
            currentPresetFavourite = database.getPreset (presetId).isFavorite;
            loadState.presetLoaded = true;
        }
    }
    publishStateFields();
}

PresetLoadResult OBFileManager::loadFileWithInstallPrompt (const juce::URL& file, bool askToInstall,
                                                           bool reuseCurrentState, int loadOrigin)
{
    const auto ext = getFileTypeExtension (file);
    const auto local = localFileOf (file);
    const auto libraryFolder = libraryManager.getSampleLibraryDirectory();
    const bool inside = local != juce::File() && libraryFolder != juce::File() && local.isAChildOf (libraryFolder);
    const bool archive = ext == ".oblibrary" || ext == ".zip";

    if (! askToInstall || ! (archive || ext == ".obbundle") || (ext == ".obbundle" && inside))
        return openFile (file, false, reuseCurrentState, loadOrigin);

    if (dialogs != nullptr)
    {
        juce::WeakReference<OBFileManager> weak (this);
        dialogs->showYesNo ("Would you like to install this preset\ninto your instrument library?", "Yes", "No",
                            [weak, file, reuseCurrentState, loadOrigin] (bool yes)
                            {
                                if (auto* fm = weak.get())
                                    fm->openFile (file, yes, reuseCurrentState, loadOrigin);
                            });
    }

    PresetLoadResult result;
    result.loaded = true;
    return result;
}

//==============================================================================
void OBFileManager::createNewPreset()
{
    unloadPreset (true, true);
    auto document = juce::parseXML ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ombrellophone></Ombrellophone>");

    const auto last = getLastPresetFolder();
    const auto folder = last.isDirectory() ? last : libraryManager.getSampleLibraryDirectory();

    // The preset name may come from a host state: as a file name it must
    // neither climb out of the folder nor name a sub-folder.
    auto prefix = juce::File::createLegalFileName (presetName.toString()).replaceCharacter ('/', '_');
    if (prefix.isEmpty() || prefix == "." || prefix == "..")
        prefix = "Untitled Preset";
    // "Strings", then "Strings (2)", "Strings (3)"...
    auto target = getChildFileLiterally (last, prefix + presetExtension);
    for (int number = 2; target.exists(); ++number)
        target = getChildFileLiterally (last, prefix + " (" + juce::String (number) + ")" + presetExtension);
    const auto address = juce::URL (target);

    loadStateFromXML (document.get(), address, address, {}, "Untitled Preset", folder, OBLoadOrigin::user);
}

void OBFileManager::loadLibraryPresetAtIndex (int index)
{
    if (index < 0 || index >= libraryPresets.size())
    {
        OBLogger::logError ("We've received a request to load a library preset with index " + juce::String (index)
                            + " this is out of range. This should never happen.");
        return;
    }
    const auto list = libraryPresets;
    const auto& entry = list.getReference (index);

    // A preset opened from outside a library lists the libraries and
    // archives beside it too: those open as they would from the browser.
    if (getFileTypeExtension (entry) != presetExtension || localFileOf (entry).isDirectory())
    {
        loadFileWithInstallPrompt (entry, false, false, OBLoadOrigin::user);
        return;
    }
    loadPresetFile (entry, currentLibraryAddress, list, false, OBLoadOrigin::user);
}

juce::URL OBFileManager::findNeighbourPreset (int step, const juce::URL& preset, const juce::URL& library)
{
    int i = -1;
    for (int k = 0; k < libraryPresets.size(); ++k)
        if (libraryPresets.getReference (k) == preset || (! library.isEmpty() && libraryPresets.getReference (k) == library))
        {
            i = k;
            break;
        }

    juce::URL candidate;
    const int j = i + step;
    if (i >= 0 && j >= 0 && j < libraryPresets.size())
        candidate = existingFileOr (localFileOf (libraryPresets.getReference (j)));

    // Beyond the ends of the list (or outside it) the search index knows the
    // neighbours, first of the preset, then of the library's own entry.
    auto fromIndex = [this, step] (const juce::URL& of)
    {
        const auto f = localFileOf (of);
        return existingFileOr (step > 0 ? database.getNextPresetInIndex (f) : database.getPreviousPresetInIndex (f));
    };
    if (candidate.isEmpty() && ! preset.isEmpty())
        candidate = fromIndex (preset);
    if (candidate.isEmpty() && ! library.isEmpty())
        candidate = fromIndex (library);
    return candidate;
}

void OBFileManager::findNextPreset()     { nextPresetAddress = findNeighbourPreset (1, currentPresetAddress, currentLibraryAddress); }
void OBFileManager::findPreviousPreset() { previousPresetAddress = findNeighbourPreset (-1, currentPresetAddress, currentLibraryAddress); }

void OBFileManager::loadNextPreset()
{
    if (nextPresetAddress.isEmpty())
        findNextPreset();
    if (! nextPresetAddress.isEmpty())
        loadFileWithInstallPrompt (nextPresetAddress, false, false, OBLoadOrigin::user);
}

void OBFileManager::loadPreviousPreset()
{
    if (previousPresetAddress.isEmpty())
        findPreviousPreset();
    if (! previousPresetAddress.isEmpty())
        loadFileWithInstallPrompt (previousPresetAddress, false, false, OBLoadOrigin::user);
}

bool OBFileManager::reloadCurrentPreset()
{
    if (! currentPresetAddress.isEmpty())
        return loadFileWithInstallPrompt (currentPresetAddress, false, false, OBLoadOrigin::user).loaded;
    if (! currentLibraryAddress.isEmpty())
        return loadFileWithInstallPrompt (currentLibraryAddress, false, false, OBLoadOrigin::user).loaded;
    return false;
}

namespace
{
    namespace id = OBIdentifiers;

    // A relative path names its file from the folders the engine and the
    // panel resolved it in (the loaded preset's folder first). Written
    // unchanged into a preset in another folder it would name nothing there,
    // and the saved preset would open without its samples, pictures, impulse
    // responses or tuning files: each such path is rewritten to name the same
    // file from the new folder.
    void rebasePath (juce::XmlElement& element, const juce::Identifier& attribute,
                     const juce::Array<juce::File>& oldBases, const juce::File& newFolder,
                     OBFileNameCase::FolderListings& listings)
    {
        if (! element.hasAttribute (attribute.toString()))
            return;

        const auto text = element.getStringAttribute (attribute.toString()).trim().replaceCharacter ('\\', '/');
        if (text.isEmpty() || juce::File::isAbsolutePath (text))
            return;

        auto rebaseTo = [&] (const juce::File& file)
        {
            element.setAttribute (attribute.toString(), file.getRelativePathFrom (newFolder).replaceCharacter ('\\', '/'));
        };

        for (const auto& base : oldBases)
        {
            if (base.getFullPathName().isNotEmpty() && base.getChildFile (text).existsAsFile())
            {
                rebaseTo (base.getChildFile (text));
                return;
            }
        }

        // A file found in another letter case is written as the disk names it.
        for (const auto& base : oldBases)
        {
            if (const auto file = OBFileNameCase::findIgnoringCase (base, text, &listings); file != juce::File())
            {
                rebaseTo (file);
                return;
            }
        }
    }

    // The folders listed for the letter-case look-ups are kept for the whole
    // document: a preset missing thousands of samples looked in the same
    // folders again for each of them (5,000 beside 5,000 files took 50 s).
    void rebaseRelativePaths (juce::XmlElement& element, const juce::Array<juce::File>& oldBases,
                              const juce::File& newFolder, OBFileNameCase::FolderListings& listings)
    {
        // Elements whose `path` names a file: samples (also given on a group
        // or on groups for their samples) and the panel's pictures.
        static const juce::Identifier pathTypes[] = { id::sample, id::group, id::groups, id::image, id::multiFrameImage };
        // Attributes that name a file on whatever element carries them.
        static const juce::Identifier fileAttributes[] = { id::bgImage, id::mainImage, id::hoverImage, id::clickImage,
                                                           id::customSkinImage, id::irFile,
                                                           id::tuningSclFile, id::tuningKbmFile };

        if (std::any_of (std::begin (pathTypes), std::end (pathTypes),
                         [&element] (const auto& t) { return element.hasTagName (t.toString()); }))
            rebasePath (element, id::path, oldBases, newFolder, listings);

        for (const auto& attribute : fileAttributes)
            rebasePath (element, attribute, oldBases, newFolder, listings);

        for (auto* child : element.getChildIterator())
            rebaseRelativePaths (*child, oldBases, newFolder, listings);
    }
}

bool OBFileManager::savePresetToFile (const juce::File& file)
{
    const auto& folders = processor.getSampleFolders();
    const juce::Array<juce::File> sampleBases { folders.getPresetFolder(), folders.getSampleFolder(),
                                                folders.getCurrentPresetFile().getParentDirectory() };

    // The document holds no name or address (no underscore attributes), so
    // it is written first: a save that fails leaves the preset named and
    // found where it was, and a reload still finds the last file written.
    auto document = getStateAsXml (false);
    if (document == nullptr)
        return false;
    OBFileNameCase::FolderListings listings;
    rebaseRelativePaths (*document, sampleBases, file.getParentDirectory(), listings);

    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 20000;
    format.newLineChars = "\r\n";
    juce::MemoryOutputStream text;
    document->writeTo (text, format);
    if (! OBFileReplace::replaceWithData (file, text.getData(), text.getDataSize()))
        return false;

    {
        const juce::ScopedLock sl (folderLock);
        lastPresetFolder = file.getParentDirectory();
    }
    setPresetName (nameWithoutExtension (file));
    processor.presetRenamed (presetName.toString());
    currentPresetAddress = currentLibraryAddress = juce::URL (file);
    importedFromEXS = importedFromSFZ = false;
    publishStateFields();
    return true;
}

void OBFileManager::toggleCurrentPresetFavourite()
{
    if (currentPresetId <= 0)
        return;
    auto isCurrentPreset = [this] (const OBDatabasePreset& r)
    {
        const auto address = r.fileUrl.toString (false);
        return r.id != -1 && address.isNotEmpty()
            && (address == currentPresetAddress.toString (false) || address == currentLibraryAddress.toString (false));
    };

    auto row = database.getPreset (currentPresetId);
    if (! isCurrentPreset (row))
    {
        // Another copy of the program removed the row since (or the user the
        // whole database file, which that copy made anew) and may have given
        // its id to another preset: the loaded one is found again by its
        // address, or recorded again, and the other preset keeps its mark.
        row = database.getPresetByFileUrl (currentPresetAddress);
        if (! isCurrentPreset (row) && ! currentLibraryAddress.isEmpty())
            row = database.getPresetByFileUrl (currentLibraryAddress);
        if (! isCurrentPreset (row))
        {
            updateDatabaseRecord();
            row = database.getPreset (currentPresetId);
        }
        if (! isCurrentPreset (row))
            return;
        currentPresetId = row.id;
    }
    // A flip that could not be written (another program holding the file
    // longer than the busy time-out) leaves the star showing what the
    // database holds.
    const auto flipped = database.setPresetFavorite (row.id);
    row = flipped.id != -1 ? flipped : database.getPreset (row.id);
    currentPresetFavourite = row.id != -1 && row.isFavorite;
    loadState.presetLoaded = true;
}

//==============================================================================
PresetLoadResult OBFileManager::importSFZ (const juce::URL& file)
{
    const auto f = localFileOf (file);
    const auto converted = OBSFZImporter::convertFile (f);
    if (! converted.succeeded())
    {
        // Loading what a failed conversion left would report an empty
        // instrument as a success.
        return loadImportedPreset (nullptr, f.getFileName(), file, f.getParentDirectory(),
                                   converted.diagnostics.getFailureMessage());
    }
    const auto xml = converted.createXml();
    return loadImportedPreset (xml.get(), f.getFileName(), file, f.getParentDirectory());
}

PresetLoadResult OBFileManager::importEXS (const juce::URL& file)
{
    const auto f = localFileOf (file);
    const auto converted = OBEXSImporter::convertFile (f);
    if (! converted.succeeded())
        return loadImportedPreset (nullptr, f.getFileName(), file, f.getParentDirectory(),
                                   converted.diagnostics.getFailureMessage());
    const auto xml = converted.createXml();
    return loadImportedPreset (xml.get(), f.getFileName(), file, f.getParentDirectory());
}

PresetLoadResult OBFileManager::loadImportedPreset (const juce::XmlElement* preset, const juce::String& fileName,
                                                    const juce::URL& sourceFile, const juce::File& sourceFolder,
                                                    const juce::String& failureReason)
{
    PresetLoadResult result;
    result.requestedFile = sourceFile;
    const auto name = fileName.containsChar ('.') ? fileName.upToLastOccurrenceOf (".", false, false) : fileName;

    unloadPreset (true, true);
    const auto previous = currentPresetAddress.getFileName();
    listeners.call ([&] (Listener& l) { l.sampleLibraryLoadingBegins (previous); });

    if (preset == nullptr)
    {
        loadState.addMessage ("Unable to import the instrument file: " + localFileOf (sourceFile).getFullPathName(), true);

        // The converter's own words say why (not an instrument, nothing in it to play).
        if (failureReason.isNotEmpty())
            loadState.addMessage (failureReason.startsWith ("ERROR: ") ? failureReason.substring (7) : failureReason, true);
    }

    result.loaded = preset != nullptr
                 && loadStateFromXML (preset, sourceFile, sourceFile, {}, name, sourceFolder, OBLoadOrigin::user);
    if (! result.loaded)
    {
        showNoPresetLoaded();
        loadState.status = OBLoadingProgress::failed;
        loadState.reading = false;
        listeners.call ([] (Listener& l) { l.sampleLibraryLoadingFailed(); });
    }
    return result;
}

//==============================================================================
PresetLoadResult OBFileManager::installLibrary (const juce::URL& library, const juce::URL& libraryAddress,
                                                bool installIntoLibrary, bool reuseCurrentState, int loadOrigin)
{
    return libraryManager.installLibrary (library, libraryAddress, installIntoLibrary, reuseCurrentState, loadOrigin);
}

PresetLoadResult OBFileManager::installLibraryFile (const juce::URL& archive, bool installIntoLibrary,
                                                    bool reuseCurrentState, int loadOrigin)
{
    return libraryManager.installLibraryFile (archive, installIntoLibrary, reuseCurrentState, loadOrigin);
}

PresetLoadResult OBFileManager::openLibraryFromBundle (const juce::Array<OBDatabaseSampleLibrary>& installedLibraries)
{
    return libraryManager.openLibraryFromBundle (installedLibraries);
}

bool OBFileManager::isLibraryInUse (const juce::String& productId)  { return libraryManager.isLibraryInUse (productId); }
bool OBFileManager::uninstallLibrary (const juce::String& productId) { return libraryManager.uninstallLibrary (productId); }

bool OBFileManager::deleteLibraryFiles (const juce::File& folder, const OBDatabaseSampleLibrary& row)
{
    return libraryManager.deleteLibraryFiles (folder, row);
}

void OBFileManager::setSampleLibraryDirectory (const juce::String& folderText, const juce::String& addressText)
{
    libraryManager.setSampleLibraryDirectory (folderText, addressText);
    loadState.sampleLibraryLocationStatus = libraryManager.getSampleLibraryLocationStatus();
}

void OBFileManager::loadSampleLibraryDirectory()
{
    libraryManager.loadSampleLibraryDirectory();
    loadState.sampleLibraryLocationStatus = libraryManager.getSampleLibraryLocationStatus();
}

void OBFileManager::cleanUpTempFolder() { libraryManager.cleanUpTempFolder(); }

bool OBFileManager::moveLibraryToTrash (const juce::String& path)
{
    return libraryManager.moveLibraryToTrash (path);
}

void OBFileManager::followMovedEntry (const juce::File& oldEntry, const juce::File& newEntry)
{
    if (oldEntry == juce::File() || newEntry == juce::File() || oldEntry == newEntry)
        return;

    // Also what is not loaded: a recent entry chosen later must find it.
    recentFiles.followMovedEntry (oldEntry, newEntry);

    auto movedFile = [&] (juce::File& f)
    {
        if (f == oldEntry)
            f = newEntry;
        else if (f.isAChildOf (oldEntry))
            f = getChildFileLiterally (newEntry, f.getRelativePathFrom (oldEntry));
        else
            return false;
        return true;
    };
    auto movedAddress = [&] (juce::URL& address)
    {
        if (address.toString (false).isEmpty() || ! address.isLocalFile())
            return false;
        auto f = address.getLocalFile();
        if (! movedFile (f))
            return false;
        address = juce::URL (f);
        return true;
    };

    bool moved = movedAddress (currentPresetAddress);
    moved = movedAddress (currentLibraryAddress) || moved;
    for (auto& address : libraryPresets)
        moved = movedAddress (address) || moved;
    moved = movedAddress (nextPresetAddress) || moved;
    moved = movedAddress (previousPresetAddress) || moved;
    {
        const juce::ScopedLock sl (folderLock);
        moved = movedFile (lastPresetFolder) || moved;
        moved = movedFile (sampleFolder) || moved;
    }
    if (! moved)
        return;

    updateSampleFolders();
    publishStateFields();
}
