/*
 * Builds OBSamplerSound objects over a small instrument tree and checks what they report about
 * attributes, trigger conditions, loop positions, buffers, file sharing and loading errors. A
 * typical test writes short audio files into its own folder, describes a sample as tree
 * properties, makes the sound from them and calls loadFile before it asks about anything that
 * depends on the file. Sounds take attributes from three tree elements (sample, group, groups),
 * and file facts travel back into the sample element. Looped audio is compared with referencePlay,
 * which works out the expected frames from the decoded file without using the sound's loop code.
 * Work still queued for the message thread is drained in TearDown, while the instrument is alive.
 */
#include <gtest/gtest.h>
#include <thread>
#include "engine/OBMessageThreadWork.h"
#include "engine/OBSampleLoadTask.h"
#include "engine/TaskRunner.h"
#include "engine/OBSamplerSound.h"
#include "support/OBAddressSpaceLimit.h"
#include "support/OBTestSamples.h"

using namespace OBTestSamples;
namespace ids = OBIdentifiers;

namespace
{
    // The test framework builds a new fixture for each test, so tree edits, tag names and cached
    // files don't carry over. Sounds made in a test body are locals and go before the members they
    // refer to.
    struct OBSamplerSoundTest : public ::testing::Test
    {
        // The preset folder has to be set before a sound loads its file, because the tests name
        // their files relative to it.
        void SetUp() override
        {
            // Suite and test name together give each test its own folder, so tests that run at the
            // same time don't write over each other's files.
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            folder = makeFolder (juce::String (info->test_suite_name()) + "_" + info->name());
            inst.folders.setPresetFolder (folder);
            groupElement = inst.addGroup();
        }

        // Runs before the members are destroyed, so posted work that still carries an element of
        // this tree finds it alive.
        void TearDown() override
        {
            OBMessageThreadWork::drain();
        }

        // Wraps an element the caller already holds. A ValueTree is a handle to shared data, so
        // edits the caller makes later reach the sound. The sample should be a child of
        // groupElement, since that is what the sound gets as its group level. A null g stands for
        // the fixture's own group.
        OBSamplerSound::Ptr makeSound (juce::ValueTree sample, OBSoundGroup* g = nullptr)
        {
            return new OBSamplerSound (inst, g != nullptr ? g : &group, sample, groupElement, inst.groups);
        }

        // Creates the sample element and sets the attributes before the sound exists, so the
        // constructor sees them together and not as a series of edits. Tests of later edits change
        // the element afterwards.
        OBSamplerSound::Ptr makeSound (std::initializer_list<std::pair<juce::Identifier, juce::var>> attributes)
        {
            auto sample = Instrument::addSample (groupElement);
            for (auto& [id, value] : attributes)
                sample.setProperty (id, value, nullptr);
            return makeSound (sample);
        }

        juce::File folder;
        Instrument inst;
        // Handed to the sounds by address, so it has to outlive them. The tuning test changes its
        // index and tuning directly.
        Group group;
        // The one group element that the makeSound overloads put between a sample and inst.groups.
        // Properties set here are inherited by the sounds of the test.
        juce::ValueTree groupElement;
    };

    // The frames of the whole file as the engine decodes them.
    juce::AudioBuffer<float> decoded (OBWaveCacheFile& f)
    {
        // Two channels whatever the file has, so the result can be compared channel by channel
        // with the sound's stereo buffers. The file must be open, and its length must fit an int.
        juce::AudioBuffer<float> all (2, (int) f.getReaderLength());
        f.readSamples (all, 0, all.getNumSamples(), 0);
        return all;
    }

    // What a looping sound must play from `from` on, written from the loop's
    // description alone: frames from `from`, and from each pass over the loop
    // end on, the loop again; the last h frames of the loop are faded into
    // the h frames that lead up to the loop start.
    std::vector<float> referencePlay (const juce::AudioBuffer<float>& x, int channel, juce::int64 from, int count,
                                      int ls, int le, int crossfade, bool linear)
    {
        // The fade needs h frames in front of the loop start, so it can't be longer than ls. A
        // crossfade of 1500 with a loop start of 1000 becomes 1000.
        const int h = std::min (crossfade, ls);
        // First faded frame. For a loop end of 1999 and h = 300 it is 1700, so frames 1700 to 1999
        // are the 300 faded ones. With h = 0 it lies one past the loop end.
        const int z = le + 1 - h;
        std::vector<float> out;
        juce::int64 p = from;

        for (int i = 0; i < count; ++i, ++p)
        {
            // Tested before the frame is read, so a start beyond the loop end jumps at once: from
            // 2500 with a loop of 1000 to 1999, the first frame played is 1000. A position of le +
            // 1, which a stream may hand on, wraps the same way.
            if (p > le)
                p = ls;

            float v = x.getSample (channel, (int) p);
            if (h > 0 && p >= z)
            {
                // Runs from 0 at z up to (h - 1) / h at the loop end and doesn't reach 1. With h =
                // 300 the last frame, 1999, gets 299/300.
                const double f = (double) (p - z) / h;
                // The frame that far into the lead-up to the loop start: with ls = 1000 and h =
                // 300, p = 1700 takes frame 700 and p = 1999 takes frame 999. The next frame
                // played is 1000, so the signal runs on across the jump.
                const float head = x.getSample (channel, (int) (ls - h + (p - z)));
                if (linear)
                    v = (float) (f * head + (1.0 - f) * v);
                else
                {
                    // The equal-power gains move in whole percent steps, not smoothly, so the
                    // reference has to round the same way to stay within the tolerance of 1.0e-6.
                    // The limit keeps both square roots within 0 to 1.
                    const int k = juce::jlimit (0, 100, (int) std::lround (f * 100.0));
                    // The squares of the two gains add up to 1, which keeps the power level. At k
                    // = 0 the head is silent and the loop frame is at full level; at k = 50 both
                    // gains are about 0.707.
                    v = (float) (std::sqrt (1.0 - (100 - k) / 100.0) * head + std::sqrt (1.0 - k / 100.0) * v);
                }
            }
            out.push_back (v);
        }
        return out;
    }
}

// Two samples with nothing but a path, one file without loop points and one with a loop from 300
// to 1499. What differs between the sounds afterwards can come only from the files.
TEST_F (OBSamplerSoundTest, SampleWithOnlyAPathTakesTheDefaultsAndTheFileFacts)
{
    write (folder.getChildFile ("plain.wav"), Format::wav, { 1, 44100.0, 1000 });
    write (folder.getChildFile ("looped.wav"), Format::wav, { 2, 48000.0, 2000, 300, 1499 });

    auto plain = makeSound ({ { ids::path, "plain.wav" } });
    auto looped = makeSound ({ { ids::path, "looped.wav" } });
    plain->loadFile();
    looped->loadFile();

    ASSERT_TRUE (plain->isFileLoaded());
    EXPECT_EQ (plain->getName(), "plain.wav");
    // Defaults apply where none of the three elements has the attribute: root note 48, a linear
    // gain of 1, and the full key and velocity ranges with both edges included.
    EXPECT_EQ (plain->getRootNote(), 48);
    EXPECT_EQ (plain->getVolume(), 1.0f);
    EXPECT_TRUE (plain->appliesToNote (0));
    EXPECT_TRUE (plain->appliesToNote (127));
    EXPECT_TRUE (plain->velocityMatches (0.0f));
    EXPECT_TRUE (plain->velocityMatches (1.0f));
    // Positions are inclusive: 1000 frames end at frame 999.
    EXPECT_EQ (plain->getEnd(), 999);
    EXPECT_FALSE (plain->isLoopEnabled());

    // No loopEnabled attribute is set, so loop points in the file are enough to switch the loop
    // on.
    EXPECT_TRUE (looped->isLoopEnabled());
    EXPECT_EQ (looped->getLoopStart(), 300);
    EXPECT_EQ (looped->getLoopEnd(), 1499);

    // The file facts are written into the element, without undo.
    auto el = looped->getSampleElement();
    // No drain comes first: loading on the test's own thread has already written the facts when
    // loadFile returns. After a load on another thread they appear only once the message thread's
    // work is drained.
    EXPECT_EQ ((int) el[ids::_fileLength], 2000);
    EXPECT_EQ ((double) el[ids::_fileSampleRate], 48000.0);
    EXPECT_EQ ((int) el[ids::_fileLoopStart], 300);
    EXPECT_EQ ((int) el[ids::_fileLoopEnd], 1499);

    // Without loNote and hiNote the sounds cover the whole keyboard, so each of the 128 keys is
    // marked as mapped in the instrument.
    for (int n = 0; n < 128; ++n)
        EXPECT_TRUE (inst.mapped[(size_t) n]);
}

// Each row puts attributes on up to three levels, builds one sound and asks it one question. No
// file is loaded, so the values come from attributes and defaults alone.
TEST_F (OBSamplerSoundTest, AttributesReadWithInheritanceAndLimits)
{
    struct Case
    {
        const char* name;
        // Listed from nearest to farthest. Where an attribute is inherited, the sample's value
        // wins over the group's and the group's over the groups element's.
        std::vector<std::pair<juce::Identifier, juce::var>> sample, group, groups;
        std::function<bool (const OBSamplerSound&)> holds;
    };

    // -6 dB is a gain of about 0.5012, so the row compares with 0.501 under this tolerance. The
    // other rows compare exactly, as their results are limits or plain values.
    auto near = [] (double a, double b) { return std::abs (a - b) < 1.0e-3; };

    // Values arrive as numbers or as text, and both must read alike. Pan is divided by 100 and
    // then limited, so -250 becomes -2.5 and then -1, and "50" becomes 0.5. Note names count C3 as
    // 60, so a#2 is 58. Output targets are numbers: 0 is nowhere, 1 the main output, auxiliary
    // output 16 reads as 17, BUS_3 as 20 and BUS_16 as 33. BUS_17 names no bus and gives 0.
    // Keywords such as trigger ignore case, but seqMode doesn't.
    const std::vector<Case> cases = {
        { "seqLength clamps",        { { ids::seqLength, 150 } }, {}, {},  [] (auto& s) { return s.getSeqLength() == 99; } },
        { "glideTime clamps",        { { ids::glideTime, 20 } }, {}, {},   [] (auto& s) { return s.getGlideTime() == 10.0f; } },
        { "pan divides and clamps",  { { ids::pan, -250 } }, {}, {},       [] (auto& s) { return s.getPan() == -1.0f; } },
        { "pan 50",                  { { ids::pan, "50" } }, {}, {},       [] (auto& s) { return s.getPan() == 0.5f; } },
        { "volume in dB",            { { ids::volume, "-6dB" } }, {}, {},  [&] (auto& s) { return near (s.getVolume(), 0.501); } },
        { "volume clamps",           { { ids::volume, 40 } }, {}, {},      [] (auto& s) { return s.getVolume() == 16.0f; } },
        { "volume -inf dB silent",   { { ids::volume, "-inf dB" } }, {}, {}, [] (auto& s) { return s.getVolume() == 0.0f; } },
        { "volume not inherited",    {}, { { ids::volume, 0.25 } }, {},    [] (auto& s) { return s.getVolume() == 1.0f; } },
        { "trigger any case",        { { ids::trigger, "CC" } }, {}, {},   [] (auto& s) { return s.getTriggerKind() == 2; } },
        { "trigger release",         {}, { { ids::trigger, "release" } }, {}, [] (auto& s) { return s.getTriggerKind() == 1; } },
        { "trigger unknown",         { { ids::trigger, "sometimes" } }, {}, {}, [] (auto& s) { return s.getTriggerKind() == 0; } },
        { "seqMode exact case",      { { ids::seqMode, "Round_Robin" } }, {}, {}, [] (auto& s) { return s.getSeqMode() == 0; } },
        { "seqMode true_random",     {}, {}, { { ids::seqMode, "true_random" } }, [] (auto& s) { return s.getSeqMode() == 2; } },
        { "sample beats group",      { { ids::rootNote, 60 } }, { { ids::rootNote, 40 } }, { { ids::rootNote, 30 } },
                                     [] (auto& s) { return s.getRootNote() == 60; } },
        { "group beats groups",      {}, { { ids::rootNote, 40 } }, { { ids::rootNote, 30 } }, [] (auto& s) { return s.getRootNote() == 40; } },
        { "groups last",             {}, {}, { { ids::rootNote, "C3" } }, [] (auto& s) { return s.getRootNote() == 60; } },
        { "note name with sharp",    { { ids::rootNote, "a#2" } }, {}, {}, [] (auto& s) { return s.getRootNote() == 58; } },
        { "silencing normal",        { { ids::silencingMode, "NORMAL" } }, {}, {}, [] (auto& s) { return s.getSilencingMode() == 1; } },
        { "silencing default fast",  {}, {}, {}, [] (auto& s) { return s.getSilencingMode() == 2; } },
        { "glideMode always",        { { ids::glideMode, "always" } }, {}, {}, [] (auto& s) { return s.getGlideMode() == 2; } },
        { "glideMode default",       {}, {}, {}, [] (auto& s) { return s.getGlideMode() == 1; } },
        { "playbackMode memory",     { { ids::playbackMode, "Memory" } }, {}, {}, [] (auto& s) { return s.getEngineMode() == 1; } },
        { "ampVelTrack clamps",      { { ids::ampVelTrack, 3 } }, {}, {}, [] (auto& s) { return s.getVelocityTracking() == 1.0f; } },
        { "pitchKeyTrack clamps",    { { ids::pitchKeyTrack, -1 } }, {}, {}, [] (auto& s) { return s.getPitchKeyTracking() == 0.0f; } },
        { "bad numbers read 0",      { { ids::tuning, "sharp" }, { ids::seqPosition, "x" } }, {}, {},
                                     [] (auto& s) { return s.getTuning() == 0.0 && s.getSeqPosition() == 0; } },
        { "enabled false",           {}, { { ids::enabled, "false" } }, {}, [] (auto& s) { return ! s.isEnabled(); } },
        { "envelope defaults",       {}, {}, {}, [] (auto& s) {
                                         // std::array compares its elements exactly, so these
                                         // defaults have to come through unrounded and in this
                                         // order.
                                         return s.getEnvelopeParameters() == std::array<float, 7> { 0.0f, 0.0f, 1.0f, 0.5f, -100.0f, 100.0f, 100.0f }; } },
        { "envelope values",         { { ids::attack, 0.2 }, { ids::sustain, 2 }, { ids::releaseCurve, -3 } }, { { ids::decay, 1.5 } }, {},
                                     [] (auto& s) { auto e = s.getEnvelopeParameters();
                                                    // Attack, decay and sustain sit at indices 0 to 2
                                                    // and the release curve at 6. Decay 1.5 is inherited
                                                    // from the group, sustain 2 is limited to 1, and the
                                                    // release curve of -3 lies within its range and
                                                    // stays.
                                                    return e[0] == 0.2f && e[1] == 1.5f && e[2] == 1.0f && e[6] == -3.0f; } },
        { "envelope off",            { { ids::ampEnvEnabled, 0 } }, {}, {}, [] (auto& s) { return ! s.isEnvelopeEnabled(); } },
        { "output defaults",         {}, {}, {}, [] (auto& s) {
                                         // Outputs are numbered from 1 to 8. Output 1 goes to the
                                         // main output by default and the second nowhere. Numbers
                                         // outside the range, such as 0 and 9, answer with target
                                         // 0 and volume 0.
                                         return s.getOutputTarget (1) == 1 && s.getOutputTarget (2) == 0 && s.getOutputVolume (8) == 1.0f
                                             && s.getOutputTarget (0) == 0 && s.getOutputVolume (9) == 0.0f; } },
        { "output targets",          { { ids::output1Target, "aux_stereo_output_16" }, { ids::outputTarget (2), "BUS_3" },
                                       { ids::outputTarget (3), "BUS_17" }, { ids::outputVolume (2), 0.5 } },
                                     { { ids::outputTarget (4), "MAIN_OUTPUT" } }, {},
                                     [] (auto& s) { return s.getOutputTarget (1) == 17 && s.getOutputTarget (2) == 20
                                                        && s.getOutputTarget (3) == 0 && s.getOutputTarget (4) == 1
                                                        && s.getOutputVolume (2) == 0.5f; } },
        // Spelled as a bus's own outputs would have to be: a name the bus
        // settings do not know (a leading zero, a space) sends nowhere here too.
        { "output names as buses read them", { { ids::output1Target, "AUX_STEREO_OUTPUT_02" }, { ids::outputTarget (2), " BUS_1" },
                                       { ids::outputTarget (3), "AUX_STEREO_OUTPUT_4 " }, { ids::outputTarget (4), "bus_16" } }, {}, {},
                                     [] (auto& s) { return s.getOutputTarget (1) == 0 && s.getOutputTarget (2) == 0
                                                        && s.getOutputTarget (3) == 0 && s.getOutputTarget (4) == 33; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new instrument for each row, because attributes left on a shared group or groups
        // element would be inherited by the rows that follow.
        Instrument local;
        auto g = local.addGroup();
        auto sample = Instrument::addSample (g);
        for (auto& [id, v] : c.sample) sample.setProperty (id, v, nullptr);
        for (auto& [id, v] : c.group)  g.setProperty (id, v, nullptr);
        for (auto& [id, v] : c.groups) local.groups.setProperty (id, v, nullptr);

        // The attributes come from the elements, so a sound can be built with no group record. It
        // is declared after local and therefore destroyed before the instrument it refers to.
        OBSamplerSound::Ptr sound (new OBSamplerSound (local, nullptr, sample, g, local.groups));
        EXPECT_TRUE (c.holds (*sound));
    }
}

// Asks sounds whether a key, velocity, controller value or set of held notes lets them play. Each
// row fixes both the question and the expected answer, so refusals are tested as well as matches.
TEST_F (OBSamplerSoundTest, TriggerTests)
{
    bool held[128] = {};
    // Note 60 is the one held key. The legato and previous-note rows are all worked out against
    // it.
    held[60] = true;
    int controllers[128] = {};

    using Attributes = std::vector<std::pair<juce::Identifier, juce::var>>;
    struct Case { const char* name; Attributes attributes; std::function<bool (OBSamplerSound&)> test; bool expected; };

    // Sets one controller and clears the rest, so a value from an earlier row can't decide a later
    // one. The deduced return type is int*, a pointer to the outer array and not a copy, so it
    // stays valid after the call.
    auto withController = [&controllers] (int c, int v) { std::fill (std::begin (controllers), std::end (controllers), 0); controllers[c] = v; return controllers; };

    // Range edges are inclusive. A hiNote below loNote matches no key, but a hiVel below loVel
    // still takes 64.5 and refuses 65. One loCC or hiCC is a working range with the other side
    // open (the high side then reads 128), while onLoCC without onHiCC triggers nothing. Legato
    // intervals count from the held note: 60 + 2 = 62 and 60 - 3 = 57. Of several previous notes
    // one held is enough, so "58,C3" matches through C3 = 60. A previous note of 200 isn't pulled
    // down to 127 but dropped, which leaves no condition.
    const std::vector<Case> cases = {
        { "key inside",            { { ids::loNote, 60 }, { ids::hiNote, "C4" } }, [] (auto& s) { return s.appliesToNote (72); }, true },
        { "key below",             { { ids::loNote, 60 }, { ids::hiNote, 72 } }, [] (auto& s) { return s.appliesToNote (59); }, false },
        { "key above",             { { ids::loNote, 60 }, { ids::hiNote, 72 } }, [] (auto& s) { return s.appliesToNote (73); }, false },
        { "hiNote below loNote",   { { ids::loNote, 60 }, { ids::hiNote, 50 } }, [] (auto& s) { return s.appliesToNote (55) || s.appliesToNote (60); }, false },
        { "negative key",          { { ids::loNote, -5 } }, [] (auto& s) { return s.appliesToNote (-1); }, false },
        { "velocity low edge",     { { ids::loVel, 64 }, { ids::hiVel, 100 } }, [] (auto& s) { return s.velocityMatches (64.0f / 127.0f); }, true },
        { "velocity high edge",    { { ids::loVel, 64 }, { ids::hiVel, 100 } }, [] (auto& s) { return s.velocityMatches (100.0f / 127.0f); }, true },
        { "velocity above",        { { ids::loVel, 64 }, { ids::hiVel, 100 } }, [] (auto& s) { return s.velocityMatches (101.0f / 127.0f); }, false },
        { "velocity below",        { { ids::loVel, 64 }, { ids::hiVel, 100 } }, [] (auto& s) { return s.velocityMatches (63.0f / 127.0f); }, false },
        { "hiVel below loVel",     { { ids::loVel, 64 }, { ids::hiVel, 10 } },  [] (auto& s) { return s.velocityMatches (64.5f / 127.0f); }, true },
        { "hiVel below loVel 2",   { { ids::loVel, 64 }, { ids::hiVel, 10 } },  [] (auto& s) { return s.velocityMatches (65.0f / 127.0f); }, false },
        { "loCC7 alone",           { { ids::loCC (7), 100 } }, [&] (auto& s) { return s.controllerValuesMatch (withController (7, 100)); }, true },
        { "loCC7 alone below",     { { ids::loCC (7), 100 } }, [&] (auto& s) { return s.controllerValuesMatch (withController (7, 99)); }, false },
        { "loCC7 alone top",       { { ids::loCC (7), 100 } }, [&] (auto& s) { return s.getControllerRange (7).high == 128; }, true },
        { "hiCC7 alone",           { { ids::hiCC (7), 10 } }, [&] (auto& s) { return s.controllerValuesMatch (withController (7, 10)); }, true },
        { "hiCC7 alone above",     { { ids::hiCC (7), 10 } }, [&] (auto& s) { return s.controllerValuesMatch (withController (7, 11)); }, false },
        { "loCC200 ignored",       { { juce::Identifier ("loCC200"), 100 }, { juce::Identifier ("loCCx"), 100 } },
                                   [&] (auto& s) { return s.controllerValuesMatch (withController (0, 0)); }, true },
        { "onLoCC64 alone",        { { ids::onLoCC (64), 64 } }, [] (auto& s) { return s.triggerControllerMatches (64, 100); }, false },
        { "onLoCC64 with high",    { { ids::onLoCC (64), 64 }, { ids::onHiCC (64), 127 } }, [] (auto& s) { return s.triggerControllerMatches (64, 127); }, true },
        { "onLoCC64 below",        { { ids::onLoCC (64), 64 }, { ids::onHiCC (64), 127 } }, [] (auto& s) { return s.triggerControllerMatches (64, 63); }, false },
        { "no trigger range",      {}, [] (auto& s) { return s.triggerControllerMatches (1, 0) || s.triggerControllerMatches (1, -1); }, false },
        { "trigger kind first",    { { ids::trigger, "First" } }, [] (auto& s) { return s.getTriggerKind() == OBSamplerSound::firstTrigger; }, true },
        { "trigger kind legato",   { { ids::trigger, "legato" } }, [] (auto& s) { return s.getTriggerKind() == OBSamplerSound::legatoTrigger; }, true },
        { "legato any",            {}, [&] (auto& s) { return s.legatoIntervalMatches (held, 10); }, true },
        { "legato up a tone",      { { ids::legatoInterval, 2 } }, [&] (auto& s) { return s.legatoIntervalMatches (held, 62); }, true },
        { "legato wrong interval", { { ids::legatoInterval, 2 } }, [&] (auto& s) { return s.legatoIntervalMatches (held, 63); }, false },
        { "legato down",           { { ids::legatoInterval, -3 } }, [&] (auto& s) { return s.legatoIntervalMatches (held, 57); }, true },
        { "no previous notes",     {}, [&] (auto& s) { return s.previousNotesMatch (held); }, true },
        { "previous note held",    { { ids::previousNotes, "58,C3" } }, [&] (auto& s) { return s.previousNotesMatch (held); }, true },
        { "previous note not held",{ { ids::previousNote, "61" } }, [&] (auto& s) { return s.previousNotesMatch (held); }, false },
        { "previous out of range", { { ids::previousNote, "200" } }, [&] (auto& s) { return s.isPreviousNote (127) || ! s.previousNotesMatch (held); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Instrument local;
        auto g = local.addGroup();
        auto sample = Instrument::addSample (g);
        for (auto& [id, v] : c.attributes) sample.setProperty (id, v, nullptr);
        OBSamplerSound::Ptr sound (new OBSamplerSound (local, nullptr, sample, g, local.groups));
        // Rows that use withController fill the array as they evaluate the argument, just before
        // the sound reads it.
        EXPECT_EQ (c.test (*sound), c.expected);
    }
}

// Tags add up over the levels instead of the nearest level replacing the others, as it does for
// the root note. They are held from the outermost level inwards: groups, group, sample.
TEST_F (OBSamplerSoundTest, TagsAreTheUnionOverTheThreeLevels)
{
    inst.groups.setProperty (ids::tags, "pad", nullptr);
    groupElement.setProperty (ids::tags, "a,b", nullptr);
    // Quotes keep a comma inside a name, so this is two names and not three. The quotes stay part
    // of the name, as the check on the first one shows.
    groupElement.setProperty (ids::silencedByTags, "\"x,y\",z", nullptr);
    // The name b is already on the group, and the space in "c d" belongs to the name, so the
    // sample adds one new tag: 1 + 2 + 1 = 4.
    auto sound = makeSound ({ { ids::tags, "b,c d" } });

    // A name repeated on another level is held once.
    ASSERT_EQ (sound->getNumTags(), 4);
    juce::StringArray names;
    // getTag returns an index into the instrument's tagNames, not the text, so names are looked up
    // there before they are compared.
    for (int i = 0; i < sound->getNumTags(); ++i)
        names.add (inst.tagNames[sound->getTag (i)]);
    EXPECT_EQ (names.joinIntoString ("|"), "pad|a|b|c d");

    ASSERT_EQ (sound->getNumSilencedByTags(), 2);
    EXPECT_EQ (inst.tagNames[sound->getSilencedByTag (0)], "\"x,y\"");
    EXPECT_EQ (inst.tagNames[sound->getSilencedByTag (1)], "z");

    // An edit replaces what the sound held.
    sound->getSampleElement().setProperty (ids::tags, "e", nullptr);
    names.clear();
    for (int i = 0; i < sound->getNumTags(); ++i)
        names.add (inst.tagNames[sound->getTag (i)]);
    // The name b stays, because the group still carries it, while "c d" was the sample's alone and
    // goes. The edit therefore has to rebuild the union and not just swap one name.
    EXPECT_EQ (names.joinIntoString ("|"), "pad|a|b|e");
}

// The edits come after the sound was built and are checked at once with no drain, so the sound
// must update inside the property change itself.
TEST_F (OBSamplerSoundTest, FollowsTreeChangesOnItsThreeElementsOnly)
{
    auto sound = makeSound ({ { ids::loNote, 10 } });
    EXPECT_EQ (sound->getRootNote(), 48);

    // Works inwards from the farthest level, so each edit has to override the value before it: the
    // default 48, then 30 from groups, then 40 from the group.
    inst.groups.setProperty (ids::rootNote, 30, nullptr);
    EXPECT_EQ (sound->getRootNote(), 30);
    groupElement.setProperty (ids::rootNote, 40, nullptr);
    EXPECT_EQ (sound->getRootNote(), 40);
    // Volume isn't inherited, so a change on the group must leave the sound at its own gain of 1.
    groupElement.setProperty (ids::volume, 0.5, nullptr);
    EXPECT_EQ (sound->getVolume(), 1.0f);
    // Together with the loNote of 10 this makes the range 10 to 20, and 21 falls just outside.
    sound->getSampleElement().setProperty (ids::hiNote, 20, nullptr);
    EXPECT_FALSE (sound->appliesToNote (21));
    sound->getSampleElement().setProperty (ids::loCC (3), 50, nullptr);
    EXPECT_EQ (sound->getControllerRange (3).low, 50);

    // Another group's change is not this sound's business.
    auto other = inst.addGroup();
    other.setProperty (ids::rootNote, 90, nullptr);
    EXPECT_EQ (sound->getRootNote(), 40);
}

// Compares the positions asked for with the ones the sound plays. Limits are applied to the
// effective values, while the requested ones are kept, so a later edit can bring them back.
TEST_F (OBSamplerSoundTest, EffectivePositionsStayInsideTheFile)
{
    // 1000 frames with a loop from 200 to 899. Rows that don't set a position get these values.
    write (folder.getChildFile ("s.wav"), Format::wav, { 1, 44100.0, 1000, 200, 899 });

    struct Case { const char* name; std::vector<std::pair<juce::Identifier, juce::var>> attributes;
                  // Expected effective values, in frames with both ends included. The attributes
                  // above may ask for more than the file can give.
                  int start, end, loopStart, loopEnd, crossfade; bool loop; };
    // The end is limited to the file, the loop to the end, and the crossfade to both the frames
    // before the loop start and the loop's length. A crossfade of 300 becomes 100 with a loop
    // start of 100, and 50 in a loop from 400 to 449. A loop start of 600 with a loop end of 400
    // drops to 400, which leaves one frame and switches the loop off.
    const std::vector<Case> cases = {
        { "from the file",          {},                                                   0, 999, 200, 899, 0, true },
        { "end beyond the file",    { { ids::end, 5000 } },                               0, 999, 200, 899, 0, true },
        { "loop end beyond end",    { { ids::end, 700 }, { ids::loopEnd, 800 } },         0, 700, 200, 700, 0, true },
        { "crossfade shrinks",      { { ids::loopStart, 100 }, { ids::loopCrossfade, 300 } }, 0, 999, 100, 899, 100, true },
        { "crossfade over the loop", { { ids::loopStart, 400 }, { ids::loopEnd, 449 }, { ids::loopCrossfade, 300 } },
                                    0, 999, 400, 449, 50, true },
        { "start beyond end",       { { ids::start, 1200 } },                             999, 999, 200, 899, 0, true },
        { "loop off by attribute",  { { ids::loopEnabled, 0 } },                          0, 999, 200, 899, 0, false },
        // A loop of one frame would hold it as a steady level: no loop.
        { "loop start after end",   { { ids::loopStart, 600 }, { ids::loopEnd, 400 } },   0, 999, 400, 400, 0, false },
        { "loop start beyond file", { { ids::loopStart, 5000 }, { ids::loopEnd, 6000 } }, 0, 999, 999, 999, 0, false },
        { "loop of two frames",     { { ids::loopStart, 400 }, { ids::loopEnd, 401 } },   0, 999, 400, 401, 0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto sample = Instrument::addSample (groupElement, "s.wav");
        for (auto& [id, v] : c.attributes) sample.setProperty (id, v, nullptr);
        auto sound = makeSound (sample);
        // The sound is built before the file's length is known, so the limits that depend on it
        // can be checked only after loading.
        sound->loadFile();
        ASSERT_TRUE (sound->isFileLoaded());
        EXPECT_EQ (sound->getStart(), c.start);
        EXPECT_EQ (sound->getEnd(), c.end);
        EXPECT_EQ (sound->getLoopStart(), c.loopStart);
        EXPECT_EQ (sound->getLoopEnd(), c.loopEnd);
        EXPECT_EQ (sound->getLoopCrossfade(), c.crossfade);
        EXPECT_EQ (sound->isLoopEnabled(), c.loop);
    }

    // Loop enabled on a file without loop points loops the whole sample.
    write (folder.getChildFile ("noloop.wav"), Format::wav, { 1, 44100.0, 500 });
    // The attribute switches the loop on although the file has no loop points. Its end then falls
    // back to the last of the 500 frames, 499.
    auto whole = makeSound ({ { ids::path, "noloop.wav" }, { ids::loopEnabled, 1 } });
    whole->loadFile();
    EXPECT_EQ (whole->getLoopEnd(), 499);

    // A loop start and crossfade given with it keep their values (they were
    // read against the loop end of 0 before the loop end became the end), on
    // load and when the loop is switched on later.
    auto fromStart = makeSound ({ { ids::path, "noloop.wav" }, { ids::loopEnabled, 1 }, { ids::loopStart, 100 },
                                  { ids::loopCrossfade, 50 } });
    fromStart->loadFile();
    EXPECT_EQ (fromStart->getLoopStart(), 100);
    EXPECT_EQ (fromStart->getLoopEnd(), 499);
    // Both limits leave 50 alone: 100 frames lie before the loop start, and the loop from 100 to
    // 499 is 400 frames long.
    EXPECT_EQ (fromStart->getLoopCrossfade(), 50);

    // A loop moved later, its start first: the start waits for the end.
    auto moved = makeSound ({ { ids::path, "s.wav" }, { ids::loopCrossfade, 100 } });
    moved->loadFile();
    // At this moment the loop still ends at 899, before the new start. If the limited start were
    // stored over the requested one, 950 would be lost before the next edit makes it valid.
    moved->getSampleElement().setProperty (ids::loopStart, 950, nullptr);
    moved->getSampleElement().setProperty (ids::loopEnd, 990, nullptr);
    EXPECT_EQ (moved->getLoopStart(), 950);
    EXPECT_EQ (moved->getLoopEnd(), 990);
    // 100 was asked for, but the loop from 950 to 990 has only 990 - 950 + 1 = 41 frames.
    EXPECT_EQ (moved->getLoopCrossfade(), 41);
    // An end of 500 cuts the whole loop off, and -1 puts the end back at the file's last frame.
    // The loop returns as it was, so a temporary limit must not change the requested positions.
    moved->getSampleElement().setProperty (ids::end, 500, nullptr);
    moved->getSampleElement().setProperty (ids::end, -1, nullptr);
    EXPECT_EQ (moved->getLoopStart(), 950);
    EXPECT_EQ (moved->getLoopCrossfade(), 41);

    auto later = makeSound ({ { ids::path, "noloop.wav" }, { ids::loopStart, 100 }, { ids::loopCrossfade, 50 } });
    later->loadFile();
    // The file has no loop points and the attribute is absent, so the given loop start and
    // crossfade don't switch the loop on by themselves.
    EXPECT_FALSE (later->isLoopEnabled());
    later->getSampleElement().setProperty (ids::loopEnabled, true, nullptr);
    EXPECT_TRUE (later->isLoopEnabled());
    EXPECT_EQ (later->getLoopStart(), 100);
    EXPECT_EQ (later->getLoopEnd(), 499);
    EXPECT_EQ (later->getLoopCrossfade(), 50);
}

// Checks where the preload begins, how long it gets for various requests, and where streaming has
// to pick up after it.
TEST_F (OBSamplerSoundTest, PreloadBufferHoldsTheFirstFramesFromTheStart)
{
    write (folder.getChildFile ("p.wav"), Format::wav, { 2, 44100.0, 3000, 1000, 2499, 24 });
    auto sound = makeSound ({ { ids::path, "p.wav" }, { ids::start, 100 } });
    sound->loadFile();
    // Taken from the same open file, so the samples can be compared for exact equality with the
    // ones in the buffer.
    const auto all = decoded (*sound->getFile());

    // The loop ends beyond the preload: no loop buffer, streaming continues
    // right after the preload.
    sound->setPreloadSize (512);
    EXPECT_FALSE (sound->usesLoopBuffer());
    EXPECT_EQ (sound->getPreloadLength(), 512);
    // The preload covers frames 100 to 611, so the first frame to stream is 100 + 512 = 612. One
    // less would repeat a frame and one more would skip one.
    EXPECT_EQ (sound->getStreamStart(), 612);
    const auto* buffer = sound->getPlaybackBuffer();
    // Stops the test if the length is wrong, because the loop below reads the buffer by index.
    ASSERT_EQ (buffer->getNumSamples(), 512);
    for (int i = 0; i < 512; i += 17)
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (buffer->getSample (ch, i), all.getSample (ch, 100 + i));

    // -1 or more than is left: up to the file's end.
    sound->setPreloadSize (-1);
    // 3000 frames less the start of 100. The request is stored as it was given, so it still reads
    // -1 and not 2900.
    EXPECT_EQ (sound->getPreloadLength(), 2900);
    EXPECT_EQ (sound->getRequestedPreloadSize(), -1);
    sound->setPreloadSize (100000);
    EXPECT_EQ (sound->getPreloadLength(), 2900);

    // Memory mode asks for none.
    sound->setPreloadSize (0);
    EXPECT_EQ (sound->getPreloadLength(), 0);
    EXPECT_FALSE (sound->usesLoopBuffer());

    // Without an opened file nothing changes.
    auto missing = makeSound ({ { ids::path, "nope.wav" } });
    // loadFile returns normally for a missing file and leaves the sound without one. A size set
    // afterwards is remembered, but no frames are loaded.
    missing->loadFile();
    missing->setPreloadSize (256);
    EXPECT_EQ (missing->getPreloadLength(), 0);
    EXPECT_EQ (missing->getRequestedPreloadSize(), 256);
}

// Plays each loop twice over, once from the rendered buffer and then on from the stream, and
// compares both with referencePlay. The two have to join without a jump, whatever the crossfade
// and start.
TEST_F (OBSamplerSoundTest, LoopBufferAndLoopedReadsMatchAReferenceCrossfade)
{
    // A smooth signal shifted between the channels, so swapped channels or a fade that is off by a
    // frame show up as a difference. The loop is 1000 frames long, from 1000 to 1999.
    write (folder.getChildFile ("loop.wav"), Format::wav, { 2, 44100.0, 4000, 1000, 1999, 24 },
           [] (int ch, int i) { return (float) std::sin (0.05 * i + ch) * 0.8f; });

    struct Case { const char* name; const char* mode; int crossfade; int start; int preload; };
    // Each preload reaches past the loop end when counted from the start: 1900 + 1000 passes 1999
    // although the preload itself is shorter than that. This is the condition for a loop buffer. A
    // preload of 6000 is also longer than the file, so its frames can come only from repeating the
    // loop.
    const Case cases[] = {
        { "equal power",          "equal_power", 300, 0,    6000 },
        { "linear",               "linear",      300, 0,    6000 },
        { "crossfade over start", "linear",      1500, 0,   6000 },   // shrinks to the loop start
        { "no crossfade",         "linear",      0,    0,   6000 },
        { "late start",           "equal_power", 200, 1500, 3000 },
        // The loop end lies further into the file than the preload is long,
        // but within the preload from the start.
        { "start near the loop end", "equal_power", 200, 1900, 1000 },
        { "start past the loop end", "linear",      300, 2500, 1000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto sound = makeSound ({ { ids::path, "loop.wav" }, { ids::loopCrossfade, c.crossfade },
                                  { ids::loopCrossfadeMode, c.mode }, { ids::start, c.start } });
        sound->loadFile();
        ASSERT_TRUE (sound->isLoopEnabled());
        const auto all = decoded (*sound->getFile());
        const bool linear = juce::String (c.mode) == "linear";
        // The sound's effective value, not the requested one. referencePlay limits the crossfade
        // by the loop start alone, so the limit set by the loop's length has to be in the number
        // it is given.
        const int x = sound->getLoopCrossfade();

        // The loop ends inside the preload from the start: the loop buffer is
        // rendered through the loop, crossfades included.
        sound->setPreloadSize (c.preload);
        ASSERT_TRUE (sound->usesLoopBuffer());
        const auto* buffer = sound->getPlaybackBuffer();
        ASSERT_EQ (buffer->getNumSamples(), c.preload);

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto expected = referencePlay (all, ch, c.start, c.preload, 1000, 1999, x, linear);
            // ASSERT stops at the first wrong frame and names it, where EXPECT would report
            // thousands after one slip in position.
            for (int i = 0; i < c.preload; ++i)
                ASSERT_NEAR (buffer->getSample (ch, i), expected[(size_t) i], 1.0e-6f) << "channel " << ch << " frame " << i;
        }

        // Streaming continues where the loop buffer stopped, in blocks that
        // wrap through the loop.
        auto position = sound->getStreamStart();
        std::vector<float> streamed;
        // 97 doesn't divide the loop length of 1000, so the wrap falls at a different place in the
        // block on each pass.
        juce::AudioBuffer<float> block (2, 97);
        // Ends after 26 blocks, at 2522 frames, which is more than two full passes through the
        // loop.
        while (streamed.size() < 2500)
        {
            // Frames the read failed to write would show as silence and not as leftovers from the
            // block before.
            block.clear();
            // The returned position is the start of the next read. Consecutive blocks join only if
            // the caller passes it on unchanged.
            position = sound->readLooped (block, block.getNumSamples(), position);
            EXPECT_GE (position, 1000);
            // 2000 is allowed: it is one past the loop end, a position that hasn't wrapped yet and
            // does so on the next read.
            EXPECT_LE (position, 2000);
            for (int i = 0; i < block.getNumSamples(); ++i)
                streamed.push_back (block.getSample (1, i));
        }

        // Starts anew from the stream position instead of carrying on from the buffer's reference,
        // so an error in getStreamStart itself is left to the range checks above.
        const auto expectedStream = referencePlay (all, 1, sound->getStreamStart(), (int) streamed.size(), 1000, 1999, x, linear);
        for (size_t i = 0; i < streamed.size(); ++i)
            ASSERT_NEAR (streamed[i], expectedStream[i], 1.0e-6f) << "streamed frame " << i;
    }
}

TEST_F (OBSamplerSoundTest, ReadsWithoutLoopRunToSilencePastTheEnd)
{
    // One channel and 300 frames. The two -1 values stand for no loop points, so the sound doesn't
    // loop until the attribute says so.
    write (folder.getChildFile ("one.wav"), Format::wav, { 1, 44100.0, 300, -1, -1, 24 });
    auto sound = makeSound ({ { ids::path, "one.wav" } });
    EXPECT_FALSE (sound->hasFramesAt (0));       // no file bound yet
    sound->loadFile();

    juce::AudioBuffer<float> b (2, 100);
    // A read of no frames leaves the position where it was.
    EXPECT_EQ (sound->readLooped (b, 0, 5), 5);
    // From 250 on, 50 frames are left. The other 50 are silence, yet the position moves on by the
    // full 100 to 350.
    EXPECT_EQ (sound->readLooped (b, 100, 250), 350);
    // Index 49 is file frame 299, the last one. Reading it from channel 1 shows that a mono file
    // fills both channels.
    EXPECT_NEAR (b.getSample (1, 49), rampSignal (0, 299), 1.0e-6f);
    // A new AudioBuffer isn't cleared, so this silence has to be written by the read.
    EXPECT_EQ (b.getMagnitude (50, 50), 0.0f);

    EXPECT_TRUE (sound->hasFramesAt (298));
    // False for the last frame already, although readLooped still delivers frame 299.
    EXPECT_FALSE (sound->hasFramesAt (299));
    sound->getSampleElement().setProperty (ids::loopEnabled, 1, nullptr);
    // With the loop on, positions don't run out, however far past the file they lie.
    EXPECT_TRUE (sound->hasFramesAt (100000));
}

// The total is the sum of the group's, the instrument's and the sample's own tuning. Modulation
// records change single terms before they are added.
TEST_F (OBSamplerSoundTest, TotalTuningFollowsGroupAndGlobalRecords)
{
    group.index = 2;
    group.tuning = 1.0f;
    inst.globalTuning = 0.5f;
    auto sound = makeSound ({ { ids::tuning, 0.25 } });
    // No records: 1.0 + 0.5 + 0.25 = 1.75.
    EXPECT_FLOAT_EQ (sound->getTotalTuning (nullptr, 0), 1.75f);

    OBModulationRecord records[3];
    records[0].target.level = OBModulationTarget::groupLevel;
    records[0].target.kind = OBModulationTarget::ampKind;
    records[0].target.parameter = OBModulationTarget::groupTuning;
    // Has to equal the group's index for the record to apply. Here the record replaces the group's
    // 1.0 with 3.0.
    records[0].target.index = 2;
    records[0].mode = OBModulationTarget::replaceMode;
    records[0].value = 3.0;
    records[1] = records[0];
    // Otherwise the same as the first record, so the index alone must keep it out. With a value of
    // 100 it would be plain to see in the sum.
    records[1].target.index = 5;      // another group's
    records[1].value = 100.0;
    records[2].target.level = OBModulationTarget::instrumentLevel;
    records[2].target.kind = OBModulationTarget::ampKind;
    records[2].target.parameter = OBModulationTarget::globalTuning;
    // Multiplies the instrument's 0.5 by 4 to give 2.0. It doesn't touch the group's or the
    // sample's term.
    records[2].mode = OBModulationTarget::multiplyMode;
    records[2].value = 4.0;

    EXPECT_FLOAT_EQ (sound->getTotalTuning (records, 3), 3.0f + 2.0f + 0.25f);
}

// The cache hands out one file object per path, so two sounds share its data in memory instead of
// each loading it.
TEST_F (OBSamplerSoundTest, SoundsNamingOnePathShareOneFile)
{
    write (folder.getChildFile ("shared.wav"), Format::wav, { 1, 44100.0, 400 });
    auto a = makeSound ({ { ids::path, "shared.wav" } });
    auto b = makeSound ({ { ids::path, "shared.wav" } });
    a->loadFile();
    b->loadFile();

    EXPECT_EQ (a->getFile(), b->getFile());
    EXPECT_EQ (inst.cache.size(), 1);
    a->getFile()->loadIntoMemory();
    const auto* data = a->getFile()->getMemoryData();
    // The second request must find the data already there. Loading again could move it while
    // another sound still points at it.
    b->getFile()->loadIntoMemory();
    EXPECT_EQ (b->getFile()->getMemoryData(), data);   // loaded once
}

// Follows one sound through a load with a foreign path separator and an edit to another file, and
// counts the listener calls at each step.
TEST_F (OBSamplerSoundTest, EditingPathRebindsAndWritesItBackRelative)
{
    write (folder.getChildFile ("sub/first.wav"), Format::wav, { 1, 44100.0, 400 });
    write (folder.getChildFile ("sub/second.wav"), Format::wav, { 1, 22050.0, 800, 10, 700 });

    struct Counter : public OBSamplerSound::Listener
    {
        void soundChanged (OBSamplerSound&) override { ++count; }
        int count = 0;
    } counter;

    auto sound = makeSound ({ { ids::path, "sub\\first.wav" } });
    // Added before the load so that the first call is counted too. A count of 1 also shows that
    // writing the path back into the element isn't taken for a user's edit, which would load and
    // notify again.
    sound->addListener (&counter);
    sound->loadFile();
    EXPECT_EQ (counter.count, 1);

    // The path is written back relative to the preset folder in this
    // platform's form; the sound keeps its file.
    auto el = sound->getSampleElement();
    EXPECT_EQ (el[ids::path].toString(), "sub/first.wav");
    EXPECT_EQ (sound->getFile()->getPath(), "sub\\first.wav");
    EXPECT_EQ (inst.cache.size(), 1);

    // A new path binds the new file at once and re-reads its facts.
    el.setProperty (ids::path, "sub/second.wav", nullptr);
    // One more call for the edit, made before setProperty returns. The values below are read with
    // no second loadFile.
    EXPECT_EQ (counter.count, 2);
    EXPECT_EQ (sound->getFile()->getPath(), "sub/second.wav");
    EXPECT_EQ (sound->getEnd(), 799);
    EXPECT_EQ (sound->getLoopStart(), 10);
    EXPECT_EQ ((double) el[ids::_fileSampleRate], 22050.0);
    EXPECT_EQ (sound->getName(), "second.wav");
    // The counter belongs to this test, so it is taken off the list while it still exists.
    sound->removeListener (&counter);
}

TEST_F (OBSamplerSoundTest, DeletedSampleStaysPlayableWhileAVoiceHoldsIt)
{
    write (folder.getChildFile ("held.wav"), Format::wav, { 1, 44100.0, 2000, 500, 1499, 24 });
    auto sample = Instrument::addSample (groupElement, "held.wav");
    auto sound = makeSound (sample);
    sound->loadFile();
    // The loop ends at 1499, beyond these 256 frames, so the sound needs its file for the rest and
    // must keep it open.
    sound->setPreloadSize (256);

    // A voice keeps its reference to the sound; the preset drops the sample
    // and the group removes the file from the cache.
    OBSamplerSound::Ptr voiceHold = sound;
    // A plain pointer that adds no reference, so the count checked at the end isn't raised by the
    // test. It stays valid because the sound holds the file.
    OBWaveCacheFile* fileSeen = sound->getFile();
    groupElement.removeChild (sample, nullptr);
    inst.cache.remove (fileSeen);
    // Lets go of the test's own pointer, which leaves voiceHold to keep the sound alive.
    sound = nullptr;
    EXPECT_EQ (inst.cache.size(), 0);

    juce::AudioBuffer<float> b (2, 1200);
    // Reads from 256 to 1455, frames the preload doesn't hold, so they have to come from the file
    // that has left the cache.
    const auto next = voiceHold->readLooped (b, 1200, voiceHold->getStreamStart());
    EXPECT_GE (next, 500);
    EXPECT_GT (b.getMagnitude (0, 1200), 0.0f);
    EXPECT_EQ (voiceHold->getFile(), fileSeen);
    EXPECT_EQ (fileSeen->getReferenceCount(), 1);     // only the sound still holds it
}

// Buffers that cannot be had (a preload of a whole long sample, the address
// space used up): the error names the sound, and the sound is left with no
// buffer at all rather than one whose frames were freed (its old length with
// nothing behind it), so a voice that starts it streams from the disk. The
// next size that fits builds the buffers again.
TEST_F (OBSamplerSoundTest, BuffersThatCannotBeHadLeaveTheSoundWithNoneAndNoneFreed)
{
    if (obtest::ScopedAddressSpaceLimit::underSanitizer())
        GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";

    constexpr int frames = 20 * 1000 * 1000;   // 160 MB of buffer for the whole sample
    ASSERT_TRUE (obtest::writeSparseFloatWav (folder.getChildFile ("long.wav"), frames, 96000.0, 0.5f, 0.5f));

    for (bool looped : { false, true })
    {
        SCOPED_TRACE (looped ? "loop buffer" : "preload buffer");
        // The loop of frames 0 to 999 ends inside each preload asked for below, so the looped pass
        // needs a second buffer besides the preload.
        auto sound = looped ? makeSound ({ { ids::path, "long.wav" }, { ids::loopEnabled, 1 }, { ids::loopStart, 0 }, { ids::loopEnd, 999 } })
                            : makeSound ({ { ids::path, "long.wav" } });
        sound->loadFile();
        ASSERT_TRUE (sound->isFileLoaded());
        // A size that works comes first, so the failing request has existing buffers to replace.
        sound->setPreloadSize (4096);
        ASSERT_EQ (sound->getPlaybackBuffer()->getNumSamples(), 4096);
        ASSERT_EQ (sound->usesLoopBuffer(), looped);

        juce::String error;
        {
            // Room for the half-length preload (80 MB), not for a loop
            // buffer as well, nor for a whole-length preload.
            obtest::ScopedAddressSpaceLimit limit (120 * 1024 * 1024);
            ASSERT_TRUE (limit.isSet());
            // At 8 bytes a frame, half the sample takes 80 MB. The looped pass gets that far and
            // then fails on an equally large loop buffer, while the plain pass asks for 160 MB at
            // once.
            try { sound->setPreloadSize (looped ? frames / 2 : -1); }
            catch (const LoadingError& e) { error = e.loadingErrorName + " | " + e.loadingErrorMessage; }
        }

        EXPECT_EQ (error, "long.wav | out of Memory!");
        EXPECT_FALSE (sound->usesLoopBuffer());
        // In the looped pass the preload was built before the loop buffer failed, so it stays and
        // is what the sound plays from. In the plain pass nothing was built, and both lengths are
        // 0.
        EXPECT_EQ (sound->getPreloadLength(), looped ? frames / 2 : 0);
        EXPECT_EQ (sound->getPlaybackBuffer()->getNumSamples(), looped ? frames / 2 : 0);

        // The limit ended with the block above, so memory is available again and the same sound
        // must recover without a new load.
        sound->setPreloadSize (2048);
        EXPECT_EQ (sound->getPlaybackBuffer()->getNumSamples(), 2048);
        EXPECT_EQ (sound->usesLoopBuffer(), looped);
    }
}

// Runs five load tasks on a real loading thread. Three fail, each for a different reason, and none
// may stop the tasks behind it.
TEST_F (OBSamplerSoundTest, BadSamplesReportLoadingErrorsWhileTheOthersLoad)
{
    write (folder.getChildFile ("good1.wav"), Format::wav, { 1, 44100.0, 300 });
    write (folder.getChildFile ("good2.aif"), Format::aiff, { 2, 44100.0, 300 });
    write (folder.getChildFile ("good3.flac"), Format::flac, { 1, 44100.0, 300 });
    // Exists but holds no audio, so it fails when it is opened and not when it is looked for. The
    // two errors have different messages.
    folder.getChildFile ("broken.wav").replaceWithText ("not audio");

    juce::StringArray paths { "good1.wav", "missing.wav", "good2.aif", "broken.wav", "good3.flac" };
    std::vector<OBSamplerSound::Ptr> sounds;
    for (auto& p : paths)
        sounds.push_back (makeSound ({ { ids::path, p } }));

    // The loading thread runs one task per sound; a failure is reported and
    // the next sound still loads. The last sound's buffers cannot be had.
    juce::StringArray loaded, failed;
    std::vector<std::function<void()>> tasks;
    for (size_t i = 0; i < sounds.size(); ++i)
        tasks.push_back (OBSampleLoadTask::make (sounds[i],
            [&loaded, last = i + 1 == sounds.size()] (OBSamplerSound& s)
            {
                // Thrown before the size is set and the name added, so good3.flac is missing from
                // loaded although its file opens. An error from this callback has to arrive at the
                // same handler as one from the file.
                if (last)
                    throw LoadingError (s.getName(), "out of Memory!");
                s.setPreloadSize (128);
                loaded.add (s.getName());
            },
            [&failed] (const LoadingError& e) { failed.add (e.loadingErrorName + " | " + e.loadingErrorMessage); }));

    TaskRunner loadingThread ("Sample Loading Thread");
    juce::WaitableEvent done;
    for (auto& t : tasks)
        loadingThread.addTask (t);
    // Added last, so its signal means the load tasks before it have run.
    loadingThread.addTask ([&done] { done.signal(); });
    ASSERT_TRUE (done.wait (20000));
    loadingThread.stopAndClear (10000);
    EXPECT_EQ (loadingThread.getNumFailedTasks(), 0);   // no error left a task

    // The failures are listed in task order as well: missing.wav, broken.wav, then good3.flac.
    EXPECT_EQ (loaded.joinIntoString (","), "good1.wav,good2.aif");
    ASSERT_EQ (failed.size(), 3);
    EXPECT_EQ (failed[2], "good3.flac | out of Memory!");
    // The start and end of the message are compared, but not the file path between them, which
    // depends on where the test folder lies.
    EXPECT_TRUE (failed[0].startsWith ("missing.wav | File ")) << failed[0];
    EXPECT_TRUE (failed[0].endsWith ("does not exist!")) << failed[0];
    EXPECT_TRUE (failed[1].startsWith ("broken.wav | File ")) << failed[1];
    EXPECT_TRUE (failed[1].endsWith ("is an unrecognizable format.")) << failed[1];

    // Tree writes wait for the message thread.
    EXPECT_FALSE (sounds[0]->getSampleElement().hasProperty (ids::_fileLength));
    OBMessageThreadWork::drain();
    // Index 4 is good3.flac: its file opened before the buffers failed, so its facts arrive like
    // those of the two good ones.
    for (size_t i : { 0u, 2u, 4u })
        EXPECT_EQ ((int) sounds[i]->getSampleElement()[ids::_fileLength], 300);
    // Neither file could be opened, so there are no facts to write, even after the drain.
    for (size_t i : { 1u, 3u })
        EXPECT_FALSE (sounds[i]->getSampleElement().hasProperty (ids::_fileLength));
    EXPECT_EQ (inst.root[ids::_samplePath].toString(), folder.getFullPathName());
}
