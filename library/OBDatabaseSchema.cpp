#include "library/OBDatabaseSchema.h"

namespace
{
    // One column as the file has it, the counterpart of OBDatabaseColumnSchema. Its default is
    // already normalised, so only the declared side still needs that when the two are compared.
    struct ExistingColumn
    {
        std::string name, type;
        bool notNull = false, hasDefault = false, isKey = false, unique = false;
        std::string defaultValue;
    };

    // Column names and types compare through this because SQLite ignores ASCII case in both:
    // "Name" and "name" are one column.
    std::string lower (std::string s)
    {
        // A to Z only: std::tolower follows the locale, and a Turkish one
        // leaves "I" as it is, so every column of type "INTEGER" would look
        // changed and every table be rebuilt at each start.
        for (auto& c : s)
            if (c >= 'A' && c <= 'Z')
                c = (char) (c - 'A' + 'a');
        return s;
    }

    // Default expressions compare without surrounding brackets and blanks:
    // "(0)" and "0" are the same default.
    std::string normaliseDefault (std::string s)
    {
        auto trim = [] (std::string& t)
        {
            while (! t.empty() && std::isspace ((unsigned char) t.front())) t.erase (t.begin());
            while (! t.empty() && std::isspace ((unsigned char) t.back()))  t.pop_back();
        };
        trim (s);
        // Each pass strips one pair, so "((0))" becomes "(0)" and then "0"; trimming again handles
        // "( 0 )". The size check also keeps front() off an empty string, as after "()".
        while (s.size() >= 2 && s.front() == '(' && s.back() == ')')
        {
            s = s.substr (1, s.size() - 2);
            trim (s);
        }
        return s;
    }

    // SQL text for a value the old row lacks. Declared columns are NOT NULL, so something must
    // stand there: the default if declared, else an empty string for TEXT and 0 for INTEGER or
    // REAL.
    std::string fallbackValue (const OBDatabaseColumnSchema& column)
    {
        if (column.hasDefault)
            return column.defaultValue;
        return lower (column.type) == "text" ? "''" : "0";
    }

    std::vector<ExistingColumn> readColumns (SQLite::Database& db, const std::string& table)
    {
        std::vector<ExistingColumn> result;
        SQLite::Statement info (db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
        info.bind (1, table);
        while (info.executeStep())
        {
            ExistingColumn c;
            c.name = info.getColumn (0).getString();
            c.type = info.getColumn (1).getString();
            c.notNull = info.getColumn (2).getInt() != 0;
            // Kept as its own flag because a NULL default reads as an empty string below, which
            // alone would not tell "no default" from an empty one.
            c.hasDefault = ! info.getColumn (3).isNull();
            c.defaultValue = normaliseDefault (info.getColumn (3).getString());
            // pk is the column's position in the primary key, counted from 1, and 0 outside it, so
            // each member of a composite key counts as key.
            c.isKey = info.getColumn (4).getInt() != 0;
            result.push_back (c);
        }

        // Single-column UNIQUE constraints.
        SQLite::Statement indexes (db, "SELECT name FROM pragma_index_list(?) WHERE \"unique\" = 1 AND origin = 'u'");
        // Origin 'u' means a UNIQUE constraint in the table's definition. Indexes from CREATE
        // UNIQUE INDEX or the primary key have other origins and do not mark a column unique.
        indexes.bind (1, table);
        while (indexes.executeStep())
        {
            const auto indexName = indexes.getColumn (0).getString();
            SQLite::Statement columns (db, "SELECT name FROM pragma_index_info(?)");
            columns.bind (1, indexName);
            std::vector<std::string> names;
            while (columns.executeStep())
                names.push_back (columns.getColumn (0).getString());
            // UNIQUE (a, b) yields two names and marks neither column, as each may repeat on its
            // own.
            if (names.size() == 1)
                for (auto& c : result)
                    if (lower (c.name) == lower (names.front()))
                        c.unique = true;
        }
        return result;
    }

    // The result points into the given vector, so it holds only while that vector is alive and
    // unchanged; nullptr means no such column.
    const ExistingColumn* findColumn (const std::vector<ExistingColumn>& columns, const std::string& name)
    {
        for (auto& c : columns)
            if (lower (c.name) == lower (name))
                return &c;
        return nullptr;
    }

    bool tableExists (SQLite::Database& db, const std::string& table)
    {
        SQLite::Statement query (db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
        query.bind (1, table);
        // count(*) gives one row even when nothing matches, so the step's result needs no check.
        query.executeStep();
        return query.getColumn (0).getInt() > 0;
    }

    // Keeps the legacy mode on for its own lifetime, so the mode also ends when the rename throws.
    struct LegacyRename
    {
        explicit LegacyRename (SQLite::Database& database) : db (database)  { db.exec ("PRAGMA legacy_alter_table = ON"); }
        ~LegacyRename()
        {
            // An exception leaving a destructor would end the program, so a failure here is
            // swallowed.
            try { db.exec ("PRAGMA legacy_alter_table = OFF"); }
            catch (...) {}
        }

        SQLite::Database& db;
    };

    // The copy must come before the drop, and the drop before the rename, which needs the name
    // free. A failure in between is undone only by the caller's transaction.
    void rebuildKeepingRows (SQLite::Database& db, const OBDatabaseTableSchema& table,
                             const std::vector<ExistingColumn>& existing)
    {
        const auto q = OBDatabaseSchema::quote;
        const auto newName = table.name + "_ob_sync";

        std::string targetColumns, sourceValues;
        auto add = [&] (const std::string& target, const std::string& value)
        {
            if (! targetColumns.empty()) { targetColumns += ", "; sourceValues += ", "; }
            targetColumns += q (target);
            sourceValues += value;
        };

        // The key column takes whole numbers only: a key of another version
        // that is not one (a text key, say) is left to the database to choose,
        // as for a new row, instead of failing the whole copy. The rows that
        // keep their keys go first, so that no chosen key takes one of theirs.
        std::string keptKeysFirst;
        // When the old table has no such key, the key column stays out of the insert and each row
        // is given a new key.
        if (auto* key = findColumn (existing, table.key); key != nullptr && key->isKey)
        {
            const auto oldKey = q (key->name);
            // A text key '12' casts to 12 and back to '12', so it is kept. 'abc' casts to 0 and
            // '007' to 7; neither reads back the same, so CASE yields NULL and SQLite chooses a
            // key.
            const auto keptKey = "CASE WHEN CAST(CAST(" + oldKey + " AS INTEGER) AS TEXT) = CAST(" + oldKey
                                 + " AS TEXT) THEN CAST(" + oldKey + " AS INTEGER) END";
            add (table.key, keptKey);
            // IS NULL is 0 for kept keys and 1 for the rest, so kept keys sort first. Otherwise
            // 'abc', copied first, could be given key 1, and the row that really had key 1 would
            // be ignored.
            keptKeysFirst = " ORDER BY (" + keptKey + ") IS NULL";
        }

        for (auto& column : table.columns)
        {
            // The old column may have allowed NULL, which the new one refuses, hence COALESCE.
            if (auto* old = findColumn (existing, column.name))
                add (column.name, "COALESCE(" + q (old->name) + ", " + fallbackValue (column) + ")");
            else
                add (column.name, fallbackValue (column));
        }

        // A leftover table of this name would make the CREATE fail.
        db.exec ("DROP TABLE IF EXISTS " + q (newName));
        db.exec (table.createStatement (newName));
        // OR IGNORE skips a row that breaks a constraint instead of ending the copy: of two rows
        // with the same value in a unique column, the first copied stays.
        db.exec ("INSERT OR IGNORE INTO " + q (newName) + " (" + targetColumns + ") SELECT "
                 + sourceValues + " FROM " + q (table.name) + keptKeysFirst);
        db.exec ("DROP TABLE " + q (table.name));

        // Views and triggers of another version may name the table: between
        // the drop and the rename they name a missing one, and a rename that
        // checks the whole schema refuses to run. The legacy rename looks at
        // the renamed table alone; they name the right table again after it.
        LegacyRename legacy (db);
        db.exec ("ALTER TABLE " + q (newName) + " RENAME TO " + q (table.name));
    }
}

std::string OBDatabaseSchema::quote (const std::string& identifier)
{
    // Identifiers come from the declared schema only; quoting keeps names
    // such as "version" or "name" from reading as keywords.
    return "\"" + identifier + "\"";
}

// The name is a parameter so that a rebuild can create the same shape under its temporary name. A
// flag column comes out as "is_favorite" INTEGER NOT NULL DEFAULT (0).
std::string OBDatabaseTableSchema::createStatement (const std::string& tableName) const
{
    std::string sql = "CREATE TABLE " + OBDatabaseSchema::quote (tableName) + " ("
                      + OBDatabaseSchema::quote (key) + " INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL";
    for (auto& c : columns)
    {
        sql += ", " + OBDatabaseSchema::quote (c.name) + " " + c.type;
        if (c.unique)
            sql += " UNIQUE";
        sql += " NOT NULL";
        if (c.hasDefault)
            sql += " DEFAULT (" + c.defaultValue + ")";
    }
    return sql + ")";
}

OBDatabaseSchema::SyncResult OBDatabaseSchema::synchronise (SQLite::Database& db, const OBDatabaseTableSchema& table,
                                                          std::vector<std::string>* columnsLeftOut)
{
    if (! tableExists (db, table.name))
    {
        db.exec (table.createStatement (table.name));
        return SyncResult::created;
    }

    const auto existing = readColumns (db, table.name);
    bool rebuild = false;
    std::vector<const OBDatabaseColumnSchema*> toAdd;

    auto* key = findColumn (existing, table.key);
    // SQLite numbers new rows itself only for a primary key typed exactly INTEGER; one typed INT
    // would not do, so it counts as different.
    if (key == nullptr || ! key->isKey || lower (key->type) != "integer")
        rebuild = true;

    for (auto& column : table.columns)
    {
        auto* old = findColumn (existing, column.name);
        if (old == nullptr)
        {
            // ALTER TABLE cannot add a UNIQUE column, and a NOT NULL one needs a default to fill
            // the rows already there.
            if (column.hasDefault && ! column.unique)
                toAdd.push_back (&column);
            else
                rebuild = true;
            continue;
        }

        const bool sameDefault = old->hasDefault == column.hasDefault
                                   && (! column.hasDefault || old->defaultValue == normaliseDefault (column.defaultValue));
        if (lower (old->type) != lower (column.type) || ! old->notNull || old->isKey
            || ! sameDefault || old->unique != column.unique)
            rebuild = true;
    }

    std::vector<std::string> undeclared;
    for (auto& old : existing)
    {
        const bool declared = lower (old.name) == lower (table.key)
                               || std::any_of (table.columns.begin(), table.columns.end(),
                                               [&] (auto& c) { return lower (c.name) == lower (old.name); });
        if (declared)
            continue;
        // Collected in any case, but reported only after a rebuild, because otherwise these
        // columns stay in the table.
        undeclared.push_back (old.name);
        // An insert that leaves out a NOT NULL column without a default is refused, so such a
        // column cannot stay.
        if (old.isKey || (old.notNull && ! old.hasDefault))
            rebuild = true;
    }

    if (rebuild)
    {
        // The columns in toAdd need no step of their own here: the new table is created with all
        // declared columns.
        rebuildKeepingRows (db, table, existing);
        if (columnsLeftOut != nullptr)
            *columnsLeftOut = undeclared;
        return SyncResult::rebuiltKeepingRows;
    }

    if (toAdd.empty())
        return SyncResult::alreadyInSync;

    for (auto* column : toAdd)
        db.exec ("ALTER TABLE " + quote (table.name) + " ADD COLUMN " + quote (column->name) + " "
                 + column->type + " NOT NULL DEFAULT (" + column->defaultValue + ")");
    return SyncResult::changedInPlace;
}

juce::String OBDatabaseSchema::describe (SyncResult result)
{
    switch (result)
    {
        case SyncResult::created:             return "created";
        case SyncResult::alreadyInSync:       return "already in sync";
        case SyncResult::changedInPlace:      return "changed in place";
        case SyncResult::rebuiltKeepingRows:  return "rebuilt, rows kept";
    }
    return {};
}
