#pragma once

#include "effects/OBEffectSetting.h"
#include "effects/OBEffectsConfig.h"
#include "effects/OBProcessorBase.h"

#include <atomic>
#include <cmath>
#include <initializer_list>
#include <memory>

class OBModulationData;
class OBModulationStep;

// The base of every effect processor. A processor takes its parameters from
// its OBEffectSetting (updateFromSetting) and, while a block's modulation
// data addresses it, renders the block in steps of 64 samples, applying each
// step's records before rendering that step.
//
// Threads: updateFromSetting runs wherever the setting is given or changed
// (the message thread for edits, the audio thread when a voice rebuilds its
// group chain). It only stores the setting-derived values (atomics) and marks
// them changed; the audio thread hands them to the DSP state at the start of
// its next call (applySettingChange), so filter memories and coefficients are
// only ever touched by the thread that renders.
class OBModulatableProcessorBase : public OBProcessorBase,
                                   public OBEffectSetting::Listener
{
public:
    OBModulatableProcessorBase() = default;
    ~OBModulatableProcessorBase() override;

    const juce::String getName() const override { return {}; }
    void prepareToPlay (double, int) override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    void reset() override {}

    // Renders the buffer, in 64-sample steps with the step's records applied
    // when the data addresses this processor at this target (level, group
    // index, position in the chain, tags); otherwise in one call.
    void processWithModulation (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                const std::shared_ptr<OBModulationData>& data,
                                int level, int index, int position, const int* tags, int numTags);

    // Copies the setting's values into the processor's own parameters.
    virtual void updateFromSetting() = 0;
    // True for effects without a tail of their own (the level, tone and
    // distortion effects), false for chorus, convolution, delay and reverb.
    virtual bool isWithoutTail() const = 0;
    virtual bool isModulated (const std::shared_ptr<OBModulationData>& data, int level, int index,
                              int position, const int* tags, int numTags) = 0;
    virtual void applyModulation (const OBModulationStep& step, int level, int index,
                                  int position, const int* tags, int numTags) = 0;
    // Renders the stretch [startSample, startSample + numSamples) in place.
    virtual void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept = 0;

    // Brings the running state (filter memories, ramps) back to that of a new
    // processor, so a processor can be used again in another chain.
    virtual void clearForReuse() noexcept { reset(); }

    // The bytes of the state that preparing sized for the rate (a delay's
    // lines), so that a stock of spares can keep within its memory; 0 for
    // the processors whose state is small whatever the rate.
    virtual size_t getPreparedBytes() const noexcept { return 0; }

    // Takes a setting (following it from now on) and reads it.
    void setSetting (std::shared_ptr<OBEffectSetting> newSetting);
    void effectSettingChanged (OBEffectSetting& changed) override;

    // Leaves the setting's listeners; every concrete destructor calls it.
    void releaseSetting();

    std::atomic<bool> enabled { true };
    std::atomic<bool> disableWhenNotInUse { false };
    std::shared_ptr<OBEffectSetting> setting;
    int numChannels = OBEffectsConfig::numChannels;

protected:
    // Hands changed setting-derived values to the DSP state; called on the
    // rendering thread before a block when updateFromSetting ran since.
    virtual void applySettingChange() noexcept {}
    void markSettingChanged() noexcept { settingChanged.store (true); }
    void takeSettingChange() noexcept
    {
        if (settingChanged.exchange (false))
            applySettingChange();
    }

    // A tail effect (chorus, convolution, delay, reverb) skips its work while
    // disableWhenNotInUse is set and it is not in use (its wet amount is
    // below the threshold): answers true for such a stretch. What its lines
    // hold then is sound from before the pause, which would come back as a
    // burst of old echoes once it is used again: it starts clean instead.
    bool skipsWhileNotInUse (bool notInUse) noexcept
    {
        if (notInUse && disableWhenNotInUse.load())
        {
            pausedWhileNotInUse = true;
            return true;
        }
        if (pausedWhileNotInUse)
        {
            pausedWhileNotInUse = false;
            clearForReuse();
        }
        return false;
    }

    // A disabled processor leaves the buffer alone and its state stands
    // still: what its lines and feedback hold is sound from before, which
    // would come back as a burst once it is enabled again (a delay's old
    // echoes, a phaser's ringing). Answers false while disabled; enabled
    // again, the processor starts clean.
    bool runsWhileEnabled() noexcept;

    // Whether the data addresses any of these effect parameter codes here.
    static bool anyRouted (const OBModulationData& data, std::initializer_list<int> parameters, int level,
                           int index, int position, const int* tags, int numTags) noexcept;

    // The value after the step's matching records for one parameter, applied
    // in order (replace, add, multiply) starting from the given value.
    static double modulate (const OBModulationStep& step, int parameter, double start, int level,
                            int index, int position, const int* tags, int numTags) noexcept;

    // A modulated value held within a million either way, for effects whose
    // products turn infinite near the float range's end (a binding's fixed
    // value of 1e300 is an infinite float) and then NaN, which the effects
    // after them keep for good; NaN gives the unmodulated value.
    static float heldModulatedValue (double v, float unmodulated) noexcept;

    // Whether the processor rendered a stretch since it last started silent
    // (reset or prepared again, as at a note's start). Until then nothing was
    // heard at the values it holds, so a processor that glides to a changed
    // value takes it at once instead: a note struck with a modulation
    // already applied sounds at the modulated values from its first sample,
    // while a change during the sound still glides.
    bool hasSounded() const noexcept { return sounded; }
    void startSilent() noexcept { sounded = false; }

    // A filter memory that an input sample not a number or infinite has
    // made so starts again from zero at the end of the stretch (as the
    // framework's filters do), instead of keeping the effect silent, or
    // infinite, for the rest of the sound.
    static void clearIfNotFinite (double& state) noexcept
    {
        if (! std::isfinite (state))
            state = 0.0;
    }

    // The channels a stretch may touch: the processor's and the buffer's.
    int channelsFor (const juce::AudioBuffer<float>& buffer) const noexcept
    {
        return juce::jmin (numChannels, buffer.getNumChannels());
    }

private:
    std::atomic<bool> settingChanged { false };
    bool pausedWhileNotInUse = false;
    bool pausedWhileDisabled = false;
    bool sounded = false;
    bool listening = false;

    JUCE_DECLARE_NON_COPYABLE (OBModulatableProcessorBase)
};
