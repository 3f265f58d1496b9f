/*
 * Limits a buffer in place after replacing its non-finite samples with zero. After a setting
 * change the threshold and release wait in atomics, and reach the limiter through
 * applySettingChange or, step by step, through applyModulation. Both go through setThreshold and
 * setRelease, which keep the in-use copies equal to what the limiter was given. The constructor
 * already prepares the limiter, so process can run from the start.
 */
#include "effects/OBLimiterProcessor.h"

#include "engine/OBModulationData.h"
#include "engine/OBModulationTarget.h"

#include <cmath>

namespace
{
    constexpr int constructionBlockSize = 512;

    // An infinite or not-a-number sample (an effect pushed past what a float
    // holds) is silenced before the limiter sees it: its envelope would hold
    // that level for good, playing every later silence at full scale.
    void silenceNonFinite (float* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }
}

OBLimiterProcessor::OBLimiterProcessor()
{
    // The in-use copies already read 0, so without these two calls the limiter could hold other
    // values, and a later change to 0 would be skipped as equal.
    setThreshold (0.0f);
    setRelease (0.0f);
    // Ready to run before the host prepares us.
    prepare (OBEffectsConfig::defaultSampleRate, constructionBlockSize);
}

OBLimiterProcessor::~OBLimiterProcessor()
{
    releaseSetting();
}

void OBLimiterProcessor::setThreshold (float decibels) noexcept
{
    thresholdInUse = decibels;
    limiter.setThreshold (decibels);
}

void OBLimiterProcessor::setRelease (float milliseconds) noexcept
{
    releaseInUse = milliseconds;
    limiter.setRelease (milliseconds);
}

void OBLimiterProcessor::updateFromSetting()
{
    if (setting == nullptr)
        return;
    enabled = setting->enabled.load();
    threshold = setting->threshold.load();
    release = setting->release.load();
    markSettingChanged();
}

void OBLimiterProcessor::applySettingChange() noexcept
{
    if (threshold.load() != thresholdInUse)
        setThreshold (threshold.load());
    if (release.load() != releaseInUse)
        setRelease (release.load());
}

void OBLimiterProcessor::prepareToPlay (double sampleRate, int blockSize)
{
    if (sampleRate <= 0.0)
        return;
    // Taken before the limiter is prepared and reset, so that it starts out with the pending
    // threshold and release.
    takeSettingChange();
    // A block size of 0 becomes 1; a negative one would turn huge in the unsigned cast below.
    preparedBlockSize = juce::jmax (1, blockSize);
    limiter.prepare ({ sampleRate, (juce::uint32) preparedBlockSize, (juce::uint32) numChannels });
    limiter.reset();
    // Set only once the limiter is ready for that many channels: prepare (0.0, 512, 4) raises
    // numChannels to 4 but returns early, leaving this count as it was.
    preparedChannels = numChannels;
}

void OBLimiterProcessor::reset()
{
    limiter.reset();
}

bool OBLimiterProcessor::isModulated (const std::shared_ptr<OBModulationData>& data, int level, int index,
                                      int position, const int* tags, int numTags)
{
    return data != nullptr
        && anyRouted (*data, { OBModulationTarget::fxThreshold, OBModulationTarget::limiterRelease },
                      level, index, position, tags, numTags);
}

void OBLimiterProcessor::applyModulation (const OBModulationStep& step, int level, int index,
                                          int position, const int* tags, int numTags)
{
    // Works from the stored threshold, not the one in use: -6 dB with a record adding 3 gives -3
    // at each such step.
    const auto t = (float) modulate (step, OBModulationTarget::fxThreshold, threshold.load(),
                                     level, index, position, tags, numTags);
    const auto r = (float) modulate (step, OBModulationTarget::limiterRelease, release.load(),
                                     level, index, position, tags, numTags);
    if (t != thresholdInUse)
        setThreshold (t);
    if (r != releaseInUse)
        setRelease (r);
}

void OBLimiterProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    // With two prepared channels, a six-channel buffer has only its first two cleaned of
    // non-finite samples and limited.
    const int channels = juce::jmin (preparedChannels, buffer.getNumChannels());
    if (channels <= 0 || numSamples <= 0)
        return;

    for (int c = 0; c < channels; ++c)
        silenceNonFinite (buffer.getWritePointer (c, startSample), numSamples);

    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels,
                                        (size_t) startSample, (size_t) numSamples);
    limiter.process (juce::dsp::ProcessContextReplacing<float> (block));
}
