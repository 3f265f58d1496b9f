// The pitch-bend and modulation wheels: the bytes they queue into the
// processor's wheel state, and following the state when MIDI moves it.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "instrument_ui/OBModWheelSlider.h"
#include "instrument_ui/OBPitchBendSlider.h"
#include "processor/OBOfflineRender.h"
#include "support/OBMouseEvents.h"

#include <thread>
#include <vector>

namespace
{
    // One queue entry in comparable form: the raw MIDI bytes and the time stamp stored as its
    // sample position.
    struct Queued
    {
        std::vector<int> bytes;
        int stamp = 0;
        bool operator== (const Queued& o) const { return bytes == o.bytes && stamp == o.stamp; }
    };

    // Lets GoogleTest print entries readably when a comparison fails. The stamp is switched back
    // to decimal, which also leaves the stream that way for whatever follows.
    std::ostream& operator<< (std::ostream& s, const Queued& q)
    {
        for (auto b : q.bytes)
            s << std::hex << b << " ";
        return s << "@" << std::dec << q.stamp;
    }

    // Wheels on one state with a clock the test sets.
    struct WheelFixture
    {
        WheelFixture()
        {
            pitchWheel.setSize (20, 100);
            modWheel.setSize (20, 100);
            pitchWheel.setClock ([this] { return now; });
            modWheel.setClock ([this] { return now; });
        }

        std::vector<Queued> queued()
        {
            // The queue is shared with the audio side, so it is copied under the state's lock. The
            // bytes are copied too, as the iterated entries only point into the buffer.
            const juce::ScopedLock sl (state.lock);
            std::vector<Queued> result;
            for (const auto m : state.queue)
                result.push_back ({ std::vector<int> (m.data, m.data + m.numBytes), m.samplePosition });
            return result;
        }

        juce::uint32 now = 10000;
        // Must stay above the wheels: they are built on this state and have to be destroyed before
        // it.
        OBPitchBendModWheelState state;
        OBPitchBendSlider pitchWheel { state };
        OBModWheelSlider modWheel { state };
    };
}

TEST (OBWheelsTest, PitchBendWheelDragsAndSpringsBackToTheCentre)
{
    WheelFixture f;

    // 100 high: a span of 94, centred at 47 + 2.
    f.pitchWheel.dragTo (0);
    // (47 - 0 + 2) / 47 is a little over 1 and is limited to 1.
    EXPECT_FLOAT_EQ (f.pitchWheel.getValue(), 1.0f);
    f.now = 10020;
    f.pitchWheel.dragTo (-30);      // beyond the top: still 1, nothing new
    f.pitchWheel.release();
    EXPECT_FLOAT_EQ (f.pitchWheel.getValue(), 0.0f);
    f.now = 10040;
    f.pitchWheel.dragTo (96);
    EXPECT_FLOAT_EQ (f.pitchWheel.getValue(), -1.0f);

    // The 14-bit value is (bend + 1) x 8191.5 cut to a whole number, sent low seven bits first.
    // The centre gives 8191, so 0x7f 0x3f; the ends give 16383 and 0. The drag past the top has
    // left no entry.
    EXPECT_EQ (f.queued(), (std::vector<Queued> { { { 0xe0, 0x7f, 0x7f }, 10000 },
                                                  { { 0xe0, 0x7f, 0x3f }, 10020 },
                                                  { { 0xe0, 0x00, 0x00 }, 10040 } }));
    EXPECT_FLOAT_EQ (f.state.getPitchBend(), -1.0f);

    // Part way up: (47 - 26 + 2) / 47 = 0.4894, 1.4894 x 8191.5 = 12200.1.
    f.pitchWheel.dragTo (26);
    // 12200 splits into 95 x 128 + 40, so the data bytes are 40 and 95.
    EXPECT_EQ (f.queued().back().bytes, (std::vector<int> { 0xe0, 12200 & 0x7f, 12200 >> 7 }));
}

TEST (OBWheelsTest, PitchBendWheelFollowsTheMouse)
{
    WheelFixture f;

    // A press alone sends nothing.
    f.pitchWheel.mouseDown (OBMouseEvents::make (f.pitchWheel, { 10.0f, 0.0f }, OBMouseEvents::left, { 10.0f, 0.0f }));
    EXPECT_TRUE (f.queued().empty());

    // Up from the centre to the top edge, then let go.
    OBMouseEvents::drag (f.pitchWheel, { 10.0f, 49.0f }, { 10.0f, 0.0f });
    const auto queued = f.queued();
    // The number of moves in a drag is not fixed, so only the last two entries are compared. The
    // assertion also keeps size() - 2 from wrapping below zero.
    ASSERT_GE (queued.size(), 2u);
    EXPECT_EQ (queued[queued.size() - 2].bytes, (std::vector<int> { 0xe0, 0x7f, 0x7f }));
    EXPECT_EQ (queued.back().bytes, (std::vector<int> { 0xe0, 0x7f, 0x3f }));
    EXPECT_EQ (f.pitchWheel.getValue(), 0.0f);
}

TEST (OBWheelsTest, ModWheelSendsControllerOneTruncated)
{
    WheelFixture f;

    f.modWheel.setValue (1.0, juce::sendNotificationSync);
    f.now = 10100;
    f.modWheel.setValue (0.5, juce::sendNotificationSync);

    // 0.5 x 127 is 63.5 and is cut to 63, which is 0x3f. The state itself keeps the exact 0.5.
    EXPECT_EQ (f.queued(), (std::vector<Queued> { { { 0xb0, 0x01, 0x7f }, 10000 },
                                                  { { 0xb0, 0x01, 0x3f }, 10100 } }));
    EXPECT_FLOAT_EQ (f.state.getModWheel(), 0.5f);
}

TEST (OBWheelsTest, OldEntriesAgeOutAndUnchangedValuesQueueNothing)
{
    WheelFixture f;

    f.pitchWheel.dragTo (0);
    f.now = 10400;
    f.modWheel.setValue (1.0, juce::sendNotificationSync);
    f.now = 10600;      // the bend is now 600 ms old: dropped when the next one comes
    // At this point the wheel entry is 200 ms old and stays.
    f.pitchWheel.release();
    EXPECT_EQ (f.queued(), (std::vector<Queued> { { { 0xb0, 0x01, 0x7f }, 10400 },
                                                  { { 0xe0, 0x7f, 0x3f }, 10600 } }));

    // The state already holds these values.
    f.pitchWheel.release();
    // This call queues the third entry itself. The wheel then finds 0.25 already in the state and
    // adds nothing, so the count stays at 3.
    f.state.modWheelMoved (1, 0.25f, 10700);
    f.modWheel.setValue (0.25, juce::sendNotificationSync);
    EXPECT_EQ (f.queued().size(), 3u);
}

TEST (OBWheelsTest, PitchBendWheelWithoutSpanIgnoresDrags)
{
    // The span is the height less 6, so these give -6, -2 and 0, and none can serve as a divisor
    // for a drag.
    for (const int height : { 0, 4, 6 })
    {
        WheelFixture f;
        f.pitchWheel.setSize (20, height);
        f.pitchWheel.dragTo (0);
        f.pitchWheel.dragTo (3);
        EXPECT_EQ (f.pitchWheel.getValue(), 0.0f) << height;
        EXPECT_TRUE (f.queued().empty()) << height;
    }

    // Seven high is the shortest that moves: (0 - 0 + 2) / 0.5 clamps to 1.
    WheelFixture f;
    f.pitchWheel.setSize (20, 7);
    f.pitchWheel.dragTo (0);
    EXPECT_EQ (f.pitchWheel.getValue(), 1.0f);
}

TEST (OBWheelsTest, WheelsFollowMidiFromTheAudioThreadAfterOneTick)
{
    WheelFixture f;

    std::thread audio ([&f]
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 1);
        f.state.processNextMidiBuffer (midi, 64);
    });
    // Joining first means the state already holds the new positions, so the unchanged wheels below
    // show that they wait for their tick.
    audio.join();

    EXPECT_EQ (f.pitchWheel.getValue(), 0.0f);
    EXPECT_EQ (f.modWheel.getValue(), 0.0);

    f.pitchWheel.timerCallback();
    f.modWheel.timerCallback();
    EXPECT_FLOAT_EQ (f.pitchWheel.getValue(), 1.0f);
    EXPECT_DOUBLE_EQ (f.modWheel.getValue(), 1.0);

    // The wheel's own change notification arrives and sends nothing back.
    OBOfflineRender::pumpUntil ([] { return false; }, 50);
    EXPECT_TRUE (f.queued().empty());
    EXPECT_FLOAT_EQ (f.state.getModWheel(), 1.0f);

    // A tick with nothing new changes nothing.
    f.pitchWheel.setValue (0.5f, false);
    f.pitchWheel.timerCallback();
    EXPECT_FLOAT_EQ (f.pitchWheel.getValue(), 0.5f);
}

TEST (OBWheelsTest, WheelsComeAndGoWhileTheAudioThreadMovesTheStateStress)
{
    OBPitchBendModWheelState state;
    std::atomic<bool> running { true };

    std::thread audio ([&]
    {
        int value = 0;
        while (running)
        {
            juce::MidiBuffer midi;
            value = (value + 1) & 0x7f;
            // The highest value is 127 x 128 = 16256, which stays inside the 14-bit range.
            midi.addEvent (juce::MidiMessage::pitchWheel (1, value * 128), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, value), 1);
            state.processNextMidiBuffer (midi, 64);
        }
    });

    for (int i = 0; i < 200; ++i)
    {
        // Each pass registers two wheels with the state and removes them again while the other
        // thread is changing it.
        OBPitchBendSlider pitchWheel (state);
        OBModWheelSlider modWheel (state);
        pitchWheel.timerCallback();
        modWheel.timerCallback();
    }

    running = false;
    audio.join();
    // Read only after the audio thread has ended. Any entry left would point at a destroyed wheel.
    EXPECT_EQ (state.listeners.size(), 0);
}
