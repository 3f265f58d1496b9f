// ob-browse: what the file browser lists for a sample-library folder.
//
//   ob-browse FOLDER [--db FILE] [--search TEXT] [--reindex]
//
// Builds the browser on FOLDER, runs the search as the Return key does, and
// opens every folder and library of the tree, printing each row: its depth,
// its kind, "*" for a favourite, and the name the row shows. Presets and
// libraries the database does not know yet are registered as the browser
// registers them (library folders get their information file).
//
// --db FILE   the database to use (default: the instrument's "SampleLibrary.db")
// --reindex   rebuilds the database's search index from FOLDER first, so that
//             the search sees what is in it now
#include <JuceHeader.h>
#include "library/OBDatabase.h"
#include "library/OBFileBrowser.h"
#include <iostream>

namespace
{
    int usage()
    {
        std::cerr << "usage: ob-browse FOLDER [--db FILE] [--search TEXT] [--reindex]\n";
        return 2;
    }

    juce::String kindName (OBFileBrowserTreeViewItem::ItemType type)
    {
        switch (type)
        {
            case OBFileBrowserTreeViewItem::Root:          return "root";
            case OBFileBrowserTreeViewItem::Folder:        return "folder";
            case OBFileBrowserTreeViewItem::SampleLibrary: return "library";
            case OBFileBrowserTreeViewItem::Preset:        return "preset";
        }
        return "?";
    }

    // Deep enough for any real library tree; a folder linked into itself
    // stops here.
    constexpr int maximumDepth = 40;

    int printChildren (OBFileBrowserTreeViewItem& item, int depth)
    {
        item.setOpen (true);
        int rows = 0;
        for (int i = 0; i < item.getNumSubItems(); ++i)
        {
            auto* child = dynamic_cast<OBFileBrowserTreeViewItem*> (item.getSubItem (i));
            if (child == nullptr)
                continue;

            const bool favourite = child->getType() == OBFileBrowserTreeViewItem::SampleLibrary ? child->getSampleLibrary().isFavorite
                                                                                                : child->getPreset().isFavorite;
            std::cout << depth << "  " << kindName (child->getType()).paddedRight (' ', 7) << "  "
                      << (favourite ? "*" : " ") << "  " << juce::String().paddedRight (' ', depth * 2)
                      << child->getDisplayName() << "\n";
            ++rows;

            if (child->mightContainSubItems() && depth < maximumDepth)
                rows += printChildren (*child, depth + 1);
        }
        return rows;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h" || args[0].startsWith ("--"))
        return usage();

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto folder = cwd.getChildFile (args[0]);
    auto databaseFile = OBDatabase::getDefaultDatabaseFile();
    juce::String search;
    bool reindex = false;

    for (int i = 1; i < args.size(); ++i)
    {
        if (args[i] == "--db" && i + 1 < args.size())
            databaseFile = cwd.getChildFile (args[++i]);
        else if (args[i] == "--search" && i + 1 < args.size())
            search = args[++i];
        else if (args[i] == "--reindex")
            reindex = true;
        else
            return usage();
    }

    if (! folder.isDirectory())
    {
        std::cerr << "Not a folder: " << folder.getFullPathName() << "\n";
        return 1;
    }

    OBDatabase database (databaseFile);
    if (! database.isOpen())
    {
        std::cerr << "Cannot open the database " << databaseFile.getFullPathName() << ": " << database.getLastError() << "\n";
        return 1;
    }
    if (reindex && ! database.rebuildSearchIndexNow (folder))
    {
        std::cerr << "Could not rebuild the search index: " << database.getLastError() << "\n";
        return 1;
    }

    int rows = 0;
    {
        OBFileBrowser browser (database, [folder] { return folder; });
        browser.getSearchBox().setText (search, false);
        browser.textEditorReturnKeyPressed (browser.getSearchBox());
        std::cout << "Folder: " << folder.getFullPathName() << "\n";
        if (search.isNotEmpty())
            std::cout << "Search: " << search << "\n";
        rows = printChildren (browser.getRootItem(), 0);
    }
    std::cout << rows << " rows\n";
    return 0;
}
