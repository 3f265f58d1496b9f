// Preset documents: any bytes as an ".obpreset" file, opened by a whole
// processor through the file manager (parse, state tree swap, state
// attributes, instrument model, sounds, sample-loading tasks), then played
// for a few blocks with a note held and the state saved as a host would.
// A few real sample files sit beside the preset under the names the seed
// presets use, so that loads also reach the sample reading.
#include "OBFuzzSupport.h"
#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"

namespace
{
    constexpr int blockSize = 256;

    OBAudioProcessor* processor = nullptr;
    juce::File presetFile;

    void writeSample (const juce::File& file, int channels, int frames)
    {
        juce::WavAudioFormat wav;
        juce::StringPairArray loop;
        loop.set ("NumSampleLoops", "1");
        loop.set ("Loop0Type", "0");
        loop.set ("Loop0Start", "10");
        loop.set ("Loop0End", juce::String (frames - 10));
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, (unsigned) channels, 16, loop, 0));
        if (writer == nullptr)
            return;
        stream.release();
        juce::AudioBuffer<float> buffer (channels, frames);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (ch, i, std::sin ((float) i * 0.05f) * 0.5f);
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }

    // Runs the message loop until the load has finished with its samples,
    // at most a few seconds (a missing file takes no time; a stuck load
    // would show up as a slow input).
    void waitForLoad (OBFileManager& fm)
    {
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (fm.getLoadState().reading.load() && juce::Time::getMillisecondCounter() < end)
        {
            obfuzz::runPendingMessages (100);
            juce::Thread::sleep (1);
        }
        obfuzz::runPendingMessages();
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    obfuzz::initialise (true);

    const auto folder = obfuzz::scratchRoot().getChildFile ("presets");
    folder.createDirectory();
    writeSample (folder.getChildFile ("a.wav"), 1, 2000);
    writeSample (folder.getChildFile ("b.wav"), 2, 500);
    presetFile = folder.getChildFile ("Fuzzed.obpreset");

    processor = new OBAudioProcessor();   // lives as long as the process
    processor->prepareToPlay (44100.0, blockSize);
    obfuzz::runPendingMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > 1024 * 1024)
        return -1;

    presetFile.replaceWithData (data, size);
    const juce::URL address (presetFile);

    auto& fm = processor->getFileManager();
    fm.loadPresetFile (address, address, { address }, false, OBLoadOrigin::user);
    waitForLoad (fm);

    juce::AudioBuffer<float> buffer (processor->getTotalNumOutputChannels(), blockSize);
    for (int block = 0; block < 3; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
        {
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 8);
        }
        if (block == 2)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
        buffer.clear();
        processor->processBlock (buffer, midi);
    }

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    obfuzz::runPendingMessages();
    return 0;
}
