/*
 * Multiplies a buffer by one level, taken from the shared setting or reworked by modulation at
 * each step. updateFromSetting limits the level and stores it in an atomic; applySettingChange and
 * applyModulation pass a gain on as the smoother's target, which process reads. Since the ramp
 * length is 0, a new target holds from the next sample processed.
 */
#include "effects/OBGainProcessor.h"

#include "engine/OBModulationData.h"
#include "engine/OBModulationTarget.h"

OBGainProcessor::OBGainProcessor (std::shared_ptr<OBEffectSetting> s)
{
    setSetting (std::move (s));
    takeSettingChange();
}

OBGainProcessor::~OBGainProcessor()
{
    releaseSetting();
}

void OBGainProcessor::updateFromSetting()
{
    if (setting == nullptr)
        return;
    enabled = setting->enabled.load();
    // An unset level of -1 becomes 0, which is silence, and 10 becomes 8.
    level = juce::jlimit (0.0f, maximumLevel, setting->level.load());
    markSettingChanged();
}

void OBGainProcessor::applySettingChange() noexcept
{
    if (level.load() != smoothed.getTargetValue())
        smoothed.setTargetValue (level.load());
}

void OBGainProcessor::resetRamp() noexcept
{
    // Without a rate the ramp is left alone; otherwise the target is kept, so a reset does not
    // lose the gain.
    if (sampleRate > 0.0)
    {
        smoothed.reset (sampleRate, 0.0);
        smoothed.setCurrentAndTargetValue (smoothed.getTargetValue());
    }
}

void OBGainProcessor::prepareToPlay (double rate, int)
{
    // Stored first because resetRamp reads it.
    sampleRate = rate;
    resetRamp();
    takeSettingChange();
}

void OBGainProcessor::reset()
{
    resetRamp();
}

bool OBGainProcessor::isModulated (const std::shared_ptr<OBModulationData>& data, int level, int index,
                                   int position, const int* tags, int numTags)
{
    return data != nullptr
        && anyRouted (*data, { OBModulationTarget::gainLevel }, level, index, position, tags, numTags);
}

void OBGainProcessor::applyModulation (const OBModulationStep& step, int lvl, int index,
                                       int position, const int* tags, int numTags)
{
    // Here lvl is the routing level and level the stored gain: 0.5 with a record multiplying by 20
    // gives 10, held to 8.
    const auto g = (float) juce::jlimit (0.0, (double) maximumLevel,
                                         modulate (step, OBModulationTarget::gainLevel, level.load(),
                                                   lvl, index, position, tags, numTags));
    if (g != smoothed.getTargetValue())
        smoothed.setTargetValue (g);
}

void OBGainProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    const int channels = channelsFor (buffer);
    if (channels <= 0 || numSamples <= 0)
        return;

    if (! smoothed.isSmoothing())
    {
        const float g = smoothed.getTargetValue();
        for (int c = 0; c < channels; ++c)
            buffer.applyGain (c, startSample, numSamples, g);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const float g = smoothed.getNextValue();
        for (int c = 0; c < channels; ++c)
            buffer.getWritePointer (c)[startSample + i] *= g;
    }
}
