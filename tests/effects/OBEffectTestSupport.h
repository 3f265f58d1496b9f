#pragma once

// Small builders and probes shared by the effect tests.
#include "effects/OBEffectChain.h"
#include "effects/OBEffectSetting.h"
#include "engine/OBModulationData.h"
#include "engine/OBModulationTarget.h"

#include <JuceHeader.h>

#include <cmath>
#include <memory>

namespace obfx
{
    // One setting from an `effect` element written as XML text.
    inline std::shared_ptr<OBEffectSetting> makeSetting (const juce::String& xml,
                                                         OBEffectSetting::PathResolver resolver = {})
    {
        return std::make_shared<OBEffectSetting> (std::move (resolver), juce::ValueTree::fromXml (xml));
    }

    // The settings of an `effects` element written as XML text.
    inline OBEffectSetting::List makeList (const juce::String& xml)
    {
        return OBEffectSetting::createList (juce::ValueTree::fromXml (xml));
    }

    inline void fillSine (juce::AudioBuffer<float>& b, double hz, double rate, float amplitude = 0.5f)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
    }

    inline bool allFinite (const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (! std::isfinite (b.getSample (c, i)))
                    return false;
        return true;
    }

    // Gain in dB that a render function gives a sine of this frequency: two
    // seconds rendered in blocks of 512, the level taken over the second.
    template <typename Render>
    double sineGainDb (Render&& render, double hz, double rate = 48000.0)
    {
        const int length = (int) (2.0 * rate);
        juce::AudioBuffer<float> in (2, length), out (2, length);
        fillSine (in, hz, rate);
        out.makeCopyOf (in);
        for (int start = 0; start < length; start += 512)
        {
            const int n = juce::jmin (512, length - start);
            juce::AudioBuffer<float> part (out.getArrayOfWritePointers(), 2, start, n);
            render (part);
        }
        const int half = length / 2;
        const float inRms = in.getRMSLevel (0, half, length - half);
        const float outRms = out.getRMSLevel (0, half, length - half);
        return allFinite (out) ? 20.0 * std::log10 (juce::jmax (1.0e-30, (double) outRms / inRms)) : NAN;
    }

    // A record for an effect parameter at instrument level (a bus chain).
    inline OBModulationRecord effectRecord (int parameter, double value, int position = 0,
                                            int mode = OBModulationTarget::replaceMode)
    {
        OBModulationRecord r;
        r.target.level = OBModulationTarget::instrumentLevel;
        r.target.kind = OBModulationTarget::effectKind;
        r.target.parameter = parameter;
        r.target.position = position;
        r.mode = mode;
        r.value = value;
        return r;
    }
}
