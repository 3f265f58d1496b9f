#pragma once

#include "engine/OBModulationStep.h"

#include <memory>
#include <vector>

// The modulation records of one block for one scope, step by step, and the
// distinct targets they address. Held by shared reference: the sampler
// holds the global data, every voice its own.
class OBModulationData
{
public:
    // numSteps steps of capacity records each; empty for a negative argument.
    OBModulationData (int numSteps, int capacity);

    void resize (int numSteps, int capacity);

    // Appends a record to a step (growing the step list when the index lies
    // past it; dropped when the step is full) and notes its target.
    void add (int stepIndex, const OBModulationRecord& record);

    // Forgets the records of the block; the storage stays.
    void clear() noexcept;
    // As clear, and every record back to the default target.
    void clearAndResetRecords() noexcept;

    // Adds every record of the other data, step by step.
    void mergeFrom (const OBModulationData& other);
    // Adds the other data's records for a stretch of its block that starts
    // firstSample samples in: step k of this data takes the other's step in
    // effect at the stretch's sample 64 k, so a voice rendering part of a
    // block hears the block's modulation at that part's own time.
    void mergeFrom (const OBModulationData& other, int firstSample, int numSamples);

    bool hasRecords() const noexcept  { return usedSteps > 0; }
    int getUsedSteps() const noexcept { return usedSteps; }
    int getNumSteps() const noexcept  { return numSteps; }
    int getCapacity() const noexcept  { return capacity; }
    const OBModulationStep& getStep (int i) const noexcept { return steps[(size_t) i]; }
    const std::vector<OBModulationTarget>& getRoutings() const noexcept { return routings; }

    // Keeps a holder's data fit for a block size and a record capacity:
    // data of the right size is cleared and kept, otherwise replaced.
    static void prepareHeld (std::shared_ptr<OBModulationData>& holder, int blockSize, int capacity);

private:
    void noteRouting (const OBModulationTarget& target);

    std::vector<OBModulationStep> steps;
    std::vector<OBModulationTarget> routings;
    int numSteps = 0;
    int usedSteps = 0;
    int capacity = 0;
};

// Whether any target of the block's data answers the query (see
// OBModulationTarget::matches); false when the block holds no records.
bool findModulationRouting (const OBModulationData& data, int kind, int level, int parameter,
                            int index, int position, const int* tagList, int numTags) noexcept;
