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
