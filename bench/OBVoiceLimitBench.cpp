// A keyboardist beyond the voices: blocks of 64 at 48 kHz with a new note in
// every block under the sustain pedal, on a preset of four layered groups
// whose notes ring for two seconds. Every note past the 15 note voices takes
// one over, and every layer past the pool takes the oldest player, scanning
// the whole pool for the players its tags silence. Arguments: the pool's
// size (maximum voices). Figures are this machine's in this run.
#include <benchmark/benchmark.h>
#include <JuceHeader.h>

#include "OBEngineBenchFixtures.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBOfflineRender.h"

static void BM_NotesBeyondTheVoices (benchmark::State& state)
{
    const int maxVoices = (int) state.range (0);
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ob_bench_voices", "");
    folder.createDirectory();

    OBEngineBenchFixtures::SampleSpec spec;
    spec.seconds = 4.0;
    spec.loopStartSeconds = 3.0;
    OBEngineBenchFixtures::writeSample (folder.getChildFile ("tone.wav"), spec);
    juce::String groups;
    for (int g = 0; g < 4; ++g)
        groups << "<group><sample path=\"tone.wav\" attack=\"0\" release=\"2\" loopEnabled=\"false\"/></group>";
    const auto preset = folder.getChildFile ("Layers.obpreset");
    preset.replaceWithText ("<Ombrellophone><groups>" + groups + "</groups></Ombrellophone>");

    OBAudioProcessor processor;
    OBOfflineRender::Options options;
    options.sampleRate = 48000.0;
    options.blockSize = 64;
    options.engineMode = 1;
    OBOfflineRender renderer (processor);
    if (const auto error = renderer.loadPreset (preset, options, 20000); error.isNotEmpty())
    {
        state.SkipWithError (error.toRawUTF8());
        folder.deleteRecursively();
        return;
    }
    processor.getSampler().setMaxVoices (maxVoices);

    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    midi.ensureSize (256);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
    processor.processBlock (block, midi);

    int i = 0;
    for (auto _ : state)
    {
        midi.clear();
        const int note = 36 + (i++ * 7) % 60;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 1);
        midi.addEvent (juce::MidiMessage::noteOff (1, note), 30);
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0)[63]);
    }
    state.counters["busy_players"] = (double) processor.getEngineStatus().busyWavePlayers.load();
    state.SetItemsProcessed (state.iterations());
    folder.deleteRecursively();
}
BENCHMARK (BM_NotesBeyondTheVoices)->Arg (8)->Arg (100)->Arg (500)->Unit (benchmark::kMicrosecond);
