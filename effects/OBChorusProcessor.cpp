/*
 * Applies a stereo-style chorus in place, with one toolkit unit per channel. Values travel in
 * stages: a setting is clamped into the atomics, then applied or modulated into the values in use,
 * which the units take directly or through the mix and depth ramps. The units must exist before
 * any value is applied, because the setters dereference them unchecked. Building and destroying
 * units happens under a process-wide lock, while audio processing takes no lock here.
 */
#include "effects/OBChorusProcessor.h"

#include "engine/OBEngineConfig.h"
#include "engine/OBModulationData.h"
#include "engine/OBModulationTarget.h"

#include <stk/Chorus.h>

namespace
{
    // The toolkit registers every oscillator in one process-wide list (and
    // its rate with it): making, destroying and setting the rate go through
    // this lock.
    juce::CriticalSection& toolkitLock()
    {
        static juce::CriticalSection lock;
        return lock;
    }

    // The toolkit's chorus runs its second modulator this much faster.
    constexpr double secondModulatorRatio = 1.1111;
}

// Derives from the toolkit's chorus to reach its two modulators, which are not public.
class OBChorusProcessor::Unit : public stk::Chorus
{
public:
    Unit (double rate) : stk::Chorus (baseDelaySeconds * rate), sampleRate (rate)
    {
        for (auto& m : mods_)
            m.ignoreSampleRateChange (true);
    }

    // The modulators' step for this unit's own rate, whatever the toolkit's.
    void setRate (double hz) noexcept
    {
        // The step is in table entries per sample: at 10 Hz and 48000 samples a second the first
        // modulator passes the whole table in 4800 samples, the second in about 4320.
        const auto table = (double) ::TABLE_SIZE; // the toolkit's sine table length
        mods_[0].setRate (table * hz / sampleRate);
        mods_[1].setRate (table * hz * secondModulatorRatio / sampleRate);
    }

    // Fixed for the unit's life, so a new rate needs new units.
    const double sampleRate;
};

OBChorusProcessor::OBChorusProcessor (std::shared_ptr<OBEffectSetting> s)
{
    // The length is a count of samples, so ramps take the same number of samples at any rate.
    mixRamp.reset (OBEngineConfig::modulationStepSize);
    depthRamp.reset (OBEngineConfig::modulationStepSize);
    buildUnits (OBEffectsConfig::defaultSampleRate);
    setSetting (std::move (s));
    takeSettingChange();
}

OBChorusProcessor::~OBChorusProcessor()
{
    releaseSetting();
    const juce::ScopedLock sl (toolkitLock());
    // Left to the member destructors, the units would go after the lock is released.
    for (auto& u : units)
        u.reset();
}

void OBChorusProcessor::buildUnits (double rate)
{
    const juce::ScopedLock sl (toolkitLock());
    for (auto& u : units)
        u.reset();

    if ((stk::StkFloat) rate != stk::Stk::sampleRate())
        stk::Stk::setSampleRate (rate);

    for (auto& u : units)
    {
        u = std::make_unique<Unit> (rate);
        // Values are clamped before they reach the units, so the toolkit never
        // writes its range warnings.
        u->setModDepth (depthInUse);
        u->setRate (rateInUse);
        u->setEffectMix (mixInUse);
    }
    unitRate = rate;
    jumpToTargets();
}

void OBChorusProcessor::jumpToTargets() noexcept
{
    // A ramp left running would pull the units back towards the old values on the next block.
    mixRamp.setCurrentAndTargetValue (mixInUse);
    depthRamp.setCurrentAndTargetValue (depthInUse);
    startSilent();
}

void OBChorusProcessor::updateFromSetting()
{
    if (setting == nullptr)
        return;
    enabled = setting->enabled.load();
    mix = juce::jlimit (0.0f, 1.0f, setting->mix.load());
    modRate = juce::jlimit (0.0f, maximumRate, setting->modRate.load());
    modDepth = juce::jlimit (0.0f, 1.0f, setting->modDepth.load());
    markSettingChanged();
}

void OBChorusProcessor::setMix (float m) noexcept
{
    mixInUse = m;
    if (hasSounded())
    {
        // The ramp starts from wherever it is now; process() carries each step to the units. From
        // 0.2 to 0.6 over 64 samples, that is 0.00625 a sample.
        mixRamp.setTargetValue (m);
        return;
    }
    mixRamp.setCurrentAndTargetValue (m);
    // With no ramp running, process() never sets the mix, so the units must get it here.
    for (auto& u : units)
        u->setEffectMix (m);
}

void OBChorusProcessor::setDepth (float d) noexcept
{
    depthInUse = d;
    if (hasSounded())
    {
        depthRamp.setTargetValue (d);
        return;
    }
    depthRamp.setCurrentAndTargetValue (d);
    for (auto& u : units)
        u->setModDepth (d);
}

void OBChorusProcessor::setRate (float r) noexcept
{
    // No ramp is needed: only the modulators' step changes, and they go on from their present
    // position.
    rateInUse = r;
    for (auto& u : units)
        u->setRate (r);
}

void OBChorusProcessor::applySettingChange() noexcept
{
    setMix (mix.load());
    setRate (modRate.load());
    setDepth (modDepth.load());
}

void OBChorusProcessor::prepareToPlay (double rate, int)
{
    // Taken first, so that units built below start with the new values. Preparing again at the
    // same rate keeps the units and what their delay lines hold.
    takeSettingChange();
    if (rate > 0.0 && rate != unitRate)
        buildUnits (rate);
}

void OBChorusProcessor::reset()
{
    for (auto& u : units)
    {
        u->clear();
        u->setEffectMix (mixInUse);
        u->setModDepth (depthInUse);
    }
    jumpToTargets();
}

size_t OBChorusProcessor::getPreparedBytes() const noexcept
{
    // Each unit has two of the toolkit's delay lines, of at least the 4096
    // samples the toolkit starts them with, or the base delay's depth range.
    constexpr double toolkitLineSamples = 4096.0;
    // At 48000 the depth range needs about 1359 samples, so 4096 counts; at 192000 it needs about
    // 5431, which counts instead.
    const double line = juce::jmax (toolkitLineSamples, baseDelaySeconds * unitRate * 1.414 + 2.0);
    return (size_t) units.size() * 2 * (size_t) line * sizeof (stk::StkFloat);
}

bool OBChorusProcessor::isModulated (const std::shared_ptr<OBModulationData>& data, int level, int index,
                                     int position, const int* tags, int numTags)
{
    return data != nullptr
        && anyRouted (*data, { OBModulationTarget::fxMix, OBModulationTarget::fxModDepth, OBModulationTarget::fxModRate },
                      level, index, position, tags, numTags);
}

void OBChorusProcessor::applyModulation (const OBModulationStep& step, int level, int index,
                                         int position, const int* tags, int numTags)
{
    auto mod = [&] (int parameter, float base, float top)
    {
        // The base is the setting's value, not the one in use, so modulation does not build up
        // from step to step. A result of 1.3 for the mix becomes 1.
        return (float) juce::jlimit (0.0, (double) top, modulate (step, parameter, base, level, index, position, tags, numTags));
    };

    const float m = mod (OBModulationTarget::fxMix, mix.load(), 1.0f);
    const float d = mod (OBModulationTarget::fxModDepth, modDepth.load(), 1.0f);
    const float r = mod (OBModulationTarget::fxModRate, modRate.load(), maximumRate);
    if (m != mixInUse)
        setMix (m);
    if (d != depthInUse)
        setDepth (d);
    if (r != rateInUse)
        setRate (r);
}

void OBChorusProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    if (skipsWhileNotInUse (mixInUse < inUseThreshold))
        return;

    const int channels = juce::jmin (OBEffectsConfig::numChannels, buffer.getNumChannels());
    int done = 0;
    while (done < numSamples && (mixRamp.isSmoothing() || depthRamp.isSmoothing()))
    {
        // Both ramps advance once per sample frame, outside the channel loop, so all channels get
        // the same values. A ramp longer than the block resumes in the next one.
        const float m = mixRamp.getNextValue(), d = depthRamp.getNextValue();
        for (int c = 0; c < channels; ++c)
        {
            auto& unit = *units[(size_t) c];
            unit.setEffectMix (m);
            unit.setModDepth (d);
            auto* sample = buffer.getWritePointer (c, startSample + done);
            *sample = (float) unit.tick (*sample, (unsigned int) c);
        }
        ++done;
    }
    for (int c = 0; c < channels; ++c)
    {
        auto& unit = *units[(size_t) c];
        auto* samples = buffer.getWritePointer (c, startSample);
        // The ramps have ended on their exact targets, so the units need no more setting. In a
        // 512-sample block with a fresh 64-sample ramp, this loop handles the last 448.
        for (int i = done; i < numSamples; ++i)
            samples[i] = (float) unit.tick (samples[i], (unsigned int) c);
    }
}
