#pragma once

#include <JuceHeader.h>

class OBFileManager;

// The files named on the standalone program's command line, and the text a
// second launch hands to the running instance. Message thread.
namespace OBCommandLine
{
    // The file an argument names: double and single quotes trimmed from both
    // ends, one of ".obbundle", ".obpreset", ".oblibrary" or ".zip" at the end
    // (in any case), resolved against the working directory (an absolute path
    // stands). An empty file when the argument has none of the endings or
    // names nothing that exists.
    juce::File findFile (const juce::String& argument, const juce::File& workingDirectory);

    // Opens the file an argument names through the file manager, as a file of
    // the command line. True only when the file manager reports it loaded, so
    // that a caller trying argument after argument goes on past a file that
    // exists but does not open.
    bool openFile (OBFileManager& fileManager, const juce::String& argument, const juce::File& workingDirectory);

    // Offers the arguments in order and stops after the first that opens.
    bool openFirstFile (OBFileManager& fileManager, const juce::StringArray& arguments,
                        const juce::File& workingDirectory);

    // The command line of a second launch as one text for the running
    // instance (arguments joined by spaces, one that holds a space quoted).
    // The running instance resolves against its own working directory, so an
    // argument naming a file relative to this launch's is made absolute here.
    juce::String makeHandOverText (const juce::StringArray& arguments, const juce::File& workingDirectory);
}
