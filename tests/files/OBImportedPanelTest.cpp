#include <gtest/gtest.h>
#include "support/OBEXSTestWriter.h"
#include "support/OBEngineTestSupport.h"

// The panel that every imported instrument gets, played: each of its
// envelope knobs changes what is heard on every group, whatever envelope the
// instrument's groups and regions gave themselves, and until a knob is
// turned the instrument sounds as its file says.
namespace
{
    constexpr double rate = 48000.0;
    enum Knob { attack = 0, decay = 1, sustain = 2, release = 3, reverb = 6 };

    // Two groups of one region each, on keys 60 and 62: every group sets its
    // own envelope (an EXS group always sets its attack).
    juce::File writeInstrument (obtest::EngineFixture& f, bool exs)
    {
        f.writeSample ("tone.wav", 96000, [] (int, int i) { return (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate)); });

        if (! exs)
        {
            auto sfz = f.folder.getChildFile ("groups.sfz");
            sfz.replaceWithText ("<group> ampeg_attack=0.002 ampeg_release=0.02 ampeg_decay=0.3 ampeg_sustain=100\n"
                                 "<region> sample=tone.wav key=60\n"
                                 "<group> ampeg_attack=0.002 ampeg_release=0.02 ampeg_decay=0.3 ampeg_sustain=100\n"
                                 "<region> sample=tone.wav key=62 pitch_keycenter=62\n");
            return sfz;
        }

        OBEXSTestWriter w;
        w.group ({ "One", 0, 0, -1 });
        w.group ({ "Two", 0, 0, -1 });
        w.sample ({ "Tone", "tone.wav" });
        for (int g = 0; g < 2; ++g)
        {
            OBEXSTestWriter::Zone z;
            z.name = "Zone " + juce::String (g);
            z.rootKey = 60 + 2 * g; z.lowKey = z.highKey = 60 + 2 * g;
            z.group = g; z.sample = 0;
            w.zone (z);
        }
        auto file = f.folder.getChildFile ("groups.exs");
        const auto bytes = w.build();
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    struct Played
    {
        double early = 0.0;  // 5 to 15 ms after the note starts
        double held = 0.0;   // late in the held note
        double after = 0.0;  // 100 to 150 ms after the note ends
    };

    Played play (OBOfflineRender& renderer, const OBOfflineRender::Options& options, int key)
    {
        OBOfflineRender::Note note;
        note.note = key;
        note.start = 0.0;
        note.end = 0.6;
        const auto out = renderer.render (OBOfflineRender::toSequence ({ note }), options);
        auto rms = [&] (double from, double to) { return (double) out.getRMSLevel (0, (int) (from * rate), (int) ((to - from) * rate)); };

        // The next note starts in silence.
        auto flush = options;
        flush.tailSeconds = 3.0;
        renderer.render ({}, flush);
        return { rms (0.005, 0.015), rms (0.5, 0.6), rms (0.7, 0.75) };
    }
}

TEST (ImportedPanel, EnvelopeKnobsChangeEveryGroupOfAnImportedInstrument)
{
    for (const bool exs : { false, true })
    {
        SCOPED_TRACE (exs ? "EXS" : "SFZ");
        obtest::EngineFixture f (exs ? "panel_exs" : "panel_sfz", rate, 128);
        const auto file = writeInstrument (f, exs);

        OBOfflineRender::Options options;
        options.sampleRate = rate;
        options.blockSize = 128;
        options.tailSeconds = 0.2;
        OBOfflineRender renderer (*f.processor);
        ASSERT_EQ (renderer.loadPreset (file, options, 20000), juce::String());

        // The main view announces the knobs once the preset shows.
        auto& instrument = f.instrument();
        instrument.refreshAllControlValues();
        instrument.getMessageThreadQueue().drain();

        const auto tab = f.processor->getStateTree().getChildWithName ("ui").getChildWithName ("tab");
        auto turn = [&] (Knob knob, double value)
        {
            tab.getChild (knob).setProperty ("value", value, &instrument.getUndoManager());
            instrument.getMessageThreadQueue().drain();
        };

        // Without its reverb tail, which would blur the release.
        turn (reverb, 0.0);

        // As the file says: a quick attack and a short release.
        const auto before = play (renderer, options, 60);
        ASSERT_GT (before.held, 0.1);
        for (const int key : { 60, 62 })
        {
            SCOPED_TRACE (key);
            const auto played = play (renderer, options, key);
            EXPECT_GT (played.early, 0.5 * played.held);
            if (! exs)
                EXPECT_LT (played.after, 0.05 * played.held);
        }
        EXPECT_EQ (tab.getChild (attack)["value"].toString(), exs ? "0.001" : "0.002");

        turn (attack, 0.5);
        turn (release, 2.0);
        turn (sustain, 0.5);
        turn (decay, 0.05);
        for (const int key : { 60, 62 })
        {
            SCOPED_TRACE (key);
            const auto after = play (renderer, options, key);
            EXPECT_LT (after.early, 0.1 * before.held) << "the Attack knob is not heard";
            EXPECT_NEAR (after.held, 0.5 * before.held, 0.1 * before.held) << "the Sustain knob is not heard";
            EXPECT_GT (after.after, 0.3 * after.held) << "the Release knob is not heard";
        }

        // Saved and opened again, the knobs show what they did and it is
        // heard.
        {
            obtest::EngineFixture g (exs ? "panel_exs_saved" : "panel_sfz_saved", rate, 128);
            const auto saved = f.folder.getChildFile ("saved.obpreset");
            ASSERT_TRUE (f.processor->getFileManager().savePresetToFile (saved));
            OBOfflineRender reopened (*g.processor);
            ASSERT_EQ (reopened.loadPreset (saved, options, 20000), juce::String());
            g.instrument().refreshAllControlValues();
            g.instrument().getMessageThreadQueue().drain();
            const auto savedTab = g.processor->getStateTree().getChildWithName ("ui").getChildWithName ("tab");
            EXPECT_EQ ((double) savedTab.getChild (attack)["value"], 0.5);
            EXPECT_EQ ((double) savedTab.getChild (release)["value"], 2.0);
            const auto again = play (reopened, options, 62);
            EXPECT_LT (again.early, 0.1 * before.held);
            EXPECT_GT (again.after, 0.3 * again.held);
        }

        // Undone, the instrument sounds as its file says again.
        for (int i = 0; i < 4; ++i)
            instrument.getUndoManager().undo();
        instrument.getMessageThreadQueue().drain();
        const auto undone = play (renderer, options, 62);
        EXPECT_GT (undone.early, 0.5 * undone.held);
        EXPECT_NEAR (undone.held, before.held, 0.05 * before.held);
    }
}
