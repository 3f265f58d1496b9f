#include <gtest/gtest.h>
#include <sched.h>
#include "engine/OBGroup.h"
#include "engine/OBMPESampler.h"
#include "engine/OBTuningManager.h"
#include "files/OBFileManager.h"
#include "files/OBFileNameCase.h"
#include "files/OBPresetDialogs.h"
#include "library/OBDatabase.h"
#include "model/OBIdentifiers.h"
#include "model/OBInstrument.h"
#include "model/OBPathHelpers.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"
#include "support/OBHostileXml.h"
#include "support/OBMessagePump.h"
#include "support/OBProcessorTestSupport.h"
#include "support/OBTestSamples.h"

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    // The editor's side of the verification, recorded.
    struct RecordingDialogs : public OBPresetDialogs
    {
        void showMinVersionModal (const juce::String& v) override            { minVersions.add (v); }
        void showFindMissingSampleLibraryModal (const juce::URL&) override   { ++missingLibrary; }
        void showSampleLoadingModal (bool reset) override                    { loadingModals.add (reset); }
        void refreshFromPreset() override                                    { ++refreshes; }

        juce::StringArray minVersions;
        juce::Array<bool> loadingModals;
        int missingLibrary = 0, refreshes = 0;
    };

    struct RecordingListener : public OBFileManager::Listener
    {
        void sampleLibraryLoadingBegins (const juce::String&) override { ++begins; }
        void presetRebuilt() override                                  { ++rebuilt; }
        void sampleLibraryLoadingFailed() override                     { ++failed; }
        int begins = 0, rebuilt = 0, failed = 0;
    };

    struct OBPresetLoadTest : public ::testing::Test
    {
        void SetUp() override
        {
            obtest::removeGlobalSettings();
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            folder = OBTestSamples::makeFolder (juce::String ("load_") + info->name());
            processor = std::make_unique<OBAudioProcessor>();
            fm().addListener (&listener);
        }

        void TearDown() override
        {
            fm().removeListener (&listener);
            fm().setDialogs (nullptr);
            processor.reset();
        }

        OBFileManager& fm() { return processor->getFileManager(); }
        OBLoadingProgress& state() { return fm().getLoadState(); }

        juce::File wav (const juce::String& relative)
        {
            auto f = folder.getChildFile (relative);
            f.getParentDirectory().createDirectory();
            OBTestSamples::Spec spec;
            spec.frames = 200;
            return OBTestSamples::write (f, OBTestSamples::Format::wav, spec);
        }

        // A preset whose one group holds a sample element for each path.
        juce::File preset (const juce::String& name, const juce::StringArray& paths,
                           const juce::String& rootAttributes = {}, const juce::String& root = "Ombrellophone")
        {
            juce::String xml = "<" + root + " " + rootAttributes + "><groups><group>";
            for (const auto& p : paths)
                xml << "<sample path=\"" << p << "\" loNote=\"0\" hiNote=\"127\"/>";
            xml << "</group></groups></" << root << ">";
            return text (name, xml);
        }

        juce::File text (const juce::String& name, const juce::String& content)
        {
            auto f = folder.getChildFile (name);
            f.replaceWithText (content);
            return f;
        }

        PresetLoadResult load (const juce::File& f, int origin = OBLoadOrigin::user)
        {
            return fm().loadPresetFile (juce::URL (f), juce::URL (f), {}, false, origin);
        }

        // Runs the message loop until the condition holds (or gives up after 10 s).
        bool pumpUntil (const std::function<bool()>& done)
        {
            const auto end = juce::Time::getMillisecondCounter() + 10000;
            while (! done())
            {
                if (juce::Time::getMillisecondCounter() > end)
                    return false;
                if (! juce::dispatchNextMessageOnSystemQueue (true))
                    juce::Thread::sleep (2);
            }
            return true;
        }

        bool pumpUntilVerified()
        {
            return pumpUntil ([this] { return state().verified.load(); });
        }

        juce::StringArray messages (bool errors)
        {
            juce::StringArray out;
            for (const auto& m : state().getMessages())
                if (m.isError == errors)
                    out.add (m.text);
            return out;
        }

        juce::File folder;
        std::unique_ptr<OBAudioProcessor> processor;
        RecordingListener listener;
        RecordingDialogs dialogs;
    };
}

// Two samples load (one named with the other separator, in a subfolder), one
// is missing: counted, listed and reported through the loading dialog.
TEST_F (OBPresetLoadTest, MissingSampleIsCountedListedAndReported)
{
    wav ("a.wav");
    wav ("Samples/b.wav");
    const auto f = preset ("three.obpreset", { "a.wav", "Samples\\b.wav", "gone.wav" });
    fm().setDialogs (&dialogs);

    const auto result = load (f);
    ASSERT_TRUE (result.loaded);
    EXPECT_EQ (result.requestedFile, juce::URL (f));
    EXPECT_EQ (fm().getPresetNameValue().toString(), "three");
    EXPECT_EQ (listener.begins, 1);
    EXPECT_EQ (listener.rebuilt, 1);
    ASSERT_TRUE (pumpUntilVerified());

    EXPECT_EQ (state().status.load(), OBLoadingProgress::complete);
    EXPECT_FALSE (state().reading.load());
    EXPECT_EQ (state().total.load(), 3u);
    EXPECT_EQ (state().loaded.load(), 2);
    EXPECT_DOUBLE_EQ (state().fraction.load(), 1.0);
    EXPECT_EQ (messages (false), juce::StringArray ({ "a.wav: OK", "b.wav: OK" }));
    EXPECT_EQ (messages (true), juce::StringArray ({ "gone.wav: ERROR" }));
    EXPECT_EQ (processor->getSampler().getNumSounds(), 2);
    EXPECT_EQ (fm().getNumWaitingSounds(), 1);
    EXPECT_TRUE (state().dialogsShown.load());
    EXPECT_EQ (dialogs.loadingModals, juce::Array<bool> ({ true }));
    EXPECT_TRUE (dialogs.minVersions.isEmpty());
    EXPECT_EQ (processor->getSampleFolders().getPresetFolder(), folder);

    // The preset is recorded in the library database.
    ASSERT_GE (fm().getCurrentPresetId(), 0);
    const auto record = processor->getDatabase().getPreset (fm().getCurrentPresetId());
    EXPECT_EQ (record.name, "three");
    EXPECT_EQ (record.fileUrl, juce::URL (f));

    // Files the preset names resolve next to it, with either separator.
    folder.getChildFile ("Images").createDirectory();
    folder.getChildFile ("Images/bg.png").replaceWithText ("x");
    EXPECT_EQ (fm().resolveSamplePath ("Images\\bg.png"), folder.getChildFile ("Images/bg.png"));
    EXPECT_EQ (fm().resolveSamplePath ("Images/none.png"), juce::File());

    // Verification runs once per load.
    const int before = dialogs.loadingModals.size();
    fm().timerCallback();
    EXPECT_EQ (dialogs.loadingModals.size(), before);
}

// The end of a load arrives twice: the final task on the loading thread ends
// it, then the completion message it posts. A verification in between (the
// timer's, or an editor opening) shows its dialog, and the late message must
// not make the next tick verify and show it again. The message is held back
// by not running the message loop until a sample added after the load has
// loaded: its task runs after the final task, which has posted by then.
TEST_F (OBPresetLoadTest, AVerificationBeforeTheCompletionMessageShowsTheDialogsOnce)
{
    struct Case { const char* name; juce::StringArray paths; const char* rootAttributes; bool minVersionDialog; };
    const Case cases[] = {
        { "missing.obpreset", { "a.wav", "gone.wav" }, "", false },
        { "newer.obpreset", {}, "minVersion=\"1.14.0\"", true },
    };
    wav ("a.wav");
    wav ("late.wav");
    fm().setDialogs (&dialogs);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        obDispatchPendingMessages();
        dialogs.loadingModals.clear();
        dialogs.minVersions.clear();
        const auto f = c.paths.isEmpty() ? text (c.name, juce::String ("<Ombrellophone ") + c.rootAttributes
                                                           + "><groups><group/></groups></Ombrellophone>")
                                         : preset (c.name, c.paths, c.rootAttributes);
        ASSERT_TRUE (load (f).loaded);

        const auto end = juce::Time::getMillisecondCounter() + 10000;
        while (state().status.load() != OBLoadingProgress::complete && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (2);
        ASSERT_EQ (state().status.load(), OBLoadingProgress::complete);
        fm().timerCallback();
        ASSERT_EQ (dialogs.loadingModals.size() + dialogs.minVersions.size(), 1);

        const int loadedBefore = state().loaded.load();
        juce::ValueTree late ("sample");
        late.setProperty ("path", "late.wav", nullptr);
        processor->getStateTree().getChildWithName ("groups").getChild (0).appendChild (late, nullptr);
        while (state().loaded.load() == loadedBefore && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (2);
        ASSERT_EQ (state().loaded.load(), loadedBefore + 1);

        obDispatchPendingMessages();
        fm().timerCallback();
        EXPECT_EQ (dialogs.loadingModals.size(), c.minVersionDialog ? 0 : 1);
        EXPECT_EQ (dialogs.minVersions.size(), c.minVersionDialog ? 1 : 0);
        EXPECT_TRUE (state().verified.load());
    }
}

// Many sounds: the loading thread finishes (and forgets) the first sounds
// while the rest are still being queued; every sound is queued once and loads.
// A preset from Windows names files in another letter case than the disk
// holds: each is found when exactly one file matches ignoring case, and the
// sample's path is written back as the disk names it. A name two files
// match stays missing.
TEST_F (OBPresetLoadTest, FilesNamedInAnotherLetterCaseAreFoundWhenOnlyOneMatches)
{
    wav ("Samples/Piano_C3.wav");
    wav ("Twins/x.wav");
    wav ("Twins/X.wav");
    const auto f = preset ("win.obpreset", { "samples\\PIANO_C3.wav", "Twins\\X.wav", "twins\\x.WAV" });

    ASSERT_TRUE (load (f).loaded);
    ASSERT_TRUE (pumpUntilVerified());
    EXPECT_EQ (state().loaded.load(), 2);
    EXPECT_EQ (messages (true), juce::StringArray ({ "x.WAV: ERROR" }));

    const auto group = processor->getStateTree().getChildWithName ("groups").getChild (0);
    EXPECT_TRUE (pumpUntil ([&] { return group.getChild (0)["path"].toString() == "Samples/Piano_C3.wav"; }))
        << group.getChild (0)["path"].toString();

    folder.getChildFile ("Images").createDirectory();
    folder.getChildFile ("Images/bg.png").replaceWithText ("x");
    EXPECT_EQ (fm().resolveSamplePath ("images\\BG.png"), folder.getChildFile ("Images/bg.png"));
}

// A library copied with only some of its samples: a load lists the folders
// once, however many samples are missing from them (each missing sample
// listed them again, so a load grew with the product of the missing samples
// and the files beside them). Each missing sample is still reported, one
// named in another letter case still loads, and a file copied in after the
// load is found.
TEST_F (OBPresetLoadTest, MissingSamplesListTheirFoldersOncePerLoad)
{
    juce::StringArray paths;
    for (int i = 0; i < 200; ++i)
    {
        paths.add ("Samples/n" + juce::String (i) + ".wav");
        if (i % 20 == 0)
            wav (paths[i]);
    }
    wav ("Samples/Upper.wav");
    paths.add ("samples\\upper.WAV");
    const auto f = preset ("partial.obpreset", paths);

    const auto listedBefore = OBFileNameCase::getNumFoldersListed();
    ASSERT_TRUE (load (f).loaded);
    ASSERT_TRUE (pumpUntilVerified());
    // The preset's folder (for "samples") and Samples.
    EXPECT_EQ (OBFileNameCase::getNumFoldersListed() - listedBefore, 2);
    EXPECT_EQ (state().loaded.load(), 11);
    const auto errors = messages (true);
    ASSERT_EQ (errors.size(), 190);
    EXPECT_EQ (errors[0], "n1.wav: ERROR");
    EXPECT_EQ (errors[189], "n199.wav: ERROR");

    // A look-up after the load, and the next load, see the folder anew.
    const auto copiedIn = wav ("Samples/N1.WAV");
    EXPECT_EQ (processor->getSampleFolders().findIgnoringCase (folder, "Samples/n1.wav"), copiedIn);
    ASSERT_TRUE (load (f).loaded);
    ASSERT_TRUE (pumpUntilVerified());
    EXPECT_EQ (state().loaded.load(), 12);
}

TEST_F (OBPresetLoadTest, ManySoundsAllLoadWhileTheQueueFills)
{
    juce::StringArray paths;
    for (int i = 0; i < 300; ++i)
        paths.add ("many/s" + juce::String (i) + ".wav");
    for (const auto& p : paths)
        wav (p);
    const auto f = preset ("many.obpreset", paths);

    // On one CPU the loading thread runs in the middle of the queueing, as
    // it does on a busy machine.
    cpu_set_t saved, one;
    ASSERT_EQ (sched_getaffinity (0, sizeof (saved), &saved), 0);
    CPU_ZERO (&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET (c, &saved)) { CPU_SET (c, &one); break; }
    sched_setaffinity (0, sizeof (one), &one);
    fm().removeListener (&listener);
    processor = std::make_unique<OBAudioProcessor>();
    fm().addListener (&listener);

    for (int round = 0; round < 5; ++round)
    {
        ASSERT_TRUE (load (f).loaded);
        ASSERT_TRUE (pumpUntilVerified());
        EXPECT_EQ (state().status.load(), OBLoadingProgress::complete);
        EXPECT_EQ (state().loaded.load(), 300);
        EXPECT_EQ (processor->getSampler().getNumSounds(), 300);
        EXPECT_EQ (fm().getNumWaitingSounds(), 0);
        EXPECT_TRUE (messages (true).isEmpty());
    }
    sched_setaffinity (0, sizeof (saved), &saved);
}

// A sample given no file (one added in the editor and saved so) is reported
// by its own name, not as a missing file named after the preset's folder,
// and the rest of the preset loads.
TEST_F (OBPresetLoadTest, ASampleNamingNoFileIsReportedByItsName)
{
    wav ("a.wav");
    const auto f = text ("new.obpreset", "<Ombrellophone><groups><group><sample path=\"a.wav\"/>"
                                         "<sample name=\"New Sample\"/><sample loNote=\"60\"/></group></groups></Ombrellophone>");

    testing::internal::CaptureStdout();
    ASSERT_TRUE (load (f).loaded);
    const bool verified = pumpUntilVerified();
    const juce::String printed (testing::internal::GetCapturedStdout());
    ASSERT_TRUE (verified);

    EXPECT_EQ (state().loaded.load(), 1);
    EXPECT_EQ (messages (false), juce::StringArray ({ "a.wav: OK" }));
    EXPECT_EQ (messages (true), juce::StringArray ({ "New Sample: ERROR", "Unnamed sample: ERROR" }));
    EXPECT_FALSE (printed.contains ("does not exist")) << printed;
    const auto log = OBLogger::getInstance()->getLogText();
    EXPECT_TRUE (log.contains ("New Sample: it names no sample file")) << log;
    EXPECT_FALSE (log.contains (folder.getFullPathName() + " does not exist")) << log;
}

// Without an editor the missing samples are counted but no dialog is shown,
// so an editor that opens later can verify again.
TEST_F (OBPresetLoadTest, WithoutEditorVerificationLeavesDialogsForLater)
{
    const auto f = preset ("missing.obpreset", { "gone.wav" });
    ASSERT_TRUE (load (f).loaded);
    ASSERT_TRUE (pumpUntilVerified());
    EXPECT_FALSE (state().dialogsShown.load());

    fm().setDialogs (&dialogs);
    fm().verifyPreset (true);
    EXPECT_EQ (dialogs.loadingModals, juce::Array<bool> ({ true }));
}

TEST_F (OBPresetLoadTest, RejectedDocumentsFailWithTheirMessage)
{
    struct Case { const char* file; juce::String content; const char* message; };
    const Case cases[] = {
        { "wrong-root.obpreset", "<Other><groups/></Other>", "Unable to parse XML from Ombrellophone preset file: " },
        { "bad.obpreset", "<Ombrellophone><groups>", "Unable to parse XML from Ombrellophone preset file: " },
        { "empty.obpreset", "", "Unable to open the Ombrellophone preset file: " },
        { "entities.obpreset", OBHostileXml::entityDeclarations ("Ombrellophone") + "<Ombrellophone name=\"&a2;\"><groups/></Ombrellophone>",
          "Unable to parse XML from Ombrellophone preset file: " },
        { "deep.obpreset", OBHostileXml::deeplyNested ("<Ombrellophone><groups/>", "</Ombrellophone>"), "Unable to parse XML from Ombrellophone preset file: " },
        { "cut.obpreset", "<?xml version=\"1.0\"?>\n<Ombrellophone minVersion=\"1.0\"", "Unable to parse XML from Ombrellophone preset file: " },
        { "closing.obpreset", "<Ombrellophone><groups><group name=\"a\"></group\n<group name=\"b\"><sample path=\"a.wav\"/></group></groups></Ombrellophone>",
          "Unable to parse XML from Ombrellophone preset file: " },
        { "unquoted.obpreset", "<Ombrellophone><groups volume=1><group><sample path=\"a.wav\"/></group></groups></Ombrellophone>",
          "Unable to parse XML from Ombrellophone preset file: " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        processor->getStateTree().setProperty ("marker", "old", nullptr);
        const auto f = text (c.file, c.content);
        const auto written = f.loadFileAsString();
        const int failedBefore = listener.failed;

        const auto result = load (f);
        EXPECT_FALSE (result.loaded);
        EXPECT_EQ (state().status.load(), OBLoadingProgress::failed);
        EXPECT_FALSE (state().reading.load());
        EXPECT_EQ (listener.failed, failedBefore + 1);
        const auto expected = juce::String (c.message)
                            + (juce::String (c.file) == "empty.obpreset" ? f.getFullPathName() : juce::URL (f).toString (false));
        EXPECT_EQ (messages (true), juce::StringArray (expected));
        // The previous instrument is gone.
        EXPECT_FALSE (processor->getStateTree().hasProperty ("marker"));
        EXPECT_FALSE ((bool) state().presetLoaded.getValue());
        EXPECT_EQ (f.loadFileAsString(), written);
    }
}

TEST_F (OBPresetLoadTest, NewerMinimumVersionShowsItsDialogOnceAndSkipsTheSampleCheck)
{
    fm().setDialogs (&dialogs);
    ASSERT_TRUE (load (preset ("new.obpreset", { "gone.wav" }, "minVersion=\"1.14.0\"")).loaded);
    ASSERT_TRUE (pumpUntilVerified());
    EXPECT_EQ (dialogs.minVersions, juce::StringArray ("1.14.0"));
    EXPECT_TRUE (dialogs.loadingModals.isEmpty());
    fm().timerCallback();
    EXPECT_EQ (dialogs.minVersions.size(), 1);

    // This program's own version asks for nothing.
    ASSERT_TRUE (load (preset ("same.obpreset", {}, "minVersion=\"1.13.0\"")).loaded);
    ASSERT_TRUE (pumpUntilVerified());
    EXPECT_EQ (dialogs.minVersions.size(), 1);
}

// No sample elements (and the root in lower case): complete at once, and the
// final task's completion still arrives.
TEST_F (OBPresetLoadTest, PresetWithoutSamplesCompletesAtOnce)
{
    ASSERT_TRUE (load (preset ("none.obpreset", {}, {}, "ombrellophone")).loaded);
    EXPECT_EQ (state().status.load(), OBLoadingProgress::complete);
    EXPECT_DOUBLE_EQ (state().fraction.load(), 1.0);
    EXPECT_EQ (state().total.load(), 0u);
    EXPECT_TRUE (messages (false).isEmpty());
    ASSERT_TRUE (pumpUntilVerified());
    EXPECT_EQ (processor->getSampler().getNumSounds(), 0);
    // The final task ran: the sampler's buffers are prepared.
    EXPECT_FALSE (processor->getSampler().buffersNeedInitialising);
}

TEST_F (OBPresetLoadTest, TuningVelocityAndMpeAttributesApply)
{
    // The reference frequency changes only for 50 < f < 439.5 or 440.5 < f < 1400,
    // and the tuning itself refuses more than 1000 Hz. A preset without a
    // keyboard mapping sets the standard one first, key 69 at 440 Hz.
    struct Frequency { const char* value; double expected; };
    const Frequency frequencies[] = { { "432", 432.0 }, { "440.2", 440.0 }, { "1500", 440.0 },
                                      { "1200", 440.0 }, { "40", 440.0 }, { "500", 500.0 } };
    int n = 0;
    for (const auto& c : frequencies)
    {
        SCOPED_TRACE (c.value);
        const auto attributes = "_tuningA69Frequency=\"" + juce::String (c.value) + "\"";
        ASSERT_TRUE (load (preset ("f" + juce::String (n++) + ".obpreset", {}, attributes)).loaded);
        EXPECT_NEAR (processor->getTuningManager().getReferenceFrequency(), c.expected, 1e-3);
        EXPECT_NEAR (processor->getTuningManager().getTuningTable().getFrequency (69), c.expected, 1e-3);
    }

    // Velocity and MPE settings start from the global settings (defaults here)
    // and take the document's values, clamped.
    struct Setting { const char* attributes; int random; int outHigh; float drive; float pressure; };
    const Setting settings[] = {
        { "_velocityPreprocessorRandom=\"100\"", 64, 127, 0.0f, 0.0f },
        { "_velocityPreprocessorOutHigh=\"-5\" _velocityPreprocessorDrive=\"3\"", 0, 0, 1.0f, 0.0f },
        { "_velocityPreprocessorOutHigh=\"90.7\" _mpePressureSensitivity=\"250\"", 0, 90, 0.0f, 100.0f },
        { "_mpePressureSensitivity=\"-20.5\"", 0, 127, 0.0f, -20.5f },
    };
    auto& v = processor->getVelocityPreprocessor();
    for (const auto& c : settings)
    {
        SCOPED_TRACE (c.attributes);
        ASSERT_TRUE (load (preset ("s" + juce::String (n++) + ".obpreset", {}, c.attributes)).loaded);
        EXPECT_EQ (v.randomisation.load(), c.random);
        EXPECT_EQ (v.outHigh.load(), c.outHigh);
        EXPECT_FLOAT_EQ (v.drive.load(), c.drive);
        EXPECT_FLOAT_EQ (processor->getMpePressureSensitivity(), c.pressure);
    }
}

// Numbers whose exponents overflow the framework's reader (where the last
// one reads as 432 in a release build) are no numbers: each attribute keeps
// its fallback.
TEST_F (OBPresetLoadTest, HugeExponentsInAttributesKeepTheirFallbacks)
{
    const auto f = text ("huge.obpreset",
                         "<Ombrellophone _tuningA69Frequency=\"4.32e4294967298\" _velocityPreprocessorOutHigh=\"1e400\""
                         " _mpePressureSensitivity=\"-6E3333333333\">"
                         "<groups globalTuning=\"1e99999999999\" globalPan=\"-4.32e4294967298\"><group groupPan=\"6E3333333333\"/></groups>"
                         "</Ombrellophone>");
    ASSERT_TRUE (load (f).loaded);

    EXPECT_NEAR (processor->getTuningManager().getReferenceFrequency(), 440.0, 1e-3);
    EXPECT_EQ (processor->getVelocityPreprocessor().outHigh.load(), 0);
    EXPECT_FLOAT_EQ (processor->getMpePressureSensitivity(), 0.0f);
    EXPECT_FLOAT_EQ (processor->getInstrument().getGlobalTuning(), 0.0f);
    EXPECT_FLOAT_EQ (processor->getInstrument().getGlobalPan(), 0.0f);
}

// A second load while the first is still loading: the first load's tasks are
// dropped (or, when one was already running, change nothing), and only the
// second preset's sounds and messages remain.
TEST_F (OBPresetLoadTest, SecondLoadAbandonsTheFirstCleanly)
{
    juce::StringArray many;
    for (int i = 0; i < 60; ++i)
        many.add (wav ("many/s" + juce::String (i) + ".wav").getRelativePathFrom (folder));
    wav ("x.wav");
    wav ("y.wav");

    ASSERT_TRUE (load (preset ("first.obpreset", many)).loaded);
    ASSERT_TRUE (load (preset ("second.obpreset", { "x.wav", "y.wav" })).loaded);
    ASSERT_TRUE (pumpUntilVerified()) << state().status.load() << " " << state().loaded.load() << "/" << state().total.load()
                                      << " reading " << (int) state().reading.load() << " loaded " << (int) (bool) state().presetLoaded.getValue();
    // Let any late message of the first load arrive too.
    pumpUntil ([] { return ! juce::dispatchNextMessageOnSystemQueue (true); });

    EXPECT_EQ (state().status.load(), OBLoadingProgress::complete);
    EXPECT_EQ (state().total.load(), 2u);
    EXPECT_EQ (state().loaded.load(), 2);
    EXPECT_EQ (messages (false), juce::StringArray ({ "x.wav: OK", "y.wav: OK" }));
    EXPECT_TRUE (messages (true).isEmpty());
    EXPECT_EQ (processor->getSampler().getNumSounds(), 2);
    EXPECT_EQ (fm().getNumWaitingSounds(), 0);
    EXPECT_EQ (fm().getPresetNameValue().toString(), "second");
}

TEST (OBLoadingProgress, CountsAndCompletes)
{
    OBLoadingProgress p;
    p.reset();
    p.total = 4;
    for (int i = 0; i < 3; ++i)
        p.sampleLoaded ("s" + juce::String (i));
    EXPECT_DOUBLE_EQ (p.fraction.load(), 0.75);
    EXPECT_EQ (p.getMessages().size(), 3);
    EXPECT_FALSE (p.getMessages()[0].isError);

    p.reading = true;
    p.verified = true;
    p.loadingComplete();
    EXPECT_EQ (p.status.load(), OBLoadingProgress::complete);
    EXPECT_DOUBLE_EQ (p.fraction.load(), 1.0);
    EXPECT_FALSE (p.reading.load());
    EXPECT_FALSE (p.verified.load());

    // A second end of the same load leaves its verification alone; the next
    // load (through loading samples) ends as the first did.
    p.verified = true;
    p.dialogsShown = true;
    p.loadingComplete();
    EXPECT_TRUE (p.verified.load());
    EXPECT_TRUE (p.dialogsShown.load());
    p.status = OBLoadingProgress::loadingSamples;
    p.reading = true;
    p.loadingComplete();
    EXPECT_EQ (p.status.load(), OBLoadingProgress::complete);
    EXPECT_FALSE (p.reading.load());
    EXPECT_FALSE (p.verified.load());
    EXPECT_FALSE (p.dialogsShown.load());

    p.reset();
    EXPECT_EQ (p.status.load(), OBLoadingProgress::idle);
    EXPECT_EQ (p.loadOrigin.load(), 1);
    EXPECT_TRUE (p.getMessages().isEmpty());
}

// Scale files: the run-time attribute first, then the stored one relative to
// the sample folder (in another letter case only when no file has its name);
// a broken file falls back to the standard scale.
TEST_F (OBPresetLoadTest, ScaleFilesResolveAndFallBack)
{
    const auto scl = folder.getChildFile ("Tunings/five.scl");
    scl.getParentDirectory().createDirectory();
    scl.replaceWithText ("! five.scl\nfive\n5\n240.\n480.\n720.\n960.\n2/1\n");
    text ("Tunings/broken.scl", "not a scale\n");

    ASSERT_TRUE (load (preset ("scale.obpreset", {}, "tuningSclFile=\"Tunings\\five.scl\"")).loaded);
    EXPECT_EQ (processor->getTuningManager().getScaleFile(), scl);
    EXPECT_TRUE (processor->getTuningManager().isActive());

    const auto runTime = "_tuningSclFile=\"" + folder.getChildFile ("Tunings/broken.scl").getFullPathName()
                       + "\" tuningSclFile=\"Tunings/five.scl\"";
    ASSERT_TRUE (load (preset ("fallback.obpreset", {}, runTime)).loaded);
    EXPECT_EQ (processor->getTuningManager().getScaleFile(), scl);

    EXPECT_TRUE (processor->getFileManager().getTuningProblems().isEmpty()) << "a fallback that loads is no problem";

    // What could not be loaded is kept for the offline tools to tell.
    ASSERT_TRUE (load (preset ("broken.obpreset", {}, "tuningSclFile=\"Tunings/broken.scl\"")).loaded);
    EXPECT_EQ (processor->getTuningManager().getScaleFile(), juce::File());
    EXPECT_EQ (processor->getFileManager().getTuningProblems().joinIntoString ("\n").toStdString(),
               "The scale file Tunings/broken.scl could not be loaded (the scale has no note count after its description"
               " line): equal temperament plays instead");
    ASSERT_TRUE (load (preset ("missing.obpreset", {}, "tuningSclFile=\"Tunings/gone.scl\" tuningKbmFile=\"gone.kbm\"")).loaded);
    EXPECT_EQ (processor->getFileManager().getTuningProblems().joinIntoString ("\n").toStdString(),
               "The keyboard mapping file gone.kbm could not be loaded (there is no such file): the standard mapping plays instead\n"
               "The scale file Tunings/gone.scl could not be loaded (there is no such file): equal temperament plays instead");

    // Named in another letter case (a preset from Windows).
    ASSERT_TRUE (load (preset ("cased.obpreset", {}, "tuningSclFile=\"tunings\\FIVE.scl\"")).loaded);
    EXPECT_EQ (processor->getTuningManager().getScaleFile(), scl);
    EXPECT_TRUE (processor->getFileManager().getTuningProblems().isEmpty()) << "the list is the last preset's";
}

// Each preset's scale and mapping are taken as a pair, whatever the one
// before left: after a scale that only a narrow mapping keeps audible, the
// next preset's full-range mapping is not judged against that scale.
TEST_F (OBPresetLoadTest, ScaleAndMappingArriveTogether)
{
    folder.getChildFile ("Tunings").createDirectory();
    text ("Tunings/wide.scl", "wide\n1\n100000.0\n");
    text ("Tunings/narrow.kbm", "1\n60\n70\n60\n60\n261.6\n1\n0\n");
    text ("Tunings/five.scl", "five\n5\n240.\n480.\n720.\n960.\n2/1\n");
    text ("Tunings/d300.kbm", "0\n0\n127\n60\n62\n300.0\n0\n");
    const auto narrow = preset ("narrow.obpreset", {}, "tuningSclFile=\"Tunings/wide.scl\" tuningKbmFile=\"Tunings/narrow.kbm\"");
    const auto plain = preset ("plain.obpreset", {}, "tuningSclFile=\"Tunings/five.scl\" tuningKbmFile=\"Tunings/d300.kbm\"");

    const auto& tuning = processor->getTuningManager();
    for (const auto& f : { narrow, plain, narrow, plain })
    {
        SCOPED_TRACE (f.getFileName());
        ASSERT_TRUE (load (f).loaded);
        const bool isNarrow = f == narrow;
        EXPECT_EQ (tuning.getScaleFile(), folder.getChildFile (isNarrow ? "Tunings/wide.scl" : "Tunings/five.scl"));
        EXPECT_EQ (tuning.getKeyboardMappingFile(), folder.getChildFile (isNarrow ? "Tunings/narrow.kbm" : "Tunings/d300.kbm"));
        if (! isNarrow)
            EXPECT_NEAR (tuning.getTuningTable().getFrequency (62), 300.0, 1e-6);
    }
}

// A host state handed in before the start-up delay is what the first tick
// after the delay loads; later ticks only verify.
TEST_F (OBPresetLoadTest, FirstTickAfterTheDelayRestoresThePendingHostState)
{
    wav ("a.wav");
    auto hostState = juce::parseXML ("<Ombrellophone _samplePath=\"" + folder.getFullPathName()
                                 + "\"><groups><group><sample path=\"a.wav\"/></group></groups></Ombrellophone>");
    fm().setPendingHostState (std::move (hostState));
    ASSERT_TRUE (pumpUntil ([this] { return fm().isInitialLoadDone(); }));
    // The document stays until the host hands in another one.
    EXPECT_TRUE (fm().hasPendingHostState());
    ASSERT_TRUE (pumpUntilVerified());
    EXPECT_EQ (state().loadOrigin.load(), OBLoadOrigin::startUp);
    EXPECT_EQ (processor->getSampler().getNumSounds(), 1);
    EXPECT_EQ (fm().getSampleFolder(), folder);
}

// Samples named outside the preset's folder (an absolute path, a path that
// climbs out) are read as audio; loading writes nothing there, and a rebuild
// from the current tree finds the same sounds.
TEST_F (OBPresetLoadTest, SamplesOutsideTheLibraryAreReadButNotWritten)
{
    const auto outside = OBTestSamples::makeFolder ("load_outside_samples");
    OBTestSamples::Spec spec;
    spec.frames = 100;
    const auto far = OBTestSamples::write (outside.getChildFile ("far.wav"), OBTestSamples::Format::wav, spec);
    const auto near = OBTestSamples::write (folder.getParentDirectory().getChildFile ("near.wav"), OBTestSamples::Format::wav, spec);

    auto listing = [] (const juce::File& dir)
    {
        juce::StringArray out;
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, true))
            out.add (f.getFullPathName() + " " + juce::String (f.getSize()) + " " + f.getLastModificationTime().toISO8601 (true));
        out.sort (false);
        return out;
    };
    const auto before = listing (outside);
    const auto nearBefore = near.getLastModificationTime();

    ASSERT_TRUE (load (preset ("outside.obpreset", { far.getFullPathName(), "..\\near.wav" })).loaded);
    ASSERT_TRUE (pumpUntilVerified());
    EXPECT_EQ (state().loaded.load(), 2);
    EXPECT_EQ (processor->getSampler().getNumSounds(), 2);
    EXPECT_EQ (listing (outside), before);
    EXPECT_EQ (near.getLastModificationTime(), nearBefore);

    fm().reloadInstrumentFromState();
    ASSERT_TRUE (pumpUntil ([this] { return state().status.load() == OBLoadingProgress::complete
                                             && processor->getSampler().getNumSounds() == 2; }));
    EXPECT_EQ (state().loaded.load(), 2);
    EXPECT_EQ (fm().getNumWaitingSounds(), 0);
}

// What the model reports while it is built stays in the load messages, ahead
// of the samples' own.
TEST_F (OBPresetLoadTest, ModelMessagesSurviveTheSampleLoad)
{
    wav ("a.wav");
    const auto f = text ("bindings.obpreset", "<Ombrellophone><midi><cc number=\"128\"/></midi>"
                                              "<groups><group><sample path=\"a.wav\"/></group></groups></Ombrellophone>");
    ASSERT_TRUE (load (f).loaded);
    ASSERT_TRUE (pumpUntilVerified());
    EXPECT_EQ (messages (true), juce::StringArray ({ "Invalid CC Number 128 in MIDI bindings." }));
    EXPECT_EQ (messages (false), juce::StringArray ({ "a.wav: OK" }));
}

// A loose preset's library is its folder: the presets beside it are listed in
// path order. A preset opened from the program's temporary folder says so.
TEST_F (OBPresetLoadTest, LibraryListAndTemporaryFolder)
{
    preset ("b.obpreset", {});
    preset ("c.obpreset", {});
    const auto a = preset ("a.obpreset", {});
    ASSERT_TRUE (load (a).loaded);
    const auto& list = fm().getLibraryPresets();
    ASSERT_EQ (list.size(), 3);
    EXPECT_EQ (list[0], juce::URL (a));
    EXPECT_EQ (list[2], juce::URL (folder.getChildFile ("c.obpreset")));
    EXPECT_TRUE ((bool) fm().getLibraryHasPresetsValue().getValue());
    EXPECT_EQ (fm().getCurrentLibraryAddress(), juce::URL (a));

    const auto temp = getTempFolder().getChildFile ("temp_test_load/inner");
    temp.createDirectory();
    auto tempPreset = temp.getChildFile ("t.obpreset");
    tempPreset.replaceWithText ("<Ombrellophone/>");
    const auto result = load (tempPreset);
    EXPECT_TRUE (result.loaded);
    EXPECT_TRUE (result.fromTemporaryFolder);
    EXPECT_FALSE (load (a).fromTemporaryFolder);
}

// Every instance's start-up deletes a temporary folder recorded more than
// two days ago: one an instance still plays from, opened days ago, is
// recorded again while it stays in use, so another instance started later
// leaves it.
TEST_F (OBPresetLoadTest, ATemporaryFolderInUseIsRecordedAgainAndOutlivesAnotherStartUp)
{
    auto clock = juce::Time::currentTimeMillis();
    fm().setClock ([&clock] { return clock; });
    const auto unpacked = createTempDirectory();
    const auto preset = unpacked.getChildFile ("Lib/Pad.obpreset");
    preset.getParentDirectory().createDirectory();
    preset.replaceWithText ("<Ombrellophone/>");
    ASSERT_TRUE (load (preset).fromTemporaryFolder);

    auto& database = processor->getDatabase();
    const auto path = unpacked.getFullPathName();
    const auto twoDaysAgo = juce::Time::currentTimeMillis() - 49LL * 3600 * 1000;
    database.addTempDirectory (path, twoDaysAgo);
    clock += 3600000;
    static_cast<juce::Timer&> (fm()).timerCallback();
    EXPECT_GT (database.getTempDirectoryByPath (path).createdAt, twoDaysAgo + 48LL * 3600 * 1000);

    fm().cleanUpTempFolder();
    EXPECT_TRUE (preset.existsAsFile());
    unpacked.deleteRecursively();
}

// After a load the generic host parameters take the names of the preset's
// controls; unloading empties the mapping again.
TEST_F (OBPresetLoadTest, LoadNamesHostParametersAfterThePresetsControls)
{
    const auto f = text ("knobs.obpreset",
                         R"(<Ombrellophone><ui><tab><labeled-knob label="Cutoff" minValue="20" maxValue="2000"/>)"
                         R"(<labeled-knob parameterName="Drive"/></tab></ui><groups volume="0.5"/></Ombrellophone>)");
    ASSERT_TRUE (load (f).loaded);

    const auto& params = processor->getParameters();
    ASSERT_EQ (params.size(), 34);
    EXPECT_EQ (params[2]->getName (64), "Cutoff");
    EXPECT_EQ (params[3]->getName (64), "Drive");
    EXPECT_EQ (params[4]->getName (64), "Parameter 5");
    EXPECT_NEAR (params[0]->getValue(), 0.5f / 4.0f, 1e-4f);
    EXPECT_EQ (processor->getProgramName (0), "knobs");

    fm().unloadPreset (true, true);
    EXPECT_TRUE (processor->getParameterMappings().isEmpty());
    EXPECT_EQ (params[2]->getName (64), "Parameter 3");
    EXPECT_EQ (processor->getProgramName (0), "Default");
}

// A large streamed preset's buffers are many blocks; once a small preset has
// replaced it and its sounds are deleted, the memory goes back to the system
// instead of staying resident for the rest of the session.
TEST_F (OBPresetLoadTest, AStreamedPresetsMemoryGoesBackOnceAnotherReplacedIt)
{
   #if defined (__SANITIZE_ADDRESS__)
    constexpr bool ownAllocator = true;
   #elif defined (__has_feature)
    constexpr bool ownAllocator = __has_feature (address_sanitizer) || __has_feature (thread_sanitizer) || __has_feature (memory_sanitizer);
   #else
    constexpr bool ownAllocator = false;
   #endif
    if (ownAllocator)
        GTEST_SKIP() << "a sanitizer's allocator keeps freed memory in its own quarantine";

    auto residentKb = []
    {
        juce::StringArray lines;
        lines.addLines (juce::File ("/proc/self/status").loadFileAsString());
        for (auto& line : lines)
            if (line.startsWith ("VmRSS:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        return (juce::int64) 0;
    };

    obtest::writeGlobalSettings ({ { "sampleEngineAutoMode", "0" }, { "sampleEngineMode", "2" } });
    fm().removeListener (&listener);
    processor = std::make_unique<OBAudioProcessor>();
    fm().addListener (&listener);

    juce::StringArray paths;
    for (int i = 0; i < 800; ++i)
        paths.add ("big/s" + juce::String (i) + ".wav");
    OBTestSamples::Spec longer;
    longer.frames = 20000;
    for (const auto& p : paths)
        OBTestSamples::write (folder.getChildFile (p), OBTestSamples::Format::wav, longer);
    const auto big = preset ("big.obpreset", paths);
    const auto small = preset ("small.obpreset", { "big/s0.wav" });

    auto loadAndSettle = [this] (const juce::File& f)
    {
        ASSERT_TRUE (load (f).loaded);
        ASSERT_TRUE (pumpUntilVerified());
        ASSERT_TRUE (pumpUntil ([this]
        {
            const auto pool = processor->getSampler().getSoundReleasePool();
            return pool->getNumHeld() == 0 && ! pool->isMemoryHandBackPending();
        }));
    };

    loadAndSettle (small);
    const auto before = residentKb();
    loadAndSettle (big);
    ASSERT_EQ (state().loaded.load(), 800);
    const auto withBig = residentKb();
    loadAndSettle (small);
    const auto after = residentKb();

    ASSERT_GT (withBig - before, 30 * 1024) << "the large preset's buffers";
    EXPECT_LT (after - before, (withBig - before) / 4) << before << " kB before, " << withBig << " kB with the large preset, "
                                                        << after << " kB after";
    obtest::removeGlobalSettings();
}

// Deleting many samples in one edit (the preset editor removes them one by
// one) hands the freed memory back once, not once a sound: each hand-back
// walks the whole heap.
TEST_F (OBPresetLoadTest, SamplesDeletedInOneEditHandTheirMemoryBackOnce)
{
    juce::StringArray paths;
    for (int i = 0; i < 30; ++i)
    {
        wav ("many/s" + juce::String (i) + ".wav");
        paths.add ("many/s" + juce::String (i) + ".wav");
    }
    ASSERT_TRUE (load (preset ("many.obpreset", paths)).loaded);
    ASSERT_TRUE (pumpUntilVerified());
    const auto pool = processor->getSampler().getSoundReleasePool();
    ASSERT_TRUE (pumpUntil ([pool] { return pool->getNumHeld() == 0 && ! pool->isMemoryHandBackPending(); }));

    const auto before = pool->getNumMemoryHandBacks();
    auto group = processor->getStateTree().getChildWithName ("groups").getChild (0);
    ASSERT_EQ (group.getNumChildren(), 30);
    while (group.getNumChildren() > 0)
        group.removeChild (0, &processor->getUndoManager());
    ASSERT_TRUE (pumpUntil ([pool] { return pool->getNumHeld() == 0 && ! pool->isMemoryHandBackPending(); }));
    // Once for the edit, and once more at most for sounds the pool's timer
    // let go of later (a reader still held them): never once a sample.
    EXPECT_GE (pool->getNumMemoryHandBacks() - before, 1);
    EXPECT_LE (pool->getNumMemoryHandBacks() - before, 2);
}

// A learn left running on a knob of the preset that another one replaced has
// no control to learn for: the load ends it, and the new preset's learned
// controllers work from their first move.
TEST_F (OBPresetLoadTest, LoadingAnotherPresetEndsALearnOnTheOldOnesKnob)
{
    const auto a = text ("a.obpreset", R"(<Ombrellophone><ui><tab><labeled-knob label="Cutoff"/></tab></ui></Ombrellophone>)");
    const auto b = text ("b.obpreset",
                         R"(<Ombrellophone><midi><cc number="20"><binding level="ui" type="control" parameter="VALUE")"
                         R"( position="0" translation="linear" translationOutputMin="0" translationOutputMax="1"/></cc></midi>)"
                         R"(<ui><tab><labeled-knob label="Drive" value="0"/></tab></ui></Ombrellophone>)");
    ASSERT_TRUE (load (a).loaded);
    processor->startMidiLearn (processor->getInstrument().getUiTree().getChild (0).getChild (0),
                               OBAudioProcessor::learnControl);
    ASSERT_TRUE (processor->isMidiLearnActive());

    ASSERT_TRUE (load (b).loaded);
    EXPECT_FALSE (processor->isMidiLearnActive());

    processor->samplerControllerMoved (1, 20, 127);
    auto knob = processor->getInstrument().getUiTree().getChild (0).getChild (0);
    EXPECT_TRUE (pumpUntil ([&] { return (double) knob.getProperty (OBIdentifiers::value) == 1.0; }));
}

// A preset plays as its controls show from the moment it is loaded (knobs,
// buttons, menus and XY pads), with no editor ever opened (an offline render, a host that keeps the editor
// closed): each control's value drives its targets at the load, as it does
// when the panel is on screen. The targets used to keep their own written
// values until an editor laid the panel out. None of it is the user's to
// undo, and the host parameters start at the values the controls hold.
TEST_F (OBPresetLoadTest, TheControlsDriveTheirTargetsFromTheLoadOn)
{
    const auto f = text ("panel.obpreset", R"(<Ombrellophone><ui><tab>)"
        // 0: a knob on the group's volume, whose own value is 1
        R"(<labeled-knob value="0.25"><binding level="group" type="amp" groupIndex="0" parameter="AMP_VOLUME")"
        R"( translation="linear" translationOutputMin="0" translationOutputMax="1"/></labeled-knob>)"
        // 1, 2: two knobs on one target; the later one in the panel has the last word
        R"(<labeled-knob value="0.2"><binding level="instrument" type="amp" parameter="GLIDE_TIME"/></labeled-knob>)"
        R"(<labeled-knob value="0.7"><binding level="instrument" type="amp" parameter="GLIDE_TIME"/></labeled-knob>)"
        // 3: a knob with a range of its own; 4: one through a curve
        R"(<labeled-knob value="6" minValue="-12" maxValue="12"><binding level="group" type="amp" groupIndex="0")"
        R"( parameter="GROUP_TUNING" translation="linear" translationOutputMin="-1" translationOutputMax="1"/></labeled-knob>)"
        R"(<labeled-knob value="0.75"><binding level="instrument" type="effect" effectIndex="0")"
        R"( parameter="FX_FILTER_FREQUENCY" translation="table" translationTable="0,20;0.5,200;1,2000"/></labeled-knob>)"
        // 5: a button in its second state; 6: a menu on its second option
        R"(<button value="1"><state/><state><binding level="instrument" type="amp" parameter="ENV_ATTACK")"
        R"( translation="linear" translationOutputMin="0" translationOutputMax="0.3"/></state></button>)"
        R"(<menu value="2"><option name="a"/><option name="b"><binding level="instrument" type="amp")"
        R"( parameter="ENV_SUSTAIN" translation="fixed_value" translationValue="0.4"/></option></menu>)"
        // 7: an XY pad, each of its values on a target of its own
        R"(<xyPad xValue="0.3" yValue="0.6"><x><binding level="instrument" type="amp" parameter="ENV_RELEASE"/></x>)"
        R"(<y><binding level="instrument" type="amp" parameter="ENV_DECAY" translation="linear")"
        R"( translationOutputMin="0" translationOutputMax="2"/></y></xyPad>)"
        R"(</tab><tab><labeled-knob value="0.9"><binding level="instrument" type="amp" parameter="GLIDE_TIME"/>)"
        R"(</labeled-knob></tab></ui><effects><effect type="lowpass" frequency="5000"/></effects>)"
        R"(<groups glideTime="3" attack="0.01" sustain="1" release="5" decay="5"><group modVolume="1" groupTuning="0"/></groups></Ombrellophone>)");
    ASSERT_TRUE (load (f).loaded);

    namespace id = OBIdentifiers;
    auto& model = processor->getInstrument();
    const auto groups = model.getGroupsTree();
    const auto group = groups.getChild (0);
    EXPECT_EQ (group[id::modVolume].toString(), "0.25");
    ASSERT_EQ (model.getGroups().size(), 1);
    EXPECT_FLOAT_EQ (model.getGroups()[0]->getModVolume(), 0.25f);
    EXPECT_DOUBLE_EQ ((double) group[id::groupTuning], 0.5);
    EXPECT_DOUBLE_EQ ((double) groups[id::glideTime], 0.7);   // the later tab's knob drives nothing
    EXPECT_NEAR ((double) model.getEffectsTree().getChild (0)[id::frequency], 1100.0, 1e-9);
    EXPECT_NEAR ((double) groups[id::attack], 0.3, 1e-6);
    EXPECT_EQ (groups[id::sustain].toString(), "0.4");
    EXPECT_DOUBLE_EQ ((double) groups[id::release], 0.3);
    EXPECT_NEAR ((double) groups[id::decay], 1.2, 1e-6);

    EXPECT_FALSE (processor->getUndoManager().canUndo());
    EXPECT_NEAR (processor->getParameters()[2]->getValue(), 0.25f, 1e-6f);
    EXPECT_NEAR (processor->getParameters()[5]->getValue(), 0.75f, 1e-6f);
}

// A stored sample-library folder that is gone (a drive not plugged in on
// this machine) is asked for again until another is chosen: opening a
// preset no longer makes it look usable, so the store still asks for a
// location before it installs a download there. A location never chosen
// is taken as the default once a preset loads, as before.
TEST_F (OBPresetLoadTest, AGoneLibraryFolderStaysToBeChosenAcrossLoads)
{
    const auto gone = folder.getChildFile ("usb-drive/My Libraries");
    const auto path = gone.getFullPathName();
    struct Case { const char* what; juce::String stored; int before, after; };
    const Case cases[] = {
        { "a folder that is gone", path, 2, 2 },
        { "no folder chosen", {}, 3, 0 },
    };
    const auto loose = preset ("Loose.obpreset", {});
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        fm().setDialogs (nullptr);
        processor.reset();
        if (c.stored.isEmpty())
            obtest::removeGlobalSettings();
        else
            obtest::writeGlobalSettings ({ { "sampleLibraryDirectory", c.stored.toRawUTF8() } });
        processor = std::make_unique<OBAudioProcessor>();
        EXPECT_EQ (state().sampleLibraryLocationStatus.load(), c.before);

        ASSERT_TRUE (fm().loadPresetFile (juce::URL (loose), juce::URL (loose), {}, false, OBLoadOrigin::user).loaded);
        ASSERT_TRUE (pumpUntil ([this] { return state().status.load() == OBLoadingProgress::complete; }));
        EXPECT_EQ (state().sampleLibraryLocationStatus.load(), c.after);
    }

    // Chosen anew, the folder is fine.
    ASSERT_TRUE (folder.getChildFile ("Libraries").createDirectory());
    fm().setSampleLibraryDirectory (folder.getChildFile ("Libraries").getFullPathName(), {});
    EXPECT_EQ (state().sampleLibraryLocationStatus.load(), 0);
    EXPECT_FALSE (gone.exists());
}
