/*
 * Screens a sample file both before and after a reader exists for it. createReader() walks the raw
 * chunk headers, rewinds the stream, lets the format manager open it and then asks canDecode()
 * about the result. The other public functions work on what a caller already has: a rate, a
 * claimed length, buffer dimensions or decoded samples. Nothing is kept between calls, and a
 * refusal is a return value, not an exception.
 */
#include "engine/OBSampleFileLimits.h"
#include "model/OBAsciiCase.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace OBSampleFileLimits
{
    bool isPlayableRate (double sampleRate) noexcept
    {
        // NaN fails both comparisons and is refused.
        return sampleRate >= minSampleRate && sampleRate <= maxSampleRate;
    }

    juce::String describeUnplayableRate (const juce::File& file, double sampleRate)
    {
        // The clamp keeps the rounded value within 64 bits, and a non-finite rate is shown as 0.
        const auto hertz = std::isfinite (sampleRate) ? (juce::int64) std::llround (juce::jlimit (-1.0e15, 1.0e15, sampleRate)) : 0;
        return "File " + file.getFullPathName() + " has a sample rate of " + juce::String (hertz)
               + " Hz: only rates from 1 kHz to 768 kHz can be played.";
    }

    namespace
    {
        bool isUncompressed (const juce::AudioFormatReader& reader)
        {
            const auto& format = reader.getFormatName();
            return OBAsciiCase::startsWith (format, "WAV") || OBAsciiCase::startsWith (format, "AIFF");
        }
    }

    bool canDecode (const juce::AudioFormatReader& reader) noexcept
    {
        if (! isUncompressed (reader))
            return true;
        const auto bits = reader.bitsPerSample;
        // The limit is 5760 bytes: 1920 channels of 24 bits just fit, 1921 do not.
        if ((juce::int64) reader.numChannels * (bits / 8) > maxFrameBytes)
            return false;
        if (reader.usesFloatingPointData)
            return bits == 32;
        return bits == 8 || bits == 16 || bits == 24 || bits == 32;
    }

    void makePlayable (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
    {
        // The start is clamped first because the room left for count depends on it.
        start = juce::jlimit (0, buffer.getNumSamples(), start);
        count = juce::jlimit (0, buffer.getNumSamples() - start, count);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* data = buffer.getWritePointer (ch, start);
            // The negated comparison also lets NaN in: 30 becomes 16, -30 becomes -16, NaN becomes
            // 0.
            for (int i = 0; i < count; ++i)
                if (! (std::abs (data[i]) <= maxFloatSample))
                    data[i] = std::isfinite (data[i]) ? std::copysign (maxFloatSample, data[i]) : 0.0f;
        }
    }

    bool chunksFitTheFile (juce::InputStream& in)
    {
        const auto size = in.getTotalLength();
        char form[4] = {}, kind[4] = {};
        // Too short for a form header, or unreadable: there are no chunks to judge, so the file
        // passes on to the format readers.
        if (size < 12 || ! in.setPosition (0) || in.read (form, 4) != 4)
            return true;

        auto is = [] (const char* id, const char* name) { return std::memcmp (id, name, 4) == 0; };
        const bool aiff = is (form, "FORM");
        const bool rf64 = is (form, "RF64") || is (form, "BW64");
        if (! aiff && ! rf64 && ! is (form, "RIFF"))
            return true;

        // FORM files store sizes big-endian, the others little-endian. Going through uint32 keeps
        // sizes of 2 GB and more positive.
        auto readSize = [&in, aiff] { return (juce::int64) (juce::uint32) (aiff ? in.readIntBigEndian() : in.readInt()); };
        const auto formSize = readSize();
        if (in.read (kind, 4) != 4)
            return true;

        // Chunks are read as far as the reader reads them: to the end its
        // form size gives (RF64 takes its size from its ds64 chunk).
        juce::int64 end = rf64 ? size : juce::jmin (size, 8 + formSize);
        juce::int64 rf64DataSize = -1;

        for (juce::int64 pos = 12; pos + 8 <= end;)
        {
            char id[4] = {};
            if (! in.setPosition (pos) || in.read (id, 4) != 4)
                return true;
            auto length = readSize();
            const auto body = pos + 8;

            // The stream stands at the chunk's body here, so two reads in a row give the form size
            // and then the data size.
            if (rf64 && is (id, "ds64") && length >= 28)
            {
                const auto riffSize = in.readInt64();
                end = riffSize >= 0 && riffSize < size ? 8 + riffSize : size;
                rf64DataSize = in.readInt64();
            }

            const bool audio = aiff ? is (id, "SSND") : is (id, "data");
            const bool copiedWhole = aiff ? is (id, "INST")
                                          : (is (id, "smpl") || is (id, "inst") || is (id, "INST")
                                             || is (id, "cue ") || is (id, "bext"));
            // 0xffffffff is the RF64 marker for a size too large for 32 bits; the real one came
            // from ds64.
            if (audio && rf64 && length == 0xffffffff && rf64DataSize >= 0)
                length = rf64DataSize;

            // An overrunning chunk ends the walk, since nothing can follow it in the file.
            // Comparing with size - body avoids the overflow that body + length could give with a
            // huge 64-bit length.
            if (length > size - body)
                return ! copiedWhole && ! (aiff && is (id, "MARK"));

            // AIFF's MARK chunk: the reader reads as many markers as its
            // count says, past the chunk's end if need be, and keeps six
            // metadata values of each. Every marker takes at least 8 bytes.
            if (aiff && is (id, "MARK"))
            {
                // Ten markers need at least 2 + 80 = 82 bytes.
                const auto markers = (juce::int64) (juce::uint16) in.readShortBigEndian();
                if (length < 2 + markers * 8)
                    return false;
            }

            // Chunks are padded to even lengths: a 5-byte body at 20 puts the next header at 26.
            // The position grows by at least 8 each time, so the loop ends.
            pos = body + length + (length & 1);
        }

        return true;
    }

    std::unique_ptr<juce::AudioFormatReader> createReader (juce::AudioFormatManager& formats,
                                                           std::unique_ptr<juce::InputStream> stream)
    {
        // The check has moved the stream, so it must be rewound before a format looks at it.
        if (stream == nullptr || ! chunksFitTheFile (*stream) || ! stream->setPosition (0))
            return {};
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
        if (reader == nullptr || ! canDecode (*reader))
            return {};
        return reader;
    }

    juce::int64 framesTheFileCanHold (const juce::AudioFormatReader& reader, juce::int64 fileBytes) noexcept
    {
        // A negative claimed length counts as no frames.
        const auto claimed = juce::jmax ((juce::int64) 0, reader.lengthInSamples);
        fileBytes = juce::jmax ((juce::int64) 0, fileBytes);

        if (isUncompressed (reader))
        {
            // Stereo at 24 bits takes 6 bytes a frame, so 600000 bytes hold at most 100000 frames.
            // The lower bounds of 1 keep the divisor from being zero.
            const auto bytesPerFrame = (juce::int64) juce::jmax (1u, reader.numChannels)
                                       * juce::jmax (1, (int) reader.bitsPerSample / 8);
            return juce::jmin (claimed, fileBytes / bytesPerFrame);
        }

        // Dividing the maximum first tells whether the product would overflow, in which case the
        // claimed length alone decides.
        const auto limit = fileBytes > std::numeric_limits<juce::int64>::max() / maxFramesPerCompressedByte
                               ? std::numeric_limits<juce::int64>::max()
                               : fileBytes * maxFramesPerCompressedByte;
        return juce::jmin (claimed, limit);
    }

    bool fitsInAFloatBuffer (int channels, juce::int64 frames) noexcept
    {
        // The buffer takes its sample count as an int, so longer files cannot be asked for.
        if (channels < 0 || frames < 0 || frames > std::numeric_limits<int>::max())
            return false;
        // As the buffer counts: frames rounded up to four, the channel list
        // and some alignment, in 64 bits here. A block larger than half the
        // address space is one no allocator hands out.
        const auto bytes = (juce::int64) channels * ((frames + 3) & ~(juce::int64) 3) * (juce::int64) sizeof (float)
                           + (juce::int64) (channels + 1) * (juce::int64) sizeof (float*) + 64;
        return bytes <= (juce::int64) std::numeric_limits<std::ptrdiff_t>::max();
    }
}
