// ob-tuning: shows what a Scala scale (and keyboard mapping) does to the 128
// MIDI keys, through the same tuning manager the instrument uses.
//
//   ob-tuning SCL [KBM] [--a4 HZ]
//
// --a4 tunes key 69 to HZ (50..1000) with the scale starting on key 60; a
// keyboard mapping brings its own reference, so the two do not combine.
#include "engine/OBScalaTextReader.h"
#include "engine/OBTuningManager.h"
#include "files/OBImportDiagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
    // The result doubles as the exit code: 2 marks a bad command line, while main returns 1 for a
    // file that fails to load. A null problem prints the syntax line alone.
    int usage (const char* problem)
    {
        if (problem != nullptr)
            std::fprintf (stderr, "ob-tuning: %s\n", problem);
        std::fprintf (stderr, "usage: ob-tuning SCL [KBM] [--a4 HZ]\n");
        return 2;
    }
}

int main (int argc, char** argv)
{
    juce::String sclPath, kbmPath;
    bool haveA4 = false;
    double a4 = 440.0;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (juce::CharPointer_UTF8 (argv[i]));
        if (arg == "--a4")
        {
            if (i + 1 >= argc)
                return usage ("--a4 needs a frequency in Hz");
            const juce::String value (juce::CharPointer_UTF8 (argv[++i]));
            // The check runs before the parse so that text such as "-432" or "4e2" is refused
            // instead of being turned into a number. The range is looked at later, once all
            // arguments are read.
            if (! value.containsOnly ("0123456789.") || value.isEmpty())
                return usage ("--a4 needs a frequency in Hz, such as 432");
            haveA4 = true;
            a4 = value.getDoubleValue();
        }
        else if (arg == "-h" || arg == "--help")
        {
            // Help was asked for, so usage's code of 2 is dropped and the program ends with 0.
            usage (nullptr);
            return 0;
        }
        else if (arg.startsWith ("--"))
        {
            // Only a double dash marks an option; "-x" falls through and is taken as a file name.
            // The joined string lives until usage has printed it.
            return usage (("unknown option " + arg).toRawUTF8());
        }
        else if (sclPath.isEmpty())
            sclPath = arg;
        else if (kbmPath.isEmpty())
            kbmPath = arg;
        else
            return usage ("too many files");
    }

    if (sclPath.isEmpty())
        return usage ("a scale file is needed");
    if (haveA4 && kbmPath.isNotEmpty())
        return usage ("--a4 and a keyboard mapping both set the reference pitch; give one of them");

    // Relative arguments are resolved against this folder, and absolute ones pass through
    // getChildFile as they are.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    OBTuningManager tuning;

    if (haveA4)
    {
        if (a4 < OBTuningManager::minReferenceFrequency || a4 > OBTuningManager::maxReferenceFrequency)
            std::fprintf (stderr, "ob-tuning: A4 = %g Hz ignored: it must lie from %g to %g Hz\n", a4,
                          (double) OBTuningManager::minReferenceFrequency, (double) OBTuningManager::maxReferenceFrequency);
        tuning.setReferenceFrequency (static_cast<float> (a4));
    }

    // The scale is loaded before the mapping, and a TuningError from either ends the run before
    // anything reaches stdout, so a reader of the table does not get a partial one.
    try
    {
        tuning.loadSclFile (cwd.getChildFile (sclPath));
    }
    catch (const Tunings::TuningError& e)
    {
        std::fprintf (stderr, "Scale error: %s\n", e.what());
        return 1;
    }

    if (kbmPath.isNotEmpty())
    {
        try
        {
            tuning.loadKbmFile (cwd.getChildFile (kbmPath));
        }
        catch (const Tunings::TuningError& e)
        {
            std::fprintf (stderr, "Keyboard Mapping error: %s\n", e.what());
            return 1;
        }
    }

    const auto& scale = tuning.getScale();
    const auto& table = tuning.getTuningTable();
    const auto description = OBImportDiagnostics::printable (OBScalaTextReader::textOf (scale.getDescription()));
    std::printf ("# scale: %s (%d notes, period %.4f cents)\n", description.toRawUTF8(),
                 scale.getNumTones(), scale.getPeriodCents());
    std::printf ("# key  frequency_hz  note\n");
    // Unmapped keys get a row too, marked at its end, so the number of rows does not depend on the
    // mapping.
    for (int key = 0; key < OBTuningTable::numKeys; ++key)
        std::printf ("%5d  %12.6f  %9.5f%s\n", key, table.getFrequency (key), (double) tuning.getAdjustedNote (key),
                     table.isMapped (key) ? "" : "  unmapped");
    return 0;
}
