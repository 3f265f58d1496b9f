// Several instruments (plug-in instances, the standalone program, other
// processes) share one library database file: a rescan of a large library
// in one of them must not shut the others out of the file.
#include "library/OBDatabase.h"
#include "support/OBScratchFolder.h"
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace
{
    // Top/Sub/<library or folder>/<preset>: every other folder a library.
    juce::File makeLibraryFolder (const OBScratchFolder& scratch, int folders, int presetsPerFolder)
    {
        for (int f = 0; f < folders; ++f)
        {
            const bool library = f % 2 == 0;
            const auto folder = "Libraries/Top " + juce::String (f % 7) + "/Sub " + juce::String (f % 3) + "/"
                              + (library ? "Lib " : "Folder ") + juce::String (f);
            if (library)
                scratch.write (folder + "/OBLibraryInfo.xml", "<OmbrellophoneLibraryInfo name=\"Lib " + juce::String (f) + "\"/>");
            for (int p = 0; p < presetsPerFolder; ++p)
                scratch.write (folder + "/Preset " + juce::String (f) + "-" + juce::String (p) + ".obpreset", "<Ombrellophone/>");
        }
        return scratch.file ("Libraries");
    }

    // The current generation's rows: how many, and whether a path is there twice.
    std::pair<int, bool> currentIndex (OBDatabase& db)
    {
        std::set<std::string> paths;
        bool duplicated = false;
        const auto rows = db.getSearchIndexFiles (db.getCurrentSearchIndex());
        for (auto& row : rows)
            duplicated = ! paths.insert (row.path).second || duplicated;
        return { rows.size(), duplicated };
    }

    constexpr int shortBusyTimeOut = 1000;
}

TEST (OBDatabaseSharingConcurrencyTest, AnotherConnectionOpensAndMarksFavouritesWhileALargeRescanRuns)
{
    OBScratchFolder scratch;
    const auto root = makeLibraryFolder (scratch, 120, 40);   // 4800 presets
    const auto file = scratch.file ("SampleLibrary.db");

    int favouriteId = -1;
    {
        OBDatabase first (file);
        favouriteId = first.addOrUpdatePreset ("Mine", juce::URL (scratch.write ("Mine.obpreset")), -1, "", "");
        ASSERT_GE (favouriteId, 0);
    }

    OBDatabase rescanning (file);
    std::atomic<bool> done { false };
    bool rebuilt = false;
    std::thread rescan ([&] { rebuilt = rescanning.rebuildSearchIndexNow (root); done = true; });

    // Instruments opened while the rescan runs, each marking or unmarking
    // the favourite and searching: none may find the file locked.
    int opened = 0, flips = 0;
    juce::StringArray failures;
    while (! done)
    {
        OBDatabase other (file, shortBusyTimeOut);
        ++opened;
        if (! other.isOpen())
        {
            failures.add ("open: " + other.getLastError());
            continue;
        }
        if (other.setPresetFavorite (favouriteId).id != favouriteId)
            failures.add ("favourite: " + other.getLastError());
        else
            ++flips;
        other.searchIndex ("Preset", OBDatabaseSearchIndexFile::preset, root.getFullPathName());
    }
    rescan.join();

    EXPECT_TRUE (rebuilt) << rescanning.getLastError();
    EXPECT_TRUE (failures.isEmpty()) << failures.size() << " of " << opened << ": " << failures[0];

    OBDatabase after (file);
    EXPECT_EQ (after.getPreset (favouriteId).isFavorite, flips % 2 == 1);
    const auto [rows, duplicated] = currentIndex (after);
    EXPECT_EQ (rows, 4800 + 120 + 7 + 7 * 3);   // presets, libraries and folders, top and sub folders
    EXPECT_FALSE (duplicated);
}

TEST (OBDatabaseSharingConcurrencyTest, ConnectionsRescanningAtOnceLeaveOneCompleteIndex)
{
    OBScratchFolder scratch;
    const auto root = makeLibraryFolder (scratch, 30, 20);
    const auto file = scratch.file ("SampleLibrary.db");

    OBDatabase reference (file);
    ASSERT_TRUE (reference.rebuildSearchIndexNow (root));
    const auto expected = currentIndex (reference).first;

    OBDatabase a (file), b (file), c (file);
    std::atomic<int> failed { 0 };
    auto rescanTwice = [&] (OBDatabase& db)
    {
        for (int i = 0; i < 2; ++i)
            if (! db.rebuildSearchIndexNow (root))
                ++failed;
    };
    std::thread ta ([&] { rescanTwice (a); });
    std::thread tb ([&] { rescanTwice (b); });
    std::thread tc ([&] { rescanTwice (c); });
    ta.join();
    tb.join();
    tc.join();

    EXPECT_EQ (failed.load(), 0) << a.getLastError() << " / " << b.getLastError() << " / " << c.getLastError();
    const auto [rows, duplicated] = currentIndex (reference);
    EXPECT_FALSE (duplicated);
    EXPECT_EQ (rows, expected);
}

TEST (OBDatabaseSharingConcurrencyTest, FavouritesMarkedInTwoInstrumentsAtOnceAreAllKept)
{
    OBScratchFolder scratch;
    const auto file = scratch.file ("SampleLibrary.db");
    OBDatabase first (file), second (file);
    const int preset = first.addOrUpdatePreset ("Lead", juce::URL (scratch.write ("Lead.obpreset")), -1, "", "");
    const int library = first.insertSampleLibrary ("Strings", juce::URL (scratch.makeFolder ("Strings")), "", {}, {}, {});
    ASSERT_GE (preset, 0);
    ASSERT_GE (library, 0);

    // Both flip the preset's mark; one flips the library's while the other
    // renames and moves it (each write of a row carries its mark too).
    std::atomic<int> presetFlips { 0 }, libraryFlips { 0 }, failures { 0 };
    auto flipper = [&] (OBDatabase& db, bool flipLibrary)
    {
        for (int i = 0; i < 150; ++i)
        {
            if (db.setPresetFavorite (preset).id == preset) ++presetFlips; else ++failures;
            if (flipLibrary)
            {
                if (db.setSampleLibraryFavorite (library).id == library) ++libraryFlips; else ++failures;
            }
            else if (! db.setSampleLibraryName (library, "Strings " + juce::String (i))
                     || ! db.setSampleLibraryFileUrl (library, juce::URL (scratch.file ("Strings " + juce::String (i)))))
            {
                ++failures;
            }
        }
    };
    std::thread a ([&] { flipper (first, true); });
    std::thread b ([&] { flipper (second, false); });
    a.join();
    b.join();

    EXPECT_EQ (failures.load(), 0) << first.getLastError() << " / " << second.getLastError();
    OBDatabase after (file);
    EXPECT_EQ (after.getPreset (preset).isFavorite, presetFlips % 2 == 1) << presetFlips.load() << " flips";
    EXPECT_EQ (after.getSampleLibrary (library).isFavorite, libraryFlips % 2 == 1) << libraryFlips.load() << " flips";
}

TEST (OBDatabaseSharingConcurrencyTest, InstrumentsStartingAtOnceOnANewDatabaseAllOpenIt)
{
    // The file does not exist yet: the first to open it creates the tables
    // and turns on write-ahead logging while the others open it too.
    for (int round = 0; round < 5; ++round)
    {
        OBScratchFolder scratch;
        const auto file = scratch.file ("SampleLibrary.db");
        std::vector<std::unique_ptr<OBDatabase>> databases (6);
        std::vector<std::thread> starting;
        for (auto& db : databases)
            starting.emplace_back ([&db, &file] { db = std::make_unique<OBDatabase> (file); });
        for (auto& t : starting)
            t.join();

        for (auto& db : databases)
        {
            ASSERT_TRUE (db->isOpen()) << "round " << round << ": " << db->getLastError();
            EXPECT_TRUE (db->addTempDirectory ("/tmp/one")) << db->getLastError();
        }
    }
}

TEST (OBDatabaseSharingConcurrencyTest, AnIndexUpdateInsideAGroupOfTheSameDatabaseGoesOnWhileAnotherWaits)
{
    OBScratchFolder scratch;
    const auto file = scratch.file ("SampleLibrary.db");
    OBDatabase database (file), other (file);
    const auto folder = scratch.makeFolder ("Libraries/Pads");

    std::atomic<bool> otherDone { false };
    std::thread waiting;
    {
        // A caller grouping its own index changes calls an operation that
        // takes the writer again: it must not wait for itself.
        const OBDatabase::ScopedIndexWriter group (database);
        waiting = std::thread ([&] { other.addToSearchIndex ({}, scratch.file ("Elsewhere").getFullPathName(), "Elsewhere", OBDatabaseSearchIndexFile::folder); otherDone = true; });
        EXPECT_TRUE (database.addToSearchIndex ({}, folder.getFullPathName(), "Pads", OBDatabaseSearchIndexFile::folder));
        juce::Thread::sleep (50);
        EXPECT_FALSE (otherDone.load());   // the other connection waits for the group
    }
    waiting.join();
    EXPECT_TRUE (otherDone.load());
    EXPECT_EQ (database.getSearchIndexFiles (database.getCurrentSearchIndex()).size(), 2);
}

TEST (OBDatabaseSharingConcurrencyTest, AnUpdateInPlaceGoesOnBesideAnotherProgramsLongRebuild)
{
    OBScratchFolder scratch;
    const auto file = scratch.file ("SampleLibrary.db");
    OBDatabase rebuilding (file), other (file, 200);

    // A rename in the browser (on the message thread) while another program
    // rebuilds a large library's index: it waits a write's busy time-out at
    // the most, not for the whole rebuild.
    std::atomic<bool> otherDone { false };
    std::thread updating;
    {
        const OBDatabase::ScopedIndexWriter rebuild (rebuilding, OBDatabase::ScopedIndexWriter::Wait::untilFree);
        updating = std::thread ([&]
        {
            EXPECT_TRUE (other.addToSearchIndex ({}, scratch.makeFolder ("Pads").getFullPathName(), "Pads", OBDatabaseSearchIndexFile::folder));
            otherDone = true;
        });
        for (int i = 0; i < 1000 && ! otherDone; ++i)
            juce::Thread::sleep (10);
        EXPECT_TRUE (otherDone.load()) << "the update waited for the whole rebuild";
    }
    updating.join();
    EXPECT_EQ (other.getSearchIndexFiles (other.getCurrentSearchIndex()).size(), 1);
}

TEST (OBDatabaseSharingConcurrencyTest, ARescanRewritesLibraryInfoFilesBeforeItTakesTheFile)
{
    // Rewriting a library's info file syncs it to the disk, which on a busy
    // machine takes longer than others wait for the database: the rescan
    // does it before its write transactions, so it goes on even while
    // another instrument is writing.
    OBScratchFolder scratch;
    const auto root = makeLibraryFolder (scratch, 1, 1);
    const auto info = root.getChildFile ("Top 0/Sub 0/Lib 0/OBLibraryInfo.xml");
    const auto original = info.loadFileAsString();
    const auto file = scratch.file ("SampleLibrary.db");
    OBDatabase rescanning (file), writing (file);
    rescanning.getCurrentSearchIndex();   // makes its setting row beforehand

    std::thread rescan;
    bool rewrittenWhileBusy = false;
    {
        const OBDatabase::ScopedTransaction busy (writing);
        ASSERT_TRUE (busy.isActive());
        rescan = std::thread ([&] { EXPECT_TRUE (rescanning.rebuildSearchIndexNow (root)) << rescanning.getLastError(); });
        for (int i = 0; i < 300 && ! rewrittenWhileBusy; ++i)
        {
            juce::Thread::sleep (10);
            rewrittenWhileBusy = info.loadFileAsString() != original;
        }
    }
    rescan.join();
    EXPECT_TRUE (rewrittenWhileBusy);
    EXPECT_EQ (currentIndex (rescanning).first, 1 + 1 + 1 + 1);   // top and sub folders, the library, its preset
}

// An instrument that starts while another program holds the file for
// writing longer than it waits opens the file once it is free, instead of
// going without its library database until it is closed.
TEST (OBDatabaseSharingConcurrencyTest, AnInstrumentStartedWhileTheFileIsHeldOpensItOnceItIsFree)
{
    OBScratchFolder scratch;
    const auto file = scratch.file ("SampleLibrary.db");
    std::unique_ptr<OBDatabase> starting;
    {
        OBDatabase holder (file);
        const OBDatabase::ScopedTransaction holding (holder);
        ASSERT_TRUE (holding.isActive());
        starting = std::make_unique<OBDatabase> (file, 200);
        EXPECT_FALSE (starting->isOpen());
    }

    bool recorded = false;
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    while (! recorded && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
    {
        recorded = starting->addTempDirectory ("/tmp/one");
        if (! recorded)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    EXPECT_TRUE (recorded) << starting->getLastError();
    EXPECT_TRUE (starting->isOpen());
}
