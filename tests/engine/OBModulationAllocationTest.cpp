// Stepping modulators into prepared data allocates nothing.
#include "engine/OBModulationSet.h"
#include "support/OBAllocationCounter.h"

#include <gtest/gtest.h>

using obtest::allocationCount;
using obtest::countingAllocations;

// The counting flag is raised only around the stepping, so building the set and the checks stay
// out of the count. The count is not reset between the two counted stretches, so the last check
// relies on the first having found 0.
TEST (OBModulationSet, ProcessingPreparedDataAllocatesNothing)
{
    const auto element = juce::ValueTree::fromXml (R"(
      <modulators>
        <lfo shape="square" frequency="3"><binding level="group" type="effect" parameter="FX_MIX"/></lfo>
        <envelope attack="0.01" decay="0.1" sustain="0.4">
          <binding level="group" type="amp" parameter="AMP_VOLUME" translation="fixed_value" translationValue="0.5"/>
        </envelope>
        <midiCC number="11"><binding level="instrument" type="amp" parameter="PAN"/></midiCC>
        <mpeTimbre risingSmoothingTime="5"><binding level="group" type="effect" parameter="FX_DRIVE"/></mpeTimbre>
      </modulators>)");
    OBWavetables tables;
    int controllers[128] = {};
    OBModulationSet global (tables, controllers, nullptr);
    global.rebuild (element, 48000.0, OBModulationSet::globalScope);

    std::shared_ptr<OBModulationData> data, merged;
    OBModulationData::prepareHeld (data, 512, global.countBindings());
    // Both merges put the same four records into a step, so it needs room for 8; a full step drops
    // what is added to it.
    OBModulationData::prepareHeld (merged, 512, 2 * global.countBindings());

    countingAllocations = true;
    for (int block = 0; block < 50; ++block)
    {
        controllers[11] = block;
        global.setTimbre (block * 300);
        data->clear();
        // Block lengths alternate between 8 steps (512 / 64) and 3 (130 / 64 rounded up), so the
        // data is reused at both lengths without being prepared again.
        global.process (*data, block % 2 == 0 ? 512 : 130);
        merged->clear();
        merged->mergeFrom (*data);
        merged->mergeFrom (*data);
    }
    countingAllocations = false;

    EXPECT_EQ (allocationCount, 0);
    EXPECT_EQ (merged->getStep (0).size(), 8);

    // A block longer than the data was prepared for grows it (and is counted).
    OBModulationData small (1, global.countBindings());
    countingAllocations = true;
    // 512 samples need 8 steps and small starts with 1, so process has to add the other 7.
    global.process (small, 512);
    countingAllocations = false;
    EXPECT_GT (allocationCount, 0);
    EXPECT_EQ (small.getNumSteps(), 8);
}
