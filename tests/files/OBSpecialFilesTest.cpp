#include <gtest/gtest.h>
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
    struct SpecialFiles
    {
        explicit SpecialFiles (const OBScratchFolder& scratch)
            : fifo (scratch.file ("pipe.wav")), device (scratch.file ("zero.wav")),
              socketFile (scratch.file ("socket.wav")), linkToFifo (scratch.file ("link.flac"))
        {
            ::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600);
            ::symlink ("/dev/zero", device.getFullPathName().toRawUTF8());
            ::symlink (fifo.getFullPathName().toRawUTF8(), linkToFifo.getFullPathName().toRawUTF8());

            socketFd = ::socket (AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::snprintf (address.sun_path, sizeof (address.sun_path), "%s", socketFile.getFullPathName().toRawUTF8());
            ::bind (socketFd, reinterpret_cast<sockaddr*> (&address), sizeof (address));

            rescuer = std::thread ([this]
            {
                for (int i = 0; i < 100 && ! finished.load(); ++i)
                    std::this_thread::sleep_for (std::chrono::milliseconds (50));
                while (! finished.load())
                {
                    // A blocked reader is released by a writer that comes and goes.
                    for (const auto& f : { fifo, linkToFifo })
                    {
                        const int fd = ::open (f.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
                        if (fd >= 0)
                        {
                            rescued = true;
                            ::close (fd);
                        }
                    }
                    std::this_thread::sleep_for (std::chrono::milliseconds (20));
                }
            });
        }

        ~SpecialFiles()
        {
            finished = true;
            rescuer.join();
            ::close (socketFd);
        }

        juce::Array<juce::File> all() const { return { fifo, device, socketFile, linkToFifo }; }

        juce::File fifo, device, socketFile, linkToFifo;
        int socketFd = -1;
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
    EXPECT_EQ (OBRegularFile::resolveReadable (scratch.file ("link.txt")), plain);
    juce::String text;
    EXPECT_TRUE (OBRegularFile::readText (scratch.file ("link.txt"), text));
    EXPECT_EQ (text, "hello");
    EXPECT_FALSE (OBRegularFile::readText (plain, text, 4));

    auto stream = OBRegularFile::openStream (plain);
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (stream->getTotalLength(), 5);
    EXPECT_TRUE (stream->setPosition (1));
    EXPECT_EQ (stream->readEntireStreamAsString(), "ello");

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

    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (! fm.getLoadState().verified.load() && juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);

    EXPECT_EQ (fm.getLoadState().status.load(), OBLoadingProgress::complete);
    EXPECT_EQ (fm.getLoadState().loaded.load(), 1);
    juce::StringArray errors;
    for (const auto& m : fm.getLoadState().getMessages())
        if (m.isError)
            errors.add (m.text);
    EXPECT_EQ (errors, juce::StringArray ({ "pipe.wav: ERROR" }));
    EXPECT_FALSE (special.rescued.load());
    processor.reset();
}
