/*
 * Runs audio through a low-, band- or high-pass filter whose values come from a shared effect
 * setting or from modulation. A setting change is first copied, within limits, into atomics, and
 * reaches the filter later through applySettingChange; modulation starts from those atomics at
 * each step. Both routes end in setFilter, which passes on only values that differ from those in
 * use. Until prepareToPlay has succeeded, process leaves the buffer as it is.
 */
#include "effects/OBFilterProcessor.h"

#include "engine/OBModulationData.h"
#include "engine/OBModulationTarget.h"

namespace
{
    // Above zero because the filter divides by its resonance.
    constexpr float minimumResonance = 0.01f;
    constexpr float maximumResonance = 5.0f;

    juce::dsp::StateVariableTPTFilterType filterTypeFor (int mode) noexcept
    {
        switch (mode)
        {
            case OBFilterProcessor::bandPassMode: return juce::dsp::StateVariableTPTFilterType::bandpass;
            case OBFilterProcessor::highPassMode: return juce::dsp::StateVariableTPTFilterType::highpass;
            default:                              return juce::dsp::StateVariableTPTFilterType::lowpass;
        }
    }
}

OBFilterProcessor::OBFilterProcessor (std::shared_ptr<OBEffectSetting> s)
{
    filter.setCutoffFrequency (1000.0f);
    filter.setResonance (OBEffectsConfig::flatResonance);
    // Called here, not in the base constructor, because it ends in the virtual updateFromSetting,
    // which reaches this class's version only once the base is built.
    setSetting (std::move (s));
}

OBFilterProcessor::~OBFilterProcessor()
{
    // Stops notices before this class's members go, since a notice calls the virtual
    // updateFromSetting.
    releaseSetting();
}

float OBFilterProcessor::clampFrequency (float f) const noexcept
{
    // At 44100 Hz the range is 60 to 22040: 30 gives 60 and 30000 gives 22040.
    return f < OBEffectsConfig::minimumFilterFrequency ? OBEffectsConfig::minimumFilterFrequency
                                                       : juce::jmin (maxFrequency.load(), f);
}

void OBFilterProcessor::updateFromSetting()
{
    if (setting == nullptr)
        return;

    enabled = setting->enabled.load();
    const int type = setting->type.load();
    mode = type == OBEffectSetting::bandpassEffect ? bandPassMode
         : type == OBEffectSetting::highpassEffect ? highPassMode : lowPassMode;
    frequency = clampFrequency (setting->frequency.load());
    resonance = juce::jlimit (minimumResonance, maximumResonance, setting->resonance.load());
    markSettingChanged();
}

void OBFilterProcessor::prepareToPlay (double sampleRate, int blockSize)
{
    if (sampleRate <= 0.0 || blockSize <= 0)
        return;

    filter.prepare ({ sampleRate, (juce::uint32) blockSize, (juce::uint32) numChannels });
    filter.reset();
    prepared = true;
    // Must precede updateFromSetting, whose clamp reads it; at 48000 Hz it is about 23989.
    maxFrequency = OBEffectsConfig::highestFilterFrequency (sampleRate);

    // The setting was read against the previous rate's limit: read it again
    // so the cutoff never lies above this rate's.
    updateFromSetting();
    takeSettingChange();
}

void OBFilterProcessor::reset()
{
    filter.reset();
}

void OBFilterProcessor::setFilter (int newMode, float cutoff, float newResonance) noexcept
{
    if (newMode != modeInUse)
    {
        modeInUse = newMode;
        filter.setType (filterTypeFor (newMode));
    }
    if (cutoff != cutoffInUse)
    {
        cutoffInUse = cutoff;
        filter.setCutoffFrequency (cutoff);
    }
    if (newResonance != resonanceInUse)
    {
        resonanceInUse = newResonance;
        filter.setResonance (newResonance);
    }
}

void OBFilterProcessor::applySettingChange() noexcept
{
    // The limit is applied again because the stored frequency may predate the current rate: the
    // initial 22000 at 32000 Hz becomes 15990.
    setFilter (mode.load(), juce::jmin (frequency.load(), maxFrequency.load()), resonance.load());
}

bool OBFilterProcessor::isModulated (const std::shared_ptr<OBModulationData>& data, int level, int index,
                                     int position, const int* tags, int numTags)
{
    return data != nullptr
        && anyRouted (*data, { OBModulationTarget::fxFilterFrequency, OBModulationTarget::fxFilterResonance },
                      level, index, position, tags, numTags);
}

void OBFilterProcessor::applyModulation (const OBModulationStep& step, int level, int index,
                                         int position, const int* tags, int numTags)
{
    // Starting from the stored frequency keeps steps from building on each other: with 1000 and a
    // record multiplying by 2, each such step gives 2000.
    const double f = modulate (step, OBModulationTarget::fxFilterFrequency, frequency.load(),
                               level, index, position, tags, numTags);
    const double r = modulate (step, OBModulationTarget::fxFilterResonance, resonance.load(),
                               level, index, position, tags, numTags);
    // The mode is passed back as it stands, so modulation moves only cutoff and resonance.
    setFilter (modeInUse, clampFrequency ((float) f),
               juce::jlimit (minimumResonance, maximumResonance, (float) r));
}

void OBFilterProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    const int channels = channelsFor (buffer);
    if (! prepared || channels <= 0 || numSamples <= 0)
        return;

    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels,
                                        (size_t) startSample, (size_t) numSamples);
    filter.process (juce::dsp::ProcessContextReplacing<float> (block));
}
