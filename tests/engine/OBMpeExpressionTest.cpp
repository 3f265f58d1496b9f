#include <gtest/gtest.h>
#include "support/OBEngineTestSupport.h"

// An MPE player's expression, heard through the whole processor with MPE on
// (a lower zone of 15 member channels, ranges 48 and 2): a looped 200 Hz
// tone (root 60) whose group volume follows a note's pressure or timbre,
// played as chords, slides and pads.
namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr double rate = 48000.0;
    constexpr int block = 64;

    struct OBMpeExpressionTest : public ::testing::Test
    {
        OBMpeExpressionTest()
            : f (::testing::UnitTest::GetInstance()->current_test_info()->name(), rate, block)
        {
            f.writeSample ("tone.wav", 48000, [] (int, int i) { return (float) (0.4 * std::sin (twoPi * 200.0 * i / rate)); }, 0, 47999);
            f.processor->setMpeEnabled (true);
        }

        // The group's volume set by a voice modulator of the given type.
        bool load (const char* modulator, const char* smoothing = "")
        {
            return f.load (juce::String ("<groups><group><sample path=\"tone.wav\" rootNote=\"60\" attack=\"0\" release=\"0.01\"/></group></groups>"
                                         "<modulators><") + modulator + " scope=\"voice\" " + smoothing + ">"
                           "<binding level=\"group\" type=\"amp\" groupIndex=\"0\" parameter=\"AMP_VOLUME\"/>"
                           "</" + modulator + "></modulators>");
        }

        // The level of one frequency in a stretch (a Hann-windowed
        // single-bin transform, so each key of a chord is heard apart).
        static double levelAt (const juce::AudioBuffer<float>& out, int start, int length, double hz)
        {
            const float* x = out.getReadPointer (0, start);
            double re = 0.0, im = 0.0;
            for (int i = 0; i < length; ++i)
            {
                const double w = 0.5 - 0.5 * std::cos (twoPi * i / (length - 1));
                re += w * x[i] * std::cos (twoPi * hz * i / rate);
                im += w * x[i] * std::sin (twoPi * hz * i / rate);
            }
            return 4.0 * std::sqrt (re * re + im * im) / length;
        }

        static double keyHz (int key) { return 200.0 * std::pow (2.0, (key - 60) / 12.0); }

        obtest::EngineFixture f;
    };
}

// A note's pressure starts from its own value, whatever an earlier note on
// any channel pressed: with a second of smoothing a note struck without
// pressure is as silent as the first note after loading, and one whose
// pressure came before its note-on sounds at that pressure from its start.
TEST_F (OBMpeExpressionTest, ANewNoteStartsFromItsOwnPressure)
{
    struct Case
    {
        const char* name;
        bool earlierNote;     // a note pressed fully, lifted and let go first
        int pressureBefore;   // channel pressure sent before the new note-on (-1 none)
        double level;         // the new note's level over its first 20 ms, of full
    };
    const Case cases[] = {
        { "first note after loading",       false, -1,  0.0 },
        { "after a note pressed and let go", true, -1,  0.0 },
        { "pressure before the note-on",     true, 64,  0.5 },
    };

    const char* const smoothing = "risingSmoothingTime=\"100\" fallingSmoothingTime=\"1000\"";

    // The new note's level over its first 20 ms.
    auto newNote = [this] (int pressureBefore)
    {
        if (pressureBefore >= 0)
            f.send (juce::MidiMessage::channelPressureChange (3, pressureBefore));
        f.noteOn (67, 100, 3);
        const auto out = f.render (15);
        f.noteOff (67, 3);
        f.render (40);
        return levelAt (out, 0, 960, keyHz (67));
    };

    ASSERT_TRUE (load ("mpePressure", smoothing));
    const double full = newNote (127);
    ASSERT_GT (full, 0.1);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (load ("mpePressure", smoothing));

        if (c.earlierNote)
        {
            f.noteOn (64, 100, 2);
            f.send (juce::MidiMessage::channelPressureChange (2, 127));
            f.render (300);
            f.send (juce::MidiMessage::channelPressureChange (2, 0));
            f.render (20);
            f.noteOff (64, 2);
            f.render (40);
            ASSERT_EQ (f.busyPlayers(), 0);
        }

        EXPECT_NEAR (newNote (c.pressureBefore), c.level * full, 0.02 * full);
    }
}

// Pressure and slide (controller 74) reach the notes their channel plays: in
// MPE a member channel's reach its own note of a chord and the master
// channel's every note of the zone; a keyboard on one channel (MPE off) moves
// every note of its chord with its channel pressure or controller 74, as the
// wheel bends them all, and its key pressure (polyphonic aftertouch) its key.
TEST_F (OBMpeExpressionTest, ExpressionReachesTheNotesOfItsChannel)
{
    using M = juce::MidiMessage;
    struct Case
    {
        const char* name;
        bool mpe;
        int channel60, channel67;   // the chord: key 60 and key 67 on these channels
        M message;                  // pressure, or controller 74 for the slide
        double level60, level67;    // after the message, of full
    };
    const Case cases[] = {
        { "mpe: member pressure",           true,  2, 3, M::channelPressureChange (2, 127),   1.0, 0.0 },
        { "mpe: member slide",              true,  2, 3, M::controllerEvent (3, 74, 127),     0.5, 1.0 },
        { "mpe: master pressure",           true,  2, 3, M::channelPressureChange (1, 127),   1.0, 1.0 },
        { "mpe: slide on another channel",  true,  2, 3, M::controllerEvent (4, 74, 127),     0.5, 0.5 },
        { "one channel: pressure",          false, 1, 1, M::channelPressureChange (1, 127),   1.0, 1.0 },
        { "one channel: slide",             false, 1, 1, M::controllerEvent (1, 74, 127),     1.0, 1.0 },
        { "one channel: other channel",     false, 1, 1, M::channelPressureChange (2, 127),   0.0, 0.0 },
        { "one channel: key pressure",      false, 1, 1, M::aftertouchChange (1, 60, 127),    1.0, 0.0 },
    };

    // A lone note at full pressure, for the scale.
    ASSERT_TRUE (load ("mpePressure"));
    f.send (juce::MidiMessage::channelPressureChange (3, 127));
    f.noteOn (67, 100, 3);
    const double full = levelAt (f.render (15), 0, 960, keyHz (67));
    f.noteOff (67, 3);
    f.render (40);
    ASSERT_GT (full, 0.1);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        f.processor->setMpeEnabled (c.mpe);
        ASSERT_TRUE (load (c.message.isController() ? "mpeTimbre" : "mpePressure"));
        // The channels forget the last case's pressure and slide.
        for (int channel = 1; channel <= 4; ++channel)
            f.controller (121, 0, channel);
        f.render();
        f.noteOn (60, 100, c.channel60);
        f.noteOn (67, 100, c.channel67, 10);
        f.render (4);

        f.send (c.message);
        const auto out = f.render (40);
        EXPECT_NEAR (levelAt (out, 128, 2048, keyHz (60)), c.level60 * full, 0.02 * full);
        EXPECT_NEAR (levelAt (out, 128, 2048, keyHz (67)), c.level67 * full, 0.02 * full);

        f.noteOff (60, c.channel60);
        f.noteOff (67, c.channel67);
        f.render (40);
        EXPECT_EQ (f.busyPlayers(), 0);
    }
}
