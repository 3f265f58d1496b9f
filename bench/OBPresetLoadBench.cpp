#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"
#include "OBEngineBenchFixtures.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <string>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

using OBEngineBenchFixtures::residentKiB;

// Preset loads, one after another, into one processor: the time of a load of
// a small preset without samples (one that lacks the elements a load adds),
// the undo actions the history holds after them, and the resident memory
// before and after. Memory and history should stay flat however many loads
// ran (counter "undo_actions" 0; "rss_growth_KiB" a few hundred at most).
static void BM_PresetLoadsKeepMemoryFlat (benchmark::State& state)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ob_bench_loads", "");
    folder.createDirectory();
    const auto preset = folder.getChildFile ("p.obpreset");
    preset.replaceWithText ("<Ombrellophone><groups/><buses><bus/></buses></Ombrellophone>");

    OBAudioProcessor processor;
    auto& fm = processor.getFileManager();

    auto loadOnce = [&]
    {
        fm.loadPresetFile (juce::URL (preset), juce::URL (preset), {}, false, OBLoadOrigin::user);
        processor.getInstrument().getMessageThreadQueue().drain();
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    };

    // The first loads fill the caches and pools that stay.
    for (int i = 0; i < 20; ++i)
        loadOnce();
    const double before = residentKiB();

    for (auto _ : state)
        loadOnce();

    auto& um = processor.getUndoManager();
    state.counters["undo_actions"] = (double) (um.getUndoDescriptions().size() + um.getNumActionsInCurrentTransaction());
    state.counters["rss_before_KiB"] = before;
    state.counters["rss_growth_KiB"] = residentKiB() - before;
    folder.deleteRecursively();
}
BENCHMARK (BM_PresetLoadsKeepMemoryFlat)->Iterations (2000)->Unit (benchmark::kMillisecond);
