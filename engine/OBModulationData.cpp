/*
 * Stores modulation records by step and keeps a list of the distinct targets they address, so a
 * query searches targets rather than records. Everything enters through add, which grows the
 * steps, notes the target and raises usedSteps; the merges go through it too. Clearing sets
 * usedSteps back to 0 but keeps the storage for the next block.
 */
#include "engine/OBModulationData.h"

#include "engine/OBEngineConfig.h"

#include <algorithm>

OBModulationData::OBModulationData (int n, int c)
{
    resize (n, c);
}

void OBModulationData::resize (int n, int c)
{
    if (n < 0 || c < 0)
        return;

    if ((int) steps.size() > n)
        steps.erase (steps.begin() + n, steps.end());

    // A step of another capacity is made anew and loses its records; a step that already fits
    // keeps them.
    if (c != capacity)
        for (auto& step : steps)
            if (step.getCapacity() != c)
                step = OBModulationStep (c);

    while ((int) steps.size() < n)
        steps.emplace_back (c);

    numSteps = n;
    capacity = c;
    // mergeFrom indexes the steps up to usedSteps, so it must not exceed their number.
    usedSteps = std::min (usedSteps, numSteps);

    // Distinct targets can never outnumber the records of one step, so the
    // routing list needs no growth while a block is processed.
    routings.reserve ((size_t) capacity);
}

void OBModulationData::add (int stepIndex, const OBModulationRecord& record)
{
    if (stepIndex < 0)
        return;

    if (stepIndex >= numSteps)
        resize (stepIndex + 1, capacity);

    // A record that the full step refuses leaves no routing behind.
    if (steps[(size_t) stepIndex].add (record))
        noteRouting (record.target);

    // One past the highest step addressed: a first record at step 3 gives 4, with the empty steps
    // before it counted.
    usedSteps = std::max (usedSteps, stepIndex + 1);
}

void OBModulationData::noteRouting (const OBModulationTarget& target)
{
    for (const auto& r : routings)
        if (r.sameAs (target))
            return;
    routings.push_back (target);
}

void OBModulationData::clear() noexcept
{
    usedSteps = 0;
    routings.clear();
    for (auto& step : steps)
        step.clear();
}

void OBModulationData::clearAndResetRecords() noexcept
{
    usedSteps = 0;
    routings.clear();
    for (auto& step : steps)
        step.resetRecords();
}

void OBModulationData::mergeFrom (const OBModulationData& other)
{
    for (int i = 0; i < other.usedSteps; ++i)
        for (const auto& record : other.steps[(size_t) i])
            add (i, record);
}

void OBModulationData::mergeFrom (const OBModulationData& other, int firstSample, int numSamples)
{
    const int first = std::max (0, firstSample);
    for (int k = 0; k < OBEngineConfig::stepsForBlock (numSamples); ++k)
    {
        // With 64-sample steps and a stretch starting at sample 100, steps 0 and 1 take the
        // other's steps 100 / 64 = 1 and 164 / 64 = 2.
        const int from = (first + k * OBEngineConfig::modulationStepSize) / OBEngineConfig::modulationStepSize;
        // The source step only rises with k, so nothing further on can match.
        if (from >= other.usedSteps)
            break;
        for (const auto& record : other.steps[(size_t) from])
            add (k, record);
    }
}

void OBModulationData::prepareHeld (std::shared_ptr<OBModulationData>& holder, int blockSize, int capacity)
{
    const int steps = OBEngineConfig::stepsForBlock (blockSize);
    // Clearing in place affects everyone who shares the data, while a replacement leaves the old
    // data to its other holders.
    if (holder != nullptr && holder->getNumSteps() == steps && holder->getCapacity() == capacity)
        holder->clearAndResetRecords();
    else
        holder = std::make_shared<OBModulationData> (steps, capacity);
}

bool findModulationRouting (const OBModulationData& data, int kind, int level, int parameter,
                            int index, int position, const int* tagList, int numTags) noexcept
{
    if (! data.hasRecords())
        return false;

    for (const auto& target : data.getRoutings())
        if (target.matches (kind, level, parameter, index, position, tagList, numTags))
            return true;
    return false;
}
