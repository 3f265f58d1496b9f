#pragma once

#include <JuceHeader.h>

// A fresh folder under the test run's scratch area, deleted when the test ends.
struct OBScratchFolder
{
    OBScratchFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("scratch", "", false))
    {
        folder.createDirectory();
    }

    ~OBScratchFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

    // Creates a file (and its folders) with the given text.
    juce::File write (const juce::String& relativePath, const juce::String& text = "x") const
    {
        auto f = file (relativePath);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
        return f;
    }

    juce::File makeFolder (const juce::String& relativePath) const
    {
        auto f = file (relativePath);
        f.createDirectory();
        return f;
    }

    juce::File folder;
};
