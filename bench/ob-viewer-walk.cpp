// A preset author reading a preset in the XML viewer, timed step by step:
// the preset loaded, the viewer built and painted, paged through, taken to
// its end, its text selected and copied, resized and closed.
//
//   ob-viewer-walk PRESET [--pages 20]
//
// Prints the wall-clock time of each step; nothing passes or fails.
#include <JuceHeader.h>
#include "../tools/OBToolArguments.h"
#include "../tests/support/OBMessagePump.h"

#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"
#include "shell/OBCodeViewerModal.h"
#include "shell/OBModalManager.h"

#include <cstdio>

namespace
{
    // Stopwatch that restarts itself: each lap prints the time since the last one ended. It is
    // made after the processor, so building the processor is left out of the first figure.
    struct Clock
    {
        double start = juce::Time::getMillisecondCounterHiRes();
        void lap (const char* what)
        {
            // Messages a step has posted are dispatched before the time is read, so their cost
            // counts towards that step and not the next.
            obDispatchPendingMessages (1);
            const auto now = juce::Time::getMillisecondCounterHiRes();
            std::printf ("  %-34s %9.1f ms\n", what, now - start);
            std::fflush (stdout);
            // The clock is read afresh here, which keeps the printing above out of the next lap.
            start = juce::Time::getMillisecondCounterHiRes();
        }
    };

    void paint (juce::Component& c)
    {
        // The snapshot renders the component and its children into an image, so painting can be
        // timed without a window on screen.
        auto picture = c.createComponentSnapshot (c.getLocalBounds());
        juce::ignoreUnused (picture);
    }

    int run (const juce::File& preset, int pages)
    {
        OBAudioProcessor processor;
        Clock c;
        if (! processor.getFileManager().openFile (juce::URL (preset), false, false, OBLoadOrigin::user).loaded)
        {
            std::fprintf (stderr, "cannot load %s\n", preset.getFullPathName().toRawUTF8());
            return 1;
        }
        c.lap ("load the preset");

        // Gives the modal manager a parent with a real size. setSize calls resized at once, and
        // that passes the bounds on to the manager, which as a member already exists when the
        // constructor body runs.
        struct Host : public juce::Component
        {
            Host() { addChildComponent (modals); setSize (1024, 768); }
            void resized() override { modals.setBounds (getLocalBounds()); }
            OBModalManager modals;
        } host;
        auto& modals = host.modals;
        {
            // The part of building the viewer that is the preset's text.
            const auto text = processor.getFileManager().getStateAsText (false);
            juce::ignoreUnused (text);
        }
        c.lap ("write the preset as text");
        auto viewer = std::make_shared<OBCodeViewerModal> (processor);
        c.lap ("build the viewer");
        // With the host at 1024 by 768 this asks for 984 by 728.
        modals.showModal (viewer, host.getWidth() - 40, host.getHeight() - 40, false);
        c.lap ("show the viewer");
        paint (*viewer);
        c.lap ("first paint");
        std::printf ("  (%d lines, longest text %d characters)\n", viewer->getDocument().getNumLines(),
                     viewer->getDocument().getMaximumLineLength());

        auto& editor = viewer->getCodeEditor();
        // One lap covers the whole loop: at the default of 20 the figure is the sum of 20 page
        // moves and 20 paints.
        for (int i = 0; i < pages; ++i)
        {
            editor.pageDown (false);
            paint (*viewer);
        }
        c.lap ("page down and paint, each page");
        editor.scrollBy (1);
        paint (*viewer);
        c.lap ("scroll one line and paint");
        editor.moveCaretToEnd (false);
        paint (*viewer);
        c.lap ("go to the end and paint");
        editor.moveCaretToTop (false);
        // One selecting step here and 30 below extend the selection by 31 characters from the top;
        // a shorter first line makes it run on into the next.
        editor.moveCaretRight (false, true);
        for (int i = 0; i < 30; ++i)
            editor.moveCaretRight (false, true);
        paint (*viewer);
        c.lap ("select along the first line");
        editor.selectAll();
        editor.copyToClipboard();
        c.lap ("select all and copy");
        // setSize lays the viewer out again before it returns, so the lap holds both the layout
        // and the paint.
        viewer->setSize (viewer->getWidth() - 200, viewer->getHeight() - 100);
        paint (*viewer);
        c.lap ("resize and paint");
        modals.dismissAll();
        // Dismissing alone can't destroy the viewer while this shared pointer holds it, so it is
        // let go inside the same lap.
        viewer.reset();
        c.lap ("close the viewer");
        return 0;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const char* const usage = "usage: ob-viewer-walk PRESET [--pages N]\n";
    // An empty File means no preset given yet. The first argument without leading dashes fills it,
    // and a second one ends in the usage message.
    juce::File preset;
    int pages = 20;
    for (int i = 1; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]);
        if (OBToolArguments::isHelp (arg))
            return OBToolArguments::usage ("ob-viewer-walk", usage, true);
        if (arg == "--pages")
        {
            // When --pages comes last, an empty string is handed over instead of reading past the
            // arguments.
            if (! OBToolArguments::readInteger (i + 1 < argc ? juce::String::fromUTF8 (argv[++i]) : juce::String(), pages, 1, 100000))
                return OBToolArguments::usage ("ob-viewer-walk", usage, false, "--pages needs a whole number from 1 to 100000");
        }
        else if (preset == juce::File() && ! arg.startsWith ("--"))
            preset = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
        else
            return OBToolArguments::usage ("ob-viewer-walk", usage, false, "unknown argument " + arg);
    }
    if (preset == juce::File())
        return OBToolArguments::usage ("ob-viewer-walk", usage, false, "no preset given");
    return run (preset, pages);
}
