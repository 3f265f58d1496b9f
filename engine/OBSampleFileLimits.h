#pragma once

#include <JuceHeader.h>

// What a sample file's header may claim before the program believes it. A
// header is outside input: its rate and length must not decide how much
// memory a load takes.
namespace OBSampleFileLimits
{
    // Sample rates the engine plays; a file outside them is refused.
    inline constexpr double minSampleRate = 1000.0;
    inline constexpr double maxSampleRate = 768000.0;

    // The most frames one byte of a compressed file (FLAC, Ogg Vorbis) can
    // decode to. FLAC's densest frame (65535 frames of constant channels)
    // takes some 16 bytes; this keeps a wide margin above that.
    inline constexpr juce::int64 maxFramesPerCompressedByte = 8192;

    bool isPlayableRate (double sampleRate) noexcept;

    // "File ... has a sample rate of ... Hz: ..." for a refused rate.
    juce::String describeUnplayableRate (const juce::File& file, double sampleRate);

    // The frames a file of the given size can really hold: uncompressed
    // formats (WAV, AIFF) by their frame size, compressed ones by the bound
    // above; never more than the header claims.
    juce::int64 framesTheFileCanHold (const juce::AudioFormatReader& reader, juce::int64 fileBytes) noexcept;
}
