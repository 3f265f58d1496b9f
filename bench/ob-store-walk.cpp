// A customer's walk of the sample store on a slow network with a large
// catalogue, timed step by step: the store service of our own in this
// process (generated products, a delay before every answer, bodies that
// trickle in, covers that never finish) and the whole editor on the store
// tab over a processor pointed at it.
//
//   ob-store-walk [--port 47998] [--products 3000] [--delay MS] [--trickle BYTES_PER_SECOND]
//                 [--stalled-covers N] [--wait-first SECONDS] [--wait-covers SECONDS]
//
// The products table and the cover files stay in the application-data and
// temporary folders: a second run starts from what the first left (the list
// is shown at once, and covers missing on disk are asked for by the tab).
// Prints the wall-clock time of each step, the cover requests the service
// has seen, the longest the message thread was kept busy by one message,
// and the resident memory; nothing passes or fails.
#include <JuceHeader.h>

#include "OBStoreService.h"
#include "processor/OBAudioProcessor.h"
#include "shell/OBAudioProcessorEditor.h"
#include "library/OBLibraryBrowser.h"
#include "store/OBOnlineManager.h"
#include "store/OBSampleStoreBrowser.h"
#include "store/OBStoreProduct.h"

#include <cstdio>
#include <cstdlib>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    juce::String residentMegabytes()
    {
        for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
            if (line.startsWith ("VmRSS:"))
                return juce::String (line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue() / 1024) + " MB";
        return "?";
    }

    // Runs the message loop until the condition holds or the time is up,
    // timing each message: the longest one is how long the screen froze.
    struct Loop
    {
        double longestMs = 0.0;
        int messages = 0;

        bool runUntil (std::function<bool()> done, double seconds)
        {
            const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
            while (juce::Time::getMillisecondCounterHiRes() < end)
            {
                if (done != nullptr && done())
                    return true;
                const auto before = juce::Time::getMillisecondCounterHiRes();
                if (juce::dispatchNextMessageOnSystemQueue (true))
                {
                    ++messages;
                    longestMs = juce::jmax (longestMs, juce::Time::getMillisecondCounterHiRes() - before);
                }
                else
                    juce::Thread::sleep (2);
            }
            return done != nullptr && done();
        }

        juce::String take()
        {
            auto text = juce::String (messages) + " messages, longest " + juce::String (longestMs, 1) + " ms";
            longestMs = 0.0;
            messages = 0;
            return text;
        }
    };

    struct Clock
    {
        double start = juce::Time::getMillisecondCounterHiRes();
        void lap (const char* what, const juce::String& note = {})
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            std::printf ("  %-44s %9.1f ms  %s\n", what, now - start, note.toRawUTF8());
            std::fflush (stdout);
            start = juce::Time::getMillisecondCounterHiRes();
        }
    };

    int coverRequests (const OBStoreService& service)
    {
        int n = 0;
        for (auto& r : service.getRequests())
            n += r.path.startsWith ("/store/covers/") ? 1 : 0;
        return n;
    }

    int loadedCovers (OBOnlineManager& store)
    {
        int n = 0;
        for (auto& p : store.getProducts())
            n += p->getLoadedCoverArt().isValid() ? 1 : 0;
        return n;
    }

    int arg (const juce::StringArray& args, const char* name, int fallback)
    {
        const auto i = args.indexOf (name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1].getIntValue() : fallback;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    OBStoreService::Options options;
    options.generatedProducts = arg (args, "--products", 3000);
    // A second run finds the covers at the addresses the first one kept.
    options.port = arg (args, "--port", 47998);
    options.requestDelayMs = arg (args, "--delay", 0);
    options.trickleBytesPerSecond = arg (args, "--trickle", 0);
    const int stalledCovers = arg (args, "--stalled-covers", 0);
    const int waitCovers = arg (args, "--wait-covers", 60);
    const int waitFirst = arg (args, "--wait-first", 600);

    OBStoreService service (options);
    juce::String error;
    if (! service.start (error))
    {
        std::fprintf (stderr, "ob-store-walk: %s\n", error.toRawUTF8());
        return 1;
    }
    for (int i = 0; i < stalledCovers; ++i)
    {
        OBStoreService::Answer stall;
        stall.stall = true;
        service.script ("GET", "/store/covers/" + juce::String (1001 + i) + ".png", stall);
    }
    setenv ("OB_STORE_URL", service.getStoreUrl().toRawUTF8(), 1);
    setenv ("OB_SITE_URL", service.getSiteUrl().toRawUTF8(), 1);
    setenv ("OB_STORE_CA_FILE", service.getCertificateFile().getFullPathName().toRawUTF8(), 1);

    std::printf ("store walk: %d products, delay %d ms, trickle %d B/s, %d covers never finish\n",
                 options.generatedProducts + 5, options.requestDelayMs, options.trickleBytesPerSecond, stalledCovers);
    std::printf ("  memory at start: %s\n", residentMegabytes().toRawUTF8());

    Loop loop;
    Clock c;
    auto processor = std::make_unique<OBAudioProcessor>();
    auto& store = processor->getOnlineManager();
    processor->editorViewState.width = processor->editorViewState.firstScreenWidth = 812;
    processor->editorViewState.height = processor->editorViewState.firstScreenHeight = 520;
    processor->editorViewState.currentScreen = 1;
    std::unique_ptr<OBAudioProcessorEditor> editor (dynamic_cast<OBAudioProcessorEditor*> (processor->createEditorIfNeeded()));
    editor->setVisible (true);
    loop.runUntil ([&] { return store.isInitialised(); }, 60.0);
    c.lap ("start the program", loop.take() + ", " + juce::String (store.getProducts().size()) + " products kept from before");

    // The customer opens the store tab.
    editor->setView (OBEditorView::libraryBrowser, false);
    auto* library = editor->getLibraryBrowser();
    if (library == nullptr)
    {
        std::fprintf (stderr, "ob-store-walk: the editor opened without its library view\n");
        return 1;
    }
    auto& grid = library->getStoreBrowser().getGrid();
    c.lap ("open the store tab", juce::String (grid.getNumTiles (grid)) + " tiles");

    const bool shown = loop.runUntil ([&] { return grid.getNumTiles (grid) > 0; }, waitFirst);
    c.lap ("first products shown", juce::String (grid.getNumTiles (grid)) + " tiles, " + juce::String (coverRequests (service))
                                       + " cover requests, " + loop.take());
    if (! shown)
        return 1;

    const int expected = options.generatedProducts + 5 - (options.generatedProducts + 5) / 13 - (options.generatedProducts + 5) / 19 - stalledCovers;
    loop.runUntil ([&] { return loadedCovers (store) >= expected; }, waitCovers);
    c.lap ("covers arriving", juce::String (loadedCovers (store)) + " covers loaded, " + juce::String (coverRequests (service))
                                  + " cover requests, " + loop.take() + ", " + residentMegabytes());

    // A turn of the mouse wheel over a tile.
    if (auto* tile = grid.getTile (0))
    {
        const auto before = grid.getViewport().getViewPositionY();
        const auto centre = tile->getLocalBounds().getCentre().toFloat();
        const auto when = juce::Time::getCurrentTime();
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), centre, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  tile, tile, when, centre, when, 0, false);
        tile->mouseWheelMove (e, juce::MouseWheelDetails { 0.0f, -0.5f, false, false, false });
        c.lap ("a wheel turn over the first tile", "the view moved " + juce::String (grid.getViewport().getViewPositionY() - before) + " px");
    }

    // Scrolling through all of them and back, a screen at a time, painting
    // what is in view as the window would.
    auto& viewport = grid.getViewport();
    const int pageHeight = juce::jmax (1, viewport.getViewHeight());
    const int total = viewport.getViewedComponent() != nullptr ? viewport.getViewedComponent()->getHeight() : 0;
    int pages = 0;
    double longestPage = 0.0;
    for (int direction : { 1, -1 })
        for (int y = direction > 0 ? 0 : total; direction > 0 ? y <= total : y >= 0; y += direction * pageHeight)
        {
            const auto before = juce::Time::getMillisecondCounterHiRes();
            viewport.setViewPosition (0, y);
            auto picture = editor->createComponentSnapshot (editor->getLocalBounds());
            juce::ignoreUnused (picture);
            loop.runUntil (nullptr, 0.0);
            longestPage = juce::jmax (longestPage, juce::Time::getMillisecondCounterHiRes() - before);
            ++pages;
        }
    c.lap ("scroll to the end and back", juce::String (pages) + " screens, slowest " + juce::String (longestPage, 1) + " ms, "
                                             + juce::String (coverRequests (service)) + " cover requests, " + residentMegabytes());

    for (auto* text : { "harp", "Gullwing", "zzz-nothing", "" })
    {
        grid.setSearchText (text);
        c.lap ((juce::String ("search \"") + text + "\"").toRawUTF8(), juce::String (grid.getVisibleProducts().size()) + " shown");
    }
    for (int mode : { OBSampleStoreTileGrid::nameAToZ, OBSampleStoreTileGrid::priceHighToLow, OBSampleStoreTileGrid::newestFirst })
    {
        grid.sortMenuFinished (mode);
        c.lap (("sort " + OBSampleStoreTileGrid::sortModeName (mode)).toRawUTF8());
    }

    // A second pass while covers are still on their way: the refresh button.
    service.clearRequests();
    grid.getRefreshButton().triggerClick();
    // The pass asks again for the covers that failed (every thirteenth is not a picture).
    const int again = juce::jlimit (1, 20, (options.generatedProducts + 5) / 13);
    loop.runUntil ([&] { return coverRequests (service) >= again; }, 60.0);
    c.lap (("refresh, until " + juce::String (again) + " covers asked for again").toRawUTF8(), loop.take());

    editor->setView (OBEditorView::main, false);
    const int atLeave = coverRequests (service);
    loop.runUntil (nullptr, 3.0);
    c.lap ("leave the tab, 3 s later", juce::String (coverRequests (service) - atLeave) + " more cover requests, "
                                           + juce::String (store.getProducts().size()) + " products");

    editor.reset();
    processor.reset();
    c.lap ("close the program", residentMegabytes());
    service.stop();
    c.lap ("stop the service");
    return 0;
}
