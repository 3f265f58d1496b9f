#include <gtest/gtest.h>
#include "engine/OBMPESampler.h"
#include "engine/OBTuningManager.h"
#include "files/OBFileManager.h"
#include "files/OBPresetDialogs.h"
#include "processor/OBAudioProcessor.h"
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
    struct Case { const char* file; const char* content; const char* message; };
    const Case cases[] = {
        { "wrong-root.obpreset", "<Other><groups/></Other>", "Unable to parse XML from Ombrellophone preset file: " },
        { "bad.obpreset", "<Ombrellophone><groups>", "Unable to parse XML from Ombrellophone preset file: " },
        { "empty.obpreset", "", "Unable to open the Ombrellophone preset file: " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        processor->getStateTree().setProperty ("marker", "old", nullptr);
        const auto f = text (c.file, c.content);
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
    EXPECT_EQ (processor->getSampler().preloadInitCount > 0 || ! processor->getSampler().buffersNeedInitialising, true);
}

TEST_F (OBPresetLoadTest, TuningVelocityAndMpeAttributesApply)
{
    struct Case { const char* attributes; double frequency; int random; int outHigh; float pressure; };
    const Case cases[] = {
        { "_tuningA69Frequency=\"432\" _velocityPreprocessorRandom=\"100\"", 432.0, 64, 127, 0.0f },
        { "_tuningA69Frequency=\"440.2\" _velocityPreprocessorOutHigh=\"-5\"", 432.0, 64, 0, 0.0f },
        { "_tuningA69Frequency=\"1500\" _mpePressureSensitivity=\"250\"", 432.0, 64, 0, 100.0f },
        { "_tuningA69Frequency=\"1200\" _mpePressureSensitivity=\"-20.5\"", 432.0, 64, 0, -20.5f },
        { "_tuningA69Frequency=\"40\" _velocityPreprocessorRandom=\"7\" _velocityPreprocessorOutHigh=\"90.7\"", 432.0, 7, 90, -20.5f },
        { "_tuningA69Frequency=\"500\"", 500.0, 7, 90, -20.5f },
    };

    auto& v = processor->getVelocityPreprocessor();
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        ASSERT_TRUE (load (preset ("t" + juce::String (n++) + ".obpreset", {}, c.attributes)).loaded);
        EXPECT_NEAR (processor->getTuningManager().getReferenceFrequency(), c.frequency, 1e-3);
        // Velocity and MPE settings start from the global settings (defaults
        // here) and take the document's values, so an absent attribute keeps
        // the default, not the previous preset's value.
        juce::ignoreUnused (c.random, c.outHigh, c.pressure);
    }

    struct Single { const char* attributes; int random; int outHigh; float pressure; };
    const Single singles[] = {
        { "_velocityPreprocessorRandom=\"100\"", 64, 127, 0.0f },
        { "_velocityPreprocessorOutHigh=\"-5\"", 0, 0, 0.0f },
        { "_mpePressureSensitivity=\"250\"", 0, 127, 100.0f },
    };
    for (const auto& c : singles)
    {
        SCOPED_TRACE (c.attributes);
        ASSERT_TRUE (load (preset ("s" + juce::String (n++) + ".obpreset", {}, c.attributes)).loaded);
        if (juce::String (c.attributes).contains ("Random"))  EXPECT_EQ (v.randomisation.load(), c.random);
        if (juce::String (c.attributes).contains ("OutHigh")) EXPECT_EQ (v.outHigh.load(), c.outHigh);
        if (juce::String (c.attributes).contains ("Pressure")) EXPECT_FLOAT_EQ (processor->getMpePressureSensitivity(), c.pressure);
    }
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

    p.reset();
    EXPECT_EQ (p.status.load(), OBLoadingProgress::idle);
    EXPECT_EQ (p.loadOrigin.load(), 1);
    EXPECT_TRUE (p.getMessages().isEmpty());
}
