#include <gtest/gtest.h>
#include "support/OBEngineTestSupport.h"
#include "processor/OBPitchBendModWheelState.h"

// Channel messages a keyboard, a controller's panic button or a host sends
// between notes, heard through the whole processor: a looped 220.5 Hz tone
// (root 57) that holds as long as its key, with a long release, so a tail
// that was cut and one that rings on are told apart.
namespace
{
    constexpr double twoPi = 6.283185307179586;

    struct OBChannelMessagesTest : public ::testing::Test
    {
        OBChannelMessagesTest()
            : f (::testing::UnitTest::GetInstance()->current_test_info()->name())
        {
            f.writeSample ("tone.wav", 44000, [] (int, int i) { return (float) (0.4 * std::sin (twoPi * i / 200.0)); }, 0, 43999);
            f.writeSample ("click.wav", 4000, [] (int, int i) { return (float) (0.3 * std::sin (twoPi * i / 50.0)); });
        }

        // The tone on every key, a release sample on every key and a sample
        // started by controller 20.
        bool load()
        {
            return f.load ("<groups><group>"
                           "<sample path=\"tone.wav\" rootNote=\"57\" attack=\"0\" release=\"2\"/>"
                           "<sample path=\"click.wav\" trigger=\"release\" label=\"release\" attack=\"0\" release=\"2\"/>"
                           "<sample path=\"click.wav\" trigger=\"cc\" onLoCC20=\"1\" onHiCC20=\"127\" label=\"cc\" attack=\"0\" release=\"2\"/>"
                           "</group></groups>");
        }

        float peakOf (int blocks)
        {
            const auto out = f.render (blocks);
            return out.getMagnitude (0, 0, out.getNumSamples());
        }

        obtest::EngineFixture f;
    };
}

// All Sound Off silences the channel at once (no tail, no release sample,
// the controller-triggered sound too, and keys whose voices later notes took
// over); All Notes Off releases with tails; All Sound Off on a channel that
// has no notes leaves them alone. In MPE the zone answers its master channel.
TEST_F (OBChannelMessagesTest, AllSoundOffCutsAndAllNotesOffReleases)
{
    struct Case
    {
        const char* name;
        bool mpe;
        int noteChannel, messageChannel, controller;
        bool silentAtOnce, untouched;
    };
    const Case cases[] = {
        { "all sound off",                    false, 1, 1, 120, true,  false },
        { "all sound off on another channel", false, 1, 2, 120, false, true },
        { "all notes off",                    false, 1, 1, 123, false, false },
        { "mpe: all sound off on the master", true,  3, 1, 120, true,  false },
        { "mpe: all notes off on the master", true,  3, 1, 123, false, false },
    };

    int ccValue = 80;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        f.processor->setMpeEnabled (c.mpe);
        ASSERT_TRUE (load());

        // More keys than the framework has voices: the first keys' players
        // sound on in voices that later keys took over.
        for (int i = 0; i < 20; ++i)
            f.noteOn (40 + i, 100, c.mpe ? 2 + i % 15 : c.noteChannel);
        f.controller (20, ++ccValue, c.mpe ? 1 : c.noteChannel);   // a new value starts the sound again
        ASSERT_GT (peakOf (4), 0.1f);
        ASSERT_EQ (f.busyPlayers(), 21);

        f.controller (c.controller, 0, c.messageChannel);
        f.render (1);
        if (c.silentAtOnce)
        {
            EXPECT_EQ (f.busyPlayers(), 0);
            EXPECT_EQ (peakOf (4), 0.0f);
        }
        else if (c.untouched)
        {
            // The notes ring on; the controller's sound belongs to no key
            // and ends from any channel the instrument hears.
            EXPECT_EQ (f.playing().size(), 20);
            EXPECT_FALSE (f.playing().contains ("cc"));
        }
        else
        {
            // Releasing: the tones ring on in their tails, release samples started.
            const auto sounding = f.playing();
            EXPECT_FALSE (sounding.contains ("")) << sounding.joinIntoString (",");
            EXPECT_TRUE (sounding.contains ("release"));
            EXPECT_GT (peakOf (4), 0.1f);
        }

        for (int i = 0; i < 20; ++i)
            f.noteOff (40 + i, c.mpe ? 2 + i % 15 : c.noteChannel);
        f.sampler().turnOffAllVoices (false);
        f.render (1);
    }
}

// All Sound Off also ends the keys already let go at once: their tails and
// the release samples they started stop with the held notes, on the channel
// (in MPE the zone) the message is for; All Notes Off leaves them ringing.
TEST_F (OBChannelMessagesTest, AllSoundOffCutsTheTailsOfKeysAlreadyLetGo)
{
    struct Case { const char* name; bool mpe; int noteChannel, messageChannel, controller; bool cut; };
    const Case cases[] = {
        { "all sound off",                    false, 1, 1, 120, true },
        { "all sound off on another channel", false, 1, 2, 120, false },
        { "all notes off",                    false, 1, 1, 123, false },
        { "mpe: all sound off on the master", true,  3, 1, 120, true },
        { "mpe: all sound off on a member",   true,  3, 4, 120, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        f.processor->setMpeEnabled (c.mpe);
        ASSERT_TRUE (load());

        f.noteOn (60, 100, c.noteChannel);
        f.render (2);
        f.noteOff (60, c.noteChannel);
        f.render (1);
        ASSERT_TRUE (f.playing (false).contains ("release"));
        ASSERT_EQ (f.busyPlayers(), 2) << "the tone's tail and its release sample";

        f.controller (c.controller, 0, c.messageChannel);
        f.render (1);
        if (c.cut)
        {
            EXPECT_EQ (f.busyPlayers(), 0);
            EXPECT_EQ (peakOf (2), 0.0f);
        }
        else
        {
            EXPECT_EQ (f.busyPlayers(), 2);
            EXPECT_GT (peakOf (2), 0.1f);
        }

        f.sampler().turnOffAllVoices (false);
        f.render (1);
    }
}

// Reset All Controllers after a bend and with the pedal down: the next note
// plays unbent and ends with its key, and the wheel shows the centre.
TEST_F (OBChannelMessagesTest, ResetAllControllersCentresTheBendAndLiftsThePedal)
{
    for (const bool mpe : { false, true })
    {
        SCOPED_TRACE (mpe ? "mpe master channel" : "single channel");
        f.processor->setMpeEnabled (mpe);
        ASSERT_TRUE (f.load ("<groups><group><sample path=\"tone.wav\" rootNote=\"57\" attack=\"0\" release=\"0.01\"/></group></groups>"));

        const int noteChannel = mpe ? 2 : 1;
        f.send (juce::MidiMessage::pitchWheel (1, 16383));
        f.controller (64, 127, 1);
        f.controller (121, 0, 1, 1);
        f.noteOn (57, 100, noteChannel, 2);
        const auto out = f.render (40);
        EXPECT_NEAR (obtest::measureFundamental (out.getReadPointer (0, 3000), 6000, 44100.0), 220.5, 0.5);
        EXPECT_NEAR (f.processor->getPitchBendState().getPitchBend(), 0.0f, 0.001f);

        f.noteOff (57, noteChannel);
        f.render (10);
        EXPECT_EQ (f.busyPlayers(), 0) << "the note hung on a pedal that was reset";
        f.controller (64, 0, 1);
        f.render (1);
    }
}
