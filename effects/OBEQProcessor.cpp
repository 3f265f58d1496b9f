/*
 * Boosts or cuts a band around one frequency by adding a scaled band-pass of the input to the
 * input itself. updateFromSetting() stores limited values in atomics; applySettingChange() and
 * applyModulation() pass theirs to updateCoefficients(), and process() runs the filter with the
 * result. Until prepareToPlay() has been given a valid rate, no coefficients are worked out and
 * process() changes nothing.
 */
#include "effects/OBEQProcessor.h"

#include "engine/OBModulationData.h"
#include "engine/OBModulationTarget.h"

#include <cmath>

namespace
{
    constexpr double minimumQ = 0.01, maximumQ = 18.0;
    constexpr double minimumGain = 0.0, maximumGain = 10.0;
    // The peak filter's own lowest frequency, and the highest fraction of
    // the rate it is prewarped for (half the rate would be infinite).
    constexpr double lowestPeakFrequency = 2.0;
    constexpr double highestPrewarp = 0.4999;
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
    // Modulation may ask again with equal values; an exact match skips the square root and the
    // tangent. The rate is compared too, because the same frequency needs other coefficients at
    // another rate.
    if (preparedRate == sampleRateInUse && f == frequencyInUse && newQ == qInUse && newGain == gainInUse)
        return;

    sampleRateInUse = preparedRate;
    frequencyInUse = f;
    qInUse = newQ;
    gainInUse = newGain;

    // The peak filter's analogue prototype, (s² + s·A/Q + 1) / (s² + s/(A·Q) + 1)
    // with A the square root of the gain factor, as the framework's peak
    // filter has it: a band-pass of damping k = 1 / (A·Q) added to the
    // input k·(A² - 1) times, prewarped at the frequency.
    const double centre = juce::jlimit (lowestPeakFrequency, preparedRate * 0.5, f);
    // For a gain of 4 and a Q of 1, a is 2, k is 0.5 and bandGain is 1.5. At the centre the
    // band-pass gives 1 / k = 2 times the input, so the output is 1 + 1.5 × 2 = 4 times the input.
    // A gain of 1 makes bandGain 0.
    const double a = std::sqrt (juce::jmax (minimumGainFactor, newGain));
    const double g = std::tan (juce::MathConstants<double>::pi * juce::jmin (centre / preparedRate, highestPrewarp));
    const double k = 1.0 / (a * newQ);
    // g and k are above 0, so the divisor is above 1. This factor solves the loop of the two
    // integrators for the current sample, so no extra sample of delay enters the feedback.
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
    bandGain = k * (a * a - 1.0);
}

void OBEQProcessor::prepareToPlay (double sampleRate, int blockSize)
{
    if (sampleRate <= 0.0 || blockSize <= 0)
        return;

    reset();
    // The rate and the upper limit have to be set before updateFromSetting(), whose
    // clampFrequency() uses the limit. applySettingChange() is called directly at the end so that
    // the coefficients follow the new rate even without a setting.
    preparedRate = sampleRate;
    maxFrequency = (float) sampleRate * 0.5f - OBEffectsConfig::nyquistMargin;
    updateFromSetting();
    takeSettingChange();
    applySettingChange();
}

void OBEQProcessor::reset()
{
    for (auto& section : sections)
        section = {};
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
    {
        auto& section = sections[(size_t) c];
        double ic1 = section.ic1, ic2 = section.ic2;
        auto* x = buffer.getWritePointer (c, startSample);
        for (int i = 0; i < numSamples; ++i)
        {
            const double v0 = x[i];
            const double v3 = v0 - ic2;
            const double v1 = a1 * ic1 + a2 * v3;
            const double v2 = ic2 + a2 * ic1 + a3 * v3;
            ic1 = 2.0 * v1 - ic1;
            ic2 = 2.0 * v2 - ic2;
            x[i] = (float) (v0 + bandGain * v1);
        }
        // A NaN or infinity left in an integrator would feed back into every later sample. The
        // state is checked once per call, not per sample.
        clearIfNotFinite (ic1);
        clearIfNotFinite (ic2);
        section.ic1 = ic1;
        section.ic2 = ic2;
    }
}
