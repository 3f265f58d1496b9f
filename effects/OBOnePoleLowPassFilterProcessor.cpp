/*
 * Smooths up to two channels in place, blending each sample into a running memory per channel. A
 * cutoff arrives by two paths: the setting's frequency is clamped, stored in an atomic and handed
 * over when the change is taken, while a modulation step works out its own cutoff from that stored
 * value. Both end in Section::setCutoff, which derives the coefficients that process reads.
 */
#include "effects/OBOnePoleLowPassFilterProcessor.h"

#include "engine/OBModulationData.h"
#include "engine/OBModulationTarget.h"

#include <cmath>

void OBOnePoleLowPassFilterProcessor::Section::recompute() noexcept
{
    // a and b add up to 1, so a constant input settles at its own level: a cutoff of 1000 Hz at a
    // rate of 44100 Hz gives b of about 0.867 and a of about 0.133.
    b = std::exp (-juce::MathConstants<double>::twoPi * cutoff / sampleRate);
    a = 1.0 - b;
}

void OBOnePoleLowPassFilterProcessor::Section::setCutoff (double f) noexcept
{
    if (f == cutoff)
        return;
    cutoff = juce::jmin ((double) nyquist, juce::jmax (1.0, f));
    recompute();
}

void OBOnePoleLowPassFilterProcessor::Section::setSampleRate (float rate) noexcept
{
    sampleRate = rate;
    nyquist = rate * 0.5f;
    recompute();
}

OBOnePoleLowPassFilterProcessor::OBOnePoleLowPassFilterProcessor (std::shared_ptr<OBEffectSetting> s)
{
    setSetting (std::move (s));
    takeSettingChange();
}

OBOnePoleLowPassFilterProcessor::~OBOnePoleLowPassFilterProcessor()
{
    releaseSetting();
}

float OBOnePoleLowPassFilterProcessor::clampFrequency (float f) const noexcept
{
    return f < OBEffectsConfig::minimumFilterFrequency ? OBEffectsConfig::minimumFilterFrequency
                                                       : juce::jmin (maxFrequency.load(), f);
}

void OBOnePoleLowPassFilterProcessor::updateFromSetting()
{
    if (setting == nullptr)
        return;
    enabled = setting->enabled.load();
    frequency = clampFrequency (setting->frequency.load());
    markSettingChanged();
}

void OBOnePoleLowPassFilterProcessor::applySettingChange() noexcept
{
    for (auto& s : sections)
        s.setCutoff (frequency.load());
}

void OBOnePoleLowPassFilterProcessor::prepareToPlay (double sampleRate, int blockSize)
{
    if (sampleRate <= 0.0 || blockSize <= 0)
        return;

    for (auto& s : sections)
        s.setSampleRate ((float) sampleRate);
    // The limit has to be set before the setting is read again, because clampFrequency holds the
    // frequency to it.
    maxFrequency = (float) sampleRate * 0.5f - OBEffectsConfig::nyquistMargin;
    updateFromSetting();
    takeSettingChange();
}

bool OBOnePoleLowPassFilterProcessor::isModulated (const std::shared_ptr<OBModulationData>& data, int level,
                                                   int index, int position, const int* tags, int numTags)
{
    return data != nullptr
        && anyRouted (*data, { OBModulationTarget::fxFilterFrequency }, level, index, position, tags, numTags);
}

void OBOnePoleLowPassFilterProcessor::applyModulation (const OBModulationStep& step, int level, int index,
                                                       int position, const int* tags, int numTags)
{
    // Starts from the setting's frequency and not from the cutoff in use, so that successive steps
    // do not build on one another.
    const double f = modulate (step, OBModulationTarget::fxFilterFrequency, frequency.load(),
                               level, index, position, tags, numTags);
    const double cutoff = clampFrequency ((float) f);
    // Both sections are given the same cutoff, so comparing the first is enough to save an
    // unneeded exponential.
    if (cutoff != sections[0].cutoff)
        for (auto& s : sections)
            s.setCutoff (cutoff);
}

void OBOnePoleLowPassFilterProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    const int channels = juce::jmin (2, buffer.getNumChannels());
    for (int c = 0; c < channels; ++c)
    {
        auto& s = sections[(size_t) c];
        auto* x = buffer.getWritePointer (c, startSample);
        // The memory carries on from the previous stretch, so that consecutive 64-sample steps
        // join without a break.
        double z = s.z;
        for (int i = 0; i < numSamples; ++i)
        {
            z = s.a * x[i] + s.b * z;
            x[i] = (float) z;
        }
        clearIfNotFinite (z);
        s.z = z;
    }
}
