#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>
#include "engine/OBMessageThreadWork.h"
#include "engine/OBSamplerSound.h"
#include "support/OBListenerChurn.h"
#include "support/OBTestSamples.h"

using namespace OBTestSamples;
namespace ids = OBIdentifiers;

namespace
{
    struct Counting : public OBSamplerSound::Listener
    {
        void soundChanged (OBSamplerSound&) override { ++calls; }
        std::atomic<int> calls { 0 };
    };

    struct OBSamplerSoundListenerThreadTest : public ::testing::Test
    {
        void SetUp() override
        {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            folder = makeFolder (juce::String (info->test_suite_name()) + "_" + info->name());
            inst.folders.setPresetFolder (folder);
            Spec spec;
            spec.frames = 400;
            write (folder.getChildFile ("a.wav"), Format::wav, spec);

            auto groupElement = inst.addGroup();
            sound = new OBSamplerSound (inst, &group, Instrument::addSample (groupElement, "a.wav"), groupElement, inst.groups);
            sound->loadFile();
            ASSERT_TRUE (sound->isFileLoaded());
            OBMessageThreadWork::drain();
        }

        void TearDown() override
        {
            OBMessageThreadWork::drain();
        }

        // What the loading thread does when the sound's file has opened.
        void fileOpened() { sound->waveFileLoaded (*sound->getFile()); }

        juce::File folder;
        Instrument inst;
        Group group;
        OBSamplerSound::Ptr sound;
    };
}

// The loading thread tells the listeners while the message thread (an editor
// panel) and the loading thread (the sampler adding sounds) add and remove
// theirs: a listener there all along hears every load, none is lost or
// called twice, and the list never breaks.
TEST_F (OBSamplerSoundListenerThreadTest, ListenersComeAndGoWhileAnotherThreadCallsThem)
{
    constexpr int loads = 400;
    Counting steady;
    sound->addListener (&steady);

    std::atomic<bool> done { false };
    std::thread loader ([&]
    {
        for (int i = 0; i < loads; ++i)
            fileOpened();
        done = true;
    });

    // Enough listeners that the list's storage grows and shrinks under the calls.
    std::vector<std::unique_ptr<Counting>> passing;
    for (int i = 0; i < 48; ++i)
        passing.push_back (std::make_unique<Counting>());

    int rounds = 0;
    while (! done.load() || rounds < 20)
    {
        for (auto& l : passing)
            sound->addListener (l.get());
        for (auto& l : passing)
        {
            EXPECT_TRUE (sound->hasListener (l.get()));
            sound->removeListener (l.get());
        }
        ++rounds;
    }
    loader.join();

    EXPECT_EQ (steady.calls.load(), loads);
    for (auto& l : passing)
    {
        EXPECT_FALSE (sound->hasListener (l.get()));
        EXPECT_LE (l->calls.load(), loads);
    }
    sound->removeListener (&steady);
}

// A listener that takes another off the list while it is told: the other,
// whose turn had not come, is not called (it may be gone by then).
TEST_F (OBSamplerSoundListenerThreadTest, AListenerRemovedDuringTheCallIsNotCalled)
{
    struct Remover : public OBSamplerSound::Listener
    {
        void soundChanged (OBSamplerSound& s) override { s.removeListener (other); ++calls; }
        OBSamplerSound::Listener* other = nullptr;
        int calls = 0;
    };

    Remover first;
    Counting second;
    first.other = &second;
    sound->addListener (&first);
    sound->addListener (&second);

    fileOpened();
    EXPECT_EQ (first.calls, 1);
    EXPECT_EQ (second.calls.load(), 0);
    EXPECT_FALSE (sound->hasListener (&second));
    sound->removeListener (&first);
}

// The loading thread posts the file's facts for the sample element while
// panels on the message thread start and stop listening to that element:
// the posted work carries the element without touching the element's
// listener set (the ThreadSanitizer build runs this), and the facts arrive.
TEST_F (OBSamplerSoundListenerThreadTest, FileFactsPostedWhilePanelsListenToTheElementThread)
{
    auto element = sound->getSampleElement();
    element.removeProperty (ids::_fileLength, nullptr);

    std::atomic<bool> done { false };
    std::thread loader ([&]
    {
        for (int i = 0; i < 400; ++i)
            fileOpened();
        done = true;
    });

    obtest::churnTreeListenersUntil (element, done);
    loader.join();
    OBMessageThreadWork::drain();

    EXPECT_EQ ((int) element[ids::_fileLength], 400);
}
