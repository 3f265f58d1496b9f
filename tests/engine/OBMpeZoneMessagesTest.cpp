#include <gtest/gtest.h>
#include "support/OBEngineTestSupport.h"

// The MPE set-up messages a controller sends when it connects (and a player
// when switching zones on the device): the zone layout message (RPN 6) on a
// master channel and the pitch-bend ranges (RPN 0), heard through the whole
// processor with MPE on (a lower zone of 15 member channels, ranges 48 and 2).
namespace
{
    constexpr double twoPi = 6.283185307179586;

    struct Controller { int channel, number, value; };

    struct OBMpeZoneMessagesTest : public ::testing::Test
    {
        OBMpeZoneMessagesTest()
            : f (::testing::UnitTest::GetInstance()->current_test_info()->name(), 48000.0, 64)
        {
            // A looped tone that sounds as long as its key is held.
            f.writeSample ("tone.wav", 48000, [] (int, int i) { return (float) (0.4 * std::sin (twoPi * 220.0 * i / 48000.0)); }, 0, 47999);
            f.processor->setMpeEnabled (true);
        }

        bool load()
        {
            return f.load ("<groups><group><sample path=\"tone.wav\" rootNote=\"57\" attack=\"0\" release=\"0.01\"/></group></groups>");
        }

        void send (std::initializer_list<Controller> controllers)
        {
            for (const auto& c : controllers)
                f.controller (c.number, c.value, c.channel);
            f.render();
        }

        juce::MPEZone lowerZone() { return f.sampler().getZoneLayout().getLowerZone(); }

        obtest::EngineFixture f;
    };
}

// RPN 0 sets the per-note range from a member channel and the master range
// from the master channel, in semitones from the data entry MSB, whether the
// LSB (cents) comes before or after it; the range stays within 0..96; an
// NRPN with the same number, or data entry after the null parameter or a
// Reset All Controllers, changes nothing.
TEST_F (OBMpeZoneMessagesTest, PitchBendRangeMessages)
{
    struct Case
    {
        const char* name;
        std::initializer_list<Controller> controllers;
        int perNote, master;
    };
    const Case cases[] = {
        { "member channel, MSB only",        { { 2, 101, 0 }, { 2, 100, 0 }, { 2, 6, 24 } },                 24, 2 },
        { "member channel, LSB first",       { { 2, 101, 0 }, { 2, 100, 0 }, { 2, 38, 0 }, { 2, 6, 24 } },   24, 2 },
        { "LSB after, then the MSB again",   { { 3, 101, 0 }, { 3, 100, 0 }, { 3, 6, 24 }, { 3, 38, 0 }, { 3, 6, 12 } }, 12, 2 },
        { "master channel with cents",       { { 1, 100, 0 }, { 1, 101, 0 }, { 1, 38, 50 }, { 1, 6, 12 } },  48, 12 },
        { "above 96 semitones",              { { 1, 101, 0 }, { 1, 100, 0 }, { 1, 6, 127 } },                48, 96 },
        { "NRPN 0",                          { { 2, 99, 0 }, { 2, 98, 0 }, { 2, 6, 12 } },                    48, 2 },
        { "data entry after the null RPN",   { { 2, 101, 0 }, { 2, 100, 0 }, { 2, 6, 24 }, { 2, 101, 127 }, { 2, 100, 127 }, { 2, 6, 12 } }, 24, 2 },
        { "data entry after a controller reset", { { 2, 101, 0 }, { 2, 100, 0 }, { 2, 6, 24 }, { 2, 121, 0 }, { 2, 6, 12 } },     24, 2 },
        { "data entry after an NRPN",        { { 2, 101, 0 }, { 2, 100, 0 }, { 2, 6, 24 }, { 2, 99, 0 }, { 2, 98, 0 }, { 2, 6, 12 } },       24, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        f.processor->loadMidiSettings();
        ASSERT_TRUE (load());
        send (c.controllers);
        EXPECT_EQ (lowerZone().numMemberChannels, 15);
        EXPECT_EQ (lowerZone().perNotePitchbendRange, c.perNote);
        EXPECT_EQ (lowerZone().masterPitchbendRange, c.master);
    }
}

// A member channel's bend after its range came with the LSB first: an
// eighth of the wheel over 24 semitones is 3 semitones, not thousands.
TEST_F (OBMpeZoneMessagesTest, BendFollowsARangeSentWithItsLsbFirst)
{
    ASSERT_TRUE (load());
    send ({ { 2, 101, 0 }, { 2, 100, 0 }, { 2, 38, 0 }, { 2, 6, 24 } });
    f.send (juce::MidiMessage::pitchWheel (2, 8192 + 1024));
    f.noteOn (57, 100, 2);
    const auto out = f.render (150);
    EXPECT_NEAR (obtest::measureFundamental (out.getReadPointer (0, 960), 4800, 48000.0),
                 220.0 * std::pow (2.0, 3.0 / 12.0), 0.5);
}

// A zone layout message that takes a held note's channel out of its zone,
// turns the zone off or gives the channel to the other zone releases the
// notes held (their key-up could no longer reach them); the same layout
// again leaves them, and they end with their keys. Notes on the new layout
// play and end.
TEST_F (OBMpeZoneMessagesTest, ZoneChangeReleasesTheNotesItCutsOff)
{
    struct Case
    {
        const char* name;
        int noteChannel;
        Controller layout;
        bool released;
        int newChannel;   // a channel that plays after the change
    };
    const Case cases[] = {
        { "lower zone shrinks to 4 members",  9, { 1, 6, 4 },   true,  3 },
        { "lower zone turned off",            3, { 1, 6, 0 },   true,  5 },
        { "upper zone of 7 members",         12, { 16, 6, 7 },  true,  12 },
        { "the same lower zone again",        3, { 1, 6, 15 },  false, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        f.processor->loadMidiSettings();
        ASSERT_TRUE (load());

        f.noteOn (57, 100, c.noteChannel);
        f.render (4);
        ASSERT_EQ (f.busyPlayers(), 1);

        send ({ { c.layout.channel, 101, 0 }, { c.layout.channel, 100, 6 }, c.layout });
        f.render (40);
        EXPECT_EQ (f.busyPlayers(), c.released ? 0 : 1);

        f.noteOff (57, c.noteChannel);
        f.render (40);
        EXPECT_EQ (f.busyPlayers(), 0) << "a note hangs";

        {
            f.noteOn (60, 100, c.newChannel);
            f.render (4);
            EXPECT_EQ (f.busyPlayers(), 1);
            f.noteOff (60, c.newChannel);
            f.render (40);
            EXPECT_EQ (f.busyPlayers(), 0);
        }
    }
}

// A controller that turns MPE off (a layout message leaving no zone) is
// heard in the single-channel mode of the settings: any channel plays and
// the wheel bends over the master range. A layout message with a zone turns
// MPE on again, but only while the settings have it on.
TEST_F (OBMpeZoneMessagesTest, ControllerTurnsMpeOffAndOnAgain)
{
    auto layout = [this] (int channel, int members)
    {
        send ({ { channel, 101, 0 }, { channel, 100, 6 }, { channel, 6, members } });
    };
    auto& mpe = static_cast<juce::MPESynthesiserBase&> (f.sampler());
    ASSERT_TRUE (load());

    layout (1, 0);
    EXPECT_TRUE (mpe.isLegacyModeEnabled());
    f.send (juce::MidiMessage::pitchWheel (5, 16383));
    f.noteOn (57, 100, 5);
    f.render (2);
    ASSERT_EQ (f.busyPlayers(), 1);
    OBWavePlayer::Ptr player;
    for (int i = 0; i < f.sampler().getNumWavePlayers() && player == nullptr; ++i)
        if (OBWavePlayer::Ptr p (f.sampler().getWavePlayer (i)); p != nullptr && p->getNote() == 57)
            player = p;
    ASSERT_NE (player, nullptr);
    EXPECT_NEAR (player->getPitchBend(), 2.0, 0.001);
    f.noteOff (57, 5);
    f.render (40);
    EXPECT_EQ (f.busyPlayers(), 0);

    layout (1, 15);
    EXPECT_FALSE (mpe.isLegacyModeEnabled());
    EXPECT_EQ (lowerZone().numMemberChannels, 15);

    f.processor->setMpeEnabled (false);
    layout (1, 15);
    EXPECT_TRUE (mpe.isLegacyModeEnabled()) << "the settings have MPE off";
}

// MPE on with no member channels (a settings file edited by hand) plays as
// a zone message leaving no zone does: any channel, the wheel over the
// master range, instead of channel 1 alone with a wheel that bends nothing.
TEST_F (OBMpeZoneMessagesTest, NoMemberChannelsPlaysAsOneChannel)
{
    f.processor->setNumMPEChannels (0);
    ASSERT_TRUE (load());

    for (int channel : { 1, 5 })
    {
        SCOPED_TRACE (channel);
        f.send (juce::MidiMessage::pitchWheel (channel, 16383));
        f.noteOn (57, 100, channel);
        const auto out = f.render (150);
        EXPECT_NEAR (obtest::measureFundamental (out.getReadPointer (0, 960), 4800, 48000.0),
                     220.0 * std::pow (2.0, 2.0 / 12.0), 0.5);
        f.noteOff (57, channel);
        f.send (juce::MidiMessage::pitchWheel (channel, 8192));
        f.render (40);
        EXPECT_EQ (f.busyPlayers(), 0);
    }

    f.processor->setNumMPEChannels (15);
    EXPECT_EQ (lowerZone().numMemberChannels, 15) << "a zone again with member channels";
}
