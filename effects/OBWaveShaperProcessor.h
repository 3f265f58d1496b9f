#pragma once

#include "effects/OBEffectNames.h"
#include "effects/OBModulatableProcessorBase.h"

#include <array>
#include <memory>

// The wave shaper ("wave_shaper"): a tanh-like soft clipper. Every sample x
// becomes outputLevel × shape ((1 + driveBoost × 0.25 × drive) × drive × x),
// with drive 0 to 1000, outputLevel 0 to 10 and driveBoost 0 to 1, each
// ramped over 0.1 s when it changes while the shaper sounds (a note starts at
// the values it is given). In high quality (the default) the
// shaping runs four times oversampled; the ramps always run at the base rate.
class OBWaveShaperProcessor : public OBModulatableProcessorBase
{
public:
    explicit OBWaveShaperProcessor (std::shared_ptr<OBEffectSetting> setting);
    ~OBWaveShaperProcessor() override;

    const juce::String getName() const override { return OBEffectNames::waveShaper; }
    void prepareToPlay (double sampleRate, int blockSize) override;
    void reset() override;

    void updateFromSetting() override;
    bool isWithoutTail() const override { return true; }
    bool isModulated (const std::shared_ptr<OBModulationData>&, int, int, int, const int*, int) override;
    void applyModulation (const OBModulationStep&, int, int, int, const int*, int) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept override;

    // The shaping curve: a rational approximation of tanh for |x| ≤ 5, a
    // 1024-point tanh table over -20..20 beyond (clamped at its ends).
    static float shape (float x) noexcept;

    float getDriveInUse() const noexcept       { return driveInUse; }
    float getOutputLevelInUse() const noexcept { return outputLevelInUse; }
    float getDriveBoostInUse() const noexcept  { return driveBoostInUse; }
    bool isHighQualityInUse() const noexcept   { return highQualityInUse; }
    // Samples of delay that oversampling adds in high quality.
    int getOversamplingLatency() const noexcept;

    static constexpr float maximumDrive = 1000.0f, maximumOutputLevel = 10.0f, maximumDriveBoost = 1.0f;
    static constexpr double rampSeconds = 0.1;

    std::atomic<float> drive { 1.0f };
    std::atomic<float> outputLevel { 1.0f };
    std::atomic<float> driveBoost { 0.0f };
    std::atomic<bool> highQuality { true };

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void applySettingChange() noexcept override;
    void setTargets (float newDrive, float newOutputLevel, float newDriveBoost) noexcept;
    void shapeStretch (float* const* channels, int numChannels, int numSamples, int samplesPerRampStep) noexcept;

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    Ramp driveRamp, outputRamp, boostRamp;
    float driveInUse = 1.0f, outputLevelInUse = 1.0f, driveBoostInUse = 0.0f;
    bool highQualityInUse = true;
    double sampleRate = OBEffectsConfig::defaultSampleRate;
    int blockSize = 512;
    int channels = OBEffectsConfig::numChannels;
    bool prepared = false;
};
