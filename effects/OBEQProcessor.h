#pragma once

#include "effects/OBEffectNames.h"
#include "effects/OBModulatableProcessorBase.h"

#include <array>

// The peak equaliser ("peak", "notch"): one peak filter per channel at a
// frequency, a Q (0.01 to 18) and a linear gain (0 to 10) at that frequency.
class OBEQProcessor : public OBModulatableProcessorBase
{
public:
    explicit OBEQProcessor (std::shared_ptr<OBEffectSetting> setting);
    ~OBEQProcessor() override;

    const juce::String getName() const override { return OBEffectNames::equaliser; }
    void prepareToPlay (double sampleRate, int blockSize) override;
    void reset() override;

    void updateFromSetting() override;
    bool isWithoutTail() const override { return true; }
    bool isModulated (const std::shared_ptr<OBModulationData>&, int, int, int, const int*, int) override;
    void applyModulation (const OBModulationStep&, int, int, int, const int*, int) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept override;

    float clampFrequency (float f) const noexcept;

    // The peak filter is given at least this gain factor (and 2 Hz): a
    // factor of 0 would make its coefficients infinite. A gain of 0 so still
    // cuts deeply, and widely, around the frequency.
    static constexpr double minimumGainFactor = 1.0e-15;

    std::atomic<double> frequency { 22040.0 };
    std::atomic<double> q { OBEffectsConfig::flatResonance };
    std::atomic<double> gain { 0.0 };
    std::atomic<float> maxFrequency { OBEffectsConfig::defaultMaxFrequency };

private:
    void applySettingChange() noexcept override;
    void updateCoefficients (double newFrequency, double newQ, double newGain) noexcept;

    // One peak filter per channel: a state-variable filter (trapezoidal
    // integrators) whose band-pass output is added to the input, giving the
    // response of the framework's peak filter. Its state is that of its two
    // integrators, so it stays stable while the frequency, Q or gain change
    // from step to step (the framework's direct-form filter, switched between
    // two settings every few steps, rang up without end).
    struct Section
    {
        double ic1 = 0.0, ic2 = 0.0;
    };
    std::array<Section, 2> sections;
    double a1 = 1.0, a2 = 0.0, a3 = 0.0, bandGain = 0.0;

    double sampleRateInUse = 0.0, frequencyInUse = 0.0, qInUse = 0.0, gainInUse = 0.0;
    double preparedRate = 0.0;
};
