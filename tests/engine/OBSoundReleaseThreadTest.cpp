// Which thread deletes a sound that goes while it is still in use: a player
// plays it on the audio thread and a streaming job is in the middle of a read
// for it when its sample is removed, its group removed or the preset cleared.
// Whoever lets go last, the sound is deleted on the message thread, by the
// sampler's release pool; and nothing is left over when the processor goes.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>

#include "support/OBEngineTestSupport.h"

namespace id = OBIdentifiers;

namespace
{
    constexpr int blockSize = 256;

    // Counts the sounds deleted on and off the message thread while a test
    // runs (the sounds' destruction hook).
    struct DestructionCounter
    {
        DestructionCounter()
        {
            onMessageThread = 0;
            elsewhere = 0;
            OBSamplerSound::setDestructionHook ([] (const OBSamplerSound&)
            {
                ++(juce::MessageManager::existsAndIsCurrentThread() ? onMessageThread : elsewhere);
            });
        }
        ~DestructionCounter() { OBSamplerSound::setDestructionHook (nullptr); }

        static inline std::atomic<int> onMessageThread { 0 }, elsewhere { 0 };
    };

    // The audio road run from a thread of its own, one step at a time.
    struct AudioThread
    {
        explicit AudioThread (obtest::EngineFixture& fixture) : f (fixture)
        {
            thread = std::thread ([this]
            {
                int done = 0;
                for (;;)
                {
                    while (step.load() == done)
                        std::this_thread::yield();
                    const int now = step.load();
                    if (now < 0)
                        return;
                    work (now);
                    finished = done = now;
                }
            });
        }
        ~AudioThread() { stop(); }

        // Runs step n on the audio thread and waits for it.
        void run (int n)
        {
            step = n;
            while (finished.load() != n)
                std::this_thread::yield();
        }

        void stop()
        {
            if (thread.joinable())
            {
                step = -1;
                thread.join();
            }
        }

        void render (const juce::MidiBuffer& midi)
        {
            juce::AudioBuffer<float> block (juce::jmax (2, f.processor->getTotalNumOutputChannels()), blockSize);
            auto copy = midi;
            f.processor->processBlock (block, copy);
        }

        // 1: a note starts; 2: every player stops (as an all-notes-off from
        // the host would) and a block renders.
        void work (int n)
        {
            juce::MidiBuffer midi;
            if (n == 1)
            {
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
                render (midi);
            }
            else
            {
                f.sampler().turnOffAllVoices (false);
                render (midi);
            }
        }

        obtest::EngineFixture& f;
        std::atomic<int> step { 0 }, finished { 0 };
        std::thread thread;
    };

    // Holds a lock from a thread of its own (which takes no other lock)
    // until let go, or for ten seconds at most.
    struct LockHolder
    {
        explicit LockHolder (juce::CriticalSection& lockToHold)
            : thread ([this, &lockToHold]
              {
                  const juce::ScopedLock sl (lockToHold);
                  held = true;
                  for (int i = 0; i < 10000 && ! letGo.load(); ++i)
                      std::this_thread::sleep_for (std::chrono::milliseconds (1));
              })
        {
            while (! held.load())
                std::this_thread::yield();
        }
        ~LockHolder() { release(); }

        void release()
        {
            letGo = true;
            if (thread.joinable())
                thread.join();
        }

        std::atomic<bool> held { false }, letGo { false };
        std::thread thread;
    };

    bool waitFor (const std::function<bool()>& done)
    {
        for (int i = 0; i < 10000; ++i)
        {
            if (done())
                return true;
            juce::Thread::sleep (1);
        }
        return done();
    }

    const juce::String preset = "<groups><group><sample path=\"a.wav\" attack=\"0\" release=\"0\"/></group></groups>";
}

// The sound goes from the preset while a note plays it and a streaming read
// for it is held up inside the file (a thread holds the file's lock). The
// player lets go on the audio thread, then the read ends on a streaming
// thread with the last reference but the pool's: the sound is still alive,
// and the pool deletes it on the message thread.
TEST (OBSoundReleaseThreadTest, ASoundInUseWhenItGoesIsDeletedOnTheMessageThread)
{
    struct Case
    {
        const char* name;
        std::function<void (obtest::EngineFixture&)> takeAway;
    };
    const Case cases[] = {
        { "sample removed", [] (obtest::EngineFixture& f)
            {
                auto group = f.instrument().getGroups()[0]->getElement();
                group.removeChild (group.getChildWithName (id::sample), nullptr);
            } },
        { "group removed", [] (obtest::EngineFixture& f) { f.instrument().getGroupsTree().removeChild (0, nullptr); } },
        { "preset cleared", [] (obtest::EngineFixture& f) { f.processor->getFileManager().unloadPreset (true, true); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        obtest::EngineFixture f (juce::String ("release_") + juce::String (c.name).replaceCharacter (' ', '_'),
                                 44100.0, blockSize);
        f.writeSample ("a.wav", 60000);
        f.sampler().setPreloadBufferSize (2000);
        f.sampler().setReadBufferSize (4096);
        ASSERT_TRUE (f.load (preset, 2));
        f.sampler().applyBufferSettings();
        auto releasePool = f.sampler().getSoundReleasePool();
        auto streaming = f.sampler().getStreamingPool();
        ASSERT_EQ (f.sampler().getNumSounds(), 1);

        DestructionCounter counter;
        auto* sound = f.sampler().getSound (0).get();
        auto file = sound->getFilePtr();
        ASSERT_NE (file, nullptr);
        const int heldBefore = sound->getReferenceCount();

        {
            AudioThread audio (f);
            // While the file's lock is held, a read of the file cannot end.
            LockHolder fileLock (file->getLock());
            audio.run (1);

            // The player, its loader and the loader's request hold the sound,
            // and so does the job reading for it once it has taken the request.
            ASSERT_TRUE (waitFor ([&] { return sound->getReferenceCount() == heldBefore + 4; }))
                << "held " << sound->getReferenceCount() << " times, " << heldBefore << " before the note";
            ASSERT_TRUE (streaming->getNumJobs() > 0);

            c.takeAway (f);
            EXPECT_EQ (f.sampler().getNumSounds(), 0);
            EXPECT_TRUE (releasePool->holds (sound));

            audio.run (2);
            audio.stop();
            EXPECT_EQ (counter.onMessageThread + counter.elsewhere, 0) << "the job still holds the sound";
            fileLock.release();
        }

        // The read ends now, on its streaming thread.
        ASSERT_TRUE (waitFor ([&] { return streaming->getNumJobs() == 0 || counter.elsewhere > 0; }));
        ASSERT_EQ (counter.elsewhere.load(), 0) << "deleted by the thread that let go last";
        ASSERT_EQ (counter.onMessageThread.load(), 0);
        EXPECT_EQ (sound->getReferenceCount(), 1) << "only the pool holds it";

        // The pool's timer deletes it.
        EXPECT_TRUE (OBOfflineRender::pumpUntil ([&] { return counter.onMessageThread.load() > 0; }, 5000));
        EXPECT_EQ (counter.onMessageThread.load(), 1);
        EXPECT_EQ (counter.elsewhere.load(), 0);
        EXPECT_EQ (releasePool->getNumHeld(), 0);
    }
}

// The processor goes while a note streams from a slowed pool: every sound
// is deleted on the message thread and the release pool is empty after it.
TEST (OBSoundReleaseThreadTest, ShutdownWhileAReadIsInFlightLeavesNothingBehind)
{
    obtest::EngineFixture f ("release_shutdown", 44100.0, blockSize);
    f.writeSample ("a.wav", 60000);
    f.writeSample ("b.wav", 60000);
    f.sampler().setPreloadBufferSize (2000);
    f.sampler().setReadBufferSize (4096);
    ASSERT_TRUE (f.load ("<groups><group><sample path=\"a.wav\" attack=\"0\" release=\"0\"/>"
                         "<sample path=\"b.wav\" attack=\"0\" release=\"0\"/></group></groups>", 2));
    f.sampler().applyBufferSettings();
    auto releasePool = f.sampler().getSoundReleasePool();
    auto streaming = f.sampler().getStreamingPool();

    DestructionCounter counter;
    {
        AudioThread audio (f);
        streaming->setJobDelayMicroseconds (20000);
        audio.run (1);
        audio.stop();
    }
    // One sample's element goes first: its sound waits in the pool.
    auto group = f.instrument().getGroups()[0]->getElement();
    group.removeChild (group.getChildWithName (id::sample), nullptr);
    EXPECT_EQ (releasePool->getNumHeld(), 1);

    streaming.reset();
    f.processor.reset();
    EXPECT_EQ (counter.onMessageThread.load(), 2);
    EXPECT_EQ (counter.elsewhere.load(), 0);
    EXPECT_EQ (releasePool->getNumHeld(), 0);
}
