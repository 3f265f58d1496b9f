#include "OBEffectTestSupport.h"

#include "effects/OBEffectProcessorStock.h"
#include "effects/OBDelayProcessor.h"
#include "effects/OBGainProcessor.h"
#include "model/OBIdentifiers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using obfx::makeList;

namespace
{
    juce::String effects (std::initializer_list<const char*> types)
    {
        juce::String xml ("<effects>");
        for (auto* t : types)
            xml << "<effect type=\"" << t << "\"/>";
        return xml + "</effects>";
    }

    std::vector<juce::String> names (const OBEffectChain& chain)
    {
        std::vector<juce::String> out;
        for (int i = 0; i < chain.getNumPlaces(); ++i)
            out.push_back (chain.getProcessor (i) != nullptr ? chain.getProcessor (i)->getName() : "-");
        return out;
    }

    // Records the stretches it renders and the steps it applies.
    struct SpyProcessor : OBModulatableProcessorBase
    {
        void updateFromSetting() override {}
        bool isWithoutTail() const override { return true; }
        bool isModulated (const std::shared_ptr<OBModulationData>& data, int level, int index, int position,
                          const int* tags, int numTags) override
        {
            return data != nullptr && anyRouted (*data, { OBModulationTarget::gainLevel }, level, index, position, tags, numTags);
        }
        void applyModulation (const OBModulationStep& step, int level, int index, int position,
                              const int* tags, int numTags) override
        {
            applied.push_back (modulate (step, OBModulationTarget::gainLevel, 0.0, level, index, position, tags, numTags));
        }
        void process (juce::AudioBuffer<float>&, int start, int n) noexcept override { stretches.push_back ({ start, n }); }

        std::vector<double> applied;
        std::vector<std::pair<int, int>> stretches;
    };

    std::shared_ptr<OBModulationData> gainSteps (std::initializer_list<double> values, int position = 0)
    {
        auto data = std::make_shared<OBModulationData> ((int) values.size(), 2);
        int step = 0;
        for (double v : values)
            data->add (step++, obfx::effectRecord (OBModulationTarget::gainLevel, v, position));
        return data;
    }
}

TEST (OBEffectChain, BuildsAtMostSixteenEffects)
{
    juce::String xml ("<effects>");
    for (int i = 0; i < 17; ++i)
        xml << "<effect type=\"gain\"/>";
    OBEffectChain chain;
    chain.rebuild (makeList (xml + "</effects>"));
    EXPECT_EQ (chain.getNumPlaces(), 16);
    EXPECT_EQ (chain.getNumActiveProcessors(), 16);
    EXPECT_EQ (chain.getProcessor (16), nullptr);
    EXPECT_EQ (chain.getProcessor (-1), nullptr);
}

TEST (OBEffectChain, PlacesFollowWhatWasBuilt)
{
    // An unknown type makes nothing, so the filter after it takes place 1.
    OBEffectChain chain;
    chain.rebuild (makeList (effects ({ "gain", "Chorus", "lowpass" })));
    EXPECT_EQ (names (chain), (std::vector<juce::String> { "Gain", "Filter" }));

    // ... and answers to position 1 in modulation targets.
    OBEffectChain gains;
    gains.rebuild (makeList ("<effects><effect type=\"gain\" level=\"0dB\"/><effect type=\"Chorus\"/>"
                             "<effect type=\"gain\" level=\"0dB\"/></effects>"));
    gains.prepare (48000.0, 64, 2, false);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, 64);
    gains.process (buffer, midi, gainSteps ({ 0.25 }, 1));
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.25f);
}

TEST (OBEffectChain, RebuildKeepsProcessorsOfTheSameKindAndReplacesTheRest)
{
    OBEffectChain chain;
    chain.prepare (48000.0, 256, 2, false);
    const auto first = makeList (effects ({ "gain", "lowpass", "lowpass_1pl", "peak", "gain" }));
    chain.rebuild (first);
    std::vector<OBModulatableProcessorBase*> before;
    for (int i = 0; i < 5; ++i)
        before.push_back (chain.getProcessor (i));

    // New settings of the same types: kept, except the one-pole, made anew.
    const auto second = makeList (effects ({ "gain", "lowpass_4pl", "lowpass_1pl", "notch", "highpass" }));
    chain.rebuild (second);
    EXPECT_EQ (chain.getProcessor (0), before[0]);
    EXPECT_EQ (chain.getProcessor (1), before[1]);
    EXPECT_NE (chain.getProcessor (2), before[2]);
    EXPECT_EQ (chain.getProcessor (3), before[3]);
    EXPECT_NE (chain.getProcessor (4), before[4]);
    EXPECT_EQ (chain.getProcessor (4)->getName(), "Filter");
    EXPECT_EQ (chain.getProcessor (2)->getSampleRate(), 48000.0);

    // A kept processor follows its new setting, not the old one.
    auto* gain = dynamic_cast<OBGainProcessor*> (chain.getProcessor (0));
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->setting, second[0]);
    first[0]->getTree().setProperty (OBIdentifiers::level, "3", nullptr);
    EXPECT_FLOAT_EQ (gain->level.load(), 0.5f);
    second[0]->getTree().setProperty (OBIdentifiers::level, "0dB", nullptr);
    EXPECT_FLOAT_EQ (gain->level.load(), 1.0f);

    // A convolution is made anew at every rebuild.
    const auto convolution = makeList (effects ({ "convolution" }));
    chain.rebuild (convolution);
    auto* made = chain.getProcessor (0);
    ASSERT_NE (made, nullptr);
    chain.rebuild (convolution);
    EXPECT_NE (chain.getProcessor (0), made);
    chain.rebuild (second);

    // A shorter list empties the places past it.
    chain.rebuild (makeList (effects ({ "gain" })));
    EXPECT_EQ (names (chain), (std::vector<juce::String> { "Gain", "-", "-", "-", "-" }));
    EXPECT_EQ (chain.getNumActiveProcessors(), 1);
}

TEST (OBEffectChain, RendersNothingUnlessPreparedAndHoldingProcessors)
{
    const auto list = makeList ("<effects><effect type=\"gain\" level=\"-6.0206dB\"/></effects>");
    juce::AudioBuffer<float> buffer (2, 100);
    juce::MidiBuffer midi;

    OBEffectChain chain;
    chain.rebuild (list);
    buffer.clear();
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, 100);
    chain.process (buffer, midi, nullptr);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 50), 1.0f);

    chain.prepare (44100.0, 100, 2, false);
    chain.process (buffer, midi, nullptr);
    EXPECT_NEAR (buffer.getSample (1, 50), 0.5f, 1.0e-4f);

    OBEffectChain empty;
    empty.prepare (44100.0, 100, 2, false);
    empty.rebuild (makeList (effects ({ "Gain", "Reverb" })));
    empty.process (buffer, midi, nullptr);
    EXPECT_NEAR (buffer.getSample (0, 50), 0.5f, 1.0e-4f);
}

TEST (OBModulatableProcessorBase, ModulationIsAppliedEverySixtyFourSamples)
{
    SpyProcessor spy;
    juce::AudioBuffer<float> buffer (2, 130);
    juce::MidiBuffer midi;
    const auto level = OBModulationTarget::instrumentLevel;

    spy.processWithModulation (buffer, midi, gainSteps ({ 1.0, 2.0, 3.0 }), level, -1, 0, nullptr, 0);
    EXPECT_EQ (spy.stretches, (std::vector<std::pair<int, int>> { { 0, 64 }, { 64, 64 }, { 128, 2 } }));
    EXPECT_EQ (spy.applied, (std::vector<double> { 1.0, 2.0, 3.0 }));

    // Steps past the used ones are rendered without records.
    spy.stretches.clear();
    spy.applied.clear();
    spy.processWithModulation (buffer, midi, gainSteps ({ 1.0 }), level, -1, 0, nullptr, 0);
    EXPECT_EQ (spy.stretches.size(), 3u);
    EXPECT_EQ (spy.applied, (std::vector<double> { 1.0 }));

    // Records for another position, or no data: one call for the block.
    spy.stretches.clear();
    spy.processWithModulation (buffer, midi, gainSteps ({ 1.0, 2.0, 3.0 }, 1), level, -1, 0, nullptr, 0);
    spy.processWithModulation (buffer, midi, nullptr, level, -1, 0, nullptr, 0);
    EXPECT_EQ (spy.stretches, (std::vector<std::pair<int, int>> { { 0, 130 }, { 0, 130 } }));

    // Disabled: nothing rendered, even when modulated.
    spy.stretches.clear();
    spy.enabled = false;
    spy.processWithModulation (buffer, midi, gainSteps ({ 1.0, 2.0, 3.0 }), level, -1, 0, nullptr, 0);
    EXPECT_TRUE (spy.stretches.empty());
}

// An effect switched off while it rings and on again later (a panel button
// bound to its `enabled`) holds no sound from before: its lines and feedback
// stood still while it was off and played their old contents as a burst
// into the silence. Switched on again, it runs as before.
TEST (OBEffectChain, EffectsSwitchedOnAgainHoldNoSoundFromBefore)
{
    for (const char* xml : { R"(<effect type="delay" delayTime="0.3" feedback="0.9"/>)",
                             R"(<effect type="reverb" roomSize="0.95" wetLevel="1"/>)",
                             R"(<effect type="chorus" mix="1"/>)",
                             R"(<effect type="phaser" feedback="1"/>)" })
    {
        SCOPED_TRACE (xml);
        const auto tree = juce::ValueTree::fromXml (juce::String ("<effects>") + xml + "</effects>");
        OBEffectChain chain;
        chain.rebuild (OBEffectSetting::createList (tree));
        chain.prepare (48000.0, 480, 2, true);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, 480);

        auto render = [&] (int blocks, bool sound)
        {
            float loudest = 0.0f;
            for (int b = 0; b < blocks; ++b)
            {
                if (sound)
                    obfx::fillSine (buffer, 220.0, 48000.0);
                else
                    buffer.clear();
                chain.process (buffer, midi, nullptr);
                loudest = juce::jmax (loudest, buffer.getMagnitude (0, 0, 480), buffer.getMagnitude (1, 0, 480));
            }
            return loudest;
        };

        render (50, true);
        tree.getChild (0).setProperty (OBIdentifiers::enabled, false, nullptr);
        EXPECT_EQ (render (100, false), 0.0f);
        tree.getChild (0).setProperty (OBIdentifiers::enabled, true, nullptr);
        EXPECT_LT (render (100, false), 1.0e-6f);
        EXPECT_GT (render (50, true), 0.1f);
    }
}

TEST (OBEffectChain, ModulatedGainChangesAtEachStep)
{
    OBEffectChain chain;
    chain.rebuild (makeList ("<effects><effect type=\"gain\" level=\"0dB\"/><effect type=\"gain\" level=\"0dB\"/></effects>"));
    chain.prepare (48000.0, 130, 2, false);

    juce::AudioBuffer<float> buffer (2, 130);
    juce::MidiBuffer midi;
    auto data = gainSteps ({ 0.5, 2.0, 0.0 }, 1);
    data->add (1, obfx::effectRecord (OBModulationTarget::gainLevel, 2.0, 1, OBModulationTarget::multiplyMode));
    data->add (0, obfx::effectRecord (OBModulationTarget::gainLevel, 20.0, 1, OBModulationTarget::addMode));

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, 130);
    chain.process (buffer, midi, data);

    // Step 0: 0.5 + 20, clamped to 8; step 1: 2 × 2; step 2: 0.
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_FLOAT_EQ (buffer.getSample (c, 0), 8.0f);
        EXPECT_FLOAT_EQ (buffer.getSample (c, 63), 8.0f);
        EXPECT_FLOAT_EQ (buffer.getSample (c, 64), 4.0f);
        EXPECT_FLOAT_EQ (buffer.getSample (c, 127), 4.0f);
        EXPECT_FLOAT_EQ (buffer.getSample (c, 128), 0.0f);
        EXPECT_FLOAT_EQ (buffer.getSample (c, 129), 0.0f);
    }

    // A group chain answers to its index or its tags.
    OBEffectChain group;
    const int tags[] = { 7 };
    group.setTarget (3, tags, 1);
    group.rebuild (makeList ("<effects><effect type=\"gain\" level=\"0dB\"/></effects>"));
    group.prepare (48000.0, 64, 2, false);
    auto record = obfx::effectRecord (OBModulationTarget::gainLevel, 0.25);
    record.target.level = OBModulationTarget::groupLevel;
    record.target.index = 9;
    record.target.tags[0] = 7;
    record.target.tagCount = 1;
    auto tagged = std::make_shared<OBModulationData> (1, 1);
    tagged->add (0, record);
    juce::AudioBuffer<float> small (2, 64);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (small.getWritePointer (c), 1.0f, 64);
    group.process (small, midi, tagged);
    EXPECT_FLOAT_EQ (small.getSample (0, 10), 0.25f);
}

TEST (OBEffectProcessorStock, ChainsTakeAndReturnPreparedProcessors)
{
    const auto list = makeList (effects ({ "gain", "lowpass", "Delay" }));
    OBEffectProcessorStock stock;
    stock.prepare (list, 2, 48000.0, 256);
    EXPECT_EQ (stock.getNumSpares (list[0].get()), 2);
    EXPECT_EQ (stock.getNumSpares (list[1].get()), 2);
    EXPECT_EQ (stock.getNumSpares (list[2].get()), 0);

    OBEffectChain a, b, c;
    for (auto* chain : { &a, &b, &c })
        chain->prepare (48000.0, 256, 2, false);

    a.rebuild (list, &stock);
    b.rebuild (list, &stock);
    EXPECT_EQ (stock.getNumSpares (list[0].get()), 0);
    EXPECT_EQ (a.getProcessor (1)->getSampleRate(), 48000.0);
    EXPECT_EQ (a.getProcessor (0)->setting, list[0]);

    // The same settings again: the chain keeps what it has.
    a.rebuild (list, &stock);
    EXPECT_EQ (stock.getNumSpares (list[0].get()), 0);

    // An empty stock: in real time the chain leaves the places empty rather
    // than build processors; offline it builds its own, as without a stock.
    c.rebuild (list, &stock);
    EXPECT_EQ (c.getNumActiveProcessors(), 0);
    EXPECT_EQ (c.getNumPlaces(), 2);
    c.setNonRealtime (true);
    c.rebuild (list, &stock);
    EXPECT_EQ (c.getNumActiveProcessors(), 2);

    // A processor taken from the stock follows its setting.
    list[0]->getTree().setProperty (OBIdentifiers::level, "0", nullptr);
    EXPECT_FLOAT_EQ (dynamic_cast<OBGainProcessor*> (b.getProcessor (0))->level.load(), 1.0f);

    // Dropped processors go back; other settings draw from the stock anew.
    a.rebuild ({}, &stock);
    EXPECT_EQ (stock.getNumSpares (list[0].get()), 1);
    EXPECT_EQ (stock.getNumSpares (list[1].get()), 1);
    const auto other = makeList (effects ({ "highpass" }));
    stock.prepare ({ list[0], list[1], other[0] }, 2, 48000.0, 256);
    b.rebuild (other, &stock);
    EXPECT_EQ (stock.getNumSpares (other[0].get()), 1);
    EXPECT_EQ (stock.getNumSpares (list[0].get()), 2);
    EXPECT_EQ (b.getProcessor (0)->setting, other[0]);

    stock.maintain();
    EXPECT_EQ (stock.getNumSpares (other[0].get()), 2);

    // A stocked setting that changes type gets spares of its new kind.
    list[1]->getTree().setProperty (OBIdentifiers::type, "gain", nullptr);
    EXPECT_EQ (stock.getNumSpares (list[1].get()), 2);
    auto taken = stock.take (list[1]);
    ASSERT_NE (taken, nullptr);
    EXPECT_EQ (taken->getName(), "Gain");

    // A new rate or block size replaces every spare.
    stock.prepare (list, 1, 96000.0, 256);
    EXPECT_EQ (stock.getNumSpares (list[1].get()), 1);
    EXPECT_EQ (stock.getNumSpares (other[0].get()), 0);
}

// How many spares a setting keeps for the notes that can start at once: one
// per note for the small processors, as many as the memory budget affords
// for those with rate-sized lines (shared among them), the fixed count for a
// convolution, and never fewer than the fixed count.
// The host changes the rate on its own thread while the timer tops the stock
// up: what the top-up built for the old rate is not kept as a spare for the
// new one (a chain would prepare it again on the audio thread).
TEST (OBEffectProcessorStock, TopUpDuringARateChangeKeepsNothingForTheOldRate)
{
    const auto list = makeList (effects ({ "delay", "gain" }));
    OBEffectProcessorStock stock;
    stock.prepare (list, 2, 44100.0, 256, 4);

    for (int round = 0; round < 10; ++round)
    {
        std::atomic<bool> done { false };
        std::thread timer ([&]
        {
            while (! done.load())
            {
                for (const auto& s : list)
                    while (stock.take (s) != nullptr) {}
                stock.maintain();
            }
        });
        for (int i = 0; i < 40; ++i)
            stock.prepare (list, 2, i % 2 == 0 ? 96000.0 : 44100.0, i % 2 == 0 ? 512 : 256, 4);
        done = true;
        timer.join();

        int spares = 0;
        for (const auto& s : list)
            while (auto p = stock.take (s))
            {
                ++spares;
                EXPECT_EQ (p->getSampleRate(), stock.getSampleRate());
                EXPECT_EQ (p->getBlockSize(), stock.getBlockSize());
            }
        EXPECT_GT (spares, 0);
        stock.maintain();
    }
}

TEST (OBEffectProcessorStock, SparesFollowTheNotesThatCanStartAtOnce)
{
    const auto list = makeList (effects ({ "gain", "delay", "reverb", "convolution" }));
    const auto delayBytes = (size_t) (2 * (std::ceil (OBDelayProcessor::maximumDelay * 48000.0) + 2) * sizeof (float));
    struct Case { const char* name; int notes; int gain, delay, convolution; };
    const int affordable = (int) (OBEffectsConfig::stockMemoryBudget / delayBytes);
    const Case cases[] = {
        { "no note count: the fixed count", 0,   2,   2,                          2 },
        { "one note: still the fixed count", 1,  2,   2,                          2 },
        { "a chord of 16",                   16, 16,  16,                         2 },
        { "500 notes: delays within budget", 500, 500, juce::jmin (500, affordable), 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OBEffectProcessorStock stock;
        stock.prepare (list, 2, 48000.0, 256, c.notes);
        EXPECT_EQ (stock.getTargetSpares (list[0].get()), c.gain);
        EXPECT_EQ (stock.getNumSpares (list[0].get()), c.gain);
        // The reverb's lines count against the budget too, so the delay
        // affords at most what the budget alone would give it.
        EXPECT_LE (stock.getTargetSpares (list[1].get()), c.delay);
        EXPECT_GE (stock.getTargetSpares (list[1].get()), juce::jmin (c.delay, affordable - 1));
        EXPECT_EQ (stock.getNumSpares (list[1].get()), stock.getTargetSpares (list[1].get()));
        EXPECT_EQ (stock.getTargetSpares (list[3].get()), c.convolution);
    }

    // A second delay shares the budget; a lower note count gives back the
    // spares beyond it at the next top-up.
    const auto two = makeList (effects ({ "delay", "delay", "gain" }));
    OBEffectProcessorStock stock;
    stock.prepare (two, 2, 48000.0, 256, 200);
    EXPECT_EQ (stock.getTargetSpares (two[0].get()), affordable / 2);
    EXPECT_EQ (stock.getTargetSpares (two[2].get()), 200);
    stock.prepare (two, 2, 48000.0, 256, 8);
    EXPECT_EQ (stock.getNumSpares (two[0].get()), 8);
    EXPECT_EQ (stock.getNumSpares (two[2].get()), 8);

    // Taken spares are topped up again, and one handed back beyond the
    // count waits for deletion off the audio thread.
    std::vector<std::unique_ptr<OBModulatableProcessorBase>> taken;
    for (int i = 0; i < 3; ++i)
        taken.push_back (stock.take (two[2]));
    EXPECT_EQ (stock.getNumSpares (two[2].get()), 5);
    stock.maintain();
    EXPECT_EQ (stock.getNumSpares (two[2].get()), 8);
    for (auto& p : taken)
        EXPECT_TRUE (stock.giveBack (p));
    EXPECT_EQ (stock.getNumSpares (two[2].get()), 8);
}
