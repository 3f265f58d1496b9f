// ob-seq-import: reads a standard MIDI file the way the sequence manager's
// import does and prints the `sequence` element it makes, or the message the
// user would see.
//
//   ob-seq-import FILE.mid [--quantize 1|2|4|8|16|32|none]
//
// --quantize is the number of steps a quarter note (4, "1/16", when not
// given); "none" keeps one step per tick of the file.
#include "processor/OBMidiSequenceImport.h"

#include <JuceHeader.h>
#include "OBToolArguments.h"
#include <iostream>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::String path;
    int quantisation = 4;
    for (int i = 0; i < args.size(); ++i)
    {
        if (OBToolArguments::isHelp (args[i]))
            return OBToolArguments::usage ("ob-seq-import", "usage: ob-seq-import FILE.mid [--quantize 1|2|4|8|16|32|none]\n", true);
        if (args[i] == "--quantize" && i + 1 < args.size())
        {
            const auto value = args[++i];
            if (value == "none")
                quantisation = OBMidiSequenceImport::noQuantize;
            else if (juce::StringArray { "1", "2", "4", "8", "16", "32" }.contains (value))
                quantisation = value.getIntValue();
            else
            {
                std::cerr << "ob-seq-import: --quantize takes 1, 2, 4, 8, 16, 32 or none, not " << value << "\n";
                return 2;
            }
        }
        else if (path.isEmpty() && ! args[i].startsWith ("-"))
            path = args[i];
        else
            return OBToolArguments::usage ("ob-seq-import", "usage: ob-seq-import FILE.mid [--quantize 1|2|4|8|16|32|none]\n", false,
                                           args[i] == "--quantize" ? juce::String ("--quantize needs 1, 2, 4, 8, 16, 32 or none")
                                           : args[i].startsWith ("-") ? "unknown option " + args[i]
                                                                      : "one file at a time");
    }
    if (path.isEmpty())
    {
        std::cerr << "usage: ob-seq-import FILE.mid [--quantize 1|2|4|8|16|32|none]\n";
        return 2;
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    if (! file.existsAsFile())
    {
        std::cerr << "ob-seq-import: " << (file.isDirectory() ? "a folder, not a MIDI file: " : "no such file: ")
                  << file.getFullPathName() << "\n";
        return 1;
    }
    const auto result = OBMidiSequenceImport::fromFile (file, quantisation);
    if (! result.ok())
    {
        std::cerr << "ob-seq-import: " << result.error << "\n";
        return 1;
    }
    std::cout << result.sequence.toXmlString() << std::flush;
    return 0;
}
