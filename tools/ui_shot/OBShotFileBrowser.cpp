// Command "--browser": the file browser on a folder, rendered headless.
//
//   ob-ui-shot --browser FOLDER [--search TEXT] [--db FILE] [--expand] [--size WxH] [--scale S] OUT.png
//
// Without --db the browser works on a scratch database (deleted afterwards)
// whose search index is built from FOLDER first, so the user's own database
// is never written. --expand opens every folder and library of the tree.
#include "OBShotEditorHost.h"
#include "OBUiShot.h"

#include "library/OBDatabase.h"
#include "library/OBFileBrowser.h"

#include <iostream>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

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
        juce::String search;
        juce::File databaseFile;
        bool expand = false;
        for (int i = 0; i < rest.size(); ++i)
        {
            if (rest[i] == "--search" && i + 1 < rest.size())
                search = rest[++i];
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
            OBUiShot::Board board;
            board.setLookAndFeel (lookAndFeel.get());
            auto& browser = board.place (std::make_unique<OBFileBrowser> (database, [folder] { return folder; }),
                                         { 0, 0, width, height });
            browser.getSearchBox().setText (search, false);
            browser.textEditorReturnKeyPressed (browser.getSearchBox());
            if (expand)
                OBUiShot::expandAll (browser.getRootItem());

            // The tree places its rows on the next messages.
            board.setBounds (0, 0, width, height);
            for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}

            image = OBUiShot::renderComponent (board, width, height, options.scale);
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
                                                          "FOLDER [--search TEXT] [--db FILE] [--expand] [--size WxH] [--scale S] OUT.png",
                                                          runBrowser });
}
