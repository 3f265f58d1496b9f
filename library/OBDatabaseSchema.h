#pragma once

#include <JuceHeader.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <string>
#include <vector>

// The declared shape of one table. Every column is NOT NULL; the key is an
// INTEGER PRIMARY KEY AUTOINCREMENT chosen by the database on insert.
struct OBDatabaseColumnSchema
{
    std::string name;
    std::string type;            // "INTEGER", "TEXT" or "REAL"
    std::string defaultValue;    // SQL literal, used when hasDefault
    bool hasDefault = false;
    bool unique = false;
};

struct OBDatabaseTableSchema
{
    std::string name;
    std::string key;
    std::vector<OBDatabaseColumnSchema> columns;

    std::string createStatement (const std::string& tableName) const;
};

// Brings a table in a file in line with its declared schema, keeping rows:
// - a missing table is created;
// - missing columns that have a default are added in place;
// - any other difference (a missing column without a default, another type,
//   constraint or key, an undeclared NOT NULL column without a default) makes
//   a new table with the declared shape into which every row is copied with
//   its key (a new one where the old key is not a whole number), missing or
//   empty values taking the column's default (or 0 / "").
// Undeclared columns that inserts can leave out are left alone; a rebuilt
// table has none (what they held is gone).
class OBDatabaseSchema
{
public:
    enum class SyncResult { created, alreadyInSync, changedInPlace, rebuiltKeepingRows };

    // Throws SQLite::Exception when the file cannot be read or changed. The
    // caller runs it inside a transaction, so a failure leaves the file as it was.
    // A rebuild names the undeclared columns it left out in `columnsLeftOut`.
    static SyncResult synchronise (SQLite::Database& db, const OBDatabaseTableSchema& table,
                                   std::vector<std::string>* columnsLeftOut = nullptr);

    static juce::String describe (SyncResult result);

    static std::string quote (const std::string& identifier);
};
