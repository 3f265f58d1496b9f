#include "files/OBEXSImporter.h"
#include "files/OBFileManager.h"
#include "files/OBFileNameCase.h"
#include "files/OBSFZImporter.h"
#include "processor/OBAudioProcessor.h"
#include "OBEngineBenchFixtures.h"
#include "../tests/support/OBEXSTestWriter.h"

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

// A preset whose samples are mostly missing (a library copied without them,
// a drive not mounted): the time to load it to the end, with P samples
// present beside the M missing ones in its Samples folder (each sample a file
// of its own, as a library has them), the folders the look-ups ignoring
// letter case listed (counter "folders_listed") and the missing samples
// reported ("missing"). A load lists each folder once; when every missing
// sample listed its folders again, the load grew with M x P.
static void BM_PresetLoadMissingSamples (benchmark::State& state)
{
    const int missing = (int) state.range (0), present = (int) state.range (1);
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ob_bench_missing", "");
    folder.getChildFile ("Samples").createDirectory();

    OBEngineBenchFixtures::SampleSpec spec;
    spec.seconds = 0.05;
    spec.loopStartSeconds = 0.0;
    juce::String groups;
    for (int i = 0; i < missing + present; ++i)
    {
        const auto path = "Samples/note_" + juce::String (i) + ".wav";
        if (i < present)
            OBEngineBenchFixtures::writeSample (folder.getChildFile (path), spec);
        if (i % 16 == 0)
            groups << (i > 0 ? "</group>" : "") << "<group>";
        groups << "<sample path=\"" << path << "\" loNote=\"" << (i % 128) << "\" hiNote=\"" << (i % 128) << "\"/>";
    }
    const auto preset = folder.getChildFile ("Missing.obpreset");
    preset.replaceWithText ("<Ombrellophone><groups>" + groups + "</group></groups></Ombrellophone>");

    OBAudioProcessor processor;
    auto& fm = processor.getFileManager();
    auto& load = fm.getLoadState();
    juce::int64 listed = 0;

    for (auto _ : state)
    {
        const auto listedBefore = OBFileNameCase::getNumFoldersListed();
        fm.loadPresetFile (juce::URL (preset), juce::URL (preset), {}, false, OBLoadOrigin::user);
        while (load.status.load() != OBLoadingProgress::complete || ! load.verified.load())
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        processor.getInstrument().getMessageThreadQueue().drain();
        listed = OBFileNameCase::getNumFoldersListed() - listedBefore;
    }

    state.counters["folders_listed"] = (double) listed;
    state.counters["missing"] = (double) fm.getNumWaitingSounds();
    folder.deleteRecursively();
}
BENCHMARK (BM_PresetLoadMissingSamples)
    ->Args ({ 10, 8 })->Args ({ 2000, 8 })->Args ({ 20000, 8 })->Args ({ 2000, 2000 })->Args ({ 5000, 5000 })
    ->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();

// Importing an instrument whose samples are mostly missing from a folder of
// other files (a library copied with another take of its samples): the time
// of one conversion as ob-import and the program run it, SFZ (range 0 = 0)
// or EXS (1), M missing samples named in other letter case beside P other
// files, and the folders the look-ups ignoring letter case listed
// (`folders_listed`). An import lists each folder once; when every missing
// sample listed them again, 5,000 beside 5,000 took 35 s (SFZ) and 16 s (EXS).
static void BM_ImportMissingSamples (benchmark::State& state)
{
    const bool exs = state.range (0) == 1;
    const int missing = (int) state.range (1), others = (int) state.range (2);
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ob_bench_import", "");
    folder.getChildFile ("Samples").createDirectory();
    for (int i = 0; i < others; ++i)
        folder.getChildFile ("Samples/take2_" + juce::String (i) + ".wav").create();

    juce::File instrument;
    if (exs)
    {
        OBEXSTestWriter w;
        for (int i = 0; i < missing; ++i)
        {
            w.sample ({ "S" + juce::String (i), "Take1_" + juce::String (i) + ".WAV" });
            OBEXSTestWriter::Zone z;
            z.sample = i;
            w.zone (z);
        }
        instrument = w.writeTo (folder.getChildFile ("Strings.exs"));
    }
    else
    {
        juce::String text ("<group>\n");
        for (int i = 0; i < missing; ++i)
            text << "<region> sample=Samples\\Take1_" << i << ".WAV key=" << (i % 128) << "\n";
        instrument = folder.getChildFile ("Strings.sfz");
        instrument.replaceWithText (text);
    }

    juce::int64 listed = 0;
    for (auto _ : state)
    {
        const auto listedBefore = OBFileNameCase::getNumFoldersListed();
        const auto result = exs ? OBEXSImporter::convertFile (instrument, false) : OBSFZImporter::convertFile (instrument, false);
        benchmark::DoNotOptimize (result.numSamples);
        listed = OBFileNameCase::getNumFoldersListed() - listedBefore;
    }

    state.counters["folders_listed"] = (double) listed;
    folder.deleteRecursively();
}
BENCHMARK (BM_ImportMissingSamples)
    ->Args ({ 0, 2000, 8 })->Args ({ 0, 5000, 5000 })->Args ({ 1, 2000, 8 })->Args ({ 1, 5000, 5000 })
    ->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();

// Saving a preset whose M samples are missing beside P other files in its
// Samples folder into another folder, as "Save Preset..." does: the time of
// the save alone and the folders listed (`folders_listed`). A save lists
// each folder once; when every missing sample listed them again, 5,000
// beside 5,000 took 50 s on the message thread.
static void BM_SavePresetMissingSamples (benchmark::State& state)
{
    const int missing = (int) state.range (0), others = (int) state.range (1);
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ob_bench_save", "");
    folder.getChildFile ("Samples").createDirectory();
    folder.getChildFile ("Saved").createDirectory();
    for (int i = 0; i < others; ++i)
        folder.getChildFile ("Samples/take2_" + juce::String (i) + ".wav").create();

    juce::String samples;
    for (int i = 0; i < missing; ++i)
        samples << "<sample path=\"Samples\\Take1_" << i << ".wav\" loNote=\"" << (i % 128) << "\" hiNote=\"" << (i % 128) << "\"/>";
    const auto preset = folder.getChildFile ("Missing.obpreset");
    preset.replaceWithText ("<Ombrellophone><groups><group>" + samples + "</group></groups></Ombrellophone>");

    OBAudioProcessor processor;
    auto& fm = processor.getFileManager();
    auto& load = fm.getLoadState();
    fm.loadPresetFile (juce::URL (preset), juce::URL (preset), {}, false, OBLoadOrigin::user);
    while (load.status.load() != OBLoadingProgress::complete || ! load.verified.load())
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    processor.getInstrument().getMessageThreadQueue().drain();

    juce::int64 listed = 0;
    for (auto _ : state)
    {
        const auto listedBefore = OBFileNameCase::getNumFoldersListed();
        benchmark::DoNotOptimize (fm.savePresetToFile (folder.getChildFile ("Saved/Missing.obpreset")));
        listed = OBFileNameCase::getNumFoldersListed() - listedBefore;
    }

    state.counters["folders_listed"] = (double) listed;
    folder.deleteRecursively();
}
BENCHMARK (BM_SavePresetMissingSamples)
    ->Args ({ 2000, 8 })->Args ({ 5000, 5000 })
    ->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
