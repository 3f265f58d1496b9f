#include <gtest/gtest.h>
#include <algorithm>
#include <optional>
#include <thread>
#include "engine/OBMPESampler.h"
#include "engine/OBMessageThreadWork.h"
#include "files/OBFileManager.h"
#include "files/OBPresetDialogs.h"
#include "model/OBPathHelpers.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBOfflineRender.h"
#include "shell/OBSampleLoadingModal.h"
#include "support/OBProcessorTestSupport.h"
#include "support/OBTestSamples.h"
#include "../shell/OBModalTestSupport.h"
#include "OBZipTestWriter.h"

// Archives, and folders installed into the sample-library folder, are put in
// place on the unpacking thread while the message thread goes on; the
// library opens on the message thread afterwards.
namespace
{
    // A free-space reader the test holds: the unpacking thread waits in it
    // until the test lets it go on.
    struct GatedFreeSpace
    {
        OBLibraryManager::FreeSpaceReader reader()
        {
            return [this] (const juce::File&)
            {
                calledOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                entered.signal();
                release.wait (10000);
                return (juce::int64) 1 << 40;
            };
        }

        juce::WaitableEvent entered, release { true };
        std::atomic<bool> calledOnMessageThread { true };
    };

    struct LoadListener : public OBFileManager::Listener
    {
        void sampleLibraryLoadingBegins (const juce::String&) override { ++begins; }
        void sampleLibraryLoadingFailed() override { ++failures; }
        int begins = 0, failures = 0;
    };

    struct OBBackgroundOpenThreadTest : public ::testing::Test
    {
        void SetUp() override
        {
            obtest::removeGlobalSettings();
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            folder = OBTestSamples::makeFolder (juce::String ("background_") + info->name());
            libraries = folder.getChildFile ("Sample Libraries");
            libraries.createDirectory();
            processor = std::make_unique<OBAudioProcessor>();
            fm().getLibraryManager().useSampleLibraryDirectory (libraries);
            fm().addListener (&listener);
            tempBefore = OBZipTestWriter::unpackFolders();
        }

        void TearDown() override
        {
            closeWindow();
            if (processor != nullptr)
                fm().removeListener (&listener);
            processor.reset();
        }

        OBFileManager& fm() { return processor->getFileManager(); }
        OBLoadingProgress& state() { return fm().getLoadState(); }

        // An archive (or, unpacked, a folder) of one preset playing one
        // sample (or of more presets playing it).
        juce::File archive (const juce::String& name, int presets = 1)
        {
            OBTestSamples::Spec spec;
            spec.frames = 200;
            const auto wav = OBTestSamples::write (folder.getChildFile ("s.wav"), OBTestSamples::Format::wav, spec);
            juce::MemoryBlock data;
            wav.loadFileAsData (data);
            wav.deleteFile();

            OBZipTestWriter zip;
            for (int i = 0; i < presets; ++i)
                zip.file (i == 0 ? juce::String ("Lib/p.obpreset") : "Lib/p" + juce::String (i + 1) + ".obpreset",
                          "<Ombrellophone><groups><group><sample path=\"s.wav\" loNote=\"0\" hiNote=\"127\"/>"
                          "</group></groups></Ombrellophone>");
            zip.entries.add ({ "Lib/s.wav", data });
            const auto f = folder.getChildFile (name);
            EXPECT_TRUE (zip.writeTo (f));
            return f;
        }

        juce::File libraryFolder (const juce::String& name)
        {
            const auto unpacked = OBLibraryManager::unzipLibraryToTempDir (juce::URL (archive (name + ".zip")));
            const auto target = folder.getChildFile (name);
            EXPECT_TRUE (unpacked.moveFileTo (target));
            return target;
        }

        // The loading dialog as the main view shows it.
        void openWindow()
        {
            host = std::make_unique<obtest::ModalHost>();
            loading = std::make_shared<OBSampleLoadingModal> (*processor, state());
            host->manager.showModal (loading, OBSampleLoadingModal::defaultWidth, OBSampleLoadingModal::defaultHeight, true);
        }

        void closeWindow()
        {
            host.reset();
            loading.reset();
        }

        void open (const juce::File& f, bool install)
        {
            opened.reset();
            fm().openFile (juce::URL (f), install, false, OBLoadOrigin::user,
                           [this] (const PresetLoadResult& r) { opened = r; });
        }

        bool pumpUntil (const std::function<bool()>& done) { return OBOfflineRender::pumpUntil (done, 10000); }

        // Opens the archive in the processor and waits until its load is
        // complete and the work it posted to the message thread (the sample
        // folder's write into the state tree) has been done; gives the
        // temporary folder the tree then names.
        juce::File openSettled (OBAudioProcessor& a, const juce::File& zip)
        {
            bool done = false;
            a.getFileManager().openFile (juce::URL (zip), false, false, OBLoadOrigin::user,
                                         [&done] (const PresetLoadResult& r) { done = r.loaded; });
            const bool settled = pumpUntil ([&] { return done && a.getFileManager().getLoadState().status.load() == OBLoadingProgress::complete
                                                         && OBMessageThreadWork::getNumPending() == 0; });
            EXPECT_TRUE (settled);
            return juce::File (a.getStateTree().getProperty ("_samplePath").toString());
        }

        // The restore that follows has unpacked the archive again into a
        // temporary folder of its own and plays.
        void expectUnpackedAgain (const juce::File& firstFolder)
        {
            ASSERT_TRUE (pumpUntil ([this] { return (bool) state().presetLoaded.getValue()
                                                    && state().status.load() == OBLoadingProgress::complete; }));
            const auto newFolder = fm().getSampleFolder();
            EXPECT_NE (newFolder, firstFolder);
            EXPECT_TRUE (newFolder.getFileName().startsWith ("temp_"));
            EXPECT_EQ (processor->getSampler().getNumSounds(), 1);
            EXPECT_FALSE (state().sampleFolderUnresolved.load());
        }
        bool pumpUntilOpened() { return pumpUntil ([this] { return opened.has_value(); }); }

        juce::File folder, libraries;
        std::unique_ptr<OBAudioProcessor> processor;
        LoadListener listener;
        std::unique_ptr<obtest::ModalHost> host;
        std::shared_ptr<OBSampleLoadingModal> loading;
        std::optional<PresetLoadResult> opened;
        juce::StringArray tempBefore;
    };
}

// The call returns while the archive is still being unpacked, with the
// loading dialog up; once the files are in place the library opens and
// plays, and the result is that of the open.
TEST_F (OBBackgroundOpenThreadTest, UnpacksOffTheMessageThreadWhileTheDialogFollows)
{
    GatedFreeSpace gate;
    fm().getLibraryManager().setFreeSpaceReader (gate.reader());
    openWindow();
    const auto zip = archive ("Strings.oblibrary");

    open (zip, true);
    ASSERT_TRUE (gate.entered.wait (5000));
    EXPECT_FALSE (gate.calledOnMessageThread.load());
    EXPECT_TRUE (fm().isOpeningInBackground());
    EXPECT_FALSE (opened.has_value());
    EXPECT_EQ (state().status.load(), (int) OBLoadingProgress::readingDocument);
    EXPECT_EQ (listener.begins, 1);
    EXPECT_TRUE (loading->isLoadingNow());

    // The message thread is free meanwhile.
    bool dispatched = false;
    juce::MessageManager::callAsync ([&dispatched] { dispatched = true; });
    EXPECT_TRUE (pumpUntil ([&dispatched] { return dispatched; }));
    EXPECT_FALSE (opened.has_value());

    gate.release.signal();
    ASSERT_TRUE (pumpUntilOpened());
    EXPECT_TRUE (opened->loaded);
    EXPECT_EQ (opened->requestedFile, juce::URL (zip));
    EXPECT_EQ (opened->resultingFile, juce::URL (libraries.getChildFile ("Strings")));
    EXPECT_FALSE (opened->fromTemporaryFolder);
    EXPECT_FALSE (fm().isOpeningInBackground());

    ASSERT_TRUE (pumpUntil ([this] { return state().status.load() == OBLoadingProgress::complete && ! loading->isLoadingNow(); }));
    EXPECT_EQ (processor->getSampler().getNumSounds(), 1);
    EXPECT_EQ (fm().getCurrentPresetAddress(), juce::URL (libraries.getChildFile ("Strings/p.obpreset")));
    EXPECT_EQ (loading->getTitleText(), "LOADING COMPLETE");
    EXPECT_EQ (OBZipTestWriter::unpackFolders(), tempBefore);
}

// A refused or unreadable library ends the load as failed: the dialog stays
// up with the reason, and nothing is installed or left behind.
TEST_F (OBBackgroundOpenThreadTest, FailuresEndTheLoadWithTheirMessageThread)
{
    const auto zip = archive ("Keys.zip");
    const auto source = libraryFolder ("Pads");
    const auto garbage = folder.getChildFile ("Garbage.oblibrary");
    garbage.replaceWithText ("not an archive");
    const auto empty = folder.getChildFile ("Empty");
    empty.createDirectory();

    struct Case { juce::File file; bool install; juce::int64 freeBytes; const char* message; };
    const Case cases[] = {
        { zip, false, (juce::int64) 1 << 20, "Not enough free space to unpack" },
        { source, true, (juce::int64) 1 << 20, "Not enough free space to copy" },
        { garbage, true, (juce::int64) 1 << 40, "Unable to open the library archive" },
        { empty, false, (juce::int64) 1 << 40, "holds no preset" },
        { folder.getChildFile ("Moved Away"), false, (juce::int64) 1 << 40, "Moved Away could not be found" },
        { folder.getChildFile ("Moved.obbundle"), false, (juce::int64) 1 << 40, "Moved.obbundle could not be found" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        fm().getLibraryManager().setFreeSpaceReader ([&c] (const juce::File&) { return c.freeBytes; });
        openWindow();
        const int failuresBefore = listener.failures;
        fm().getPresetNameValue() = "Before";

        open (c.file, c.install);
        ASSERT_TRUE (pumpUntilOpened());
        EXPECT_FALSE (opened->loaded);
        EXPECT_EQ (state().status.load(), (int) OBLoadingProgress::failed);
        EXPECT_EQ (listener.failures, failuresBefore + 1);
        // The open took the old preset down: none is named any more.
        EXPECT_EQ (fm().getPresetNameValue().toString(), processor->getProductNameAndVersion());

        ASSERT_TRUE (pumpUntil ([this] { return ! loading->isLoadingNow(); }));
        EXPECT_EQ (loading->getTitleText(), "ERRORS WERE ENCOUNTERED");
        EXPECT_TRUE (loading->getLogText().contains (c.message)) << loading->getLogText();

        EXPECT_TRUE (libraries.findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty());
        EXPECT_EQ (OBZipTestWriter::unpackFolders(), tempBefore);
        closeWindow();
    }
    EXPECT_TRUE (source.getChildFile ("p.obpreset").existsAsFile());   // the source stays
}

// An archive the sample-library folder has no room for opens from its
// temporary folder and tells why: in the loading dialog after its preset
// loaded, and over the chooser when it offers several (the load of the
// preset chosen would clear a load message unread). The sample-library
// folder lies on another file system (/dev/shm), as an archive that is
// moved into place is never checked against the free space; skipped when
// /dev/shm cannot be written.
TEST_F (OBBackgroundOpenThreadTest, ARefusedInstallationIsToldThread)
{
    const auto otherDisk = juce::File ("/dev/shm").getNonexistentChildFile ("ob-refused-install", "");
    if (! otherDisk.createDirectory().wasOk())
        GTEST_SKIP() << "no second writable file system at /dev/shm";

    struct Dialogs : OBPresetDialogs
    {
        void showMinVersionModal (const juce::String&) override {}
        void showFindMissingSampleLibraryModal (const juce::URL&) override {}
        void showSampleLoadingModal (bool) override {}
        bool showLibraryPresetChooser (const juce::Array<juce::URL>&, const juce::URL&) override { ++choosers; return true; }
        bool showMessage (const juce::String& text) override { messages.add (text); return true; }
        int choosers = 0;
        juce::StringArray messages;
    } dialogs;
    fm().setDialogs (&dialogs);
    fm().getLibraryManager().useSampleLibraryDirectory (otherDisk);
    fm().getLibraryManager().setFreeSpaceReader ([otherDisk] (const juce::File& f)
    {
        return f == otherDisk ? (juce::int64) 1 << 20 : (juce::int64) 1 << 40;
    });

    open (archive ("One.zip"), true);
    ASSERT_TRUE (pumpUntilOpened());
    EXPECT_TRUE (opened->loaded);
    EXPECT_TRUE (opened->fromTemporaryFolder);
    ASSERT_TRUE (pumpUntil ([this] { return state().status.load() == OBLoadingProgress::complete; }));
    juce::StringArray loadMessages;
    for (const auto& m : state().getMessages())
        loadMessages.add (m.text);
    EXPECT_TRUE (std::any_of (loadMessages.begin(), loadMessages.end(),
                              [] (const juce::String& m) { return m.startsWith ("Not enough free space to copy"); }))
        << loadMessages.joinIntoString ("\n");
    EXPECT_TRUE (dialogs.messages.isEmpty());

    open (archive ("Several.zip", 2), true);
    ASSERT_TRUE (pumpUntilOpened());
    EXPECT_TRUE (opened->loaded);
    EXPECT_TRUE (opened->fromTemporaryFolder);
    EXPECT_EQ (dialogs.choosers, 1);
    ASSERT_EQ (dialogs.messages.size(), 1);
    EXPECT_TRUE (dialogs.messages[0].startsWith ("Not enough free space to copy")) << dialogs.messages[0];

    EXPECT_TRUE (otherDisk.findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty());
    fm().setDialogs (nullptr);
    otherDisk.deleteRecursively();
}

// A load that begins while an archive is unpacking stops the unpacking:
// the newer load stands, the older open reports nothing loaded, and its
// files are removed.
TEST_F (OBBackgroundOpenThreadTest, NewLoadStopsTheUnpackingThread)
{
    GatedFreeSpace gate;
    fm().getLibraryManager().setFreeSpaceReader (gate.reader());
    const auto zip = archive ("Strings.oblibrary");
    const auto preset = folder.getChildFile ("Other/other.obpreset");
    preset.getParentDirectory().createDirectory();
    preset.replaceWithText ("<Ombrellophone/>");

    open (zip, true);
    ASSERT_TRUE (gate.entered.wait (5000));

    bool otherLoaded = false;
    fm().openFile (juce::URL (preset), false, false, OBLoadOrigin::user,
                   [&otherLoaded] (const PresetLoadResult& r) { otherLoaded = r.loaded; });
    EXPECT_TRUE (otherLoaded);
    EXPECT_FALSE (fm().isOpeningInBackground());

    gate.release.signal();
    ASSERT_TRUE (pumpUntil ([this] { return opened.has_value(); }));
    EXPECT_FALSE (opened->loaded);

    EXPECT_EQ (fm().getCurrentPresetAddress(), juce::URL (preset));
    EXPECT_TRUE (libraries.findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty());
    EXPECT_EQ (OBZipTestWriter::unpackFolders(), tempBefore);
}

// The window may close, and the processor go, while an archive unpacks:
// without a window the open completes; without a processor the work stops
// and leaves nothing behind.
TEST_F (OBBackgroundOpenThreadTest, WindowAndProcessorGoAwayMidUnpackThread)
{
    GatedFreeSpace gate;
    fm().getLibraryManager().setFreeSpaceReader (gate.reader());
    const auto zip = archive ("Strings.oblibrary");

    openWindow();
    open (zip, false);
    ASSERT_TRUE (gate.entered.wait (5000));
    closeWindow();
    gate.release.signal();
    ASSERT_TRUE (pumpUntilOpened());
    EXPECT_TRUE (opened->loaded);
    EXPECT_TRUE (opened->fromTemporaryFolder);
    ASSERT_TRUE (pumpUntil ([this] { return state().status.load() == OBLoadingProgress::complete; }));
    const auto kept = OBZipTestWriter::unpackFolders();

    GatedFreeSpace second;
    fm().getLibraryManager().setFreeSpaceReader (second.reader());
    open (zip, true);
    ASSERT_TRUE (second.entered.wait (5000));
    std::thread releaser ([&second] { juce::Thread::sleep (100); second.release.signal(); });
    fm().removeListener (&listener);
    processor.reset();
    releaser.join();

    OBOfflineRender::pumpUntil ([] { return false; }, 200);   // the posted result finds no manager
    EXPECT_FALSE (opened.has_value() && opened->loaded);
    EXPECT_TRUE (libraries.findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty());
    EXPECT_EQ (OBZipTestWriter::unpackFolders(), kept);
}

// The start-up load of the default bundle waits for a library the user
// opened during the start-up delay instead of loading over it.
TEST_F (OBBackgroundOpenThreadTest, StartUpLoadLeavesAnOpenInBackgroundAloneThread)
{
    const auto bundle = fm().getLibraryManager().getDefaultBundleFile();
    ASSERT_NE (bundle, juce::File());
    struct Removal { juce::File f; ~Removal() { f.deleteRecursively(); } } removal { bundle };
    bundle.getChildFile ("Grand.obpreset").create();
    bundle.getChildFile ("Grand.obpreset").replaceWithText ("<Ombrellophone><groups/></Ombrellophone>");

    GatedFreeSpace gate;
    fm().getLibraryManager().setFreeSpaceReader (gate.reader());
    open (archive ("Strings.oblibrary"), false);
    ASSERT_TRUE (gate.entered.wait (5000));
    ASSERT_TRUE (pumpUntil ([this] { return fm().isInitialLoadDone(); }));
    EXPECT_TRUE (fm().isOpeningInBackground());

    gate.release.signal();
    ASSERT_TRUE (pumpUntilOpened());
    EXPECT_TRUE (opened->loaded);
    EXPECT_EQ (fm().getPresetNameValue().toString(), "p");
}

// A host state saved while its library was open from its archive, whose
// temporary folder has gone since: the restore unpacks the archive again on
// the unpacking thread, and until it is done a host reads back the state it
// handed in.
TEST_F (OBBackgroundOpenThreadTest, HostRestoreUnpacksItsArchiveAgainThread)
{
    const auto zip = archive ("Strings.oblibrary");
    juce::MemoryBlock saved;
    juce::File firstFolder;
    {
        OBAudioProcessor a;
        firstFolder = openSettled (a, zip);
        a.getStateInformation (saved);
    }
    ASSERT_TRUE (firstFolder.getFileName().startsWith ("temp_")) << firstFolder.getFullPathName();
    ASSERT_TRUE (firstFolder.deleteRecursively());

    GatedFreeSpace gate;
    fm().getLibraryManager().setFreeSpaceReader (gate.reader());
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (pumpUntil ([&gate] { return gate.entered.wait (0); }));
    EXPECT_FALSE (gate.calledOnMessageThread.load());
    EXPECT_EQ (state().status.load(), (int) OBLoadingProgress::readingDocument);
    juce::MemoryBlock meanwhile;
    processor->getStateInformation (meanwhile);
    EXPECT_EQ (meanwhile, saved);

    gate.release.signal();
    expectUnpackedAgain (firstFolder);
}

// The loading thread finds the sample folder and the load reports complete
// while the folder's write to the state tree still waits for the message
// thread. A host saving its project in that moment still gets the folder, so
// reopening it after the temporary folder has gone unpacks the archive again.
TEST_F (OBBackgroundOpenThreadTest, StateSavedBeforeTheSampleFolderReachesTheTreeStillNamesIt)
{
    const auto zip = archive ("Strings.oblibrary");
    juce::MemoryBlock saved;
    juce::File firstFolder;
    {
        OBAudioProcessor a;
        firstFolder = openSettled (a, zip);
        ASSERT_TRUE (firstFolder.getFileName().startsWith ("temp_")) << firstFolder.getFullPathName();

        // The moment before the hand-over: the tree does not name the folder
        // yet, the loading thread has just found it.
        a.getStateTree().removeProperty ("_samplePath", nullptr);
        std::thread ([&a, firstFolder] { a.getSampleFolders().sampleFolderFound (firstFolder); }).join();
        ASSERT_GT (OBMessageThreadWork::getNumPending(), 0);

        std::thread ([&a, &saved] { a.getStateInformation (saved); }).join();
        juce::MemoryBlock onMessageThread;
        a.getStateInformation (onMessageThread);
        EXPECT_EQ (onMessageThread, saved);
        OBMessageThreadWork::drain();
        EXPECT_EQ (a.getStateTree().getProperty ("_samplePath").toString(), firstFolder.getFullPathName());
    }
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("_samplePath"), firstFolder.getFullPathName());
    ASSERT_TRUE (firstFolder.deleteRecursively());

    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    expectUnpackedAgain (firstFolder);
}
