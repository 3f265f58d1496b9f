/*
 * Ties the record types to their tables and opens the file that holds them. Each column maker
 * pairs a column's declared schema with two lambdas, one turning a record's field into an SQL
 * value and one filling the field from a result column. The constructor lists these columns per
 * table and opens the connection, but creates no table. That is left to synchronise, which must
 * therefore run before the tables can be relied on; it passes each schema to OBDatabaseSchema and
 * then adds the lookup indexes.
 */
#include "library/OBDatabaseStorage.h"

namespace
{
    using V = OBDatabaseValue;

    // A null defaultValue means no default, which decides how a file lacking the column is
    // treated: with a default and no UNIQUE it is added in place, otherwise the whole table is
    // rebuilt.
    OBDatabaseColumnSchema column (const char* name, const char* type, const char* defaultValue = nullptr, bool unique = false)
    {
        OBDatabaseColumnSchema c;
        c.name = name;
        c.type = type;
        c.hasDefault = defaultValue != nullptr;
        c.defaultValue = defaultValue != nullptr ? defaultValue : "";
        c.unique = unique;
        return c;
    }

    // Column makers for the field types the records use.
    template <typename R>
    typename OBDatabaseTable<R>::Column text (const char* name, juce::String R::* f)
    {
        // The lambdas hold the member pointer by value, so the column can outlive this call and
        // serve any record of type R.
        return { column (name, "TEXT"), [f] (const R& r) { return V (OBDatabaseText::from (r.*f)); },
                 [f] (R& r, const SQLite::Column& c) { r.*f = OBDatabaseText::string (c); } };
    }

    // Chosen over the juce::String overload by the type of the member pointer; the text needs no
    // conversion on the way in or out.
    template <typename R>
    typename OBDatabaseTable<R>::Column text (const char* name, std::string R::* f)
    {
        return { column (name, "TEXT"), [f] (const R& r) { return V (r.*f); },
                 [f] (R& r, const SQLite::Column& c) { r.*f = c.getString(); } };
    }

    template <typename R>
    typename OBDatabaseTable<R>::Column url (const char* name, juce::URL R::* f)
    {
        return { column (name, "TEXT"), [f] (const R& r) { return V (OBDatabaseText::from (r.*f)); },
                 [f] (R& r, const SQLite::Column& c) { r.*f = OBDatabaseText::url (c); } };
    }

    // Versions are stored as text, so SQL would order them by character, with "10.0" before "9.0".
    // Compare them as OBVersionNumber, not in a query.
    template <typename R>
    typename OBDatabaseTable<R>::Column version (const char* name, OBVersionNumber R::* f)
    {
        return { column (name, "TEXT"), [f] (const R& r) { return V ((r.*f).toString().toStdString()); },
                 [f] (R& r, const SQLite::Column& c) { r.*f = OBVersionNumber (OBDatabaseText::string (c)); } };
    }

    // The block is held as text rather than as a BLOB, so the two OBDatabaseText calls must stay
    // inverses of each other.
    template <typename R>
    typename OBDatabaseTable<R>::Column block (const char* name, juce::MemoryBlock R::* f)
    {
        return { column (name, "TEXT"), [f] (const R& r) { return V (OBDatabaseText::from (r.*f)); },
                 [f] (R& r, const SQLite::Column& c) { r.*f = OBDatabaseText::block (c); } };
    }

    // Values travel as 64 bits whatever the field's type, and reading casts back to that type.
    // Release dates need the width: 1000000000000 milliseconds, a date in 2001, is far beyond the
    // 2147483647 a 32-bit int holds.
    template <typename R, typename Int>
    typename OBDatabaseTable<R>::Column integer (const char* name, Int R::* f, const char* defaultValue = nullptr, bool unique = false)
    {
        return { column (name, "INTEGER", defaultValue, unique), [f] (const R& r) { return V ((std::int64_t) (r.*f)); },
                 [f] (R& r, const SQLite::Column& c) { r.*f = (Int) c.getInt64(); } };
    }

    // Writes 1 or 0 but reads any non-zero number as true. The default of 0 lets a flag be added
    // in place to a table that lacks it.
    template <typename R>
    typename OBDatabaseTable<R>::Column flag (const char* name, bool R::* f)
    {
        return { column (name, "INTEGER", "0"), [f] (const R& r) { return V ((std::int64_t) ((r.*f) ? 1 : 0)); },
                 [f] (R& r, const SQLite::Column& c) { r.*f = c.getInt64() != 0; } };
    }

    // A double holds each float value exactly, so a price reads back as it was written.
    template <typename R>
    typename OBDatabaseTable<R>::Column real (const char* name, float R::* f)
    {
        return { column (name, "REAL"), [f] (const R& r) { return V ((double) (r.*f)); },
                 [f] (R& r, const SQLite::Column& c) { r.*f = (float) c.getDouble(); } };
    }

    using SL = OBDatabaseSampleLibrary;
    using PR = OBDatabasePreset;
    using PD = OBDatabaseProduct;
    using TD = OBDatabaseTempDirectory;
    using SI = OBDatabaseSearchIndexFile;
    using ST = OBDatabaseSetting;
    using SV = DBDatabaseSchemaVersion;
}

// Members are built in the order the class declares them, so the table mappings come first and the
// connection last; the mappings are given no connection here. The names and defaults listed are
// the declared shape that files are compared with, so changing one alters existing tables at the
// next synchronise. The "-1" for sample_library_id matches the record's own initial value.
OBDatabaseStorage::OBDatabaseStorage (const juce::File& file, int busyTimeOut)
    : schemaVersions ("schema_version", "id", &SV::id, { integer ("version", &SV::version) }),
      sampleLibraries ("sample_libraries", "sample_library_id", &SL::id,
                       { text ("name", &SL::name), url ("file_url", &SL::fileUrl), text ("product_id", &SL::productId),
                         url ("cover_art_url", &SL::coverArtUrl), block ("apple_bookmark", &SL::appleBookmark),
                         flag ("is_favorite", &SL::isFavorite), version ("version", &SL::version) }),
      presets ("presets", "preset_id", &PR::id,
               { integer ("sample_library_id", &PR::sampleLibraryId, "-1"), text ("name", &PR::name),
                 url ("file_url", &PR::fileUrl), text ("product_id", &PR::productId),
                 url ("cover_art_url", &PR::coverArtUrl), block ("apple_bookmark", &PR::appleBookmark),
                 flag ("is_favorite", &PR::isFavorite) }),
      products ("products", "id", &PD::id,
                { integer ("product_id", &PD::productId, nullptr, true), text ("name", &PD::name),
                  text ("short_description", &PD::shortDescription), text ("long_description", &PD::longDescription),
                  url ("cover_art_url", &PD::coverArtUrl), real ("price", &PD::price),
                  text ("publisher_name", &PD::publisherName), integer ("publisher_id", &PD::publisherId),
                  integer ("release_date", &PD::releaseDate), url ("online_url", &PD::onlineUrl),
                  version ("latest_version", &PD::latestVersion), version ("downloaded_version", &PD::downloadedVersion),
                  flag ("for_patrons_only", &PD::forPatronsOnly) }),
      tempDirectories ("temp_directories", "temp_directory_id", &TD::id,
                       { text ("path", &TD::path), integer ("created_at", &TD::createdAt) }),
      searchIndex ("search_index", "id", &SI::id,
                   { integer ("search_index", &SI::searchIndex, "0"), text ("path", &SI::path),
                     text ("name", &SI::name), integer ("is_preset", &SI::isPreset, "0") }),
      settings ("settings", "id", &ST::id, { text ("name", &ST::name), text ("value", &ST::value) }),
      db (file.getFullPathName().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, busyTimeOut)
{
    // Reading the journal mode is the first access to the file: a file that
    // is not a database fails here.
    db.exec ("PRAGMA journal_mode = WAL");
    // With WAL, NORMAL syncs at checkpoints rather than at each commit: a power cut may lose the
    // latest commits but does not corrupt the file. Unlike the journal mode, this setting is not
    // stored in the file, so each connection sets it.
    db.exec ("PRAGMA synchronous = NORMAL");
}

// Starts no transaction itself, so the caller's must surround the whole call if a failure at one
// table is to undo the changes to those before it. The indexes come last because they need the
// tables and columns to exist.
std::vector<std::pair<std::string, OBDatabaseSchema::SyncResult>>
    OBDatabaseStorage::synchronise (std::map<std::string, std::vector<std::string>>* columnsLeftOut)
{
    std::vector<std::pair<std::string, OBDatabaseSchema::SyncResult>> results;
    for (auto* schema : { &schemaVersions.getSchema(), &sampleLibraries.getSchema(), &presets.getSchema(),
                          &products.getSchema(), &tempDirectories.getSchema(), &searchIndex.getSchema(),
                          &settings.getSchema() })
    {
        // A fresh list for each table: OBDatabaseSchema writes to it only on a rebuild, so a
        // shared one would carry names over to the next table.
        std::vector<std::string> leftOut;
        results.emplace_back (schema->name, OBDatabaseSchema::synchronise (db, *schema, &leftOut));
        // Tables that lost nothing get no entry, so an empty map means that no column was left
        // out.
        if (columnsLeftOut != nullptr && ! leftOut.empty())
            (*columnsLeftOut)[schema->name] = leftOut;
    }

    // The columns rows are looked up by. Without these every lookup reads the
    // whole table: over a collection of many thousand presets each preset a
    // rescan registers, and each one the browser lists, costs a pass over
    // all of them. A table rebuilt above lost its indexes with its old copy.
    for (auto* statement : { "CREATE INDEX IF NOT EXISTS \"presets_file_url\" ON \"presets\" (\"file_url\")",
                             "CREATE INDEX IF NOT EXISTS \"presets_sample_library_id\" ON \"presets\" (\"sample_library_id\")",
                             "CREATE INDEX IF NOT EXISTS \"sample_libraries_file_url\" ON \"sample_libraries\" (\"file_url\")",
                             "CREATE INDEX IF NOT EXISTS \"search_index_path\" ON \"search_index\" (\"search_index\", \"path\")" })
        db.exec (statement);
    // The index on search_index leads with the generation, so it serves lookups by generation and
    // path, or by generation alone, but not by path alone. The product_id of products needs no
    // statement here, as its UNIQUE constraint brings an index.
    return results;
}
