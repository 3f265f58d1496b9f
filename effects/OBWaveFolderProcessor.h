#pragma once

#include "effects/OBEffectNames.h"
#include "effects/OBModulatableProcessorBase.h"

// The wave folder ("wave_folder"): the signal is driven (drive 1 to 100),
// every sample beyond ±threshold (0 to 1) is reflected back once at the
// threshold, and the drive is taken out again.
class OBWaveFolderProcessor : public OBModulatableProcessorBase
{
public:
    explicit OBWaveFolderProcessor (std::shared_ptr<OBEffectSetting> setting);
    ~OBWaveFolderProcessor() override;

    const juce::String getName() const override { return OBEffectNames::waveFolder; }
    void prepareToPlay (double sampleRate, int blockSize) override;

    void updateFromSetting() override;
    bool isWithoutTail() const override { return true; }
    bool isModulated (const std::shared_ptr<OBModulationData>&, int, int, int, const int*, int) override;
    void applyModulation (const OBModulationStep&, int, int, int, const int*, int) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept override;

    // One sample through the folder.
    static float fold (float x, float drive, float threshold) noexcept;

    float getDriveInUse() const noexcept     { return driveInUse; }
    float getThresholdInUse() const noexcept { return thresholdInUse; }

    static constexpr float minimumDrive = 1.0f, maximumDrive = 100.0f;

    std::atomic<float> drive { 1.0f };
    std::atomic<float> threshold { 0.25f };

private:
    void applySettingChange() noexcept override;

    float driveInUse = 1.0f;
    float thresholdInUse = 0.25f;
    double sampleRate = OBEffectsConfig::defaultSampleRate;
    int blockSize = 0;
};
