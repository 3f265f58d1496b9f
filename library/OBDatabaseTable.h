#pragma once

#include "library/OBDatabaseSchema.h"
#include "model/OBValueHelpers.h"
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <variant>

// A value bound to a statement parameter. Every value from outside (names,
// paths, URLs, product ids) reaches SQL this way, never as SQL text.
using OBDatabaseValue = std::variant<std::int64_t, double, std::string>;

// The error raised by a lookup by key that finds no row.
class OBDatabaseNotFound : public std::runtime_error
{
public:
    OBDatabaseNotFound() : std::runtime_error ("Not found") {}
};

inline void bindValues (SQLite::Statement& statement, const std::vector<OBDatabaseValue>& values, int first = 1)
{
    int index = first;
    for (auto& v : values)
    {
        if (auto* i = std::get_if<std::int64_t> (&v))     statement.bind (index, (int64_t) *i);
        else if (auto* d = std::get_if<double> (&v))      statement.bind (index, *d);
        else                                              statement.bind (index, std::get<std::string> (v));
        ++index;
    }
}

// Conversions between the framework's types and column text.
namespace OBDatabaseText
{
    inline std::string from (const juce::String& s)   { return s.toStdString(); }
    inline std::string from (const juce::URL& url)    { return url.toString (false).toStdString(); }
    inline std::string from (const juce::MemoryBlock& block) { return block.toBase64Encoding().toStdString(); }

    inline juce::String string (const SQLite::Column& c)  { return juce::String::fromUTF8 (c.getText()); }
    inline juce::URL url (const SQLite::Column& c)        { return juce::URL (string (c)); }
    inline juce::MemoryBlock block (const SQLite::Column& c) { return decodeBlockText (string (c)); }
}

// Maps a row record to its table: the key field plus one getter/setter pair
// per column. The clauses given to the queries are fixed SQL of the caller
// with "?" placeholders; their values are bound.
template <typename Record>
class OBDatabaseTable
{
public:
    struct Column
    {
        OBDatabaseColumnSchema schema;
        std::function<OBDatabaseValue (const Record&)> get;
        std::function<void (Record&, const SQLite::Column&)> set;
    };

    OBDatabaseTable (std::string tableName, std::string keyName, int Record::* keyMember, std::vector<Column> cols)
        : key (keyMember), columns (std::move (cols))
    {
        schema.name = std::move (tableName);
        schema.key = std::move (keyName);
        for (auto& c : columns)
            schema.columns.push_back (c.schema);

        selectPrefix = "SELECT " + OBDatabaseSchema::quote (schema.key);
        for (auto& c : columns)
            selectPrefix += ", " + OBDatabaseSchema::quote (c.schema.name);
        selectPrefix += " FROM " + OBDatabaseSchema::quote (schema.name) + " ";
    }

    const OBDatabaseTableSchema& getSchema() const { return schema; }
    const std::string& getName() const { return schema.name; }

    std::vector<Record> select (SQLite::Database& db, const std::string& clause = {},
                                const std::vector<OBDatabaseValue>& values = {}) const
    {
        SQLite::Statement query (db, selectPrefix + clause);
        bindValues (query, values);
        std::vector<Record> rows;
        while (query.executeStep())
            rows.push_back (read (query));
        return rows;
    }

    std::optional<Record> selectFirst (SQLite::Database& db, const std::string& clause,
                                       const std::vector<OBDatabaseValue>& values) const
    {
        SQLite::Statement query (db, selectPrefix + clause + " LIMIT 1");
        bindValues (query, values);
        if (query.executeStep())
            return read (query);
        return std::nullopt;
    }

    // The row with that key; throws OBDatabaseNotFound when there is none.
    Record get (SQLite::Database& db, int id) const
    {
        if (auto row = selectFirst (db, "WHERE " + OBDatabaseSchema::quote (schema.key) + " = ?", { (std::int64_t) id }))
            return *row;
        throw OBDatabaseNotFound();
    }

    // Inserts the record; the key is chosen by the database and returned.
    int insert (SQLite::Database& db, const Record& record) const
    {
        std::string names, marks;
        for (auto& c : columns)
        {
            names += (names.empty() ? "" : ", ") + OBDatabaseSchema::quote (c.schema.name);
            marks += marks.empty() ? "?" : ", ?";
        }
        SQLite::Statement insert (db, "INSERT INTO " + OBDatabaseSchema::quote (schema.name)
                                        + " (" + names + ") VALUES (" + marks + ")");
        bindValues (insert, values (record));
        insert.exec();
        return (int) db.getLastInsertRowid();
    }

    // Writes every column of the row with the record's key; false when no
    // row has that key.
    bool update (SQLite::Database& db, const Record& record) const
    {
        std::string sets;
        for (auto& c : columns)
            sets += (sets.empty() ? "" : ", ") + OBDatabaseSchema::quote (c.schema.name) + " = ?";
        SQLite::Statement update (db, "UPDATE " + OBDatabaseSchema::quote (schema.name) + " SET " + sets
                                        + " WHERE " + OBDatabaseSchema::quote (schema.key) + " = ?");
        auto v = values (record);
        v.push_back ((std::int64_t) (record.*key));
        bindValues (update, v);
        return update.exec() > 0;
    }

    // Deletes the rows that the clause selects; returns how many went.
    int removeWhere (SQLite::Database& db, const std::string& clause, const std::vector<OBDatabaseValue>& values) const
    {
        SQLite::Statement remove (db, "DELETE FROM " + OBDatabaseSchema::quote (schema.name) + " " + clause);
        bindValues (remove, values);
        return remove.exec();
    }

    int remove (SQLite::Database& db, int id) const
    {
        return removeWhere (db, "WHERE " + OBDatabaseSchema::quote (schema.key) + " = ?", { (std::int64_t) id });
    }

private:
    Record read (SQLite::Statement& query) const
    {
        Record r;
        r.*key = query.getColumn (0).getInt();
        for (int i = 0; i < (int) columns.size(); ++i)
            columns[(size_t) i].set (r, query.getColumn (i + 1));
        return r;
    }

    std::vector<OBDatabaseValue> values (const Record& record) const
    {
        std::vector<OBDatabaseValue> v;
        v.reserve (columns.size());
        for (auto& c : columns)
            v.push_back (c.get (record));
        return v;
    }

    int Record::* key;
    std::vector<Column> columns;
    OBDatabaseTableSchema schema;
    std::string selectPrefix;
};
