#pragma once

#include "effects/OBEffectNames.h"
#include "effects/OBModulatableProcessorBase.h"

// The output limiter the audio processor runs over its output every block
// (threshold in dB, release in ms; output clipped to [-1, 1]). It is built
// without a setting, at threshold 0 dB and release 0 ms, and prepared for
// 44100 Hz and two channels until the host prepares it.
class OBLimiterProcessor : public OBModulatableProcessorBase
{
public:
    OBLimiterProcessor();
    ~OBLimiterProcessor() override;

    const juce::String getName() const override { return OBEffectNames::limiter; }
    void prepareToPlay (double sampleRate, int blockSize) override;
    void reset() override;

    // What the audio processor calls: prepare for its rate and block size,
    // and for the channels to limit (the first two unless asked for more;
    // channels past them pass unchanged).
    void prepare (double sampleRate, int blockSize, int channels = OBEffectsConfig::numChannels)
    {
        numChannels = juce::jmax (1, channels);
        prepareToPlay (sampleRate, blockSize);
    }
    int getPreparedChannels() const noexcept { return preparedChannels; }

    void updateFromSetting() override;
    bool isWithoutTail() const override { return true; }
    bool isModulated (const std::shared_ptr<OBModulationData>&, int, int, int, const int*, int) override;
    void applyModulation (const OBModulationStep&, int, int, int, const int*, int) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept override;

    // Rendering thread, or before the limiter runs.
    void setThreshold (float decibels) noexcept;
    void setRelease (float milliseconds) noexcept;
    float getThreshold() const noexcept { return thresholdInUse; }
    float getRelease() const noexcept   { return releaseInUse; }

    std::atomic<float> threshold { 0.0f };
    std::atomic<float> release { 0.0f };

private:
    void applySettingChange() noexcept override;

    juce::dsp::Limiter<float> limiter;
    float thresholdInUse = 0.0f, releaseInUse = 0.0f;
    int preparedChannels = 0;
    int preparedBlockSize = 0;
};
