#pragma once

// A recording `xdg-open` put first on PATH for the life of the object: each
// run leaves one record (its arguments) in a folder, so tests see exactly what
// the program handed to the desktop, and nothing is opened. The opener runs
// detached, so several runs can be going at once: each writes its record to a
// file of its own and renames it into place whole, and records are read in the
// order the runs started. (Runs started at nearly the same moment can still
// come in either order.)
#include <JuceHeader.h>
#include <algorithm>
#include <cstdlib>
#include "support/OBScratchFolder.h"

namespace obtest
{
    class FakeXdgOpen
    {
    public:
        FakeXdgOpen()
        {
            const auto bin = scratch.makeFolder ("bin");
            records = scratch.makeFolder ("calls");
            // One record per run: the argument count, then each argument on a
            // line of its own, then a line "--end--". Named by the time the
            // run started (nanoseconds, fixed width) and its process.
            const auto script = bin.getChildFile ("xdg-open");
            const auto folder = "'" + records.getFullPathName() + "'";
            script.replaceWithText ("#!/bin/sh\n"
                                    "name=$(date +%s%N)-$$\n"
                                    "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo --end--; } > " + folder + "/.$name\n"
                                    "mv " + folder + "/.$name " + folder + "/$name\n",
                                    false, false, "\n");
            script.setExecutePermission (true);

            const char* old = std::getenv ("PATH");
            oldPath = old != nullptr ? old : "";
            ::setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
        }

        ~FakeXdgOpen() { ::setenv ("PATH", oldPath.toRawUTF8(), 1); }

        // The runs recorded so far, each as its argument list.
        juce::Array<juce::StringArray> calls() const
        {
            juce::Array<juce::StringArray> out;
            auto files = records.findChildFiles (juce::File::findFiles, false, "*");
            std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
                       { return a.getFileName() < b.getFileName(); });
            for (const auto& file : files)
            {
                if (file.getFileName().startsWith ("."))
                    continue; // a run still writing
                juce::StringArray lines;
                lines.addLines (file.loadFileAsString());
                const int count = lines[0].getIntValue();
                juce::StringArray args;
                for (int j = 0; j < count; ++j)
                    args.add (lines[1 + j]);
                if (lines[count + 1] == "--end--")
                    out.add (args);
            }
            return out;
        }

        // Waits (up to 10 s) until at least `count` runs are recorded.
        juce::Array<juce::StringArray> waitForCalls (int count) const
        {
            for (int i = 0; i < 1000 && calls().size() < count; ++i)
                juce::Thread::sleep (10);
            return calls();
        }

    private:
        OBScratchFolder scratch;
        juce::File records;
        juce::String oldPath;
    };
}
