#pragma once

#include <JuceHeader.h>

// Hands web pages and folders to the desktop: runs `xdg-open` (found on PATH)
// with the address or path as its one argument, never through a shell, so no
// character of it is ever interpreted. Only http and https addresses are
// opened as web pages; a folder is shown, never run. The launch does not wait
// for the desktop: xdg-open runs detached and leaves no zombie behind.
//
// Any thread; no state.
class OBDesktopOpener
{
public:
    // True for an absolute http or https address with a host.
    static bool isWebAddress (const juce::String& address);

    // Opens the address in the user's browser. False, and nothing run, for
    // anything but an http or https address; false when xdg-open could not
    // be started.
    static bool openWebPage (const juce::String& address);

    // Shows the folder in the file manager (the folder holding it when the
    // path is a file). False for an empty or relative path, or when xdg-open
    // could not be started.
    static bool showFolder (const juce::File& folder);

private:
    // Starts xdg-open with the one argument; true once it has been executed.
    // A failure is logged with the argument shown as given.
    static bool launch (const juce::String& argument, const juce::String& shownAs);

    OBDesktopOpener() = delete;
};
