#include "effects/OBEQProcessor.h"

#include "engine/OBModulationData.h"
#include "engine/OBModulationTarget.h"

namespace
{
    constexpr double minimumQ = 0.01, maximumQ = 18.0;
    constexpr double minimumGain = 0.0, maximumGain = 10.0;
    // The peak filter's own lowest frequency.
    constexpr double lowestPeakFrequency = 2.0;
}

OBEQProcessor::OBEQProcessor (std::shared_ptr<OBEffectSetting> s)
{
    setSetting (std::move (s));
}

OBEQProcessor::~OBEQProcessor()
{
    releaseSetting();
}

float OBEQProcessor::clampFrequency (float f) const noexcept
{
    return f < OBEffectsConfig::minimumFilterFrequency ? OBEffectsConfig::minimumFilterFrequency
                                                       : juce::jmin (maxFrequency.load(), f);
}

void OBEQProcessor::updateFromSetting()
{
    if (setting == nullptr)
        return;
    enabled = setting->enabled.load();
    frequency = (double) clampFrequency (setting->frequency.load());
    q = juce::jlimit (minimumQ, maximumQ, (double) setting->q.load());
    gain = juce::jlimit (minimumGain, maximumGain, (double) setting->gain.load());
    markSettingChanged();
}

void OBEQProcessor::applySettingChange() noexcept
{
    updateCoefficients (frequency.load(), q.load(), gain.load());
}

void OBEQProcessor::updateCoefficients (double f, double newQ, double newGain) noexcept
{
    if (preparedRate <= 0.0)
        return;
    if (preparedRate == sampleRateInUse && f == frequencyInUse && newQ == qInUse && newGain == gainInUse)
        return;

    sampleRateInUse = preparedRate;
    frequencyInUse = f;
    qInUse = newQ;
    gainInUse = newGain;

    const auto coefficients = juce::IIRCoefficients::makePeakFilter (
        preparedRate, juce::jlimit (lowestPeakFrequency, preparedRate * 0.5, f), newQ,
        (float) juce::jmax (minimumGainFactor, newGain));
    for (auto& filter : filters)
        filter.setCoefficients (coefficients);
}

void OBEQProcessor::prepareToPlay (double sampleRate, int blockSize)
{
    if (sampleRate <= 0.0 || blockSize <= 0)
        return;

    for (auto& filter : filters)
        filter.reset();
    preparedRate = sampleRate;
    maxFrequency = (float) sampleRate * 0.5f - OBEffectsConfig::nyquistMargin;
    updateFromSetting();
    takeSettingChange();
    applySettingChange();
}

void OBEQProcessor::reset()
{
    for (auto& filter : filters)
        filter.reset();
}

bool OBEQProcessor::isModulated (const std::shared_ptr<OBModulationData>& data, int level, int index,
                                 int position, const int* tags, int numTags)
{
    return data != nullptr
        && anyRouted (*data, { OBModulationTarget::fxFilterFrequency, OBModulationTarget::fxFilterQ,
                               OBModulationTarget::fxFilterGain },
                      level, index, position, tags, numTags);
}

void OBEQProcessor::applyModulation (const OBModulationStep& step, int level, int index,
                                     int position, const int* tags, int numTags)
{
    const double f = modulate (step, OBModulationTarget::fxFilterFrequency, frequency.load(),
                               level, index, position, tags, numTags);
    const double newQ = modulate (step, OBModulationTarget::fxFilterQ, q.load(), level, index, position, tags, numTags);
    const double newGain = modulate (step, OBModulationTarget::fxFilterGain, gain.load(),
                                     level, index, position, tags, numTags);
    updateCoefficients ((double) clampFrequency ((float) f), juce::jlimit (minimumQ, maximumQ, newQ),
                        juce::jlimit (minimumGain, maximumGain, newGain));
}

void OBEQProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    if (sampleRateInUse <= 0.0 || numSamples <= 0)
        return;

    const int channels = juce::jmin (2, buffer.getNumChannels());
    for (int c = 0; c < channels; ++c)
        filters[(size_t) c].processSamples (buffer.getWritePointer (c, startSample), numSamples);
}
