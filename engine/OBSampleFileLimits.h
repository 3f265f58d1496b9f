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

    // Whether the framework's reader decodes the file's sample format. Its
    // WAV and AIFF readers take in 12 or 20 bits and float data of other
    // than 32 bits, then read them as nothing (what the buffer held before
    // plays) or as integers taken for floats (NaN and full-scale noise).
    // They also copy through a buffer of maxFrameBytes: a larger frame (some
    // thousands of channels) never fits, and the read never ends.
    inline constexpr int maxFrameBytes = 480 * 3 * 4;
    bool canDecode (const juce::AudioFormatReader& reader) noexcept;

    // The largest magnitude a float sample file may give: +24 dB over full
    // scale, far above the headroom such files use and far below what makes
    // the engine's gains and effects overflow.
    inline constexpr float maxFloatSample = 16.0f;

    // Float samples as numbers the engine can mix: NaN and infinities read
    // as silence, larger values are held at maxFloatSample.
    void makePlayable (juce::AudioBuffer<float>& buffer, int start, int count) noexcept;

    // Whether the chunks of a WAV (RIFF, RF64) or AIFF (FORM) file that the
    // framework's reader copies whole into memory (smpl, inst, cue, bext;
    // AIFF's INST) lie inside the file. The reader allocates what such a
    // chunk's header claims and walks the entries it claims: a smpl chunk
    // of a 44 KB file claiming 13 MB took half a minute and 2 GB of memory,
    // one claiming 4 GB ends a process that cannot have that much. Audio
    // data may run past the end (a recording cut short). AIFF's MARK chunk
    // must fit the file and hold the markers it counts: the reader reads
    // every marker counted (up to 65535, six metadata values each), which
    // took minutes for a file of half a kilobyte. Other files pass.
    bool chunksFitTheFile (juce::InputStream& in);

    // A reader for a sample file through the given formats, or none when
    // the file's chunks do not fit it or its sample format cannot be
    // decoded (above).
    std::unique_ptr<juce::AudioFormatReader> createReader (juce::AudioFormatManager& formats,
                                                           std::unique_ptr<juce::InputStream> stream);

    // The frames a file of the given size can really hold: uncompressed
    // formats (WAV, AIFF) by their frame size, compressed ones by the bound
    // above; never more than the header claims.
    juce::int64 framesTheFileCanHold (const juce::AudioFormatReader& reader, juce::int64 fileBytes) noexcept;

    // Whether a float buffer of the given channels and frames has a size the
    // framework's buffer can count: it counts in size_t, which in a 32-bit
    // build wraps past 4 GB and would give far less memory than the frames
    // read into it then need. What fits may still not be allocatable.
    bool fitsInAFloatBuffer (int channels, juce::int64 frames) noexcept;
}
