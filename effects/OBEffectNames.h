#pragma once

#include <JuceHeader.h>

// The processor names the chains compare when they keep or replace a
// processor. Held as texts made once, so that reading a name on the audio
// thread (a group chain's rebuild) copies a reference and allocates nothing.
namespace OBEffectNames
{
    inline const juce::String chorus { "Chorus" };
    inline const juce::String convolution { "Convolution" };
    inline const juce::String delay { "Delay" };
    inline const juce::String gain { "Gain" };
    inline const juce::String filter { "Filter" };
    inline const juce::String onePoleKind { "OnePoleLowpassFilter" };
    inline const juce::String onePole { "OnePoleLowPass" };
    inline const juce::String phaser { "Phaser" };
    inline const juce::String reverb { "Reverb" };
    inline const juce::String waveFolder { "WaveFolder" };
    inline const juce::String waveShaper { "WaveShaper" };
    inline const juce::String equaliser { "EQ" };
    inline const juce::String limiter { "Limiter" };
    inline const juce::String none;
}
