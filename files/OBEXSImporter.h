#pragma once

#include <JuceHeader.h>
#include "files/OBEXSGroup.h"
#include "files/OBEXSSample.h"
#include "files/OBEXSZone.h"
#include "files/OBImportDiagnostics.h"
#include "files/OBImportResult.h"

#include <vector>

// Reads an EXS sampler instrument: a run of chunks, each an 84-byte header
// (type word, data size, name) followed by its data. Zone, group and sample
// chunks become records; every other chunk is skipped. The signature at byte
// 16 gives the byte order of the whole file. After the walk, the groups'
// predecessors are worked out into round-robin chains and each group gets
// its place in its chain. OBImportedPresetBuilder::buildFromEXS turns the
// records into a preset.
//
// The file comes from anywhere: every read is checked against the chunk and
// the file. A chunk that runs past the end of the file is reported and left
// out; a negative size, a zone chunk too short to hold a zone, or a sample
// chunk of a size no version writes ends the walk (reported), and the
// records read before it stay.
class OBEXSImporter
{
public:
    enum class ByteOrder { bigEndian, littleEndian };

    // True when the bytes are well-formed UTF-8: no stray continuation
    // bytes, no sequence cut short, no overlong forms, no surrogate halves
    // and nothing above U+10FFFF (the framework's own check lets overlong
    // forms and surrogate halves through, which takes some Latin-1 names for
    // UTF-8). Names read from instruments are judged by it.
    static bool isWellFormedUTF8 (const juce::uint8* bytes, int length);

    static constexpr int chunkHeaderSize = 84;
    static constexpr int minZoneDataSize = 104;

    // Limits against hostile files; real instruments stay far below them.
    static constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;
    static constexpr size_t maxZones = 65536;
    static constexpr size_t maxGroups = 1024;
    static constexpr size_t maxSamples = 65536;

    // A chunk of the file in memory: reads outside it give nothing.
    class Chunk
    {
    public:
        Chunk (const juce::uint8* fileData, juce::int64 offset, juce::int64 length, ByteOrder order)
            : data (fileData), chunkOffset (offset), chunkLength (length), byteOrder (order) {}

        bool holds (juce::int64 offset, juce::int64 width) const
        {
            return offset >= 0 && width >= 0 && offset + width <= chunkLength;
        }

        // A 32-bit value in the file's byte order; the fallback when the
        // chunk does not hold it.
        juce::int32 int32At (juce::int64 offset, juce::int32 fallback = 0) const;
        float floatAt (juce::int64 offset, float fallback = 0.0f) const;
        juce::uint8 byteAt (juce::int64 offset) const;
        juce::int8 signedByteAt (juce::int64 offset) const { return (juce::int8) byteAt (offset); }

        // A fixed-width text field: its bytes up to the first zero, one
        // character a byte (ISO 8859-1), trailing white space removed; empty
        // when the chunk does not hold the whole field.
        juce::String fixedStringAt (juce::int64 offset, int width) const;

        // A zone's or group's name, which the user sees: read as UTF-8 when
        // its bytes are well-formed UTF-8 and not all ASCII (the encoding
        // most editors write names in), otherwise as fixedStringAt. Sample
        // file names keep fixedStringAt: the sample search tries their other
        // readings itself.
        juce::String fixedNameAt (juce::int64 offset, int width) const;

        juce::int64 getOffset() const { return chunkOffset; }
        juce::int64 getLength() const { return chunkLength; }
        ByteOrder getByteOrder() const { return byteOrder; }

    private:
        const juce::uint8* data;
        juce::int64 chunkOffset, chunkLength;
        ByteOrder byteOrder;
    };

    explicit OBEXSImporter (OBImportDiagnostics* diagnostics = nullptr);

    // Fills the lists from the file. True when the walk reached the end of
    // the file and the sequence chains were worked out. A path that names no
    // readable file, a file too large or one without an EXS signature leaves
    // the lists empty and fails the diagnostics.
    bool readFile (const juce::File& file);

    // The same for a file already in memory.
    bool readData (const void* data, size_t size);

    static OBEXSZone readZone (const Chunk& chunk);
    static OBEXSGroup readGroup (const Chunk& chunk);
    static OBEXSSample readSample (const Chunk& chunk);
    static juce::String readFixedString (const Chunk& chunk, juce::int64 offset, int width)
    {
        return chunk.fixedStringAt (offset, width);
    }

    // Works out the round-robin chains from the groups' predecessors: each
    // chain in playing order, at least two groups long.
    void buildSequenceChains();

    const std::vector<OBEXSZone>& getZones() const { return zones; }
    const std::vector<OBEXSGroup>& getGroups() const { return groups; }
    const std::vector<OBEXSSample>& getSamples() const { return samples; }
    const std::vector<std::vector<juce::int32>>& getSequenceChains() const { return sequenceChains; }

    // Whether a sample chunk's data size is one that the format uses.
    static bool isSampleDataSize (juce::int64 size);

    // Converts one EXS file into a preset: reads it, builds the preset on a
    // fresh OBImportedPresetBuilder, locates the sample files (beside the
    // instrument, in a folder named after it or in "Samples"), converts the
    // loop crossfades at each file's own rate and makes the sample paths
    // relative to the instrument's folder. Reports go to the result's
    // diagnostics (echoed to the standard streams unless asked not to). The
    // conversion fails when the file is not an EXS instrument or yields no
    // sample; sample files that stay missing are reported, not failed.
    static OBImportResult convertFile (const juce::File& file, bool echoToStandardStreams = true);

private:
    bool fail (const juce::String& message);
    void report (const juce::String& line);
    void giveGroupsTheirSequencePositions();

    std::vector<OBEXSZone> zones;
    std::vector<OBEXSGroup> groups;
    std::vector<OBEXSSample> samples;
    std::vector<std::vector<juce::int32>> sequenceChains;
    OBImportDiagnostics* diagnostics = nullptr;

    JUCE_DECLARE_NON_COPYABLE (OBEXSImporter)
};
