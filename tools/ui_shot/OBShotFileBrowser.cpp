// Command "--browser": the file browser on a folder, rendered headless.
//
//   ob-ui-shot --browser FOLDER [--search TEXT] [--db FILE] [--expand] [--select PATH]
//              [--ask new-folder|rename|delete] [--size WxH] [--scale S] OUT.png
//
// Without --db the browser works on a scratch database (deleted afterwards)
// whose search index is built from FOLDER first, so the user's own database
// is never written. --expand opens every folder and library of the tree.
// --select selects the item of PATH (relative to FOLDER; a library shows the
// detail pane); --ask shows that dialog over the browser, for the selected
// item (the new folder's question needs none).
//
// Command "--browser-window": the same browser in a real window, for tests
// that drive it with the mouse and keyboard.
//
//   ob-ui-shot --browser-window FOLDER --db FILE [--size WxH]
//
// Once the window holds its size it prints
// "row PATH at X Y W H" for each visible row (window coordinates, PATH
// relative to FOLDER) and "window shown"; then, whenever they change, "tree: "
// with the visible rows' paths and "libraries: " with each library row's name
// and path, joined by "|". Commands really act on FOLDER and the database
// (the trash is the user's).
#include "OBShotEditorHost.h"
#include "OBUiShot.h"
#include "OBShotWindow.h"

#include "files/OBLibraryManager.h"
#include "library/OBDatabase.h"
#include "library/OBFileBrowser.h"
#include "shell/OBApplicationProperties.h"
#include "shell/OBModalManager.h"

#include <iostream>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

// Opens the item first and reads the sub-item count afresh on each pass, so children that are only
// made on opening are still walked. The recursion stops at depth 40: an item that deep is opened,
// but its children are left as they are.
void OBUiShot::expandAll (OBFileBrowserTreeViewItem& item, int depth)
{
    item.setOpen (true);
    for (int i = 0; i < item.getNumSubItems() && depth < 40; ++i)
        if (auto* child = dynamic_cast<OBFileBrowserTreeViewItem*> (item.getSubItem (i)))
            if (child->mightContainSubItems())
                expandAll (*child, depth + 1);
}

namespace
{

    // The rows the tree shows now, in order, with their bounds in `scene`.
    void visibleRows (OBFileBrowserTreeViewItem& item, const juce::File& root, juce::TreeView& tree,
                      juce::Component& scene, juce::StringArray& paths, juce::Array<juce::Rectangle<int>>& bounds)
    {
        // Walks depth first, so the lists follow the order on screen: a row, then the rows below
        // it if it is open. The item passed in gets no entry itself, which is why the root is not
        // listed. An item of another class is skipped with all below it. paths and bounds grow
        // together, so one index means the same row in both.
        for (int i = 0; i < item.getNumSubItems(); ++i)
        {
            auto* child = dynamic_cast<OBFileBrowserTreeViewItem*> (item.getSubItem (i));
            if (child == nullptr)
                continue;
            paths.add (child->getFile().getRelativePathFrom (root));
            // The position is asked relative to the tree's top left corner, so it takes scrolling
            // into account, and is then moved into the scene's coordinates.
            bounds.add (scene.getLocalArea (&tree, child->getItemPosition (true)));
            if (child->isOpen())
                visibleRows (*child, root, tree, scene, paths, bounds);
        }
    }

    // A browser with the modal manager over it, as the editor holds them.
    struct BrowserScene : public juce::Component
    {
        // The manager is added after the browser, which puts it above, and starts out invisible.
        // The folder is copied into the lambda, so the browser can ask for it after the
        // constructor's argument is gone.
        BrowserScene (OBDatabase& database, const juce::File& folder, OBFileBrowserCommands::Services services)
            : browser (&manager, database, [folder] { return folder; }, std::move (services))
        {
            addAndMakeVisible (browser);
            addChildComponent (manager);
        }

        void resized() override
        {
            browser.setBounds (getLocalBounds());
            manager.setBounds (getLocalBounds());
        }

        // Declared before the browser, which is given its address, so it is built first and
        // destroyed last.
        OBModalManager manager;
        OBFileBrowser browser;
    };

    int runBrowser (const juce::StringArray& args)
    {
        OBUiShot::Options options;
        juce::StringArray rest;
        if (const auto parsed = OBUiShot::parseOptions (args, options, rest); parsed.failed())
        {
            std::cerr << "ob-ui-shot: " << parsed.getErrorMessage() << "\n";
            return 2;
        }

        const auto cwd = juce::File::getCurrentWorkingDirectory();
        juce::StringArray positional;
        juce::String search, select, ask;
        juce::File databaseFile;
        bool expand = false;
        // An option that takes a value needs another word after it: a --search at the very end
        // fails the size check, matches no later branch and is reported as incomplete. The next
        // word is taken whatever it looks like, so "--search --expand" searches for "--expand".
        for (int i = 0; i < rest.size(); ++i)
        {
            if (rest[i] == "--search" && i + 1 < rest.size())
                search = rest[++i];
            else if (rest[i] == "--select" && i + 1 < rest.size())
                select = rest[++i];
            else if (rest[i] == "--ask" && i + 1 < rest.size())
                ask = rest[++i];
            else if (rest[i] == "--db" && i + 1 < rest.size())
                databaseFile = cwd.getChildFile (rest[++i]);
            else if (rest[i] == "--expand")
                expand = true;
            else if (! rest[i].startsWith ("--"))
                positional.add (rest[i]);
            else
            {
                std::cerr << "ob-ui-shot: unknown or incomplete option " << rest[i] << "\n";
                return 2;
            }
        }

        if (positional.size() == 2 && options.out == juce::File())
            options.out = cwd.getChildFile (positional[1]);
        if (positional.isEmpty() || positional.size() > 2 || options.out == juce::File())
        {
            std::cerr << "ob-ui-shot: --browser needs FOLDER and OUT.png\n";
            return 2;
        }

        const auto folder = cwd.getChildFile (positional[0]);
        if (! folder.isDirectory())
        {
            std::cerr << "ob-ui-shot: not a folder: " << folder.getFullPathName() << "\n";
            return 1;
        }

        // The temporary file object is made in both cases, but its file is used only without --db.
        // It is declared before the database, so the database is destroyed first and the file is
        // deleted after that.
        const bool scratch = databaseFile == juce::File();
        const juce::TemporaryFile scratchFile (".db");
        OBDatabase database (scratch ? scratchFile.getFile() : databaseFile);
        if (! database.isOpen())
        {
            std::cerr << "ob-ui-shot: cannot open the database: " << database.getLastError() << "\n";
            return 1;
        }
        if (scratch)
            database.rebuildSearchIndexNow (folder);

        const int width = options.width > 0 ? options.width : 400;
        const int height = options.height > 0 ? options.height : 500;

        juce::Image image;
        {
            const auto lookAndFeel = OBUiShot::makeLookAndFeel();
            OBUiShot::Board board (juce::Colours::white);   // the library browser's panel
            board.setLookAndFeel (lookAndFeel.get());
            OBApplicationProperties settings ("Ombrellophone.xml");
            OBLibraryManager libraries (settings, database);
            auto& scene = board.place (std::make_unique<BrowserScene> (database, folder, OBFileBrowserCommands::Services::of (libraries)),
                                       { 0, 0, width, height });
            auto& browser = scene.browser;
            // The text goes in without a change message, and the return-key handler is then called
            // directly, as if the user had pressed the key. This comes before expanding and
            // selecting, so both work on the tree the search leaves behind.
            browser.getSearchBox().setText (search, false);
            browser.textEditorReturnKeyPressed (browser.getSearchBox());
            if (expand)
                OBUiShot::expandAll (browser.getRootItem());

            OBFileBrowserTreeViewItem* selected = nullptr;
            if (select.isNotEmpty())
            {
                const auto file = folder.getChildFile (select);
                // The path alone does not tell which kind of row it belongs to, and the unique
                // name depends on the kind, so the three kinds are tried in turn and the first row
                // found is kept.
                for (auto type : { OBFileBrowserTreeViewItem::Folder, OBFileBrowserTreeViewItem::SampleLibrary, OBFileBrowserTreeViewItem::Preset })
                    if (selected == nullptr)
                        selected = browser.findItem (OBFileBrowserTreeViewItem::getUniqueName (type, file));
                if (selected == nullptr)
                {
                    std::cerr << "ob-ui-shot: no row for " << file.getFullPathName() << " (open its folder with --expand)\n";
                    return 1;
                }
                selected->setSelected (true, true);
            }

            // Rename and delete go through the context menu's handler, with the ids a menu pick
            // would give. Without a selected row they fall through to the error, as does an
            // unknown word.
            if (ask == "new-folder")
                browser.askForNewFolder();
            else if ((ask == "rename" || ask == "delete") && selected != nullptr)
                selected->handleContextMenuResult (ask == "rename" ? OBFileBrowserTreeViewItem::renameId : OBFileBrowserTreeViewItem::deleteId);
            else if (ask.isNotEmpty())
            {
                std::cerr << "ob-ui-shot: --ask takes new-folder, or rename or delete with --select\n";
                return 2;
            }

            // The tree places its rows on the next messages.
            board.setBounds (0, 0, width, height);
            // Stops as soon as no message is pending. The limit of 100 keeps a component that
            // posts new messages all the time from holding the command forever.
            for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}

            image = OBUiShot::renderComponent (board, width, height, options.scale);
            // A look and feel must not be deleted while a component still uses it. Being declared
            // before the board, it is also destroyed after it.
            board.setLookAndFeel (nullptr);
        }

        if (const auto written = OBUiShot::writePng (image, options.out); written.failed())
        {
            std::cerr << "ob-ui-shot: " << written.getErrorMessage() << "\n";
            return 1;
        }
        std::cout << options.out.getFullPathName() << " (" << image.getWidth() << "x" << image.getHeight() << ")\n";
        return 0;
    }

    const OBUiShot::CommandRegistration browserCommand ({ "--browser",
                                                          "FOLDER [--search TEXT] [--db FILE] [--expand] [--select PATH] "
                                                          "[--ask new-folder|rename|delete] [--size WxH] [--scale S] OUT.png",
                                                          runBrowser });

    //==============================================================================
    class BrowserWindow : public OBUiShot::SettlingWindow
    {
    public:
        // showAndSettle() is called in the body, when the database, root and scene that settled()
        // and tick() work on have been built.
        BrowserWindow (OBDatabase& db, const juce::File& folder, OBFileBrowserCommands::Services services, int width, int height)
            : OBUiShot::SettlingWindow ("ob-ui-shot browser", scene, width, height),
              database (db), root (folder), scene (db, folder, std::move (services))
        {
            showAndSettle();
        }

    private:
        void settled() override
        {
            // Row bounds are printed once, here; later changes are reported by path only, through
            // tick(). The direct call at the end gives the first tree and library lines right
            // after "window shown".
            juce::StringArray paths;
            juce::Array<juce::Rectangle<int>> bounds;
            visibleRows (scene.browser.getRootItem(), root, scene.browser.getTree(), scene, paths, bounds);
            for (int i = 0; i < paths.size(); ++i)
                std::cout << "row " << paths[i] << " at " << bounds[i].getX() << " " << bounds[i].getY() << " "
                          << bounds[i].getWidth() << " " << bounds[i].getHeight() << std::endl;
            std::cout << "window shown" << std::endl;
            tick();
        }

        void tick() override
        {
            juce::StringArray paths;
            juce::Array<juce::Rectangle<int>> bounds;
            // The whole state is read again on each tick and compared as text, so no change events
            // from the tree or the database are needed. The bounds are filled but not printed
            // here, so scrolling alone prints nothing.
            visibleRows (scene.browser.getRootItem(), root, scene.browser.getTree(), scene, paths, bounds);
            printIfChanged ("tree: ", paths.joinIntoString ("|"), lastTree);

            juce::StringArray rows;
            // A library named Piano in FOLDER/Keys/Piano gives "Piano=Keys/Piano". Sorting keeps a
            // different row order from the database from looking like a change.
            for (const auto& row : database.getAllSampleLibraries())
                rows.add (row.name + "=" + row.fileUrl.getLocalFile().getRelativePathFrom (root));
            rows.sort (false);
            printIfChanged ("libraries: ", rows.joinIntoString ("|"), lastLibraries);
        }

        static void printIfChanged (const char* prefix, const juce::String& text, juce::String& last)
        {
            // Both remembered texts start empty, so a tree without rows prints nothing at first,
            // while a tree that loses its last row prints the bare prefix.
            if (text == last)
                return;
            last = text;
            std::cout << prefix << text << std::endl;
        }

        OBDatabase& database;
        const juce::File root;
        BrowserScene scene;
        juce::String lastTree, lastLibraries;
    };

    int runBrowserWindow (const juce::StringArray& args)
    {
        OBUiShot::Options options;
        juce::StringArray rest;
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        const auto result = OBUiShot::parseOptions (args, options, rest);
        juce::File databaseFile;
        // The order is fixed: once the shared options are taken out, exactly FOLDER, --db and FILE
        // must remain. Anything else leaves databaseFile empty, which the next check turns into
        // the usage text.
        if (rest.size() == 3 && rest[1] == "--db")
            databaseFile = cwd.getChildFile (rest[2]);
        if (result.failed() || databaseFile == juce::File())
        {
            std::cerr << "ob-ui-shot: " << (result.failed() ? result.getErrorMessage() : juce::String ("FOLDER and --db FILE are needed"))
                      << "\nusage: ob-ui-shot --browser-window FOLDER --db FILE [--size WxH]\n";
            return 2;
        }

        const auto folder = cwd.getChildFile (rest[0]);
        if (! folder.isDirectory())
        {
            std::cerr << "ob-ui-shot: not a folder: " << folder.getFullPathName() << "\n";
            return 1;
        }
        OBDatabase database (databaseFile);
        if (! database.isOpen())
        {
            std::cerr << "ob-ui-shot: cannot open the database: " << database.getLastError() << "\n";
            return 1;
        }

        OBApplicationProperties settings ("Ombrellophone.xml");
        OBLibraryManager libraries (settings, database);
        const auto lookAndFeel = OBUiShot::makeLookAndFeel();
        // Set before the window exists, so its components pick it up. The inner block destroys the
        // window before the default is reset and the object deleted.
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
        {
            BrowserWindow window (database, folder, OBFileBrowserCommands::Services::of (libraries),
                                  options.width > 0 ? options.width : 600, options.height > 0 ? options.height : 400);
            juce::MessageManager::getInstance()->runDispatchLoop();
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        return 0;
    }

    const OBUiShot::CommandRegistration browserWindowCommand ({ "--browser-window", "FOLDER --db FILE [--size WxH]",
                                                                runBrowserWindow });
}
