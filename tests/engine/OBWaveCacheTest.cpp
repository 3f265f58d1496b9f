#include <gtest/gtest.h>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>
#include "engine/LoadingError.h"
#include "engine/OBMessageThreadWork.h"
#include "support/OBAddressSpaceLimit.h"
#include "support/OBEngineTestSupport.h"
#include "support/OBTestSamples.h"

// The framework's own step of its message loop (what a running program does
// between events); the tests have no dispatch loop of their own.
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

using namespace OBTestSamples;
namespace ids = OBIdentifiers;

namespace
{
    struct OBWaveCacheTest : public ::testing::Test
    {
        void SetUp() override
        {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            folder = makeFolder (juce::String (info->test_suite_name()) + "_" + info->name());
            folders.setPresetFolder (folder);
            folders.setStateTree (root);
        }

        juce::File folder;
        juce::ValueTree root { juce::Identifier ("Ombrellophone") };
        OBSampleFolders folders;
        OBWaveCache cache { folders };
    };

    juce::AudioBuffer<float> readAll (OBWaveCacheFile& f, int channels, int frames, juce::int64 from = 0)
    {
        juce::AudioBuffer<float> b (channels, frames);
        b.clear();
        f.readSamples (b, 0, frames, from);
        return b;
    }
}

TEST_F (OBWaveCacheTest, ReadsFormatChannelsRateLengthAndLoopPoints)
{
    struct Case { const char* name; Format format; Spec spec; int loopStart, loopEnd; };
    const Case cases[] = {
        { "mono.wav",         Format::wav,  { 1, 44100.0, 1000, -1, -1, 16 },     0,   0 },
        { "stereo_loop.wav",  Format::wav,  { 2, 48000.0, 2000, 100, 599, 24 },   100, 599 },
        { "mono_loop.aiff",   Format::aiff, { 1, 22050.0, 1500, 200, 799, 16 },   200, 799 },
        { "stereo.aif",       Format::aiff, { 2, 44100.0, 900, -1, -1, 24 },      0,   0 },
        { "mono.flac",        Format::flac, { 1, 44100.0, 1200, -1, -1, 16 },     0,   0 },
        { "stereo.flac",      Format::flac, { 2, 96000.0, 3000, -1, -1, 24 },     0,   0 },
        { "float.wav",        Format::wav,  { 2, 44100.0, 500, 10, 400, 32 },     10,  400 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (write (folder.getChildFile (c.name), c.format, c.spec).existsAsFile());

        auto file = cache.getOrCreate (c.name);
        ASSERT_TRUE (file->open());
        EXPECT_TRUE (file->isOpened());
        EXPECT_TRUE (file->isReady());
        EXPECT_EQ (file->getNumChannels(), c.spec.channels);
        EXPECT_EQ (file->getSampleRate(), c.spec.sampleRate);
        EXPECT_EQ (file->getLength(), c.spec.frames);
        EXPECT_EQ (file->getLoopStart(), c.loopStart);
        EXPECT_EQ (file->getLoopEnd(), c.loopEnd);
        EXPECT_EQ (file->getResolvedPath(), folder.getChildFile (c.name).getFullPathName());

        // Frames come back as written; a mono file fills both channels; past
        // the end there is silence.
        auto data = readAll (*file, 2, c.spec.frames + 10);
        const float tolerance = c.spec.bits == 16 ? 1.0f / 16384.0f : 1.0e-6f;
        for (int i = 0; i < c.spec.frames; i += 37)
        {
            EXPECT_NEAR (data.getSample (0, i), rampSignal (0, i), tolerance) << "frame " << i;
            EXPECT_NEAR (data.getSample (1, i), rampSignal (c.spec.channels == 1 ? 0 : 1, i), tolerance) << "frame " << i;
        }
        for (int i = c.spec.frames; i < c.spec.frames + 10; ++i)
            EXPECT_EQ (data.getSample (0, i), 0.0f);
    }

    EXPECT_EQ (cache.size(), (int) std::size (cases));
}

TEST_F (OBWaveCacheTest, ReadsOutsideTheFileAreSilentAndPartialReadsLineUp)
{
    write (folder.getChildFile ("a.wav"), Format::wav, { 1, 44100.0, 100, -1, -1, 24 });
    auto file = cache.getOrCreate ("a.wav");
    ASSERT_TRUE (file->open());

    juce::AudioBuffer<float> b (2, 40);
    b.clear();
    for (int ch = 0; ch < 2; ++ch) b.applyGain (ch, 0, 40, 0.0f);
    b.setSample (0, 0, 9.0f);

    // Frames -10..29: ten silent frames, then frames 0..29.
    file->readSamples (b, 0, 40, -10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (b.getSample (0, i), 0.0f);
    EXPECT_NEAR (b.getSample (0, 10), rampSignal (0, 0), 1.0e-6f);
    EXPECT_NEAR (b.getSample (1, 39), rampSignal (0, 29), 1.0e-6f);

    // Frames 90..129 at an offset of 5: ten frames of sample, then silence.
    b.clear();
    file->readSamples (b, 5, 35, 90);
    EXPECT_NEAR (b.getSample (0, 5), rampSignal (0, 90), 1.0e-6f);
    EXPECT_NEAR (b.getSample (0, 14), rampSignal (0, 99), 1.0e-6f);
    EXPECT_EQ (b.getSample (0, 15), 0.0f);
}

TEST_F (OBWaveCacheTest, RefusesWhatItCannotReadAndSaysWhy)
{
    write (folder.getChildFile ("CAPS.WAV"), Format::wav, { 1, 44100.0, 100 });
    write (folder.getChildFile ("five.wave"), Format::wav, { 1, 44100.0, 100 });
    folder.getChildFile ("noise.wav").replaceWithText ("RIFF but nothing like a wave file at all");
    folder.getChildFile ("noise.flac").replaceWithText ("fLaC-not-really");
    folder.getChildFile ("aiff-named.wav").deleteFile();
    juce::File (write (folder.getChildFile ("real.aiff"), Format::aiff, { 1, 44100.0, 100 }))
        .copyFileTo (folder.getChildFile ("aiff-named.wav"));
    folder.getChildFile ("folder.wav").createDirectory();

    struct Case { const char* path; bool opens; const char* reason; };
    const Case cases[] = {
        { "CAPS.WAV",       true,  "" },
        { "five.wave",      false, "unrecognizable format" },
        { "noise.wav",      false, "unrecognizable format" },
        { "noise.flac",     false, "unrecognizable format" },
        { "aiff-named.wav", false, "unrecognizable format" },
        { "folder.wav",     false, "does not exist" },
        { "missing.wav",    false, "does not exist" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        auto file = cache.getOrCreate (c.path);
        EXPECT_EQ (file->open(), c.opens);
        EXPECT_EQ (file->isOpened(), c.opens);
        EXPECT_EQ (file->isReady(), c.opens);
        EXPECT_TRUE (file->getOpenError().contains (c.reason)) << file->getOpenError();

        if (! c.opens)
        {
            // Without a reader a read clears the destination.
            juce::AudioBuffer<float> b (2, 8);
            b.applyGain (0.0f);
            b.setSample (0, 3, 1.0f);
            file->readSamples (b, 0, 8, 0);
            EXPECT_EQ (b.getMagnitude (0, 8), 0.0f);
        }
    }
}

TEST_F (OBWaveCacheTest, TruncatedDataReadsOnlyWhatIsThere)
{
    auto full = write (folder.getChildFile ("full.wav"), Format::wav, { 1, 44100.0, 4000, -1, -1, 16 });
    juce::MemoryBlock bytes;
    ASSERT_TRUE (full.loadFileAsData (bytes));
    bytes.setSize (bytes.getSize() - 4000, false);   // drop the last 2000 frames, header unchanged
    folder.getChildFile ("cut.wav").replaceWithData (bytes.getData(), bytes.getSize());

    auto file = cache.getOrCreate ("cut.wav");
    ASSERT_TRUE (file->open());
    EXPECT_LE (file->getLength(), 2000);
    EXPECT_GT (file->getLength(), 1900);

    auto data = readAll (*file, 2, 4000);
    EXPECT_NEAR (data.getSample (0, 100), rampSignal (0, 100), 1.0f / 16384.0f);
    EXPECT_EQ (data.getMagnitude (0, file->getLength(), 4000 - file->getLength()), 0.0f);
}

// A sample changed on disk while it is open (an editor or a copy saving
// over a sample that streams): cut short, emptied, or written over in place
// with a file of another format. From then on it reads as silence, never as
// the new bytes through the old header (noise), and the process lives on (a
// read past a memory-mapped file's new end would end it). A new file moved
// in under its name changes nothing: the open file is still read.
TEST_F (OBWaveCacheTest, FileChangedWhileOpenReadsSilenceNotNoise)
{
    enum class Change { cut, empty, overwrite, moveIn };
    struct Case { const char* name; Format format; Change change; bool silent; };
    const Case cases[] = {
        { "cut.wav",        Format::wav,  Change::cut,       true },
        { "cut.aiff",       Format::aiff, Change::cut,       true },
        { "empty.wav",      Format::wav,  Change::empty,     true },
        { "overwrite.wav",  Format::wav,  Change::overwrite, true },
        { "overwrite.aiff", Format::aiff, Change::overwrite, true },
        { "moved-in.wav",   Format::wav,  Change::moveIn,    false },
    };

    // A loud mono 16-bit file written over the stereo 24-bit one: read
    // through the old header it would come out as garbage.
    auto noise = [] (int, int frame) { return (frame % 7) < 3 ? 0.9f : -0.9f; };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = write (folder.getChildFile (c.name), c.format, { 2, 44100.0, 200000, -1, -1, 24 });
        auto file = cache.getOrCreate (c.name);
        ASSERT_TRUE (file->open());
        const auto before = readAll (*file, 2, 1000, 150000);
        ASSERT_GT (before.getMagnitude (0, 0, 1000), 0.0f);

        const auto other = folder.getChildFile (juce::String ("other_") + c.name);
        const auto otherPath = other.getFullPathName().toRawUTF8();
        switch (c.change)
        {
            case Change::cut:   ASSERT_EQ (::truncate (path.getFullPathName().toRawUTF8(), 300000), 0); break;
            case Change::empty: ASSERT_EQ (::truncate (path.getFullPathName().toRawUTF8(), 0), 0); break;
            case Change::overwrite:
            {
                write (other, c.format, { 1, 44100.0, 400000, -1, -1, 16 }, noise);
                juce::MemoryBlock bytes;
                ASSERT_TRUE (other.loadFileAsData (bytes));
                juce::FileOutputStream out (path);   // in place: same file, new bytes
                ASSERT_TRUE (out.openedOk());
                out.setPosition (0);
                out.write (bytes.getData(), bytes.getSize());
                break;
            }
            case Change::moveIn:
                write (other, c.format, { 1, 44100.0, 400000, -1, -1, 16 }, noise);
                ASSERT_EQ (::rename (otherPath, path.getFullPathName().toRawUTF8()), 0);
                break;
        }

        for (const juce::int64 at : { (juce::int64) 150000, (juce::int64) 1000 })
        {
            const auto after = readAll (*file, 2, 1000, at);
            if (c.silent)
                EXPECT_EQ (after.getMagnitude (0, 1000), 0.0f) << "at frame " << at;
            else
                EXPECT_NEAR (after.getSample (0, 10), rampSignal (0, (int) at + 10), 1.0e-6f) << "at frame " << at;
        }
    }
}

TEST_F (OBWaveCacheTest, FindsTheFileUnderEachBaseFolderInTurn)
{
    const auto samples = folder.getChildFile ("library");
    const auto presets = folder.getChildFile ("presets");
    write (samples.getChildFile ("sub/in-library.wav"), Format::wav, { 1, 44100.0, 50 });
    write (presets.getChildFile ("sub/beside-preset.wav"), Format::wav, { 1, 44100.0, 50 });

    folders.setPresetFolder (folder.getChildFile ("elsewhere"));
    folders.setSampleFolder (samples);
    folders.setCurrentPresetFile (presets.getChildFile ("p.obpreset"));

    // Backslashes separate folders; the text is the key, so these are two entries.
    auto a = cache.getOrCreate ("sub\\in-library.wav");
    auto b = cache.getOrCreate ("sub/in-library.wav");
    EXPECT_NE (a.get(), b.get());
    EXPECT_EQ (cache.getOrCreate ("sub\\in-library.wav").get(), a.get());

    ASSERT_TRUE (a->open());
    ASSERT_TRUE (b->open());
    EXPECT_EQ (a->getResolvedPath(), b->getResolvedPath());
    EXPECT_EQ (root[ids::_samplePath].toString(), samples.getFullPathName());

    // Found only through the preset file's folder: that folder becomes the
    // sample folder and `_samplePath`, and is tried first from now on.
    auto c = cache.getOrCreate ("sub/beside-preset.wav");
    ASSERT_TRUE (c->open());
    EXPECT_EQ (folders.getSampleFolder(), presets);
    EXPECT_EQ (root[ids::_samplePath].toString(), presets.getFullPathName());

    // An absolute path opens without any base folder.
    OBSampleFolders none;
    OBWaveCache other (none);
    EXPECT_TRUE (other.getOrCreate (samples.getChildFile ("sub/in-library.wav").getFullPathName())->open());
}

// The base folders are often the same (a preset inside the library): a
// missing file is reported under each of them all the same.
TEST_F (OBWaveCacheTest, AMissingSampleIsReportedUnderEachBaseFolder)
{
    write (folder.getChildFile ("a.wav"), Format::wav, { 1, 44100.0, 100 });
    folders.setSampleFolder (folder);
    folders.setCurrentPresetFile (folder.getChildFile ("p.obpreset"));

    struct Case { const char* path; int lines; };
    for (const auto& c : { Case { "missing.wav", 3 }, Case { "a.wav", 0 } })
    {
        SCOPED_TRACE (c.path);
        testing::internal::CaptureStdout();
        auto file = cache.getOrCreate (c.path);
        EXPECT_EQ (file->open(), c.lines == 0);
        const auto shown = juce::StringArray::fromLines (juce::String (testing::internal::GetCapturedStdout()).trimEnd());
        const auto expected = "File " + folder.getChildFile (c.path).getFullPathName() + " does not exist!";

        juce::StringArray lines;
        for (int i = 0; i < c.lines; ++i)
            lines.add (expected);
        EXPECT_EQ (shown.joinIntoString ("|"), lines.joinIntoString ("|"));
        EXPECT_EQ (file->getOpenError(), c.lines > 0 ? expected : juce::String());
    }
}

TEST_F (OBWaveCacheTest, MemoryHoldsAtMostOneHundredSecondsAndTheCutStays)
{
    // 150 s at 1 kHz keeps the fixture small.
    write (folder.getChildFile ("long.wav"), Format::wav, { 3, 1000.0, 150000, -1, -1, 16 });
    write (folder.getChildFile ("short.wav"), Format::wav, { 1, 1000.0, 5000, -1, -1, 16 });

    auto longFile = cache.getOrCreate ("long.wav");
    auto shortFile = cache.getOrCreate ("short.wav");
    ASSERT_TRUE (longFile->open());
    ASSERT_TRUE (shortFile->open());
    EXPECT_EQ (cache.getMemoryUsage(), 0);

    longFile->loadIntoMemory();
    shortFile->loadIntoMemory();
    ASSERT_TRUE (longFile->isInMemory());

    EXPECT_EQ (longFile->getLength(), 100000);
    const auto* data = longFile->getMemoryData();
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (data->getNumChannels(), 2);                 // at most two channels in memory
    EXPECT_EQ (data->getNumSamples(), 100000 + OBWaveCacheFile::memoryGuardFrames);
    EXPECT_NEAR (data->getSample (1, 99999), rampSignal (1, 99999), 1.0f / 16384.0f);
    EXPECT_EQ (data->getMagnitude (99999 + 1, OBWaveCacheFile::memoryGuardFrames), 0.0f);

    EXPECT_EQ (shortFile->getMemoryData()->getNumChannels(), 1);
    EXPECT_EQ (shortFile->getLength(), 5000);

    static_assert (std::is_same_v<decltype (cache.getMemoryUsage()), juce::int64>);
    EXPECT_EQ (cache.getMemoryUsage(), (juce::int64) 100000 * 2 * 4 + 5000 * 1 * 4);
    EXPECT_EQ (cache.getInMemorySampleCount(), (juce::int64) 100000 * 2 + 5000);

    // Back to streaming: the memory goes, the cut stays with this file object.
    longFile->releaseMemory();
    EXPECT_FALSE (longFile->isInMemory());
    EXPECT_EQ (longFile->getMemoryData(), nullptr);
    EXPECT_EQ (longFile->getLength(), 100000);
    EXPECT_EQ (cache.getMemoryUsage(), 5000 * 4);

    // A file object made anew reads the whole length again.
    cache.remove (longFile.get());
    auto fresh = cache.getOrCreate ("long.wav");
    EXPECT_NE (fresh.get(), longFile.get());
    ASSERT_TRUE (fresh->open());
    EXPECT_EQ (fresh->getLength(), 150000);
}

TEST_F (OBWaveCacheTest, RemovedFileLivesWhileSomeoneHoldsIt)
{
    write (folder.getChildFile ("held.wav"), Format::wav, { 1, 44100.0, 200, -1, -1, 24 });
    auto held = cache.getOrCreate ("held.wav");
    ASSERT_TRUE (held->open());

    cache.remove (held.get());
    EXPECT_FALSE (cache.contains (held.get()));
    EXPECT_EQ (held->getReferenceCount(), 1);   // only this test's reference is left

    auto data = readAll (*held, 1, 10, 50);
    EXPECT_NEAR (data.getSample (0, 0), rampSignal (0, 50), 1.0e-6f);

    cache.clear();
    EXPECT_EQ (cache.size(), 0);
}

TEST_F (OBWaveCacheTest, SamplePathFromTheLoadingThreadLandsOnTheMessageThreadWithoutUndo)
{
    write (folder.getChildFile ("bg.wav"), Format::wav, { 1, 44100.0, 100 });
    folders.setPresetFolder ({});
    folders.setSampleFolder (folder);

    // The user's own edit, with undo.
    juce::UndoManager undo;
    root.setProperty (ids::enabled, false, &undo);
    undo.beginNewTransaction();

    auto file = cache.getOrCreate ("bg.wav");
    bool opened = false;
    std::thread loader ([&] { opened = file->open(); });
    loader.join();

    ASSERT_TRUE (opened);
    EXPECT_FALSE (root.hasProperty (ids::_samplePath));   // not written off the message thread
    EXPECT_GE (OBMessageThreadWork::getNumPending(), 1);

    // The message loop delivers it.
    for (int i = 0; i < 100 && OBMessageThreadWork::getNumPending() > 0; ++i)
        juce::dispatchNextMessageOnSystemQueue (true);
    EXPECT_EQ (OBMessageThreadWork::getNumPending(), 0);
    EXPECT_EQ (root[ids::_samplePath].toString(), folder.getFullPathName());

    // Undo takes back the user's edit and nothing else.
    EXPECT_TRUE (undo.undo());
    EXPECT_FALSE (undo.canUndo());
    EXPECT_EQ (root[ids::_samplePath].toString(), folder.getFullPathName());
}

TEST_F (OBWaveCacheTest, SamplePathFollowsTheCurrentTreeAndOutlivesNothing)
{
    // The write lands in the tree that is current when it runs, not in the
    // one that was current when the file opened.
    juce::ValueTree first (juce::Identifier ("Ombrellophone")), second (juce::Identifier ("Ombrellophone"));
    auto current = first;
    auto folders2 = std::make_unique<OBSampleFolders>();
    folders2->setStateTreeSource ([&current] { return current; });

    std::thread early ([&] { folders2->sampleFolderFound (folder); });
    early.join();
    current = second;
    OBMessageThreadWork::drain();
    EXPECT_FALSE (first.hasProperty (ids::_samplePath));
    EXPECT_EQ (second[ids::_samplePath].toString(), folder.getFullPathName());

    // A write still queued when its folders object goes does nothing.
    std::thread late ([&] { folders2->sampleFolderFound (folder.getChildFile ("x")); });
    late.join();
    folders2.reset();
    OBMessageThreadWork::drain();
    EXPECT_EQ (second[ids::_samplePath].toString(), folder.getFullPathName());
}

namespace
{
    // A canonical 44-byte PCM WAV header with whatever the test claims, then
    // the file made (sparsely) as long as asked: no data is written.
    juce::File writeClaimingHeader (const juce::File& f, juce::uint32 rate, int channels, int bits,
                                    juce::uint32 dataBytes, juce::int64 fileSize)
    {
        juce::MemoryOutputStream h;
        const auto blockAlign = (juce::uint16) (channels * bits / 8);
        h.write ("RIFF", 4);  h.writeInt ((int) (juce::uint32) juce::jmin ((juce::int64) dataBytes + 36, (juce::int64) 0xffffffff));  h.write ("WAVE", 4);
        h.write ("fmt ", 4);  h.writeInt (16);  h.writeShort (1);  h.writeShort ((short) channels);
        h.writeInt ((int) rate);  h.writeInt ((int) (rate * blockAlign));  h.writeShort ((short) blockAlign);
        h.writeShort ((short) bits);
        h.write ("data", 4);  h.writeInt ((int) dataBytes);

        f.deleteFile();
        f.replaceWithData (h.getData(), h.getDataSize());
        if (fileSize > (juce::int64) h.getDataSize())
            EXPECT_EQ (::truncate (f.getFullPathName().toRawUTF8(), (off_t) fileSize), 0);
        return f;
    }
}

// A header's rate and length do not decide what a load takes: rates outside
// 1 kHz to 768 kHz are refused with their reason, lengths count only as far
// as the file's bytes reach, and 2^31 frames and more are counted in 64 bits.
TEST_F (OBWaveCacheTest, HeadersDoNotDecideMemory)
{
    constexpr juce::int64 gib = (juce::int64) 1 << 30;

    // A 32-bit build of the framework cannot open files of 2 GiB or more at all.
    writeClaimingHeader (folder.getChildFile ("fast.wav"), 2500000, 2, 16, 0xfffffff0u, (sizeof (void*) == 8 ? 4 : 1) * gib);
    writeClaimingHeader (folder.getChildFile ("slow.wav"), 999, 1, 16, 2000, 2044);
    writeClaimingHeader (folder.getChildFile ("edge.wav"), 768000, 1, 16, 2000, 2044);

    struct Case { const char* path; bool opens; const char* reason; };
    const Case refused[] = {
        { "fast.wav", false, "sample rate of 2500000 Hz: only rates from 1 kHz to 768 kHz can be played" },
        { "slow.wav", false, "sample rate of 999 Hz" },
        { "edge.wav", true,  "" },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.path);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        auto file = cache.getOrCreate (c.path);
        EXPECT_EQ (file->open(), c.opens);
        EXPECT_TRUE (file->getOpenError().contains (c.reason)) << file->getOpenError();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0);
    }

    // A header that claims four billion frames in a file of a thousand.
    writeClaimingHeader (folder.getChildFile ("short.wav"), 44100, 1, 8, 0xfffffff0u, 44 + 1000);
    auto shortFile = cache.getOrCreate ("short.wav");
    ASSERT_TRUE (shortFile->open());
    EXPECT_EQ (shortFile->getReaderLength(), 1000);
    shortFile->loadIntoMemory();
    EXPECT_EQ (shortFile->getMemoryData()->getNumSamples(), 1000 + OBWaveCacheFile::memoryGuardFrames);

    // 2^31 frames that really are in the (sparse) file: the length is held
    // at the largest frame index, memory takes 100 s of them. A 32-bit
    // process cannot map two gigabytes, so the case needs 64 bits.
    if (sizeof (void*) == 8)
    {
        constexpr juce::int64 frames = (juce::int64) 1 << 31;
        writeClaimingHeader (folder.getChildFile ("long.wav"), 1000, 1, 8, (juce::uint32) frames, 44 + frames);
        auto longFile = cache.getOrCreate ("long.wav");
        ASSERT_TRUE (longFile->open()) << longFile->getOpenError();
        EXPECT_EQ (longFile->getReaderLength(), frames);
        EXPECT_EQ (longFile->getLength(), std::numeric_limits<int>::max());
        longFile->loadIntoMemory();
        EXPECT_EQ (longFile->getLength(), 100000);
        EXPECT_EQ (longFile->getMemoryData()->getNumSamples(), 100000 + OBWaveCacheFile::memoryGuardFrames);
        EXPECT_EQ (longFile->getMemoryUsage(), 100000 * 4);
    }
}

// A large library keeps one descriptor per sample file for as long as its
// preset is loaded; a desktop session starts programs at a soft limit of
// 1024, so an instance lets its process open as many as the system allows.
TEST_F (OBWaveCacheTest, EverySampleOfALargeInstrumentOpensUnderALowSoftDescriptorLimit)
{
    constexpr int count = 300;
    for (int i = 0; i < count; ++i)
        write (folder.getChildFile ("m" + juce::String (i) + ".wav"), Format::wav, { 1, 44100.0, 100, -1, -1, 16 });

    rlimit saved {};
    ASSERT_EQ (getrlimit (RLIMIT_NOFILE, &saved), 0);
    const auto openNow = (rlim_t) juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories);
    if (saved.rlim_max < openNow + 2 * count)
        GTEST_SKIP() << "the hard descriptor limit is too low for this check";

    rlimit low = saved;
    low.rlim_cur = openNow + count / 4;
    ASSERT_EQ (setrlimit (RLIMIT_NOFILE, &low), 0);

    int opened = 0;
    {
        OBWaveCache instance { folders };   // as an instance starts
        std::vector<OBWaveCacheFile::Ptr> held;
        for (int i = 0; i < count; ++i)
        {
            held.push_back (instance.getOrCreate ("m" + juce::String (i) + ".wav"));
            opened += held.back()->open() ? 1 : 0;
        }
    }
    setrlimit (RLIMIT_NOFILE, &saved);
    EXPECT_EQ (opened, count);
}

// A sample larger than the address space the process has free (a 32-bit
// host, a process under a memory limit, samples held in memory taking it
// up) opens, measures and reads to its last frame: it is read through a
// stream, so nothing needs all of it mapped. Past 2 GB, so that a 32-bit
// build's file offsets are checked too. The file is sparse (no disk used).
TEST_F (OBWaveCacheTest, ASampleLargerThanTheFreeAddressSpaceOpensAndReadsToItsEnd)
{
    if (obtest::ScopedAddressSpaceLimit::underSanitizer())
        GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";

    constexpr juce::int64 frames = 320 * 1024 * 1024;   // 2.5 GB of stereo float
    const auto f = folder.getChildFile ("huge.wav");
    ASSERT_TRUE (obtest::writeSparseFloatWav (f, frames, 96000.0, 0.5f, -0.25f)) << "this build cannot address a file past 2 GB";
    ASSERT_EQ (f.getSize(), 44 + frames * 8);

    auto file = cache.getOrCreate ("huge.wav");
    juce::AudioBuffer<float> end (2, 4);
    end.clear();
    bool opened = false;
    {
        obtest::ScopedAddressSpaceLimit limit (256 * 1024 * 1024);
        ASSERT_TRUE (limit.isSet());
        opened = file->open();
        if (opened)
            file->readSamples (end, 0, 4, frames - 2);
    }
    f.deleteFile();

    ASSERT_TRUE (opened) << file->getOpenError();
    EXPECT_EQ (file->getLength(), (int) frames);
    EXPECT_EQ (end.getSample (0, 0), 0.0f);
    EXPECT_EQ (end.getSample (0, 1), 0.5f);
    EXPECT_EQ (end.getSample (1, 1), -0.25f);
    EXPECT_EQ (end.getSample (0, 2), 0.0f);   // past the end
}

namespace
{
    // A mono WAV with a hand-made format chunk (format tag, bits, block
    // align) and the data bytes given.
    juce::File writeWavWithFormat (const juce::File& f, int formatTag, int bits, int blockAlign, const juce::MemoryBlock& data,
                                   int channels = 1)
    {
        juce::MemoryOutputStream h;
        h.write ("RIFF", 4);  h.writeInt ((int) (36 + data.getSize()));  h.write ("WAVE", 4);
        h.write ("fmt ", 4);  h.writeInt (16);  h.writeShort ((short) formatTag);  h.writeShort ((short) channels);
        h.writeInt (44100);  h.writeInt (44100 * blockAlign);  h.writeShort ((short) blockAlign);  h.writeShort ((short) bits);
        h.write ("data", 4);  h.writeInt ((int) data.getSize());
        h.write (data.getData(), data.getSize());
        f.replaceWithData (h.getData(), h.getDataSize());
        return f;
    }

    juce::MemoryBlock floatBytes (std::initializer_list<float> values)
    {
        juce::MemoryOutputStream out;
        for (auto v : values)
            out.writeFloat (v);
        return out.getMemoryBlock();
    }
}

// Sample formats the framework's WAV reader takes in but cannot decode: it
// reads 12 or 20 bits as nothing at all (what the buffer held before plays)
// and float data of other than 32 bits as integers taken for floats (NaN and
// full-scale noise). They are refused like any file the reader cannot parse.
TEST_F (OBWaveCacheTest, SampleFormatsTheReaderCannotDecodeAreRefused)
{
    juce::MemoryBlock data (12000, true);
    for (size_t i = 0; i < data.getSize(); ++i)
        data[i] = (char) (i * 37);

    // A frame larger than the reader's copy buffer made every read endless.
    struct Case { const char* name; int tag, bits, blockAlign; bool opens; int channels = 1; };
    const Case cases[] = {
        { "int8.wav",    1,  8, 1, true },
        { "int16.wav",   1, 16, 2, true },
        { "int24.wav",   1, 24, 3, true },
        { "int32.wav",   1, 32, 4, true },
        { "int12.wav",   1, 12, 2, false },
        { "int20.wav",   1, 20, 3, false },
        { "float8.wav",  3,  8, 1, false },
        { "float16.wav", 3, 16, 2, false },
        { "float24.wav", 3, 24, 3, false },
        { "float64.wav", 3, 64, 8, false },
        { "64ch.wav",    1, 24, 3 * 64, true, 64 },
        { "3000ch.wav",  1, 16, 2 * 3000, false, 3000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeWavWithFormat (folder.getChildFile (c.name), c.tag, c.bits, c.blockAlign, data, c.channels);
        auto file = cache.getOrCreate (c.name);
        EXPECT_EQ (file->open(), c.opens);
        if (! c.opens)
            EXPECT_TRUE (file->getOpenError().contains ("unrecognizable format")) << file->getOpenError();
    }
}

// Float samples enter the engine only as numbers it can mix: a NaN or an
// infinity in a float file reads as silence, and values far beyond full
// scale are held at +24 dB over it (a single 1e30 sample blew up the
// reverb for the rest of the session). Headroom a float file really uses
// stays as it is.
TEST_F (OBWaveCacheTest, FloatSamplesThatAreNoSoundReadAsSilenceOrAreHeld)
{
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    writeWavWithFormat (folder.getChildFile ("float.wav"), 3, 32, 4,
                        floatBytes ({ 0.5f, nan, inf, -inf, 1.0e30f, -1.0e30f, 3.5f, -0.25f }));

    auto file = cache.getOrCreate ("float.wav");
    ASSERT_TRUE (file->open());

    const float expected[] = { 0.5f, 0.0f, 0.0f, 0.0f, 16.0f, -16.0f, 3.5f, -0.25f };
    for (bool memory : { false, true })
    {
        SCOPED_TRACE (memory ? "memory" : "from the file");
        if (memory)
            file->loadIntoMemory();
        const auto data = memory ? *file->getMemoryData() : readAll (*file, 2, 8);
        for (int ch = 0; ch < data.getNumChannels(); ++ch)
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ (data.getSample (ch, i), expected[i]) << "channel " << ch << " frame " << i;
    }
}

// What a user heard: one bad sample in a float file turned the instrument's
// output into full-scale noise and DC through its reverb, for every note
// after it, until the preset was loaded again.
TEST (OBWaveCacheRenderTest, ABadFloatSampleLeavesTheNotesAfterItClean)
{
    obtest::EngineFixture f ("bad_float_sample");
    juce::MemoryOutputStream data;
    for (int i = 0; i < 22050; ++i)
        data.writeFloat (i == 1000 ? std::numeric_limits<float>::quiet_NaN()
                         : i == 4000 ? 1.0e30f
                         : (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / 44100.0)));
    writeWavWithFormat (f.folder.getChildFile ("bad.wav"), 3, 32, 4, data.getMemoryBlock());
    ASSERT_TRUE (f.load ("<effects><effect type=\"reverb\" wetLevel=\"0.3\"/></effects>"
                         "<groups><group><sample path=\"bad.wav\" rootNote=\"69\" release=\"0.01\"/></group></groups>"));

    OBOfflineRender::Options options;
    options.tailSeconds = 0.3;
    std::vector<OBOfflineRender::Note> notes;
    ASSERT_EQ (OBOfflineRender::parseNotes ("69:127@0.0-0.2,69:127@1.5-1.56", notes), juce::String());
    OBOfflineRender renderer (*f.processor);
    const auto out = renderer.render (OBOfflineRender::toSequence (notes), options);

    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << "channel " << ch << " frame " << i;
    // The first note's reverb dies away, and the second note (which ends
    // before the sample's loud frame) sounds as a 0.5 sine does.
    EXPECT_LT (out.getMagnitude (0, (int) (1.0 * 44100), 4410 * 4), 0.1f);
    EXPECT_LT (out.getMagnitude (0, (int) (1.5 * 44100), 4410), 0.9f);
    EXPECT_GT (out.getMagnitude (0, (int) (1.5 * 44100), 4410), 0.1f);
}

// The engine switched to memory with an instrument too large for the room
// there is (a 32-bit host): a sample that cannot be held in memory is
// logged and plays nothing, the others are held and play, and the switch
// (made as the engine preferences close) neither throws nor stops halfway.
// Back to streaming, every sample streams again.
TEST (OBWaveCacheRenderTest, SwitchingToMemoryWithoutRoomForASampleHoldsTheOthers)
{
    if (obtest::ScopedAddressSpaceLimit::underSanitizer())
        GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";

    obtest::EngineFixture f ("no_room_in_memory");
    f.writeSample ("small.wav");
    // 100 s of it would be held: 614 MB, far more than the limit below
    // leaves even when the process gives back some of what it had mapped
    // as the limit was set (at 96 kHz the 77 MB held now and then fitted on
    // a loaded machine).
    ASSERT_TRUE (obtest::writeSparseFloatWav (f.folder.getChildFile ("long.wav"), 200 * 768000, 768000.0, 0.0f, 0.0f));
    ASSERT_TRUE (f.load ("<groups><group>"
                         "<sample path=\"long.wav\" loNote=\"0\" hiNote=\"59\"/>"
                         "<sample path=\"small.wav\" loNote=\"60\" hiNote=\"127\" rootNote=\"60\"/>"
                         "</group></groups>", 2));

    auto& p = *f.processor;
    auto& s = f.sampler();
    auto switchTo = [&] (int mode)
    {
        p.setEngineSettings (s.getMaxVoices(), false, mode, s.getReadBufferSize(), s.getPreloadBufferSize());
    };
    {
        obtest::ScopedAddressSpaceLimit limit (32 * 1024 * 1024);
        ASSERT_TRUE (limit.isSet());
        EXPECT_NO_THROW (switchTo (1));
    }
    ASSERT_EQ (s.getSampleEngineMode(), 1);
    auto longFile = p.getWaveCache().getOrCreate ("long.wav");
    auto smallFile = p.getWaveCache().getOrCreate ("small.wav");
    EXPECT_FALSE (longFile->isInMemory());
    EXPECT_TRUE (smallFile->isInMemory());
    EXPECT_EQ (s.getNumSounds(), 2);

    f.noteOn (60, 100);
    EXPECT_GT (f.render (8).getMagnitude (0, 0, 8 * 256), 0.1f);

    EXPECT_NO_THROW (switchTo (2));
    EXPECT_FALSE (smallFile->isInMemory());
    EXPECT_EQ (s.getNumSounds(), 2);
}

// The engine preferences closed on the most voices with the largest read
// buffers, more than there is room for (two read buffers of 262144 stereo
// frames for each of 500 voices: 2 GB, more than a 32-bit host has left):
// the voices that find no room stream nothing past their sample's preload,
// the settings still go through and a note still sounds. Smaller buffers
// later give every voice its own again.
TEST (OBWaveCacheRenderTest, MoreStreamingBuffersThanThereIsRoomForLeaveVoicesWithout)
{
    if (obtest::ScopedAddressSpaceLimit::underSanitizer())
        GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";

    obtest::EngineFixture f ("no_room_for_streaming");
    f.writeSample ("long.wav", 44100 * 4);
    ASSERT_TRUE (f.load ("<groups><group><sample path=\"long.wav\" rootNote=\"60\"/></group></groups>", 2));

    auto& p = *f.processor;
    auto& s = f.sampler();
    auto withoutBuffers = [&s]
    {
        int n = 0;
        for (int i = 0; i < s.getNumWavePlayers(); ++i)
            n += s.getWavePlayer (i)->getLoader().getReadBufferSize() == 0 ? 1 : 0;
        return n;
    };
    {
        obtest::ScopedAddressSpaceLimit limit (256 * 1024 * 1024);
        ASSERT_TRUE (limit.isSet());
        EXPECT_NO_THROW (p.setEngineSettings (500, false, 2, 262144, 4096));
    }
    EXPECT_EQ (s.getMaxVoices(), 500);
    EXPECT_EQ (s.getReadBufferSize(), 262144);
    EXPECT_GT (withoutBuffers(), 0);

    f.noteOn (60, 100);
    EXPECT_GT (f.render (8).getMagnitude (0, 0, 8 * 256), 0.1f);
    f.noteOff (60);
    f.render (8);

    EXPECT_NO_THROW (p.setEngineSettings (500, false, 2, 8192, 4096));
    EXPECT_EQ (withoutBuffers(), 0);
}

// A sample pointed at another file while the instrument plays from memory
// (the sample editor's path), with no room left to hold the new file: the
// edit goes through and the sample plays nothing, without the error leaving
// the tree's change. A file that fits is held at the next edit.
TEST (OBWaveCacheRenderTest, ASampleEditedToAFileWithoutRoomInMemoryPlaysNothing)
{
    if (obtest::ScopedAddressSpaceLimit::underSanitizer())
        GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";

    obtest::EngineFixture f ("edited_without_room");
    f.writeSample ("small.wav");
    // 614 MB to hold (see the test above).
    ASSERT_TRUE (obtest::writeSparseFloatWav (f.folder.getChildFile ("long.wav"), 200 * 768000, 768000.0, 0.0f, 0.0f));
    ASSERT_TRUE (f.load ("<groups><group><sample path=\"small.wav\" rootNote=\"60\"/></group></groups>", 1));

    auto sample = f.processor->getStateTree().getChildWithName (ids::groups).getChild (0).getChild (0);
    ASSERT_TRUE (sample.hasType (ids::sample));
    {
        obtest::ScopedAddressSpaceLimit limit (32 * 1024 * 1024);
        ASSERT_TRUE (limit.isSet());
        EXPECT_NO_THROW (sample.setProperty (ids::path, "long.wav", nullptr));
    }
    EXPECT_EQ (sample.getProperty (ids::path).toString(), "long.wav");
    EXPECT_FALSE (f.processor->getWaveCache().getOrCreate ("long.wav")->isInMemory());

    sample.setProperty (ids::path, "small.wav", nullptr);
    EXPECT_TRUE (f.processor->getWaveCache().getOrCreate ("small.wav")->isInMemory());
    f.noteOn (60, 100);
    EXPECT_GT (f.render (8).getMagnitude (0, 0, 8 * 256), 0.1f);
}

namespace
{
    juce::MemoryBlock riffChunk (const char* id, const juce::MemoryBlock& body, juce::int64 claimed = -1, bool bigEndian = false)
    {
        juce::MemoryOutputStream out;
        out.write (id, 4);
        const auto size = (int) (juce::uint32) (claimed >= 0 ? claimed : (juce::int64) body.getSize());
        if (bigEndian) out.writeIntBigEndian (size); else out.writeInt (size);
        out.write (body.getData(), body.getSize());
        if (body.getSize() & 1)
            out.writeByte (0);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock join (std::initializer_list<juce::MemoryBlock> parts)
    {
        juce::MemoryBlock all;
        for (const auto& p : parts)
            all.append (p.getData(), p.getSize());
        return all;
    }

    juce::MemoryBlock bytesOf (std::initializer_list<int> words, bool bigEndian = false)
    {
        juce::MemoryOutputStream out;
        for (auto w : words)
            if (bigEndian) out.writeIntBigEndian (w); else out.writeInt (w);
        return out.getMemoryBlock();
    }
}

// A metadata chunk whose header claims more than the file holds: the
// framework's reader would allocate the claim (up to 4 GB) and walk every
// loop or cue point it claims (half a minute for a 44 KB file). Such a file
// is refused, at once. Audio data that runs past the end (a recording cut
// short) and bytes after the end of the form still open.
TEST_F (OBWaveCacheTest, ChunksClaimingMoreThanTheFileHoldsAreRefusedAtOnce)
{
    juce::MemoryOutputStream fmtBody;
    fmtBody.writeShort (1);  fmtBody.writeShort (1);  fmtBody.writeInt (44100);  fmtBody.writeInt (88200);
    fmtBody.writeShort (2);  fmtBody.writeShort (16);
    const auto fmt = riffChunk ("fmt ", fmtBody.getMemoryBlock());
    const auto data = riffChunk ("data", juce::MemoryBlock (2000, true));
    // One loop, frames 10 to 20.
    const auto loop = bytesOf ({ 0, 0, 0, 60, 0, 0, 0, 1, 0, 0, 0, 10, 20, 0, 0 });
    const auto manyLoops = bytesOf ({ 0, 0, 0, 60, 0, 0, 0, 0x7fffffff, 0, 0, 0, 10, 20, 0, 0 });

    auto wave = [] (const juce::MemoryBlock& chunks, const juce::MemoryBlock& after = {})
    {
        return join ({ riffChunk ("RIFF", join ({ bytesOf ({ (int) juce::ByteOrder::littleEndianInt ("WAVE") }), chunks })), after });
    };

    struct Case { const char* name; juce::MemoryBlock bytes; bool opens; int loopEnd; };
    const Case cases[] = {
        { "loop.wav",        wave (join ({ fmt, data, riffChunk ("smpl", loop) })), true, 20 },
        { "smpl-13mb.wav",   wave (join ({ fmt, riffChunk ("smpl", manyLoops, 13697084), data })), false, 0 },
        { "smpl-4gb.wav",    wave (join ({ fmt, data, riffChunk ("smpl", manyLoops, 0xf0000000) })), false, 0 },
        { "cue-4gb.wav",     wave (join ({ fmt, riffChunk ("cue ", bytesOf ({ 0x7fffffff }), 0xfffffff0), data })), false, 0 },
        { "bext-4gb.wav",    wave (join ({ fmt, riffChunk ("bext", juce::MemoryBlock (602, true), 0xfffffff0), data })), false, 0 },
        { "inst-4gb.wav",    wave (join ({ fmt, riffChunk ("inst", juce::MemoryBlock (8, true), 0xfffffff0), data })), false, 0 },
        { "cut-data.wav",    wave (join ({ fmt, riffChunk ("data", juce::MemoryBlock (2000, true), 4000000) })), true, 0 },
        { "junk-after.wav",  wave (join ({ fmt, data }), riffChunk ("smpl", manyLoops, 0xf0000000)), true, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        folder.getChildFile (c.name).replaceWithData (c.bytes.getData(), c.bytes.getSize());
        const auto started = juce::Time::getMillisecondCounterHiRes();
        auto file = cache.getOrCreate (c.name);
        EXPECT_EQ (file->open(), c.opens) << file->getOpenError();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0);
        if (c.opens)
            EXPECT_EQ (file->getLoopEnd(), c.loopEnd);
        else
            EXPECT_TRUE (file->getOpenError().contains ("unrecognizable format")) << file->getOpenError();
    }

    // AIFF keeps its loops in an INST chunk, which the reader copies whole
    // too, and their markers in a MARK chunk, whose markers the reader reads
    // as many as it counts (each at least 8 bytes), past the chunk if need be.
    juce::MemoryOutputStream comm;
    comm.writeShortBigEndian (1);  comm.writeIntBigEndian (1000);  comm.writeShortBigEndian (16);
    const unsigned char rate44k[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    comm.write (rate44k, 10);
    const auto ssnd = riffChunk ("SSND", join ({ juce::MemoryBlock (8, true), juce::MemoryBlock (2000, true) }), -1, true);
    auto markers = [] (int counted, int written)
    {
        juce::MemoryOutputStream out;
        out.writeShortBigEndian ((short) counted);
        for (int i = 0; i < written; ++i)
        {
            out.writeShortBigEndian ((short) (i + 1));  out.writeIntBigEndian (10 * i);  out.writeShort (0);
        }
        return out.getMemoryBlock();
    };

    struct AiffCase { const char* name; juce::MemoryBlock chunk; bool opens; };
    const AiffCase aiffCases[] = {
        { "inst.aiff",         riffChunk ("INST", juce::MemoryBlock (20, true), -1, true),                     true },
        { "inst-4gb.aiff",     riffChunk ("INST", juce::MemoryBlock (20, true), 0xfffffff0, true),             false },
        { "mark.aiff",         riffChunk ("MARK", markers (2, 2), -1, true),                                   true },
        { "mark-4gb.aiff",     riffChunk ("MARK", markers (2, 2), 0xffffffff, true),                           false },
        { "mark-65535.aiff",   riffChunk ("MARK", markers (0xffff, 2), -1, true),                              false },
    };
    for (const auto& c : aiffCases)
    {
        SCOPED_TRACE (c.name);
        const auto body = join ({ bytesOf ({ (int) juce::ByteOrder::bigEndianInt ("AIFF") }, true),
                                  riffChunk ("COMM", comm.getMemoryBlock(), -1, true), c.chunk, ssnd });
        const auto bytes = riffChunk ("FORM", body, -1, true);
        folder.getChildFile (c.name).replaceWithData (bytes.getData(), bytes.getSize());
        const auto started = juce::Time::getMillisecondCounterHiRes();
        auto file = cache.getOrCreate (c.name);
        EXPECT_EQ (file->open(), c.opens) << file->getOpenError();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0);
    }
}

// An AIFF whose frames are smaller than a byte (1 to 7 bits, or no
// channels) and whose rate does not read made the framework's mapped
// reader divide by zero: the process ended on the loading thread. One of
// thousands of channels made every read endless. Both are refused like
// any file the reader cannot decode.
TEST_F (OBWaveCacheTest, AiffFramesOfLessThanAByteAreRefusedWithoutACrash)
{
    struct Case { int channels, bits; bool rateReads, opens; };
    const Case cases[] = { { 1, 16, true, true }, { 1, 1, true, false }, { 1, 1, false, false },
                           { 2, 4, false, false }, { 0, 16, false, false }, { 1, 12, true, false },
                           { 3000, 16, true, false } };

    for (const auto& c : cases)
    {
        const auto name = "aiff-" + juce::String (c.channels) + "x" + juce::String (c.bits) + (c.rateReads ? "" : "-norate") + ".aiff";
        SCOPED_TRACE (name);
        juce::MemoryOutputStream comm;
        comm.writeShortBigEndian ((short) c.channels);  comm.writeIntBigEndian (1000);  comm.writeShortBigEndian ((short) c.bits);
        const unsigned char rate44k[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
        const unsigned char noRate[10] = { 0, 0, 0, 0x44, 0, 0, 0, 0, 0, 0 };
        comm.write (c.rateReads ? rate44k : noRate, 10);
        const auto body = join ({ bytesOf ({ (int) juce::ByteOrder::bigEndianInt ("AIFF") }, true),
                                  riffChunk ("COMM", comm.getMemoryBlock(), -1, true),
                                  riffChunk ("SSND", juce::MemoryBlock (12008, true), -1, true) });
        const auto bytes = riffChunk ("FORM", body, -1, true);
        folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());

        auto file = cache.getOrCreate (name);
        EXPECT_EQ (file->open(), c.opens) << file->getOpenError();
        if (! c.opens)
            EXPECT_TRUE (file->getOpenError().contains ("unrecognizable format")) << file->getOpenError();
    }
}

// An AIFC file names its compression in the COMM chunk. The reader stops at
// one it does not know (or at a rate it cannot read) with the header half
// read: its byte order was never set, and the mapped reader made from such
// a header copied that unset flag (undefined behaviour, seen by the
// sanitizers). Such files are refused before anything is mapped; the
// compressions the reader knows open and read in their own byte order.
TEST_F (OBWaveCacheTest, AifcCompressionTypesOpenInTheirByteOrderOrAreRefused)
{
    struct Case { const char* compression; int bits; bool rateReads; const char* frame; bool opens; };
    const Case cases[] = {
        { "NONE", 16, true,  "\x40\x00",     true },
        { "twos", 16, true,  "\x40\x00",     true },
        { "sowt", 16, true,  "\x00\x40",     true },
        { "fl32", 32, true,  "\x3f\0\0\0",   true },
        { "ima4", 16, true,  "\x40\x00",     false },
        { "cue ", 16, true,  "\x40\x00",     false },
        { "NONE", 16, false, "\x40\x00",     false },
    };

    for (const auto& c : cases)
    {
        const auto name = juce::String ("aifc-") + juce::String (c.compression).trim() + "-" + juce::String (c.bits)
                          + (c.rateReads ? "" : "-norate") + ".aif";
        SCOPED_TRACE (name);
        juce::MemoryOutputStream comm;
        const int frames = 100;
        comm.writeShortBigEndian (1);  comm.writeIntBigEndian (frames);  comm.writeShortBigEndian ((short) c.bits);
        const unsigned char rate44k[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
        const unsigned char noRate[10] = { 0, 0, 0, 0x44, 0, 0, 0, 0, 0, 0 };
        comm.write (c.rateReads ? rate44k : noRate, 10);
        comm.write (c.compression, 4);
        comm.writeShort (0);   // an empty name, padded
        // Every frame holds the same sample, half of full scale.
        juce::MemoryBlock samples;
        for (int i = 0; i < frames; ++i)
            samples.append (c.frame, (size_t) c.bits / 8);
        const auto body = join ({ bytesOf ({ (int) juce::ByteOrder::bigEndianInt ("AIFC") }, true),
                                  riffChunk ("COMM", comm.getMemoryBlock(), -1, true),
                                  riffChunk ("SSND", join ({ juce::MemoryBlock (8, true), samples }), -1, true) });
        const auto bytes = riffChunk ("FORM", body, -1, true);
        folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());

        if (! c.opens)
        {
            // The unset flag holds whatever its memory held before, which is
            // often a harmless 0: opened many times over, it is something else.
            for (int attempt = 0; attempt < 300; ++attempt)
            {
                auto file = cache.getOrCreate (name);
                ASSERT_FALSE (file->open());
                ASSERT_TRUE (file->getOpenError().contains ("unrecognizable format")) << file->getOpenError();
                cache.remove (file.get());
            }
            continue;
        }

        auto file = cache.getOrCreate (name);
        ASSERT_TRUE (file->open()) << file->getOpenError();
        EXPECT_EQ (file->getLength(), frames);
        const auto data = readAll (*file, 1, frames);
        EXPECT_FLOAT_EQ (data.getSample (0, 0), 0.5f);
        EXPECT_FLOAT_EQ (data.getSample (0, frames - 1), 0.5f);
    }
}
