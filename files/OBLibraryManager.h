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
// current preset) comes in through Hooks. Message thread only.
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
    // A folder holding "OBLibraryInfo.xml" or at least one preset directly.
    static bool isInstallableLibraryFolder (const juce::File& folder);

    static bool writeLibraryInfoFile (const juce::File& folder, const juce::String& name, const juce::String& productId,
                                      const juce::URL& coverArt, const OBVersionNumber& version);
    static void readLibraryInfoFile (const juce::File& folder, juce::String& name, juce::String& productId,
                                     juce::URL& coverArt, OBVersionNumber& version);

    //==============================================================================
    // Unpacking and copying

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

    // The free space, in bytes, of the file system holding a folder (-1 when
    // unknown: then the check is left out). Tests give their own.
    using FreeSpaceReader = std::function<juce::int64 (const juce::File& folder)>;
    static juce::File unzipLibraryToTempDir (const juce::URL& archive, const FreeSpaceReader& freeSpace);

    static constexpr juce::int64 maxExpansionRatio = 1000;
    static constexpr juce::int64 expansionCheckedFromBytes = (juce::int64) 1 << 30;
    static constexpr juce::int64 freeSpaceMarginBytes = (juce::int64) 64 << 20;

    // Unpacks every entry of the archive into the existing folder, in order,
    // replacing what is there, with the refusals of unzipLibraryToTempDir
    // (names leading outside the folder and link entries are left out). An
    // archive that cannot be opened extracts nothing and is no failure; false
    // at the first entry that cannot be written. The store's installer uses
    // it. Any thread.
    static bool extractArchiveInto (const juce::File& archive, const juce::File& folder);

    // Copies the source folder's content into the target folder (created when
    // missing). Links to files inside the source are copied as files; links to
    // folders, and links leading out of the source, are skipped. False when
    // anything could not be copied; a target this call created is then removed.
    static bool copyDirectory (const juce::File& source, const juce::File& target);

    // The folder an installed copy of the folder named `name` gets in `parent`:
    // name, then "name (0)", "name (1)"...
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
    void resetSampleLibraryLocationStatus() noexcept { locationStatus = locationFine; }

    // Deletes temporary folders recorded more than 48 hours ago and forgets
    // records of folders that are gone.
    void cleanUpTempFolder();

    //==============================================================================
    // Store operations
    PresetLoadResult openLibraryFromBundle (const juce::Array<OBDatabaseSampleLibrary>& installedLibraries);
    bool isLibraryInUse (const juce::String& productId);
    bool uninstallLibrary (const juce::String& productId);
    bool deleteLibraryFiles (const juce::File& folder, const OBDatabaseSampleLibrary& row);

private:
    OBApplicationProperties& settings;
    OBDatabase& database;
    Hooks hooks;

    juce::File sampleLibraryFolder, defaultSampleLibraryFolder, defaultBundleFile;
    int locationStatus = locationFine;
    juce::Array<juce::URL> libraryPresets;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBLibraryManager)
};
