/*
 * Checks that the readers of samples, impulse responses, presets and imported instruments turn
 * away anything that is not a regular file, and that a file shortened while open ends its reads. A
 * fixture puts two FIFO paths, a device link and a socket in a scratch folder, and a background
 * thread frees a reader stuck on a FIFO and records it. Tests try each path through one reader
 * after another, then require that no rescue took place. The last test runs a whole preset load,
 * dispatching messages itself until the load is verified.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include "effects/convolution/OBImpulseResponseLoader.h"
#include "engine/OBSampleFolders.h"
#include "engine/OBWaveCache.h"
#include "files/OBEXSImporter.h"
#include "files/OBFileManager.h"
#include "files/OBRegularFile.h"
#include "model/OBPresetFormat.h"
#include "processor/OBAudioProcessor.h"
#include "support/OBProcessorTestSupport.h"
#include "support/OBScratchFolder.h"
#include "support/OBTestSamples.h"

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

// FIFOs, devices and sockets given where a file belongs read like missing
// files. Opening a FIFO for reading waits for a writer: should a reader still
// do that, a helper opens every FIFO for writing after a few seconds, so a
// failure shows as a slow test instead of a hung one.
namespace
{
    // Declare it after the scratch folder whose paths it uses: it is then destroyed first, and its
    // thread ends while the folder object still exists.
    struct SpecialFiles
    {
        explicit SpecialFiles (const OBScratchFolder& scratch)
            : fifo (scratch.file ("pipe.wav")), device (scratch.file ("zero.wav")),
              socketFile (scratch.file ("socket.wav")), linkToFifo (scratch.file ("link.flac"))
        {
            ::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600);
            ::symlink ("/dev/zero", device.getFullPathName().toRawUTF8());
            ::symlink (fifo.getFullPathName().toRawUTF8(), linkToFifo.getFullPathName().toRawUTF8());

            // Binding creates the socket's entry in the folder; the descriptor stays open until
            // the destructor.
            socketFd = ::socket (AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            // sun_path is a short fixed array, so the copy is bounded and always terminated.
            std::snprintf (address.sun_path, sizeof (address.sun_path), "%s", socketFile.getFullPathName().toRawUTF8());
            ::bind (socketFd, reinterpret_cast<sockaddr*> (&address), sizeof (address));

            // Started last, once the FIFOs exist, because the thread uses this object's members.
            rescuer = std::thread ([this]
            {
                // 100 waits of 50 ms give readers about 5 s before any rescue. Polling the flag
                // lets the destructor's join return within about one wait.
                for (int i = 0; i < 100 && ! finished.load(); ++i)
                    std::this_thread::sleep_for (std::chrono::milliseconds (50));
                while (! finished.load())
                {
                    // A blocked reader is released by a writer that comes and goes.
                    for (const auto& f : { fifo, linkToFifo })
                    {
                        // Without a reader, a non-blocking open for writing fails at once instead
                        // of waiting. A valid descriptor therefore proves that something had the
                        // FIFO open for reading; closing it gives that reader an end of file.
                        const int fd = ::open (f.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
                        if (fd >= 0)
                        {
                            rescued = true;
                            ::close (fd);
                        }
                    }
                    // Repeats because a freed reader may block again on the next FIFO.
                    std::this_thread::sleep_for (std::chrono::milliseconds (20));
                }
            });
        }

        ~SpecialFiles()
        {
            // Must be set before the join, or the thread's second loop would never end.
            finished = true;
            rescuer.join();
            ::close (socketFd);
        }

        juce::Array<juce::File> all() const { return { fifo, device, socketFile, linkToFifo }; }

        juce::File fifo, device, socketFile, linkToFifo;
        int socketFd = -1;
        // Atomic because the test's thread and the rescuer share them. A true `rescued` outlasts
        // the rescue, so one look at the end of a test covers all its reads.
        std::atomic<bool> finished { false }, rescued { false };
        std::thread rescuer;
    };
}

TEST (OBRegularFile, OnlyRegularFilesOpen)
{
    OBScratchFolder scratch;
    SpecialFiles special (scratch);
    const auto plain = scratch.write ("plain.txt", "hello");
    juce::File::createSymbolicLink (scratch.file ("link.txt"), plain.getFullPathName(), false);

    EXPECT_TRUE (OBRegularFile::isReadable (plain));
    // A link resolves to its target, so the result equals the plain file and not the link.
    EXPECT_EQ (OBRegularFile::resolveReadable (scratch.file ("link.txt")), plain);
    juce::String text;
    EXPECT_TRUE (OBRegularFile::readText (scratch.file ("link.txt"), text));
    EXPECT_EQ (text, "hello");
    // The text has 5 bytes and the limit is 4: too long a file is refused, not cut to fit.
    EXPECT_FALSE (OBRegularFile::readText (plain, text, 4));

    auto stream = OBRegularFile::openStream (plain);
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (stream->getTotalLength(), 5);
    EXPECT_TRUE (stream->setPosition (1));
    EXPECT_EQ (stream->readEntireStreamAsString(), "ello");

    // The link to the FIFO shows that the target decides, not the link itself.
    for (const auto& f : special.all())
    {
        SCOPED_TRACE (f.getFullPathName());
        EXPECT_FALSE (OBRegularFile::isReadable (f));
        EXPECT_EQ (OBRegularFile::openStream (f), nullptr);
        EXPECT_FALSE (OBRegularFile::readText (f, text));
    }
    EXPECT_FALSE (OBRegularFile::isReadable (scratch.file ("missing")));
    EXPECT_FALSE (OBRegularFile::isReadable (scratch.folder));
    EXPECT_FALSE (special.rescued.load());
}

// A sample on a disk that goes away, or one cut short under its reader:
// reads past what is left bring nothing, and the stream says it is at its
// end, so a decoder that waits for more bytes (FLAC) stops and the frames
// read as silence instead of the reading thread asking for ever.
TEST (OBRegularFile, AStreamThatCanReadNoMoreIsExhausted)
{
    OBScratchFolder scratch;
    const auto plain = scratch.write ("plain.txt", "0123456789");
    auto stream = OBRegularFile::openStream (plain);
    ASSERT_NE (stream, nullptr);
    // The stream was opened at 10 bytes and now has 4 left. Position 6 lies inside the old length
    // but past the new end.
    ASSERT_EQ (::truncate (plain.getFullPathName().toRawUTF8(), 4), 0);

    char bytes[16] {};
    EXPECT_TRUE (stream->setPosition (6));
    // Seeking alone does not reveal the loss; only the read that brings nothing marks the stream
    // as exhausted.
    EXPECT_FALSE (stream->isExhausted());
    EXPECT_EQ (stream->read (bytes, 4), 0);
    EXPECT_TRUE (stream->isExhausted());
    // Moved back to bytes that are there, it reads again.
    EXPECT_TRUE (stream->setPosition (1));
    EXPECT_FALSE (stream->isExhausted());
    // From position 1 only bytes 1 to 3 remain, so asking for 8 brings 3.
    EXPECT_EQ (stream->read (bytes, 8), 3);
    EXPECT_EQ (juce::String (bytes, 3), "123");

    OBTestSamples::Spec spec;
    spec.channels = 2;
    spec.frames = 200000;
    const auto flac = OBTestSamples::write (scratch.file ("long.flac"), OBTestSamples::Format::flac, spec);
    auto* reader = juce::FlacAudioFormat().createReaderFor (OBRegularFile::openStream (flac).release(), true);
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> head (2, 1000);
    // Read before the cut, to show that the decoder works and the sound is not silent, so the
    // later silence comes from the cut.
    ASSERT_TRUE (reader->read (&head, 0, 1000, 0, true, true));
    EXPECT_NE (head.getSample (0, 500), 0.0f);

    // A quarter of the bytes stays, while the read below starts at frame 150000 of 200000, three
    // quarters in.
    ASSERT_EQ (::truncate (flac.getFullPathName().toRawUTF8(), flac.getSize() / 4), 0);
    // Buffer and reader are raw heap objects so that a thread left behind can go on using them;
    // they are deleted only after a join.
    auto* tail = new juce::AudioBuffer<float> (2, 4096);
    tail->clear();
    // A marker in the cleared buffer: the read has to overwrite it with silence, so a read that
    // leaves the buffer untouched fails the magnitude check.
    tail->setSample (0, 4000, 1.0f);
    // Shared and captured by value, so the flag outlives this function if the thread is detached.
    auto done = std::make_shared<std::atomic<bool>> (false);
    std::thread readTail ([reader, tail, done]
    {
        reader->read (tail, 0, 4096, 150000, true, true);
        *done = true;
    });
    for (int i = 0; i < 20000 && ! done->load(); ++i)
        juce::Thread::sleep (1);
    // Destroying a thread that is still joinable would terminate the whole test program, hence the
    // detach before the failure returns.
    if (! done->load())
    {
        // Still reading: the thread and what it reads are left behind.
        readTail.detach();
        FAIL() << "a read past the end of a FLAC file cut short never ended";
    }
    readTail.join();
    EXPECT_EQ (tail->getMagnitude (0, 4096), 0.0f);
    delete tail;
    delete reader;
}

// Samples, impulse responses, presets and imported instruments.
TEST (OBRegularFile, ReadersReportSpecialFilesAsMissing)
{
    OBScratchFolder scratch;
    SpecialFiles special (scratch);

    OBSampleFolders folders;
    folders.setPresetFolder (scratch.folder);
    OBWaveCache cache { folders };
    juce::SharedResourcePointer<OBImpulseResponseLoader> loader;

    for (const auto& f : special.all())
    {
        SCOPED_TRACE (f.getFullPathName());
        // Only the file name is passed; the preset folder set above is where it is looked up.
        auto sample = cache.getOrCreate (f.getFileName());
        EXPECT_FALSE (sample->open());
        EXPECT_TRUE (sample->getOpenError().contains ("does not exist")) << sample->getOpenError();

        EXPECT_EQ (loader->read (f.getFullPathName()).status, OBImpulseResponseLoader::Status::missing);

        const auto preset = OBPresetFormat::readPresetFile (f);
        EXPECT_FALSE (preset.tree.isValid());

        OBEXSImporter exs;
        EXPECT_FALSE (exs.readFile (f));
    }
    EXPECT_FALSE (special.rescued.load());
}

// A whole load: the load completes and names the sample that is not a file.
TEST (OBRegularFile, PresetWithAFifoSampleCompletesTheLoad)
{
    obtest::removeGlobalSettings();
    OBScratchFolder scratch;
    SpecialFiles special (scratch);
    OBTestSamples::Spec spec;
    spec.frames = 200;
    OBTestSamples::write (scratch.file ("a.wav"), OBTestSamples::Format::wav, spec);
    const auto preset = scratch.write ("p.obpreset", "<Ombrellophone><groups><group>"
                                                     "<sample path=\"a.wav\"/><sample path=\"pipe.wav\"/>"
                                                     "</group></groups></Ombrellophone>");

    auto processor = std::make_unique<OBAudioProcessor>();
    auto& fm = processor->getFileManager();
    ASSERT_TRUE (fm.loadPresetFile (juce::URL (preset), juce::URL (preset), {}, false, OBLoadOrigin::user).loaded);

    // The load needs messages dispatched on this thread to finish, so the loop handles them one by
    // one, sleeps only when none is pending and gives up after 10 s.
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (! fm.getLoadState().verified.load() && juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);

    EXPECT_EQ (fm.getLoadState().status.load(), OBLoadingProgress::complete);
    // Only a.wav counts as loaded; the FIFO adds one error message and does not keep the status
    // from reaching complete.
    EXPECT_EQ (fm.getLoadState().loaded.load(), 1);
    juce::StringArray errors;
    for (const auto& m : fm.getLoadState().getMessages())
        if (m.isError)
            errors.add (m.text);
    EXPECT_EQ (errors, juce::StringArray ({ "pipe.wav: ERROR" }));
    EXPECT_FALSE (special.rescued.load());
    processor.reset();
}
