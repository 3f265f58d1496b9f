#pragma once

#include <JuceHeader.h>

// "Reveal in File Manager" of the file browser. A plain folder is opened
// itself; anything else (a preset, a library folder or archive) by opening the
// folder that holds it, since the desktop's opener cannot select a file.
//
// The folder goes to "xdg-open" as its only argument, through an argument
// list: no shell ever reads the path (a folder unpacked from a downloaded
// archive may be named to run commands), and an executable file is shown, not
// run. Message thread.
class OBFileBrowserReveal
{
public:
    // The folder that showing this file or folder opens.
    static juce::File getFolderToOpen (const juce::File& item);

    // Opens getFolderToOpen (item); false when the opener could not be started.
    static bool reveal (const juce::File& item);

private:
    OBFileBrowserReveal() = delete;
};
