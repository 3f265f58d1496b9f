// ob-db: shows what a library database holds.
//
//   ob-db PATH                  schema, libraries, presets and the current search index
//   ob-db PATH --rebuild FOLDER rebuilds the search index from FOLDER first,
//                               registering its libraries and presets (and
//                               writing the libraries' info files) as the
//                               instrument does
//   ob-db --default             the instrument's own "SampleLibrary.db"
//
// The file is opened the way the instrument opens it, so an older file is
// brought up to the current schema (its rows are kept).
#include <JuceHeader.h>
#include "library/OBDatabase.h"
#include "OBToolArguments.h"
#include <iostream>

namespace
{
    void line (const juce::String& text) { std::cout << text << "\n"; }

    // Takes a plain int because the index entries carry the kind in their isPreset field, which
    // holds one of these enum values rather than a yes or no. A value outside the three is printed
    // with its number, so an unexpected row still shows up in the listing.
    juce::String kindName (int kind)
    {
        switch (kind)
        {
            case OBDatabaseSearchIndexFile::folder:         return "folder";
            case OBDatabaseSearchIndexFile::sampleLibrary:  return "library";
            case OBDatabaseSearchIndexFile::preset:         return "preset";
            default:                                        return "kind " + juce::String (kind);
        }
    }

    int usage (const juce::String& problem = {}, bool asked = false)
    {
        return OBToolArguments::usage ("ob-db", "usage: ob-db PATH [--rebuild FOLDER]\n       ob-db --default [--rebuild FOLDER]\n",
                                       asked, problem);
    }
}

int main (int argc, char** argv)
{
    // Declared first so that JUCE is set up before any other JUCE object here and shut down only
    // after the database below has been destroyed.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    if (args.isEmpty())
        return usage();
    // Only the first argument is tested for help: "ob-db PATH --help" ends as an unexpected
    // argument with status 2, while "ob-db --help" prints the same text with status 0.
    if (OBToolArguments::isHelp (args[0]))
        return usage ({}, true);
    // An option the tool does not know is not taken for a database to create.
    if (args[0].startsWith ("-") && args[0] != "--default")
        return usage ("unknown option " + args[0]);

    // getChildFile resolves a relative path against the working directory and takes an absolute
    // one as it is.
    const auto file = args[0] == "--default" ? OBDatabase::getDefaultDatabaseFile()
                                             : juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    juce::File rebuildFolder;
    // Set when the rebuild fails, which does not end the run: the contents are still listed, and
    // the status at the end becomes 1.
    bool failed = false;
    if (args.size() >= 2)
    {
        // With a second argument present, the one accepted form is exactly three: "PATH --rebuild
        // FOLDER". Two arguments ending in --rebuild, or four starting the same way, both give
        // "--rebuild needs one folder".
        if (args[1] != "--rebuild" || args.size() != 3)
            return usage (args[1] == "--rebuild" ? "--rebuild needs one folder" : "unexpected argument " + args[1]);
        rebuildFolder = juce::File::getCurrentWorkingDirectory().getChildFile (args[2]);
        // A folder that is not there would leave an empty search index.
        if (! rebuildFolder.isDirectory())
        {
            std::cerr << "ob-db: not a folder: " << rebuildFolder.getFullPathName() << "\n";
            return 1;
        }
    }

    // Opened only after the whole command line has been checked, so a usage error or a missing
    // rebuild folder returns without touching a database.
    OBDatabase database (file);
    line ("Database: " + file.getFullPathName());
    if (! database.isOpen())
    {
        std::cerr << "Cannot open the database: " << database.getLastError() << "\n";
        return 1;
    }

    for (auto& table : database.getSchemaReport())
        line ("  table " + table);
    line ("Schema version: " + juce::String (database.getSchemaVersion()));

    // A default-constructed File means that no rebuild was asked for. The rebuild has to run
    // before the queries below, so that the lists show the rows it registered.
    if (rebuildFolder != juce::File())
    {
        const bool rebuilt = database.rebuildSearchIndexNow (rebuildFolder);
        line ("Rebuilt the search index from " + rebuildFolder.getFullPathName() + ": " + (rebuilt ? "done" : "FAILED"));
        if (! rebuilt)
        {
            std::cerr << "Rebuild failed: " << database.getLastError() << "\n";
            failed = true;
        }
    }

    const auto libraries = database.getAllSampleLibraries();
    line ("\nSample libraries: " + juce::String (libraries.size()));
    for (auto& l : libraries)
        line ("  [" + juce::String (l.id) + "] " + l.name + (l.isFavorite ? " *" : "") + "  version " + l.version.toString()
              + (l.productId.isNotEmpty() ? "  product " + l.productId : juce::String()) + "\n      " + l.fileUrl.toString (false));

    const auto presets = database.getAllPresets();
    line ("\nPresets: " + juce::String (presets.size()));
    for (auto& p : presets)
        line ("  [" + juce::String (p.id) + "] " + p.name + (p.isFavorite ? " *" : "") + "  library " + juce::String (p.sampleLibraryId)
              + (p.productId.isNotEmpty() ? "  product " + p.productId : juce::String()) + "\n      " + p.fileUrl.toString (false));

    // Products and temporary folders get a heading only when there are some, unlike libraries and
    // presets, whose count is printed even at 0.
    const auto products = database.getAllProducts();
    if (! products.isEmpty())
    {
        line ("\nProducts: " + juce::String (products.size()));
        for (auto& p : products)
            line ("  " + juce::String (p.productId) + " " + p.name + "  latest " + p.latestVersion.toString()
                  + "  downloaded " + p.downloadedVersion.toString());
    }

    const auto folders = database.getAllTempDirectories();
    if (! folders.isEmpty())
    {
        line ("\nTemporary folders: " + juce::String (folders.size()));
        // createdAt is passed to juce::Time as milliseconds since 1970 and printed as local date
        // and time.
        for (auto& f : folders)
            line ("  " + f.path + "  recorded " + juce::Time (f.createdAt).toString (true, true));
    }

    const int generation = database.getCurrentSearchIndex();
    const auto entries = database.getSearchIndexFiles (generation);
    // The index alternates between generations 1 and 2, so the other one is read here just for its
    // count: with 1 current this reads 2, with 2 current it reads 1.
    const auto stale = database.getSearchIndexFiles (generation == 1 ? 2 : 1);
    line ("\nSearch index: generation " + juce::String (generation) + ", " + juce::String (entries.size()) + " entries"
          + (stale.isEmpty() ? juce::String() : " (" + juce::String (stale.size()) + " in the previous generation)"));
    // Name and path are UTF-8 bytes, hence fromUTF8, without which non-ASCII names would be
    // garbled. paddedRight never shortens: a name over 24 characters pushes its path to the right
    // instead of being cut.
    for (auto& e : entries)
        line ("  " + kindName (e.isPreset).paddedRight (' ', 8) + juce::String::fromUTF8 (e.name.c_str()).paddedRight (' ', 24)
              + " " + juce::String::fromUTF8 (e.path.c_str()));

    return failed ? 1 : 0;
}
