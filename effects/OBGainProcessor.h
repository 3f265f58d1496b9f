/*
 * Scales audio by a gain that a shared setting supplies and modulation may rework; the setting's
 * level is kept in an atomic, while the smoother holds the gain applied.
 */
#pragma once

#include "effects/OBEffectNames.h"
#include "effects/OBModulatableProcessorBase.h"

// The level effect ("gain"): a linear gain from 0 to 8.
class OBGainProcessor : public OBModulatableProcessorBase
{
public:
    explicit OBGainProcessor (std::shared_ptr<OBEffectSetting> setting);
    ~OBGainProcessor() override;

    const juce::String getName() const override { return OBEffectNames::gain; }
    void prepareToPlay (double sampleRate, int blockSize) override;
    void reset() override;

    void updateFromSetting() override;
    bool isWithoutTail() const override { return true; }
    bool isModulated (const std::shared_ptr<OBModulationData>&, int, int, int, const int*, int) override;
    void applyModulation (const OBModulationStep&, int, int, int, const int*, int) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept override;

    // Includes modulation, so it can differ from level.
    float getGainInUse() const noexcept { return smoothed.getTargetValue(); }

    // About +18 dB; both the setting's level and the modulated one are held to it.
    static constexpr float maximumLevel = 8.0f;

    std::atomic<float> level { OBEffectSetting::unset };

private:
    void applySettingChange() noexcept override;
    void resetRamp() noexcept;

    // Ramp length 0: a new target takes effect at once.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> smoothed;
    // Zero until prepareToPlay, which makes resetRamp do nothing.
    double sampleRate = 0.0;
};
