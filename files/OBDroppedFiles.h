#pragma once

#include <JuceHeader.h>

// Paths of files dropped on a window from a desktop file manager. The
// framework reads the file manager's list of file URIs into paths itself,
// but on Linux it only cuts "file://" off the front: a URI naming the host,
// "file://HOST/path" (the form the list's format allows, and some file
// managers send), comes out as the relative "HOST/path", and the short form
// "file:/path" is left as it is. Either would open a file relative to the
// program's working folder instead of the one dropped. Every drop target
// takes its paths through here first.
//
// Any thread. No state.
namespace OBDroppedFiles
{
    // Each dropped path as a local absolute path: "HOST/path" becomes
    // "/path" when HOST is "localhost" or this machine's name (with or
    // without its domain), "file:/path" becomes "/path"; a path on another
    // machine, or one that is still not absolute, is left out.
    juce::StringArray localPaths (const juce::StringArray& dropped);

    // The same for one path; empty when it is left out.
    juce::String localPath (const juce::String& dropped, const juce::String& thisMachine);
}
