#pragma once

#include "effects/OBEffectNames.h"
#include "effects/OBModulatableProcessorBase.h"

#include <array>
#include <memory>

// The chorus ("chorus"): one chorus unit of the Synthesis ToolKit per
// channel, each a pair of sine-modulated delay lines around a base delay of
// 20 ms; channel 0 takes the first unit's left output, channel 1 the second
// unit's right output (whose modulator runs 1.1111 times faster). Mix 0 to
// 1, depth 0 to 1, rate 0 to 10 Hz.
//
// The toolkit keeps one sample rate for the whole process and rescales its
// oscillators whenever that rate is set. Every chorus runs at its own rate
// instead: its modulators ignore the toolkit's rate and are given their step
// for the rate the chorus was prepared at, so choruses at different rates
// (or another toolkit user setting the rate) leave one another alone. The
// toolkit's list of its objects is shared by the process, so units are made
// and destroyed under one lock.
//
// A new mix or depth is reached over one modulation step (64 samples) rather
// than at once: a depth that jumps moves the delay lines' read points, so
// every step of a modulated or controller-moved depth (and, less, mix) was a
// click. Units that have played nothing since they were built or cleared
// take new values at once.
class OBChorusProcessor : public OBModulatableProcessorBase
{
public:
    explicit OBChorusProcessor (std::shared_ptr<OBEffectSetting> setting);
    ~OBChorusProcessor() override;

    const juce::String getName() const override { return OBEffectNames::chorus; }
    void prepareToPlay (double sampleRate, int blockSize) override;
    void reset() override;
    size_t getPreparedBytes() const noexcept override;

    void updateFromSetting() override;
    bool isWithoutTail() const override { return false; }
    bool isModulated (const std::shared_ptr<OBModulationData>&, int, int, int, const int*, int) override;
    void applyModulation (const OBModulationStep&, int, int, int, const int*, int) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept override;

    float getMixInUse() const noexcept   { return mixInUse; }
    float getDepthInUse() const noexcept { return depthInUse; }
    float getRateInUse() const noexcept  { return rateInUse; }
    // The rate the units were built for.
    double getUnitSampleRate() const noexcept { return unitRate; }

    static constexpr double baseDelaySeconds = 0.02;
    static constexpr float maximumRate = 10.0f;
    static constexpr float inUseThreshold = 0.00001f;

    std::atomic<float> mix { 0.5f };
    std::atomic<float> modDepth { 0.2f };
    std::atomic<float> modRate { 0.2f };

private:
    class Unit;

    void applySettingChange() noexcept override;
    void buildUnits (double sampleRate);
    void setMix (float) noexcept;
    void setDepth (float) noexcept;
    void setRate (float) noexcept;

    void jumpToTargets() noexcept;

    std::array<std::unique_ptr<Unit>, OBEffectsConfig::numChannels> units;
    float mixInUse = 0.5f, depthInUse = 0.2f, rateInUse = 0.2f;
    // The mix and depth the units are at, on their way to the values in use.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixRamp, depthRamp;
    double unitRate = 0.0;
};
