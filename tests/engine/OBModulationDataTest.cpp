/*
 * Checks the storage that modulators write into: a row of steps, each holding records up to a
 * fixed capacity, plus a list of the distinct targets written so far. Records enter through add or
 * mergeFrom, clear empties the steps but keeps their storage, and prepareHeld decides whether a
 * held object can be reused for a block length given in samples. The last test covers the rule
 * that decides whether a record's target answers a query, which needs no storage at all.
 */
#include "engine/OBModulationData.h"

#include <gtest/gtest.h>

namespace
{
    // Builds a group-level effect record, so tests differ only in what they pass. An index or
    // position left at -1 means none was given. Tags are appended through tagCount, so the list
    // must fit the target's tag array.
    OBModulationRecord record (int parameter, double value, int index = -1, int position = -1,
                               std::initializer_list<int> tags = {})
    {
        OBModulationRecord r;
        r.target.kind = OBModulationTarget::effectKind;
        r.target.level = OBModulationTarget::groupLevel;
        r.target.parameter = parameter;
        r.target.index = index;
        r.target.position = position;
        for (int t : tags)
            r.target.tags[(size_t) r.target.tagCount++] = t;
        r.value = value;
        return r;
    }
}

TEST (OBModulationData, StepsCapacityAndRoutings)
{
    OBModulationData data (2, 2);
    EXPECT_FALSE (data.hasRecords());

    data.add (0, record (31, 0.1));
    data.add (0, record (31, 0.2)); // same target: one routing
    data.add (0, record (24, 0.3)); // full step: dropped
    EXPECT_EQ (data.getStep (0).size(), 2);
    // Still one routing: the dropped record for parameter 24 leaves no trace here either.
    EXPECT_EQ (data.getRoutings().size(), 1u);
    EXPECT_EQ (data.getUsedSteps(), 1);

    data.add (3, record (24, 0.4)); // grows to four steps
    EXPECT_EQ (data.getNumSteps(), 4);
    // Used steps run up to the highest step written, so a record in step 3 gives 4 although steps
    // 1 and 2 are empty.
    EXPECT_EQ (data.getUsedSteps(), 4);
    EXPECT_EQ (data.getStep (3).getCapacity(), 2);
    EXPECT_EQ (data.getRoutings().size(), 2u);

    // A negative step is ignored, neither stored nor counted.
    data.add (-1, record (24, 0.5));
    EXPECT_EQ (data.getUsedSteps(), 4);

    data.clear();
    EXPECT_FALSE (data.hasRecords());
    EXPECT_EQ (data.getStep (0).size(), 0);
    EXPECT_EQ (data.getNumSteps(), 4);
    EXPECT_FALSE (findModulationRouting (data, OBModulationTarget::effectKind, OBModulationTarget::groupLevel,
                                         31, -1, -1, nullptr, 0));

    OBModulationData empty (-1, 4);
    EXPECT_EQ (empty.getNumSteps(), 0);
}

TEST (OBModulationData, ResizeAndMerge)
{
    OBModulationData global (3, 1);
    global.add (0, record (31, 1.0));
    global.add (2, record (31, 3.0));

    OBModulationData voice (3, 3);
    voice.add (0, record (24, 5.0));
    // Merging appends step by step: step 0 holds the voice's record, then the global one, while
    // step 2 had none, so the global 3.0 lands at index 0.
    voice.mergeFrom (global);
    EXPECT_EQ (voice.getStep (0).size(), 2);
    EXPECT_EQ (voice.getStep (1).size(), 0);
    EXPECT_DOUBLE_EQ (voice.getStep (2)[0].value, 3.0);
    EXPECT_EQ (voice.getUsedSteps(), 3);

    voice.resize (2, 5);
    EXPECT_EQ (voice.getNumSteps(), 2);
    EXPECT_EQ (voice.getStep (0).getCapacity(), 5);
    EXPECT_EQ (voice.getStep (0).size(), 0); // a new capacity loses the records

    std::shared_ptr<OBModulationData> held;
    // Starts from a null pointer, so this call creates the object; 130 samples round up to 3 steps
    // of 64.
    OBModulationData::prepareHeld (held, 130, 4);
    ASSERT_NE (held, nullptr);
    EXPECT_EQ (held->getNumSteps(), 3);
    auto* before = held.get();
    held->add (0, record (31, 1.0));
    OBModulationData::prepareHeld (held, 150, 4); // same size: cleared and kept
    EXPECT_EQ (held.get(), before);
    EXPECT_FALSE (held->hasRecords());
    // Reads a slot beyond size() but within the capacity of 4: the earlier parameter 31 must be
    // gone, not merely uncounted.
    EXPECT_EQ (held->getStep (0)[0].target.parameter, 0);
    OBModulationData::prepareHeld (held, 256, 4); // four steps: replaced
    EXPECT_EQ (held->getNumSteps(), 4);
}

// Kind, level and parameter must agree. A query index or position of -1 accepts any value, and one
// shared tag replaces the index comparison. Each row gives the record first, then the query.
TEST (OBModulationTarget, MatchingRule)
{
    const int shared[] = { 7, 9 };
    const int other[] = { 1 };
    struct Case { OBModulationRecord r; int parameter, index, position; const int* tags; int numTags; bool expected; };
    const Case cases[] = {
        { record (31, 0, 2, 1),       31, 2, 1,   nullptr, 0, true },
        { record (31, 0, 2, 1),       24, 2, 1,   nullptr, 0, false }, // parameter differs
        { record (31, 0, 2, 1),       31, 3, 1,   nullptr, 0, false }, // index differs
        { record (31, 0, 2, 1),       31, -1, 1,  nullptr, 0, true },  // no index asked
        { record (31, 0, 2, 1),       31, 2, -1,  nullptr, 0, true },  // any position
        { record (31, 0, 2, 1),       31, 2, 0,   nullptr, 0, false }, // position differs
        { record (31, 0, 2, -1, { 9 }), 31, 5, -1, shared, 2, true },  // shared tag: index not compared
        { record (31, 0, 2, -1, { 9 }), 31, 5, -1, other, 1, false },  // no shared tag: index compared
        { record (31, 0, 5, -1, { 9 }), 31, 5, -1, other, 1, true },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        EXPECT_EQ (c.r.target.matches (OBModulationTarget::effectKind, OBModulationTarget::groupLevel,
                                       c.parameter, c.index, c.position, c.tags, c.numTags),
                   c.expected) << "case " << i;
    }

    EXPECT_FALSE (record (31, 0).target.matches (OBModulationTarget::ampKind, OBModulationTarget::groupLevel,
                                                 31, -1, -1, nullptr, 0));
}
