/*
 * Tests how OBTempoManager turns a sample rate and the host's play head into tempo figures, and
 * when it tells its listeners. Most tests set a position on a fake play head, pass it to
 * updateFromPlayHead, then compare the getters or the calls stored by a recording listener. The
 * last test runs updates on a second thread while listeners are added and removed, so there the
 * manager is shared between threads.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>
#include "processor/OBTempoManager.h"
#include "support/OBProcessorTestSupport.h"

namespace
{
    struct RecordingListener : OBTempoManager::Listener
    {
        void tempoChanged (float bpm, float spb) override { ++tempoCalls; lastBpm = bpm; lastSamplesPerBeat = spb; }
        void playingStateChanged (bool p) override { playingCalls.push_back (p); }
        // Atomic because the last test reads it on the test thread while another thread may be
        // publishing. The plain fields below are read only in single-threaded tests.
        std::atomic<int> tempoCalls { 0 };
        float lastBpm = 0, lastSamplesPerBeat = 0;
        std::vector<bool> playingCalls;
    };
}

TEST (OBTempoManager, StartsAt120BpmAt44100)
{
    OBTempoManager t;
    EXPECT_FLOAT_EQ (t.getTempo(), 120.0f);
    EXPECT_FLOAT_EQ (t.getSecondsPerBeat(), 0.5f);
    EXPECT_FLOAT_EQ (t.getSampleRate(), 44100.0f);
    EXPECT_FLOAT_EQ (t.getSamplesPerBeat(), 22050.0f);
    EXPECT_FLOAT_EQ (t.getSamplesPerBeatAt120(), 22050.0f);
    EXPECT_FALSE (t.isPlaying());
}

TEST (OBTempoManager, FiguresAtCommonRatesAndTempos)
{
    struct Case { double rate; float bpm; float secondsPerBeat; float samplesPerBeat; float at120; };
    const Case cases[] = {
        { 44100.0, 120.0f, 0.5f,         22050.0f, 22050.0f },
        { 44100.0,  60.0f, 1.0f,         44100.0f, 22050.0f },
        { 48000.0,  90.0f, 0.6666667f,   32000.0f, 24000.0f },
        { 48000.0, 120.0f, 0.5f,         24000.0f, 24000.0f },
        { 96000.0, 140.0f, 0.42857143f,  41142.857f, 48000.0f },
        { 96000.0, 999.9f, 0.060006f,    5760.576f, 48000.0f },
    };

    for (const auto& c : cases)
    {
        // A new manager per row starts at 44100 Hz and 120 bpm, which the call count below depends
        // on.
        OBTempoManager t;
        RecordingListener l;
        t.addListener (&l);
        t.setSampleRate (c.rate);
        EXPECT_EQ (l.tempoCalls, c.rate == 44100.0 ? 0 : 1); // the same rate changes nothing
        obtest::FakePlayHead head;
        head.set ((double) c.bpm, false);
        t.updateFromPlayHead (&head);

        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.bpm) + " bpm");
        EXPECT_FLOAT_EQ (t.getTempo(), c.bpm);
        EXPECT_NEAR (t.getSecondsPerBeat(), c.secondsPerBeat, 1e-5);
        // For 48000 Hz and 90 bpm: 60 / 90 = 0.6667 s per beat, times 48000 gives 32000 samples.
        EXPECT_NEAR (t.getSamplesPerBeat(), c.samplesPerBeat, c.samplesPerBeat * 1e-5);
        EXPECT_FLOAT_EQ (t.getSamplesPerBeatAt120(), c.at120);
        // At 120 bpm the tempo update changes nothing, so in the 44100 Hz row the listener is
        // never called and its value stays 0.
        if (c.bpm != 120.0f)
            EXPECT_NEAR (l.lastSamplesPerBeat, c.samplesPerBeat, c.samplesPerBeat * 1e-5);
        // The listener is destroyed before the manager, so it must be unregistered first.
        t.removeListener (&l);
    }
}

TEST (OBTempoManager, HostTempoOutsideRangeFallsBackTo120)
{
    // With hasPosition false the play head gives no position at all; with it true and bpm empty,
    // there is a position that lacks a tempo.
    struct Case { bool hasPosition; juce::Optional<double> bpm; float expected; };
    const Case cases[] = {
        { true, 0.0, 120.0f },  { true, 1000.0, 120.0f }, { true, 1500.0, 120.0f },
        { true, -5.0, 120.0f }, { true, {}, 120.0f },     { false, {}, 120.0f },
        { true, 999.9, 999.9f }, { true, 0.5, 0.5f },     { true, 87.0, 87.0f },
        { true, 1.0e-50, 120.0f }, // above 0, but 0 as a float
    };

    for (const auto& c : cases)
    {
        OBTempoManager t;
        obtest::FakePlayHead head;
        // Starting from 33 shows that a result of 120 comes from the fallback and not from an
        // ignored update.
        head.set (33.0, false);
        t.updateFromPlayHead (&head); // away from 120 first
        if (c.hasPosition)
            head.set (c.bpm, false);
        else
            head.position = {};
        t.updateFromPlayHead (&head);
        EXPECT_FLOAT_EQ (t.getTempo(), c.expected);
        EXPECT_NEAR (t.getSecondsPerBeat(), 60.0f / c.expected, 1e-6);
    }

    OBTempoManager t;
    t.setTempo (77.0f);
    t.updateFromPlayHead (nullptr); // a host without a play head: 120
    EXPECT_FLOAT_EQ (t.getTempo(), 120.0f);
}

TEST (OBTempoManager, ListenersHearOnlyChanges)
{
    OBTempoManager t;
    RecordingListener l;
    t.addListener (&l);
    obtest::FakePlayHead head;

    head.set (120.0, false);
    t.updateFromPlayHead (&head);
    t.updateFromPlayHead (&head);
    EXPECT_EQ (l.tempoCalls, 0);

    head.set (120.01, false);
    t.updateFromPlayHead (&head);
    EXPECT_EQ (l.tempoCalls, 1);
    EXPECT_NEAR (l.lastBpm, 120.01f, 1e-4);

    head.set (120.01, true);
    t.updateFromPlayHead (&head);
    t.updateFromPlayHead (&head);
    head.position = {}; // no position: the playing flag keeps its value
    t.updateFromPlayHead (&head);
    // ASSERT stops the test here if the list is empty, since the next line indexes it.
    ASSERT_EQ (l.playingCalls.size(), 1u);
    EXPECT_TRUE (l.playingCalls[0]);
    EXPECT_TRUE (t.isPlaying());

    t.setSampleRate (44100.0);
    EXPECT_EQ (l.tempoCalls, 2); // the no-position block went back to 120
    t.setSampleRate (48000.0);
    EXPECT_EQ (l.tempoCalls, 3);
    EXPECT_FLOAT_EQ (l.lastSamplesPerBeat, 24000.0f);
    t.removeListener (&l);
}

TEST (OBTempoManager, ListenersComeAndGoWhileTheAudioThreadPublishes)
{
    OBTempoManager t;
    std::atomic<bool> stop { false };

    std::thread audio ([&]
    {
        obtest::FakePlayHead head;
        for (int block = 0; ! stop.load(); ++block)
        {
            // Tempo steps through 100 to 149, so every block differs from the last and notifies;
            // the playing flag flips every 50 blocks.
            head.set (100.0 + (block % 50), (block / 50) % 2 == 0);
            t.updateFromPlayHead (&head);
        }
    });

    for (int round = 0; round < 300; ++round)
    {
        auto l = std::make_unique<RecordingListener>();
        t.addListener (l.get());
        std::this_thread::yield();
        t.removeListener (l.get());
        // The listener is freed at the end of the round, so removeListener must not return while a
        // callback is still using it.
        const int callsAtRemoval = l->tempoCalls.load();
        std::this_thread::yield();
        EXPECT_EQ (l->tempoCalls.load(), callsAtRemoval); // never called after removal
    }

    // The loop ends only on this flag, and the thread must be joined before the manager it uses
    // goes out of scope.
    stop = true;
    audio.join();
}
