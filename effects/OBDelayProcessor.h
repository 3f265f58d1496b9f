#pragma once

#include "effects/OBEffectNames.h"
#include "effects/OBModulatableProcessorBase.h"
#include "processor/OBTempoManager.h"

#include <array>
#include <vector>

// The stereo echo ("delay"). Each channel is delayed by the delay time minus
// (left) or plus (right) half the stereo offset, from 1 ms to 10 s; the echo
// is fed back through tanh (feedback 0 to 1) and added to the dry signal,
// which always passes at unity, at the wet level (0 to 1). In musical time
// the delay time is a tempo division (an index into the division names) at
// the tempo manager's tempo. A change of delay time, offset or tempo glides
// over 0.2 s, and a change of wet level over one modulation step of 64
// samples (lines that hold nothing yet take both at once).
//
// The delay lines are sized for the longest delay when the processor is
// prepared and never on the rendering thread; clearing them (a reset, or a
// processor handed back to the effect stock) only forgets what they hold, so
// it costs nothing whatever their length.
//
// Threads: tempoChanged comes on the audio thread at the start of a block and
// only stores the tempo; the time is worked out again where the processor
// renders.
class OBDelayProcessor : public OBModulatableProcessorBase,
                         public OBTempoManager::Listener
{
public:
    OBDelayProcessor (std::shared_ptr<OBEffectSetting> setting, OBTempoManager* tempoManager);
    ~OBDelayProcessor() override;

    const juce::String getName() const override { return OBEffectNames::delay; }
    void prepareToPlay (double sampleRate, int blockSize) override;
    void reset() override;
    void clearForReuse() noexcept override;
    size_t getPreparedBytes() const noexcept override;

    void updateFromSetting() override;
    bool isWithoutTail() const override { return false; }
    bool isModulated (const std::shared_ptr<OBModulationData>&, int, int, int, const int*, int) override;
    void applyModulation (const OBModulationStep&, int, int, int, const int*, int) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept override;
    // A block without modulation: the time is the setting's again at the next tempo change.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using OBModulatableProcessorBase::processBlock;

    void tempoChanged (float bpm, float samplesPerBeat) override;

    // The delay time in seconds that a setting gives: the time itself, or in
    // musical time the length of division int (delayTime) at the tempo.
    static double timeFor (bool musical, float delayTime, float bpm) noexcept;

    // The values the delay runs at (rendering thread; for tests and tools).
    double getDelayTimeInUse() const noexcept    { return timeInUse; }
    double getStereoOffsetInUse() const noexcept { return offsetInUse; }
    double getChannelTime (int channel) const noexcept { return channelTimes[(size_t) (channel & 1)]; }
    double getDelaySamples (int channel) const noexcept { return smoothers[(size_t) (channel & 1)].getCurrentValue(); }
    double getTargetDelaySamples (int channel) const noexcept { return smoothers[(size_t) (channel & 1)].getTargetValue(); }
    float getWetInUse() const noexcept      { return wetInUse; }
    float getFeedbackInUse() const noexcept { return feedbackInUse; }
    int getLineLength() const noexcept      { return line.size; }

    static constexpr double maximumDelay = 10.0;  // seconds
    static constexpr double minimumDelay = 0.001; // seconds
    static constexpr double maximumModulatedOffset = 5.0;
    static constexpr double glideSeconds = 0.2;
    static constexpr float inUseThreshold = 0.00001f;

    // Setting-derived values.
    std::atomic<float> wetLevel { 0.5f };
    std::atomic<float> delayTime { 0.5f };
    std::atomic<float> stereoOffset { -0.02f };
    std::atomic<float> feedback { 0.5f };
    std::atomic<bool> musical { false };
    std::atomic<float> bpm { OBTempoManager::fallbackTempo };

private:
    // Two delay lines (one per channel) in one ring each. Samples older than
    // what was written since the last clear read as silence.
    struct Line
    {
        void allocate (int length);
        void clear() noexcept;
        // Linearly interpolated sample `delay` samples back (1 ≤ delay ≤ size - 2).
        float read (int channel, double delay) const noexcept;
        void write (int channel, float sample) noexcept;
        bool isEmpty() const noexcept { return filled[0] == 0 && filled[1] == 0; }

        std::array<std::vector<float>, OBEffectsConfig::numChannels> data;
        std::array<int, OBEffectsConfig::numChannels> writeIndex {};
        std::array<int, OBEffectsConfig::numChannels> filled {};
        int size = 0;

    private:
        float at (int channel, int age) const noexcept;
    };

    void applySettingChange() noexcept override;
    void setWet (float) noexcept;
    void setTime (double seconds) noexcept;
    void setOffset (double seconds) noexcept;
    void updateChannelTimes() noexcept;
    double settingTime() const noexcept { return timeFor (musical.load(), delayTime.load(), bpm.load()); }

    OBTempoManager* tempoManager = nullptr;
    std::atomic<bool> tempoPending { false };

    // Rendering state.
    Line line;
    std::array<juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>, OBEffectsConfig::numChannels> smoothers;
    std::array<double, OBEffectsConfig::numChannels> channelTimes { 0.51, 0.49 };
    float wetInUse = 0.5f, feedbackInUse = 0.5f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetRamp { 0.5f }; // on its way to wetInUse
    double timeInUse = 0.5, offsetInUse = -0.02f;
    bool timeModulated = false; // the last modulation step replaced the setting's time
    // The setting's values last handed to the rendering state.
    float appliedTime = 0.5f, appliedOffset = -0.02f;
    bool appliedMusical = false;
    double sampleRate = OBEffectsConfig::defaultSampleRate;
    bool prepared = false;
};
