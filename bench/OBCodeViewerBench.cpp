#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBOfflineRender.h"
#include "shell/OBCodeViewerModal.h"
#include "OBEngineBenchFixtures.h"

#include <benchmark/benchmark.h>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    constexpr int sampleFiles = 50;

    // A processor holding a preset of the given number of groups of 20
    // samples each (about 4,400 bytes of preset a group) over 50 short
    // sample files, loaded once.
    struct LargePreset
    {
        explicit LargePreset (int groups)
        {
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ob_bench_viewer", "");
            folder.createDirectory();
            OBEngineBenchFixtures::SampleSpec spec;
            spec.seconds = 0.05;
            spec.loopStartSeconds = 0.0;
            for (int i = 0; i < sampleFiles; ++i)
                OBEngineBenchFixtures::writeSample (folder.getChildFile ("Samples/s" + juce::String (i) + ".wav"), spec);
            const auto preset = folder.getChildFile ("large.obpreset");
            juce::MemoryOutputStream text;
            text << "<Ombrellophone name=\"Large\"><groups>";
            for (int g = 0; g < groups; ++g)
            {
                text << "<group name=\"Group " << g << "\" volume=\"0.0\" ampVelTrack=\"1.0\" attack=\"0.001\" release=\"0.4\">";
                for (int s = 0; s < 20; ++s)
                {
                    const int note = (g * 20 + s) % 128;
                    text << "<sample path=\"Samples/s" << (s % sampleFiles) << ".wav\" rootNote=\"" << note << "\" loNote=\"" << note
                         << "\" hiNote=\"" << note << "\" loVel=\"" << (s % 8) * 16 << "\" hiVel=\"" << (s % 8) * 16 + 15
                         << "\" volume=\"-1.5\" pan=\"0.0\" tuning=\"0.0\" start=\"0\" end=\"2205\" loopEnabled=\"false\" seqPosition=\""
                         << (s % 4 + 1) << "\"/>";
                }
                text << "</group>";
            }
            text << "</groups></Ombrellophone>";
            preset.replaceWithText (text.toString());
            auto& fm = processor.getFileManager();
            fm.loadPresetFile (juce::URL (preset), juce::URL (preset), {}, false, OBLoadOrigin::user);
            // Every sample loaded and its details written into the tree.
            OBOfflineRender::pumpUntil ([&fm]
            {
                const auto& s = fm.getLoadState();
                return s.status.load() == OBLoadingProgress::complete && ! s.reading.load();
            }, 600000);
            while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        }

        ~LargePreset() { folder.deleteRecursively(); }

        juce::File folder;
        OBAudioProcessor processor;
    };
}

// The preset written as the XML viewer and "Save Preset..." write it (no
// underscore attributes, lines wrapped at 60, CR LF), on the message thread.
// About 0.1 s for 1,000 groups (4.5 MB) here; it grows with the preset.
static void BM_PresetAsText (benchmark::State& state)
{
    LargePreset preset ((int) state.range (0));
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        const auto text = preset.processor.getFileManager().getStateAsText (false);
        bytes = text.getNumBytesAsUTF8();
        benchmark::DoNotOptimize (bytes);
    }
    state.counters["text_MB"] = (double) bytes / 1.0e6;
}
BENCHMARK (BM_PresetAsText)->Arg (100)->Arg (1000)->Unit (benchmark::kMillisecond);

// "Show Preset XML...": the viewer built on the preset (its text written and
// loaded into the code editor) and laid out, then closed.
static void BM_CodeViewerOpens (benchmark::State& state)
{
    LargePreset preset ((int) state.range (0));
    int lines = 0;
    for (auto _ : state)
    {
        OBCodeViewerModal viewer (preset.processor);
        viewer.setSize (984, 728);
        lines = viewer.getDocument().getNumLines();
        benchmark::DoNotOptimize (lines);
    }
    state.counters["lines"] = lines;
}
BENCHMARK (BM_CodeViewerOpens)->Arg (100)->Arg (1000)->Unit (benchmark::kMillisecond);
