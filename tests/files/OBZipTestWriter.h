#pragma once

#include <JuceHeader.h>
#include "model/OBPathHelpers.h"

// A minimal zip writer for tests: stored (uncompressed) entries with any name,
// including names the framework's builder would never write (absolute paths,
// "..", drive letters), link entries (Unix mode in the external attributes),
// entries whose data does not match their header, and declared sizes of 4 GiB
// and more (written in zip64 records).
struct OBZipTestWriter
{
    // The "temp_" folders that unpacking makes in the temporary folder, sorted.
    static juce::StringArray unpackFolders()
    {
        juce::StringArray names;
        for (const auto& f : getTempFolder().findChildFiles (juce::File::findDirectories, false, "temp_*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    struct Entry
    {
        juce::String name;
        juce::MemoryBlock data;
        bool isLink = false;
        int method = 0;                  // 0 stored, 8 deflated (the data is written as given)
        juce::int64 declaredSize = -1;   // -1: the data's size
        juce::MemoryBlock rawName;       // not empty: the name's bytes as they stand (any bytes)
        bool utf8Flag = false;           // the flag telling that the name is UTF-8 (else it is code page 437)
    };

    juce::Array<Entry> entries;

    OBZipTestWriter& file (const juce::String& name, const juce::String& text)
    {
        entries.add ({ name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()) });
        return *this;
    }

    OBZipTestWriter& folder (const juce::String& name)
    {
        entries.add ({ name.endsWithChar ('/') ? name : name + "/", {} });
        return *this;
    }

    OBZipTestWriter& link (const juce::String& name, const juce::String& target)
    {
        Entry e { name, juce::MemoryBlock (target.toRawUTF8(), target.getNumBytesAsUTF8()) };
        e.isLink = true;
        entries.add (e);
        return *this;
    }

    OBZipTestWriter& add (const Entry& e)
    {
        entries.add (e);
        return *this;
    }

    static juce::uint32 crc32 (const void* data, size_t size)
    {
        juce::uint32 crc = 0xffffffffu;
        auto* bytes = static_cast<const juce::uint8*> (data);
        for (size_t i = 0; i < size; ++i)
        {
            crc ^= bytes[i];
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    }

    bool writeTo (const juce::File& target) const
    {
        juce::MemoryOutputStream out, central;
        for (const auto& e : entries)
        {
            const auto offset = (juce::uint32) out.getPosition();
            const auto crc = crc32 (e.data.getData(), e.data.getSize());
            const auto size = (juce::uint32) e.data.getSize();
            const bool zip64 = e.declaredSize >= 0xffffffffLL;
            const auto declared = zip64 ? 0xffffffffu : (e.declaredSize >= 0 ? (juce::uint32) e.declaredSize : size);

            // zip64: the local header's record holds both sizes, the
            // central one only the size that does not fit.
            juce::MemoryOutputStream localExtra, centralExtra;
            if (zip64)
            {
                localExtra.writeShort (1); localExtra.writeShort (16);
                localExtra.writeInt64 (e.declaredSize); localExtra.writeInt64 ((juce::int64) size);
                centralExtra.writeShort (1); centralExtra.writeShort (8);
                centralExtra.writeInt64 (e.declaredSize);
            }
            const auto name = e.rawName.isEmpty() ? juce::MemoryBlock (e.name.toRawUTF8(), e.name.getNumBytesAsUTF8())
                                                  : e.rawName;
            const auto nameBytes = name.getSize();
            const short flags = e.utf8Flag ? 0x800 : 0;

            out.writeInt (0x04034b50); out.writeShort (20); out.writeShort (flags); out.writeShort ((short) e.method);
            out.writeShort (0); out.writeShort (0x21); out.writeInt ((int) crc);
            out.writeInt (zip64 ? (int) 0xffffffffu : (int) size); out.writeInt ((int) declared);
            out.writeShort ((short) nameBytes); out.writeShort ((short) localExtra.getDataSize());
            out.write (name.getData(), nameBytes);
            out << localExtra.getMemoryBlock();
            out.write (e.data.getData(), e.data.getSize());

            const juce::uint32 mode = e.isLink ? 0120777u : (e.name.endsWithChar ('/') ? 040755u : 0100644u);
            central.writeInt (0x02014b50); central.writeShort ((3 << 8) | 20); central.writeShort (20);
            central.writeShort (flags); central.writeShort ((short) e.method); central.writeShort (0); central.writeShort (0x21);
            central.writeInt ((int) crc); central.writeInt ((int) size); central.writeInt ((int) declared);
            central.writeShort ((short) nameBytes); central.writeShort ((short) centralExtra.getDataSize()); central.writeShort (0);
            central.writeShort (0); central.writeShort (0); central.writeInt ((int) (mode << 16));
            central.writeInt ((int) offset);
            central.write (name.getData(), nameBytes);
            central << centralExtra.getMemoryBlock();
        }

        const auto centralOffset = (juce::uint32) out.getPosition();
        out << central.getMemoryBlock();
        out.writeInt (0x06054b50); out.writeShort (0); out.writeShort (0);
        out.writeShort ((short) entries.size()); out.writeShort ((short) entries.size());
        out.writeInt ((int) central.getDataSize()); out.writeInt ((int) centralOffset); out.writeShort (0);
        return target.replaceWithData (out.getData(), out.getDataSize());
    }
};
