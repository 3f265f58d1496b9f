/*
 * Checks what opening a file through OBDatabase does to its tables, for a file that is new, from
 * an older or newer program, or not a database at all. The tests with older or newer tables write
 * them over a plain SQLite connection in an inner scope, so that connection is closed before
 * OBDatabase opens the same file. The schema report then tells whether a table was created,
 * changed in place, rebuilt or left alone, and the rows are read back to show that ids and values
 * survived. Several tests open the file once more, where an upgrade that did not settle would show
 * up as a line other than "already in sync".
 */
#include "library/OBDatabase.h"
#include "processor/OBLogger.h"
#include "support/OBScratchFolder.h"
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

namespace
{
    std::vector<std::string> columnsOf (SQLite::Database& db, const std::string& table)
    {
        std::vector<std::string> names;
        SQLite::Statement info (db, "SELECT name FROM pragma_table_info(?)");
        info.bind (1, table);
        while (info.executeStep())
            names.push_back (info.getColumn (0).getString());
        return names;
    }
}

TEST (OBDatabaseSchemaTest, AFreshFileGetsEveryTableAndASecondOpenChangesNothing)
{
    OBScratchFolder scratch;
    const auto file = scratch.file ("SampleLibrary.db");
    {
        OBDatabase database (file);
        ASSERT_TRUE (database.isOpen());
        // Joining the lines pins the order in which the tables are reported as well as the
        // wording, so adding or moving a table means changing this text too.
        EXPECT_EQ (database.getSchemaReport().joinIntoString ("|"),
                   "schema_version: created|sample_libraries: created|presets: created|products: created|"
                   "temp_directories: created|search_index: created|settings: created");
        EXPECT_EQ (database.getSchemaVersion(), 0);
    }

    // Without flags SQLiteCpp opens the file read-only, which is enough to look at the columns
    // from outside OBDatabase.
    SQLite::Database raw (file.getFullPathName().toStdString());
    EXPECT_EQ (columnsOf (raw, "sample_libraries"),
               (std::vector<std::string> { "sample_library_id", "name", "file_url", "product_id", "cover_art_url",
                                           "apple_bookmark", "is_favorite", "version" }));
    EXPECT_EQ (columnsOf (raw, "presets"),
               (std::vector<std::string> { "preset_id", "sample_library_id", "name", "file_url", "product_id",
                                           "cover_art_url", "apple_bookmark", "is_favorite" }));
    // Only the count is checked here: the 13 columns of the older products table in the next test
    // plus "for_patrons_only" make 14.
    EXPECT_EQ (columnsOf (raw, "products").size(), 14u);
    EXPECT_EQ (columnsOf (raw, "temp_directories"), (std::vector<std::string> { "temp_directory_id", "path", "created_at" }));
    EXPECT_EQ (columnsOf (raw, "search_index"), (std::vector<std::string> { "id", "search_index", "path", "name", "is_preset" }));
    EXPECT_EQ (columnsOf (raw, "settings"), (std::vector<std::string> { "id", "name", "value" }));
    EXPECT_EQ (columnsOf (raw, "schema_version"), (std::vector<std::string> { "id", "version" }));

    // Write-ahead logging is recorded in the database file itself, unlike most journal modes, so
    // this separate connection sees what OBDatabase set.
    SQLite::Statement mode (raw, "PRAGMA journal_mode");
    ASSERT_TRUE (mode.executeStep());
    EXPECT_EQ (mode.getColumn (0).getString(), "wal");

    OBDatabase reopened (file);
    for (auto& line : reopened.getSchemaReport())
        EXPECT_TRUE (line.endsWith ("already in sync")) << line;
}

TEST (OBDatabaseSchemaTest, AnOlderFileKeepsItsRowsAndTheirIds)
{
    OBScratchFolder scratch;
    const auto file = scratch.file ("Old.db");
    {
        // An older program's tables: libraries without "version" (a column
        // without a default) and "is_favorite", products without
        // "for_patrons_only", presets with an extra column of their own.
        SQLite::Database old (file.getFullPathName().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        old.exec ("CREATE TABLE sample_libraries (sample_library_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                  "name TEXT NOT NULL, file_url TEXT NOT NULL, product_id TEXT NOT NULL, cover_art_url TEXT NOT NULL, "
                  "apple_bookmark TEXT NOT NULL)");
        // Ids 5 and 9 leave gaps on purpose: a copy that numbered the rows afresh would give 1 and
        // 2, and the lookups by id below would fail.
        old.exec ("INSERT INTO sample_libraries VALUES (5, 'Brass', 'file:///libs/Brass', '12', '', '0.')");
        old.exec ("INSERT INTO sample_libraries VALUES (9, 'Keys', 'file:///libs/Keys', '', '', '0.')");
        old.exec ("CREATE TABLE presets (preset_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                  "sample_library_id INTEGER NOT NULL DEFAULT (-1), name TEXT NOT NULL, file_url TEXT NOT NULL, "
                  "product_id TEXT NOT NULL, cover_art_url TEXT NOT NULL, apple_bookmark TEXT NOT NULL, "
                  "is_favorite INTEGER NOT NULL DEFAULT (0), note TEXT)");
        // The values go in by position, so 'mine' lands in the extra column "note". That column
        // may be null, so inserts that don't know it still work, and the table counts as in sync
        // despite it.
        old.exec ("INSERT INTO presets VALUES (3, 5, 'Horns', 'file:///libs/Brass/Horns.obpreset', '12', '', '0.', 1, 'mine')");
        old.exec ("CREATE TABLE products (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, product_id INTEGER UNIQUE NOT NULL, "
                  "name TEXT NOT NULL, short_description TEXT NOT NULL, long_description TEXT NOT NULL, "
                  "cover_art_url TEXT NOT NULL, price REAL NOT NULL, publisher_name TEXT NOT NULL, "
                  "publisher_id INTEGER NOT NULL, release_date INTEGER NOT NULL, online_url TEXT NOT NULL, "
                  "latest_version TEXT NOT NULL, downloaded_version TEXT NOT NULL)");
        old.exec ("INSERT INTO products VALUES (1, 12, 'Brass', '', '', '', 9.5, 'Q', 3, 0, '', '1.2.0', '1.0.0')");
    }

    OBDatabase database (file);
    ASSERT_TRUE (database.isOpen()) << database.getLastError();
    const auto report = database.getSchemaReport();
    // SQLite's ALTER TABLE cannot add a NOT NULL column without a default, so the missing
    // "version" calls for a new table with the rows copied over. For products the one missing
    // column can be added to the table as it stands.
    EXPECT_TRUE (report.contains ("sample_libraries: rebuilt, rows kept")) << report.joinIntoString ("\n");
    EXPECT_TRUE (report.contains ("products: changed in place"));
    EXPECT_TRUE (report.contains ("presets: already in sync"));

    auto brass = database.getSampleLibrary (5);
    EXPECT_EQ (brass.name, "Brass");
    EXPECT_EQ (brass.fileUrl.toString (false), "file:///libs/Brass");
    EXPECT_EQ (brass.productId, "12");
    // The old row had no version at all, so this is the value a library gets when there is nothing
    // to copy; the missing favourite mark likewise reads as false.
    EXPECT_EQ (brass.version.toString(), "0.0.0");
    EXPECT_FALSE (brass.isFavorite);
    EXPECT_EQ (database.getSampleLibrary (9).name, "Keys");

    // The preset still points at its library, and new rows get new ids.
    auto horns = database.getPreset (3);
    EXPECT_EQ (horns.sampleLibraryId, 5);
    EXPECT_TRUE (horns.isFavorite);
    EXPECT_EQ (database.getPresetsForSampleLibrary (5).size(), 1);
    // The next id has to lie above the highest one kept, 9. A rebuilt table that started counting
    // again could hand out an id that presets already refer to.
    EXPECT_GT (database.insertSampleLibrary ("New", juce::URL ("file:///libs/New"), {}, {}, {}, {}), 9);

    auto product = database.getProduct (12);
    // 9.5 has an exact binary form, so it passes from the REAL column to a float unchanged and can
    // be compared for equality.
    EXPECT_EQ (product.price, 9.5f);
    EXPECT_EQ (product.latestVersion.toString(), "1.2.0");
    EXPECT_FALSE (product.forPatronsOnly);

    OBDatabase again (file);
    for (auto& line : again.getSchemaReport())
        EXPECT_TRUE (line.endsWith ("already in sync")) << line;
    // Libraries 5 and 9 plus the one inserted above.
    EXPECT_EQ (again.getAllSampleLibraries().size(), 3);
}

TEST (OBDatabaseSchemaTest, AColumnOfAnotherTypeIsConvertedKeepingItsValues)
{
    OBScratchFolder scratch;
    const auto file = scratch.file ("Typed.db");
    {
        SQLite::Database old (file.getFullPathName().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        old.exec ("CREATE TABLE temp_directories (temp_directory_id INTEGER PRIMARY KEY, path TEXT, created_at TEXT)");
        old.exec ("INSERT INTO temp_directories VALUES (4, '/tmp/a', '1000')");
        // A null path must not lose the row or stop the conversion; it reads back as an empty
        // string below.
        old.exec ("INSERT INTO temp_directories VALUES (7, NULL, '2000')");

        // Keys of another type: those that read as whole numbers stay, the
        // others get new ones.
        old.exec ("CREATE TABLE sample_libraries (sample_library_id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, "
                  "file_url TEXT NOT NULL, product_id TEXT NOT NULL, cover_art_url TEXT NOT NULL, "
                  "apple_bookmark TEXT NOT NULL, is_favorite INTEGER NOT NULL DEFAULT (0), version TEXT NOT NULL)");
        // The key that is no number goes in before '1'. If new ids were handed out row by row
        // without regard to the keys that stay, this row could take id 1 and collide with Brass.
        old.exec ("INSERT INTO sample_libraries VALUES ('keys-4f2a', 'Keys', 'file:///libs/Keys', '', '', '0.', 1, '2.0.0')");
        old.exec ("INSERT INTO sample_libraries VALUES ('1', 'Brass', 'file:///libs/Brass', '', '', '0.', 0, '1.0.0')");
    }

    OBDatabase database (file);
    ASSERT_TRUE (database.isOpen()) << database.getLastError();
    EXPECT_TRUE (database.getSchemaReport().contains ("temp_directories: rebuilt, rows kept"));
    auto rows = database.getAllTempDirectories();
    // An ASSERT, since the lines after it index into the rows and must not run if one is missing.
    ASSERT_EQ (rows.size(), 2);
    EXPECT_EQ (rows[0].id, 4);
    EXPECT_EQ (rows[0].createdAt, 1000);
    EXPECT_EQ (rows[1].path, "");

    EXPECT_TRUE (database.getSchemaReport().contains ("sample_libraries: rebuilt, rows kept"));
    EXPECT_EQ (database.getSampleLibrary (1).name, "Brass");
    // The new id is not known beforehand, so the row is found by its URL; the id only has to
    // differ from the kept 1 by being larger.
    auto keys = database.getSampleLibraryByFileUrl (juce::URL ("file:///libs/Keys"));
    EXPECT_GT (keys.id, 1);
    EXPECT_TRUE (keys.isFavorite);
    EXPECT_EQ (keys.version.toString(), "2.0.0");
}

TEST (OBDatabaseSchemaTest, ACorruptFileIsLoggedLeftAloneAndGivesEmptyResults)
{
    OBScratchFolder scratch;
    const auto file = scratch.file ("Corrupt.db");
    juce::String garbage;
    // The text must not be empty, because SQLite takes an empty file for a new database. These
    // lines come to about 7,500 characters, well past the 100-byte header SQLite checks first.
    for (int i = 0; i < 200; ++i)
        garbage << "this is not a database, just text " << i << "\n";
    file.replaceWithText (garbage);
    juce::MemoryBlock before;
    file.loadFileAsData (before);

    OBDatabase database (file);
    EXPECT_FALSE (database.isOpen());
    EXPECT_TRUE (database.getLastError().containsIgnoreCase ("not a database")) << database.getLastError();

    // With no usable file every call here still has to return its ordinary "nothing" value rather
    // than throw: an empty list, false, an empty File or an id of -1. The current search index
    // falls back to 1.
    EXPECT_TRUE (database.getAllSampleLibraries().isEmpty());
    EXPECT_EQ (database.getSampleLibrary (1).id, -1);
    EXPECT_EQ (database.insertSampleLibrary ("A", juce::URL ("file:///a"), {}, {}, {}, {}), -1);
    EXPECT_EQ (database.addOrUpdatePreset ("P", juce::URL ("file:///a/p.obpreset"), -1, {}, {}), -1);
    EXPECT_EQ (database.addOrUpdateProduct (3, "X", {}, {}, {}, {}, {}, 1.0f, {}, 1, 0, {}, false), -1);
    EXPECT_FALSE (database.addTempDirectory ("/tmp/x"));
    EXPECT_EQ (database.getCurrentSearchIndex(), 1);
    EXPECT_FALSE (database.rebuildSearchIndexNow (scratch.folder));
    EXPECT_EQ (database.getNextPresetInIndex (scratch.file ("a")), juce::File());
    EXPECT_EQ (database.setPresetFavorite (1).id, -1);

    // Read only after all the calls above, so the comparison covers the attempted writes as well
    // as the opening.
    juce::MemoryBlock after;
    file.loadFileAsData (after);
    EXPECT_TRUE (after == before);   // nothing was overwritten
}

TEST (OBDatabaseSchemaTest, RowsAreLookedUpThroughAnIndexAlsoInAnOlderFileWhoseTableIsRebuilt)
{
    OBScratchFolder scratch;
    const auto file = scratch.file ("Old.db");
    {
        // An older program's presets without "cover_art_url" (no default):
        // the table is rebuilt, which drops whatever indexes its old copy had.
        SQLite::Database old (file.getFullPathName().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        old.exec ("CREATE TABLE presets (preset_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                  "sample_library_id INTEGER NOT NULL DEFAULT (-1), name TEXT NOT NULL, file_url TEXT NOT NULL, "
                  "product_id TEXT NOT NULL, apple_bookmark TEXT NOT NULL, is_favorite INTEGER NOT NULL DEFAULT (0))");
        // SQLite drops a table's indexes along with the table, so this one cannot outlive the
        // rebuild. The first query below therefore passes only if an index on file_url is made for
        // the new table.
        old.exec ("CREATE INDEX presets_file_url ON presets (file_url)");
        old.exec ("INSERT INTO presets VALUES (3, 5, 'Horns', 'file:///libs/Brass/Horns.obpreset', '', '', 1)");
    }

    {
        OBDatabase database (file);
        ASSERT_TRUE (database.getSchemaReport().contains ("presets: rebuilt, rows kept"));
        EXPECT_EQ (database.getPresetByFileUrl (juce::URL ("file:///libs/Brass/Horns.obpreset")).id, 3);
    }

    // Each lookup a rescan or a listing makes once per preset or library
    // searches an index instead of reading the whole table.
    SQLite::Database raw (file.getFullPathName().toStdString());
    for (const char* query : { "SELECT * FROM presets WHERE file_url = ?",
                               "SELECT * FROM presets WHERE sample_library_id = ?",
                               "SELECT * FROM sample_libraries WHERE file_url = ?",
                               "SELECT * FROM search_index WHERE search_index = ? AND path = ?",
                               "SELECT * FROM search_index WHERE search_index = ? AND is_preset = 2 AND path > ? ORDER BY path ASC" })
    {
        // EXPLAIN QUERY PLAN describes the query without running it, so the parameters can stay
        // unbound.
        SQLite::Statement plan (raw, std::string ("EXPLAIN QUERY PLAN ") + query);
        ASSERT_TRUE (plan.executeStep());
        // Column 3 of a plan row is its description, which begins with SEARCH when an index or key
        // narrows the rows and with SCAN when the whole table is read. Calling rfind with position
        // 0 tests just the beginning of the text.
        const std::string detail = plan.getColumn (3).getString();
        EXPECT_EQ (detail.rfind ("SEARCH", 0), 0u) << query << ": " << detail;
    }
}

TEST (OBDatabaseSchemaTest, ANewerFilesViewsTriggersAndTablesDoNotStopATableBeingRebuilt)
{
    OBScratchFolder scratch;
    const auto file = scratch.file ("Newer.db");
    {
        // A newer program's presets with a column this one cannot insert
        // into ("rating", no default), a table of its own, and a view and a
        // trigger that name the presets table.
        SQLite::Database newer (file.getFullPathName().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Unlike a nullable extra column, "rating" would make each insert that leaves it out fail,
        // so this table has to be rebuilt and its ratings, 4 and 2, are dropped.
        newer.exec ("CREATE TABLE presets (preset_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                    "sample_library_id INTEGER NOT NULL DEFAULT (-1), name TEXT NOT NULL, file_url TEXT NOT NULL, "
                    "product_id TEXT NOT NULL, cover_art_url TEXT NOT NULL, apple_bookmark TEXT NOT NULL, "
                    "is_favorite INTEGER NOT NULL DEFAULT (0), rating INTEGER NOT NULL)");
        newer.exec ("INSERT INTO presets VALUES (3, 5, 'Horns', 'file:///libs/Brass/Horns.obpreset', '', '', '0.', 1, 4)");
        newer.exec ("INSERT INTO presets VALUES (4, 5, 'Tuba', 'file:///libs/Brass/Tuba.obpreset', '', '', '0.', 0, 2)");
        newer.exec ("CREATE TABLE collections (id INTEGER PRIMARY KEY, name TEXT NOT NULL, preset_id INTEGER NOT NULL)");
        newer.exec ("INSERT INTO collections VALUES (1, 'Live set', 3)");
        // SQLite checks views and triggers when a table is renamed, and one that names a table
        // missing at that moment can make the rename fail. A rebuild that swaps in a new presets
        // table has to cope with both of these.
        newer.exec ("CREATE VIEW favourite_presets AS SELECT preset_id, name FROM presets WHERE is_favorite = 1");
        newer.exec ("CREATE TRIGGER collection_added AFTER INSERT ON collections "
                    "BEGIN UPDATE presets SET is_favorite = 1 WHERE preset_id = NEW.preset_id; END");
    }

    {
        OBDatabase database (file);
        ASSERT_TRUE (database.isOpen()) << database.getLastError();
        EXPECT_TRUE (database.getSchemaReport().contains ("presets: rebuilt, rows kept"));
        // The values of "rating" are gone after the rebuild, so the log has to name the column.
        EXPECT_TRUE (OBLogger::getInstance()->getLogText().contains (
            "the table \"presets\" was rebuilt with the columns of this version; "
            "the values of \"rating\" (from another version) were left out"));
        EXPECT_TRUE (database.getPreset (3).isFavorite);
        // Tuba must still be unmarked here, or the trigger's effect further down would prove
        // nothing.
        EXPECT_FALSE (database.getPreset (4).isFavorite);
        EXPECT_GT (database.addOrUpdatePreset ("Bell", juce::URL ("file:///libs/Brass/Bell.obpreset"), 5, {}, {}), 4);
    }

    // The newer program's own table, view and trigger still work on the file.
    SQLite::Database raw (file.getFullPathName().toStdString(), SQLite::OPEN_READWRITE);
    // Fires the trigger, which marks preset 4. The view then lists Horns (3), marked from the
    // start, and Tuba (4), but not the unmarked Bell.
    raw.exec ("INSERT INTO collections VALUES (2, 'Studio', 4)");
    SQLite::Statement favourites (raw, "SELECT name FROM favourite_presets ORDER BY preset_id");
    std::vector<std::string> names;
    while (favourites.executeStep())
        names.push_back (favourites.getColumn (0).getString());
    EXPECT_EQ (names, (std::vector<std::string> { "Horns", "Tuba" }));

    // The foreign table, view and trigger are still in the file, and they must not cause another
    // rebuild at each opening.
    OBDatabase again (file);
    for (auto& line : again.getSchemaReport())
        EXPECT_TRUE (line.endsWith ("already in sync")) << line;
}
