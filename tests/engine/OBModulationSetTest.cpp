/*
 * Runs whole modulator sets from XML to records. rebuild turns the children of one scope into
 * modulators, process steps them every 64 samples and writes one record per enabled binding into
 * an OBModulationData, and the tests read those records and the routings back. Data must be sized
 * from countBindings and cleared before each new block, because a full step drops further records.
 * Global and voice sets are built from the same element, and a voice's data takes in the global
 * records before the voice adds its own.
 */
#include "engine/OBEnvelopeModulator.h"
#include "engine/OBLFOModulator.h"
#include "engine/OBModulationSet.h"
#include "engine/SteppedWavetableOscillator.h"
#include "engine/WavetableOscillator.h"
#include "model/OBIdentifiers.h"

#include <gtest/gtest.h>

namespace
{
    // Built on the first call and kept until the program ends, so references to it stay valid in
    // whichever test runs.
    const OBWavetables& tables()
    {
        static const OBWavetables t;
        return t;
    }

    // Malformed XML yields an invalid tree. The check is not fatal, so the test fails but still
    // carries on with that tree.
    juce::ValueTree parse (const char* xml)
    {
        auto tree = juce::ValueTree::fromXml (xml);
        EXPECT_TRUE (tree.isValid());
        return tree;
    }

    // Global and voice modulators side by side, as a preset declares them
    // (the scope in any case).
    const char* const mixedScopes = R"(
      <modulators>
        <lfo shape="saw" frequency="2">
          <binding level="group" type="effect" position="1" parameter="FX_MIX"
                   translation="linear" translationOutputMin="0" translationOutputMax="1"/>
        </lfo>
        <envelope scope="voice" attack="0.01" sustain="0.5">
          <binding level="group" type="amp" groupIndex="0" parameter="AMP_VOLUME" modBehavior="multiply"/>
          <binding level="instrument" type="amp" parameter="PAN" modBehavior="add"/>
        </envelope>
        <midiCC scope="GLOBAL" number="1">
          <binding level="instrument" type="amp" parameter="AMP_VOLUME"/>
        </midiCC>
        <mpePressure scope="Voice">
          <binding level="group" type="effect" effectIndex="0" parameter="fx_filter_frequency"/>
        </mpePressure>
        <wobbler scope="global"/>
      </modulators>)";
}

// Every child keeps its place in both sets, and a place is null where the child belongs to the
// other scope or has an unknown type, as the wobbler does. That is why both sets have 5 places.
// The lfo has no scope and counts as global.
TEST (OBModulationSet, BuildsEachScopeFromItsOwnChildren)
{
    const auto element = parse (mixedScopes);
    int controllers[128] = {};

    OBModulationSet global (tables(), controllers, nullptr);
    global.rebuild (element, 48000.7, OBModulationSet::globalScope);
    OBModulationSet voice (tables(), controllers, nullptr);
    voice.rebuild (element, 48000.0, OBModulationSet::voiceScope);

    // The rate is cut to a whole number, not rounded: 48000.7 gives 48000.
    EXPECT_EQ (global.getSampleRate(), 48000);
    ASSERT_EQ (global.getNumPlaces(), 5);
    ASSERT_EQ (voice.getNumPlaces(), 5);

    const juce::Identifier* globalTypes[] = { &OBIdentifiers::lfo, nullptr, &OBIdentifiers::midiCC, nullptr, nullptr };
    const juce::Identifier* voiceTypes[] = { nullptr, &OBIdentifiers::envelope, nullptr, &OBIdentifiers::mpePressure, nullptr };
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (i);
        auto* g = global.getModulator (i);
        auto* v = voice.getModulator (i);
        ASSERT_EQ (g != nullptr, globalTypes[i] != nullptr);
        ASSERT_EQ (v != nullptr, voiceTypes[i] != nullptr);
        if (g != nullptr)
            EXPECT_EQ (g->getTypeName(), *globalTypes[i]);
        if (v != nullptr)
            EXPECT_EQ (v->getTypeName(), *voiceTypes[i]);
    }

    // Global: one binding each from the lfo and the midiCC. Voice: two from the envelope and one
    // from the pressure modulator.
    EXPECT_EQ (global.countBindings(), 2);
    EXPECT_EQ (voice.countBindings(), 3);
}

// A rebuild compares place by place: a modulator survives if the child at its place still has the
// same type and scope, which lets a preset be edited without restarting its LFOs.
TEST (OBModulationSet, RebuildKeepsSameTypeModulatorsAndTheirState)
{
    auto element = parse (mixedScopes);
    OBModulationSet global (tables(), nullptr, nullptr);
    global.rebuild (element, 44100.0, OBModulationSet::globalScope);

    auto* lfo = global.getModulator (0);
    lfo->skip (1000);
    // Neither cast is checked, so this may only be given an LFO whose oscillator is the stepped
    // kind, as the saw at place 0 has.
    auto phaseOf = [] (OBModulator* m)
    {
        return static_cast<const SteppedWavetableOscillator&> (static_cast<OBLFOModulator*> (m)->getOscillator()).getPhase();
    };
    const float phase = phaseOf (lfo);
    // A phase of 0 could not tell a kept LFO from a newly made one, so the test stops here in that
    // case.
    ASSERT_GT (phase, 0.0f);

    global.rebuild (element, 44100.0, OBModulationSet::globalScope);
    ASSERT_EQ (global.getModulator (0), lfo);
    EXPECT_FLOAT_EQ (phaseOf (lfo), phase); // same place, same running phase

    // Another type at a place replaces its modulator; a child moved to the
    // voice scope leaves its place empty; removed children are deleted.
    element.getChild (0).setProperty (OBIdentifiers::scope, "voice", nullptr);
    element.getChild (1).setProperty (OBIdentifiers::scope, "global", nullptr);
    // The later child goes first; removing child 3 before it would shift the wobbler down to index
    // 3.
    element.removeChild (4, nullptr);
    element.removeChild (3, nullptr);
    global.rebuild (element, 44100.0, OBModulationSet::globalScope);
    ASSERT_EQ (global.getNumPlaces(), 3);
    EXPECT_EQ (global.getModulator (0), nullptr);
    ASSERT_NE (global.getModulator (1), nullptr);
    EXPECT_EQ (global.getModulator (1)->getTypeName(), OBIdentifiers::envelope);
    EXPECT_EQ (global.getModulator (2)->getTypeName(), OBIdentifiers::midiCC);
    // Two from the envelope, now global, and one from the midiCC; the lfo has left this scope.
    EXPECT_EQ (global.countBindings(), 3);
}

TEST (OBModulationSet, RecordsCarryTheBindingTargets)
{
    const auto element = parse (mixedScopes);
    OBModulationSet voice (tables(), nullptr, nullptr);
    voice.rebuild (element, 44100.0, OBModulationSet::voiceScope);
    // 16383 is the top of the 14-bit range, which the modulator sees as 1.
    voice.setPressure (16383);

    OBModulationData data (4, voice.countBindings());
    voice.process (data, 256);
    ASSERT_EQ (data.getUsedSteps(), 4);
    // No note has been started, yet the envelope writes its two records as well. Within a step,
    // records follow the order of the modulators and then of their bindings, so the indices below
    // are fixed.
    ASSERT_EQ (data.getStep (0).size(), 3);
    EXPECT_EQ (data.getRoutings().size(), 3u);

    const auto& amp = data.getStep (0)[0];
    EXPECT_EQ (amp.target.level, OBModulationTarget::groupLevel);
    EXPECT_EQ (amp.target.kind, OBModulationTarget::ampKind);
    EXPECT_EQ (amp.target.parameter, OBModulationTarget::ampVolume);
    // The binding's groupIndex arrives as the target's index.
    EXPECT_EQ (amp.target.index, 0);
    EXPECT_EQ (amp.mode, OBModulationTarget::multiplyMode);

    const auto& pan = data.getStep (0)[1];
    EXPECT_EQ (pan.target.level, OBModulationTarget::instrumentLevel);
    EXPECT_EQ (pan.target.parameter, OBModulationTarget::pan);
    EXPECT_EQ (pan.mode, OBModulationTarget::addMode);

    const auto& filter = data.getStep (0)[2];
    EXPECT_EQ (filter.target.kind, OBModulationTarget::effectKind);
    EXPECT_EQ (filter.target.parameter, OBModulationTarget::fxFilterFrequency);
    // For an effect, effectIndex arrives as the target's position, not its index. The parameter
    // was also written in lower case in the XML and is still recognised.
    EXPECT_EQ (filter.target.position, 0);
    // This binding names no modBehavior, so it gets the replace mode.
    EXPECT_EQ (filter.mode, OBModulationTarget::replaceMode);

    // Pressure 16383 reaches the pressure modulator as 1 from the second step on.
    EXPECT_DOUBLE_EQ (data.getStep (1)[2].value, 1.0);
    EXPECT_DOUBLE_EQ (data.getStep (3)[2].value, 1.0);

    EXPECT_TRUE (findModulationRouting (data, OBModulationTarget::effectKind, OBModulationTarget::groupLevel,
                                        OBModulationTarget::fxFilterFrequency, -1, 0, nullptr, 0));
    // This query differs from the one above only in asking for index 3, and the next one only in
    // position; either is enough to miss.
    EXPECT_FALSE (findModulationRouting (data, OBModulationTarget::effectKind, OBModulationTarget::groupLevel,
                                         OBModulationTarget::fxFilterFrequency, 3, 0, nullptr, 0));
    EXPECT_FALSE (findModulationRouting (data, OBModulationTarget::effectKind, OBModulationTarget::groupLevel,
                                         OBModulationTarget::fxFilterFrequency, -1, 1, nullptr, 0));
}

// 130 samples make steps at 0, 64 and 128, the last covering just 2 samples. The next block must
// carry on from sample 130, not 192, so a set that always advanced by 64 would drift from the
// reference after the first block.
TEST (OBModulationSet, StepsEvery64SamplesAcrossABlockOf130)
{
    const auto element = parse (R"(<modulators><lfo shape="sine" frequency="37">
                                      <binding level="instrument" type="amp" parameter="PAN"/>
                                    </lfo></modulators>)");
    OBModulationSet set (tables(), nullptr, nullptr);
    set.rebuild (element, 44100.0, OBModulationSet::globalScope);

    // The same oscillator run one sample at a time.
    WavetableOscillator reference (tables().getSineTable());
    reference.setFrequency (37.0f, 44100.0f);
    std::vector<float> samples;
    // The highest sample read below is 2 * 130 + 2 * 64 = 388, so 400 are enough.
    for (int n = 0; n < 400; ++n)
        samples.push_back (reference.getNextSample());

    auto data = std::make_shared<OBModulationData> (3, set.countBindings());
    for (int block = 0; block < 3; ++block)
    {
        data->clear();
        set.process (*data, 130);
        ASSERT_EQ (data->getUsedSteps(), 3);
        ASSERT_EQ (data->getNumSteps(), 3); // nothing grown
        for (int s = 0; s < 3; ++s)
        {
            // One record per step also keeps the index [0] below valid.
            ASSERT_EQ (data->getStep (s).size(), 1);
            // Step s of a block holds the value at the block's start + 64 s.
            EXPECT_NEAR (data->getStep (s)[0].value, samples[(size_t) (block * 130 + s * 64)], 1e-4) << block << " " << s;
        }
    }
}

// One period is 22050 samples, or 345 steps after rounding up. Each step moves the saw by 64 /
// 22050, about 0.3 % of its range, so some step must come within 0.02 of either end while none may
// pass it.
TEST (OBModulationSet, SawLFOThroughALinearBindingStaysInTheOutputRange)
{
    const auto element = parse (mixedScopes);
    OBModulationSet global (tables(), nullptr, nullptr);
    global.rebuild (element, 44100.0, OBModulationSet::globalScope);

    OBModulationData data (OBEngineConfig::stepsForBlock (22050), global.countBindings());
    global.process (data, 22050); // one period of the 2 Hz saw
    // With these starting values the checks below fail if no step was written at all.
    double lowest = 1e9, highest = -1e9;
    for (int s = 0; s < data.getUsedSteps(); ++s)
    {
        const double v = data.getStep (s)[0].value; // the LFO's binding: -1..1 onto 0..1
        lowest = std::min (lowest, v);
        highest = std::max (highest, v);
    }
    EXPECT_GE (lowest, 0.0);
    EXPECT_LE (highest, 1.0);
    EXPECT_LT (lowest, 0.02);
    EXPECT_GT (highest, 0.98);
}

// The set is given the controller array once and reads it while processing, so a value stored
// after rebuild still arrives. Record 0 of each step is the LFO's and record 1 the controller's;
// 127 maps to 1.0.
TEST (OBModulationSet, MidiCCModulatorFollowsControllerIntoRecords)
{
    const auto element = parse (mixedScopes);
    int controllers[128] = {};
    OBModulationSet global (tables(), controllers, nullptr);
    global.rebuild (element, 44100.0, OBModulationSet::globalScope);

    OBModulationData data (2, global.countBindings());
    controllers[1] = 127;
    global.process (data, 128);
    // Step 0 still has the value from before; step 1 has the controller's.
    EXPECT_DOUBLE_EQ (data.getStep (0)[1].value, 0.0);
    EXPECT_DOUBLE_EQ (data.getStep (1)[1].value, 1.0);
}

TEST (OBModulationSet, VoiceEnvelopeFollowsNoteOnAndOff)
{
    const auto element = parse (R"(<modulators><envelope scope="voice" attack="0" decay="0" sustain="0.6" release="0.1">
                                      <binding level="group" type="amp" parameter="AMP_VOLUME"/>
                                    </envelope></modulators>)");
    OBModulationSet voice (tables(), nullptr, nullptr);
    voice.rebuild (element, 44100.0, OBModulationSet::voiceScope);
    OBModulationData data (2, voice.countBindings());

    voice.noteOn();
    voice.process (data, 128);
    // Compared as float, because 0.6 held in a float and in a double are different numbers.
    EXPECT_FLOAT_EQ ((float) data.getStep (1)[0].value, 0.6f);

    voice.noteOff();
    // 40 blocks of 128 are 5120 samples, and the release of 0.1 s lasts 4410.
    for (int block = 0; block < 40; ++block) // 0.1 s and then some
    {
        // Each step has room for one record only. Without this, the new records would be dropped
        // and the last check would still read the sustain level of 0.6.
        data.clear();
        voice.process (data, 128);
    }
    EXPECT_DOUBLE_EQ (data.getStep (1)[0].value, 0.0);
}

TEST (OBModulationSet, VoiceDataHoldsGlobalRecordsThenItsOwn)
{
    const auto element = parse (mixedScopes);
    int controllers[128] = {};
    OBModulationSet global (tables(), controllers, nullptr);
    OBModulationSet voice (tables(), controllers, nullptr);
    global.rebuild (element, 44100.0, OBModulationSet::globalScope);
    voice.rebuild (element, 44100.0, OBModulationSet::voiceScope);

    std::shared_ptr<OBModulationData> globalData, voiceData;
    OBModulationData::prepareHeld (globalData, 512, global.countBindings());
    // Room for both sets in each step, 2 + 3 = 5; with less, the voice's records would be the ones
    // dropped, as they come last.
    OBModulationData::prepareHeld (voiceData, 512, global.countBindings() + voice.countBindings());

    // One block: the global set over the block, then a voice over a stretch of it.
    globalData->clear();
    global.process (*globalData, 512);
    voiceData->clear();
    // Merging comes before the voice's process, so that the global records stand first in each
    // step.
    voiceData->mergeFrom (*globalData);
    voice.noteOn();
    // 200 samples fill steps 0 to 3 only. The used steps stay at 8, since the merged global
    // records reach that far.
    voice.process (*voiceData, 200);

    EXPECT_EQ (voiceData->getUsedSteps(), 8);
    EXPECT_EQ (voiceData->getStep (0).size(), 5); // 2 global + 3 voice
    EXPECT_EQ (voiceData->getStep (5).size(), 2); // past the voice's stretch: global only
    EXPECT_EQ (voiceData->getNumSteps(), 8);
    EXPECT_TRUE (findModulationRouting (*voiceData, OBModulationTarget::ampKind, OBModulationTarget::instrumentLevel,
                                        OBModulationTarget::ampVolume, -1, -1, nullptr, 0));
    EXPECT_TRUE (findModulationRouting (*voiceData, OBModulationTarget::ampKind, OBModulationTarget::groupLevel,
                                        OBModulationTarget::ampVolume, 0, -1, nullptr, 0));
    // The merge copies one way: what the voice adds must not show up in the global data, which
    // other voices would merge too.
    EXPECT_FALSE (findModulationRouting (*globalData, OBModulationTarget::ampKind, OBModulationTarget::groupLevel,
                                         OBModulationTarget::ampVolume, 0, -1, nullptr, 0));
}

// A binding switched off drives nothing; switched on again (the element
// edited while the preset plays) it drives its target from the next step.
TEST (OBModulationSet, DisabledBindingWritesNoRecords)
{
    auto element = parse (R"(<modulators><lfo frequency="2">
                               <binding level="group" type="amp" parameter="AMP_VOLUME" enabled="false"/>
                               <binding level="instrument" type="amp" parameter="PAN"/>
                             </lfo></modulators>)");
    OBModulationSet global (tables(), nullptr, nullptr);
    global.rebuild (element, 44100.0, OBModulationSet::globalScope);
    // The count includes the disabled binding. The data therefore already has room for the second
    // record that appears once the binding is switched on.
    OBModulationData data (2, global.countBindings());

    global.process (data, 128);
    ASSERT_EQ (data.getStep (0).size(), 1);
    // The enabled binding is the second in the XML but takes the first slot, as a disabled one
    // leaves no gap.
    EXPECT_EQ (data.getStep (0)[0].target.parameter, OBModulationTarget::pan);
    EXPECT_FALSE (findModulationRouting (data, OBModulationTarget::ampKind, OBModulationTarget::groupLevel,
                                         OBModulationTarget::ampVolume, -1, -1, nullptr, 0));

    // There is no rebuild after this edit. Copies of a ValueTree share their data, so the change
    // reaches the set, which looks at the property again while processing.
    element.getChild (0).getChild (0).setProperty (OBIdentifiers::enabled, true, nullptr);
    // Clearing makes room for both records; without it the pan record of the first run would still
    // take one of the two slots.
    data.clear();
    global.process (data, 128);
    EXPECT_EQ (data.getStep (0).size(), 2);
    EXPECT_TRUE (findModulationRouting (data, OBModulationTarget::ampKind, OBModulationTarget::groupLevel,
                                        OBModulationTarget::ampVolume, -1, -1, nullptr, 0));
}
