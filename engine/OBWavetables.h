#pragma once

#include "engine/OBEngineConfig.h"

#include <array>
#include <vector>

// The oscillator tables shared by every modulator of one sampler: a sine
// table and two sets of band-limited-by-size tables (saw and square). Every
// table carries one guard point after its last, equal to its first, so
// interpolation between the last point and the wrap needs no test.
// Built once and read-only afterwards, so any thread may read them.
class OBWavetables
{
public:
    // One table: size + 1 values, of which the last is the guard.
    using Table = std::vector<float>;
    using TableSet = std::array<Table, OBEngineConfig::numWavetableLevels>;

    OBWavetables();

    const Table& getSineTable() const noexcept   { return sine; }
    const TableSet& getSawTables() const noexcept    { return saw; }
    const TableSet& getSquareTables() const noexcept { return square; }

    // The sine table entry nearest to x (radians), without interpolation.
    float fastSine (float x) const noexcept;

private:
    Table sine;
    TableSet saw, square;
};
