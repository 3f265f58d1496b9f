// ob-render: renders a preset offline through the whole processor (file
// manager, instrument model, sampler, effects, limiter) into a WAV file.
//
//   ob-render --preset FILE (--midi FILE.mid | --notes LIST) --out OUT.wav
//             [--rate R] [--block N] [--tail SECONDS] [--bits 16|24|32]
//             [--engine memory|stream] [--outputs used|all|LIST]
//
// --outputs renders the auxiliary outputs too, each into a stereo file of
// its own beside OUT.wav, named after it: OUT-aux1.wav .. OUT-aux16.wav
// (OUT.wav keeps the main output). "used" turns on the outputs the
// preset's groups and buses send to, "all" every one, LIST names them
// ("1,3,16"). A group sent to an output that is off plays nowhere.
// LIST is "note:velocity@start-end,..." in seconds, e.g.
// "60:100@0.0-1.0,64:90/2@0.5-1.5" (an optional /channel after the
// velocity; note names such as C4 are accepted). Events are placed at their
// exact sample inside the blocks. A MIDI file plays at its tempo map (note
// sequences and musical delay times follow it); LIST at 120 bpm. The samples load completely before the
// first block; the default engine keeps them in memory, so a render is
// exact and repeatable. "stream" plays through the disk-streaming road and
// waits for the players' reads before every block (a disk that always keeps
// up). Defaults: rate 44100, block 512, tail 1 s, 32-bit float. Exit
// status: 0 written, 1 failed, 2 usage.
#include <JuceHeader.h>
#include "processor/OBAudioProcessor.h"
#include "processor/OBOfflineRender.h"
#include "OBToolArguments.h"

#include <algorithm>
#include <iostream>

namespace
{
    const char* const usageText =
        "usage: ob-render --preset FILE (--midi FILE.mid | --notes LIST) --out OUT.wav\n"
        "                 [--rate R] [--block N] [--tail SECONDS] [--bits 16|24|32]\n"
        "                 [--engine memory|stream] [--outputs used|all|LIST]\n"
        "--outputs also writes aux outputs, one stereo file each beside OUT.wav:\n"
        "  OUT-aux1.wav .. OUT-aux16.wav (OUT.wav is the main output). \"used\":\n"
        "  the outputs the preset's groups and buses send to; \"all\": aux 1 to 16;\n"
        "  LIST: their numbers, e.g. 1,3,16. A group sent to an output that is\n"
        "  off plays nowhere.\n";

    int usage (const juce::String& problem = {}, bool asked = false)
    {
        return OBToolArguments::usage ("ob-render", usageText, asked, problem);
    }

    int fail (const juce::String& message)
    {
        std::cerr << "ob-render: " << message << "\n";
        return 1;
    }

    bool readNumber (const juce::String& text, double& out)
    {
        const auto t = text.trim();
        if (t.isEmpty() || ! t.containsOnly ("0123456789.+-eE"))
            return false;
        out = t.getDoubleValue();
        return std::isfinite (out);
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    juce::String presetPath, midiPath, notesText, outPath;
    OBOfflineRender::Options options;
    int bits = 32;
    // Given at all, even as an empty text: "--notes ''" is a list without
    // notes, not a missing option.
    bool midiGiven = false, notesGiven = false;
    juce::String outputsText;

    for (int i = 1; i < argc; ++i)
    {
        const auto a = juce::String::fromUTF8 (argv[i]);
        auto value = [&] (juce::String& into) -> bool
        {
            if (i + 1 >= argc)
                return false;
            into = juce::String::fromUTF8 (argv[++i]);
            return true;
        };

        juce::String v;
        double number = 0.0;
        if (a == "--preset")      { if (! value (presetPath)) return usage ("--preset needs a file"); }
        else if (a == "--midi")   { if (! value (midiPath)) return usage ("--midi needs a file"); midiGiven = true; }
        else if (a == "--notes")  { if (! value (notesText)) return usage ("--notes needs a list"); notesGiven = true; }
        else if (a == "--out")    { if (! value (outPath)) return usage ("--out needs a file"); }
        else if (a == "--rate")
        {
            if (! value (v) || ! readNumber (v, number)) return usage ("--rate needs a number");
            options.sampleRate = number;
        }
        else if (a == "--block")
        {
            if (! value (v) || ! v.containsOnly ("0123456789") || v.isEmpty()) return usage ("--block needs a whole number");
            options.blockSize = v.getIntValue();
        }
        else if (a == "--tail")
        {
            if (! value (v) || ! readNumber (v, number) || number < 0.0 || number > 3600.0) return usage ("--tail needs 0..3600 seconds");
            options.tailSeconds = number;
        }
        else if (a == "--bits")
        {
            if (! value (v) || (v != "16" && v != "24" && v != "32")) return usage ("--bits takes 16, 24 or 32");
            bits = v.getIntValue();
        }
        else if (a == "--engine")
        {
            if (! value (v) || (v != "memory" && v != "stream")) return usage ("--engine takes memory or stream");
            options.engineMode = v == "memory" ? 1 : 2;
        }
        else if (a == "--outputs")
        {
            if (! value (outputsText) || outputsText.trim().isEmpty()) return usage ("--outputs takes used, all or a list of aux outputs");
            outputsText = outputsText.trim();
        }
        else if (OBToolArguments::isHelp (a)) return usage ({}, true);
        else return usage ("unknown argument " + a);
    }

    if (presetPath.isEmpty() || outPath.isEmpty())
        return usage ("--preset and --out are required");
    if (midiGiven == notesGiven)
        return usage ("give either --midi or --notes");

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto presetFile = cwd.getChildFile (presetPath);
    const auto outFile = cwd.getChildFile (outPath);
    if (const auto problem = OBToolArguments::outputProblem (outFile); problem.isNotEmpty())
        return fail (problem);

    // The aux outputs named on the command line; the numbers are checked
    // against the processor's outputs once it is built.
    std::vector<int> auxOutputs;
    if (outputsText.isNotEmpty() && outputsText != "used" && outputsText != "all")
    {
        for (const auto& item : juce::StringArray::fromTokens (outputsText, ",", {}))
        {
            const auto t = item.trim();
            if (t.isEmpty() || ! t.containsOnly ("0123456789") || t.length() > 9)
                return usage ("--outputs takes used, all or a list of aux output numbers, not " + outputsText.quoted());
            auxOutputs.push_back (t.getIntValue());
        }
        std::sort (auxOutputs.begin(), auxOutputs.end());
        auxOutputs.erase (std::unique (auxOutputs.begin(), auxOutputs.end()), auxOutputs.end());
    }
    auto auxFile = [&outFile] (int aux)
    {
        return outFile.getSiblingFile (outFile.getFileNameWithoutExtension() + "-aux" + juce::String (aux)
                                       + (outFile.getFileExtension().isNotEmpty() ? outFile.getFileExtension() : juce::String (".wav")));
    };

    juce::MidiMessageSequence events;
    if (midiGiven)
    {
        if (const auto error = OBOfflineRender::readMidiFile (cwd.getChildFile (midiPath), events); error.isNotEmpty())
            return fail (error);
    }
    else
    {
        std::vector<OBOfflineRender::Note> notes;
        if (const auto error = OBOfflineRender::parseNotes (notesText, notes); error.isNotEmpty())
            return usage (error);
        events = OBOfflineRender::toSequence (notes);
    }
    if (const auto error = OBOfflineRender::checkLength (events, options); error.isNotEmpty())
        return fail (error);

    auto processor = std::make_unique<OBAudioProcessor>();
    // Rendered offline: a streamed block waits for its disk read instead of
    // playing silence because the render runs faster than the disk.
    processor->setNonRealtime (true);
    OBOfflineRender renderer (*processor);
    if (const auto error = renderer.loadPreset (presetFile, options); error.isNotEmpty())
        return fail (error);
    // What the load reported (samples missing, unreadable or with no room in
    // memory, which then play nothing) is told before the render, as the
    // loading dialog tells it; so is a scale or keyboard mapping the preset
    // names but that could not be loaded, which the render then plays
    // without.
    for (const auto& m : processor->getFileManager().getLoadState().getMessages())
        if (m.isError)
            std::cerr << "ob-render: " << m.text << "\n";
    for (const auto& problem : processor->getFileManager().getTuningProblems())
        std::cerr << "ob-render: " << problem << "\n";

    if (outputsText.isNotEmpty())
    {
        if (outputsText == "used")
            auxOutputs = renderer.getUsedAuxOutputs();
        else if (outputsText == "all")
            for (int aux = 1; aux < processor->getBusCount (false); ++aux)
                auxOutputs.push_back (aux);
        if (const auto error = renderer.setAuxOutputs (auxOutputs, options); error.isNotEmpty())
            return fail (error);
        for (const int aux : auxOutputs)
            if (const auto problem = OBToolArguments::outputProblem (auxFile (aux)); problem.isNotEmpty())
                return fail (problem);
        options.everyOutput = true;
    }

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto rendered = renderer.render (events, options);
    const auto took = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    // Each output bus's two channels, from where the layout puts them.
    auto busAudio = [&] (int bus)
    {
        juce::AudioBuffer<float> stereo (2, rendered.getNumSamples());
        stereo.clear();
        if (const auto* b = processor->getBus (false, bus); b != nullptr && b->isEnabled())
            for (int side = 0; side < juce::jmin (2, b->getNumberOfChannels()); ++side)
            {
                const int ch = b->getChannelIndexInProcessBlockBuffer (side);
                if (ch < rendered.getNumChannels())
                    stereo.copyFrom (side, 0, rendered, ch, 0, rendered.getNumSamples());
            }
        return stereo;
    };
    const auto audio = outputsText.isEmpty() ? rendered : busAudio (0);

    if (const auto error = OBOfflineRender::writeWav (outFile, audio, options.sampleRate, bits); error.isNotEmpty())
        return fail (error);
    const double seconds = audio.getNumSamples() / options.sampleRate;
    std::cout << "wrote " << outFile.getFullPathName() << ": " << audio.getNumSamples() << " frames ("
              << juce::String (seconds, 3) << " s) at " << options.sampleRate << " Hz, "
              << events.getNumEvents() << " events, peak "
              << juce::String (juce::jmax (audio.getMagnitude (0, 0, audio.getNumSamples()),
                                           audio.getMagnitude (1, 0, audio.getNumSamples())), 4)
              << ", rendered in " << juce::String (took, 3) << " s\n";
    for (const int aux : auxOutputs)
    {
        const auto file = auxFile (aux);
        const auto auxAudio = busAudio (aux);
        if (const auto error = OBOfflineRender::writeWav (file, auxAudio, options.sampleRate, bits); error.isNotEmpty())
            return fail (error);
        std::cout << "wrote " << file.getFullPathName() << ": aux " << aux << ", peak "
                  << juce::String (juce::jmax (auxAudio.getMagnitude (0, 0, auxAudio.getNumSamples()),
                                               auxAudio.getMagnitude (1, 0, auxAudio.getNumSamples())), 4) << "\n";
    }

    return 0;
}
