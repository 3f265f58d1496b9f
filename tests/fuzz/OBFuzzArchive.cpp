// Library archives: any bytes as an ".oblibrary" archive, installed by the
// library manager into a sample-library folder of the scratch area, the way
// the program installs a downloaded or dropped library (the preset it then
// opens is read as well). Whatever the archive holds, files may appear only
// in the temporary folder and the sample-library folder: after each input
// the rest of the scratch area must be as it was, and no absolute or
// climbing entry name may have become a file anywhere. The target stops
// (fails) on the first file that landed outside.
#include <cstring>
#include "OBFuzzSupport.h"
#include "files/OBLibraryManager.h"
#include "library/OBDatabase.h"
#include "model/OBPathHelpers.h"
#include "model/OBPresetFormat.h"
#include "shell/OBApplicationProperties.h"

#include <set>

namespace
{
    // What the unpacked entries of one input may add to the disk.
    constexpr juce::int64 maxUnpackedBytes = 8 * 1024 * 1024;

    struct Installer
    {
        Installer()
            : databaseFolder (obfuzz::scratchRoot().getChildFile ("database")),
              database (databaseFolder.getChildFile ("SampleLibrary.db")),
              settings ("FuzzArchive.xml"),
              manager (settings, database)
        {
            databaseFolder.createDirectory();
            database.initialise();
            libraryFolder = obfuzz::scratchRoot().getChildFile ("jail/a/b/Sample Libraries");
            libraryFolder.createDirectory();
            manager.useSampleLibraryDirectory (libraryFolder);
            archive = obfuzz::scratchRoot().getChildFile ("input/Fuzzed Library.oblibrary");
            archive.getParentDirectory().createDirectory();
            archive.create();   // there before the snapshot of the scratch area
            tempFolder = getTempFolder();
            tempFolder.createDirectory();

            auto& hooks = manager.getHooks();
            hooks.loadPresetFile = [] (const juce::URL& preset, const juce::URL&, const juce::Array<juce::URL>&, bool, int)
            {
                PresetLoadResult r;
                r.requestedFile = preset;
                r.loaded = OBPresetFormat::readPresetFile (preset.getLocalFile()).wasOk();
                return r;
            };
            hooks.showPresetChooser = [] (const juce::Array<juce::URL>&, const juce::URL&) { return true; };
        }

        // Where files may appear: the unpacking and installing folders, and
        // what the program itself keeps (the database, its settings and log).
        bool isAllowed (const juce::File& f) const
        {
            // By the text of the paths (the framework's isAChildOf recurses
            // once a folder level, too deep for the names an archive can hold).
            const auto path = f.getFullPathName();
            for (const auto& root : { libraryFolder, tempFolder, databaseFolder,
                                      juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {})) })
                if (path == root.getFullPathName() || path.startsWith (root.getFullPathName() + "/"))
                    return true;
            return false;
        }

        std::set<juce::String> snapshotOutside() const
        {
            std::set<juce::String> paths;
            for (const auto& f : obfuzz::everythingBelow (obfuzz::scratchRoot()))
                if (! isAllowed (f))
                    paths.insert (f.getFullPathName());
            return paths;
        }

        juce::File databaseFolder;
        OBDatabase database;
        OBApplicationProperties settings;
        OBLibraryManager manager;
        juce::File libraryFolder, archive, tempFolder;
        std::set<juce::String> outsideBefore;
    };

    Installer* installer = nullptr;

    // The paths an entry name would reach if its name were taken as it
    // stands: absolute, or against a temporary and the library folder.
    juce::Array<juce::File> naiveTargets (const juce::String& entryName)
    {
        // A name that is not valid UTF-8 cannot be handed to the framework's
        // path functions (they measure and copy such text differently).
        const auto* raw = entryName.toRawUTF8();
        juce::Array<juce::File> out;
        if (! juce::CharPointer_UTF8::isValidString (raw, (int) std::strlen (raw)))
            return out;
        const auto name = entryName.replaceCharacter ('\\', '/');
        if (name.startsWithChar ('/'))
            out.add (juce::File (name));
        out.add (installer->tempFolder.getChildFile ("temp_0").getChildFile (name));
        out.add (installer->libraryFolder.getChildFile ("Fuzzed Library").getChildFile (name));
        return out;
    }

    void fail (const juce::String& what)
    {
        fprintf (stderr, "ARCHIVE ESCAPE: %s\n", what.toRawUTF8());
        std::abort();
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    obfuzz::initialise (true);
    installer = new Installer();   // lives as long as the process
    installer->outsideBefore = installer->snapshotOutside();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Entry names and a size limit, read independently of the installer.
    juce::StringArray names;
    {
        juce::ZipFile zip (new juce::MemoryInputStream (data, size, false), true);
        juce::int64 total = 0;
        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            total += juce::jmax ((juce::int64) 0, zip.getEntry (i)->uncompressedSize);
            names.add (zip.getEntry (i)->filename);
        }
        if (total > maxUnpackedBytes)
            return -1;
    }

    // Absolute or climbing targets that exist already cannot tell anything.
    juce::Array<juce::File> watched;
    for (const auto& name : names)
        for (const auto& f : naiveTargets (name))
            if (! installer->isAllowed (f) && ! f.exists())
                watched.add (f);

    installer->archive.replaceWithData (data, size);
    installer->manager.installLibraryFile (juce::URL (installer->archive), true, false, 3);
    obfuzz::runPendingMessages();

    for (const auto& f : watched)
        if (f.exists())
            fail (f.getFullPathName());

    const auto outsideAfter = installer->snapshotOutside();
    for (const auto& path : outsideAfter)
        if (installer->outsideBefore.count (path) == 0)
            fail (path);

    // A clean slate for the next input.
    for (const auto& f : installer->libraryFolder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        f.deleteRecursively();
    for (const auto& f : installer->tempFolder.findChildFiles (juce::File::findDirectories, false, "temp_*"))
        f.deleteRecursively();
    return 0;
}
