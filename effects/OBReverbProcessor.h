#pragma once

#include "effects/OBEffectNames.h"
#include "effects/OBModulatableProcessorBase.h"

// The reverb ("reverb"): the framework's reverb (room size, damping and wet
// level from the setting, dry level 1, full width) followed by a fixed
// -6 dB gain, so that the dry signal too leaves at half its level.
class OBReverbProcessor : public OBModulatableProcessorBase
{
public:
    explicit OBReverbProcessor (std::shared_ptr<OBEffectSetting> setting);
    ~OBReverbProcessor() override;

    const juce::String getName() const override { return OBEffectNames::reverb; }
    void prepareToPlay (double sampleRate, int blockSize) override;
    void reset() override;
    size_t getPreparedBytes() const noexcept override;

    void updateFromSetting() override;
    bool isWithoutTail() const override { return false; }
    bool isModulated (const std::shared_ptr<OBModulationData>&, int, int, int, const int*, int) override;
    void applyModulation (const OBModulationStep&, int, int, int, const int*, int) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept override;

    const juce::Reverb::Parameters& getParametersInUse() const noexcept { return inUse; }

    // 10^-0.3: -6 dB.
    static constexpr float outputGain = 0.50118723f;
    static constexpr float inUseThreshold = 0.00001f;

    std::atomic<float> roomSize { 0.7f };
    std::atomic<float> damping { 0.3f };
    std::atomic<float> wetLevel { 0.0f };

private:
    void applySettingChange() noexcept override;
    void apply (float newRoomSize, float newDamping, float newWetLevel) noexcept;

    enum { reverbIndex, gainIndex };
    juce::dsp::ProcessorChain<juce::dsp::Reverb, juce::dsp::Gain<float>> chain;
    juce::Reverb::Parameters inUse;
    bool prepared = false;
    double preparedRate = 0.0;
};
