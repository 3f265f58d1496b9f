#include <gtest/gtest.h>
#include <sys/stat.h>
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

    // The store's installer, which unpacks into a folder of its own, keeps
    // the same limits and writes nothing when it refuses.
    const auto target = scratch.makeFolder ("store-target");
    const auto plenty = [] (const juce::File&) { return (juce::int64) 1 << 50; };
    EXPECT_FALSE (OBLibraryManager::extractArchiveInto (scratch.file ("bomb.zip"), target, plenty));
    EXPECT_FALSE (OBLibraryManager::extractArchiveInto (scratch.file ("small-bomb.zip"), target, full));
    EXPECT_EQ (target.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_TRUE (OBLibraryManager::extractArchiveInto (scratch.file ("small-bomb.zip"), target, plenty));
    EXPECT_EQ (target.getChildFile ("Zeros/zeros.raw").getSize(), (juce::int64) zeros.size());

    EXPECT_EQ (OBZipTestWriter::unpackFolders(), before);
}

// An entry whose zip64 record says it unpacks to 5 GiB, from 6 MB of deflate
// data: its size is read whole (cut to 32 bits it would be 1 GiB and fit
// the free space below), the free space refuses it, and with room enough it
// is streamed until the archive runs out, which fails it. Nothing stays.
TEST (OBArchiveLimits, EntryAboveFourGigabytes)
{
    OBScratchFolder scratch;
    const auto before = OBZipTestWriter::unpackFolders();

    juce::MemoryBlock noise ((size_t) 6 << 20);
    juce::Random random (52);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    juce::MemoryOutputStream deflated;
    {
        juce::GZIPCompressorOutputStream zipper (deflated, 1, juce::GZIPCompressorOutputStream::windowBitsRaw);
        zipper.write (noise.getData(), noise.getSize());
    }

    OBZipTestWriter::Entry huge { "Huge/huge.wav", deflated.getMemoryBlock() };
    huge.method = 8;
    huge.declaredSize = (juce::int64) 5 << 30;
    OBZipTestWriter writer;
    writer.file ("Huge/a.obpreset", "<Ombrellophone/>").add (huge);
    const auto archive = scratch.file ("huge.oblibrary");
    ASSERT_TRUE (writer.writeTo (archive));
    ASSERT_LT (archive.getSize(), (juce::int64) 8 << 20);

    struct Case { juce::int64 freeBytes; const char* message; };
    const Case cases[] = {
        { ((juce::int64) 9 << 29), "Not enough free space to unpack" },   // 4.5 GiB
        { (juce::int64) 1 << 50, "could not be read whole" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        OBLibraryManager::Work work;
        work.freeSpace = [&c] (const juce::File&) { return c.freeBytes; };
        EXPECT_EQ (OBLibraryManager::unzipLibraryToTempDir (juce::URL (archive), work), juce::File());
        EXPECT_TRUE (work.error.contains (c.message)) << work.error;
        EXPECT_EQ (OBZipTestWriter::unpackFolders(), before);
    }
}

// Copies into the sample-library folder are checked against its free space
// before anything is written; special files in a library folder are
// skipped, never opened (a FIFO would block the copy for ever).
TEST (OBArchiveLimits, CopiesCheckTheFreeSpaceAndSkipSpecialFiles)
{
    OBScratchFolder scratch;
    scratch.write ("Source/a.obpreset", "<Ombrellophone/>");
    juce::MemoryBlock block ((size_t) 1 << 20, true);
    ASSERT_TRUE (scratch.file ("Source/sample.raw").replaceWithData (block.getData(), block.getSize()));
    ASSERT_EQ (::mkfifo (scratch.file ("Source/pipe").getFullPathName().toRawUTF8(), 0600), 0);

    OBLibraryManager::Work full;
    full.freeSpace = [] (const juce::File&) { return (juce::int64) 32 << 20; };   // below the margin
    EXPECT_FALSE (OBLibraryManager::copyDirectory (scratch.file ("Source"), scratch.file ("Full"), full));
    EXPECT_TRUE (full.error.startsWith ("Not enough free space to copy")) << full.error;
    EXPECT_FALSE (scratch.file ("Full").exists());

    double lastProgress = 0.0;
    OBLibraryManager::Work roomy;
    roomy.freeSpace = [] (const juce::File&) { return (juce::int64) 1 << 40; };
    roomy.progress = [&lastProgress] (double f) { lastProgress = f; };
    EXPECT_TRUE (OBLibraryManager::copyDirectory (scratch.file ("Source"), scratch.file ("Copy"), roomy));
    EXPECT_EQ (scratch.file ("Copy/sample.raw").getSize(), (juce::int64) block.getSize());
    EXPECT_FALSE (scratch.file ("Copy/pipe").exists());
    EXPECT_DOUBLE_EQ (lastProgress, 1.0);

    // A stop request ends the copy and removes the copy it began.
    OBLibraryManager::Work stopped;
    stopped.shouldStop = [] { return true; };
    EXPECT_FALSE (OBLibraryManager::copyDirectory (scratch.file ("Source"), scratch.file ("Stopped"), stopped));
    EXPECT_FALSE (scratch.file ("Stopped").exists());
}
