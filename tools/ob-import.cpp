// ob-import: converts an instrument file into an Ombrellophone preset with the
// same converter the program uses, and prints the preset (or writes it) with
// the converter's reports.
//
//   ob-import --sfz FILE | --exs FILE [--out PRESET]
//   ob-import --sfz FILE | --exs FILE --check
//
// The preset goes to standard output unless --out names a file; the
// converter's reports then all go to standard error. With --out, they go to
// the stream the converter writes them to (the EXS sample search reports
// the files it finds on standard output). Exit status: 0 converted, 1 conversion failed or the
// preset could not be written, 2 bad arguments.
//
// --check converts the instrument, then plays each region once at its key
// centre through the whole engine and prints the pitch measured beside the
// pitch expected (the key centre's, moved by the region's tuning), in a
// table on standard output. Exit status 0 when every region sounds within
// 25 cents of its expected pitch, 1 otherwise.
#include <JuceHeader.h>
#include "files/OBEXSImporter.h"
#include "files/OBSFZImporter.h"
#include "model/OBIdentifiers.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBImportPitchCheck.h"
#include "OBToolArguments.h"

#include <cstdio>
#include <iostream>

namespace
{
    struct Converter
    {
        const char* option;
        const char* kind;
        OBImportResult (*convert) (const juce::File&, bool);
    };

    // One entry a format the tool imports.
    const Converter converters[] = {
        { "--sfz", "SFZ", &OBSFZImporter::convertFile },
        { "--exs", "EXS", &OBEXSImporter::convertFile },
    };

    void printUsage()
    {
        std::cerr << "usage: ob-import";
        const char* separator = " ";
        for (const auto& c : converters)
        {
            std::cerr << separator << c.option << " FILE";
            separator = " | ";
        }
        std::cerr << " [--out PRESET | --check]\n"
                     "Converts one instrument file into a preset. The preset is printed on\n"
                     "standard output unless --out names the file to write. Relative sample\n"
                     "paths stay relative to the instrument file's folder.\n"
                     "--check plays each region at its key centre and prints the measured\n"
                     "and the expected pitch side by side.\n";
    }

    // Within this many cents a region counts as in tune.
    constexpr double inTuneCents = 25.0;

    int check (const OBImportResult& result)
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        auto processor = std::make_unique<OBAudioProcessor>();
        const auto regions = OBImportPitchCheck::run (result, *processor);

        int inTune = 0;
        std::printf ("# region  key  expected_hz  measured_hz    cents  verdict  sample\n");
        for (const auto& r : regions)
        {
            const bool measured = r.measuredHz > 0.0;
            const bool ok = measured && std::abs (r.centsOff()) <= inTuneCents;
            inTune += ok ? 1 : 0;
            const auto sample = OBImportDiagnostics::printable (r.samplePath);
            if (measured)
                std::printf ("%8d  %3d  %11.2f  %11.2f  %+7.1f  %-7s  %s\n", r.number, r.keyCentre, r.expectedHz,
                             r.measuredHz, r.centsOff(), ok ? "ok" : "OFF", sample.toRawUTF8());
            else
                std::printf ("%8d  %3d  %11.2f  %11s  %7s  %-7s  %s (%s)\n", r.number, r.keyCentre, r.expectedHz,
                             "-", "-", "NONE", sample.toRawUTF8(), r.problem.toRawUTF8());
        }

        std::printf ("# %d of %d regions within %.0f cents of their expected pitch\n", inTune, (int) regions.size(), inTuneCents);
        std::fflush (stdout);
        return inTune == (int) regions.size() ? 0 : 1;
    }

    int countGroups (const juce::ValueTree& preset)
    {
        int count = 0;
        for (const auto& child : preset.getChildWithName (OBIdentifiers::groups))
            count += child.hasType (OBIdentifiers::group) ? 1 : 0;
        return count;
    }
}

int main (int argc, char** argv)
{
    const Converter* converter = nullptr;
    juce::String inputPath, outputPath;
    bool checkPitch = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (juce::CharPointer_UTF8 (argv[i]));
        const bool hasValue = i + 1 < argc;

        if (arg == "--help" || arg == "-h")
        {
            printUsage();
            return 0;
        }

        if (arg == "--check")
        {
            checkPitch = true;
            continue;
        }

        if ((arg == "--out" || arg == "--sfz" || arg == "--exs") && ! hasValue)
        {
            std::cerr << "ob-import: " << arg << " needs a file\n";
            printUsage();
            return 2;
        }

        if (arg == "--out" && hasValue)
        {
            outputPath = juce::CharPointer_UTF8 (argv[++i]);
            continue;
        }

        const Converter* match = nullptr;
        for (const auto& c : converters)
            if (arg == c.option)
                match = &c;

        if (match != nullptr && hasValue && converter == nullptr)
        {
            converter = match;
            inputPath = juce::CharPointer_UTF8 (argv[++i]);
            continue;
        }

        std::cerr << "ob-import: unexpected argument '" << arg << "'\n";
        printUsage();
        return 2;
    }

    if (converter == nullptr || inputPath.isEmpty() || (checkPitch && outputPath.isNotEmpty()))
    {
        std::cerr << "ob-import: " << (converter == nullptr || inputPath.isEmpty() ? "give --sfz FILE or --exs FILE"
                                                                                  : "--check writes no preset: give it without --out")
                  << "\n";
        printUsage();
        return 2;
    }

    const auto input = juce::File::getCurrentWorkingDirectory().getChildFile (inputPath);

    // With the preset on standard output, the converter's own lines all go
    // to standard error, so that standard output stays one XML document.
    const bool presetOnStandardOutput = outputPath.isEmpty();
    const auto result = converter->convert (input, ! presetOnStandardOutput);
    if (presetOnStandardOutput)
    {
        for (const auto& line : result.diagnostics.getLines())
            std::cerr << line.text << "\n";
        if (result.diagnostics.getNumSuppressedLines() > 0)
            std::cerr << "(" << result.diagnostics.getNumSuppressedLines() << " further messages suppressed)\n";
        std::cerr << std::flush;
    }

    if (! result.succeeded())
    {
        std::cerr << "ob-import: the " << converter->kind << " file was not converted.\n";
        return 1;
    }

    auto xml = result.createXml();
    if (xml == nullptr)
        return 1;

    juce::XmlElement::TextFormat textFormat;
    textFormat.newLineChars = "\n";
    textFormat.lineWrapLength = 1000;

    std::cerr << "Converted " << result.numSamples << " samples in " << countGroups (result.preset)
              << " groups from " << input.getFullPathName() << "." << std::endl;

    if (checkPitch)
        return check (result);

    if (outputPath.isEmpty())
    {
        std::cout << xml->toString (textFormat) << std::flush;
        return 0;
    }

    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (outputPath);
    if (const auto problem = OBToolArguments::outputProblem (output); problem.isNotEmpty())
    {
        std::cerr << "ob-import: " << problem << "\n";
        return 1;
    }
    if (! output.getParentDirectory().createDirectory() || ! xml->writeTo (output, textFormat))
    {
        std::cerr << "ob-import: unable to write " << output.getFullPathName() << "\n";
        return 1;
    }

    if (output.getParentDirectory() != result.sampleFolder)
        std::cerr << "NOTE: the preset's relative sample paths are relative to "
                  << result.sampleFolder.getFullPathName() << ", not to the preset's folder.\n";

    std::cerr << "Wrote " << output.getFullPathName() << "." << std::endl;
    return 0;
}
