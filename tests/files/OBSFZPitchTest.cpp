#include <gtest/gtest.h>
#include "files/OBFileNameCase.h"
#include "files/OBSFZImporter.h"
#include "processor/OBImportPitchCheck.h"
#include "support/OBEngineTestSupport.h"

// Imported SFZ instruments rendered through the whole engine: the pitch and
// level that come out are the ones the SFZ file asks for.
namespace
{
    constexpr double rate = 48000.0;
    constexpr double c4Hz = 261.6255653;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    double keyHz (double key) { return 440.0 * std::pow (2.0, (key - 69.0) / 12.0); }

    // Two recorded notes: a C4 and an A3, one second each.
    void writeSamples (obtest::EngineFixture& f)
    {
        f.writeSample ("c4.wav", 48000, [] (int, int i) { return (float) (0.4 * std::sin (twoPi * c4Hz * i / rate)); });
        f.writeSample ("a3.wav", 48000, [] (int, int i) { return (float) (0.4 * std::sin (twoPi * 220.0 * i / rate)); });
    }

    // The imported panel's Attack knob sets the attack of every note as the
    // preset loads: a file that names none gets the template's 0.2 s. The
    // files here start their notes at once, so that the pitch and level are
    // measured on the note itself.
    juce::String withoutAttack (const juce::String& sfzText) { return "<global> ampeg_attack=0\n" + sfzText; }

    juce::AudioBuffer<float> renderKey (obtest::EngineFixture& f, const juce::String& sfzText, int key, double seconds = 0.3)
    {
        auto sfz = f.folder.getChildFile ("instrument.sfz");
        sfz.replaceWithText (withoutAttack (sfzText));

        OBOfflineRender::Options options;
        options.sampleRate = rate;
        options.blockSize = 128;
        options.tailSeconds = 0.05;
        OBOfflineRender renderer (*f.processor);
        const auto error = renderer.loadPreset (sfz, options, 20000);
        EXPECT_EQ (error, juce::String());

        OBOfflineRender::Note note;
        note.note = key;
        note.start = 0.0;
        note.end = seconds;
        return renderer.render (OBOfflineRender::toSequence ({ note }), options);
    }

    double rms (const juce::AudioBuffer<float>& audio, double from, double to)
    {
        return audio.getRMSLevel (0, (int) (from * rate), (int) ((to - from) * rate));
    }
}

TEST (SFZPitch, RenderedKeysSoundAtThePitchTheFileAsksFor)
{
    struct Case { const char* what; const char* sfz; int key; double hz; };
    const char* const ranges = "<region> sample=a3.wav pitch_keycenter=a3 lokey=f#1 hikey=C#6\n"
                               "<region> sample=c4.wav lokey=d6 hikey=g9\n";
    const Case cases[] = {
        { "no key centre: the sample sounds at its pitch on key 60", "<region> sample=c4.wav", 60, c4Hz },
        { "key centre by name", "<region> sample=a3.wav pitch_keycenter=a3", 57, 220.0 },
        { "a flat key centre, played a fifth above", "<region> sample=c4.wav pitch_keycenter=eb4", 70, c4Hz * std::pow (2.0, 7.0 / 12.0) },
        { "key by name", "<region> sample=c4.wav key=Bb3", 58, c4Hz },
        { "sharp names bound the keys: lowest key", ranges, 30, keyHz (30) },
        { "sharp names bound the keys: highest key", ranges, 85, keyHz (85) },
        { "sharp names bound the keys: the next region, key centre 60", ranges, 86, c4Hz * std::pow (2.0, 26.0 / 12.0) },
        { "tune up a semitone", "<region> sample=c4.wav tune=100", 60, keyHz (61) },
        { "tune down a quarter tone", "<region> sample=c4.wav tune=-50", 60, keyHz (59.5) },
        { "a loop ending before its start is left out: the note plays on", "<region> sample=c4.wav loop_start=20000 loop_end=100", 60, c4Hz },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        obtest::EngineFixture f ("sfz_pitch", rate, 128);
        writeSamples (f);
        const auto out = renderKey (f, c.sfz, c.key);
        ASSERT_GE (out.getNumSamples(), 12000);
        const double hz = obtest::measureFundamental (out.getReadPointer (0, 2400), 9600, rate, 30.0, 4000.0);
        EXPECT_NEAR (1200.0 * std::log2 (hz / c.hz), 0.0, 5.0) << "measured " << hz << " Hz, expected " << c.hz;
    }
}

TEST (SFZPitch, SustainIsAPercentageOfFullLevel)
{
    double level[2] = {};
    const char* const sustains[] = { "100", "50" };
    for (int i = 0; i < 2; ++i)
    {
        obtest::EngineFixture f ("sfz_sustain", rate, 128);
        writeSamples (f);
        const auto out = renderKey (f, juce::String ("<region> sample=c4.wav ampeg_attack=0 ampeg_decay=0.02 ampeg_sustain=") + sustains[i], 60, 0.6);
        level[i] = rms (out, 0.3, 0.5);
    }
    ASSERT_GT (level[0], 0.01);
    EXPECT_NEAR (level[1] / level[0], 0.5, 0.05);
}

// A drum hit marked one_shot sounds whole after a short note; any other
// loop mode, also one given under a one-shot group, ends at the note-off.
TEST (SFZPitch, OneShotRegionsPlayOnAfterTheirNoteOff)
{
    struct Case { const char* what; const char* sfz; bool soundsOn; };
    const Case cases[] = {
        { "one-shot", "<region> sample=c4.wav ampeg_release=0.01 loop_mode=one_shot", true },
        { "no loop", "<region> sample=c4.wav ampeg_release=0.01 loop_mode=no_loop", false },
        { "a loop under a one-shot group", "<group> loop_mode=one_shot\n<region> sample=c4.wav ampeg_release=0.01 "
                                           "loop_mode=loop_continuous loop_start=1000 loop_end=40000", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        obtest::EngineFixture f ("sfz_one_shot", rate, 128);
        writeSamples (f);
        auto sfz = f.folder.getChildFile ("drum.sfz");
        sfz.replaceWithText (withoutAttack (c.sfz));

        OBOfflineRender::Options options;
        options.sampleRate = rate;
        options.blockSize = 128;
        options.tailSeconds = 0.8;
        OBOfflineRender renderer (*f.processor);
        ASSERT_EQ (renderer.loadPreset (sfz, options, 20000), juce::String());
        OBOfflineRender::Note note;
        note.note = 60;
        note.end = 0.05;
        const auto out = renderer.render (OBOfflineRender::toSequence ({ note }), options);

        // What is left of an ended note is the panel's reverb, far below the hit.
        const double hit = rms (out, 0.01, 0.04), later = rms (out, 0.5, 0.8);
        ASSERT_GT (hit, 0.05);
        if (c.soundsOn)
            EXPECT_GT (later / hit, 0.7);
        else
            EXPECT_LT (later / hit, 0.2);
    }
}

// ob-import --check: each region is heard at its key centre whatever limits
// when it plays; the expected pitch carries the region's tuning.
TEST (SFZPitch, CheckMeasuresEveryRegionAtItsKeyCentre)
{
    obtest::EngineFixture f ("sfz_check", rate, 128);
    writeSamples (f);
    auto sfz = f.folder.getChildFile ("check.sfz");
    sfz.replaceWithText ("<region> sample=c4.wav lokey=60 hikey=72\n"
                         "<region> sample=a3.wav pitch_keycenter=a3 tune=25 lokey=0 hikey=10 trigger=release lovel=1 hivel=5\n"
                         "<region> sample=a3.wav pitch_keycenter=a4\n"
                         "<region> sample=gone.wav\n");
    const auto imported = OBSFZImporter::convertFile (sfz, false);
    ASSERT_TRUE (imported.succeeded());

    const auto regions = OBImportPitchCheck::run (imported, *f.processor, rate);
    ASSERT_EQ (regions.size(), 4u);

    EXPECT_EQ (regions[0].keyCentre, 60);
    EXPECT_NEAR (regions[0].expectedHz, c4Hz, 0.01);
    EXPECT_NEAR (regions[0].centsOff(), 0.0, 5.0);

    EXPECT_EQ (regions[1].keyCentre, 57);
    EXPECT_NEAR (regions[1].expectedHz, 220.0 * std::pow (2.0, 25.0 / 1200.0), 0.01);
    EXPECT_NEAR (regions[1].centsOff(), 0.0, 5.0) << regions[1].problem;

    // A sample recorded an octave below its key centre shows up as such.
    EXPECT_EQ (regions[2].keyCentre, 69);
    EXPECT_NEAR (regions[2].centsOff(), -1200.0, 5.0);

    EXPECT_EQ (regions[3].measuredHz, 0.0);
    EXPECT_EQ (regions[3].problem, "its sample file was not found");
}

// A check of an instrument missing its samples beside many other files
// lists the folders once for all its regions (5,000 missing beside 5,000
// files took 16 s, each region listing them again).
TEST (SFZPitch, CheckOfMissingSamplesListsTheFoldersOnce)
{
    obtest::EngineFixture f ("sfz_check_missing", rate, 128);
    juce::String text;
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_TRUE (f.folder.getChildFile ("Samples/take2_" + juce::String (i) + ".wav").create());
        text << "<region> sample=Samples\\Take1_" << i << ".wav\n";
    }
    auto sfz = f.folder.getChildFile ("check.sfz");
    sfz.replaceWithText (text);
    const auto imported = OBSFZImporter::convertFile (sfz, false);
    ASSERT_TRUE (imported.succeeded());

    const auto listedBefore = OBFileNameCase::getNumFoldersListed();
    const auto regions = OBImportPitchCheck::run (imported, *f.processor, rate);
    // The instrument's folder and its Samples folder.
    EXPECT_EQ (OBFileNameCase::getNumFoldersListed() - listedBefore, 2);
    ASSERT_EQ (regions.size(), 200u);
    EXPECT_EQ (regions[199].problem, "its sample file was not found");
}

// The envelope under <global> lands on the preset's `groups` element, where
// the imported panel's envelope knobs write: the knobs start at the
// instrument's own values, so the panel announcing them (as the main view
// does once the preset has loaded) keeps the file's envelope; the knobs of
// opcodes the file leaves out keep the template's values.
TEST (SFZPitch, GlobalEnvelopeSurvivesThePanelAnnouncingItsKnobs)
{
    obtest::EngineFixture f ("sfz_envelope", rate);
    writeSamples (f);
    auto sfz = f.folder.getChildFile ("envelope.sfz");
    sfz.replaceWithText ("<global> ampeg_attack=0.05 ampeg_release=0.4\n<region> sample=c4.wav\n");
    OBOfflineRender::Options options;
    options.sampleRate = rate;
    OBOfflineRender renderer (*f.processor);
    ASSERT_EQ (renderer.loadPreset (sfz, options, 20000), juce::String());

    f.instrument().refreshAllControlValues();
    f.instrument().getMessageThreadQueue().drain();

    const auto state = f.processor->getStateTree();
    const auto groups = state.getChildWithName ("groups");
    EXPECT_DOUBLE_EQ ((double) groups["attack"], 0.05);
    EXPECT_DOUBLE_EQ ((double) groups["release"], 0.4);
    EXPECT_DOUBLE_EQ ((double) groups["decay"], 1.0); // the template's Decay knob

    const auto tab = state.getChildWithName ("ui").getChildWithName ("tab");
    EXPECT_EQ (tab.getChild (0)["value"].toString(), "0.05");
    EXPECT_EQ (tab.getChild (3)["value"].toString(), "0.4");
}

// Each region is loaded from a preset of its own; that preset lies alone in a
// fresh folder. In the shared temporary folder every load would walk all
// that other programs keep there (five levels deep) to list the presets
// beside it: minutes for an instrument of a few dozen regions.
TEST (SFZPitch, CheckLoadsEachRegionFromAFolderOfItsOwn)
{
    obtest::EngineFixture f ("sfz_check_folder", rate, 128);
    writeSamples (f);
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto stranger = temp.getChildFile ("someone else").getChildFile ("stranger.obpreset");
    ASSERT_TRUE (stranger.getParentDirectory().createDirectory());
    ASSERT_TRUE (stranger.replaceWithText ("<Ombrellophone/>"));

    auto sfz = f.folder.getChildFile ("check.sfz");
    sfz.replaceWithText ("<region> sample=c4.wav\n");
    const auto imported = OBSFZImporter::convertFile (sfz, false);
    ASSERT_TRUE (imported.succeeded());

    const auto regions = OBImportPitchCheck::run (imported, *f.processor, rate);
    ASSERT_EQ (regions.size(), 1u);
    EXPECT_NEAR (regions[0].centsOff(), 0.0, 5.0) << regions[0].problem;

    const auto& listed = f.processor->getFileManager().getLibraryPresets();
    EXPECT_EQ (listed.size(), 1);
    for (const auto& url : listed)
        EXPECT_FALSE (url.getLocalFile().isAChildOf (temp.getChildFile ("someone else"))) << url.toString (false);

    // The check leaves nothing behind.
    EXPECT_FALSE (f.processor->getFileManager().getCurrentPresetAddress().getLocalFile().getParentDirectory().exists());
    stranger.getParentDirectory().deleteRecursively();
}
