#include "processor/OBSequenceManager.h"
#include "processor/OBTempoManager.h"

#include <benchmark/benchmark.h>

// One block of the sequence manager with every one of its 128 players running
// a 16-step pattern of one note a step (16 steps a beat: a step every 1378
// samples at 120 bpm and 44.1 kHz; about 100 events a block), with a dense
// pattern (a four-note chord every 64 samples: thousands of events a block,
// where the cost is the framework's MIDI buffer inserting each event after
// scanning those before it), and with all players idle.
static void BM_SequenceManagerBlock (benchmark::State& state)
{
    const bool dense = state.range (2) != 0;
    juce::String xml ("<Ombrellophone><noteSequences><sequence length=\"16\" rate=\"");
    xml << (dense ? 345 : 16) << "\">";
    for (int step = 0; step < 16; ++step)
        for (int n = 0; n < (dense ? 4 : 1); ++n)
            xml << "<note position=\"" << step << "\" note=\"" << (40 + step + 12 * n) << "\" length=\"2\"/>";
    xml << "</sequence></noteSequences></Ombrellophone>";

    auto tree = juce::ValueTree::fromXml (xml);
    OBTempoManager tempo;
    tempo.setSampleRate (44100.0);
    OBSequenceManager manager (tempo, tree);

    const bool playing = state.range (1) != 0;
    for (int i = 0; playing && i < OBSequenceManager::numPlayers; ++i)
        manager.startPlayerNow (i, 0, {});

    const int blockSize = (int) state.range (0);
    juce::MidiBuffer midi;
    midi.ensureSize (1 << 20);
    for (auto _ : state)
    {
        midi.clear();
        manager.renderAll (midi, blockSize);
        benchmark::DoNotOptimize (midi.getNumEvents());
    }
}
BENCHMARK (BM_SequenceManagerBlock)->Args ({ 512, 1, 0 })->Args ({ 64, 1, 0 })->Args ({ 512, 1, 1 })->Args ({ 512, 0, 0 });
