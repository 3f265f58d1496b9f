#include <JuceHeader.h>
#include <gtest/gtest.h>
#include "model/OBIdentifiers.h"
#include "model/OBPresetValues.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBSequenceManager.h"
#include "processor/OBTempoManager.h"
#include "support/OBProcessorTestSupport.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    using LoopMode = OBSequencePlayer::LoopMode;
    using State = OBSequencePlayer::State;
    using Trigger = OBSequenceManager::TriggerBehaviour;

    struct Event
    {
        long long sample;
        int status;   // 0x90 or 0x80
        int note;
        int velocity;
        bool operator== (const Event& o) const { return sample == o.sample && status == o.status && note == o.note && velocity == o.velocity; }
    };

    std::ostream& operator<< (std::ostream& os, const Event& e)
    {
        return os << "{" << e.sample << (e.status == 0x90 ? " on " : " off ") << e.note << " v" << e.velocity << "}";
    }

    // A state tree with the given `sequence` elements, a tempo manager and the
    // manager; the test thread plays the audio thread's part.
    struct Rig
    {
        explicit Rig (const juce::String& sequencesXml, double sampleRate = 44100.0, float bpm = 120.0f)
        {
            auto xml = juce::parseXML ("<Ombrellophone><noteSequences>" + sequencesXml + "</noteSequences></Ombrellophone>");
            state = juce::ValueTree::fromXml (*xml);
            tempo.setSampleRate (sampleRate);
            tempo.setTempo (bpm);
            manager = std::make_unique<OBSequenceManager> (tempo, state);
        }

        // Renders blocks until `total` samples have passed; events in absolute samples.
        std::vector<Event> render (long long total, int blockSize)
        {
            std::vector<Event> events;
            juce::MidiBuffer midi;
            for (long long end = now + total; now < end;)
            {
                const int n = (int) std::min<long long> (blockSize, end - now);
                midi.clear();
                manager->renderAll (midi, n);
                for (const auto m : midi)
                    events.push_back ({ now + m.samplePosition, m.data[0], m.data[1], m.data[2] });
                now += n;
            }
            return events;
        }

        juce::ValueTree sequence (int index) { return state.getChildWithName (OBIdentifiers::noteSequences).getChild (index); }

        juce::ValueTree state;
        OBTempoManager tempo;
        std::unique_ptr<OBSequenceManager> manager;
        long long now = 0;
    };

    OBSequencePlayer::Settings settingsWith (LoopMode mode, int offset = 0, bool follows = true, float playbackRate = 1.0f)
    {
        OBSequencePlayer::Settings s;
        s.loopMode = mode;
        s.startOffset = offset;
        s.followsGlobalTempo = follows;
        s.playbackRate = playbackRate;
        return s;
    }

    std::vector<Event> noteOns (const std::vector<Event>& events)
    {
        std::vector<Event> ons;
        for (const auto& e : events)
            if (e.status == 0x90)
                ons.push_back (e);
        return ons;
    }
}

// Step k of a run falls on sample offset + floor(k x samples per step), where a
// step lasts (samples per beat) / (rate x playback rate). Every step here holds
// the note 60 + step of length 1 unless the case says otherwise, so the order
// of the notes shows the order of the steps. The rates and tempos are chosen
// so that the step lengths are exact binary fractions (2756.25, 6890.625 ...).
TEST (OBSequenceManager, StepsLandOnTheirSamplesForEveryLoopModeTempoAndBlockSize)
{
    struct Note { int position; int note; int length; };
    struct Case
    {
        const char* name;
        float rate;
        int length;
        std::vector<Note> notes;
        LoopMode mode;
        int offset;
        bool follows;
        float playbackRate;
        std::vector<int> visits;   // the steps of the first visits.size() steps
        int stepsToRender;
    };

    auto onePerStep = [] (int n) { std::vector<Note> v; for (int s = 0; s < n; ++s) v.push_back ({ s, 60 + s, 1 }); return v; };

    const Case cases[] = {
        { "forward",                 8.0f, 4, onePerStep (4), LoopMode::forward, 0,   true,  1.0f, { 0, 1, 2, 3, 0, 1, 2, 3, 0 }, 9 },
        { "forward with offset",     8.0f, 4, onePerStep (4), LoopMode::forward, 100, true,  1.0f, { 0, 1, 2, 3, 0, 1, 2, 3, 0 }, 9 },
        { "offset past the block",   8.0f, 4, onePerStep (4), LoopMode::forward, 700, true,  1.0f, { 0, 1, 2, 3, 0 }, 5 },
        { "reverse",                 4.0f, 4, onePerStep (4), LoopMode::reverse, 0,   true,  1.0f, { 0, 3, 2, 1, 0, 3, 2, 1 }, 8 },
        { "none plays each step once", 8.0f, 4, onePerStep (4), LoopMode::none,  0,   true,  1.0f, { 0, 1, 2, 3 }, 12 },
        { "none with two steps alternates", 8.0f, 2, onePerStep (2), LoopMode::none, 0, true, 1.0f, { 0, 1, 0, 1, 0, 1 }, 6 },
        { "reverse with two steps",  8.0f, 2, onePerStep (2), LoopMode::reverse, 0,   true,  1.0f, { 0, 1, 0, 1 }, 4 },
        { "one step repeats",        8.0f, 1, onePerStep (1), LoopMode::forward, 0,   true,  1.0f, { 0, 0, 0, 0 }, 4 },
        { "fixed tempo",             4.0f, 4, onePerStep (4), LoopMode::forward, 0,   false, 1.0f, { 0, 1, 2, 3, 0 }, 5 },
        { "playback rate doubles",   2.0f, 4, onePerStep (4), LoopMode::forward, 0,   true,  2.0f, { 0, 1, 2, 3, 0 }, 5 },
        { "long note and a gap",     8.0f, 16, { { 0, 50, 3 }, { 5, 55, 1 }, { 15, 65, 2 } }, LoopMode::forward, 0, true, 1.0f,
          { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1 }, 18 },
        { "note longer than the loop", 8.0f, 4, { { 0, 70, 6 }, { 2, 72, 1 } }, LoopMode::forward, 0, true, 1.0f,
          { 0, 1, 2, 3, 0, 1, 2, 3, 0 }, 9 },
    };

    for (const auto& c : cases)
    {
        for (const float bpm : { 120.0f, 96.0f })
        {
            for (const int blockSize : { 64, 441 })
            {
                SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (bpm) + " bpm, blocks of " + juce::String (blockSize));

                juce::String xml;
                xml << "<sequence rate=\"" << c.rate << "\" length=\"" << c.length << "\">";
                for (const auto& n : c.notes)
                    xml << "<note position=\"" << n.position << "\" note=\"" << n.note << "\" length=\"" << n.length << "\"/>";
                xml << "</sequence>";

                Rig rig (xml, 44100.0, bpm);
                ASSERT_TRUE (rig.manager->startSequence (0, true, "run", settingsWith (c.mode, c.offset, c.follows, c.playbackRate)));

                const double beat = c.follows ? 44100.0 * 60.0 / bpm : 22050.0;
                const double sps = beat / ((double) c.rate * c.playbackRate);
                auto stepSample = [&] (int k) { return (long long) c.offset + (long long) std::floor (k * sps); };

                // What the steps must produce: at each step the notes that end
                // there go off, then the notes of the visited step come on (a
                // note still sounding is ended first).
                std::vector<Event> expected;
                std::array<int, 128> remaining {};
                for (int k = 0; k < c.stepsToRender; ++k)
                {
                    const auto at = stepSample (k);
                    for (int n = 0; n < 128; ++n)
                    {
                        if (remaining[(size_t) n] == 1)
                            expected.push_back ({ at, 0x80, n, 0 });
                        if (remaining[(size_t) n] > 0)
                            --remaining[(size_t) n];
                    }
                    if (k < (int) c.visits.size())
                        for (const auto& n : c.notes)
                            if (n.position == c.visits[(size_t) k])
                            {
                                if (remaining[(size_t) n.note] > 0)
                                    expected.push_back ({ at, 0x80, n.note, 0 });
                                remaining[(size_t) n.note] = n.length;
                                expected.push_back ({ at, 0x90, n.note, 127 });
                            }
                }

                // Render up to just before the step after the last one checked.
                const auto events = rig.render (stepSample (c.stepsToRender), blockSize);
                EXPECT_EQ (events, expected);
            }
        }
    }
}

// Random modes: every step lands on the grid, every step of the pattern is
// played (the last one too), and without repeat no step follows itself.
TEST (OBSequenceManager, RandomModesPlayEveryStepOnTheGrid)
{
    for (const auto mode : { LoopMode::random, LoopMode::randomNoRepeat })
    {
        for (const int length : { 3, 5 })
        {
            SCOPED_TRACE ((mode == LoopMode::random ? "random, " : "random without repeat, ") + juce::String (length) + " steps");
            juce::String xml;
            xml << "<sequence rate=\"8\" length=\"" << length << "\">";
            for (int s = 0; s < length; ++s)
                xml << "<note position=\"" << s << "\" note=\"" << (60 + s) << "\"/>";
            xml << "</sequence>";

            Rig rig (xml);
            for (int p = 0; p < OBSequenceManager::numPlayers; ++p)
                rig.manager->getPlayer (p).setRandomSeed (1234 + length);
            ASSERT_TRUE (rig.manager->startSequence (0, true, "run", settingsWith (mode)));

            const double sps = 22050.0 / 8.0;
            const int steps = 300;
            const auto ons = noteOns (rig.render ((long long) std::floor (steps * sps), 256));
            ASSERT_EQ ((int) ons.size(), steps);

            std::set<int> seen;
            for (int k = 0; k < steps; ++k)
            {
                EXPECT_EQ (ons[(size_t) k].sample, (long long) std::floor (k * sps));
                seen.insert (ons[(size_t) k].note - 60);
                if (mode == LoopMode::randomNoRepeat && k > 0)
                    EXPECT_NE (ons[(size_t) k].note, ons[(size_t) k - 1].note) << "step " << k;
            }
            EXPECT_EQ ((int) seen.size(), length);
            EXPECT_EQ (*seen.rbegin(), length - 1);
        }
    }
}

TEST (OBSequenceManager, StepAfterTheCurrentOne)
{
    juce::Random r (7);
    for (const auto mode : { LoopMode::none, LoopMode::forward, LoopMode::reverse, LoopMode::random, LoopMode::randomNoRepeat })
    {
        EXPECT_EQ (OBSequencePlayer::nextStep (mode, 5, 0, r), 0);
        EXPECT_EQ (OBSequencePlayer::nextStep (mode, 0, -3, r), 0);
        if (mode != LoopMode::none)
            EXPECT_EQ (OBSequencePlayer::nextStep (mode, 0, 1, r), 0);   // one step: it repeats
        EXPECT_EQ (OBSequencePlayer::nextStep (mode, 0, 2, r), 1);
        EXPECT_EQ (OBSequencePlayer::nextStep (mode, 1, 2, r), 0);
    }
    EXPECT_EQ (OBSequencePlayer::nextStep (LoopMode::none, 0, 1, r), 1);  // played once, then past the end
    EXPECT_EQ (OBSequencePlayer::nextStep (LoopMode::none, 3, 4, r), 4);  // past the end, then parked
    EXPECT_EQ (OBSequencePlayer::nextStep (LoopMode::none, 4, 4, r), 4);
    EXPECT_EQ (OBSequencePlayer::nextStep (LoopMode::forward, 3, 4, r), 0);
    EXPECT_EQ (OBSequencePlayer::nextStep (LoopMode::forward, 9, 4, r), 0); // the pattern got shorter
    EXPECT_EQ (OBSequencePlayer::nextStep (LoopMode::reverse, 0, 4, r), 3);
}

TEST (OBSequenceManager, VelocityTransposeAndUnplayableNotes)
{
    Rig rig ("<sequence rate=\"8\" length=\"4\">"
             "<note position=\"0\" note=\"60\" velocity=\"0.5\"/>"
             "<note position=\"0\" note=\"62\" velocity=\"1.5\"/>"
             "<note position=\"0\" note=\"64\" velocity=\"-1\"/>"
             "<note position=\"0\" note=\"120\"/>"       // transposed above 127
             "<note position=\"0\" note=\"nonsense\"/>"
             "<note position=\"0\" note=\"200\"/>"
             "<note note=\"61\"/>"                       // no position: never plays
             "<note position=\"0\" note=\"C3\" velocity=\"0.25\"/>"
             "</sequence>");

    auto s = settingsWith (LoopMode::forward);
    s.transpose = 12;
    ASSERT_TRUE (rig.manager->startSequence (0, true, "run", s));
    auto ons = noteOns (rig.render (100, 100));

    const int c3 = OBPresetValues::getNote (juce::ValueTree ("x").setProperty ("n", "C3", nullptr), "n", -1);
    const std::vector<Event> expected { { 0, 0x90, 72, 64 },     // 0.5 x 127 = 63.5: ties go to the even number
                                        { 0, 0x90, 74, 127 },    // clamped to 1
                                        { 0, 0x90, 76, 0 },      // clamped to 0
                                        { 0, 0x90, c3 + 12, 32 } };
    EXPECT_EQ (ons, expected);

    // A velocity scale of 0.5 halves them (63.5 x 0.5 = 31.75 gives 32).
    Rig scaled ("<sequence rate=\"8\"><note position=\"0\" note=\"60\" velocity=\"0.5\"/></sequence>");
    s.velocity = 0.5f;
    s.transpose = 0;
    ASSERT_TRUE (scaled.manager->startSequence (0, true, "run", s));
    ons = noteOns (scaled.render (100, 100));
    ASSERT_EQ (ons.size(), 1u);
    EXPECT_EQ (ons[0].velocity, 32);
}

// The tempo follows the tempo manager from the next block on; the samples
// counted since the last step are kept, so a step that is already overdue
// falls on the first sample of the block and the grid carries on from there.
TEST (OBSequenceManager, TempoChangeDuringPlayback)
{
    Rig rig ("<sequence rate=\"4\" length=\"16\">"
             "<note position=\"0\" note=\"60\"/><note position=\"1\" note=\"61\"/><note position=\"2\" note=\"62\"/>"
             "<note position=\"3\" note=\"63\"/><note position=\"4\" note=\"64\"/><note position=\"5\" note=\"65\"/>"
             "<note position=\"6\" note=\"66\"/><note position=\"7\" note=\"67\"/><note position=\"8\" note=\"68\"/>"
             "<note position=\"9\" note=\"69\"/><note position=\"10\" note=\"70\"/></sequence>",
             48000.0, 120.0f);
    ASSERT_TRUE (rig.manager->startSequence (0, true, "run", settingsWith (LoopMode::forward)));

    auto at = [] (const std::vector<Event>& ons) { std::vector<long long> v; for (auto& e : ons) v.push_back (e.sample); return v; };

    // 120 bpm: 6000 samples a step. 25 blocks of 512 end at 12800.
    EXPECT_EQ (at (noteOns (rig.render (25 * 512, 512))), (std::vector<long long> { 0, 6000, 12000 }));

    // 96 bpm: 7500 samples a step, counted from the step at 12000.
    rig.tempo.setTempo (96.0f);
    EXPECT_EQ (at (noteOns (rig.render (35 * 512, 512))), (std::vector<long long> { 19500, 27000 }));

    // 240 bpm from sample 30720: 3000 samples a step, and 3720 have passed since
    // the step at 27000, so the next step is due at once.
    rig.tempo.setTempo (240.0f);
    EXPECT_EQ (at (noteOns (rig.render (12 * 512, 512))), (std::vector<long long> { 30720, 33000, 36000 }));

    // A run that does not follow the tempo keeps 120 bpm's spacing.
    Rig fixed ("<sequence rate=\"4\"><note position=\"0\" note=\"60\"/><note position=\"1\" note=\"61\"/></sequence>", 48000.0, 120.0f);
    ASSERT_TRUE (fixed.manager->startSequence (0, true, "run", settingsWith (LoopMode::forward, 0, false)));
    fixed.tempo.setTempo (60.0f);
    EXPECT_EQ (at (noteOns (fixed.render (12001, 512))), (std::vector<long long> { 0, 6000 }));

    // A new sample rate is taken at the next block too.
    fixed.tempo.setSampleRate (96000.0);
    fixed.render (1, 1);
    EXPECT_DOUBLE_EQ (fixed.manager->getPlayer (0).getSamplesPerStep(), 12000.0);

    // A rate that gives no time base holds the run rather than hanging the block.
    fixed.tempo.setSampleRate (std::nan (""));
    EXPECT_TRUE (fixed.render (1000, 512).empty());
    fixed.tempo.setSampleRate (0.0);
    EXPECT_TRUE (fixed.render (1000, 512).empty());
}

// A step much shorter than the time counted since the last step (a jump to a
// far faster tempo, or a time base that comes back after a stretch without
// one) makes one step due at once, not a burst of steps on consecutive
// samples: the steps passed over are not played, and the grid of the new
// length, counted from the last step, carries on.
TEST (OBSequenceManager, FasterTempoPlaysOneOverdueStepNotABurst)
{
    struct Case { const char* name; float fromBpm; double fromRate; float toBpm; long long changeAt; };
    const Case cases[] = {
        { "60 to 240 bpm",             60.0f,  48000.0, 240.0f, 14 * 512 },   // 7168 of 12000 samples passed
        { "20 to 999 bpm",             20.0f,  48000.0, 999.0f, 60 * 512 },   // 41 steps of 720.7 passed
        { "0.5 to 120 bpm",            0.5f,   48000.0, 120.0f, 800 * 512 },
        { "no time base, then 120 bpm", 120.0f, 0.0,     120.0f, 200 * 512 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig ("<sequence rate=\"4\" length=\"4\"><note position=\"0\" note=\"60\"/><note position=\"1\" note=\"61\"/>"
                 "<note position=\"2\" note=\"62\"/><note position=\"3\" note=\"63\"/></sequence>",
                 48000.0, c.fromBpm);
        ASSERT_TRUE (rig.manager->startSequence (0, true, "run", settingsWith (LoopMode::forward)));
        const auto before = noteOns (rig.render (1, 1));
        ASSERT_EQ (before.size(), 1u);
        rig.tempo.setSampleRate (c.fromRate);
        EXPECT_EQ (noteOns (rig.render (c.changeAt - 1, 512)).size(), 0u);

        rig.tempo.setSampleRate (48000.0);
        rig.tempo.setTempo (c.toBpm);
        const double step = rig.tempo.getSamplesPerBeat() / 4.0;
        const auto ons = noteOns (rig.render (4 * 48000, 512));
        ASSERT_GE (ons.size(), 3u);
        EXPECT_EQ (ons[0].sample, c.changeAt);
        EXPECT_EQ (ons[0].note, 61) << "the step after the last one played";
        EXPECT_EQ (ons[1].note, 62);
        // The next step falls on the new grid from the last step (at sample 0).
        const double grid = std::floor ((double) c.changeAt / step + 1.0) * step;
        EXPECT_NEAR ((double) ons[1].sample, grid, 2.0);
        for (size_t k = 2; k < ons.size(); ++k)
            EXPECT_NEAR ((double) (ons[k].sample - ons[k - 1].sample), step, 1.0) << "step " << k;
    }

    // Steps shorter than two samples fall on nearly every sample from the first on.
    Rig tiny ("<sequence rate=\"10000\" length=\"2\"><note position=\"0\" note=\"60\"/><note position=\"1\" note=\"61\"/></sequence>",
              48000.0, 120.0f);
    ASSERT_TRUE (tiny.manager->startSequence (0, true, "run", settingsWith (LoopMode::forward, 0, true, 1.6f)));
    const auto ons = noteOns (tiny.render (6, 6));
    ASSERT_GE (ons.size(), 3u);
    EXPECT_EQ (ons[0].sample, 0);
    EXPECT_EQ (ons[1].sample, 1);
}

// A tempo whose step is no binary fraction: the result does not depend on the
// block size, and every step is within one sample of its ideal time.
TEST (OBSequenceManager, AnyTempoGivesTheSameStepsForAnyBlockSize)
{
    const juce::String xml = "<sequence rate=\"3\" length=\"3\"><note position=\"0\" note=\"60\"/>"
                             "<note position=\"1\" note=\"61\"/><note position=\"2\" note=\"62\"/></sequence>";
    std::vector<Event> reference;
    for (const int blockSize : { 1, 17, 512, 4096 })
    {
        Rig rig (xml, 44100.0, 133.3f);
        ASSERT_TRUE (rig.manager->startSequence (0, true, "run", settingsWith (LoopMode::forward, 33)));
        const auto events = rig.render (400000, blockSize);
        if (reference.empty())
        {
            reference = events;
            const double sps = rig.tempo.getSamplesPerBeat() / 3.0;
            const auto ons = noteOns (events);
            ASSERT_GT (ons.size(), 50u);
            for (size_t k = 0; k < ons.size(); ++k)
                EXPECT_NEAR ((double) ons[k].sample, 33.0 + (double) k * sps, 1.0) << "step " << k;
        }
        else
        {
            EXPECT_EQ (events, reference) << "blocks of " << blockSize;
        }
    }
}

// Runs are kept under names: a start of a running name stops the old run (its
// notes end on the sample where the new run starts) and starts another player.
TEST (OBSequenceManager, NamedRunsRestartStopAndRunOutOfPlayers)
{
    Rig rig ("<sequence rate=\"1\"><note position=\"0\" note=\"60\" length=\"4\"/></sequence>");
    auto& m = *rig.manager;

    ASSERT_TRUE (m.startSequence (0, true, "a", settingsWith (LoopMode::forward)));
    rig.render (1000, 500);
    EXPECT_EQ (m.getPlayerState (0), State::playing);

    ASSERT_TRUE (m.startSequence (0, true, "a", settingsWith (LoopMode::forward, 40)));
    const auto events = rig.render (500, 500);
    EXPECT_EQ (m.getPlayerState (0), State::idle);
    EXPECT_EQ (m.getPlayerState (1), State::playing);
    const std::vector<Event> expected { { 1040, 0x80, 60, 0 }, { 1040, 0x90, 60, 127 } };
    EXPECT_EQ (events, expected);

    // A start of a sequence that does not exist fails, yet ends the run under its name.
    ASSERT_TRUE (m.startSequence (0, true, "b", settingsWith (LoopMode::forward)));
    rig.render (500, 500);
    EXPECT_FALSE (m.startSequence (9, true, "b", settingsWith (LoopMode::forward)));
    EXPECT_EQ (rig.render (500, 500), (std::vector<Event> { { 2000, 0x80, 60, 0 } }));
    EXPECT_EQ (m.getNumActivePlayers(), 1);

    // Stopping by name; a name that runs nothing is no error.
    ASSERT_TRUE (m.stopSequence ("a"));
    ASSERT_TRUE (m.stopSequence ("never started"));
    EXPECT_EQ (rig.render (500, 500), (std::vector<Event> { { 2500, 0x80, 60, 0 } }));
    EXPECT_EQ (m.getNumActivePlayers(), 0);

    // 128 runs fill every player; a 129th start does nothing.
    for (int i = 0; i < OBSequenceManager::numPlayers; ++i)
        ASSERT_TRUE (m.startSequence (0, true, "run " + juce::String (i), settingsWith (LoopMode::forward)));
    rig.render (10, 10);
    EXPECT_EQ (m.getNumActivePlayers(), OBSequenceManager::numPlayers);
    ASSERT_TRUE (m.startSequence (0, true, "one too many", settingsWith (LoopMode::forward)));
    EXPECT_TRUE (noteOns (rig.render (10, 10)).empty());

    // Stop all: every run ends at the next block, and the names are gone.
    ASSERT_TRUE (m.stopAllSequences());
    const auto offs = rig.render (10, 10);
    EXPECT_EQ ((int) offs.size(), OBSequenceManager::numPlayers);
    EXPECT_EQ (m.getNumActivePlayers(), 0);

    // Names are compared exactly, also beyond the part that is kept as text.
    const juce::String longName (juce::String::repeatedString ("x", 80));
    EXPECT_TRUE (OBSequenceManager::RunName (longName + "1") == OBSequenceManager::RunName (longName + "1"));
    EXPECT_FALSE (OBSequenceManager::RunName (longName + "1") == OBSequenceManager::RunName (longName + "2"));
    EXPECT_FALSE (OBSequenceManager::RunName ("A") == OBSequenceManager::RunName ("a"));
    EXPECT_TRUE (OBSequenceManager::RunName::forMidiNote (60, 2) == OBSequenceManager::RunName ("MIDI_NOTE_60_SEQUENCE_2"));
}

// A run started again under its name while its notes sound: the old run's
// note-offs reach the block before the new run's note-ons of the same sample,
// whichever of the two players comes first, so no restart cuts its own first
// note (restarts alternate between the two lowest players).
TEST (OBSequenceManager, RestartedRunsEndTheOldNotesBeforeTheNewOnes)
{
    Rig rig ("<sequence rate=\"1\"><note position=\"0\" note=\"60\" length=\"4\"/></sequence>");
    auto& m = *rig.manager;

    ASSERT_TRUE (m.startSequence (0, true, "a", settingsWith (LoopMode::forward)));
    rig.render (1000, 500);
    for (int restart = 1; restart <= 4; ++restart)
    {
        SCOPED_TRACE ("restart " + juce::String (restart));
        // Queued from the message thread, and at once as a key's binding does.
        if (restart % 2 == 0)
            ASSERT_TRUE (m.startSequence (0, true, "a", settingsWith (LoopMode::forward)));
        else
            m.startSequenceNow (0, true, OBSequenceManager::RunName ("a"), settingsWith (LoopMode::forward));
        const auto start = rig.now;
        const std::vector<Event> expected { { start, 0x80, 60, 0 }, { start, 0x90, 60, 127 } };
        EXPECT_EQ (rig.render (500, 500), expected);
        EXPECT_EQ (m.getNumActivePlayers(), 1);
    }
}

// Note-triggered runs: each key plays its own run; midi_key starts on note-on
// and stops on note-off, on starts again on both, off stops on both.
TEST (OBSequenceManager, TriggerBehavioursOfNoteEvents)
{
    struct Case
    {
        const char* name;
        Trigger behaviour;
        int onsAfterNoteOn;        // note-ons in the block of the note-on
        int activeAfterNoteOff;    // players still running once the note-off has been handled
        int onsAfterNoteOff;
    };
    const Case cases[] = {
        { "midi key", Trigger::midiKey, 1, 0, 0 },
        { "on",       Trigger::on,      1, 1, 1 },
        { "off",      Trigger::off,     0, 0, 0 },
    };

    // Both ways in: queued from the message thread (where bindings are
    // dispatched) and at once from the audio thread.
    for (const bool queued : { true, false })
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + (queued ? ", queued" : ", at once"));
        Rig rig ("<sequence rate=\"1\"/><sequence rate=\"8\" length=\"8\"><note position=\"0\" note=\"60\" length=\"8\"/></sequence>");
        auto& m = *rig.manager;
        juce::MidiBuffer midi;
        auto trigger = [&] (int note, bool isNoteOn, Trigger behaviour, const OBSequencePlayer::Settings& settings)
        {
            if (queued)
                EXPECT_TRUE (m.triggerFromNote (1, note, isNoteOn, behaviour, settings));
            else
                m.triggerFromNoteNow (1, note, isNoteOn, behaviour, settings);
        };

        auto s = settingsWith (LoopMode::forward, 20);
        s.transpose = 4;   // 64 played against a root of 60
        trigger (64, true, c.behaviour, s);
        midi.clear();
        m.renderAll (midi, 256);
        EXPECT_EQ (midi.getNumEvents(), c.onsAfterNoteOn);
        if (c.onsAfterNoteOn > 0)
        {
            const auto first = *midi.begin();
            EXPECT_EQ (first.samplePosition, 20);
            EXPECT_EQ (first.data[1], 64);
        }

        // Another key runs beside it under its own name.
        trigger (67, true, Trigger::midiKey, settingsWith (LoopMode::forward)); // plays 60
        s.startOffset = 5;
        trigger (64, false, c.behaviour, s);
        midi.clear();
        m.renderAll (midi, 256);
        int ons = 0;
        for (const auto e : midi)
            ons += (e.data[0] == 0x90 && e.data[1] == 64) ? 1 : 0;
        EXPECT_EQ (ons, c.onsAfterNoteOff);
        EXPECT_EQ (m.getNumActivePlayers(), c.activeAfterNoteOff + 1);

        trigger (67, false, Trigger::midiKey, {});
        midi.clear();
        m.renderAll (midi, 256);
        EXPECT_EQ (m.getNumActivePlayers(), c.activeAfterNoteOff);
    }

    EXPECT_TRUE (OBSequenceManager::startsRun (Trigger::midiKey, true));
    EXPECT_FALSE (OBSequenceManager::startsRun (Trigger::midiKey, false));
    EXPECT_TRUE (OBSequenceManager::startsRun (Trigger::on, false));
    EXPECT_FALSE (OBSequenceManager::startsRun (Trigger::off, true));
}

// A pad's tap: the key goes down and up again within a few samples, often
// inside one block, where the release reaches the manager before the block
// is rendered. The run still plays as a key held that long: its first step
// on the press, any step due before the release, and the notes end on the
// release's sample, in this block or a later one. Steps are 375 samples apart (rate 64 at
// 120 bpm, 48 kHz); step 0 plays 60, step 1 plays 62.
TEST (OBSequenceManager, KeyReleasesEndTheRunOnTheirOwnSample)
{
    struct Tap { long long press, release; };
    struct Case
    {
        const char* what;
        int block;
        std::vector<Tap> taps;
        std::vector<Event> expected;
    };
    const Case cases[] = {
        { "inside a block of 512", 512, { { 100, 101 } }, { { 100, 0x90, 60, 127 }, { 101, 0x80, 60, 0 } } },
        { "down and up on one sample", 512, { { 200, 200 } }, { { 200, 0x90, 60, 127 }, { 200, 0x80, 60, 0 } } },
        { "held past a step inside the block", 512, { { 10, 500 } },
          { { 10, 0x90, 60, 127 }, { 385, 0x80, 60, 0 }, { 385, 0x90, 62, 127 }, { 500, 0x80, 62, 0 } } },
        { "up on the next step's sample", 512, { { 10, 385 } }, { { 10, 0x90, 60, 127 }, { 385, 0x80, 60, 0 } } },
        { "a roll of two taps in one block", 512, { { 10, 20 }, { 30, 40 } },
          { { 10, 0x90, 60, 127 }, { 20, 0x80, 60, 0 }, { 30, 0x90, 60, 127 }, { 40, 0x80, 60, 0 } } },
        { "across a boundary of 512", 512, { { 500, 520 } }, { { 500, 0x90, 60, 127 }, { 520, 0x80, 60, 0 } } },
        { "held past a step into the next block", 512, { { 10, 600 } },
          { { 10, 0x90, 60, 127 }, { 385, 0x80, 60, 0 }, { 385, 0x90, 62, 127 }, { 600, 0x80, 62, 0 } } },
        { "held over blocks of 64", 64, { { 10, 1000 } },
          { { 10, 0x90, 60, 127 }, { 385, 0x80, 60, 0 }, { 385, 0x90, 62, 127 }, { 760, 0x80, 62, 0 } } },
        { "released on a step's sample in a later block", 64, { { 10, 760 } },
          { { 10, 0x90, 60, 127 }, { 385, 0x80, 60, 0 }, { 385, 0x90, 62, 127 }, { 760, 0x80, 62, 0 } } },
        { "inside a block of 64", 64, { { 70, 71 } }, { { 70, 0x90, 60, 127 }, { 71, 0x80, 60, 0 } } },
        { "across a boundary of 64", 64, { { 127, 128 } }, { { 127, 0x90, 60, 127 }, { 128, 0x80, 60, 0 } } },
        { "one-sample blocks, one sample", 1, { { 300, 300 } }, { { 300, 0x90, 60, 127 }, { 300, 0x80, 60, 0 } } },
        { "one-sample blocks, the next sample", 1, { { 300, 301 } }, { { 300, 0x90, 60, 127 }, { 301, 0x80, 60, 0 } } },
    };

    // The key's binding runs at once on the audio thread, or (while the
    // sequences are being read again) through the queue from the message thread.
    for (const bool queued : { false, true })
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.what) + (queued ? ", queued" : ", at once"));
        Rig rig ("<sequence rate=\"64\" length=\"16\"><note position=\"0\" note=\"60\"/><note position=\"1\" note=\"62\"/></sequence>",
                 48000.0);
        auto& m = *rig.manager;
        auto key = [&] (bool isNoteOn, long long at)
        {
            const auto s = settingsWith (LoopMode::forward, (int) (at - rig.now));
            if (queued)
                EXPECT_TRUE (m.triggerFromNote (0, 36, isNoteOn, Trigger::midiKey, s));
            else
                m.triggerFromNoteNow (0, 36, isNoteOn, Trigger::midiKey, s);
        };

        std::vector<Event> events;
        while (rig.now < 2048)
        {
            for (const auto& t : c.taps)
            {
                if (t.press >= rig.now && t.press < rig.now + c.block)
                    key (true, t.press);
                if (t.release >= rig.now && t.release < rig.now + c.block)
                    key (false, t.release);
            }
            const auto block = rig.render (c.block, c.block);
            events.insert (events.end(), block.begin(), block.end());
        }
        EXPECT_EQ (events, c.expected);
        EXPECT_EQ (m.getNumActivePlayers(), 0);
    }
}

// Players addressed by index, a host transport stop, a reset, and edits of the
// tree while a run plays.
TEST (OBSequenceManager, PlayersByIndexTransportStopResetAndEdits)
{
    Rig rig ("<sequence rate=\"8\" length=\"4\"><note position=\"0\" note=\"60\" length=\"3\"/><note position=\"2\" note=\"62\"/></sequence>"
             "<sequence rate=\"8\" length=\"4\"><note position=\"0\" note=\"72\"/></sequence>");
    auto& m = *rig.manager;
    const double sps = 22050.0 / 8.0;

    EXPECT_FALSE (m.startPlayer (128, 0, {}));
    EXPECT_FALSE (m.startPlayer (5, 7, {}));
    ASSERT_TRUE (m.startPlayer (5, 1, settingsWith (LoopMode::forward)));
    ASSERT_TRUE (m.setPlayerParameter (5, OBSequencePlayer::Parameter::transpose, 2.0f));
    auto ons = noteOns (rig.render (10, 10));
    ASSERT_EQ (ons.size(), 1u);
    EXPECT_EQ (ons[0].note, 74);
    EXPECT_EQ (m.getPlayerState (5), State::playing);
    ASSERT_TRUE (m.stopPlayer (5));
    rig.render (10, 10);
    EXPECT_EQ (m.getPlayerState (5), State::idle);

    // The host stops: every run ends; starting the host again restarts nothing.
    ASSERT_TRUE (m.startSequence (0, true, "a", settingsWith (LoopMode::forward)));
    rig.render (10, 10);
    rig.tempo.setPlaying (true);
    rig.tempo.setPlaying (false);
    auto events = rig.render (10, 10);
    EXPECT_EQ (events, (std::vector<Event> { { rig.now - 10, 0x80, 60, 0 } }));
    rig.tempo.setPlaying (true);
    EXPECT_TRUE (rig.render ((long long) sps * 4, 64).empty());

    // A reset ends the notes that sound rather than leaving them hanging.
    ASSERT_TRUE (m.startSequence (0, true, "a", settingsWith (LoopMode::reverse)));
    rig.render (10, 10);
    ASSERT_TRUE (m.resetAll());
    events = rig.render (10, 10);
    EXPECT_EQ (events, (std::vector<Event> { { rig.now - 10, 0x80, 60, 0 } }));
    EXPECT_EQ (m.getNumActivePlayers(), 0);
    EXPECT_EQ (m.getPlayer (0).getSettings().loopMode, LoopMode::forward);

    // Edits reach a playing run from the next block: a new note, a new rate,
    // and removing the sequence stops the run.
    const auto startAt = rig.now;
    ASSERT_TRUE (m.startSequence (0, true, "a", settingsWith (LoopMode::forward)));
    rig.render (100, 100);
    rig.sequence (0).appendChild (juce::ValueTree (OBIdentifiers::note).setProperty (OBIdentifiers::position, 1, nullptr)
                                                                       .setProperty (OBIdentifiers::note, 61, nullptr), nullptr);
    rig.sequence (0).setProperty (OBIdentifiers::rate, 4, nullptr);
    m.flushPendingChanges();
    ons = noteOns (rig.render ((long long) (3 * sps), 100));   // up to before step 2
    ASSERT_EQ (ons.size(), 1u);
    EXPECT_EQ (ons[0], (Event { startAt + (long long) (sps * 2), 0x90, 61, 127 }));

    rig.state.getChildWithName (OBIdentifiers::noteSequences).removeChild (0, nullptr);
    m.flushPendingChanges();
    rig.render (10, 10);
    EXPECT_EQ (m.getNumActivePlayers(), 0);

    // Sequences of a swapped-in tree are found by index straight away.
    auto replacement = juce::ValueTree::fromXml ("<Ombrellophone><noteSequences><sequence rate=\"8\">"
                                                 "<note position=\"0\" note=\"90\"/></sequence></noteSequences></Ombrellophone>");
    rig.state = replacement;
    ASSERT_TRUE (m.startSequence (0, true, "b", settingsWith (LoopMode::forward)));
    ons = noteOns (rig.render (10, 10));
    ASSERT_EQ (ons.size(), 1u);
    EXPECT_EQ (ons[0].note, 90);
}

// The user interface starts a run while another thread renders: the start
// travels through the queue and the first step falls on its offset; edits of
// the tree made meanwhile hand new snapshots over without disturbing it.
TEST (OBSequenceManager, StartFromTheMessageThreadWhileTheAudioThreadRenders)
{
    Rig rig ("<sequence rate=\"16\" length=\"4\"><note position=\"0\" note=\"60\"/><note position=\"2\" note=\"64\"/></sequence>");
    auto& m = *rig.manager;

    std::atomic<bool> running { true };
    std::atomic<int> firstOnPosition { -1 }, firstOnNote { -1 }, noteOnsSeen { 0 };
    std::atomic<long long> blocks { 0 };

    std::thread audio ([&]
    {
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        while (running.load())
        {
            midi.clear();
            m.renderAll (midi, 128);
            for (const auto e : midi)
            {
                if (e.data[0] != 0x90)
                    continue;
                if (noteOnsSeen.fetch_add (1) == 0)
                {
                    firstOnPosition = e.samplePosition;
                    firstOnNote = e.data[1];
                }
            }
            ++blocks;
            std::this_thread::yield();
        }
    });

    while (blocks.load() < 10)
        std::this_thread::yield();

    ASSERT_TRUE (m.startSequence (0, true, "from the interface", settingsWith (LoopMode::forward, 100)));

    // Meanwhile the tree changes under the running sequence many times.
    for (int i = 0; i < 200; ++i)
    {
        rig.sequence (0).setProperty (OBIdentifiers::rate, 16 + (i % 2), nullptr);
        m.flushPendingChanges();
    }

    for (int i = 0; i < 20000 && noteOnsSeen.load() < 3; ++i)
        juce::Thread::sleep (1);

    ASSERT_TRUE (m.stopAllSequences());
    for (int i = 0; i < 20000 && m.getNumActivePlayers() > 0; ++i)
        juce::Thread::sleep (1);

    running = false;
    audio.join();

    EXPECT_GE (noteOnsSeen.load(), 3);
    EXPECT_EQ (firstOnPosition.load(), 100);
    EXPECT_EQ (firstOnNote.load(), 60);
    EXPECT_EQ (m.getNumActivePlayers(), 0);
}

// In the processor: a preset's sequence plays through the audio road, its
// notes reach the sampler and, with MIDI output on, the host.
TEST (OBSequenceManager, SequenceNotesTravelTheAudioRoad)
{
    obtest::writeGlobalSettings ({ { "midiOutputEnabled", "1" } });
    {
        auto processor = std::make_unique<OBAudioProcessor>();
        auto* voice = new obtest::ConstantVoice (0.25f);
        processor->getSampler().clearVoices(); // the test voice alone takes the notes
        processor->getSampler().addVoice (voice);
        obtest::FakePlayHead playHead;
        playHead.set (120.0, true);
        processor->setPlayHead (&playHead);
        processor->prepareToPlay (48000.0, 256);

        auto preset = juce::ValueTree::fromXml ("<Ombrellophone><noteSequences><sequence rate=\"4\" length=\"2\">"
                                                "<note position=\"0\" note=\"60\"/><note position=\"1\" note=\"62\"/>"
                                                "</sequence></noteSequences></Ombrellophone>");
        processor->getValueTreeState().replaceState (preset);
        processor->getInstrument().refreshChildTrees();

        auto& manager = processor->getSequenceManager();
        ASSERT_TRUE (manager.startSequence (0, true, "road", settingsWith (LoopMode::forward, 30)));

        // The blocks run on a thread of their own, as a host's audio thread.
        juce::AudioBuffer<float> buffer (2, 256);
        std::vector<Event> events;
        std::thread audio ([&]
        {
            for (int b = 0; b < 30; ++b)
            {
                juce::MidiBuffer midi;
                processor->processBlock (buffer, midi);
                for (const auto e : midi)
                    events.push_back ({ b * 256LL + e.samplePosition, e.data[0], e.data[1], e.data[2] });
            }
        });
        audio.join();
        // 120 bpm at 48 kHz, rate 4: a step every 6000 samples from sample 30.
        const std::vector<Event> expected { { 30, 0x90, 60, 127 }, { 6030, 0x80, 60, 0 }, { 6030, 0x90, 62, 127 } };
        EXPECT_EQ (events, expected);
        EXPECT_EQ (voice->starts, 2);

        // The host's transport stops: the run ends at the next block.
        playHead.set (120.0, false);
        juce::MidiBuffer midi;
        std::thread ([&] { processor->processBlock (buffer, midi); }).join();
        EXPECT_EQ (midi.getNumEvents(), 1);
        EXPECT_EQ (manager.getNumActivePlayers(), 0);
    }
    obtest::removeGlobalSettings();
}
