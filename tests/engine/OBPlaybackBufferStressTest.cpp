// A sound's preload and loop buffers are rebuilt when the engine's buffer
// sizes change and when the sound's start or loop points are edited. Streamed
// notes of the sound read those buffers on the audio thread: here they keep
// sounding, starting and ending while the message thread rebuilds them, for
// the thread sanitizer to watch.
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include "engine/OBMessageThreadWork.h"
#include "model/OBIdentifiers.h"
#include "support/OBEngineTestSupport.h"

namespace ids = OBIdentifiers;

namespace
{
    // The audio thread: renders blocks one after another until stopped, each
    // block's MIDI from `notes` (given the block's number).
    class AudioThread
    {
    public:
        AudioThread (obtest::EngineFixture& f, int block, std::function<void (juce::MidiBuffer&, int)> notes)
            : thread ([this, &f, block, notes = std::move (notes)]
              {
                  juce::AudioBuffer<float> buffer (juce::jmax (2, f.processor->getTotalNumOutputChannels()), block);
                  juce::MidiBuffer midi;
                  for (int n = 0; ! done.load(); ++n)
                  {
                      midi.clear();
                      notes (midi, n);
                      buffer.clear();
                      f.processor->processBlock (buffer, midi);
                      for (int ch = 0; ch < 2; ++ch)
                          for (int i = 0; i < block; ++i)
                              if (! std::isfinite (buffer.getSample (ch, i)))
                                  nonFinite = true;
                      ++blocks;
                  }
              })
        {
        }

        ~AudioThread() { stop(); }

        void stop()
        {
            done = true;
            if (thread.joinable())
                thread.join();
        }

        // Returns once the thread has rendered `count` more blocks.
        void waitForBlocks (int count) const
        {
            for (const int start = blocks.load(); blocks.load() < start + count;)
                std::this_thread::yield();
        }

        std::atomic<bool> done { false }, nonFinite { false };
        std::atomic<int> blocks { 0 };

    private:
        std::thread thread;   // last: it starts once the flags above exist
    };

    // Every sound streams from the disk, with this preload.
    void streamEverything (OBMPESampler& sampler, int preload)
    {
        sampler.setSampleEngineAutoMode (false);
        sampler.setSampleEngineMode (2);
        sampler.setReadBufferSize (4096);
        sampler.setPreloadBufferSize (preload);
        sampler.applyBufferSettings();
    }
}

TEST (OBPlaybackBufferStressTest, BuffersRebuiltWhileStreamedNotesPlay)
{
    constexpr int block = 128;
    obtest::EngineFixture f ("playback_buffer_stress", 44100.0, block);
    auto& sampler = f.sampler();
    streamEverything (sampler, 8192);

    // Long enough to stream, with a loop the preload holds and one it does not.
    f.writeSample ("long.wav", 60000, [] (int ch, int i) { return (ch == 0 ? 0.3f : -0.2f) * std::sin ((float) i * 0.031f); });
    ASSERT_TRUE (f.load ("<groups><group>"
                         "<sample path=\"long.wav\" loNote=\"0\" hiNote=\"63\" rootNote=\"60\" attack=\"0\" release=\"0.01\""
                         " loopEnabled=\"true\" loopStart=\"1000\" loopEnd=\"6000\"/>"
                         "<sample path=\"long.wav\" loNote=\"64\" hiNote=\"127\" rootNote=\"60\" attack=\"0\" release=\"0.01\""
                         " loopEnabled=\"true\" loopStart=\"20000\" loopEnd=\"50000\" loopCrossfade=\"500\"/>"
                         "</group></groups>", 2));
    ASSERT_EQ (sampler.getSampleEngineMode(), 2);

    AudioThread audio (f, block, [] (juce::MidiBuffer& midi, int n)
    {
        const int note = 40 + (n * 7) % 48;
        if (n % 3 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), n % block);
        if (n % 5 == 0)
            midi.addEvent (juce::MidiMessage::noteOff (1, 40 + (n * 11) % 48), 0);
    });

    auto samples = f.instrument().getGroupsTree().getChild (0);
    for (int round = 0; round < 40; ++round)
    {
        // Let some notes get going between the rebuilds.
        audio.waitForBlocks (6);

        if (round % 2 == 0)
        {
            sampler.setPreloadBufferSize (round % 4 == 0 ? 12000 : 8192);
            sampler.applyBufferSettings();
        }
        else
        {
            auto sample = samples.getChild ((round / 2) % 2);
            sample.setProperty (ids::loopStart, (round % 4 == 1 ? 1000 : 1500) + (round / 2) % 2 * 19000, nullptr);
        }
        OBMessageThreadWork::drain();
    }
    audio.stop();

    EXPECT_FALSE (audio.nonFinite.load());
    EXPECT_GT (audio.blocks.load(), 200);
}

// The loading thread's last step rebuilds every sound's buffers, and a sound
// queued by two loads has them rebuilt when it loads again, while the message
// thread may be rebuilding them for new engine settings. The first rebuild
// to end must not tell a starting note that the buffers are still (the
// other one is still writing them), and a sound loaded again must not
// rewrite them under the notes that play it.
TEST (OBPlaybackBufferStressTest, TwoThreadsRebuildTheSameBuffersWhileStreamedNotesStart)
{
    constexpr int block = 64;
    obtest::EngineFixture f ("playback_buffer_overlap", 44100.0, block);
    auto& sampler = f.sampler();
    streamEverything (sampler, 16384);

    // Many sounds with a long preload each: a rebuild of them all lasts long
    // enough for the other thread's rebuild to end in the middle of it.
    constexpr int numSounds = 24;
    f.writeSample ("long.wav", 40000, [] (int ch, int i) { return (ch == 0 ? 0.3f : -0.2f) * std::sin ((float) i * 0.029f); });
    juce::String body ("<groups><group>");
    for (int i = 0; i < numSounds; ++i)
        body << "<sample path=\"long.wav\" loNote=\"" << 36 + i << "\" hiNote=\"" << 36 + i
             << "\" rootNote=\"60\" attack=\"0\" release=\"0\"/>";
    body << "</group></groups>";
    ASSERT_TRUE (f.load (body, 2));
    ASSERT_EQ (sampler.getNumSounds(), numSounds);

    // A new note every block, each on a sound of its own, so that one starts
    // while the rebuilds run whatever their timing.
    AudioThread audio (f, block, [] (juce::MidiBuffer& midi, int n)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + n % numSounds, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::noteOff (1, 36 + (n + numSounds - 4) % numSounds), 1);
    });

    // The loading thread: its final step, and every sound loaded again.
    std::atomic<bool> loadingDone { false };
    std::atomic<int> loaderRebuilds { 0 };
    std::thread loading ([&]
    {
        for (int n = 0; ! loadingDone.load(); ++n)
        {
            if (n % 2 == 0)
                sampler.initPreloadBuffers();
            else
                for (int i = 0; i < sampler.getNumSounds(); ++i)
                    EXPECT_NE (sampler.addSound (sampler.getSound (i)), nullptr);
            ++loaderRebuilds;
        }
    });

    // The message thread: new preload sizes, each rebuilding every sound.
    for (int round = 0; round < 60; ++round)
    {
        sampler.setPreloadBufferSize (round % 2 == 0 ? 12288 : 16384);
        sampler.applyBufferSettings();
        audio.waitForBlocks (2);
    }
    loadingDone = true;
    loading.join();
    audio.stop();

    EXPECT_FALSE (audio.nonFinite.load());
    EXPECT_GT (loaderRebuilds.load(), 1);
    EXPECT_GT (audio.blocks.load(), 100);
    EXPECT_EQ (sampler.getNumSounds(), numSounds);   // loaded again, not listed twice
}
