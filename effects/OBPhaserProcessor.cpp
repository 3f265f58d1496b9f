#include "effects/OBPhaserProcessor.h"

#include "engine/OBModulationData.h"
#include "engine/OBModulationTarget.h"

OBPhaserProcessor::OBPhaserProcessor (std::shared_ptr<OBEffectSetting> s)
{
    setSetting (std::move (s));
    takeSettingChange();
}

OBPhaserProcessor::~OBPhaserProcessor()
{
    releaseSetting();
}

void OBPhaserProcessor::updateFromSetting()
{
    if (setting == nullptr)
        return;
    enabled = setting->enabled.load();
    mix = juce::jlimit (0.0f, 1.0f, setting->mix.load());
    rate = juce::jlimit (0.0f, maximumRate, setting->modRate.load());
    depth = juce::jlimit (0.0f, 1.0f, setting->modDepth.load());
    centre = juce::jlimit (0.0f, maximumCentre, setting->centerFrequency.load());
    feedback = juce::jlimit (0.0f, 1.0f, setting->feedback.load());
    markSettingChanged();
}

OBPhaserProcessor::Values OBPhaserProcessor::settingValues() const noexcept
{
    return { mix.load(), rate.load(), depth.load(), centre.load(), feedback.load() };
}

void OBPhaserProcessor::apply (const Values& v) noexcept
{
    inUse = v;
    phaser.setMix (v.mix);
    phaser.setRate (v.rate);
    phaser.setDepth (v.depth);
    // The phaser sweeps at most up to 0.49 of the rate: a centre above that
    // sounds the same as one there.
    phaser.setCentreFrequency (juce::jmin (v.centre, (float) (sampleRate * 0.49)));
    // Its stages pass every frequency at unity, so a feedback of 1 would
    // ring up without end: the loop is held just below it.
    phaser.setFeedback (juce::jmin (v.feedback, maximumStableFeedback));
    // The phaser glides its mix, depth and feedback over 50 ms; before its
    // first stretch since a reset (a note's start) it starts at these.
    if (prepared && ! hasSounded())
        phaser.reset();
}

void OBPhaserProcessor::applySettingChange() noexcept
{
    apply (settingValues());
}

void OBPhaserProcessor::prepareToPlay (double newRate, int block)
{
    if (newRate <= 0.0 || block <= 0)
        return;
    sampleRate = newRate;
    blockSize = block;
    phaser.prepare ({ newRate, (juce::uint32) block, (juce::uint32) numChannels });
    prepared = true;
    startSilent();
    takeSettingChange();
    apply (inUse);
}

void OBPhaserProcessor::reset()
{
    phaser.reset();
    startSilent();
}

bool OBPhaserProcessor::isModulated (const std::shared_ptr<OBModulationData>& data, int level, int index,
                                     int position, const int* tags, int numTags)
{
    return data != nullptr
        && anyRouted (*data, { OBModulationTarget::fxMix, OBModulationTarget::fxModDepth, OBModulationTarget::fxModRate,
                               OBModulationTarget::fxCenterFrequency, OBModulationTarget::fxFeedback },
                      level, index, position, tags, numTags);
}

void OBPhaserProcessor::applyModulation (const OBModulationStep& step, int level, int index,
                                         int position, const int* tags, int numTags)
{
    auto mod = [&] (int parameter, float base, float top)
    {
        return (float) juce::jlimit (0.0, (double) top, modulate (step, parameter, base, level, index, position, tags, numTags));
    };

    const Values v { mod (OBModulationTarget::fxMix, mix.load(), 1.0f),
                     mod (OBModulationTarget::fxModRate, rate.load(), maximumRate),
                     mod (OBModulationTarget::fxModDepth, depth.load(), 1.0f),
                     mod (OBModulationTarget::fxCenterFrequency, centre.load(), maximumCentre),
                     mod (OBModulationTarget::fxFeedback, feedback.load(), 1.0f) };
    if (v != inUse)
        apply (v);
}

void OBPhaserProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    const int channels = juce::jmin (numChannels, buffer.getNumChannels());
    if (! prepared || channels <= 0 || numSamples <= 0)
        return;

    // The phaser holds room for one prepared block: longer stretches go
    // through it in parts.
    for (int done = 0; done < numSamples; done += blockSize)
    {
        const int n = juce::jmin (blockSize, numSamples - done);
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels,
                                            (size_t) (startSample + done), (size_t) n);
        phaser.process (juce::dsp::ProcessContextReplacing<float> (block));
    }
}
