// ob-install: installs a library archive (or a library folder) into a
// sample-library folder the way the instrument does, and prints what was
// installed.
//
//   ob-install ARCHIVE [--into FOLDER] [--db FILE] [--open]
//
//   ARCHIVE        an ".oblibrary" or ".zip" archive, or a library / bundle folder
//   --into FOLDER  the sample-library folder to install into (default: the
//                  instrument's own, from its settings file)
//   --db FILE      the library database to record the library in (default:
//                  the instrument's own "SampleLibrary.db")
//   --open         unpack into a temporary folder without installing, as
//                  opening an archive does
//
// The presets are not loaded: the tool lists the ones the instrument would
// load (one) or offer in its chooser (several). Unsafe archive entries are
// skipped and reported in the instrument's log, whose path is printed.
#include <JuceHeader.h>
#include "files/OBFolderTree.h"
#include "files/OBLibraryManager.h"
#include "library/OBDatabase.h"
#include "model/OBPathHelpers.h"
#include "processor/OBLogger.h"
#include "shell/OBApplicationProperties.h"
#include "OBToolArguments.h"

#include <iostream>

namespace
{
    void line (const juce::String& text) { std::cout << text << "\n"; }

    int usage (const juce::String& problem = {}, bool asked = false)
    {
        return OBToolArguments::usage ("ob-install", "usage: ob-install ARCHIVE [--into FOLDER] [--db FILE] [--open]\n",
                                       asked, problem);
    }

    void printTree (const juce::File& folder, const juce::String& indent)
    {
        for (const auto& l : OBFolderTree::describe (folder, indent))
            line (l);
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OBLogger::setMinimumLevel (200);

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    if (args.isEmpty() || OBToolArguments::isHelp (args[0]))
        return usage ({}, ! args.isEmpty());
    if (args[0].startsWith ("--"))
        return usage ("the ARCHIVE comes first, before " + args[0]);

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto source = cwd.getChildFile (args[0]);
    juce::File into, databaseFile = OBDatabase::getDefaultDatabaseFile();
    bool install = true;

    for (int i = 1; i < args.size(); ++i)
    {
        if (args[i] == "--into" && i + 1 < args.size())
            into = cwd.getChildFile (args[++i]);
        else if (args[i] == "--db" && i + 1 < args.size())
            databaseFile = cwd.getChildFile (args[++i]);
        else if (args[i] == "--open")
            install = false;
        else
            return usage (args[i] == "--into" || args[i] == "--db" ? args[i] + " needs a value"
                                                                    : "unexpected argument " + args[i]);
    }

    if (! source.exists())
    {
        std::cerr << "ob-install: no such file: " << source.getFullPathName() << "\n";
        return 1;
    }

    OBApplicationProperties settings ("Ombrellophone.xml");
    OBDatabase database (databaseFile);
    database.initialise();
    // The library would be installed without its rows.
    if (! database.isOpen())
    {
        std::cerr << "ob-install: cannot open the database " << databaseFile.getFullPathName() << ": "
                  << database.getLastError() << "\n";
        return 1;
    }

    OBLibraryManager manager (settings, database);
    manager.loadSampleLibraryDirectory();
    if (into != juce::File())
    {
        if (! into.isDirectory() && ! into.createDirectory().wasOk())
        {
            std::cerr << "ob-install: cannot create " << into.getFullPathName() << "\n";
            return 1;
        }
        manager.useSampleLibraryDirectory (into);
    }

    auto& hooks = manager.getHooks();
    hooks.loadPresetFile = [] (const juce::URL& preset, const juce::URL& library, const juce::Array<juce::URL>&, bool, int)
    {
        line ("Would load the preset " + preset.getLocalFile().getFullPathName());
        line ("  as part of the library " + (library.isLocalFile() ? library.getLocalFile().getFullPathName() : library.toString (false)));
        PresetLoadResult result;
        result.requestedFile = preset;
        result.loaded = true;
        return result;
    };
    hooks.showPresetChooser = [] (const juce::Array<juce::URL>& presets, const juce::URL&)
    {
        line ("Would offer a choice of " + juce::String (presets.size()) + " presets:");
        for (const auto& p : presets)
            line ("  " + p.getLocalFile().getFullPathName());
        return true;
    };

    line ("Sample-library folder: " + manager.getSampleLibraryDirectory().getFullPathName());
    line ("Database: " + databaseFile.getFullPathName());

    // In the instrument's two steps, so that the reason an installation was
    // refused (a full disk, a folder that cannot be written) is printed: the
    // log that also holds it may lie on that same disk.
    const auto url = juce::URL (source);
    const bool isFolder = source.isDirectory() || source.hasFileExtension (".obbundle");
    OBLibraryManager::Work work;
    work.freeSpace = manager.getFreeSpaceReader();
    const auto installFolder = install ? manager.getSampleLibraryDirectory() : juce::File();
    PresetLoadResult result;
    bool refused = false;
    if (isFolder && ! install)
    {
        result = manager.installLibrary (url, url, false, false, 3);
    }
    else
    {
        const auto prepared = isFolder ? OBLibraryManager::prepareLibraryFolder (url, url, installFolder, work)
                                       : OBLibraryManager::prepareLibraryFile (url, installFolder, work);
        if (prepared.error.isNotEmpty())
            std::cerr << "ob-install: " << prepared.error << "\n";
        refused = install && ! prepared.installed;
        result = manager.openPreparedLibrary (prepared, false, 3);
    }

    juce::File folder = result.resultingFile.isLocalFile() ? result.resultingFile.getLocalFile() : juce::File();
    if (folder == juce::File() && ! manager.getLibraryPresets().isEmpty())
    {
        // Opened from a temporary folder: show the whole "temp_" folder.
        folder = manager.getLibraryPresets().getFirst().getLocalFile().getParentDirectory();
        while (folder.isAChildOf (getTempFolder()) && folder.getParentDirectory() != getTempFolder())
            folder = folder.getParentDirectory();
    }

    if (auto* logger = OBLogger::getInstance(); logger != nullptr && logger->getLogFile() != juce::File())
        line ("Log: " + logger->getLogFile().getFullPathName());

    if (! result.loaded)
    {
        std::cerr << "ob-install: " << source.getFullPathName() << " could not be "
                  << (install ? "installed" : "opened") << " (see the log)\n";
        if (folder != juce::File() && folder.isDirectory())
        {
            line ((result.fromTemporaryFolder ? "Unpacked into " : "Installed into ") + folder.getFullPathName());
            printTree (folder, "  ");
        }
        return 1;
    }

    line ((result.fromTemporaryFolder ? "Unpacked into " : "Installed into ") + folder.getFullPathName());
    printTree (folder, "  ");
    return refused ? 1 : 0;
}
