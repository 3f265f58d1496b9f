/*
 * Builds instrument files in memory, chunk by chunk, and hands them out as a byte block or a file
 * on disk. zone, group and sample each append a zero-filled chunk through addChunk and encode
 * their fields at once, while build adds the type, size and signature last. So bigEndian has to be
 * set before the first of these calls: a later change would turn the chunk words but leave the
 * fields already written in the old order.
 */
#pragma once

#include <JuceHeader.h>

#include <vector>

// Writes small EXS instruments for the tests: an instrument header chunk
// carrying the byte-order signature, then zone, group and sample chunks with
// the fields the importer reads, in either byte order.
struct OBEXSTestWriter
{
    struct Zone
    {
        juce::String name;
        int rootKey = 60, lowKey = 0, highKey = 127;
        int lowVelocity = 1, highVelocity = 127;
        bool velocityRangeOn = false;
        bool pitchFollowsKey = true;
        int fineTuning = 0, coarseTuning = 0, pan = 0, volumeByte = 0;
        bool hasVolumeFloat = false;
        float volumeFloat = 0.0f;
        int sampleStart = 0, sampleEnd = 0;
        bool loopOn = false, equalPower = false;
        int loopStart = 0, loopEnd = 0, loopCrossfade = 0;
        int group = -1, sample = 0;
        int dataSize = -1; // -1: 104, or 128 with the float volume
    };

    struct Group
    {
        juce::String name;
        int volume = 0, pan = 0;
        int predecessor = -1;
        int dataSize = 168;
    };

    struct Sample
    {
        juce::String name;
        juce::String fileName; // empty: only the name is written (a 336-byte chunk)
        int dataSize = -1;     // -1: 336 without a file name, else 592
    };

    bool bigEndian = false;
    std::vector<std::vector<juce::uint8>> chunks;

    OBEXSTestWriter()
    {
        // Has to be the first chunk, since build puts the signature into chunk 0.
        auto& header = addChunk (0, 40, "Instrument");
        (void) header;
    }

    // The reference returned holds only until the next addChunk, which may move the chunks.
    std::vector<juce::uint8>& addChunk (int type, int dataSize, const juce::String& name)
    {
        // A negative size leaves the bare 84 bytes, but chunkSizes keeps it as given for the size
        // word.
        chunks.emplace_back ((size_t) (84 + std::max (0, dataSize)), (juce::uint8) 0);
        auto& c = chunks.back();
        chunkTypes.push_back (type);
        chunkSizes.push_back (dataSize);
        text (c, 20, 64, name);
        return c;
    }

    void zone (const Zone& z)
    {
        // 84 + 104 = 188 bytes hold the fields up to the sample index at 176; the float at 208
        // needs 84 + 128 = 212, and in a shorter chunk it is dropped.
        const int size = z.dataSize >= 0 ? z.dataSize : (z.hasVolumeFloat ? 128 : 104);
        auto& c = addChunk (1, size, z.name);
        // Bit 0x02 is set when the pitch does not follow the key.
        byte (c, 84, (z.pitchFollowsKey ? 0 : 0x02) | (z.velocityRangeOn ? 0x08 : 0));
        byte (c, 85, z.rootKey);
        byte (c, 86, z.fineTuning);
        byte (c, 87, z.pan);
        byte (c, 88, z.volumeByte);
        byte (c, 90, z.lowKey);
        byte (c, 91, z.highKey);
        byte (c, 93, z.lowVelocity);
        byte (c, 94, z.highVelocity);
        int32 (c, 96, z.sampleStart);
        int32 (c, 100, z.sampleEnd);
        int32 (c, 104, z.loopStart);
        int32 (c, 108, z.loopEnd);
        int32 (c, 112, z.loopCrossfade);
        byte (c, 117, (z.loopOn ? 0x01 : 0) | (z.equalPower ? 0x02 : 0));
        byte (c, 164, z.coarseTuning);
        int32 (c, 172, z.group);
        int32 (c, 176, z.sample);
        if (z.hasVolumeFloat)
        {
            juce::uint32 bits;
            std::memcpy (&bits, &z.volumeFloat, 4);
            int32 (c, 208, (int) bits);
        }
    }

    void group (const Group& g)
    {
        auto& c = addChunk (2, g.dataSize, g.name);
        byte (c, 84, g.volume);
        byte (c, 85, g.pan);
        int32 (c, 164, g.predecessor);
    }

    void sample (const Sample& s)
    {
        // With 336 the chunk ends at 420, just where the file name would start, so none is
        // written; 592 adds its 256 bytes.
        const int size = s.dataSize >= 0 ? s.dataSize : (s.fileName.isEmpty() ? 336 : 592);
        auto& c = addChunk (3, size, s.name);
        text (c, 420, 256, s.fileName);
    }

    // The file's bytes; chunk words and sizes are written here, so that a
    // test can set a size that does not match the chunk.
    juce::MemoryBlock build() const
    {
        juce::MemoryOutputStream out;
        for (size_t i = 0; i < chunks.size(); ++i)
        {
            // Works on a copy, so build can be called again after more chunks or a changed size.
            auto c = chunks[i];
            // The type lands in the word's highest byte: a zone gives 00 00 00 01 in
            // little-endian, 01 00 00 00 in big-endian.
            int32 (c, 0, chunkTypes[i] << 24);
            int32 (c, 4, chunkSizes[i]);
            if (i == 0)
                std::memcpy (c.data() + 16, bigEndian ? "SOBT" : "TBOS", 4);
            out.write (c.data(), c.size());
        }
        return out.getMemoryBlock();
    }

    juce::File writeTo (const juce::File& file) const
    {
        file.getParentDirectory().createDirectory();
        const auto bytes = build();
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    // Field writers; offsets past the chunk are ignored.
    void byte (std::vector<juce::uint8>& c, size_t offset, int value) const
    {
        if (offset < c.size())
            c[offset] = (juce::uint8) value;
    }

    void int32 (std::vector<juce::uint8>& c, size_t offset, int value) const
    {
        const auto v = (juce::uint32) value;
        for (size_t i = 0; i < 4; ++i)
            byte (c, offset + i, (int) ((v >> (bigEndian ? 8 * (3 - i) : 8 * i)) & 0xff));
    }

    void text (std::vector<juce::uint8>& c, size_t offset, size_t width, const juce::String& s) const
    {
        const auto* p = s.toRawUTF8();
        // A text that fills the width gets no terminating zero.
        for (size_t i = 0; i < width && p[i] != 0; ++i)
            byte (c, offset + i, (juce::uint8) p[i]);
    }

    // Parallel to chunks, one entry for each.
    std::vector<int> chunkTypes, chunkSizes;
};
