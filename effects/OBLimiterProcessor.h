#pragma once

#include <JuceHeader.h>

// The processor's output limiter: the framework's dynamics limiter, threshold
// 0 dB, release 0 ms (44100 Hz until prepared).
//
// The limiter keeps per-channel state for the channels it was prepared with;
// a block with more channels limits only those, the rest pass unchanged.
class OBLimiterProcessor
{
public:
    OBLimiterProcessor();
    ~OBLimiterProcessor();

    void prepare (double sampleRate, int maximumBlockSize, int numChannels = 2);
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;

    int getPreparedChannels() const noexcept { return preparedChannels; }

private:
    juce::dsp::Limiter<float> limiter;
    int preparedChannels = 0;
    int preparedBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBLimiterProcessor)
};
