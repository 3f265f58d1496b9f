/*
 * Keeps two sets of filter values: atomics that a setting change may write from another thread,
 * and plain copies of what the filter was last given. Control runs from updateFromSetting to the
 * atomics, then through applySettingChange or applyModulation to setFilter, which alone updates
 * the copies. Processing works in place on a slice of the buffer, so that values can change
 * between the slices of one block.
 */
#pragma once

#include "effects/OBEffectNames.h"
#include "effects/OBModulatableProcessorBase.h"

// The two-pole state-variable filter ("lowpass", "lowpass_4pl", "bandpass",
// "highpass"). Cutoff from 60 Hz to 10 Hz below half the sample rate,
// resonance from 0.01 to 5.
class OBFilterProcessor : public OBModulatableProcessorBase
{
public:
    enum Mode { lowPassMode = 0, bandPassMode = 1, highPassMode = 2 };

    explicit OBFilterProcessor (std::shared_ptr<OBEffectSetting> setting);
    ~OBFilterProcessor() override;

    const juce::String getName() const override { return OBEffectNames::filter; }
    void prepareToPlay (double sampleRate, int blockSize) override;
    void reset() override;

    void updateFromSetting() override;
    bool isWithoutTail() const override { return true; }
    bool isModulated (const std::shared_ptr<OBModulationData>&, int, int, int, const int*, int) override;
    void applyModulation (const OBModulationStep&, int, int, int, const int*, int) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept override;

    float clampFrequency (float f) const noexcept;

    // The values the filter runs at (for tests and tools).
    float getCutoffInUse() const noexcept    { return cutoffInUse; }
    float getResonanceInUse() const noexcept { return resonanceInUse; }
    int getModeInUse() const noexcept        { return modeInUse; }

    // updateFromSetting stores mode, frequency and resonance already limited; modulation reads the
    // last two as its base and leaves them unchanged.
    std::atomic<int> mode { lowPassMode };
    std::atomic<float> frequency { 22000.0f };
    std::atomic<float> resonance { OBEffectsConfig::flatResonance };
    std::atomic<float> maxFrequency { OBEffectsConfig::defaultMaxFrequency };

private:
    void applySettingChange() noexcept override;
    void setFilter (int newMode, float cutoff, float newResonance) noexcept;

    juce::dsp::StateVariableTPTFilter<float> filter;
    // These must start equal to what the constructor gives the filter, as setFilter skips a value
    // that compares equal.
    float cutoffInUse = 1000.0f;
    float resonanceInUse = OBEffectsConfig::flatResonance;
    int modeInUse = lowPassMode;
    bool prepared = false;
};
