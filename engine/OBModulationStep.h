#pragma once

#include "engine/OBModulationRecord.h"

#include <vector>

// The records of one 64-sample step, in a fixed array sized when the data
// is prepared; records beyond its capacity are dropped.
class OBModulationStep
{
public:
    explicit OBModulationStep (int capacity = 0) : records ((size_t) (capacity > 0 ? capacity : 0)) {}

    int getCapacity() const noexcept { return (int) records.size(); }
    int size() const noexcept        { return count; }
    const OBModulationRecord& operator[] (int i) const noexcept { return records[(size_t) i]; }
    const OBModulationRecord* begin() const noexcept { return records.data(); }
    const OBModulationRecord* end() const noexcept   { return records.data() + count; }

    bool add (const OBModulationRecord& record) noexcept
    {
        if (count >= (int) records.size())
            return false;
        records[(size_t) count++] = record;
        return true;
    }

    void clear() noexcept { count = 0; }

    void resetRecords() noexcept
    {
        count = 0;
        for (auto& r : records)
            r = OBModulationRecord();
    }

private:
    std::vector<OBModulationRecord> records;
    int count = 0;
};
