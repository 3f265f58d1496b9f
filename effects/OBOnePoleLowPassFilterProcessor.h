/*
 * Holds the state of a low-pass filter for two channels, in two layers. The atomics keep the
 * clamped, unmodulated frequency and its upper limit, and may be written away from the rendering
 * thread. The sections keep the cutoff in use, its coefficients and the memory, which rendering
 * advances sample by sample.
 */
#pragma once

#include "effects/OBEffectNames.h"
#include "effects/OBModulatableProcessorBase.h"

// The one-pole low-pass ("lowpass_1pl"): y = a·x + b·y[n-1] per channel, with
// b = e^(-2π·cutoff / rate). Its memory is not cleared by a chain reset.
class OBOnePoleLowPassFilterProcessor : public OBModulatableProcessorBase
{
public:
    explicit OBOnePoleLowPassFilterProcessor (std::shared_ptr<OBEffectSetting> setting);
    ~OBOnePoleLowPassFilterProcessor() override;

    const juce::String getName() const override { return OBEffectNames::onePole; }
    void prepareToPlay (double sampleRate, int blockSize) override;
    void reset() override {}
    // The inherited version only calls reset, which is empty here, so the memories have to be
    // zeroed directly.
    void clearForReuse() noexcept override
    {
        for (auto& s : sections)
            s.z = 0.0;
    }

    void updateFromSetting() override;
    bool isWithoutTail() const override { return true; }
    bool isModulated (const std::shared_ptr<OBModulationData>&, int, int, int, const int*, int) override;
    void applyModulation (const OBModulationStep&, int, int, int, const int*, int) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept override;

    float clampFrequency (float f) const noexcept;
    double getCutoffInUse() const noexcept { return sections[0].cutoff; }
    // The channel must be 0 or 1, as it indexes the sections directly.
    double getMemory (int channel) const noexcept { return sections[(size_t) channel].z; }

    std::atomic<float> frequency { 22000.0f };
    std::atomic<float> maxFrequency { OBEffectsConfig::defaultMaxFrequency };

private:
    struct Section
    {
        void setCutoff (double f) noexcept;
        void setSampleRate (float rate) noexcept;
        void recompute() noexcept;

        float sampleRate = (float) OBEffectsConfig::defaultSampleRate;
        float nyquist = sampleRate * 0.5f;
        double cutoff = 22050.0;
        // With a at 1 and b at 0, a new section passes its input unchanged until recompute first
        // runs.
        double a = 1.0, b = 0.0, z = 0.0;
    };

    void applySettingChange() noexcept override;

    std::array<Section, 2> sections;
};
