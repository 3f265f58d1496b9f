#include "effects/OBReverbProcessor.h"

#include "engine/OBModulationData.h"
#include "engine/OBModulationTarget.h"

#include <cmath>

namespace
{
    // Room size and damping beyond 0..1 make the reverb's comb filters
    // unstable: they are held there. The wet level is taken as it comes, up
    // to the bound below.
    float unitRange (float v) noexcept { return juce::jlimit (0.0f, 1.0f, v); }

    // The reverb triples its wet level, and its tail sums far above the
    // input: past this (60 dB) a loud signal times the wet level overflows to
    // infinity, and left against right to NaN, which every effect after the
    // reverb keeps in its memory (a phaser's feedback for good).
    constexpr float largestWetLevel = 1000.0f;

    float finiteWetLevel (float v) noexcept
    {
        return std::isnan (v) ? 0.0f : juce::jlimit (-largestWetLevel, largestWetLevel, v);
    }
}

OBReverbProcessor::OBReverbProcessor (std::shared_ptr<OBEffectSetting> s)
{
    auto& gain = chain.get<gainIndex>();
    gain.setGainLinear (outputGain);
    gain.setRampDurationSeconds (0.0);
    inUse.roomSize = 0.7f;
    inUse.damping = 0.3f;
    inUse.wetLevel = 0.0f;
    inUse.dryLevel = 1.0f;
    inUse.width = 1.0f;
    inUse.freezeMode = 0.0f;
    chain.get<reverbIndex>().setParameters (inUse);
    setSetting (std::move (s));
    takeSettingChange();
}

OBReverbProcessor::~OBReverbProcessor()
{
    releaseSetting();
}

void OBReverbProcessor::updateFromSetting()
{
    if (setting == nullptr)
        return;
    enabled = setting->enabled.load();
    roomSize = setting->roomSize.load();
    damping = setting->damping.load();
    wetLevel = setting->wetLevel.load();
    markSettingChanged();
}

void OBReverbProcessor::apply (float r, float d, float w) noexcept
{
    inUse.roomSize = unitRange (r);
    inUse.damping = unitRange (d);
    inUse.wetLevel = finiteWetLevel (w);
    inUse.dryLevel = 1.0f;
    inUse.width = 1.0f;
    inUse.freezeMode = 0.0f;
    chain.get<reverbIndex>().setParameters (inUse);
}

void OBReverbProcessor::applySettingChange() noexcept
{
    apply (roomSize.load(), damping.load(), wetLevel.load());
}

void OBReverbProcessor::prepareToPlay (double rate, int block)
{
    if (rate <= 0.0 || block <= 0)
        return;
    chain.prepare ({ rate, (juce::uint32) block, (juce::uint32) numChannels });
    prepared = true;
    preparedRate = rate;
    takeSettingChange();
}

void OBReverbProcessor::reset()
{
    chain.reset();
}

size_t OBReverbProcessor::getPreparedBytes() const noexcept
{
    // The framework's reverb holds eight comb and four all-pass lines per
    // channel: 25450 samples in all at 44.1 kHz, in proportion at other rates.
    constexpr double samplesAt44k = 25450.0;
    return (size_t) (samplesAt44k * preparedRate / 44100.0) * sizeof (float);
}

bool OBReverbProcessor::isModulated (const std::shared_ptr<OBModulationData>& data, int level, int index,
                                     int position, const int* tags, int numTags)
{
    return data != nullptr
        && anyRouted (*data, { OBModulationTarget::fxReverbWetLevel, OBModulationTarget::fxReverbRoomSize,
                               OBModulationTarget::fxReverbDamping },
                      level, index, position, tags, numTags);
}

void OBReverbProcessor::applyModulation (const OBModulationStep& step, int level, int index,
                                         int position, const int* tags, int numTags)
{
    auto mod = [&] (int parameter, float base)
    {
        return (float) modulate (step, parameter, base, level, index, position, tags, numTags);
    };
    const float r = mod (OBModulationTarget::fxReverbRoomSize, roomSize.load());
    const float d = mod (OBModulationTarget::fxReverbDamping, damping.load());
    const float w = mod (OBModulationTarget::fxReverbWetLevel, wetLevel.load());
    if (unitRange (r) != inUse.roomSize || unitRange (d) != inUse.damping || finiteWetLevel (w) != inUse.wetLevel)
        apply (r, d, w);
}

void OBReverbProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    if (skipsWhileNotInUse (inUse.wetLevel < inUseThreshold))
        return;

    const int channels = juce::jmin (OBEffectsConfig::numChannels, buffer.getNumChannels());
    if (! prepared || channels <= 0 || numSamples <= 0)
        return;

    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels,
                                        (size_t) startSample, (size_t) numSamples);
    chain.process (juce::dsp::ProcessContextReplacing<float> (block));
}
