// ob-fx-render: runs one effect chain over a signal and writes the result,
// for checking an effect by ear and by measurement.
//
//   ob-fx-render --effects EFFECTS.xml (--in IN.wav | --signal impulse|sine:HZ|noise)
//                --out OUT.wav [--seconds S] [--tempo BPM] [--rate R] [--block N]
//
// --seconds is the length of a generated signal (2 s by default); --tempo
// (120 bpm by default) is the tempo that delays in musical time follow;
// --rate (44100 by default) is that of a generated signal, a file plays at
// its own; --block is the block size (512).
// EFFECTS.xml is an `effects` element, a single `effect` element, or a preset
// whose root holds an `effects` element. The chain is the one a bus uses,
// rendered block by block as the sampler would, stereo, without modulation.
// The output is a 32-bit float WAV; the peak and RMS levels of the input and
// the output are printed.
#include "effects/OBConvolutionProcessor.h"
#include "effects/OBEffectChain.h"
#include "effects/OBEffectSetting.h"
#include "model/OBIdentifiers.h"
#include "processor/OBOfflineRender.h"
#include "processor/OBTempoManager.h"
#include "OBToolArguments.h"

#include <JuceHeader.h>

#include <cmath>
#include <iostream>

namespace
{
    // Returns 1 so that main can report and leave in one statement. Bad arguments and failed reads
    // or writes thus share one exit status.
    int fail (const juce::String& message)
    {
        std::cerr << "ob-fx-render: " << message << std::endl;
        return 1;
    }

    void usage()
    {
        std::cerr << "usage: ob-fx-render --effects EFFECTS.xml (--in IN.wav | --signal impulse|sine:HZ|noise)\n"
                     "                    --out OUT.wav [--seconds S] [--tempo BPM] [--rate R] [--block N]\n";
    }

    // The character test comes first because getDoubleValue reads a leading number and ignores
    // what follows: "2s" would pass as 2. "1e3" is accepted as 1000, while "nan" and "inf" are
    // refused by their letters. When that test fails, out keeps its value.
    bool parseNumber (const juce::String& text, double& out)
    {
        const auto t = text.trim();
        if (t.isEmpty() || ! t.containsOnly ("0123456789.-+eE"))
            return false;
        out = t.getDoubleValue();
        return std::isfinite (out);
    }

    // The floor of -300 dB replaces JUCE's default of -100, so that very quiet output still shows
    // its level. A gain of 0.5 prints "-6.02 dBFS". A NaN fails the comparison and reads "silent",
    // so levels looks for such samples itself.
    juce::String decibels (float gain)
    {
        return gain > 0.0f ? juce::String (juce::Decibels::gainToDecibels (gain, -300.0f), 2) + " dBFS" : "silent";
    }

    // Combines the channels by averaging their squared RMS values, which equals the RMS over all
    // samples as the channels are equally long. Channels at 0.3 and 0.4 give sqrt((0.09 + 0.16) /
    // 2), about 0.354.
    juce::String levels (const juce::AudioBuffer<float>& b)
    {
        float peak = 0.0f;
        double sum = 0.0;
        for (int c = 0; c < b.getNumChannels(); ++c)
        {
            peak = juce::jmax (peak, b.getMagnitude (c, 0, b.getNumSamples()));
            const float r = b.getRMSLevel (c, 0, b.getNumSamples());
            sum += (double) r * r;
        }
        // The lower bound of 1 avoids dividing by zero for a buffer without channels.
        const auto rms = (float) std::sqrt (sum / juce::jmax (1, b.getNumChannels()));
        // Once a sample fails, the inner condition stops the scan of this channel and the later
        // ones, so the flag cannot turn true again.
        bool finite = true;
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples() && finite; ++i)
                finite = std::isfinite (b.getSample (c, i));
        return "peak " + decibels (peak) + ", rms " + decibels (rms) + (finite ? "" : " (NOT FINITE)");
    }

    // The `effects` element the document holds, or an `effects` element
    // made around a lone `effect`.
    juce::ValueTree findEffects (const juce::ValueTree& root)
    {
        // Only the root and its direct children are considered. If nothing matches,
        // getChildWithName returns an invalid tree, which main reports as a missing effects
        // element.
        if (root.hasType (OBIdentifiers::effects))
            return root;
        if (root.hasType (OBIdentifiers::effect))
        {
            juce::ValueTree wrapper (OBIdentifiers::effects);
            wrapper.appendChild (root, nullptr);
            return wrapper;
        }
        return root.getChildWithName (OBIdentifiers::effects);
    }

    bool makeSignal (const juce::String& kind, double rate, int length, juce::AudioBuffer<float>& out, juce::String& error)
    {
        // Clearing matters for the impulse, which writes only sample 0 and leaves the rest silent.
        // length must be at least 1 for that sample to exist; main rounds up, so even 0.00001 s at
        // 44100 Hz (0.441 samples) gives one.
        out.setSize (2, length);
        out.clear();
        if (kind == "impulse")
        {
            out.setSample (0, 0, 1.0f);
            out.setSample (1, 0, 1.0f);
            return true;
        }
        if (kind == "noise")
        {
            // The fixed seed gives the same noise on each run, so renders with different settings
            // can be compared.
            juce::Random random (1);
            for (int i = 0; i < length; ++i)
            {
                // Maps 0..1 to -0.5..0.5: a draw of 0.75 becomes 0.25. Both channels get the same
                // value, so a difference between them in the output comes from the chain.
                const float v = (random.nextFloat() * 2.0f - 1.0f) * 0.5f;
                out.setSample (0, i, v);
                out.setSample (1, i, v);
            }
            return true;
        }
        double hz = 0.0;
        // A frequency that doesn't parse, such as "sine:" with nothing after it, falls through to
        // the general --signal message.
        if (kind.startsWith ("sine:") && parseNumber (kind.fromFirstOccurrenceOf (":", false, false), hz))
        {
            if (! (hz > 0.0 && hz < rate * 0.5))
            {
                error = "the sine's frequency must lie between 0 and half the sample rate";
                return false;
            }
            for (int i = 0; i < length; ++i)
            {
                // The phase is worked out from i each time rather than added up, so rounding
                // errors don't accumulate. At 441 Hz and 44100 Hz a period is 100 samples, and i =
                // 25 gives the peak of 0.5.
                const auto v = (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
                out.setSample (0, i, v);
                out.setSample (1, i, v);
            }
            return true;
        }
        error = "--signal must be impulse, sine:HZ or noise";
        return false;
    }
}

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // block is a double so that the same number reader serves all the numeric options; it is
    // checked to be whole before it is cast.
    juce::String effectsPath, inPath, outPath, signal;
    double seconds = 2.0, tempo = 120.0, rate = 44100.0, block = 512.0;
    bool rateGiven = false;

    for (int i = 0; i < args.size(); ++i)
    {
        // Bound before the readers below advance i, so a goes on naming the option while its value
        // is consumed.
        const auto& a = args[i];
        auto text = [&] (juce::String& out) -> bool
        {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        // The && keeps args[++i] from being reached when no argument is left. Moving i also keeps
        // the value from being read as an option.
        auto number = [&] (double& out) -> bool { return i + 1 < args.size() && parseNumber (args[++i], out); };

        if (a == "--effects")      { if (! text (effectsPath)) return fail ("--effects needs a file"); }
        else if (a == "--in")      { if (! text (inPath)) return fail ("--in needs a file"); }
        else if (a == "--out")     { if (! text (outPath)) return fail ("--out needs a file"); }
        else if (a == "--signal")  { if (! text (signal)) return fail ("--signal needs impulse, sine:HZ or noise"); }
        else if (a == "--seconds") { if (! number (seconds)) return fail ("--seconds needs a number"); }
        else if (a == "--tempo")   { if (! number (tempo)) return fail ("--tempo needs a number"); }
        else if (a == "--rate")    { if (! number (rate)) return fail ("--rate needs a number"); rateGiven = true; }
        else if (a == "--block")   { if (! number (block)) return fail ("--block needs a number"); }
        else if (a == "--help" || a == "-h") { usage(); return 0; }
        else { usage(); return fail ("unexpected argument \"" + a + "\""); }
    }

    // The two isEmpty results are equal when both sources are given or neither is, so this demands
    // exactly one of --in and --signal.
    if (effectsPath.isEmpty() || outPath.isEmpty() || inPath.isEmpty() == signal.isEmpty())
    {
        usage();
        return fail ("give --effects, --out and one of --in or --signal");
    }
    // Checked before any audio is made, so that an unusable target doesn't cost a whole render.
    if (const auto problem = OBToolArguments::outputProblem (juce::File::getCurrentWorkingDirectory().getChildFile (outPath));
        problem.isNotEmpty())
        return fail (problem);
    if (! (seconds > 0.0 && seconds <= 600.0))
        return fail ("--seconds must be above 0 and at most 600");
    if (! (tempo > 0.0 && tempo < 1000.0))
        return fail ("--tempo must lie above 0 and below 1000");
    if (! (block >= 1.0 && block <= 65536.0) || block != std::floor (block))
        return fail ("--block must be a whole number from 1 to 65536");

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto effectsFile = cwd.getChildFile (effectsPath);
    if (! effectsFile.existsAsFile())
        return fail ("cannot find " + effectsFile.getFullPathName());

    juce::XmlDocument document (effectsFile);
    auto xml = document.getDocumentElement();
    if (xml == nullptr || document.getLastParseError().isNotEmpty())
        return fail (effectsFile.getFileName() + " is not an XML document: " + document.getLastParseError());
    const auto effects = findEffects (juce::ValueTree::fromXml (*xml));
    if (! effects.isValid())
        return fail (effectsFile.getFileName() + " holds no effects element");

    // Impulse files are looked for beside the effects file.
    const auto folder = effectsFile.getParentDirectory();
    // folder is captured by value, so the callback doesn't depend on the local variable.
    // Backslashes become slashes so that paths written the Windows way resolve on other systems
    // too.
    const auto settings = OBEffectSetting::createList (effects, [folder] (const juce::String& path)
    {
        return folder.getChildFile (path.replaceCharacter ('\\', '/'));
    });

    juce::AudioBuffer<float> buffer;
    if (inPath.isNotEmpty())
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (cwd.getChildFile (inPath)));
        if (reader == nullptr)
            return fail ("cannot read " + inPath + " as audio");
        if (reader->lengthInSamples <= 0 || reader->lengthInSamples > (juce::int64) (rate * 600.0 * 8.0))
            return fail (inPath + " is empty or too long");
        if (rateGiven && reader->sampleRate != rate)
            std::cerr << "ob-fx-render: using the file's rate " << reader->sampleRate << " Hz" << std::endl;
        // From here on the file's own rate governs the tempo manager, the chain and the written
        // WAV. Using another would shift the pitch and the delay times.
        rate = reader->sampleRate;
        buffer.setSize (2, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
        // Gives the chain the same signal on both sides for a mono file. Of a file with more
        // channels, only two are used.
        if (reader->numChannels == 1)
            buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());
    }
    else
    {
        // Tested only for generated signals, as a file brings its own rate. With at most 600 s,
        // the longest signal is 230,400,000 samples, which fits an int.
        if (! (rate >= 8000.0 && rate <= 384000.0))
            return fail ("--rate must lie between 8000 and 384000");
        juce::String error;
        if (! makeSignal (signal, rate, (int) std::ceil (seconds * rate), buffer, error))
            return fail (error);
    }

    // These lines only inform and don't stop the render. The type is printed as the document
    // spells it, so a misspelt name can be recognised.
    for (size_t i = 0; i < settings.size(); ++i)
    {
        const int type = settings[i]->type.load();
        const auto text = settings[i]->getTree().getProperty (OBIdentifiers::type).toString();
        if (type == OBEffectSetting::noEffect)
            std::cout << "effect " << i << " (\"" << text << "\"): unknown type, ignored" << std::endl;
        else if (! OBEffectChain::isBuildable (type))
            std::cout << "effect " << i << " (" << text << "): no processor for this type, passed through" << std::endl;
    }
    if (settings.size() > (size_t) OBEffectsConfig::maxEffectsPerChain)
        std::cout << "only the first " << OBEffectsConfig::maxEffectsPerChain << " effects are used" << std::endl;

    // Measured now because the render loop overwrites the buffer in place.
    const auto input = levels (buffer);

    // The tempo the tempo-synced delays follow.
    OBTempoManager tempoManager;
    tempoManager.setSampleRate (rate);
    tempoManager.setTempo ((float) tempo);

    // The chain receives the address of tempoManager, which is declared first and so is destroyed
    // after it.
    OBEffectChain chain (&tempoManager);
    chain.rebuild (settings);
    chain.prepare (rate, (int) block, 2, true);

    // Offline: convolutions run their tails in step and are waited for.
    for (int i = 0; i < chain.getNumPlaces(); ++i)
        if (auto* p = chain.getProcessor (i))
        {
            p->setNonRealtime (true);
            // Rendering before an impulse response is ready would leave the effect out of the
            // start of the file. Each convolution gets up to 60000 ms; isReady is asked only once
            // the wait has succeeded. A failure prints a note and the render goes on.
            if (auto* convolution = dynamic_cast<OBConvolutionProcessor*> (p))
                if (! convolution->waitUntilIdle (60000) || ! convolution->isReady())
                    std::cout << "effect " << i << " (convolution): "
                              << (convolution->getLastWarning().isNotEmpty() ? convolution->getLastWarning()
                                                                             : juce::String ("no impulse response"))
                              << ", passed through" << std::endl;
        }

    // Stays empty, and the null modulation pointer below stands for an unmodulated chain.
    juce::MidiBuffer midi;
    std::shared_ptr<OBModulationData> noModulation;
    juce::AudioBuffer<float> part (2, (int) block);
    // Denormals are flushed to zero, as the processor does for every block.
    juce::ScopedNoDenormals noDenormals;
    for (int start = 0; start < buffer.getNumSamples(); start += (int) block)
    {
        const int n = juce::jmin ((int) block, buffer.getNumSamples() - start);
        // Sizes the part to the samples that remain, reusing the memory allocated for a full
        // block. For 1000 samples in blocks of 512 the chain gets 512 and then 488.
        part.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            part.copyFrom (c, 0, buffer, c, start, n);
        chain.process (part, midi, noModulation);
        // The result goes back to the place its input came from, so the output is exactly as long
        // as the input. An echo or reverb that outlasts it is cut off; a longer --seconds leaves
        // room for it.
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, start, part, c, 0, n);
    }

    // Written before the summary, so the levels are printed only once the file exists.
    if (const auto error = OBOfflineRender::writeWav (cwd.getChildFile (outPath), buffer, rate, 32); error.isNotEmpty())
        return fail (error);

    std::cout << chain.getNumActiveProcessors() << " of " << settings.size() << " effects active at "
              << rate << " Hz, blocks of " << (int) block << std::endl;
    std::cout << "in:  " << input << std::endl;
    std::cout << "out: " << levels (buffer) << std::endl;
    return 0;
}
