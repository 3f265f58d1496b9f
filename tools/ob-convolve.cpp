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

#include <JuceHeader.h>
#include <iostream>

namespace
{
    int usage()
    {
        std::cerr << "usage: ob-convolve --ir IR.wav --in IN.wav --out OUT.wav [--block N] [--mix M] [--no-tail]\n";
        return 2;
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
        auto value = [&]() -> juce::String { return i + 1 < argc ? juce::String::fromUTF8 (argv[++i]) : juce::String(); };

        if (arg == "--ir")           irPath = value();
        else if (arg == "--in")      inPath = value();
        else if (arg == "--out")     outPath = value();
        else if (arg == "--block")   block = value().getIntValue();
        else if (arg == "--mix")     mix = value().getFloatValue();
        else if (arg == "--no-tail") ringOut = false;
        else return usage();
    }

    if (irPath.isEmpty() || inPath.isEmpty() || outPath.isEmpty() || block < 1 || block > 65536)
        return usage();

    const auto irFile = argumentFile (irPath), inFile = argumentFile (inPath), outFile = argumentFile (outPath);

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

    const auto started = juce::Time::getMillisecondCounterHiRes();
    for (int pos = 0; pos < total; pos += block)
        effect.process (audio, pos, std::min (block, total - pos));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;

    outFile.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (outFile), rate, (unsigned int) channels, 32, {}, 0));
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, total))
    {
        std::cerr << "ob-convolve: cannot write " << outFile.getFullPathName() << "\n";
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
