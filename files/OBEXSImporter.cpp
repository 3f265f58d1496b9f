/*
 * Reads an EXS instrument from a file or from memory and turns it into a preset. readFile checks
 * size and signature and hands the bytes to readData, which walks the chunks from first to last
 * and collects zones, groups and samples. Once the walk is through, the predecessor links of the
 * groups are worked into sequence chains, and these give each group its place. convertFile runs
 * the whole path and passes the three lists to the preset builder. Problems go to the diagnostics
 * sink, and convertFile looks there, not at the return value, to decide whether to go on.
 */
#include "files/OBEXSImporter.h"
#include "files/OBRegularFile.h"
#include "files/OBImportedPresetBuilder.h"

#include <set>

namespace
{
    // Data sizes above this carry a flag in the first chunk's size word; the
    // flag bit is taken off every size that has it.
    constexpr juce::int32 sizeFlag = 0x8000;

    constexpr int signatureOffset = 16;

    juce::String describe (const juce::File& file)
    {
        return "'" + file.getFullPathName() + "'";
    }

    juce::String describeChunk (const char* kind, juce::int64 offset)
    {
        return juce::String (kind) + " chunk at byte " + juce::String (offset);
    }

    bool readSignature (const juce::uint8* data, size_t size, OBEXSImporter::ByteOrder& order)
    {
        // The four signature bytes must lie inside the data before they are compared.
        if (size < (size_t) signatureOffset + 4)
            return false;

        // The little-endian signatures are the big-endian ones read backwards, so the signature
        // also tells the byte order of every number in the file.
        auto is = [data] (const char* signature) { return std::memcmp (data + signatureOffset, signature, 4) == 0; };
        if (is ("SOBT") || is ("SOBJ"))
            order = OBEXSImporter::ByteOrder::bigEndian;
        else if (is ("TBOS") || is ("JBOS"))
            order = OBEXSImporter::ByteOrder::littleEndian;
        else
            return false;

        return true;
    }

    juce::int32 int32In (const juce::uint8* p, OBEXSImporter::ByteOrder order)
    {
        const auto bits = order == OBEXSImporter::ByteOrder::bigEndian ? juce::ByteOrder::bigEndianInt (p)
                                                                       : juce::ByteOrder::littleEndianInt (p);
        return (juce::int32) bits;
    }
}

//==============================================================================
juce::int32 OBEXSImporter::Chunk::int32At (juce::int64 offset, juce::int32 fallback) const
{
    // A field that does not lie wholly inside the chunk reads as the fallback, so callers can read
    // short chunks without testing each field.
    return holds (offset, 4) ? int32In (data + chunkOffset + offset, byteOrder) : fallback;
}

float OBEXSImporter::Chunk::floatAt (juce::int64 offset, float fallback) const
{
    if (! holds (offset, 4))
        return fallback;

    // The byte order is settled on the integer; memcpy then takes its bits over as a float without
    // converting the value.
    const auto bits = (juce::uint32) int32In (data + chunkOffset + offset, byteOrder);
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

juce::uint8 OBEXSImporter::Chunk::byteAt (juce::int64 offset) const
{
    return holds (offset, 1) ? data[chunkOffset + offset] : (juce::uint8) 0;
}

juce::String OBEXSImporter::Chunk::fixedStringAt (juce::int64 offset, int width) const
{
    if (width <= 0 || ! holds (offset, width))
        return {};

    juce::String text;
    // A byte from 0x80 up becomes a character of two UTF-8 bytes, hence twice the width.
    text.preallocateBytes ((size_t) width * 2);
    for (int i = 0; i < width; ++i)
    {
        const auto c = data[chunkOffset + offset + i];
        if (c == 0)
            break;
        // Each byte is taken as the character with that code, so 0xe9 becomes U+00E9 and no byte
        // is refused.
        text += juce::String::charToString ((juce::juce_wchar) c);
    }
    return text.trimEnd();
}

// Decodes each sequence by hand and accepts the bytes only when all of them form valid UTF-8;
// fixedNameAt uses this to tell UTF-8 names from single-byte ones. An empty range is well formed.
bool OBEXSImporter::isWellFormedUTF8 (const juce::uint8* bytes, int length)
{
    for (int i = 0; i < length;)
    {
        const auto lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        int extra;
        juce::uint32 code, lowest;
        // 0xc0 and 0xc1 could only begin overlong forms, and leads from 0xf5 up would pass
        // 0x10ffff, so both fall through to the refusal.
        if (lead >= 0xc2 && lead < 0xe0)      { extra = 1; code = lead & 0x1fu; lowest = 0x80; }
        else if (lead >= 0xe0 && lead < 0xf0) { extra = 2; code = lead & 0x0fu; lowest = 0x800; }
        else if (lead >= 0xf0 && lead < 0xf5) { extra = 3; code = lead & 0x07u; lowest = 0x10000; }
        else                                  return false;

        // A sequence cut off by the end is refused before its missing bytes are read.
        if (i + extra >= length)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const auto next = bytes[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            // Each following byte adds six bits: 0xc3 0xa9 gives 3, then 3 * 64 + 41 = 233, which
            // is U+00E9.
            code = (code << 6) | (next & 0x3fu);
        }

        // Refuses overlong forms, such as 0xe0 0x80 0x80 with code 0 below 0x800, as well as codes
        // past the Unicode range and surrogates.
        if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;

        i += extra + 1;
    }

    return true;
}

juce::String OBEXSImporter::Chunk::fixedNameAt (juce::int64 offset, int width) const
{
    if (width <= 0 || ! holds (offset, width))
        return {};

    const auto* bytes = data + chunkOffset + offset;
    int length = 0;
    bool hasHighBytes = false;
    // The name ends at the first zero byte or at the full width, as a name that fills its field
    // has no terminator.
    for (; length < width && bytes[length] != 0; ++length)
        hasHighBytes = hasHighBytes || bytes[length] >= 0x80;

    if (hasHighBytes && isWellFormedUTF8 (bytes, length))
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), length).trimEnd();

    // Plain ASCII reads the same either way; bytes that are not valid UTF-8, such as a lone 0xe9,
    // are read one character per byte.
    return fixedStringAt (offset, width);
}

//==============================================================================
OBEXSImporter::OBEXSImporter (OBImportDiagnostics* sink)
    : diagnostics (sink)
{
}

void OBEXSImporter::report (const juce::String& line)
{
    OBImportDiagnostics::write (diagnostics, OBImportDiagnostics::Stream::error, line);
}

// Returns false in every case, so that a reader can report and leave in one statement.
bool OBEXSImporter::fail (const juce::String& message)
{
    if (diagnostics != nullptr)
        diagnostics->fail (message);
    else
        report (message);
    return false;
}

bool OBEXSImporter::isSampleDataSize (juce::int64 size)
{
    return size == 336 || size == 592 || size == 600 || size == 1624;
}

bool OBEXSImporter::readFile (const juce::File& file)
{
    // A FIFO, a device or a socket reads like a missing file.
    auto opened = OBRegularFile::openStream (file);
    // Both tests come before the stream is used; an empty path gets the same message as a missing
    // file.
    if (file.getFullPathName().isEmpty() || opened == nullptr)
        return fail ("ERROR: Unable to read the EXS file " + describe (file) + ": it does not exist or is not a file.");

    auto& stream = *opened;

    // Read at most one byte past the limit, so that a file that grows while
    // it is read cannot take more.
    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes, maxFileBytes + 1);
    if ((juce::int64) bytes.getSize() > maxFileBytes)
        return fail ("ERROR: The EXS file " + describe (file) + " is larger than "
                     + juce::String (maxFileBytes / (1024 * 1024)) + " MB and is not read.");

    // Cleared before the signature test, so a file that is no EXS instrument leaves nothing of an
    // earlier one behind.
    zones.clear();
    groups.clear();
    samples.clear();
    sequenceChains.clear();

    ByteOrder order;
    // readData tests the signature again for callers that pass bytes directly; testing it here
    // lets the message name the file.
    if (! readSignature (static_cast<const juce::uint8*> (bytes.getData()), bytes.getSize(), order))
        return fail ("ERROR: The file " + describe (file) + " is not an EXS instrument (no EXS signature at byte 16).");

    return readData (bytes.getData(), bytes.getSize());
}

bool OBEXSImporter::readData (const void* rawData, size_t size)
{
    zones.clear();
    groups.clear();
    samples.clear();
    sequenceChains.clear();

    const auto* data = static_cast<const juce::uint8*> (rawData);
    const auto fileLength = (juce::int64) size;

    ByteOrder order;
    if (data == nullptr || ! readSignature (data, size, order))
        return fail ("ERROR: The data is not an EXS instrument (no EXS signature at byte 16).");

    // Decided once, from the size word of the first chunk, and then applied to the whole file.
    const bool sizesFlagged = Chunk (data, 0, fileLength, order).int32At (4) > sizeFlag;

    bool reportedZoneLimit = false, reportedGroupLimit = false, reportedSampleLimit = false;
    // The flag passed in keeps this to one warning for each kind, however many chunks are over the
    // limit.
    auto noteLimit = [this] (bool& reported, const char* what, size_t limit)
    {
        if (! reported)
            report ("WARNING: The instrument holds more than " + juce::String ((juce::int64) limit) + " " + what
                    + "; the rest are left out.");
        reported = true;
    };

    for (juce::int64 offset = 0; fileLength > chunkHeaderSize && offset + chunkHeaderSize < fileLength;)
    {
        // This view covers the header alone; the chunk's own view is made only after its size has
        // been checked against the file.
        const Chunk header (data, offset, chunkHeaderSize, order);
        const auto word = (juce::uint32) header.int32At (0);
        auto dataSize = header.int32At (4);
        // A stored 33104 becomes 33104 - 32768 = 336.
        if (sizesFlagged && dataSize > sizeFlag)
            dataSize -= sizeFlag;

        // The type is the low half of the word's top byte: 0x03000000 gives 3, a sample.
        const auto type = (int) ((word >> 24) & 0x0f);
        const char* kind = type == 1 ? "zone" : type == 2 ? "group" : type == 3 ? "sample" : "other";

        // A negative size gives no place for the next chunk, so the walk cannot go on. What was
        // read so far stays in the lists, but no sequence chains are built.
        if (dataSize < 0)
        {
            report ("ERROR: The " + describeChunk (kind, offset) + " gives a negative size ("
                    + juce::String (dataSize) + "); the rest of the file is not read.");
            return false;
        }

        // Summed in 64 bits, since a size near the 32-bit limit would overflow once the header is
        // added.
        const auto chunkLength = (juce::int64) chunkHeaderSize + dataSize;
        if (offset + chunkLength > fileLength)
        {
            report ("WARNING: The " + describeChunk (kind, offset) + " claims " + juce::String (dataSize)
                    + " data bytes, but the file ends " + juce::String (fileLength - offset - chunkHeaderSize)
                    + " bytes after its header; the chunk is left out.");
            // Leaves the loop rather than the method, so the chunks before the cut are kept and
            // their sequences still built.
            break;
        }

        const Chunk chunk (data, offset, chunkLength, order);

        if (type == 1)
        {
            // Checked before the limit on zones, so a short zone chunk ends the reading even when
            // further zones would be left out.
            if (dataSize < minZoneDataSize)
            {
                report ("ERROR: The " + describeChunk (kind, offset) + " holds " + juce::String (dataSize)
                        + " data bytes, fewer than a zone needs (" + juce::String (minZoneDataSize)
                        + "); the rest of the file is not read.");
                return false;
            }

            if (zones.size() < maxZones)
                zones.push_back (readZone (chunk));
            else
                noteLimit (reportedZoneLimit, "zones", maxZones);
        }
        else if (type == 2)
        {
            if (groups.size() < maxGroups)
            {
                // Bytes 164 to 167 hold the predecessor. A shorter group is still added, because
                // zones name groups by index and dropping one would shift those after it.
                if (! chunk.holds (164, 4))
                    report ("WARNING: The " + describeChunk (kind, offset) + " holds only " + juce::String (dataSize)
                            + " data bytes; the group's missing fields read as none.");
                groups.push_back (readGroup (chunk));
            }
            else
            {
                noteLimit (reportedGroupLimit, "groups", maxGroups);
            }
        }
        else if (type == 3)
        {
            if (! isSampleDataSize (dataSize))
            {
                report ("ERROR: The " + describeChunk (kind, offset) + " holds " + juce::String (dataSize)
                        + " data bytes, not a sample chunk's size (336, 592, 600 or 1624); the rest of the file is not read.");
                return false;
            }

            if (samples.size() < maxSamples)
                samples.push_back (readSample (chunk));
            else
                noteLimit (reportedSampleLimit, "samples", maxSamples);
        }

        // Chunks of other types are passed over here too. The size is not negative, so each round
        // moves on by at least a header.
        offset += chunkLength;

        if (offset < fileLength && offset + chunkHeaderSize > fileLength)
            report ("WARNING: The file ends inside the chunk header at byte " + juce::String (offset)
                    + "; the last " + juce::String (fileLength - offset) + " bytes are left out.");
    }

    // The positions are read off the chains, so the chains must be built first.
    buildSequenceChains();
    giveGroupsTheirSequencePositions();
    return true;
}

//==============================================================================
OBEXSZone OBEXSImporter::readZone (const Chunk& chunk)
{
    OBEXSZone zone;
    zone.name = chunk.fixedNameAt (20, 64);

    const auto options = chunk.byteAt (84);
    // This bit switches key following off, so a clear bit means that the pitch follows the key.
    zone.pitchFollowsKey = (options & 0x02) == 0;
    zone.velocityRangeOn = (options & 0x08) != 0;

    zone.rootKey = chunk.signedByteAt (85);
    zone.fineTuningCents = chunk.signedByteAt (86);
    zone.pan = chunk.signedByteAt (87);
    zone.volumeDecibels = (float) chunk.signedByteAt (88);
    zone.lowKey = chunk.signedByteAt (90);
    zone.highKey = chunk.signedByteAt (91);
    zone.lowVelocity = chunk.signedByteAt (93);
    zone.highVelocity = chunk.signedByteAt (94);

    zone.sampleStart = chunk.int32At (96);
    zone.sampleEnd = chunk.int32At (100);
    zone.loopStart = chunk.int32At (104);
    zone.loopEnd = chunk.int32At (108);
    zone.loopCrossfadeMilliseconds = chunk.int32At (112);

    const auto loopOptions = chunk.byteAt (117);
    zone.loopOn = (loopOptions & 0x01) != 0;
    zone.equalPowerCrossfade = (loopOptions & 0x02) != 0;

    zone.coarseTuningSemitones = chunk.signedByteAt (164);
    // The fallback is -1 because 0 would name the first group or sample.
    zone.groupIndex = chunk.int32At (172, -1);
    zone.sampleIndex = chunk.int32At (176, -1);

    // Newer zones keep the volume as a float; a chunk that stops inside the
    // float keeps the byte.
    if (chunk.holds (208, 4))
    {
        const auto volume = chunk.floatAt (208);
        if (std::isfinite (volume))
            zone.volumeDecibels = volume;
    }

    return zone;
}

OBEXSGroup OBEXSImporter::readGroup (const Chunk& chunk)
{
    OBEXSGroup group;
    group.name = chunk.fixedNameAt (20, 64);
    group.volumeDecibels = chunk.signedByteAt (84);
    group.pan = chunk.signedByteAt (85);
    group.sequencePredecessor = chunk.int32At (164, -1);
    return group;
}

OBEXSSample OBEXSImporter::readSample (const Chunk& chunk)
{
    OBEXSSample sample;
    sample.name = chunk.fixedStringAt (20, 64);
    // A chunk that does not reach past byte 420 has no file name field, and the sample's name
    // stands in for it.
    sample.fileName = chunk.getLength() > 420 ? chunk.fixedStringAt (420, 256) : sample.name;
    return sample;
}

//==============================================================================
void OBEXSImporter::buildSequenceChains()
{
    // Links groups into chains ordered from first to last. With predecessors -1, 0 and 1, the walk
    // from group 0 goes forward to 2 and back again, which gives the chain 0, 1, 2.
    sequenceChains.clear();

    const auto numGroups = (juce::int32) groups.size();
    auto isGroup = [numGroups] (juce::int32 index) { return index >= 0 && index < numGroups; };

    // The lowest group that follows each group (-1: none follows it).
    std::vector<juce::int32> firstFollower ((size_t) numGroups, -1);
    // Counts down so that the lowest follower is written last and stays: if 3 and 5 both follow 1,
    // the entry for 1 ends as 3. A group that names itself is not its own follower.
    for (juce::int32 k = numGroups; --k >= 0;)
    {
        const auto predecessor = groups[(size_t) k].sequencePredecessor;
        if (isGroup (predecessor) && predecessor != k)
            firstFollower[(size_t) predecessor] = k;
    }

    std::vector<bool> held ((size_t) numGroups, false);

    for (juce::int32 i = 0; i < numGroups; ++i)
    {
        // A group already in a chain starts no new walk, but it can still join another chain: if 1
        // and 2 both follow 0, the chains are 0, 1 and 0, 2.
        if (held[(size_t) i])
            continue;

        // Forward to the end of the sequence that i belongs to; a cycle
        // stops the walk where it closes.
        auto current = i;
        std::vector<bool> visited ((size_t) numGroups, false);
        while (! visited[(size_t) current] && firstFollower[(size_t) current] >= 0)
        {
            visited[(size_t) current] = true;
            current = firstFollower[(size_t) current];
        }

        // Back to its start. A predecessor that names no group leads to
        // group 0 (an index with no group has no predecessor of its own).
        std::vector<juce::int32> chain;
        std::set<juce::int32> inChain;
        // The set ends the walk when a cycle comes round: if 0 and 1 name each other, starting
        // from 0 gives the chain 1, 0.
        while (current != -1 && inChain.count (current) == 0)
        {
            chain.insert (chain.begin(), current);
            inChain.insert (current);
            // With three groups, where group 2 names 7 and group 0 names none, the chain is 0, 7,
            // 2. A chain can therefore hold an index without a group, which its users must test
            // for.
            current = isGroup (current) ? groups[(size_t) current].sequencePredecessor : 0;
        }

        // A group alone is no sequence and keeps position 0.
        if (chain.size() > 1)
        {
            for (auto index : chain)
                if (isGroup (index))
                    held[(size_t) index] = true;
            sequenceChains.push_back (std::move (chain));
        }
    }
}

void OBEXSImporter::giveGroupsTheirSequencePositions()
{
    for (auto& group : groups)
        group.sequencePosition = 0;

    // Places count from 1, and an index without a group still takes up a place: in 0, 7, 2 group 2
    // gets 3. A group in several chains keeps its place from the last of them.
    for (const auto& chain : sequenceChains)
        for (size_t place = 0; place < chain.size(); ++place)
            if (chain[place] >= 0 && (size_t) chain[place] < groups.size())
                groups[(size_t) chain[place]].sequencePosition = (juce::int32) place + 1;
}

//==============================================================================
OBImportResult OBEXSImporter::convertFile (const juce::File& file, bool echoToStandardStreams)
{
    OBImportResult result;
    result.sourceFile = file;
    result.sampleFolder = file.getParentDirectory();
    result.diagnostics.setEchoToStandardStreams (echoToStandardStreams);

    OBEXSImporter importer (&result.diagnostics);
    importer.readFile (file);
    // Errors that were only reported do not by themselves end the import here, so the chunks read
    // before them can still make a preset.
    if (result.diagnostics.hasFailed())
        return result;

    OBImportedPresetBuilder builder (&result.diagnostics);
    builder.buildFromEXS (importer.getZones(), importer.getGroups(), importer.getSamples());

    const auto folder = file.getParentDirectory();
    builder.relocateSamplePaths (folder, file.getFileNameWithoutExtension());
    builder.convertLoopCrossfades();
    builder.makeSamplePathsRelative (folder);

    result.preset = builder.getPresetTree();
    result.numSamples = OBImportedPresetBuilder::countSamples (result.preset);

    // A file can be read without error and still give no samples; that counts as a failed import,
    // and the result is returned with its diagnostics.
    if (result.numSamples == 0)
        result.diagnostics.fail ("ERROR: The EXS file " + describe (file) + " holds no zone that could be imported.");

    return result;
}
