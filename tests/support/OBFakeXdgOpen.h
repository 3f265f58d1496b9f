#pragma once

// A recording `xdg-open` put first on PATH for the life of the object: each
// run appends one record (its arguments) to a file, so tests see exactly what
// the program handed to the desktop, and nothing is opened.
#include <JuceHeader.h>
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
            record = scratch.file ("calls.txt");
            // One record per run: the argument count, then each argument on a
            // line of its own, then a line "--end--".
            const auto script = bin.getChildFile ("xdg-open");
            script.replaceWithText ("#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo --end--; } >> '"
                                    + record.getFullPathName() + "'\n", false, false, "\n");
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
            juce::StringArray lines;
            lines.addLines (record.loadFileAsString());
            for (int i = 0; i < lines.size(); ++i)
            {
                const int count = lines[i].getIntValue();
                juce::StringArray args;
                for (int j = 0; j < count; ++j)
                    args.add (lines[i + 1 + j]);
                i += count + 1;
                if (lines[i] != "--end--")
                    break; // a run still writing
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
        juce::File record;
        juce::String oldPath;
    };
}
