// EXS import: any bytes as an EXS instrument, through the reader, the preset
// builder and the sample-path passes (against a folder holding a few real
// sample files, so that found files and their rates are exercised too).
#include "OBFuzzSupport.h"
#include "files/OBEXSImporter.h"
#include "files/OBImportedPresetBuilder.h"
#include "model/OBPresetFormat.h"

namespace
{
    juce::File instrumentFolder;

    void writeSample (const juce::File& file, double rate)
    {
        file.getParentDirectory().createDirectory();
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 16, {}, 0));
        if (writer == nullptr)
            return;
        stream.release();
        juce::AudioBuffer<float> buffer (1, 64);
        buffer.clear();
        writer->writeFromAudioSampleBuffer (buffer, 0, 64);
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    obfuzz::initialise (false);
    instrumentFolder = obfuzz::scratchRoot().getChildFile ("instrument");
    // The names the seed instruments use, in each place the importer looks.
    writeSample (instrumentFolder.getChildFile ("piano.wav"), 44100.0);
    writeSample (instrumentFolder.getChildFile ("Samples/strings.wav"), 96000.0);
    writeSample (instrumentFolder.getChildFile ("fuzz/bass.wav"), 22050.0);
    writeSample (instrumentFolder.getChildFile ("Samples").getChildFile (juce::CharPointer_UTF8 ("Caf\xc3\xa9.wav")), 48000.0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if ((juce::int64) size > OBEXSImporter::maxFileBytes)
        return -1;

    OBImportDiagnostics diagnostics;
    diagnostics.setEchoToStandardStreams (false);

    OBEXSImporter importer (&diagnostics);
    importer.readData (data, size);
    if (diagnostics.hasFailed())
        return 0;

    OBImportedPresetBuilder builder (&diagnostics);
    builder.buildFromEXS (importer.getZones(), importer.getGroups(), importer.getSamples());
    builder.relocateSamplePaths (instrumentFolder, "fuzz");
    builder.convertLoopCrossfades();
    builder.makeSamplePathsRelative (instrumentFolder);

    if (const auto& preset = builder.getPresetTree(); preset.isValid())
        if (auto xml = OBPresetFormat::createPresetXml (preset))
            if (! OBPresetFormat::readPresetText (xml->toString(), "fuzz.obpreset").wasOk())
                std::abort();   // the importer wrote a preset that does not read back
    return 0;
}
