// A field recordist looking at an hour-long recording in the sample editor's
// waveform view, timed step by step: the sample file opened as the engine
// opens it, the view pointed at it and painted at once, the whole waveform
// read (with how far it had got at each second), painted whole, zoomed in to
// a few frames, taken to the far end, zoomed out again, and the same file
// shown a second time (from the thumbnail cache).
//
//   ob-waveform-walk FILE [--width 810] [--height 84]
//
// Prints the wall-clock time of each step and the memory the process holds;
// nothing passes or fails.
#include <JuceHeader.h>
#include "../tools/OBToolArguments.h"
#include "../tests/support/OBMessagePump.h"

#include "engine/OBSampleFolders.h"
#include "engine/OBWaveCache.h"
#include "sample_editor/OBWaveformComponent.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace
{
    // Resident and peak memory of this process, in MB (Linux).
    juce::String memoryHeld()
    {
        // Linux gives both figures in kB. The number is read up to its unit and divided by 1024 in
        // whole numbers, so 204800 kB prints as 200. If the file can't be read, both stay empty.
        std::ifstream status ("/proc/self/status");
        std::string line;
        juce::String rss, peak;
        while (std::getline (status, line))
        {
            const auto l = juce::String (line);
            if (l.startsWith ("VmRSS:"))   rss = juce::String (l.fromFirstOccurrenceOf (":", false, false).getLargeIntValue() / 1024);
            if (l.startsWith ("VmHWM:"))   peak = juce::String (l.fromFirstOccurrenceOf (":", false, false).getLargeIntValue() / 1024);
        }
        return "resident " + rss + " MB, peak " + peak + " MB";
    }

    // Stopwatch that restarts at each lap. It dispatches no messages itself, so a step that
    // depends on them has to pump them before its lap.
    struct Clock
    {
        double start = juce::Time::getMillisecondCounterHiRes();
        double lap (const char* what)
        {
            // The time is taken before memoryHeld reads the process status, and start is set again
            // after the printing, so neither is counted in a step.
            const auto now = juce::Time::getMillisecondCounterHiRes();
            const auto taken = now - start;
            std::printf ("  %-40s %9.1f ms   (%s)\n", what, taken, memoryHeld().toRawUTF8());
            std::fflush (stdout);
            start = juce::Time::getMillisecondCounterHiRes();
            return taken;
        }
    };

    void paint (juce::Component& c)
    {
        // The image is cleared and has the component's own size, so its width and height must be
        // above 0; the command line accepts nothing below 1.
        juce::Image picture (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (picture);
        c.paintEntireComponent (g, false);
    }

    void click (juce::Button& b, int times = 1)
    {
        // triggerClick only posts a message. Without the dispatch after the loop the clicks would
        // not have taken effect by the next paint.
        for (int i = 0; i < times; ++i)
            b.triggerClick();
        obDispatchPendingMessages();
    }

    int run (const juce::File& file, int width, int height)
    {
        Clock c;
        OBSampleFolders folders;
        // Both folders are set to the file's own, because the cache is asked for the bare file
        // name below.
        folders.setPresetFolder (file.getParentDirectory());
        folders.setSampleFolder (file.getParentDirectory());
        OBWaveCache cache (folders);
        auto sampleFile = cache.getOrCreate (file.getFileName());
        // The null test comes first, so open is called only on an entry the cache returned.
        if (sampleFile == nullptr || ! sampleFile->open())
        {
            std::fprintf (stderr, "cannot open %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
        c.lap ("open the sample file");
        std::printf ("  (%d channels, %.0f Hz, %d frames)\n", sampleFile->getNumChannels(),
                     sampleFile->getSampleRate(), sampleFile->getLength());

        juce::AudioFormatManager formats;
        // The formats must be registered before the view gets its source, or there would be none
        // to read the file with. The manager is declared before the view and so outlives it.
        formats.registerBasicFormats();
        OBWaveformComponent view (formats);
        view.setSize (width, height);
        view.setSampleRate (sampleFile->getSampleRate());
        view.setSource (new juce::FileInputSource (file));
        // Painted before any messages are pumped, so this is the first picture the user would get,
        // not the finished waveform.
        paint (view);
        c.lap ("point the view at it and paint");

        auto& thumbnail = view.getThumbnail();
        // At least 1, so that an empty recording does not make the percentage below divide by
        // zero.
        const auto total = juce::jmax ((juce::int64) 1, sampleFile->getReaderLength());
        // Set once and never moved: the progress lines fall due at 1000 ms, 2000 ms and so on from
        // here, so a late one does not delay those after it.
        auto shown = juce::Time::getMillisecondCounterHiRes();
        for (int second = 1; ! thumbnail.isFullyLoaded(); )
        {
            // Messages keep running between checks, and the end of the reading is noticed only
            // after a turn of pumping.
            obPumpMessages (20);
            if (juce::Time::getMillisecondCounterHiRes() - shown >= 1000.0 * second)
            {
                // For an hour at 44100 Hz the total is 158760000 frames, so 39690000 finished
                // prints as 25.0 %.
                std::printf ("    after %2d s: %5.1f %% of the waveform read\n", second,
                             100.0 * (double) thumbnail.getNumSamplesFinished() / (double) total);
                ++second;
            }
        }
        c.lap ("read the whole waveform");

        paint (view);
        c.lap ("paint it whole");
        // All 30 clicks are posted, then dispatched together, and only the result is painted.
        click (view.timeZoomInButton, 30);
        paint (view);
        c.lap ("zoom in to a few frames and paint");
        auto& bar = view.getScrollBar();
        // The start is the limit less the visible size, so the range ends exactly at the limit: a
        // limit of 3600 and a size of 2 give 3598 to 3600. The notification is synchronous so that
        // listeners have heard of the move before the paint.
        bar.setCurrentRange (bar.getMaximumRangeLimit() - bar.getCurrentRangeSize(), bar.getCurrentRangeSize(), juce::sendNotificationSync);
        paint (view);
        c.lap ("go to the far end and paint");
        // As many clicks as were used to zoom in, but dispatched and painted one at a time, so the
        // lap adds up 30 paints.
        for (int i = 0; i < 30; ++i)
        {
            click (view.timeZoomOutButton);
            paint (view);
        }
        c.lap ("zoom out step by step, painting each");

        // The source is cleared first, so that the same file is set anew.
        view.setSource (nullptr);
        view.setSource (new juce::FileInputSource (file));
        paint (view);
        // The reference taken earlier is used again, so the view has to keep the same thumbnail
        // object when its source changes.
        obPumpMessages (2000, [&thumbnail] { return thumbnail.isFullyLoaded(); });
        c.lap ("show the same file again");
        return 0;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const char* const usage = "usage: ob-waveform-walk FILE [--width N] [--height N]\n";
    juce::File file;
    int width = 810, height = 84;
    for (int i = 1; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]);
        if (OBToolArguments::isHelp (arg))
            return OBToolArguments::usage ("ob-waveform-walk", usage, true);
        if (arg == "--width" || arg == "--height")
        {
            // A reference to the chosen variable, so one call reads and checks either option.
            auto& value = arg == "--width" ? width : height;
            if (! OBToolArguments::readInteger (i + 1 < argc ? juce::String::fromUTF8 (argv[++i]) : juce::String(), value, 1, 10000))
                return OBToolArguments::usage ("ob-waveform-walk", usage, false, arg + " needs a whole number from 1 to 10000");
        }
        else if (file == juce::File() && ! arg.startsWith ("--"))
            file = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
        else
            return OBToolArguments::usage ("ob-waveform-walk", usage, false, "unknown argument " + arg);
    }
    if (file == juce::File())
        return OBToolArguments::usage ("ob-waveform-walk", usage, false, "no sample file given");
    return run (file, width, height);
}
