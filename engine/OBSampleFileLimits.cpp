#include "engine/OBSampleFileLimits.h"

#include <cmath>

namespace OBSampleFileLimits
{
    bool isPlayableRate (double sampleRate) noexcept
    {
        return sampleRate >= minSampleRate && sampleRate <= maxSampleRate;
    }

    juce::String describeUnplayableRate (const juce::File& file, double sampleRate)
    {
        const auto hertz = std::isfinite (sampleRate) ? (juce::int64) std::llround (juce::jlimit (-1.0e15, 1.0e15, sampleRate)) : 0;
        return "File " + file.getFullPathName() + " has a sample rate of " + juce::String (hertz)
               + " Hz: only rates from 1 kHz to 768 kHz can be played.";
    }

    namespace
    {
        bool isUncompressed (const juce::AudioFormatReader& reader)
        {
            const auto& format = reader.getFormatName();
            return format.startsWithIgnoreCase ("WAV") || format.startsWithIgnoreCase ("AIFF");
        }
    }

    bool canDecode (const juce::AudioFormatReader& reader) noexcept
    {
        if (! isUncompressed (reader))
            return true;
        const auto bits = reader.bitsPerSample;
        if (reader.usesFloatingPointData)
            return bits == 32;
        return bits == 8 || bits == 16 || bits == 24 || bits == 32;
    }

    void makePlayable (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
    {
        start = juce::jlimit (0, buffer.getNumSamples(), start);
        count = juce::jlimit (0, buffer.getNumSamples() - start, count);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* data = buffer.getWritePointer (ch, start);
            for (int i = 0; i < count; ++i)
                if (! (std::abs (data[i]) <= maxFloatSample))
                    data[i] = std::isfinite (data[i]) ? std::copysign (maxFloatSample, data[i]) : 0.0f;
        }
    }

    juce::int64 framesTheFileCanHold (const juce::AudioFormatReader& reader, juce::int64 fileBytes) noexcept
    {
        const auto claimed = juce::jmax ((juce::int64) 0, reader.lengthInSamples);
        fileBytes = juce::jmax ((juce::int64) 0, fileBytes);

        if (isUncompressed (reader))
        {
            const auto bytesPerFrame = (juce::int64) juce::jmax (1u, reader.numChannels)
                                       * juce::jmax (1, (int) reader.bitsPerSample / 8);
            return juce::jmin (claimed, fileBytes / bytesPerFrame);
        }

        const auto limit = fileBytes > std::numeric_limits<juce::int64>::max() / maxFramesPerCompressedByte
                               ? std::numeric_limits<juce::int64>::max()
                               : fileBytes * maxFramesPerCompressedByte;
        return juce::jmin (claimed, limit);
    }
}
