// ob-browse: what the file browser lists for a sample-library folder, and
// its commands on that folder.
//
//   ob-browse FOLDER [--db FILE] [--search TEXT] [--reindex] [COMMAND]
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
//
// One command may come first; the tree printed is the one after it. Paths
// are taken from the working directory and must lie inside FOLDER.
//   --mkdir PARENT NAME   a new folder NAME in PARENT
//   --rename PATH NAME    renames a folder, or a library (keeping its extension)
//   --mark FOLDER         marks a folder as a sample library ("*.obbundle")
//   --unmark LIBRARY      turns a library folder back into a plain folder
//   --move PATH FOLDER    moves a folder or library into FOLDER, as a drop does
//   --delete PATH         moves a folder or library to the trash, with its rows
// Exit status: 0 done, 1 the command failed (nothing changed), 2 usage.
#include <JuceHeader.h>
#include "library/OBDatabase.h"
#include "files/OBLibraryManager.h"
#include "library/OBFileBrowser.h"
#include "library/OBFileBrowserCommands.h"
#include "shell/OBApplicationProperties.h"
#include "OBToolArguments.h"

#include <iostream>
#include <optional>

namespace
{
    int usage (const juce::String& problem = {}, bool asked = false)
    {
        return OBToolArguments::usage ("ob-browse",
                                       "usage: ob-browse FOLDER [--db FILE] [--search TEXT] [--reindex]\n"
                                       "         [--mkdir PARENT NAME | --rename PATH NAME | --mark FOLDER | --unmark LIBRARY\n"
                                       "          | --move PATH FOLDER | --delete PATH]\n",
                                       asked, problem);
    }

    struct Command
    {
        juce::String name;
        juce::StringArray args;
    };

    int commandArguments (const juce::String& option)
    {
        if (option == "--mkdir" || option == "--rename" || option == "--move")
            return 2;
        if (option == "--mark" || option == "--unmark" || option == "--delete")
            return 1;
        return -1;
    }

    bool fail (const juce::String& text)
    {
        std::cerr << text << "\n";
        return false;
    }

    // Runs the command through the browser's own commands; prints what it did.
    bool runCommand (const Command& command, const juce::File& root, OBFileBrowserCommands& commands)
    {
        using Commands = OBFileBrowserCommands;
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        const auto path = cwd.getChildFile (command.args[0]);
        if (path != root && ! path.isAChildOf (root))
            return fail ("Not inside " + root.getFullPathName() + ": " + path.getFullPathName());

        auto& database = commands.getDatabase();
        const auto row = database.getSampleLibraryByFileUrl (juce::URL (path));
        const bool isLibrary = OBLibraryManager::isSampleLibrary (path);

        if (command.name == "--mkdir")
        {
            const auto made = commands.createFolder (path, command.args[1]);
            if (made == juce::File())
                return fail ("Could not make the folder \"" + command.args[1] + "\" in " + path.getFullPathName());
            std::cout << "Made " << made.getFullPathName() << "\n";
            return true;
        }

        if (! path.exists())
            return fail ("Nothing at " + path.getFullPathName());

        // The folder itself is no row of the browser: it is not renamed,
        // marked, moved or thrown away, only what lies in it.
        if (path == root)
            return fail ("Not a row of the browser (the folder itself): " + path.getFullPathName());

        if (command.name == "--rename")
        {
            const auto renamed = isLibrary ? commands.renameSampleLibrary (path, row, row.id, command.args[1])
                                           : path.isDirectory() ? commands.renameFolder (path, 0, command.args[1]) : juce::File();
            if (renamed == juce::File())
                return fail ("Could not rename " + path.getFullPathName() + " to \"" + command.args[1] + "\"");
            std::cout << "Renamed " << path.getFullPathName() << " to " << renamed.getFullPathName() << "\n";
            return true;
        }

        if (command.name == "--mark" || command.name == "--unmark")
        {
            const bool mark = command.name == "--mark";
            if (! path.isDirectory() || isLibrary == mark)
                return fail (path.getFullPathName() + (mark ? " is not a plain folder" : " is not a library folder"));
            const auto now = mark ? commands.markAsSampleLibrary (path) : commands.turnIntoFolder (path);
            if (! mark && OBLibraryManager::isSampleLibrary (now))
                return fail ("Could not turn " + path.getFullPathName() + " into a folder");
            std::cout << (mark ? "Marked " : "Unmarked ") << now.getFullPathName() << "\n";
            return true;
        }

        if (command.name == "--move")
        {
            const auto target = cwd.getChildFile (command.args[1]);
            if (target != root && ! target.isAChildOf (root))
                return fail ("Not inside " + root.getFullPathName() + ": " + target.getFullPathName());
            const auto before = target.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no);
            if (Commands::getDropRule (path, target) != Commands::DropRule::move)
                return fail ("Not moved: " + path.getFullPathName() + " cannot be dropped on " + target.getFullPathName());
            if (! commands.drop ({ { path, isLibrary && row.id > 0 ? row.id : 0 } }, target))
                return fail ("Could not move " + path.getFullPathName() + " into " + target.getFullPathName());
            for (const auto& f : target.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
                if (! before.contains (f))
                    std::cout << "Moved " << path.getFullPathName() << " to " << f.getFullPathName() << "\n";
            return true;
        }

        // --delete
        const auto result = isLibrary ? commands.deleteSampleLibrary (path, row) : commands.deleteFolder (path);
        if (result == Commands::DeleteResult::loadedLibrary)
            return fail (Commands::loadedLibraryMessage);
        if (result != Commands::DeleteResult::deleted)
            return fail ("Could not move " + path.getFullPathName() + " to the trash; nothing was changed");
        std::cout << "Moved to the trash: " << path.getFullPathName() << "\n";
        return true;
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
    if (args.isEmpty() || OBToolArguments::isHelp (args[0]))
        return usage ({}, ! args.isEmpty());
    if (args[0].startsWith ("--"))
        return usage ("the FOLDER comes first, before " + args[0]);

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto folder = cwd.getChildFile (args[0]);
    auto databaseFile = OBDatabase::getDefaultDatabaseFile();
    juce::String search;
    bool reindex = false;
    std::optional<Command> command;

    for (int i = 1; i < args.size(); ++i)
    {
        if (args[i] == "--db" && i + 1 < args.size())
            databaseFile = cwd.getChildFile (args[++i]);
        else if (args[i] == "--search" && i + 1 < args.size())
            search = args[++i];
        else if (args[i] == "--reindex")
            reindex = true;
        else if (const int count = commandArguments (args[i]); count > 0 && ! command && i + count < args.size())
        {
            command = Command { args[i], {} };
            for (int k = 1; k <= count; ++k)
                command->args.add (args[i + k]);
            i += count;
        }
        else if (commandArguments (args[i]) > 0)
            return usage (command ? "one command at a time"
                                  : args[i] + " needs " + juce::String (commandArguments (args[i]))
                                        + (commandArguments (args[i]) == 1 ? " value" : " values"));
        else
            return usage (args[i] == "--db" || args[i] == "--search" ? args[i] + " needs a value"
                                                                      : "unexpected argument " + args[i]);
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

    OBApplicationProperties settings ("Ombrellophone.xml");
    OBLibraryManager libraries (settings, database);
    const auto services = OBFileBrowserCommands::Services::of (libraries);
    if (command)
    {
        OBFileBrowserCommands commands (database, services);
        if (! runCommand (*command, folder, commands))
            return 1;
    }

    int rows = 0;
    {
        OBFileBrowser browser (nullptr, database, [folder] { return folder; }, services);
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
