#include <gtest/gtest.h>
#include "support/OBEngineTestSupport.h"

namespace id = OBIdentifiers;

namespace
{
    // A sample element with a label the tests recognise, playing a.wav,
    // held at sustain with an instant release unless the attributes say more.
    juce::String sample (const juce::String& label, const juce::String& attributes)
    {
        juce::String defaults;
        for (const char* a : { "attack", "release" })
            if (! attributes.contains (juce::String (a) + "="))
                defaults << a << "=\"0\" ";
        return "<sample path=\"a.wav\" label=\"" + label + "\" " + defaults + attributes + "/>";
    }

    juce::String preset (const juce::String& samples, const juce::String& extra = {})
    {
        return extra + "<groups><group>" + samples + "</group></groups>";
    }

    struct OBNoteRoadTest : public ::testing::Test
    {
        OBNoteRoadTest()
            : f (::testing::UnitTest::GetInstance()->current_test_info()->name())
        {
            f.writeSample ("a.wav", 44100);
        }

        // Plays a note for a block and returns what sounds; then stops all.
        juce::StringArray strike (int note, int velocity)
        {
            f.noteOn (note, velocity);
            f.render();
            auto labels = f.playing();
            f.noteOff (note);
            f.render();
            f.sampler().turnOffAllVoices (false);
            return labels;
        }

        obtest::EngineFixture f;
    };
}

// Every layer answers its own lower bound, upper bounds are inclusive, and a
// one-velocity layer sounds at that velocity only.
TEST_F (OBNoteRoadTest, VelocityLayersAnswerEveryBoundary)
{
    ASSERT_TRUE (f.load (preset (sample ("soft", "loVel=\"1\" hiVel=\"49\"")
                               + sample ("one", "loVel=\"50\" hiVel=\"50\"")
                               + sample ("mid", "loVel=\"51\" hiVel=\"99\"")
                               + sample ("loud", "loVel=\"100\" hiVel=\"127\""))));

    const std::pair<int, const char*> cases[] = {
        { 1, "soft" }, { 49, "soft" }, { 50, "one" }, { 51, "mid" }, { 64, "mid" },
        { 65, "mid" }, { 99, "mid" }, { 100, "loud" }, { 126, "loud" }, { 127, "loud" },
    };
    for (const auto& [velocity, label] : cases)
        EXPECT_EQ (strike (60, velocity), juce::StringArray (label)) << "velocity " << velocity;

    // Every 7-bit velocity survives the voices' 14-bit form.
    for (int v = 0; v <= 127; ++v)
        EXPECT_EQ (OBMPESamplerVoice::velocityTo7Bit (OBMPESamplerVoice::velocityFrom7Bit (v)), v);
}

// The processor's velocity curve maps each note-on before a layer is chosen,
// and the player's amplitude follows the mapped velocity: a light touch with
// OUT LOW raised reaches the loud layer.
TEST_F (OBNoteRoadTest, TheVelocityCurveChoosesTheLayerAndTheLevel)
{
    ASSERT_TRUE (f.load (preset (sample ("soft", "loVel=\"1\" hiVel=\"63\"")
                               + sample ("loud", "loVel=\"64\" hiVel=\"127\""))));
    auto& curve = f.processor->getVelocityPreprocessor();

    struct Case { int outLow, outHigh; float drive; int velocity, mapped; const char* label; };
    const Case cases[] = {
        { 0, 127, 0.0f, 1, 1, "soft" },
        { 100, 127, 0.0f, 1, 100, "loud" },
        { 100, 127, 0.0f, 127, 127, "loud" },
        { 127, 0, 0.0f, 127, 1, "soft" },     // a reversed range: the loudest key plays softest, not silent
        { 0, 0, 0.0f, 90, 1, "soft" },
        { 0, 127, 1.0f, 20, 83, "loud" },     // full drive lifts a soft note
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.outLow) + ".." + juce::String (c.outHigh) + " drive " + juce::String (c.drive)
                      + " velocity " + juce::String (c.velocity));
        curve.outLow = c.outLow;
        curve.outHigh = c.outHigh;
        curve.drive = c.drive;
        f.noteOn (60, c.velocity);
        f.render();
        EXPECT_EQ (f.playing(), juce::StringArray (c.label));
        for (int i = 0; i < f.sampler().getNumWavePlayers(); ++i)
            if (OBWavePlayer::Ptr p (f.sampler().getWavePlayer (i)); p != nullptr && p->getNote() == 60)
                EXPECT_FLOAT_EQ (p->getVelocityAmplitude (0), OBMPESamplerVoice::velocityFrom7Bit (c.mapped));
        f.noteOff (60);
        f.render();
        f.sampler().turnOffAllVoices (false);
    }

    // Full randomisation under the softest notes: about half the draws fall
    // to 0, and every stroke still sounds.
    curve.outLow = 0;
    curve.outHigh = 127;
    curve.drive = 0.0f;
    curve.randomisation = 127;
    for (int i = 0; i < 40; ++i)
    {
        f.noteOn (60, 1);
        f.render();
        EXPECT_FALSE (f.playing().isEmpty()) << "stroke " << i;
        f.noteOff (60);
        f.render();
        f.sampler().turnOffAllVoices (false);
    }
    curve.randomisation = 0;
}

// Three round-robin sounds without a length: the first attack after loading
// plays position 2, then 3, then 1. "random" never repeats a position, and
// the counters move with every attack, whichever sounds match.
TEST_F (OBNoteRoadTest, RoundRobinOrderAndRandomNeverRepeats)
{
    const juce::String rr = "seqMode=\"round_robin\" loNote=\"50\" hiNote=\"50\" ";
    const juce::String random = "seqMode=\"random\" loNote=\"70\" hiNote=\"70\" ";
    ASSERT_TRUE (f.load (preset (sample ("rr1", rr + "seqPosition=\"1\"")
                               + sample ("rr2", rr + "seqPosition=\"2\"")
                               + sample ("rr3", rr + "seqPosition=\"3\"")
                               + sample ("r1", random + "seqPosition=\"1\"")
                               + sample ("r2", random + "seqPosition=\"2\"")
                               + sample ("r3", random + "seqPosition=\"3\""))));

    juce::StringArray order;
    for (int i = 0; i < 4; ++i)
        order.add (strike (50, 100).joinIntoString ("+"));
    EXPECT_EQ (order.joinIntoString (","), "rr2,rr3,rr1,rr2");

    // A note that no round-robin sound answers still moves the counter.
    strike (90, 100);
    EXPECT_EQ (strike (50, 100), juce::StringArray ("rr1"));

    juce::String previous;
    for (int i = 0; i < 40; ++i)
    {
        const auto labels = strike (70, 100);
        ASSERT_EQ (labels.size(), 1);
        EXPECT_NE (labels[0], previous);
        previous = labels[0];
    }
}

// "first" and "legato" sounds take turns as attack sounds do: a note with
// nothing held moves the "first" sequences, a note played while another is
// held the "legato" ones.
TEST_F (OBNoteRoadTest, FirstAndLegatoSoundsTakeTurns)
{
    juce::String sounds;
    for (const char* kind : { "first", "legato" })
        for (int position = 1; position <= 3; ++position)
            sounds << sample (kind + juce::String (position),
                              "trigger=\"" + juce::String (kind) + "\" seqMode=\"round_robin\" seqPosition=\""
                                  + juce::String (position) + "\"");
    ASSERT_TRUE (f.load (preset (sounds)));

    // What a note adds to the sounds playing.
    auto play = [this] (int note)
    {
        auto before = f.playing();
        f.noteOn (note, 100);
        f.render();
        juce::StringArray added;
        for (const auto& label : f.playing())
            if (before.contains (label))
                before.remove (before.indexOf (label));
            else
                added.add (label);
        f.noteOff (note);
        f.render();
        return added.joinIntoString ("+");
    };

    juce::StringArray heard;
    heard.add (play (60));
    heard.add (play (60));
    f.noteOn (48, 100);   // held under the legato notes
    f.render();
    heard.add (f.playing().joinIntoString ("+"));
    for (int i = 0; i < 4; ++i)
        heard.add (play (60 + i));
    f.noteOff (48);
    f.render();
    heard.add (play (60));
    EXPECT_EQ (heard.joinIntoString (","), "first2,first3,first1,legato2,legato3,legato1,legato2,first2");
}

// Tags: a disabled tag keeps its sounds quiet; a sound silences the players
// whose `silencedByTags` name one of its tags; tag polyphony silences the
// players over the limit, the first in list order surviving.
TEST_F (OBNoteRoadTest, TagsSilenceAndLimitPolyphony)
{
    ASSERT_TRUE (f.load (preset (sample ("open", "loNote=\"40\" hiNote=\"40\" tags=\"hat\" silencedByTags=\"closed\"")
                               + sample ("closed", "loNote=\"41\" hiNote=\"41\" tags=\"closed\"")
                               + sample ("p1", "loNote=\"50\" hiNote=\"59\" tags=\"pair\"")
                               + sample ("solo", "loNote=\"60\" hiNote=\"69\" tags=\"solo\"")
                               + sample ("off", "loNote=\"70\" hiNote=\"70\" tags=\"muted\""),
                                 "<tags><tag name=\"pair\" polyphony=\"2\"/><tag name=\"solo\" polyphony=\"1\"/>"
                                 "<tag name=\"muted\" enabled=\"0\"/></tags>")));

    f.noteOn (70, 100);
    f.render();
    EXPECT_TRUE (f.playing().isEmpty()) << "a disabled tag";

    f.noteOn (40, 100);
    f.render();
    EXPECT_EQ (f.playing(), juce::StringArray ("open"));
    f.noteOn (41, 100);
    f.render();
    EXPECT_EQ (f.playing(), juce::StringArray ("closed"));
    f.sampler().turnOffAllVoices (false);

    // Polyphony 1: each new note silences the one before.
    for (int n = 60; n < 63; ++n)
    {
        f.noteOn (n, 100);
        f.render();
        EXPECT_EQ (f.playing(), juce::StringArray ("solo"));
    }
    f.sampler().turnOffAllVoices (false);

    // Polyphony 2: the third note silences the second player; the first stays.
    for (int n = 50; n < 53; ++n)
    {
        f.noteOn (n, 100);
        f.render();
    }
    std::vector<int> notes;
    auto& s = f.sampler();
    for (int i = 0; i < s.getNumWavePlayers(); ++i)
        if (OBWavePlayer::Ptr p (s.getWavePlayer (i)); p != nullptr && p->getNote() != -1)
            notes.push_back (p->getNote());
    EXPECT_EQ (notes, (std::vector<int> { 50, 52 }));
}

// A sample that names its group's tag again belongs to that tag once: the
// tag's volume is applied once, and the sound counts once against the tag's
// voice limit (two toms of a limit of 2 ring together).
TEST_F (OBNoteRoadTest, ATagNamedBySampleAndGroupCountsOnce)
{
    ASSERT_TRUE (f.load ("<groups><group tags=\"toms\">"
                         + sample ("high", "loNote=\"48\" hiNote=\"48\" tags=\"toms\"")
                         + sample ("floor", "loNote=\"43\" hiNote=\"43\" tags=\"toms\"")
                         + "</group><group>" + sample ("kick", "loNote=\"36\" hiNote=\"36\"")
                         + "</group></groups><tags><tag name=\"toms\" polyphony=\"2\" volume=\"0.5\"/></tags>"));

    auto level = [this] (int note)
    {
        f.noteOn (note, 100);
        const float v = f.render (2).getSample (0, 2 * f.blockSize - 1);
        f.sampler().turnOffAllVoices (false);
        return v;
    };
    const float kick = level (36);
    ASSERT_GT (kick, 0.0f);
    EXPECT_NEAR (level (48) / kick, 0.5, 1e-3);

    f.noteOn (48, 100);
    f.render();
    f.noteOn (43, 100);
    f.render();
    auto sounding = f.playing();
    sounding.sort (false);
    EXPECT_EQ (sounding.joinIntoString ("+"), "floor+high");
}

// A ride that silences its own tag, in two layers: the layers of one note
// sound together; the next stroke (on the same key or another key of the
// tag) cuts the layers of the one before and sounds both of its own.
TEST_F (OBNoteRoadTest, LayersOfOneNoteDoNotSilenceEachOther)
{
    const juce::String ride = "tags=\"ride\" silencedByTags=\"ride\" ";
    ASSERT_TRUE (f.load (preset (sample ("bow", ride + "loNote=\"51\" hiNote=\"51\"")
                               + sample ("overhead", ride + "loNote=\"51\" hiNote=\"51\"")
                               + sample ("bell", ride + "loNote=\"53\" hiNote=\"53\"")
                               + sample ("bellroom", ride + "loNote=\"53\" hiNote=\"53\""))));

    auto players = [this]
    {
        juce::StringArray labels;
        auto& s = f.sampler();
        for (int i = 0; i < s.getNumWavePlayers(); ++i)
            if (OBWavePlayer::Ptr p (s.getWavePlayer (i)); p != nullptr && p->getNote() != -1)
                if (OBSamplerSound::Ptr sound (p->getSound()); sound != nullptr)
                    labels.add (sound->getSampleElement().getProperty ("label").toString()
                                + (p->isReleasing() ? "(releasing)" : ""));
        labels.sort (false);
        return labels.joinIntoString ("+");
    };

    f.noteOn (51, 100);
    f.render();
    EXPECT_EQ (players(), "bow+overhead");
    f.noteOn (53, 100);
    f.render();
    EXPECT_EQ (players(), "bell+bellroom");
    f.noteOff (53);
    f.noteOff (51);
    f.render();
    f.sampler().turnOffAllVoices (false);

    // Struck again while ringing: the earlier layers go, the new ones sound.
    ASSERT_TRUE (f.load (preset (sample ("bow", ride + "loNote=\"51\" hiNote=\"51\" release=\"2\"")
                               + sample ("overhead", ride + "loNote=\"51\" hiNote=\"51\" release=\"2\""))));
    f.noteOn (51, 100);
    f.render();
    f.noteOn (51, 90);
    f.render();
    EXPECT_EQ (players(), "bow+overhead");
}

// With every player busy the oldest start is stolen and cut at once;
// re-striking a sounding note releases its player and starts another.
TEST_F (OBNoteRoadTest, PolyphonyLimitStealsTheOldest)
{
    ASSERT_TRUE (f.load (preset (sample ("s", "release=\"2\""))));
    f.sampler().setMaxVoices (3);
    ASSERT_EQ (f.sampler().getNumWavePlayers(), 3);

    for (int n : { 60, 61, 62 })
    {
        f.noteOn (n, 100);
        f.render();
    }
    EXPECT_EQ (f.busyPlayers(), 3);

    f.noteOn (63, 100);
    f.render();
    std::vector<int> notes;
    auto& s = f.sampler();
    for (int i = 0; i < s.getNumWavePlayers(); ++i)
        if (OBWavePlayer::Ptr p (s.getWavePlayer (i)); p != nullptr && p->getNote() != -1)
            notes.push_back (p->getNote());
    std::sort (notes.begin(), notes.end());
    EXPECT_EQ (notes, (std::vector<int> { 61, 62, 63 }));

    // Re-strike 62: its old player goes into release, a new one starts
    // (stealing the oldest, 61).
    f.noteOn (62, 100);
    f.render();
    int releasing = 0, sounding62 = 0;
    for (int i = 0; i < s.getNumWavePlayers(); ++i)
        if (OBWavePlayer::Ptr p (s.getWavePlayer (i)); p != nullptr && p->getNote() == 62)
            (p->isReleasing() ? releasing : sounding62)++;
    EXPECT_EQ (releasing, 1);
    EXPECT_EQ (sounding62, 1);
}

// A first note plays "attack" and "first" sounds; a second note held over
// it plays "attack" and "legato" sounds, and a sound gliding in legato mode
// glides from the first note.
TEST_F (OBNoteRoadTest, LegatoNotesGlideAndPickLegatoSounds)
{
    ASSERT_TRUE (f.load (preset (sample ("glider", "glideMode=\"legato\" glideTime=\"0.5\"")
                               + sample ("first", "trigger=\"first\"")
                               + sample ("legato", "trigger=\"legato\""))));

    auto findPlayer = [this] (const juce::String& label, int note) -> OBWavePlayer::Ptr
    {
        auto& s = f.sampler();
        for (int i = 0; i < s.getNumWavePlayers(); ++i)
            if (OBWavePlayer::Ptr p (s.getWavePlayer (i)); p != nullptr && p->getNote() == note)
                if (OBSamplerSound::Ptr sound (p->getSound()); sound != nullptr
                    && sound->getSampleElement().getProperty ("label").toString() == label)
                    return p;
        return {};
    };

    f.noteOn (60, 100);
    f.render();
    EXPECT_EQ (f.playing(), juce::StringArray ({ "glider", "first" }));
    auto g1 = findPlayer ("glider", 60);
    ASSERT_NE (g1, nullptr);
    EXPECT_FLOAT_EQ (g1->getGlideTime(), 0.0f);

    f.noteOn (67, 100);
    f.render();
    EXPECT_EQ (f.playing(), juce::StringArray ({ "glider", "first", "glider", "legato" }));
    auto g2 = findPlayer ("glider", 67);
    ASSERT_NE (g2, nullptr);
    EXPECT_FLOAT_EQ (g2->getGlideTime(), 0.5f);
    EXPECT_EQ (g2->getPreviousNote(), 60);
    ASSERT_NE (findPlayer ("legato", 67), nullptr);
}

// Release sounds start at note-off (and only then); one whose `hiVel` is
// below 127 never sounds, since a release plays at full velocity.
TEST_F (OBNoteRoadTest, ReleaseSoundsStartAtNoteOff)
{
    ASSERT_TRUE (f.load (preset (sample ("body", "")
                               + sample ("tail", "trigger=\"release\"")
                               + sample ("quiet tail", "trigger=\"release\" hiVel=\"126\""))));
    f.noteOn (60, 100);
    f.render();
    EXPECT_EQ (f.playing(), juce::StringArray ("body"));
    f.noteOff (60);
    f.render();
    EXPECT_EQ (f.playing(), juce::StringArray ("tail"));

    // Notes turned off without tail-off start no release sounds.
    f.sampler().turnOffAllVoices (false);
    f.noteOn (60, 100);
    f.render();
    f.sampler().turnOffAllVoices (false);
    f.render();
    EXPECT_TRUE (f.playing().isEmpty());
}

// More keys than the 15 voices: the framework gives a busy voice to the new
// key and the taken-over key sounds on. Let go (directly, or by lifting the
// sustain pedal), it releases and plays its release sounds like any other
// key, instead of sounding until the key that took its voice is let go.
TEST_F (OBNoteRoadTest, KeyWhoseVoiceWasTakenOverEndsWhenLetGo)
{
    f.writeSample ("tail.wav", 600);
    ASSERT_TRUE (f.load (preset (sample ("body", "")
                               + "<sample path=\"tail.wav\" label=\"tail\" trigger=\"release\" hiNote=\"59\" attack=\"0\"/>")));

    auto busyNotes = [this] (bool soundingOnly)
    {
        std::vector<int> notes;
        auto& s = f.sampler();
        for (int i = 0; i < s.getNumWavePlayers(); ++i)
            if (OBWavePlayer::Ptr p (s.getWavePlayer (i)); p != nullptr && p->getNote() != -1
                && ! (soundingOnly && p->isReleasing()))
                notes.push_back (p->getNote());
        std::sort (notes.begin(), notes.end());
        return notes;
    };

    for (const bool pedal : { false, true })
    {
        SCOPED_TRACE (pedal ? "under the sustain pedal" : "keys let go");
        if (pedal)
            f.controller (64, 127);
        for (int n = 0; n < 15; ++n)
        {
            f.noteOn (30 + 2 * n, 100);
            f.render();
        }
        f.noteOn (62, 100);   // takes a busy voice
        f.render();
        ASSERT_EQ (busyNotes (true).size(), 16u) << "the taken-over key sounds on while held";

        for (int n = 0; n < 15; ++n)
            f.noteOff (30 + 2 * n);
        if (pedal)
            f.controller (64, 0);
        f.render();
        const auto labels = f.playing();
        EXPECT_EQ (std::count (labels.begin(), labels.end(), "body"), 1) << "only the high key sounds on";
        EXPECT_EQ (std::count (labels.begin(), labels.end(), "tail"), 15) << "every low key plays its release sound";
        f.render (16);   // the low tails play slowly
        EXPECT_EQ (busyNotes (false), (std::vector<int> { 62 }));

        f.noteOff (62);
        f.render (4);
        EXPECT_EQ (f.busyPlayers(), 0);
    }
}

// A controller move starts every sound whose onLoCC/onHiCC pair holds the
// new value; the same value again starts nothing.
TEST_F (OBNoteRoadTest, ControllerMovesTriggerSounds)
{
    ASSERT_TRUE (f.load (preset (sample ("swell", "trigger=\"cc\" onLoCC20=\"64\" onHiCC20=\"127\" rootNote=\"48\"")
                               + sample ("low", "trigger=\"cc\" onLoCC20=\"0\" onHiCC20=\"10\"")
                               + sample ("other", "trigger=\"cc\" onLoCC21=\"0\" onHiCC21=\"127\""))));
    f.controller (20, 100);
    f.render();
    EXPECT_EQ (f.playing(), juce::StringArray ("swell"));
    EXPECT_EQ (f.processor->getEngineStatus().activeControllerVoices.load(), 1);

    const int busy = f.busyPlayers();
    f.controller (20, 100);
    f.render();
    EXPECT_EQ (f.busyPlayers(), busy) << "the same value starts nothing";

    f.controller (20, 5);
    f.render();
    EXPECT_TRUE (f.playing().contains ("low"));

    // The started player plays the sound's root note.
    auto& s = f.sampler();
    bool found = false;
    for (int i = 0; i < s.getNumWavePlayers(); ++i)
        if (OBWavePlayer::Ptr p (s.getWavePlayer (i)); p != nullptr && p->getNote() == 48)
            found = true;
    EXPECT_TRUE (found);
}

// With `selectSamplesBasedOnAdjustedTuning` on, sounds are chosen for the
// retuned note (A4 a semitone up moves every key up one); off, for the key.
TEST_F (OBNoteRoadTest, SelectionFollowsTheAdjustedTuningWhenAsked)
{
    ASSERT_TRUE (f.load (preset (sample ("plain", "loNote=\"60\" hiNote=\"60\"")
                               + sample ("raised", "loNote=\"61\" hiNote=\"61\""))));
    f.processor->getTuningManager().setReferenceFrequency (440.0f * std::pow (2.0f, 1.0f / 12.0f));

    f.processor->setSelectSamplesBasedOnAdjustedTuning (false);
    EXPECT_EQ (strike (60, 100), juce::StringArray ("plain"));
    f.processor->setSelectSamplesBasedOnAdjustedTuning (true);
    EXPECT_EQ (strike (60, 100), juce::StringArray ("raised"));
    f.processor->setSelectSamplesBasedOnAdjustedTuning (false);
}

// A key retuned beyond the keyboard's ends is chosen for as the end key it
// lies past: the top key a semitone up (13.3 kHz, above key 127's range) and
// A4 at 1000 Hz (keys from 114 up sound above 13 kHz) still play the top
// sample, and keys below 8 Hz under A4 at 50 Hz the bottom one.
TEST_F (OBNoteRoadTest, SelectionBeyondTheKeyboardTakesItsEndKey)
{
    ASSERT_TRUE (f.load (preset (sample ("bottom", "loNote=\"0\" hiNote=\"0\"")
                               + sample ("middle", "loNote=\"1\" hiNote=\"126\"")
                               + sample ("top", "loNote=\"127\" hiNote=\"127\""))));
    f.processor->setSelectSamplesBasedOnAdjustedTuning (true);

    const struct { float a4; int key; const char* label; } cases[] = {
        { 440.0f * std::pow (2.0f, 1.0f / 12.0f), 127, "top" },
        { 1000.0f, 120, "top" },
        { 1000.0f, 127, "top" },
        { 50.0f, 0, "bottom" },
        { 50.0f, 10, "bottom" },
        { 50.0f, 40, "middle" },
    };
    for (const auto& c : cases)
    {
        f.processor->getTuningManager().setReferenceFrequency (c.a4);
        EXPECT_EQ (strike (c.key, 100), juce::StringArray (c.label)) << "A4 " << c.a4 << " Hz, key " << c.key;
    }
    f.processor->setSelectSamplesBasedOnAdjustedTuning (false);
}

// A preset switch while keys are held (the performer goes to the next preset
// with a chord down, the sustain pedal down or up): the load stops what
// sounded at once. The keys still held sound nothing in the new preset and
// their note-offs are harmless; a key struck after the switch sounds, and
// with the pedal still down it is held by the pedal until the pedal lifts.
TEST_F (OBNoteRoadTest, PresetSwitchWhileKeysAreHeld)
{
    for (const bool pedal : { false, true })
    {
        SCOPED_TRACE (pedal ? "sustain pedal down through the switch" : "keys only");
        ASSERT_TRUE (f.load (preset (sample ("old", ""))));
        if (pedal)
            f.controller (64, 127);
        for (int note : { 48, 55, 60 })
            f.noteOn (note, 100);
        f.render();
        ASSERT_EQ (f.playing(), juce::StringArray ({ "old", "old", "old" }));

        ASSERT_TRUE (f.load (preset (sample ("new", ""))));
        f.render();
        EXPECT_EQ (f.busyPlayers(), 0) << "the old preset's notes stop at the switch";

        f.noteOff (48);
        f.noteOff (55);
        f.render();
        EXPECT_EQ (f.busyPlayers(), 0) << "a held key's note-off starts nothing";

        f.noteOn (64, 100);
        f.render();
        EXPECT_EQ (f.playing(), juce::StringArray ("new"));
        f.noteOff (64);
        f.render();
        EXPECT_EQ (f.playing(), pedal ? juce::StringArray ("new") : juce::StringArray()) << "the pedal holds the new note";

        if (pedal)
            f.controller (64, 0);
        f.noteOff (60);
        f.render (2);
        EXPECT_EQ (f.busyPlayers(), 0);
    }
}

// When a key's release sound starts, for what a pianist plays: at the key's
// let-go; under the sustain pedal at the pedal's lift only (a key struck
// again while the pedal holds it was never let go of, nor one struck again
// without a note-off); a note-on at velocity 0 lets go; a note-off without
// its note-on, a pedal pressed after the let-go and All Sound Off start
// none; All Notes Off lets the held notes go.
TEST_F (OBNoteRoadTest, ReleaseSoundsFollowTheKeysAndThePedal)
{
    f.writeSample ("tail.wav", 44100);
    ASSERT_TRUE (f.load (preset (sample ("body", "release=\"0.2\"")
                               + "<sample path=\"tail.wav\" label=\"tail\" trigger=\"release\" attack=\"0\" release=\"0\"/>")));

    // One step: its messages, then whether a release sound started.
    struct Step { const char* messages; bool releaseStarts; };
    struct Case { const char* name; std::vector<Step> steps; };
    const Case cases[] = {
        { "let go",                       { { "on", false }, { "off", true } } },
        { "under the pedal",              { { "pedal", false }, { "on", false }, { "off", false }, { "lift", true } } },
        { "struck again under the pedal", { { "pedal", false }, { "on", false }, { "off", false }, { "on", false },
                                            { "off", false }, { "on", false }, { "off", false }, { "lift", true } } },
        { "held and struck again, pedal", { { "pedal", false }, { "on", false }, { "on", false }, { "off", false },
                                            { "lift", true } } },
        { "struck twice, no note-off",    { { "on", false }, { "on", false }, { "off", true }, { "off", false } } },
        { "held through the pedal",       { { "on", false }, { "pedal", false }, { "lift", false }, { "off", true } } },
        { "pedal after the let-go",       { { "on", false }, { "off", true }, { "pedal", false }, { "lift", false } } },
        { "velocity 0",                   { { "on", false }, { "on0", true } } },
        { "note-off alone",               { { "off", false }, { "on", false }, { "off", true } } },
        { "all notes off, pedal",         { { "pedal", false }, { "on", false }, { "off", false }, { "notesoff", true },
                                            { "lift", false } } },
        { "all sound off, pedal",         { { "pedal", false }, { "on", false }, { "off", false }, { "soundoff", false },
                                            { "lift", false } } },
    };

    auto newestTail = [this]
    {
        int serial = -1;
        auto& s = f.sampler();
        for (int i = 0; i < s.getNumWavePlayers(); ++i)
            if (OBWavePlayer::Ptr p (s.getWavePlayer (i)); p != nullptr && p->getNote() != -1)
                if (OBSamplerSound::Ptr sound (p->getSound()); sound != nullptr
                    && sound->getSampleElement().getProperty ("label").toString() == "tail")
                    serial = juce::jmax (serial, p->getStartSerial());
        return serial;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int step = 0;
        for (const auto& s : c.steps)
        {
            const juce::String m (s.messages);
            if (m == "on")            f.noteOn (60, 100);
            else if (m == "on0")      f.send (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0));
            else if (m == "off")      f.noteOff (60);
            else if (m == "pedal")    f.controller (64, 127);
            else if (m == "lift")     f.controller (64, 0);
            else if (m == "notesoff") f.controller (123, 0);
            else if (m == "soundoff") f.controller (120, 0);

            const int before = newestTail();
            f.render();
            EXPECT_EQ (newestTail() > before, s.releaseStarts) << "step " << step << " (" << m << ")";
            ++step;
        }

        f.controller (64, 0);
        f.sampler().turnOffAllVoices (false);
        f.render();
    }
}

// A key let go starts its release sounds once, and the release sounds of its
// earlier let-gos ring on: repeated notes, trills and the pedal, while the
// voice of the key's earlier stroke still sounds its release tail (or has
// been given to another key since).
TEST_F (OBNoteRoadTest, EachLetGoStartsItsReleaseSoundsOnce)
{
    // Three release sounds taking turns, so that no let-go below plays the
    // sound an earlier let-go of its key still sounds (which it would release).
    f.writeSample ("tail.wav", 4 * 44100);
    juce::String tails;
    for (int position = 1; position <= 3; ++position)
        tails << "<sample path=\"tail.wav\" label=\"tail\" trigger=\"release\" seqMode=\"round_robin\" seqPosition=\""
              << position << "\" attack=\"0\" release=\"0\"/>";
    ASSERT_TRUE (f.load (preset (sample ("body", "release=\"1\"") + tails)));

    // Steps: "+n" strikes key n, "-n" lets it go, "p" presses the pedal and
    // "l" lifts it; each with the number of release sounds it starts.
    struct Step { juce::String message; int tails; };
    struct Case { const char* name; std::vector<Step> steps; };
    std::vector<Case> cases = {
        { "repeated note",   { { "+60", 0 }, { "-60", 1 }, { "+60", 0 }, { "-60", 1 }, { "+60", 0 }, { "-60", 1 } } },
        { "trill",           { { "+60", 0 }, { "+62", 0 }, { "-60", 1 }, { "+60", 0 }, { "-62", 1 }, { "+62", 0 },
                               { "-60", 1 }, { "-62", 1 } } },
        { "under the pedal", { { "p", 0 }, { "+60", 0 }, { "-60", 0 }, { "+60", 0 }, { "-60", 0 }, { "l", 1 },
                               { "+60", 0 }, { "-60", 1 } } },
        { "voice given to another key since", { { "+60", 0 }, { "-60", 1 } } },
    };
    // Fifteen more keys: the last takes the voice that still rings key 60's
    // first stroke; then key 60 again.
    for (int n = 61; n <= 75; ++n)
    {
        cases.back().steps.push_back ({ "+" + juce::String (n), 0 });
        cases.back().steps.push_back ({ "-" + juce::String (n), 1 });
    }
    cases.back().steps.push_back ({ "+60", 0 });
    cases.back().steps.push_back ({ "-60", 1 });

    auto newestSerial = [this]
    {
        int serial = -1;
        auto& s = f.sampler();
        for (int i = 0; i < s.getNumWavePlayers(); ++i)
            if (OBWavePlayer::Ptr p (s.getWavePlayer (i)); p != nullptr && p->getNote() != -1)
                serial = juce::jmax (serial, p->getStartSerial());
        return serial;
    };
    auto tailsSince = [this] (int serial)
    {
        int n = 0;
        auto& s = f.sampler();
        for (int i = 0; i < s.getNumWavePlayers(); ++i)
            if (OBWavePlayer::Ptr p (s.getWavePlayer (i)); p != nullptr && p->getNote() != -1 && p->getStartSerial() > serial)
                if (OBSamplerSound::Ptr sound (p->getSound()); sound != nullptr
                    && sound->getSampleElement().getProperty ("label").toString() == "tail")
                    ++n;
        return n;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int total = 0;
        for (const auto& step : c.steps)
        {
            const auto& m = step.message;
            if (m == "p")                 f.controller (64, 127);
            else if (m == "l")            f.controller (64, 0);
            else if (m.startsWith ("+"))  f.noteOn (m.substring (1).getIntValue(), 100);
            else                          f.noteOff (m.substring (1).getIntValue());

            const int before = newestSerial();
            f.render();
            EXPECT_EQ (tailsSince (before), step.tails) << m;
            total += step.tails;
        }
        const auto labels = f.playing();
        EXPECT_EQ ((int) std::count (labels.begin(), labels.end(), "tail"), total) << "every release sound rings on";

        f.sampler().turnOffAllVoices (false);
        f.render();
    }
}

// A key's release sounds start when it is let go, also when its own sounds
// have ended before (a short sample held longer than it lasts, a key that
// has release sounds only), and also when its voice has been given to a
// key struck since.
TEST_F (OBNoteRoadTest, ReleaseSoundsStartAfterTheKeysSoundsEnded)
{
    f.writeSample ("short.wav", 300);
    ASSERT_TRUE (f.load (preset ("<sample path=\"short.wav\" label=\"short\" hiNote=\"69\" attack=\"0\" release=\"0\"/>"
                               + sample ("tail", "trigger=\"release\""))));

    const struct { const char* name; std::vector<int> keys; } cases[] = {
        { "one key",                        { 60 } },
        { "a key with release sounds only", { 80 } },
        { "its voice reused",               { 60, 62 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (int key : c.keys)
        {
            f.noteOn (key, 100);
            f.render (4);   // the short sample ends
        }
        ASSERT_EQ (f.busyPlayers(), 0);

        for (int key : c.keys)
        {
            f.noteOff (key);
            f.render();
        }
        EXPECT_EQ (f.playing().joinIntoString (" "), c.keys.size() == 1 ? "tail" : "tail tail");

        f.sampler().turnOffAllVoices (false);
        f.render();
    }

    // Let go under the pedal, the tail waits for the pedal's lift.
    f.controller (64, 127);
    f.noteOn (60, 100);
    f.render (4);
    f.noteOff (60);
    f.render();
    EXPECT_TRUE (f.playing().isEmpty());
    f.controller (64, 0);
    f.render();
    EXPECT_EQ (f.playing(), juce::StringArray ("tail"));
}

// The notes held for "legato" sounds, the legato interval and the previous
// notes are the keys down or under the pedal, also when their sounds have
// ended (a short sample held longer than it lasts) or their voice went to a
// later key; a key let go is not held.
TEST_F (OBNoteRoadTest, HeldKeysCountAfterTheirSoundsEnded)
{
    // Every sample ends in the second block it plays.
    f.writeSample ("short.wav", 300);
    juce::String sounds;
    for (auto [label, attributes] : { std::pair { "short", "" }, { "first", "trigger=\"first\"" },
                                      { "legato", "trigger=\"legato\"" },
                                      { "after 60", "trigger=\"legato\" previousNote=\"C3\"" },
                                      { "up 4", "trigger=\"legato\" legatoInterval=\"4\"" } })
        sounds << "<sample path=\"short.wav\" label=\"" << label << "\" pitchKeyTrack=\"0\" attack=\"0\" release=\"0\" "
               << attributes << "/>";
    ASSERT_TRUE (f.load (preset (sounds)));

    // Steps: "+n" strikes key n, "-n" lets it go, "p" and "l" press and lift
    // the pedal; then what the last key struck plays besides "short".
    const struct { const char* name; const char* steps; const char* sounds; } cases[] = {
        { "nothing held",          "+60",              "first" },
        { "held",                  "+60 +62",          "legato+after 60" },
        { "two held",              "+60 +62 +64",      "legato+after 60+up 4" },
        { "let go",                "+60 -60 +64",      "first" },
        { "let go, other held",    "+60 +62 -60 +66",  "legato+up 4" },
        { "under the pedal",       "p +60 -60 +64",    "legato+after 60+up 4" },
        { "pedal lifted",          "p +60 -60 l +64",  "first" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray added;
        for (const auto& step : juce::StringArray::fromTokens (c.steps, false))
        {
            if (step == "p")                 f.controller (64, 127);
            else if (step == "l")            f.controller (64, 0);
            else if (step.startsWith ("-"))  f.noteOff (step.substring (1).getIntValue());
            else                             f.noteOn (step.substring (1).getIntValue(), 100);
            f.render();
            added = f.playing();
            added.removeString ("short");
            f.render (2);
            ASSERT_EQ (f.busyPlayers(), 0);
        }
        EXPECT_EQ (added.joinIntoString ("+").toStdString(), c.sounds);

        f.controller (64, 0);
        f.controller (123, 0);
        f.render();
    }
}

// In MPE a key struck on one member channel while another channel holds the
// same key (two fingers, or a finger sliding onto a key another one holds)
// is a note of its own: the held note sounds on until it is let go itself,
// or the pedal that holds it lifts. A stroke of the key on the same channel,
// and any stroke with MPE off, still releases the note the key sounded.
TEST_F (OBNoteRoadTest, MpeFingersOnOneKeyAreNotesOfTheirOwn)
{
    ASSERT_TRUE (f.load (preset (sample ("s", ""))));

    auto sounding = [this] (int note)
    {
        int n = 0;
        auto& s = f.sampler();
        for (int i = 0; i < s.getNumWavePlayers(); ++i)
            if (OBWavePlayer::Ptr p (s.getWavePlayer (i)); p != nullptr && p->getNote() == note
                && ! p->isReleasing() && p->getEnvelopeStage() != OBADSREnvelope::idle)
                ++n;
        return n;
    };

    // Steps: "+key/channel" strikes, "-key/channel" lets go, "p" and "l"
    // press and lift the pedal (on channel 1, the zone's master channel in
    // MPE); after each, the players sounding key 60.
    const struct { const char* name; bool mpe; const char* steps; std::vector<int> counts; } cases[] = {
        { "MPE, another channel",          true,  "+60/2 +60/3 -60/3 -60/2",       { 1, 2, 1, 0 } },
        { "MPE, first finger let go first", true, "+60/2 +60/3 -60/2 -60/3",       { 1, 2, 1, 0 } },
        { "MPE, the same channel",         true,  "+60/2 +60/2 -60/2",             { 1, 1, 0 } },
        { "MPE, under the pedal",          true,  "p +60/2 -60/2 +60/3 -60/3 l",   { 0, 1, 1, 2, 2, 0 } },
        { "MPE off, another channel",      false, "+60/2 +60/3 -60/3 -60/2",       { 1, 1, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        f.processor->setMpeEnabled (c.mpe);
        std::vector<int> counts;
        for (const auto& step : juce::StringArray::fromTokens (c.steps, false))
        {
            const int key = step.substring (1).upToFirstOccurrenceOf ("/", false, false).getIntValue();
            const int channel = step.fromFirstOccurrenceOf ("/", false, false).getIntValue();
            if (step == "p")                 f.controller (64, 127);
            else if (step == "l")            f.controller (64, 0);
            else if (step.startsWith ("-"))  f.noteOff (key, channel);
            else                             f.noteOn (key, 100, channel);
            f.render();
            counts.push_back (sounding (60));
        }
        EXPECT_EQ (counts, c.counts);

        f.controller (64, 0);
        f.sampler().turnOffAllVoices (false);
        f.render();
    }

    // With two players, a third key steals the older finger's player: the
    // newer finger sounds on, and its let-go ends the key.
    f.processor->setMpeEnabled (true);
    f.sampler().setMaxVoices (2);
    f.noteOn (60, 100, 2);
    f.render();
    f.noteOn (60, 100, 3);
    f.render();
    f.noteOn (62, 100, 4);
    f.render();
    EXPECT_EQ (sounding (60), 1);
    EXPECT_EQ (sounding (62), 1);
    f.noteOff (60, 3);
    f.render();
    EXPECT_EQ (sounding (60), 0) << "the stolen player was the older finger's";
    EXPECT_EQ (sounding (62), 1);
}

// The note a gliding sound glides from is the last one played in this
// preset: the first note after a preset is loaded, or after the host hands
// a state back, starts on its own pitch.
TEST_F (OBNoteRoadTest, ALoadForgetsThePreviousNote)
{
    const auto glider = preset (sample ("glider", "glideMode=\"always\" glideTime=\"0.5\""));
    auto previousOfNewNote = [this] (int note)
    {
        f.noteOn (note, 100);
        f.render();
        int previous = -2;
        auto& s = f.sampler();
        for (int i = 0; i < s.getNumWavePlayers(); ++i)
            if (OBWavePlayer::Ptr p (s.getWavePlayer (i)); p != nullptr && p->getNote() == note && ! p->isReleasing())
                previous = p->getPreviousNote();
        f.noteOff (note);
        f.render();
        return previous;
    };

    ASSERT_TRUE (f.load (glider));
    EXPECT_EQ (previousOfNewNote (48), -1);
    EXPECT_EQ (previousOfNewNote (60), 48) << "within a preset the glide goes on from the last note";

    ASSERT_TRUE (f.load (glider));
    EXPECT_EQ (previousOfNewNote (72), -1) << "after loading a preset";

    juce::MemoryBlock state;
    f.processor->getStateInformation (state);
    EXPECT_EQ (previousOfNewNote (60), 72);
    struct RebuildCounter : public OBFileManager::Listener
    {
        void presetRebuilt() override { ++rebuilt; }
        int rebuilt = 0;
    } counter;
    auto& fm = f.processor->getFileManager();
    fm.addListener (&counter);
    f.processor->setStateInformation (state.getData(), (int) state.getSize());
    auto& load = fm.getLoadState();
    const bool restored = OBOfflineRender::pumpUntil ([&] { return counter.rebuilt > 0 && f.sampler().getNumSounds() == 1
                                                                && load.status.load() == OBLoadingProgress::complete
                                                                && ! load.reading.load(); }, 20000);
    fm.removeListener (&counter);
    ASSERT_TRUE (restored);
    EXPECT_EQ (previousOfNewNote (48), -1) << "after a state restore";
}
