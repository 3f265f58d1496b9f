#pragma once

#include "effects/OBEffectNames.h"
#include "effects/OBModulatableProcessorBase.h"

// The phaser ("phaser"): the framework's six-stage phaser. Rate 0 to 10 Hz,
// depth 0 to 1, centre frequency 0 to 22000 Hz, feedback 0 to 1 (run at no
// more than 0.99, where the loop stays stable), mix 0 to 1.
class OBPhaserProcessor : public OBModulatableProcessorBase
{
public:
    explicit OBPhaserProcessor (std::shared_ptr<OBEffectSetting> setting);
    ~OBPhaserProcessor() override;

    const juce::String getName() const override { return OBEffectNames::phaser; }
    void prepareToPlay (double sampleRate, int blockSize) override;
    void reset() override;

    void updateFromSetting() override;
    bool isWithoutTail() const override { return true; }
    bool isModulated (const std::shared_ptr<OBModulationData>&, int, int, int, const int*, int) override;
    void applyModulation (const OBModulationStep&, int, int, int, const int*, int) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept override;

    struct Values
    {
        float mix = 0.8f, rate = 0.2f, depth = 0.2f, centre = 400.0f, feedback = 0.7f;
        bool operator== (const Values& o) const noexcept
        {
            return mix == o.mix && rate == o.rate && depth == o.depth && centre == o.centre && feedback == o.feedback;
        }
        bool operator!= (const Values& o) const noexcept { return ! operator== (o); }
    };

    const Values& getValuesInUse() const noexcept { return inUse; }

    static constexpr float maximumRate = 10.0f, maximumCentre = 22000.0f;
    // The most feedback the phaser's loop is given (a setting of 1 runs here).
    static constexpr float maximumStableFeedback = 0.99f;

    std::atomic<float> mix { 0.8f };
    std::atomic<float> rate { 0.2f };
    std::atomic<float> depth { 0.2f };
    std::atomic<float> centre { 400.0f };
    std::atomic<float> feedback { 0.7f };

private:
    void applySettingChange() noexcept override;
    void apply (const Values& v) noexcept;
    Values settingValues() const noexcept;

    juce::dsp::Phaser<float> phaser;
    Values inUse;
    double sampleRate = OBEffectsConfig::defaultSampleRate;
    int blockSize = 0;
    bool prepared = false;
};
