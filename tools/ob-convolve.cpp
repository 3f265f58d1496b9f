// ob-convolve: runs the convolution effect over an audio file.
//
//   ob-convolve --ir IR.wav --in IN.wav --out OUT.wav [--block N] [--mix M] [--no-tail]
//
// The effect renders offline (it waits for its tail stage), in calls of N
// samples (default 256), at the input file's rate; the response is resampled
// to it when its own rate differs. At mix 1 the output is the wet signal only,
// which the effect gives at a quarter of the convolution's level. Unless
// --no-tail is given, the output runs on past the input by the response's
// length so that it rings out.
#include "effects/OBConvolutionProcessor.h"
#include "processor/OBOfflineRender.h"
#include "OBToolArguments.h"

#include <JuceHeader.h>
#include <iostream>

namespace
{
    int usage (const juce::String& problem = {}, bool asked = false)
    {
        return OBToolArguments::usage ("ob-convolve",
                                       "usage: ob-convolve --ir IR.wav --in IN.wav --out OUT.wav [--block N] [--mix M] [--no-tail]\n",
                                       asked, problem);
    }

    juce::File argumentFile (const juce::String& text)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (text);
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::String irPath, inPath, outPath;
    int block = 256;
    float mix = 1.0f;
    bool ringOut = true;

    for (int i = 1; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]);
        const bool hasValue = i + 1 < argc;
        auto value = [&]() -> juce::String { return hasValue ? juce::String::fromUTF8 (argv[++i]) : juce::String(); };
        double number = 0.0;

        if (OBToolArguments::isHelp (arg))          return usage ({}, true);
        if (arg != "--no-tail" && arg.startsWith ("--") && ! hasValue)
            return usage (arg + " needs a value");
        if (arg == "--ir")           irPath = value();
        else if (arg == "--in")      inPath = value();
        else if (arg == "--out")     outPath = value();
        else if (arg == "--block")
        {
            if (! OBToolArguments::readInteger (value(), block, 1, 65536))
                return usage ("--block needs a whole number from 1 to 65536");
        }
        else if (arg == "--mix")
        {
            if (! OBToolArguments::readNumber (value(), number, 0.0, 1.0))
                return usage ("--mix needs a number from 0 to 1");
            mix = (float) number;
        }
        else if (arg == "--no-tail") ringOut = false;
        else return usage ("unknown argument " + arg);
    }

    if (irPath.isEmpty() || inPath.isEmpty() || outPath.isEmpty())
        return usage ("--ir, --in and --out are required");

    const auto irFile = argumentFile (irPath), inFile = argumentFile (inPath), outFile = argumentFile (outPath);
    if (const auto problem = OBToolArguments::outputProblem (outFile); problem.isNotEmpty())
    {
        std::cerr << "ob-convolve: " << problem << "\n";
        return 1;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (inFile));
    if (reader == nullptr)
    {
        std::cerr << "ob-convolve: cannot read " << inFile.getFullPathName() << "\n";
        return 1;
    }
    if (reader->lengthInSamples > std::numeric_limits<int>::max() / 2)
    {
        std::cerr << "ob-convolve: input too long\n";
        return 1;
    }

    const int rate = (int) reader->sampleRate;
    const int channels = (int) reader->numChannels;
    const int inputLength = (int) reader->lengthInSamples;

    OBConvolutionProcessor effect (nullptr);
    effect.setMix (mix);
    effect.setNonRealtime (true);
    effect.prepareToPlay (rate, block);
    effect.loadImpulseResponse (irFile.getFullPathName());
    if (! effect.waitUntilIdle (60000) || ! effect.isReady())
    {
        const auto warning = effect.getLastWarning();
        std::cerr << "ob-convolve: " << (warning.isNotEmpty() ? warning : "no usable impulse response in " + irFile.getFullPathName()) << "\n";
        return 1;
    }

    const int irLength = effect.getResampledImpulse().getNumSamples();
    const int total = inputLength + (ringOut ? irLength : 0);

    juce::AudioBuffer<float> audio (channels, total);
    audio.clear();
    reader->read (&audio, 0, inputLength, 0, true, true);

    // Denormals are flushed to zero, as the processor does for every block.
    juce::ScopedNoDenormals noDenormals;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    for (int pos = 0; pos < total; pos += block)
        effect.process (audio, pos, std::min (block, total - pos));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;

    if (const auto error = OBOfflineRender::writeWav (outFile, audio, rate, 32); error.isNotEmpty())
    {
        std::cerr << "ob-convolve: " << error << "\n";
        return 1;
    }

    const double seconds = (double) total / rate;
    std::cout << "impulse response: " << irLength << " samples at " << rate << " Hz"
              << " (head block " << effect.getHeadBlockSize() << ", tail block " << effect.getTailBlockSize() << ")\n"
              << "rendered " << total << " samples x " << channels << " channels in blocks of " << block
              << ", mix " << mix << ", peak " << audio.getMagnitude (0, total) << "\n"
              << "took " << juce::String (elapsed, 1) << " ms (" << juce::String (seconds * 1000.0 / std::max (elapsed, 0.001), 1)
              << "x real time)\n"
              << "wrote " << outFile.getFullPathName() << "\n";
    return 0;
}
