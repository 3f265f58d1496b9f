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

// One 512-sample stereo block through one of the time and distortion
// effects: 0 delay, 1 chorus, 2 phaser, 3 reverb, 4 wave shaper (high
// quality), 5 wave shaper, 6 wave folder.
static void BM_EffectBlock (benchmark::State& state)
{
    const char* const effects[] = {
        "<effect type=\"delay\" delayTime=\"0.3\"/>",
        "<effect type=\"chorus\"/>",
        "<effect type=\"phaser\"/>",
        "<effect type=\"reverb\" wetLevel=\"0.3\"/>",
        "<effect type=\"wave_shaper\" drive=\"3\"/>",
        "<effect type=\"wave_shaper\" drive=\"3\" highQuality=\"0\"/>",
        "<effect type=\"wave_folder\" drive=\"2\"/>",
    };
    const auto settings = OBEffectSetting::createList (juce::ValueTree::fromXml (
        juce::String ("<effects>") + effects[state.range (0)] + "</effects>"));
    OBEffectChain chain;
    chain.rebuild (settings);
    chain.prepare (48000.0, 512, 2, true);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (1);
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);
        chain.process (buffer, midi, nullptr);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (BM_EffectBlock)->DenseRange (0, 6);

// A group chain with a delay (10 s lines) handing it back to the stock and
// taking it again, as at every note start: clearing the lines costs nothing.
static void BM_DelayChainRebuildFromStock (benchmark::State& state)
{
    const auto settings = OBEffectSetting::createList (juce::ValueTree::fromXml (
        "<effects><effect type=\"delay\"/></effects>"));
    OBEffectProcessorStock stock;
    stock.prepare (settings, 1, 48000.0, 512);
    OBEffectChain chain;
    chain.prepare (48000.0, 512, 2, true);
    for (auto _ : state)
    {
        chain.rebuild (settings, &stock);
        chain.rebuild ({}, &stock);
    }
}
BENCHMARK (BM_DelayChainRebuildFromStock);

// 512-sample stereo blocks of silence through one effect after a second of
// noise, while its tail decays through the smallest normal float and below
// (30 s): range(0) picks the effect (0 delay, 1 chorus, 2 phaser, 3 reverb,
// 4 wave shaper, 5 lowpass, 6 one-pole low-pass, 7 peak, 8 reverb with the
// largest room), range(1) = 1 flushes denormals as the audio
// processor does for every block, 0 leaves the processor's default. The
// `vs_noise` counter is the slowest stretch of 25 silent blocks over those
// 30 s, a block's time over a noise block's; the time is a silent block's
// after the 30 s.
static void BM_EffectTailInSilence (benchmark::State& state)
{
    const char* const effects[] = {
        "<effect type=\"delay\" delayTime=\"0.3\" feedback=\"0.9\"/>",
        "<effect type=\"chorus\"/>",
        "<effect type=\"phaser\" feedback=\"1\"/>",
        "<effect type=\"reverb\" wetLevel=\"0.3\"/>",
        "<effect type=\"wave_shaper\" drive=\"3\"/>",
        "<effect type=\"lowpass\" frequency=\"200\" resonance=\"5\"/>",
        "<effect type=\"lowpass_1pl\" frequency=\"60\"/>",
        "<effect type=\"peak\" frequency=\"100\" q=\"18\" gain=\"10\"/>",
        "<effect type=\"reverb\" roomSize=\"1\" damping=\"0\" wetLevel=\"1\"/>",
    };
    const auto settings = OBEffectSetting::createList (juce::ValueTree::fromXml (
        juce::String ("<effects>") + effects[state.range (0)] + "</effects>"));
    const bool flush = state.range (1) != 0;
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    OBEffectChain chain;
    chain.rebuild (settings);
    chain.prepare (rate, block, 2, true);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::Random random (1);
    auto run = [&] (bool noise)
    {
        std::unique_ptr<juce::ScopedNoDenormals> noDenormals;
        if (flush)
            noDenormals = std::make_unique<juce::ScopedNoDenormals>();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, noise ? random.nextFloat() - 0.5f : 0.0f);
        chain.process (buffer, midi, nullptr);
    };
    auto timeBlocks = [&] (bool noise, int count)
    {
        const auto start = juce::Time::getHighResolutionTicks();
        for (int b = 0; b < count; ++b)
            run (noise);
        return (double) (juce::Time::getHighResolutionTicks() - start) / count;
    };

    const double noiseTicks = timeBlocks (true, (int) rate / block);
    double worstSilence = 0.0;
    for (int window = 0; window < 30 * (int) rate / block / 25; ++window)
        worstSilence = juce::jmax (worstSilence, timeBlocks (false, 25));

    for (auto _ : state)
    {
        run (false);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["vs_noise"] = worstSilence / juce::jmax (1.0, noiseTicks);
}
BENCHMARK (BM_EffectTailInSilence)->ArgsProduct ({ benchmark::CreateDenseRange (0, 8, 1), { 0, 1 } });
