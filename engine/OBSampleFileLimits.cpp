#include "engine/OBSampleFileLimits.h"
#include "model/OBAsciiCase.h"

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

    juce::int64 framesTheFileCanHold (const juce::AudioFormatReader& reader, juce::int64 fileBytes) noexcept
    {
        const auto claimed = juce::jmax ((juce::int64) 0, reader.lengthInSamples);
        fileBytes = juce::jmax ((juce::int64) 0, fileBytes);

        const auto& format = reader.getFormatName();
        const bool uncompressed = OBAsciiCase::startsWith (format, "WAV") || OBAsciiCase::startsWith (format, "AIFF");

        if (uncompressed)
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
