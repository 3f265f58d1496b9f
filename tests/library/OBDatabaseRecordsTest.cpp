/*
 * Exercises the library database on real files: rows for libraries, presets, products and
 * temporary folders, and the announcements that go with changes to them. The record tests share a
 * fixture with a fresh database and a listener that notes the ids it is told. Additions made on
 * the message thread are announced before the call returns, those from a worker thread wait until
 * messages are dispatched. Later tests open databases of their own, to check two connections at
 * once, closing with work still queued, and damaged bookmark text.
 */
#include "library/OBDatabase.h"
#include "support/OBScratchFolder.h"
#include <gtest/gtest.h>
#include <thread>

// The framework's own step of its message loop (modal loops are off in this build).
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    // Keeps ids in order of arrival, so tests can check sequence and repeats as well as whether a
    // call came. It has no lock, which suits callbacks that arrive on the message thread.
    struct CountingListener : OBDatabase::Listener
    {
        void itemAddedToDatabase (int id) override                { added.add (id); }
        void sampleLibraryRemovedFromDatabase (int id) override   { removedLibraries.add (id); }
        void databaseItemChanged (int id) override                { changed.add (id); }
        void favouritesChanged() override                         { ++favourites; }
        juce::Array<int> added, removedLibraries, changed;
        int favourites = 0;
    };

    struct OBDatabaseRecordsTest : ::testing::Test
    {
        OBScratchFolder scratch;
        OBDatabase database { scratch.file ("SampleLibrary.db") };
        CountingListener listener;

        void SetUp() override    { database.listeners.add (&listener); }
        // The listener member is destroyed before the database, so it has to leave the list first;
        // otherwise the database would be left holding a dangling pointer.
        void TearDown() override { database.listeners.remove (&listener); }

        juce::URL url (const juce::String& path) { return juce::URL (scratch.file (path)); }
    };

    juce::MemoryBlock bytes (const char* text) { return juce::MemoryBlock (text, strlen (text)); }
}

TEST_F (OBDatabaseRecordsTest, SampleLibrariesAreAddedFoundUpdatedAndRemoved)
{
    const int brass = database.insertSampleLibrary ("Brass", url ("Brass"), "12", bytes ("mark"),
                                                    juce::URL ("https://example.com/brass.png"), OBVersionNumber ("1.2.3"));
    ASSERT_GE (brass, 0);
    EXPECT_EQ (listener.added, juce::Array<int> { brass });   // on the message thread: at once

    auto row = database.getSampleLibrary (brass);
    EXPECT_EQ (row.name, "Brass");
    EXPECT_EQ (row.fileUrl.toString (false), url ("Brass").toString (false));
    EXPECT_EQ (row.version.toString(), "1.2.3");
    EXPECT_EQ (row.appleBookmark, bytes ("mark"));
    EXPECT_EQ (row.coverArtUrl.toString (false), "https://example.com/brass.png");
    EXPECT_EQ (database.getSampleLibraryByFileUrl (url ("Brass")).id, brass);

    // The same URL again: the same row; bookmark and product id change only
    // when given, the name never.
    EXPECT_EQ (database.insertSampleLibrary ("Other", url ("Brass"), "", {}, {}, {}), brass);
    EXPECT_EQ (database.getSampleLibrary (brass).productId, "12");
    EXPECT_EQ (database.getSampleLibrary (brass).appleBookmark, bytes ("mark"));
    // With values given, the same call does replace product id and bookmark, yet the name "Other"
    // is ignored again. Renaming goes through setSampleLibraryName below.
    EXPECT_EQ (database.insertSampleLibrary ("Other", url ("Brass"), "14", bytes ("new"), {}, {}), brass);
    row = database.getSampleLibrary (brass);
    EXPECT_EQ (row.name, "Brass");
    EXPECT_EQ (row.productId, "14");
    EXPECT_EQ (row.appleBookmark, bytes ("new"));
    EXPECT_EQ (database.getAllSampleLibraries().size(), 1);
    EXPECT_EQ (listener.added.size(), 1);

    EXPECT_TRUE (database.setSampleLibraryName (brass, "Brass Deluxe"));
    EXPECT_TRUE (database.setSampleLibraryFileUrl (brass, url ("Moved/Brass")));
    EXPECT_EQ (database.getSampleLibraryByFileUrl (url ("Moved/Brass")).name, "Brass Deluxe");
    EXPECT_EQ (database.getSampleLibrariesForProduct ("14").size(), 1);
    EXPECT_EQ (database.getSampleLibrariesWithFileUrlContaining ("Moved").size(), 1);

    const int keys = database.insertSampleLibrary ("keys", url ("Keys"), "", {}, {}, {});
    auto all = database.getAllSampleLibraries();
    ASSERT_EQ (all.size(), 2);
    EXPECT_EQ (all[0].name, "Brass Deluxe");   // NOCASE order
    EXPECT_EQ (all[1].name, "keys");

    EXPECT_TRUE (database.removeSampleLibrary (keys));
    EXPECT_EQ (listener.removedLibraries, juce::Array<int> { keys });
    // A lookup that finds nothing returns a row with id -1 and sets the last error, which the next
    // line reads.
    EXPECT_EQ (database.getSampleLibrary (keys).id, -1);
    EXPECT_EQ (database.getLastError(), "Not found");
    EXPECT_FALSE (database.removeSampleLibrary (keys));
}

TEST_F (OBDatabaseRecordsTest, LookupsAndSettersOfMissingRowsFailSoftly)
{
    // Id 77 was not inserted into this fresh database. The returned row carries defaults, so a
    // caller has to test the id before using the rest.
    auto library = database.getSampleLibrary (77);
    EXPECT_EQ (library.id, -1);
    EXPECT_TRUE (library.name.isEmpty());
    EXPECT_FALSE (library.isFavorite);
    EXPECT_TRUE (library.version.isZero());
    EXPECT_EQ (database.getPreset (77).id, -1);

    for (auto ok : { database.setSampleLibraryFileUrl (77, url ("x")), database.setSampleLibraryName (77, "x"),
                     database.setSampleLibraryProductId (77, "1"), database.setSampleLibraryBookmark (77, bytes ("b")) })
        EXPECT_FALSE (ok);
    EXPECT_EQ (database.getLastError(), "Not found");
}

TEST_F (OBDatabaseRecordsTest, PresetsKeepWhatAnUpdateLeavesOut)
{
    // An empty URL gives -1 instead of a row id, even with a name and a library id present.
    EXPECT_EQ (database.addOrUpdatePreset ("Lost", juce::URL(), 1, "", ""), -1);

    // No library with id 4 was inserted: the preset is stored without a check that its library
    // exists.
    const int horns = database.addOrUpdatePreset ("Horns", url ("Brass/Horns.obpreset"), 4, "12", "");
    ASSERT_GE (horns, 0);
    EXPECT_TRUE (listener.added.contains (horns));

    // Known URL: library id -1 and an empty product id keep the stored ones; the name stays.
    EXPECT_EQ (database.addOrUpdatePreset ("Renamed", url ("Brass/Horns.obpreset"), -1, "", ""), horns);
    auto row = database.getPreset (horns);
    EXPECT_EQ (row.name, "Horns");
    EXPECT_EQ (row.sampleLibraryId, 4);
    EXPECT_EQ (row.productId, "12");

    // The preset call takes its bookmark as base64 text and the row gives it back as bytes,
    // whereas insertSampleLibrary takes the bytes themselves.
    const auto bookmark = bytes ("bookmark").toBase64Encoding();
    EXPECT_EQ (database.addOrUpdatePreset ("Horns", url ("Brass/Horns.obpreset"), 6, "13", bookmark), horns);
    row = database.getPresetByFileUrl (url ("Brass/Horns.obpreset"));
    EXPECT_EQ (row.sampleLibraryId, 6);
    EXPECT_EQ (row.productId, "13");
    EXPECT_EQ (row.appleBookmark, bytes ("bookmark"));
    EXPECT_EQ (database.getPresetsForSampleLibrary (6).size(), 1);

    EXPECT_TRUE (database.removePreset (horns));
    // A removed preset is announced through databaseItemChanged. The list holds this one id, so
    // the two updates above did not call it.
    EXPECT_EQ (listener.changed, juce::Array<int> { horns });
    EXPECT_EQ (database.getPreset (horns).id, -1);
}

TEST_F (OBDatabaseRecordsTest, AddingAPresetFileRegistersItsLibraryAndAPlaceholderProduct)
{
    auto library = scratch.makeFolder ("Libraries/Strings");
    scratch.write ("Libraries/Strings/OBLibraryInfo.xml",
                   "<?xml version=\"1.0\"?>\n<OmbrellophoneLibraryInfo name=\"Silk Strings\" productId=\"31\" version=\"2.1.0\"/>");
    auto preset = scratch.write ("Libraries/Strings/Legato.obpreset");

    // addPresetFile fills these in through references. The empty and -1 starting values show that
    // the results come from the call.
    juce::String libraryName, productId;
    int libraryId = -1;
    const int id = database.addPresetFile (preset, "Legato", libraryName, libraryId, productId);
    ASSERT_GE (id, 0);
    EXPECT_EQ (libraryName, "Silk Strings");
    EXPECT_EQ (productId, "31");

    auto libraryRow = database.getSampleLibrary (libraryId);
    EXPECT_EQ (libraryRow.name, "Silk Strings");
    EXPECT_EQ (libraryRow.version.toString(), "2.1.0");
    EXPECT_EQ (libraryRow.fileUrl.toString (false), juce::URL (library).toString (false));
    EXPECT_EQ (database.getPreset (id).sampleLibraryId, libraryId);

    // The productId 31 in the information file also led to a product row, named after the library
    // and with price 0.
    auto product = database.getProduct (31);
    EXPECT_EQ (product.productId, 31);
    EXPECT_EQ (product.name, "Silk Strings");
    EXPECT_EQ (product.price, 0.0f);

    // The library's information file was written back in the product's form.
    auto xml = juce::parseXML (library.getChildFile ("OBLibraryInfo.xml"));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("version"), "2.1.0");
    // The file was written above with a bare line feed, so a carriage return shows that it was
    // written anew.
    EXPECT_TRUE (library.getChildFile ("OBLibraryInfo.xml").loadFileAsString().contains ("\r\n"));
}

TEST_F (OBDatabaseRecordsTest, ProductsUpdateOnlyWhatIsGiven)
{
    EXPECT_EQ (database.addOrUpdateProduct (-2, "Bad", {}, {}, {}, {}, {}, 1.0f, {}, 1, 0, {}, false), -1);
    // For products the caller chooses the id, and success returns that same id. A negative one is
    // refused with -1, as the line above checks.
    ASSERT_EQ (database.addOrUpdateProduct (40, "Organ", juce::URL ("https://example.com/o.png"), OBVersionNumber ("1.1.0"),
                                            OBVersionNumber ("1.0.0"), "short", "long", 19.0f, "Quorvane", 2, 1700000000000,
                                            juce::URL ("https://example.com/organ"), true), 40);

    const auto before = database.getLastError();
    EXPECT_EQ (database.getProduct (41).productId, -1);
    EXPECT_EQ (database.getLastError(), before);   // a missing product is not an error

    // Leaves out cover art, versions, price, publisher and release date by passing an empty value,
    // -1 or 0. Those keep what was stored, as the checks below show, while the texts are
    // overwritten with empty ones.
    ASSERT_EQ (database.addOrUpdateProduct (40, "", {}, {}, {}, "", "", -1.0f, "", -1, 0, {}, false), 40);
    auto product = database.getProduct (40);
    EXPECT_EQ (product.name, "");                  // texts always replace
    EXPECT_EQ (product.price, 19.0f);              // -1 keeps the price
    EXPECT_EQ (product.coverArtUrl.toString (false), "https://example.com/o.png");
    EXPECT_EQ (product.publisherId, 2);
    EXPECT_EQ (product.releaseDate, 1700000000000);
    EXPECT_EQ (product.latestVersion.toString(), "1.1.0");
    EXPECT_EQ (product.downloadedVersion.toString(), "1.0.0");
    // A bool has no form for "not given", so this flag follows the latest call: true before, false
    // now.
    EXPECT_FALSE (product.forPatronsOnly);
    EXPECT_EQ (database.getAllProducts().size(), 1);

    EXPECT_TRUE (database.removeProduct (40));
    EXPECT_TRUE (database.getAllProducts().isEmpty());
}

TEST_F (OBDatabaseRecordsTest, FavouritesFlipAndAreAnnounced)
{
    const int b = database.addOrUpdatePreset ("bells", url ("bells.obpreset"), -1, "", "");
    const int a = database.addOrUpdatePreset ("Anvil", url ("anvil.obpreset"), -1, "", "");
    const int c = database.addOrUpdatePreset ("Chimes", url ("chimes.obpreset"), -1, "", "");

    EXPECT_TRUE (database.setPresetFavorite (b).isFavorite);
    EXPECT_TRUE (database.setPresetFavorite (a).isFavorite);
    EXPECT_TRUE (database.setPresetFavorite (c).isFavorite);
    EXPECT_FALSE (database.setPresetFavorite (c).isFavorite);   // a second flip restores it
    // The flip that clears a mark counts too: b, a and c on, then c off.
    EXPECT_EQ (listener.favourites, 4);

    auto favourites = database.getFavoritePresets();
    ASSERT_EQ (favourites.size(), 2);
    EXPECT_EQ (favourites[0].name, "Anvil");
    EXPECT_EQ (favourites[1].name, "bells");

    EXPECT_EQ (database.setPresetFavorite (999).id, -1);
    EXPECT_EQ (listener.favourites, 4);

    const int lib = database.insertSampleLibrary ("Lib", url ("Lib"), "", {}, {}, {});
    EXPECT_TRUE (database.setSampleLibraryFavorite (lib).isFavorite);
    EXPECT_EQ (database.getFavoriteSampleLibraries().size(), 1);
    EXPECT_FALSE (database.setSampleLibraryFavorite (lib).isFavorite);
    EXPECT_TRUE (database.getFavoriteSampleLibraries().isEmpty());
    // Libraries announce through the same callback as presets: the 4 from above plus 2 library
    // flips.
    EXPECT_EQ (listener.favourites, 6);
}

TEST_F (OBDatabaseRecordsTest, AnnouncementsFromAWorkerThreadArriveLaterOnTheMessageThreadInOrder)
{
    int first = -1, second = -1;
    std::thread worker ([&]
    {
        first = database.addOrUpdatePreset ("One", url ("one.obpreset"), -1, "", "");
        second = database.addOrUpdatePreset ("Two", url ("two.obpreset"), -1, "", "");
    });
    worker.join();
    // Both calls have returned, yet no callback ran on the worker: the announcements are still
    // queued for this thread.
    EXPECT_TRUE (listener.added.isEmpty());

    // Stops once both ids are in, or after 1000 rounds, so that a lost announcement fails the test
    // instead of hanging it. With no message pending it sleeps 2 ms, about 2 seconds in the
    // longest case.
    for (int i = 0; i < 1000 && listener.added.size() < 2; ++i)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    EXPECT_EQ (listener.added, (juce::Array<int> { first, second }));
}

TEST_F (OBDatabaseRecordsTest, TemporaryFoldersAreRecordedOnceAndAgeOut)
{
    const auto hour = juce::int64 (3600) * 1000;
    const auto now = juce::Time::currentTimeMillis();

    // Ages of 50, 47 and 72 hours meet a limit of 48: a and c are too old, b is not, and the
    // oldest comes first in the result.
    EXPECT_TRUE (database.addTempDirectory ("/tmp/Ombrellophone/temp_a", now - 50 * hour));
    EXPECT_TRUE (database.addTempDirectory ("/tmp/Ombrellophone/temp_b", now - 47 * hour));
    EXPECT_TRUE (database.addTempDirectory ("/tmp/Ombrellophone/temp_c", now - 72 * hour));

    auto old = database.getTempDirectoriesOlderThan (juce::RelativeTime::hours (48));
    ASSERT_EQ (old.size(), 2);
    EXPECT_EQ (old[0].path, "/tmp/Ombrellophone/temp_c");
    EXPECT_EQ (old[1].path, "/tmp/Ombrellophone/temp_a");

    // Recording a folder again keeps one row with the new time.
    EXPECT_TRUE (database.touchTempDirectory ("/tmp/Ombrellophone/temp_c"));
    auto all = database.getAllTempDirectories();
    ASSERT_EQ (all.size(), 3);
    // The list runs from oldest to newest, so the touched folder moves to the end: a (50 h), b (47
    // h), c (just now).
    EXPECT_EQ (all[2].path, "/tmp/Ombrellophone/temp_c");
    EXPECT_GE (all[2].createdAt, now);
    EXPECT_EQ (database.getTempDirectoriesOlderThan (juce::RelativeTime::hours (48)).size(), 1);

    const auto a = database.getTempDirectoryByPath ("/tmp/Ombrellophone/temp_a");
    EXPECT_TRUE (database.removeTempDirectory (a.id));
    EXPECT_EQ (database.getTempDirectoryByPath ("/tmp/Ombrellophone/temp_a").id, -1);
    EXPECT_FALSE (database.removeTempDirectory (a.id));
}

TEST_F (OBDatabaseRecordsTest, RemovingTheLibrariesOfAFolderMatchesItsPathLiterally)
{
    // Folder names that would be wildcards or quotes if they reached SQL as text.
    const juce::StringArray names { "Lib%_'s", "LibXY's", "Lib%_'s Extra", "Lib%_'s/Inner", "Brass", "Brass Extra", "Lib%25_'s" };
    for (auto& n : names)
        ASSERT_GE (database.insertSampleLibrary (n, url ("root/" + n), "", {}, {}, {}), 0);

    // Takes the folder itself and Inner below it. As a LIKE pattern, Lib%_'s would also match
    // LibXY's. Lib%_'s Extra shares the beginning without lying inside, and Lib%25_'s looks like
    // the percent-escaped form of the folder's name, so both have to stay.
    EXPECT_TRUE (database.removeMissingSampleLibraries (scratch.file ("root/Lib%_'s")));
    juce::StringArray left;
    for (auto& l : database.getAllSampleLibraries())
        left.add (l.name);
    left.sort (false);
    EXPECT_EQ (left.joinIntoString ("|"), "Brass|Brass Extra|Lib%25_'s|Lib%_'s Extra|LibXY's");
    // One announcement for each of the two removed rows.
    EXPECT_EQ (listener.removedLibraries.size(), 2);

    // The match has to stop at the folder's end for a plain name as well: Brass goes and Brass
    // Extra stays, 5 - 1 = 4.
    EXPECT_TRUE (database.removeMissingSampleLibraries (scratch.file ("root/Brass")));
    EXPECT_EQ (database.getAllSampleLibraries().size(), 4);
    EXPECT_TRUE (database.getSampleLibraryByFileUrl (url ("root/Brass Extra")).id >= 0);
}

TEST_F (OBDatabaseRecordsTest, MovingAFolderRewritesTheLibrariesInsideIt)
{
    database.insertSampleLibrary ("A", url ("Old Place/A"), "", {}, {}, {});
    database.insertSampleLibrary ("B", url ("Old Place/Sub/B"), "", {}, {}, {});
    database.insertSampleLibrary ("C", url ("Old Placement/C"), "", {}, {}, {});
    database.insertSampleLibrary ("D", url ("old place/D"), "", {}, {}, {});

    // The path below the old folder is kept, so Old Place/Sub/B becomes New_Place/Sub/B. Old
    // Placement merely begins with the same letters and has to stay, so the match must end at a
    // folder boundary.
    EXPECT_TRUE (database.updateMovedSampleLibraries (scratch.file ("Old Place"), scratch.file ("New_Place")));
    EXPECT_GE (database.getSampleLibraryByFileUrl (url ("New_Place/A")).id, 0);
    EXPECT_GE (database.getSampleLibraryByFileUrl (url ("New_Place/Sub/B")).id, 0);
    EXPECT_GE (database.getSampleLibraryByFileUrl (url ("Old Placement/C")).id, 0);
    EXPECT_GE (database.getSampleLibraryByFileUrl (url ("old place/D")).id, 0);   // letter case differs: unchanged
}

TEST (OBDatabaseConcurrencyTest, TwoConnectionsWritingAtOnceBothSucceed)
{
    OBScratchFolder scratch;
    const auto file = scratch.file ("Shared.db");
    OBDatabase first (file), second (file);
    ASSERT_TRUE (first.isOpen() && second.isOpen());

    // Failures are counted here and checked after both threads have ended, so the threads make no
    // test assertions themselves. Atomic because both add to it.
    std::atomic<int> failures { 0 };
    auto writer = [&] (OBDatabase& db, const juce::String& prefix)
    {
        for (int i = 0; i < 100; ++i)
        {
            if (db.addOrUpdatePreset (prefix + juce::String (i), juce::URL (scratch.file (prefix + juce::String (i) + ".obpreset")), -1, "", "") < 0)
                ++failures;
            if (i % 10 == 0 && ! db.addTempDirectory (prefix + juce::String (i)))
                ++failures;
        }
        juce::Array<juce::File> batch;
        for (int i = 0; i < 50; ++i)
            batch.add (scratch.file (prefix + "batch/" + juce::String (i) + ".obpreset"));
        if (db.addLibraryPresets (batch, -1, "") != 50)
            ++failures;
    };

    std::thread a ([&] { writer (first, "a"); });
    std::thread b ([&] { writer (second, "b"); });
    a.join();
    b.join();

    EXPECT_EQ (failures.load(), 0) << first.getLastError() << " / " << second.getLastError();
    // Each writer adds 100 single presets and a batch of 50, so 2 x 150 = 300. Temporary folders
    // come from every tenth round, 10 per writer. The counts read through one connection cover
    // what both wrote.
    EXPECT_EQ (first.getAllPresets().size(), 300);
    EXPECT_EQ (second.getAllTempDirectories().size(), 20);
    // 2 x 50: the batches enter the current search index, presets added one at a time do not.
    EXPECT_EQ (first.getSearchIndexFiles (first.getCurrentSearchIndex()).size(), 100);
}

TEST (OBDatabaseLifetimeTest, TheDefaultDatabaseLivesInTheApplicationDataFolder)
{
    const auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Quorvane/Ombrellophone/SampleLibrary.db");
    // Without a file argument the database opens the per-user file, not a scratch one. Running
    // this test therefore touches the data folder of whoever runs it, so keep writes out of it.
    OBDatabase database;
    EXPECT_TRUE (database.isOpen());
    EXPECT_EQ (database.getDatabaseFile(), expected);
    EXPECT_TRUE (expected.existsAsFile());
}

TEST (OBDatabaseLifetimeTest, AnnouncementsStillQueuedWhenTheDatabaseGoesAreDropped)
{
    OBScratchFolder scratch;
    // Declared outside the inner block so that it outlives the database: a late callback would be
    // recorded and fail the test rather than reach a dead object.
    CountingListener listener;
    {
        OBDatabase database (scratch.file ("Gone.db"));
        database.listeners.add (&listener);
        std::thread worker ([&] { database.addOrUpdatePreset ("One", juce::URL (scratch.file ("one.obpreset")), -1, "", ""); });
        worker.join();
    }
    // With true the call returns when nothing is pending, so these rounds give a queued
    // announcement the chance to arrive without blocking.
    for (int i = 0; i < 50; ++i)
        juce::dispatchNextMessageOnSystemQueue (true);
    EXPECT_TRUE (listener.added.isEmpty());
}

TEST (OBDatabaseLifetimeTest, DestroyingTheDatabaseDropsQueuedRebuildsAndLeavesACompleteIndex)
{
    OBScratchFolder scratch;
    for (int folder = 0; folder < 20; ++folder)
        for (int preset = 0; preset < 20; ++preset)
            scratch.write ("Libraries/Folder " + juce::String (folder) + "/P" + juce::String (preset) + ".obpreset");
    const auto file = scratch.file ("Busy.db");
    {
        OBDatabase database (file);
        for (int i = 0; i < 5; ++i)
            database.rebuildSearchIndex (scratch.file ("Libraries"));
    }

    OBDatabase reopened (file);
    const int generation = reopened.getCurrentSearchIndex();
    const auto entries = reopened.getSearchIndexFiles (generation).size();
    // A full index has 20 x (20 presets + 1 for the folder) = 420 entries. 0 is allowed because
    // the database may close before a first rebuild is complete.
    EXPECT_TRUE (entries == 0 || entries == 420) << entries;   // never a half-written generation
}

#include <SQLiteCpp/SQLiteCpp.h>

// A bookmark column spoilt in the file (another program, a disk error) reads
// as no bookmark; the rows stay readable.
TEST (OBDatabaseSpoiltBookmarks, ReadAsEmpty)
{
    const juce::MemoryBlock mark ("mark", 4);
    // JUCE writes a block as its size in bytes, a dot and the digits, so this one starts with
    // "4.". Keeping the digits apart lets the cases below pair real data with a wrong size.
    const auto digits = mark.toBase64Encoding().fromFirstOccurrenceOf (".", false, false);
    struct Case { juce::String text; juce::MemoryBlock expected; };
    // The first case is well formed and guards against a reader that rejects everything. The
    // others claim a negative size, a size far beyond the digits given, and no size at all.
    const Case cases[] = {
        { mark.toBase64Encoding(), mark },
        { "-1." + digits, {} },
        { "2000000000." + digits, {} },
        { "no dot", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        OBScratchFolder scratch;
        const auto file = scratch.file ("SampleLibrary.db");
        const auto libraryUrl = juce::URL (scratch.file ("Brass"));
        const auto presetUrl = juce::URL (scratch.file ("Brass/Horns.obpreset"));
        int library = -1, preset = -1;
        {
            OBDatabase database (file);
            library = database.insertSampleLibrary ("Brass", libraryUrl, "12", mark, {}, {});
            preset = database.addOrUpdatePreset ("Horns", presetUrl, library, "12", mark.toBase64Encoding());
            ASSERT_GE (preset, 0);
        }
        {
            // Writes past OBDatabase, straight into the columns. The block above has closed its
            // database by now, and the one below opens the file anew, so it reads the text as it
            // stands there.
            SQLite::Database raw (file.getFullPathName().toStdString(), SQLite::OPEN_READWRITE);
            SQLite::Statement libraries (raw, "UPDATE sample_libraries SET apple_bookmark = ?");
            libraries.bind (1, c.text.toStdString());
            libraries.exec();
            SQLite::Statement presets (raw, "UPDATE presets SET apple_bookmark = ?");
            presets.bind (1, c.text.toStdString());
            presets.exec();
        }

        OBDatabase database (file);
        EXPECT_EQ (database.getSampleLibrary (library).name, "Brass");
        EXPECT_EQ (database.getSampleLibrary (library).appleBookmark, c.expected);
        EXPECT_EQ (database.getPreset (preset).name, "Horns");
        EXPECT_EQ (database.getPreset (preset).appleBookmark, c.expected);
        // Damaged text passed in as an argument does not fail the update either: the known
        // preset's id comes back.
        EXPECT_EQ (database.addOrUpdatePreset ("Horns", presetUrl, library, "12", c.text), preset);
    }
}
