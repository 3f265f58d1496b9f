#include "effects/OBEffectChain.h"
#include "effects/OBEffectProcessorStock.h"
#include "engine/OBModulationData.h"
#include "engine/OBModulationTarget.h"

#include <benchmark/benchmark.h>

namespace
{
    const char* const toneChain = "<effects><effect type=\"lowpass\" frequency=\"2000\"/>"
                                  "<effect type=\"peak\" frequency=\"800\" gain=\"2\"/>"
                                  "<effect type=\"lowpass_1pl\" frequency=\"5000\"/>"
                                  "<effect type=\"gain\" level=\"-3dB\"/></effects>";
}

// One 512-sample stereo block through four tone effects, with the filter's
// cutoff modulated at every step (range(0) = 1) or not (0).
static void BM_ToneChainBlock (benchmark::State& state)
{
    const auto settings = OBEffectSetting::createList (juce::ValueTree::fromXml (toneChain));
    OBEffectChain chain;
    chain.rebuild (settings);
    chain.prepare (48000.0, 512, 2, true);

    std::shared_ptr<OBModulationData> data;
    if (state.range (0) != 0)
    {
        data = std::make_shared<OBModulationData> (8, 1);
        for (int step = 0; step < 8; ++step)
        {
            OBModulationRecord r;
            r.target.level = OBModulationTarget::instrumentLevel;
            r.target.kind = OBModulationTarget::effectKind;
            r.target.parameter = OBModulationTarget::fxFilterFrequency;
            r.target.position = 0;
            r.value = 500.0 + 300.0 * step;
            data->add (step, r);
        }
    }

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (1);
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);
        chain.process (buffer, midi, data);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (BM_ToneChainBlock)->Arg (0)->Arg (1);

// A wave player's chain rebuilt for another group and back, drawing its
// processors from a prepared stock (what a note start costs).
static void BM_GroupChainRebuildFromStock (benchmark::State& state)
{
    const auto a = OBEffectSetting::createList (juce::ValueTree::fromXml (toneChain));
    const auto b = OBEffectSetting::createList (juce::ValueTree::fromXml (
        "<effects><effect type=\"highpass\"/><effect type=\"gain\"/></effects>"));
    OBEffectSetting::List all (a);
    all.insert (all.end(), b.begin(), b.end());

    OBEffectProcessorStock stock;
    stock.prepare (all, 2, 48000.0, 512);
    OBEffectChain chain;
    chain.prepare (48000.0, 512, 2, true);
    for (auto _ : state)
    {
        chain.rebuild (a, &stock);
        chain.rebuild (b, &stock);
    }
}
BENCHMARK (BM_GroupChainRebuildFromStock);
