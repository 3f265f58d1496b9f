// A walk through the library browser's file tab over a large library
// database, timed step by step on the message thread as the screen does it:
// the browser made on the sample-library folder (the top rows listed), one
// folder and one library opened, searches as the Return key runs them, every
// item opened and the tree scrolled to its end and painted, and favourites
// marked on many presets.
//
//   ob-library-walk FOLDER --db FILE [--search TEXT]... [--favourites N] [--no-expand]
//
// FOLDER and FILE are what a rescan made (ob-db FILE --rebuild FOLDER); the
// walk registers nothing new unless the folder holds what the index does not.
// Prints the wall-clock time of each step and the resident memory; nothing
// passes or fails.
#include <JuceHeader.h>
#include "../tools/OBToolArguments.h"

#include "library/OBDatabase.h"
#include "library/OBFileBrowser.h"

#include <cstdio>
#include <fstream>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    // Linux only: the figure comes from the VmRSS line of /proc/self/status. Without that file or
    // line the result is -1, which lap's division by 1024 turns into 0 MiB.
    long residentKiB()
    {
        std::ifstream status ("/proc/self/status");
        std::string line;
        // For a line such as "VmRSS:   204800 kB" the offset 6 skips the label, and atol passes
        // over the blanks and stops at the unit, giving 204800.
        while (std::getline (status, line))
            if (line.rfind ("VmRSS:", 0) == 0)
                return std::atol (line.c_str() + 6);
        return -1;
    }

    // Each lap runs from the end of the one before, or from construction, so work placed between
    // two laps is charged to the later one. Labels are built before lap is entered, so a countRows
    // or a database read inside a label is part of the measured time.
    struct Clock
    {
        double start = juce::Time::getMillisecondCounterHiRes();
        void lap (const juce::String& what)
        {
            // Work the step left on the message queue is run before the time is taken, so it
            // counts towards this step and not the next.
            while (juce::dispatchNextMessageOnSystemQueue (true)) {}
            const auto now = juce::Time::getMillisecondCounterHiRes();
            std::printf ("  %-44s %10.1f ms  %7ld MiB\n", what.toRawUTF8(), now - start, residentKiB() / 1024);
            std::fflush (stdout);
            // Read afresh rather than copied from now, so the printing and the memory lookup stay
            // out of the next step.
            start = juce::Time::getMillisecondCounterHiRes();
        }
    };

    // The item itself is not counted, and a closed child counts as one row whatever it holds. An
    // item with three children, one of them open with four closed children, gives 7.
    int countRows (juce::TreeViewItem& item)
    {
        int rows = 0;
        for (int i = 0; i < item.getNumSubItems(); ++i)
        {
            auto* child = item.getSubItem (i);
            ++rows;
            if (child->isOpen())
                rows += countRows (*child);
        }
        return rows;
    }

    // The item is opened before its children are asked for, so children it adds on opening are
    // reached too. The depth limit ends the recursion: an item at depth 40 is still opened, but
    // its children are not visited.
    void expandAll (juce::TreeViewItem& item, int depth)
    {
        item.setOpen (true);
        for (int i = 0; i < item.getNumSubItems() && depth < 40; ++i)
            if (auto* child = item.getSubItem (i); child->mightContainSubItems())
                expandAll (*child, depth + 1);
    }

    // Looks at direct children only. Items of another class fail the cast and are passed over;
    // nullptr means no match, and the callers then skip their step.
    OBFileBrowserTreeViewItem* firstOfType (juce::TreeViewItem& item, OBFileBrowserTreeViewItem::ItemType type)
    {
        for (int i = 0; i < item.getNumSubItems(); ++i)
            if (auto* child = dynamic_cast<OBFileBrowserTreeViewItem*> (item.getSubItem (i)))
                if (child->getType() == type)
                    return child;
        return nullptr;
    }

    // Painting goes into an image of the browser's own size, so no window is needed, but setSize
    // must have been called first.
    void paintTree (OBFileBrowser& browser)
    {
        juce::Image image (juce::Image::ARGB, browser.getWidth(), browser.getHeight(), true);
        juce::Graphics g (image);
        browser.paintEntireComponent (g, true);
    }
}

int main (int argc, char** argv)
{
    // Made before the browser and so destroyed after it: components need JUCE's message manager
    // for their whole life.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    auto usage = [] (const juce::String& problem, bool asked)
    {
        return OBToolArguments::usage ("ob-library-walk",
                                       "usage: ob-library-walk FOLDER --db FILE [--search TEXT]... [--favourites N] [--no-expand]\n",
                                       asked, problem);
    };
    // No arguments at all is reported as a mistake, a help option as something asked for.
    if (args.isEmpty() || OBToolArguments::isHelp (args[0]))
        return usage ({}, ! args.isEmpty());

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // A relative path is resolved against the working directory; an absolute one is taken as it
    // is.
    const auto folder = cwd.getChildFile (args[0]);
    juce::File databaseFile;
    juce::StringArray searches;
    // Zero or less skips the favourites step, and so does a value that is not a number, since
    // getIntValue reads it as 0.
    int favourites = 5000;
    bool expand = true;
    for (int i = 1; i < args.size(); ++i)
    {
        // An option that needs a value but comes last fails its length check and falls through to
        // the unexpected argument branch.
        if (args[i] == "--db" && i + 1 < args.size())
            databaseFile = cwd.getChildFile (args[++i]);
        else if (args[i] == "--search" && i + 1 < args.size())
            searches.add (args[++i]);
        else if (args[i] == "--favourites" && i + 1 < args.size())
            favourites = args[++i].getIntValue();
        else if (args[i] == "--no-expand")
            expand = false;
        else
            return usage ("unexpected argument " + args[i], false);
    }
    if (databaseFile == juce::File() || ! folder.isDirectory())
        return usage ("a FOLDER and --db FILE are needed", false);

    Clock clock;
    // Declared before the browser that is built on it, so it is destroyed after it.
    OBDatabase database (databaseFile);
    if (! database.isOpen())
    {
        std::fprintf (stderr, "cannot open %s: %s\n", databaseFile.getFullPathName().toRawUTF8(),
                      database.getLastError().toRawUTF8());
        return 1;
    }
    clock.lap ("database opened");

    OBFileBrowser browser (database, [folder] { return folder; });
    browser.setSize (900, 600);
    paintTree (browser);
    clock.lap ("screen made, top rows shown (" + juce::String (countRows (browser.getRootItem())) + " rows)");

    if (auto* top = firstOfType (browser.getRootItem(), OBFileBrowserTreeViewItem::Folder))
    {
        top->setOpen (true);
        paintTree (browser);
        clock.lap ("first folder opened (" + juce::String (top->getNumSubItems()) + " rows)");
        if (auto* library = firstOfType (*top, OBFileBrowserTreeViewItem::SampleLibrary))
        {
            library->setOpen (true);
            paintTree (browser);
            clock.lap ("its first library opened (" + juce::String (library->getNumSubItems()) + " rows)");
        }
    }

    // The last rows a rescan wrote: a lookup that reads the table from its
    // start meets them last.
    if (auto* root = &browser.getRootItem(); root->getNumSubItems() > 0)
    {
        // This step runs only when the root's last item is a folder. The item opened inside it is
        // simply the last one, whatever its type.
        auto* top = dynamic_cast<OBFileBrowserTreeViewItem*> (root->getSubItem (root->getNumSubItems() - 1));
        if (top != nullptr && top->getType() == OBFileBrowserTreeViewItem::Folder)
        {
            top->setOpen (true);
            if (top->getNumSubItems() > 0)
                if (auto* library = top->getSubItem (top->getNumSubItems() - 1))
                {
                    library->setOpen (true);
                    paintTree (browser);
                    clock.lap ("last folder and its last library opened (" + juce::String (library->getNumSubItems()) + " rows)");
                }
        }
    }

    for (const auto& text : searches)
    {
        // The false keeps the text box from sending a change message, so the search timed here is
        // the one started by the direct call to the Return handler.
        browser.getSearchBox().setText (text, false);
        browser.textEditorReturnKeyPressed (browser.getSearchBox());
        paintTree (browser);
        clock.lap ("search \"" + text + "\" (" + juce::String (browser.getMatchedFiles().size()) + " files, "
                   + juce::String (browser.getMatchedFolders().size()) + " folders)");
    }
    if (! searches.isEmpty())
    {
        browser.getSearchBox().setText ({}, false);
        browser.textEditorReturnKeyPressed (browser.getSearchBox());
        paintTree (browser);
        clock.lap ("search cleared (" + juce::String (countRows (browser.getRootItem())) + " rows)");
    }

    if (expand)
    {
        expandAll (browser.getRootItem(), 0);
        clock.lap ("every item opened (" + juce::String (countRows (browser.getRootItem())) + " rows)");
        auto* viewport = browser.getTree().getViewport();
        // The full content height lies past the last valid position; the viewport limits it, which
        // leaves the last page showing.
        viewport->setViewPosition (0, viewport->getViewedComponent()->getHeight());
        paintTree (browser);
        clock.lap ("scrolled to the end and painted");
    }

    if (favourites > 0)
    {
        auto presets = database.getAllPresets();
        clock.lap ("all preset rows read (" + juce::String (presets.size()) + ")");
        int marked = 0;
        // The stride spreads the marks over the list: 20000 presets with 5000 favourites give a
        // stride of 4. With 3000 presets the division gives 0, and jmax raises it to 1 so the loop
        // advances and marks all 3000. With 12000 the stride is 2, and the marked limit stops the
        // loop at index 9998.
        for (int i = 0; i < presets.size() && marked < favourites; i += juce::jmax (1, presets.size() / favourites), ++marked)
            database.setPresetFavorite (presets.getReference (i).id);
        clock.lap ("favourite marked on " + juce::String (marked) + " presets");
        clock.lap ("favourites read (" + juce::String (database.getFavoritePresets().size()) + ")");
        browser.refresh();
        paintTree (browser);
        clock.lap ("browser refreshed");
    }
    return 0;
}
