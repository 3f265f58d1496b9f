#include <gtest/gtest.h>
#include <list>
#include <vector>
#include <zip.h>
#include "files/OBLibraryManager.h"
#include "model/OBPathHelpers.h"
#include "support/OBScratchFolder.h"
#include "OBZipTestWriter.h"

// Archives written here with libzip (which writes zip64 records wherever
// the 16-bit and 32-bit fields of plain zip do not reach) and by hand.
namespace
{
    struct ZipWriter
    {
        explicit ZipWriter (const juce::File& f)
        {
            f.deleteFile();
            int error = 0;
            zip = zip_open (f.getFullPathName().toRawUTF8(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        }

        bool add (const juce::String& name, const void* data, size_t size)
        {
            // The buffer is read when the archive is closed: keep a copy.
            kept.emplace_back (static_cast<const char*> (data), static_cast<const char*> (data) + size);
            auto* source = zip_source_buffer (zip, kept.back().data(), kept.back().size(), 0);
            return source != nullptr && zip_file_add (zip, name.toRawUTF8(), source, ZIP_FL_ENC_UTF_8) >= 0;
        }

        bool close()
        {
            const bool ok = zip != nullptr && zip_close (zip) == 0;
            zip = nullptr;
            return ok;
        }

        zip_t* zip = nullptr;
        std::list<std::vector<char>> kept;
    };

    int countFiles (const juce::File& folder)
    {
        int n = 0;
        for (const auto& e : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
            n += e.getFile().existsAsFile() ? 1 : 0;
        return n;
    }

}

// More entries than the 16-bit count of plain zip holds: every one is
// unpacked (an archive the framework's reader would cut to 4,464 entries).
TEST (OBArchiveLimits, SeventyThousandEntriesAllUnpack)
{
    OBScratchFolder scratch;
    const auto archive = scratch.file ("many.oblibrary");
    constexpr int numEntries = 70000;
    {
        ZipWriter zip (archive);
        ASSERT_NE (zip.zip, nullptr);
        ASSERT_TRUE (zip.add ("Many/a.obpreset", "<Ombrellophone/>", 16));
        for (int i = 1; i < numEntries; ++i)
        {
            const auto text = juce::String (i);
            ASSERT_TRUE (zip.add ("Many/" + juce::String (i / 1000) + "/" + text + ".txt", text.toRawUTF8(), text.getNumBytesAsUTF8()));
        }
        ASSERT_TRUE (zip.close());
    }

    const auto folder = OBLibraryManager::unzipLibraryToTempDir (juce::URL (archive));
    ASSERT_NE (folder, juce::File());
    EXPECT_EQ (countFiles (folder), numEntries);
    EXPECT_EQ (folder.getChildFile ("69/69999.txt").loadFileAsString(), "69999");
    folder.deleteRecursively();
}

// A bomb: an entry claiming a thousand times its packed size is refused when
// the archive would unpack to a gigabyte or more, before anything is
// written; below a gigabyte it unpacks. Too little free space refuses too.
TEST (OBArchiveLimits, BombsAndFullDisksAreRefusedBeforeUnpacking)
{
    OBScratchFolder scratch;
    const auto before = OBZipTestWriter::unpackFolders();

    // Declared sizes only: 1.5 GB from 1,000 bytes (deflate data that does
    // not hold it), beside an ordinary entry.
    OBZipTestWriter::Entry bomb { "Bomb/zeros.wav", juce::MemoryBlock (1000, true) };
    bomb.method = 8;
    bomb.declaredSize = (juce::int64) 1500 << 20;
    OBZipTestWriter declared;
    declared.file ("Bomb/a.obpreset", "<Ombrellophone/>").add (bomb);
    ASSERT_TRUE (declared.writeTo (scratch.file ("bomb.zip")));
    EXPECT_EQ (OBLibraryManager::unzipLibraryToTempDir (juce::URL (scratch.file ("bomb.zip")), [] (const juce::File&) { return (juce::int64) 1 << 50; }),
               juce::File());

    // A real one below a gigabyte: 20 MB of zeros deflate more than 1,000 times.
    std::vector<char> zeros ((size_t) 20 << 20, 0);
    {
        ZipWriter zip (scratch.file ("small-bomb.zip"));
        ASSERT_TRUE (zip.add ("Zeros/a.obpreset", "<Ombrellophone/>", 16));
        ASSERT_TRUE (zip.add ("Zeros/zeros.raw", zeros.data(), zeros.size()));
        ASSERT_TRUE (zip.close());
    }
    ASSERT_LT (scratch.file ("small-bomb.zip").getSize(), (juce::int64) zeros.size() / 1000);
    const auto unpacked = OBLibraryManager::unzipLibraryToTempDir (juce::URL (scratch.file ("small-bomb.zip")));
    ASSERT_NE (unpacked, juce::File());
    EXPECT_EQ (unpacked.getChildFile ("zeros.raw").getSize(), (juce::int64) zeros.size());
    unpacked.deleteRecursively();

    // Not enough free space for it, by an injected reader of free space.
    const auto full = [] (const juce::File&) { return (juce::int64) 30 << 20; };
    EXPECT_EQ (OBLibraryManager::unzipLibraryToTempDir (juce::URL (scratch.file ("small-bomb.zip")), full), juce::File());

    EXPECT_EQ (OBZipTestWriter::unpackFolders(), before);
}
