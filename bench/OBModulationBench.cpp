/*
 * Times the modulation work of a single audio block. The modulators are written as XML text,
 * parsed into a tree and handed to one set, and the timed loop then clears and refills one data
 * buffer per pass. Parsing, rebuilding and allocating that buffer happen before the loop, so they
 * stay out of the figure.
 */
#include "engine/OBModulationSet.h"

#include <benchmark/benchmark.h>

// One block of a preset-sized global set: four LFOs, two envelopes, two
// controller modulators, two bindings each.
static void BM_ModulationSetBlock (benchmark::State& state)
{
    juce::String xml ("<modulators>");
    const char* kinds[] = { "<lfo shape=\"sine\" frequency=\"3\">", "<lfo shape=\"saw\" frequency=\"7\">",
                            "<lfo shape=\"square\" frequency=\"1\">", "<lfo frequency=\"0.5\">",
                            "<envelope attack=\"0.1\" decay=\"0.2\" sustain=\"0.5\">", "<envelope>",
                            "<midiCC number=\"1\">", "<midiCC number=\"11\">" };
    for (const char* open : kinds)
    {
        // Cuts the element name for the closing tag: "<lfo shape=..." ends at the space, while
        // "<envelope>" has none, passes that step whole and ends at ">".
        const juce::String tag = juce::String (open).fromFirstOccurrenceOf ("<", false, false)
                                                     .upToFirstOccurrenceOf (" ", false, false)
                                                     .upToFirstOccurrenceOf (">", false, false);
        xml << open
            << "<binding level=\"group\" type=\"effect\" parameter=\"FX_MIX\" translation=\"linear\""
               " translationOutputMin=\"0\" translationOutputMax=\"1\"/>"
            << "<binding level=\"group\" type=\"amp\" parameter=\"AMP_VOLUME\" modBehavior=\"multiply\"/>"
            << "</" << tag << ">";
    }
    xml << "</modulators>";

    const OBWavetables tables;
    int controllers[128] = {};
    OBModulationSet set (tables, controllers, nullptr);
    set.rebuild (juce::ValueTree::fromXml (xml), 48000.0, OBModulationSet::globalScope);
    set.noteOn();

    const int blockSize = (int) state.range (0);
    // Sized from the set's binding count, so it must follow rebuild.
    OBModulationData data (OBEngineConfig::stepsForBlock (blockSize), set.countBindings());
    for (auto _ : state)
    {
        data.clear();
        set.process (data, blockSize);
        benchmark::DoNotOptimize (data.getStep (0)[0].value);
    }
}
// Times are per block, so 2048 covers 32 times the frames of 64.
BENCHMARK (BM_ModulationSetBlock)->Arg (64)->Arg (512)->Arg (2048);
