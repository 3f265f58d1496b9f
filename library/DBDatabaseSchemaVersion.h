#pragma once

// One row of "schema_version". The table is kept in every file; no row is
// written yet.
struct DBDatabaseSchemaVersion
{
    int id = -1;
    int version = 0;
};
