#include "effects/OBLimiterProcessor.h"

namespace
{
    constexpr double constructionSampleRate = 44100.0;
    constexpr int constructionBlockSize = 512;
}

OBLimiterProcessor::OBLimiterProcessor()
{
    limiter.setThreshold (0.0f);
    limiter.setRelease (0.0f);
    // Ready to run before the host prepares us (44100 Hz, stereo).
    prepare (constructionSampleRate, constructionBlockSize, 2);
}

OBLimiterProcessor::~OBLimiterProcessor() = default;

void OBLimiterProcessor::prepare (double sampleRate, int maximumBlockSize, int numChannels)
{
    preparedChannels = juce::jmax (1, numChannels);
    preparedBlockSize = juce::jmax (1, maximumBlockSize);
    limiter.prepare ({ sampleRate, (juce::uint32) preparedBlockSize, (juce::uint32) preparedChannels });
    limiter.setThreshold (0.0f);
    limiter.setRelease (0.0f);
}

void OBLimiterProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) noexcept
{
    const auto channels = juce::jmin (buffer.getNumChannels(), preparedChannels);
    const auto samples = buffer.getNumSamples();
    if (channels <= 0 || samples <= 0)
        return;

    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels, (size_t) samples);
    juce::dsp::ProcessContextReplacing<float> context (block);
    limiter.process (context);
}
