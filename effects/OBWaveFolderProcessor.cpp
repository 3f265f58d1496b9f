#include "effects/OBWaveFolderProcessor.h"

#include "engine/OBModulationData.h"
#include "engine/OBModulationTarget.h"

OBWaveFolderProcessor::OBWaveFolderProcessor (std::shared_ptr<OBEffectSetting> s)
{
    setSetting (std::move (s));
    takeSettingChange();
}

OBWaveFolderProcessor::~OBWaveFolderProcessor()
{
    releaseSetting();
}

void OBWaveFolderProcessor::updateFromSetting()
{
    if (setting == nullptr)
        return;
    enabled = setting->enabled.load();
    drive = juce::jlimit (minimumDrive, maximumDrive, setting->drive.load());
    threshold = juce::jlimit (0.0f, 1.0f, setting->threshold.load());
    markSettingChanged();
}

void OBWaveFolderProcessor::applySettingChange() noexcept
{
    driveInUse = drive.load();
    thresholdInUse = threshold.load();
}

void OBWaveFolderProcessor::prepareToPlay (double rate, int block)
{
    sampleRate = rate;
    blockSize = block;
}

bool OBWaveFolderProcessor::isModulated (const std::shared_ptr<OBModulationData>& data, int level, int index,
                                         int position, const int* tags, int numTags)
{
    return data != nullptr
        && anyRouted (*data, { OBModulationTarget::fxDrive, OBModulationTarget::fxThreshold },
                      level, index, position, tags, numTags);
}

void OBWaveFolderProcessor::applyModulation (const OBModulationStep& step, int level, int index,
                                             int position, const int* tags, int numTags)
{
    // Modulated values are not clamped to the setting's ranges, only held
    // finite: the fold stays bounded by the input and twice the threshold
    // whatever they are (past a million it is the input turned over to
    // within a millionth of the threshold). A threshold below 0 runs at 0:
    // it would reflect silence to twice the threshold, so an LFO dipping it
    // below 0 made a bus with no note playing thump at the LFO's rate.
    driveInUse = heldModulatedValue (modulate (step, OBModulationTarget::fxDrive, drive.load(),
                                               level, index, position, tags, numTags), drive.load());
    const auto t = heldModulatedValue (modulate (step, OBModulationTarget::fxThreshold, threshold.load(),
                                                 level, index, position, tags, numTags), threshold.load());
    thresholdInUse = juce::jmax (0.0f, t);
}

float OBWaveFolderProcessor::fold (float x, float d, float t) noexcept
{
    if (d > 1.0f)
        x *= d;
    if (x > t)
        x = 2.0f * t - x;
    else if (x < -t)
        x = -2.0f * t - x;
    if (d > 1.0f)
        x /= d;
    return x;
}

void OBWaveFolderProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    const int channels = juce::jmin (OBEffectsConfig::numChannels, buffer.getNumChannels());
    const float d = driveInUse, t = thresholdInUse;
    for (int c = 0; c < channels; ++c)
    {
        auto* samples = buffer.getWritePointer (c, startSample);
        for (int i = 0; i < numSamples; ++i)
            samples[i] = fold (samples[i], d, t);
    }
}
