/*
 * Drives the signal through a tanh-like curve and scales the result, in the buffer it is given.
 * Values from the setting wait in atomics; they and their modulated versions both end in
 * setTargets, which aims three linear ramps that shapeStretch reads while it shapes. process
 * shapes the buffer directly, or sends it through the oversampler and back. The oversampled path
 * needs a prepareToPlay call with a positive rate and block size first.
 */
#include "effects/OBWaveShaperProcessor.h"

#include "engine/OBModulationData.h"
#include "engine/OBModulationTarget.h"

namespace
{
    constexpr int tableSize = 1024;
    constexpr float tableStart = -20.0f;
    constexpr float tableStep = 0.0390625f; // 40 / 1024
    constexpr float rationalLimit = 5.0f;
    constexpr int oversamplingStages = 2;   // two 2× stages: 4×
    constexpr int oversamplingFactor = 1 << oversamplingStages;

    struct TanhTable
    {
        TanhTable()
        {
            for (int i = 0; i < tableSize; ++i)
                entries[(size_t) i] = std::tanh ((float) i * tableStep + tableStart);
        }
        std::array<float, tableSize> entries {};
    };

    // Filled during static initialisation, so shape only reads it and works out no tanh while
    // audio runs.
    const TanhTable tanhTable;
}

float OBWaveShaperProcessor::shape (float x) noexcept
{
    // NaN fails both comparisons and then the position test below, so it leaves as the first
    // entry, about -1. At x = 1 the fraction is 152839 / 200683, about 0.7616.
    if (x >= -rationalLimit && x <= rationalLimit)
    {
        const float x2 = x * x;
        return x * (135135.0f + x2 * (17325.0f + x2 * (378.0f + x2)))
             / (135135.0f + x2 * (62370.0f + x2 * (3150.0f + 28.0f * x2)));
    }

    const auto& e = tanhTable.entries;
    const float offset = x - tableStart;
    // For x = 6 the offset is 26 and the position 665.6: the result lies 0.6 of the way from entry
    // 665 to entry 666.
    const float position = offset / tableStep;
    // Compared before it becomes an index, so that no input overflows it.
    if (! (position >= 0.0f))
        return e.front();
    // The last entry has no successor to interpolate towards. It stands for x = 19.9609375, so
    // everything from there up, infinity included, gets its value.
    if (position >= (float) (tableSize - 1))
        return e.back();
    const auto k = (int) position;
    const float fraction = (offset - (float) k * tableStep) / tableStep;
    return e[(size_t) k] + (e[(size_t) k + 1] - e[(size_t) k]) * fraction;
}

OBWaveShaperProcessor::OBWaveShaperProcessor (std::shared_ptr<OBEffectSetting> s)
    : oversampler (std::make_unique<juce::dsp::Oversampling<float>> (
          (size_t) OBEffectsConfig::numChannels, (size_t) oversamplingStages,
          juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, true))
{
    // These must equal the initial in-use values: setTargets skips a value that has not changed
    // and would leave a differing ramp where it is.
    driveRamp.setCurrentAndTargetValue (1.0f);
    outputRamp.setCurrentAndTargetValue (1.0f);
    boostRamp.setCurrentAndTargetValue (0.0f);
    setSetting (std::move (s));
    takeSettingChange();
}

OBWaveShaperProcessor::~OBWaveShaperProcessor()
{
    releaseSetting();
}

void OBWaveShaperProcessor::updateFromSetting()
{
    // Without a setting the values stay as they were, and no change is marked.
    if (setting == nullptr)
        return;
    enabled = setting->enabled.load();
    drive = juce::jlimit (0.0f, maximumDrive, setting->drive.load());
    outputLevel = juce::jlimit (0.0f, maximumOutputLevel, setting->outputLevel.load());
    driveBoost = juce::jlimit (0.0f, maximumDriveBoost, setting->driveBoost.load());
    highQuality = setting->highQuality.load();
    markSettingChanged();
}

void OBWaveShaperProcessor::setTargets (float d, float o, float b) noexcept
{
    // A value changed while the shaper sounds glides there; before its first
    // stretch since a reset (a note's start) nothing was heard at the old
    // value, so the ramp starts at the new one: a note struck with the wheel
    // up is driven from its attack on, not 0.1 s after it.
    auto retarget = [this] (Ramp& ramp, float& inUse, float value)
    {
        // An unchanged value leaves alone a ramp that is still gliding towards it.
        if (value == inUse)
            return;
        inUse = value;
        if (hasSounded())
            ramp.setTargetValue (value);
        else
            ramp.setCurrentAndTargetValue (value);
    };
    retarget (driveRamp, driveInUse, d);
    retarget (outputRamp, outputLevelInUse, o);
    retarget (boostRamp, driveBoostInUse, b);
}

void OBWaveShaperProcessor::applySettingChange() noexcept
{
    setTargets (drive.load(), outputLevel.load(), driveBoost.load());
    // Unlike the three ramped values, the quality switches at once.
    highQualityInUse = highQuality.load();
}

void OBWaveShaperProcessor::prepareToPlay (double rate, int block)
{
    // A bad rate or block size leaves the earlier preparation in force.
    if (rate <= 0.0 || block <= 0)
        return;
    sampleRate = rate;
    blockSize = block;
    channels = numChannels;
    oversampler->initProcessing ((size_t) blockSize);
    prepared = true;
    // The setting is taken before the reset, which puts the ramps on their targets, so playback
    // starts at the setting's values without a glide.
    takeSettingChange();
    reset();
}

void OBWaveShaperProcessor::reset()
{
    oversampler->reset();
    // Counted at the base rate: 4800 steps at 48 kHz.
    const int steps = (int) std::floor (sampleRate * rampSeconds);
    for (auto* ramp : { &driveRamp, &outputRamp, &boostRamp })
    {
        ramp->reset (steps);
        ramp->setCurrentAndTargetValue (ramp->getTargetValue());
    }
    startSilent();
}

int OBWaveShaperProcessor::getOversamplingLatency() const noexcept
{
    // The oversampler's last constructor argument asks for a latency of whole samples, hence the
    // int.
    return highQualityInUse ? (int) oversampler->getLatencyInSamples() : 0;
}

bool OBWaveShaperProcessor::isModulated (const std::shared_ptr<OBModulationData>& data, int level, int index,
                                         int position, const int* tags, int numTags)
{
    return data != nullptr
        && anyRouted (*data, { OBModulationTarget::fxDrive, OBModulationTarget::fxOutputLevel,
                               OBModulationTarget::fxDriveBoost },
                      level, index, position, tags, numTags);
}

void OBWaveShaperProcessor::applyModulation (const OBModulationStep& step, int level, int index,
                                             int position, const int* tags, int numTags)
{
    // Modulated values are not clamped to the setting's ranges, only held
    // finite (an infinite output level turned the oversampler's filters
    // NaN): the shaped signal stays bounded by the output level whatever the
    // drive.
    auto mod = [&] (int parameter, float unmodulated)
    {
        return heldModulatedValue (modulate (step, parameter, unmodulated, level, index, position, tags, numTags),
                                   unmodulated);
    };
    // Each value starts from the setting's own, not from the one in use, so that successive steps
    // do not build on each other's results.
    const auto d = mod (OBModulationTarget::fxDrive, drive.load());
    const auto b = mod (OBModulationTarget::fxDriveBoost, driveBoost.load());
    const auto o = mod (OBModulationTarget::fxOutputLevel, outputLevel.load());
    setTargets (d, o, b);
}

void OBWaveShaperProcessor::shapeStretch (float* const* data, int numCh, int numSamples, int perStep) noexcept
{
    float d = driveRamp.getCurrentValue(), o = outputRamp.getCurrentValue(), b = boostRamp.getCurrentValue();
    for (int i = 0; i < numSamples; ++i)
    {
        // All channels share one ramp step, and so do the four oversampled samples made from one
        // base sample. Stepping on every oversampled sample would end the glide in a quarter of
        // its time.
        if (i % perStep == 0)
        {
            d = driveRamp.getNextValue();
            o = outputRamp.getNextValue();
            b = boostRamp.getNextValue();
        }
        // With boost the gain grows with the square of the drive: drive 2 and boost 1 give (1 +
        // 0.5) × 2 = 3, without boost it is 2.
        const float gain = (1.0f + b * 0.25f * d) * d;
        for (int c = 0; c < numCh; ++c)
            data[c][i] = o * shape (gain * data[c][i]);
    }
}

void OBWaveShaperProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    // Even at these neutral values the curve bends the signal (1 becomes about 0.76), so the flag
    // decides what is heard, not just the work done.
    if (disableWhenNotInUse.load() && driveInUse == 1.0f && driveBoostInUse == 0.0f && outputLevelInUse == 1.0f)
        return;

    // The pointer arrays and the oversampler have room for numChannels channels; further ones in
    // the buffer pass unshaped.
    const int numCh = juce::jmin (channels, buffer.getNumChannels(), OBEffectsConfig::numChannels);
    if (numCh <= 0 || numSamples <= 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    if (! highQualityInUse || ! prepared)
    {
        float* data[OBEffectsConfig::numChannels] {};
        for (int c = 0; c < numCh; ++c)
            data[c] = buffer.getWritePointer (c, startSample);
        shapeStretch (data, numCh, numSamples, 1);
        return;
    }

    // The oversampler holds room for one prepared block: longer stretches
    // go through it in parts.
    for (int done = 0; done < numSamples; done += blockSize)
    {
        // With a block size of 512, 1200 samples go through as 512, 512 and 176.
        const int n = juce::jmin (blockSize, numSamples - done);
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) numCh,
                                            (size_t) (startSample + done), (size_t) n);
        // The result lies in the oversampler's own memory. It is shaped in place there, and
        // processSamplesDown then filters it back into the buffer that block points to.
        auto up = oversampler->processSamplesUp (block);
        float* data[OBEffectsConfig::numChannels] {};
        for (int c = 0; c < numCh; ++c)
            data[c] = up.getChannelPointer ((size_t) c);
        shapeStretch (data, numCh, (int) up.getNumSamples(), oversamplingFactor);
        oversampler->processSamplesDown (block);
    }
}
