#pragma once

#include "library/OBDatabaseTable.h"
#include "library/OBDatabaseSampleLibrary.h"
#include "library/OBDatabasePreset.h"
#include "library/OBDatabaseProduct.h"
#include "library/OBDatabaseSearchIndexFile.h"
#include "library/OBDatabaseSetting.h"
#include "library/OBDatabaseTempDirectory.h"
#include "library/DBDatabaseSchemaVersion.h"
#include <map>

// The open database file and the mapping of its seven tables.
//
// The file is opened in WAL mode with a busy time-out, so that several
// instruments and the standalone program can share it: a connection that
// meets another one's write waits for it instead of failing at once.
// Not thread-safe: the owner serialises every use (the database's storage lock).
class OBDatabaseStorage
{
public:
    static constexpr int busyTimeOutMilliseconds = 5000;

    // Opens (creating when missing) the file. Throws SQLite::Exception when
    // it cannot be opened or is not a database.
    explicit OBDatabaseStorage (const juce::File& file, int busyTimeOut = busyTimeOutMilliseconds);

    // Brings every table in line with the declared schema, keeping rows, and
    // gives the looked-up columns their indexes. Returns each table's result
    // in declaration order; `columnsLeftOut` gets, per rebuilt table, the
    // columns of another version that the rebuild left out.
    std::vector<std::pair<std::string, OBDatabaseSchema::SyncResult>>
        synchronise (std::map<std::string, std::vector<std::string>>* columnsLeftOut = nullptr);

    SQLite::Database& getDatabase() { return db; }

    OBDatabaseTable<DBDatabaseSchemaVersion> schemaVersions;
    OBDatabaseTable<OBDatabaseSampleLibrary> sampleLibraries;
    OBDatabaseTable<OBDatabasePreset> presets;
    OBDatabaseTable<OBDatabaseProduct> products;
    OBDatabaseTable<OBDatabaseTempDirectory> tempDirectories;
    OBDatabaseTable<OBDatabaseSearchIndexFile> searchIndex;
    OBDatabaseTable<OBDatabaseSetting> settings;

private:
    SQLite::Database db;
};
