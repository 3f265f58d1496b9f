#pragma once

#include <JuceHeader.h>
#include "files/PresetLoadResult.h"
#include "library/OBDatabaseSampleLibrary.h"
#include "model/OBVersionNumber.h"

class OBApplicationProperties;
class OBDatabase;

// Sample libraries in all the forms they arrive in (a folder holding
// "OBLibraryInfo.xml", an ".obbundle" folder, an ".oblibrary" or ".zip"
// archive): recognising them, unpacking archives into temporary folders,
// installing copies into the user's sample-library folder, opening the right
// preset, the sample-library folder setting, removing old temporary folders,
// and the store's open / in-use / uninstall operations.
//
// The file manager owns one and forwards to it; what this class needs of the
// rest of the instrument (loading a preset, the choosers of the editor, the
// current preset) comes in through Hooks. Message thread only, except the
// static unpacking, copying and preparing calls, which run on any thread.
//
// Archives come from strangers: unpacking writes only inside the new
// temporary folder (entries naming "..", absolute paths or drive letters and
// link entries are skipped), copying never follows a link out of the source,
// and paths read from a library's information file never reach outside its
// folder.
class OBLibraryManager
{
public:
    struct Hooks
    {
        // The load road: preset, library address to record, the library's
        // preset list, reuseCurrentState, loadOrigin.
        std::function<PresetLoadResult (const juce::URL&, const juce::URL&, const juce::Array<juce::URL>&, bool, int)> loadPresetFile;

        // Shows the preset chooser (presets, library address) when an editor
        // is open; returns whether it was shown.
        std::function<bool (const juce::Array<juce::URL>&, const juce::URL&)> showPresetChooser;

        // Shows the chooser of a product's installed libraries when an editor
        // is open; returns whether it was shown.
        std::function<bool (const juce::Array<OBDatabaseSampleLibrary>&)> showLibraryChooser;

        // Opening with the install prompt (file, askToInstall, reuseCurrentState, loadOrigin).
        std::function<PresetLoadResult (const juce::URL&, bool, bool, int)> loadFileWithInstallPrompt;

        // The current preset and library addresses (empty when none).
        std::function<juce::URL()> getCurrentPreset, getCurrentLibrary;

        // Told of a newly chosen sample-library folder (its path).
        std::function<void (const juce::String&)> sampleLibraryDirectoryChanged;

        // Told of a library that could not be opened (the message for the
        // loading dialog).
        std::function<void (const juce::String&)> reportError;
    };

    OBLibraryManager (OBApplicationProperties& settings, OBDatabase& database, Hooks hooks = {});

    Hooks& getHooks() noexcept { return hooks; }

    //==============================================================================
    // Forms of a library
    // The settings key of the library folder's text.
    static constexpr const char* sampleLibraryDirectoryKey = "sampleLibraryDirectory";

    // A folder text as stored: "%USERPROFILE%" is the home folder, either
    // separator divides names, and a relative path is taken from the working
    // directory. An empty file for an empty text.
    static juce::File resolveFolderText (const juce::String& text);

    static bool isSampleLibrary (const juce::File& file);
    static bool isPresetFile (const juce::File& file);

    // How deep a preset's list looks into its folder, and the folder it looks
    // into: the sample library the preset lies in, also from a sub-folder
    // as deep as that list reaches, else the preset's own folder.
    static constexpr int presetListDepth = 5;
    static juce::File presetListFolder (const juce::File& preset);
    // A folder holding "OBLibraryInfo.xml" or at least one preset directly.
    static bool isInstallableLibraryFolder (const juce::File& folder);

    static bool writeLibraryInfoFile (const juce::File& folder, const juce::String& name, const juce::String& productId,
                                      const juce::URL& coverArt, const OBVersionNumber& version);
    static void readLibraryInfoFile (const juce::File& folder, juce::String& name, juce::String& productId,
                                     juce::URL& coverArt, OBVersionNumber& version);

    //==============================================================================
    // Unpacking and copying

    // The free space, in bytes, of the file system holding a folder (-1 when
    // unknown: then the check is left out). Tests give their own.
    using FreeSpaceReader = std::function<juce::int64 (const juce::File& folder)>;
    static juce::int64 freeSpaceOf (const juce::File& folder);

    // Long work on a library's files (unpacking, copying), on any thread:
    // the free space it checks against, where it reports how far it got,
    // when it gives up (removing what it wrote), and, on failure, why, in
    // words for the user.
    struct Work
    {
        FreeSpaceReader freeSpace { &OBLibraryManager::freeSpaceOf };   // empty: no check
        std::function<void (double)> progress;                            // 0 to 1
        std::function<bool()> shouldStop;
        juce::String error;

        bool stopRequested() const { return shouldStop && shouldStop(); }
        void report (double fraction) const { if (progress) progress (juce::jlimit (0.0, 1.0, fraction)); }
    };

    // Unpacks the archive into a new temporary folder and returns the folder
    // that holds the library (the content of a single top folder is moved up
    // into a folder of its own). An empty file on failure, with whatever was
    // unpacked removed.
    //
    // The whole archive is read before anything is written (zip64 and any
    // number of entries): an archive that cannot be read whole fails and
    // nothing of it stays. Refused before unpacking: an archive with an
    // entry that expands more than maxExpansionRatio times its packed size,
    // unless the whole archive unpacks to less than expansionCheckedFromBytes;
    // and one whose unpacked size (plus a margin) exceeds the free space of
    // the file system of the temporary folder. Any thread.
    static juce::File unzipLibraryToTempDir (const juce::URL& archive);
    static juce::File unzipLibraryToTempDir (const juce::URL& archive, const FreeSpaceReader& freeSpace);
    static juce::File unzipLibraryToTempDir (const juce::URL& archive, Work& work);

    static constexpr juce::int64 maxExpansionRatio = 1000;
    static constexpr juce::int64 expansionCheckedFromBytes = (juce::int64) 1 << 30;
    static constexpr juce::int64 freeSpaceMarginBytes = (juce::int64) 64 << 20;

    // Unpacks every entry of the archive into the existing folder, in order,
    // replacing what is there, with the refusals of unzipLibraryToTempDir
    // (names leading outside the folder and link entries are left out). An
    // archive that cannot be opened extracts nothing and is no failure; false
    // at the first entry that cannot be written. The limits of
    // unzipLibraryToTempDir hold here too, checked before anything is
    // written: a bomb, or an archive larger than the folder's free space
    // (with the margin), is refused and logged, and the work's error tells
    // why. The store's installer uses it. Any thread.
    static bool extractArchiveInto (const juce::File& archive, const juce::File& folder,
                                    const FreeSpaceReader& freeSpace = &OBLibraryManager::freeSpaceOf);
    static bool extractArchiveInto (const juce::File& archive, const juce::File& folder, Work& work);

    // Whether `bytes` fit the free space of the file system holding `folder`
    // (or its nearest existing parent) with the margin: 1% and
    // freeSpaceMarginBytes more. An empty text when they do (or when the free
    // space is unknown), else the refusal, naming `what`.
    static juce::String checkFreeSpace (juce::int64 bytes, const juce::File& folder, const FreeSpaceReader& freeSpace,
                                        const juce::String& what);

    // Copies the source folder's content into the target folder (created when
    // missing). Links to files inside the source are copied as files; links to
    // folders, links leading out of the source and special files (FIFOs,
    // devices, sockets) are skipped. False when anything could not be copied;
    // a target this call created is then removed. Refused before anything is
    // copied when the files do not fit the target's free space. Any thread.
    static bool copyDirectory (const juce::File& source, const juce::File& target);
    static bool copyDirectory (const juce::File& source, const juce::File& target, Work& work);

    // copyDirectory into a new folder of the sample-library folder: the copy
    // is made in a hidden folder beside the target and renamed into place
    // once whole, so that a program killed in the middle leaves no half
    // library there; the unfinished copies a program that was killed left in
    // the target's folder are removed first.
    static bool copyDirectoryIntoPlace (const juce::File& source, const juce::File& target, Work& work);

    // The folder an installed copy of the folder named `name` gets in `parent`:
    // name, then "name (0)", "name (1)"... (a bundle's number goes before
    // its extension: "Strings (0).obbundle").
    static juce::File getInstallTargetForFolder (const juce::File& parent, const juce::String& name);
    // The folder an installed archive named `base` gets: base, then "base (2)", "base (3)"...
    static juce::File getInstallTargetForArchive (const juce::File& parent, const juce::String& base);

    // True when `file` lies inside `folder` (any depth) once links in both
    // paths are resolved. The file itself need not exist, its parent must.
    static bool isReallyInside (const juce::File& file, const juce::File& folder);

    //==============================================================================
    // Installation and opening
    PresetLoadResult installLibrary (const juce::URL& library, const juce::URL& libraryAddress,
                                     bool installIntoLibrary, bool reuseCurrentState, int loadOrigin);
    PresetLoadResult installLibraryFile (const juce::URL& archive, bool installIntoLibrary,
                                         bool reuseCurrentState, int loadOrigin);

    // The two calls above in two steps, so that the long one can run off the
    // message thread: the files are put in place on any thread (an archive
    // unpacked, a copy made in the sample-library folder), then the library
    // is opened on the message thread.
    struct PreparedLibrary
    {
        juce::URL requested;       // the archive or folder asked for
        juce::URL libraryAddress;  // the address its presets are recorded with
        juce::File folder;         // the folder to open; empty when preparing failed
        bool isArchive = false;
        bool installed = false;    // folder is a new copy in the sample-library folder
        juce::String base;         // an archive's name without its extension
        juce::String error;        // failed: why; else a refused installation (opened in place)

        bool failed() const noexcept { return folder == juce::File(); }
    };

    // installFolder: the sample-library folder to install into; for an
    // archive an empty file opens it from its temporary folder. A folder is
    // always copied (installLibrary without installing needs no preparing).
    // The copy is made with copyDirectoryIntoPlace; loadSampleLibraryDirectory
    // too removes the unfinished copies of a program that was killed.
    static PreparedLibrary prepareLibraryFile (const juce::URL& archive, const juce::File& installFolder, Work& work);
    static PreparedLibrary prepareLibraryFolder (const juce::URL& library, const juce::URL& libraryAddress,
                                                 const juce::File& installFolder, Work& work);
    PresetLoadResult openPreparedLibrary (const PreparedLibrary& prepared, bool reuseCurrentState, int loadOrigin);

    // Removes the temporary folder of a prepared archive that will not be
    // opened (an installed copy stays: it is the user's library now).
    static void discardPreparedLibrary (const PreparedLibrary& prepared);

    // The free-space reader of installations (tests give their own).
    void setFreeSpaceReader (FreeSpaceReader reader) { freeSpaceReader = std::move (reader); }
    const FreeSpaceReader& getFreeSpaceReader() const noexcept { return freeSpaceReader; }

    // Refills the library's preset list from the folder and enters the presets
    // into the search index.
    void addPresetsToSearchIndex (const juce::File& libraryFolder);
    const juce::Array<juce::URL>& getLibraryPresets() const noexcept { return libraryPresets; }

    //==============================================================================
    // The sample-library folder
    enum LocationStatus { locationFine = 0, locationMissing = 2, locationNeverChosen = 3 };

    void loadSampleLibraryDirectory();
    void setSampleLibraryDirectory (const juce::String& folderText, const juce::String& addressText);
    juce::File getSampleLibraryDirectory() const { return sampleLibraryFolder; }
    // Uses the folder for this session without touching the settings file
    // (tools, tests).
    void useSampleLibraryDirectory (const juce::File& f) { sampleLibraryFolder = f; }
    juce::File getDefaultSampleLibraryDirectory() const { return defaultSampleLibraryFolder; }
    juce::File getDefaultBundleFile() const { return defaultBundleFile; }
    int getSampleLibraryLocationStatus() const noexcept { return locationStatus; }
    // A load clears the question of a location never chosen (the default
    // folder serves); a folder that is gone stays to be chosen.
    void resetSampleLibraryLocationStatus()
    {
        if (locationStatus != locationMissing || sampleLibraryFolder.isDirectory())
            locationStatus = locationFine;
    }

    // Deletes temporary folders recorded more than 48 hours ago and forgets
    // records of folders that are gone; an unrecorded one (an unpacking that
    // was cut off) goes once it has not changed for 48 hours.
    void cleanUpTempFolder();

    //==============================================================================
    // Store operations
    PresetLoadResult openLibraryFromBundle (const juce::Array<OBDatabaseSampleLibrary>& installedLibraries);
    bool isLibraryInUse (const juce::String& productId);
    bool uninstallLibrary (const juce::String& productId);
    bool deleteLibraryFiles (const juce::File& folder, const OBDatabaseSampleLibrary& row);

    // Moves a folder (an absolute path) to the trash and then removes the
    // rows of every library inside it; false, with the rows kept, when the
    // trash did not take it.
    bool moveLibraryToTrash (const juce::String& path);

private:
    OBApplicationProperties& settings;
    OBDatabase& database;
    Hooks hooks;

    juce::File sampleLibraryFolder, defaultSampleLibraryFolder, defaultBundleFile;
    int locationStatus = locationFine;
    juce::Array<juce::URL> libraryPresets;
    FreeSpaceReader freeSpaceReader { &OBLibraryManager::freeSpaceOf };

    PresetLoadResult openLibraryFolder (const juce::URL& library, const juce::URL& libraryAddress,
                                        bool reuseCurrentState, int loadOrigin);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBLibraryManager)
};
