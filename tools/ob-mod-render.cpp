// ob-mod-render: steps the modulators of a `modulators` element (or of a
// preset holding one) the way the engine does, 64 samples at a time, and
// prints each modulator's value over time as CSV, so an LFO or an envelope
// can be checked by eye or plotted.
//
//   ob-mod-render MODULATORS.xml --seconds S [--rate R] [--note-off T]
//                 [--cc NUMBER=VALUE] [--pressure V] [--timbre V]
//                 [--every N] [--records] [--csv FILE]
//
// Global modulators run from the start; voice modulators get a note-on at 0
// and a note-off at T seconds (half the length unless given).
#include "engine/OBModulationSet.h"
#include "model/OBIdentifiers.h"
#include "OBToolArguments.h"

#include <JuceHeader.h>

#include <cstdio>
#include <iostream>
#include <memory>

namespace
{
    // Returns the exit code 1, so that main can report a problem and leave in one statement.
    int fail (const juce::String& message)
    {
        std::cerr << "ob-mod-render: " << message << std::endl;
        return 1;
    }

    void usage()
    {
        std::cerr << "usage: ob-mod-render MODULATORS.xml --seconds S [--rate R] [--note-off T]\n"
                     "                     [--cc NUMBER=VALUE]... [--pressure 0..16383] [--timbre 0..16383]\n"
                     "                     [--every N] [--records] [--csv FILE]\n";
    }

    // The character test comes first because getDoubleValue would read the 12 of "12s" and ignore
    // the rest; it also turns away words such as "nan". The final test refuses a value that
    // overflowed to infinity. When the character test fails, `out` keeps its old value.
    bool parseNumber (const juce::String& text, double& out)
    {
        const auto t = text.trim();
        if (t.isEmpty() || ! t.containsOnly ("0123456789.-+eE"))
            return false;
        out = t.getDoubleValue();
        return std::isfinite (out);
    }

    // Refers to one modulator by its set and its place in that set. The set is not owned: main
    // declares both sets before the columns, so they outlive them.
    struct Column
    {
        OBModulationSet* set;
        int place;
        juce::String name;
    };
}

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::String inputPath, csvPath;
    // A negative `seconds` or `noteOff` stands for "not given". Pressure and timbre start at 8192,
    // the middle of their 14-bit range.
    double seconds = -1.0, rate = 44100.0, noteOff = -1.0, pressure = 8192.0, timbre = 8192.0, every = 1.0;
    bool showRecords = false;
    // All controllers start at 0, and both sets are built on this one array, so a --cc value
    // applies to global and voice modulators alike.
    int controllers[OBEngineConfig::numControllers] = {};

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Moves i on to the value, so the loop does not meet it again as an argument of its own.
        // `a` goes on referring to the option, because it is bound to the array element and not to
        // i.
        auto next = [&] (double& out) -> bool
        {
            return i + 1 < args.size() && parseNumber (args[++i], out);
        };

        if (a == "--seconds")        { if (! next (seconds)) return fail ("--seconds needs a number"); }
        else if (a == "--rate")      { if (! next (rate)) return fail ("--rate needs a number"); }
        else if (a == "--note-off")  { if (! next (noteOff) || noteOff < 0.0) return fail ("--note-off needs a time of 0 s or more"); }
        else if (a == "--pressure")  { if (! next (pressure)) return fail ("--pressure needs a number"); }
        else if (a == "--timbre")    { if (! next (timbre)) return fail ("--timbre needs a number"); }
        else if (a == "--every")     { if (! next (every)) return fail ("--every needs a number"); }
        else if (a == "--records")   { showRecords = true; }
        else if (a == "--csv")
        {
            if (i + 1 >= args.size())
                return fail ("--csv needs a file name");
            csvPath = args[++i];
        }
        else if (a == "--cc")
        {
            double number = -1.0, value = -1.0;
            // A missing value becomes an empty string, which the test for "=" refuses. "1=64" is
            // split into 1 and 64 and sets controllers[1] to 64. The range test must come before
            // the assignment because the number is used as an array index. If a controller is
            // given twice, the later value counts.
            const auto pair = i + 1 < args.size() ? args[++i] : juce::String();
            if (! pair.contains ("=") || ! parseNumber (pair.upToFirstOccurrenceOf ("=", false, false), number)
                || ! parseNumber (pair.fromFirstOccurrenceOf ("=", false, false), value)
                || number < 0 || number > 127 || value < 0 || value > 127)
                return fail ("--cc needs NUMBER=VALUE, both 0..127");
            controllers[(int) number] = (int) value;
        }
        else if (a == "--help" || a == "-h")
        {
            usage();
            return 0;
        }
        else if (a.startsWith ("--") || inputPath.isNotEmpty())
        {
            usage();
            return fail ("unexpected argument \"" + a + "\"");
        }
        else
        {
            inputPath = a;
        }
    }

    if (inputPath.isEmpty() || seconds < 0.0)
    {
        usage();
        return 1;
    }
    // The upper limits also bound the work: 3600 s at a rate of 768000 make 2764800000 samples,
    // more than a 32-bit int holds, which is why the sample counts below are long long.
    if (! (seconds > 0.0 && seconds <= 3600.0))
        return fail ("--seconds must be above 0 and at most 3600");
    if (! (rate >= 1000.0 && rate <= 768000.0))
        return fail ("--rate must lie between 1000 and 768000");
    if (pressure < 0 || pressure > 16383 || timbre < 0 || timbre > 16383)
        return fail ("--pressure and --timbre take 14-bit values, 0..16383");
    // After the cast to a whole number this is still at least 1, so the remainder taken in the
    // loop never divides by zero.
    if (every < 1.0)
        return fail ("--every must be at least 1");
    // Filled in only now, when the length is known: with --seconds 4 the note ends at 2 s.
    if (noteOff < 0.0)
        noteOff = seconds / 2.0;

    const juce::File input = juce::File::getCurrentWorkingDirectory().getChildFile (inputPath);
    if (! input.existsAsFile())
        return fail ("no such file: " + input.getFullPathName());

    juce::XmlDocument document (input);
    const auto xml = document.getDocumentElement();
    if (xml == nullptr)
        return fail ("not an XML document: " + input.getFullPathName() + " (" + document.getLastParseError() + ")");

    auto tree = juce::ValueTree::fromXml (*xml);
    // The root may be the modulators element itself or hold it as a direct child; deeper levels
    // are not searched. If neither fits, the tree is invalid and the next test reports it.
    if (! tree.hasType (OBIdentifiers::modulators))
        tree = tree.getChildWithName (OBIdentifiers::modulators);
    if (! tree.isValid())
        return fail ("no modulators element in " + input.getFullPathName());

    // Declared before the two sets, which are constructed from it, so it is destroyed after them.
    const OBWavetables tables;
    OBModulationSet global (tables, controllers, nullptr);
    OBModulationSet voice (tables, controllers, nullptr);
    // Both sets read the same element, and the scope argument is what tells them apart. Pressure
    // and timbre are then given to the voice set only.
    global.rebuild (tree, rate, OBModulationSet::globalScope);
    voice.rebuild (tree, rate, OBModulationSet::voiceScope);
    voice.setPressure ((int) pressure);
    voice.setTimbre ((int) timbre);

    std::vector<Column> columns;
    for (auto* set : { &global, &voice })
        for (int p = 0; p < set->getNumPlaces(); ++p)
            if (auto* m = set->getModulator (p))
                columns.push_back ({ set, p, juce::String (p) + ":" + m->getTypeName().toString()
                                                 + (set == &voice ? ":voice" : ":global") });

    if (columns.empty())
        return fail ("the modulators element holds no modulator this program knows");

    std::unique_ptr<juce::FileOutputStream> file;
    if (csvPath.isNotEmpty())
    {
        const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (csvPath);
        // Checked before the old file is deleted, so a target that is refused leaves what was
        // there untouched.
        if (const auto problem = OBToolArguments::outputProblem (target); problem.isNotEmpty())
            return fail (problem);
        // A FileOutputStream writes at the end of an existing file, so without this the new table
        // would be added below the old one.
        target.deleteFile();
        file = std::make_unique<juce::FileOutputStream> (target);
        if (! file->openedOk())
            return fail ("cannot write " + target.getFullPathName());
    }

    auto emit = [&file] (const juce::String& line)
    {
        if (file != nullptr)
            file->writeText (line + "\n", false, false, "\n");
        else
            std::cout << line << "\n";
    };

    std::shared_ptr<OBModulationData> globalData, voiceData;
    // The bindings can only be counted after rebuild has read the modulators, so the storage is
    // prepared here. It is sized for one modulation step, the most that a pass of the loop
    // processes.
    OBModulationData::prepareHeld (globalData, OBEngineConfig::modulationStepSize, global.countBindings());
    OBModulationData::prepareHeld (voiceData, OBEngineConfig::modulationStepSize, voice.countBindings());

    // Header: one column per modulator, then (with --records) one per binding.
    juce::StringArray header { "seconds" };
    for (const auto& c : columns)
        header.add (c.name);
    // The binding columns follow all modulator columns and keep the order global, then voice. The
    // rows add their records in that same order of sets, so the two loops have to be changed
    // together.
    if (showRecords)
        for (const auto& c : columns)
            for (int b = 0; b < c.set->getModulator (c.place)->getNumBindings(); ++b)
                header.add (c.name + ">binding" + juce::String (b));
    emit (header.joinIntoString (","));

    const auto totalSamples = (long long) (seconds * rate);
    const auto noteOffSample = (long long) (noteOff * rate);
    const auto step = (long long) OBEngineConfig::modulationStepSize;
    const auto printEvery = (long long) every;
    bool released = false;

    // Only the voice set receives notes; the global one simply runs from the first step.
    voice.noteOn();
    for (long long start = 0, index = 0; start < totalSamples; start += step, ++index)
    {
        // The note-off takes effect at the first step that starts at or after its time. At 44100
        // Hz, 0.5 s is sample 22050, so it comes with the step starting at 22080 (345 x 64). A
        // time at or beyond the end is never reached, and the note is held throughout.
        if (! released && start >= noteOffSample)
        {
            voice.noteOff();
            released = true;
        }

        // The values a step uses are those left by the step before it.
        juce::StringArray row { juce::String ((double) start / rate, 6) };
        for (const auto& c : columns)
            row.add (juce::String (c.set->getModulator (c.place)->getModulatedValue(), 6));

        // The last step may be short: 1 s at 44100 Hz takes 690 steps, the last of which covers
        // the 4 samples left after 44096.
        const int n = (int) std::min (step, totalSamples - start);
        // Emptied before each step, so that the records read below as step 0 are those of this
        // pass.
        globalData->clear();
        voiceData->clear();
        global.process (*globalData, n);
        voice.process (*voiceData, n);

        // The step has already been processed, so skipping affects the output only and the
        // modulators keep their timing. With --every 10 at 44100 Hz the second row is step 10,
        // sample 640, at about 0.0145 s.
        if (index % printEvery != 0)
            continue;

        // These values are written by the step just processed, while the modulator columns of the
        // same row were read before it.
        if (showRecords)
            for (auto* data : { globalData.get(), voiceData.get() })
                if (data->getUsedSteps() > 0)
                    for (const auto& record : data->getStep (0))
                        row.add (juce::String (record.value, 6));

        emit (row.joinIntoString (","));
    }

    if (file != nullptr)
        file->flush();
    return 0;
}
