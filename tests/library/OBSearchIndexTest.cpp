#include "library/OBDatabase.h"
#include "support/OBFileSizeLimit.h"
#include "support/OBScratchFolder.h"
#include <gtest/gtest.h>

namespace
{
    // A small sample-library folder:
    //   Brass 1.2/            folder, shown as "Brass 1"
    //     Horns.obpreset
    //   Choir/                library named "Grand ORGAN Choir" by its info file
    //     Aah.obpreset
    //     Sub/Ooh.obpreset    inside the library: no row for Sub
    //   Strings.obpreset
    //   .hidden/Secret.obpreset
    //   notes.txt
    struct OBSearchIndexTest : ::testing::Test
    {
        OBScratchFolder scratch;
        OBDatabase database { scratch.file ("SampleLibrary.db") };
        juce::File root = scratch.makeFolder ("Libraries");

        void SetUp() override
        {
            scratch.write ("Libraries/Brass 1.2/Horns.obpreset");
            scratch.write ("Libraries/Choir/OBLibraryInfo.xml", "<OmbrellophoneLibraryInfo name=\"Grand ORGAN Choir\"/>");
            scratch.write ("Libraries/Choir/Aah.obpreset");
            scratch.write ("Libraries/Choir/Sub/Ooh.obpreset");
            scratch.write ("Libraries/Strings.obpreset");
            scratch.write ("Libraries/.hidden/Secret.obpreset");
            scratch.write ("Libraries/notes.txt");
        }

        juce::String path (const juce::String& relative) const { return root.getChildFile (relative).getFullPathName(); }

        juce::StringArray describe (const juce::Array<OBDatabaseSearchIndexFile>& rows) const
        {
            juce::StringArray lines;
            for (auto& r : rows)
                lines.add (juce::String (r.isPreset) + " " + juce::String (r.name) + " "
                           + juce::File (juce::String (r.path)).getRelativePathFrom (root));
            return lines;
        }
    };
}

TEST_F (OBSearchIndexTest, TheFirstReadOfANewDatabaseStartsAtGenerationOne)
{
    EXPECT_TRUE (database.searchIndex ("", 0, "").isEmpty());
    EXPECT_EQ (database.getCurrentSearchIndex(), 1);
}

TEST_F (OBSearchIndexTest, ARebuildIndexesFoldersLibrariesAndPresetsIntoTheOtherGeneration)
{
    ASSERT_TRUE (database.rebuildSearchIndexNow (root));
    EXPECT_EQ (database.getCurrentSearchIndex(), 2);

    EXPECT_EQ (describe (database.getSearchIndexFiles (2)).joinIntoString ("|"),
               "0 Brass 1 Brass 1.2|2 Horns Brass 1.2/Horns.obpreset|1 Grand ORGAN Choir Choir|"
               "2 Aah Choir/Aah.obpreset|2 Ooh Choir/Sub/Ooh.obpreset|2 Strings Strings.obpreset");

    // The presets were registered, those of the library with its row id.
    const auto library = database.getSampleLibraryByFileUrl (juce::URL (root.getChildFile ("Choir")));
    ASSERT_GE (library.id, 0);
    EXPECT_EQ (library.name, "Grand ORGAN Choir");
    EXPECT_EQ (database.getPresetsForSampleLibrary (library.id).size(), 2);
    EXPECT_EQ (database.getPresetByFileUrl (juce::URL (root.getChildFile ("Strings.obpreset"))).sampleLibraryId, -1);

    // Searches: by kind, under a folder, by part of the name in any ASCII case.
    EXPECT_EQ (describe (database.searchIndex ("organ", 1, root.getFullPathName())).joinIntoString ("|"), "1 Grand ORGAN Choir Choir");
    EXPECT_EQ (database.searchIndex ("", 2, path ("Choir")).size(), 2);
    EXPECT_TRUE (database.searchIndex ("organ", 0, "").isEmpty());

    // A second rebuild switches back to 1; generation 2 stays in the table
    // but is no longer read.
    scratch.write ("Libraries/Brass 1.2/Tuba.obpreset");
    ASSERT_TRUE (database.rebuildSearchIndexNow (root));
    EXPECT_EQ (database.getCurrentSearchIndex(), 1);
    EXPECT_EQ (database.getSearchIndexFiles (2).size(), 6);
    EXPECT_EQ (database.getSearchIndexFiles (1).size(), 7);
    EXPECT_EQ (database.searchIndex ("Tuba", 2, "").size(), 1);
}

TEST_F (OBSearchIndexTest, NextAndPreviousWalkThePresetsInPathOrderAndStopAtTheEnds)
{
    ASSERT_TRUE (database.rebuildSearchIndexNow (root));

    const juce::StringArray order { "Brass 1.2/Horns.obpreset", "Choir/Aah.obpreset", "Choir/Sub/Ooh.obpreset", "Strings.obpreset" };
    for (int i = 0; i + 1 < order.size(); ++i)
    {
        EXPECT_EQ (database.getNextPresetInIndex (root.getChildFile (order[i])), root.getChildFile (order[i + 1])) << order[i];
        EXPECT_EQ (database.getPreviousPresetInIndex (root.getChildFile (order[i + 1])), root.getChildFile (order[i])) << order[i];
    }
    EXPECT_EQ (database.getNextPresetInIndex (root.getChildFile (order[3])), juce::File());
    EXPECT_EQ (database.getPreviousPresetInIndex (root.getChildFile (order[0])), juce::File());

    // A path that is not in the index still has neighbours by byte order.
    EXPECT_EQ (database.getNextPresetInIndex (root.getChildFile ("Choir/B.obpreset")), root.getChildFile (order[2]));
}

TEST_F (OBSearchIndexTest, RenamingAFolderReplacesOnlyItsOwnRowAndWalksTheNewPath)
{
    ASSERT_TRUE (database.rebuildSearchIndexNow (root));
    const int generation = database.getCurrentSearchIndex();

    ASSERT_TRUE (root.getChildFile ("Brass 1.2").moveFileTo (root.getChildFile ("Horns")));
    EXPECT_TRUE (database.addToSearchIndex (path ("Brass 1.2"), path ("Horns"), "Horns", 0));

    const auto lines = describe (database.getSearchIndexFiles (generation));
    EXPECT_FALSE (lines.contains ("0 Brass 1 Brass 1.2"));
    EXPECT_TRUE (lines.contains ("2 Horns Brass 1.2/Horns.obpreset"));   // kept until the next rebuild
    EXPECT_TRUE (lines.contains ("0 Horns Horns"));
    EXPECT_TRUE (lines.contains ("2 Horns Horns/Horns.obpreset"));
}

TEST_F (OBSearchIndexTest, PathsWithWildcardsAndQuotesAreRemovedAndSearchedLiterally)
{
    const int g = database.getCurrentSearchIndex();
    for (auto p : { "/x/50%_'off", "/x/50ab'off", "/x/50%_'off/Inner" })
        ASSERT_GE (database.insertSearchIndexFile (g, p, "n", 0), 0);

    EXPECT_EQ (database.searchIndex ("", 0, "/x/50%_'off").size(), 2);   // itself and its inside only
    EXPECT_TRUE (database.removeFromSearchIndex (g, "/x/50%_'off"));
    EXPECT_EQ (describe (database.getSearchIndexFiles (g)).size(), 2);
    EXPECT_EQ (database.searchIndex ("", 0, "/x/50").size(), 2);

    // The search text keeps its wildcards: "5%" matches any name holding a 5.
    database.insertSearchIndexFile (g, "/y/a", "Piano 50 keys", 2);
    database.insertSearchIndexFile (g, "/y/b", "Piano 5", 2);
    EXPECT_EQ (database.searchIndex ("50%", 2, "/y").size(), 1);
    EXPECT_EQ (database.searchIndex ("5%", 2, "/y").size(), 2);
}

TEST_F (OBSearchIndexTest, QueuedRebuildsRunInOrderOnTheWorkerAndThePresetsOfALibraryGoInOneBatch)
{
    database.setSampleLibraryFolderSource ([this] { return root; });
    database.rebuildSearchIndex();
    database.rebuildSearchIndex();
    database.rebuildSearchIndex();

    for (int i = 0; i < 2000 && (database.getNumQueuedTasks() > 0 || database.getSearchIndexFiles (1).isEmpty()
                                 || database.getCurrentSearchIndex() != 2); ++i)
        juce::Thread::sleep (5);
    EXPECT_EQ (database.getCurrentSearchIndex(), 2);   // 1 -> 2 -> 1 -> 2
    EXPECT_EQ (database.getSearchIndexFiles (1).size(), 6);

    juce::Array<juce::File> presets { scratch.write ("Installed/A.obpreset"), scratch.write ("Installed/B.obpreset") };
    EXPECT_EQ (database.addLibraryPresets (presets, 3, "77"), 2);
    EXPECT_EQ (database.getPresetsForSampleLibrary (3).size(), 2);
    EXPECT_EQ (database.searchIndex ("", 2, scratch.file ("Installed").getFullPathName()).size(), 2);
}

TEST (OBSearchIndexNamesTest, DisplayNamesDropTheLastExtensionOnly)
{
    for (auto [path, name] : { std::pair { "/a/Strings.obpreset", "Strings" }, std::pair { "/a/Brass 1.2", "Brass 1" },
                               std::pair { "/a/Drums", "Drums" }, std::pair { "/a/.cache", ".cache" } })
        EXPECT_EQ (OBDatabase::getDisplayName (juce::File (path)), name) << path;
}

// A rebuild the disk cannot hold (a full disk; here a file-size limit) fails
// with the database's own reason, and the index searched before it stays.
TEST_F (OBSearchIndexTest, ARebuildTheDiskCannotHoldFailsWithItsReasonAndKeepsTheOldIndex)
{
    ASSERT_TRUE (database.rebuildSearchIndexNow (root));
    for (int i = 0; i < 4000; ++i)
        scratch.write ("Libraries/Many/a preset with a name long enough to fill pages " + juce::String (i) + ".obpreset");

    juce::int64 largest = 0;
    for (auto& f : scratch.file ("SampleLibrary.db").getParentDirectory().findChildFiles (juce::File::findFiles, false, "SampleLibrary.db*"))
        largest = juce::jmax (largest, f.getSize());

    bool rebuilt = true;
    {
        const obtest::ScopedFileSizeLimit limit (largest + 65536);
        ASSERT_TRUE (limit.isSet());
        rebuilt = database.rebuildSearchIndexNow (root);
    }

    EXPECT_FALSE (rebuilt);
    // "database or disk is full" on a full disk, an I/O error past the limit.
    EXPECT_TRUE (database.getLastError().containsIgnoreCase ("disk")) << database.getLastError();
    EXPECT_EQ (database.getCurrentSearchIndex(), 2);
    EXPECT_EQ (describe (database.searchIndex ("Horns", 2, root.getFullPathName())).joinIntoString ("|"), "2 Horns Brass 1.2/Horns.obpreset");
}

TEST_F (OBSearchIndexTest, WhatPeopleTypeIsSearchedAsTextWithAsciiCaseFolded)
{
    const int g = database.getCurrentSearchIndex();
    const char* const names[] { "Grand Piano \"Concert\"", "lo-fi Keys", "Star*Pad", "author:me Lead", "Pad (Warm)",
                                 "AND Gate", "near field", "-minus", "rock'n'roll", "100%_wet", "back\\slash",
                                 "\xf0\x9f\x8e\xb9 Keys",   // emoji
                                 "\xc3\x89" "CHO Chamber",                // ÉCHO
                                 "\xce\xa9mega",                          // Ωmega
                                 "\xd0\xa1\xd1\x82\xd1\x80\xd1\x83\xd0\xbd\xd1\x8b",   // Струны
                                 "\xc4\xb0stanbul",                       // İstanbul
                                 "\xce\x9f\xce\xa3",                      // ΟΣ
                                 "\xe7\x90\xb4 Koto" };                   // 琴
    for (int i = 0; i < (int) std::size (names); ++i)
        ASSERT_GE (database.insertSearchIndexFile (g, "/lib/" + juce::String (i), juce::String::fromUTF8 (names[i]), 2), 0);

    const struct { const char* typed; const char* found; } cases[] = {
        { "\"concert\"", "Grand Piano \"Concert\"" },
        { "\"grand piano", "" },                                   // an unclosed quote is a character
        { "LO-FI", "lo-fi Keys" },
        { "*", "Star*Pad" },
        { "author:ME", "author:me Lead" },
        { "(warm)", "Pad (Warm)" },
        { "and", "AND Gate|Grand Piano \"Concert\"" },
        { "NEAR", "near field" },
        { "-MINUS", "-minus" },
        { "ROCK'N'ROLL", "rock'n'roll" },
        { "'", "rock'n'roll" },
        { "\\", "back\\slash" },
        { "\xf0\x9f\x8e\xb9", "\xf0\x9f\x8e\xb9 Keys" },
        { "\xc3\xa9" "cho", "" },                                  // écho: no capital É (LIKE folds ASCII only)
        { "\xc3\x89" "cho", "\xc3\x89" "CHO Chamber" },            // Écho: the ASCII letters fold
        { "\xce\xa9MEGA", "\xce\xa9mega" },                        // ΩMEGA
        { "\xd1\x82\xd1\x80\xd1\x83", "\xd0\xa1\xd1\x82\xd1\x80\xd1\x83\xd0\xbd\xd1\x8b" },   // тру
        { "\xd0\xa1\xd0\xa2\xd0\xa0\xd0\xa3\xd0\x9d\xd0\xab", "" },   // СТРУНЫ: Cyrillic keeps its case
        { "istanbul", "" },                                        // İ is no I
        { "\xce\x9f\xce\xa3", "\xce\x9f\xce\xa3" },                // ΟΣ
        { "\xe7\x90\xb4", "\xe7\x90\xb4 Koto" },
        { "x' OR 1=1 --", "" },
        { "   ", "" },
    };
    for (auto& c : cases)
    {
        juce::StringArray found;
        for (auto& row : database.searchIndex (juce::String::fromUTF8 (c.typed), 2, "/lib"))
            found.add (juce::String::fromUTF8 (row.name.c_str()));
        EXPECT_EQ (found.joinIntoString ("|"), juce::String::fromUTF8 (c.found)) << c.typed;
    }

    // 1,000 letters find nothing and break nothing; the rows are all there.
    EXPECT_TRUE (database.searchIndex (juce::String::repeatedString ("a", 1000), 2, "").isEmpty());
    EXPECT_EQ (database.getSearchIndexFiles (g).size(), (int) std::size (names));
}

// A folder copied from a Mac names its files with the accents apart from
// their letters ("Cre" + a combining grave + "me"): a rebuild indexes the
// names whole, and a search finds them whichever form is typed or on disk.
// The paths stay as the disk has them.
TEST_F (OBSearchIndexTest, AccentedLettersAreFoundInEitherForm)
{
    const auto apart = juce::String::fromUTF8 ("Cre\xcc\x80me");    // as a Mac writes it
    const auto whole = juce::String::fromUTF8 ("Cr\xc3\xa8me");      // as typed here
    scratch.write ("Libraries/Mac/" + apart + ".obpreset");
    scratch.write ("Libraries/Here/" + whole + " Br\xc3\xbbl\xc3\xa9" "e.obpreset");
    scratch.write ("Libraries/" + juce::String::fromUTF8 ("Cafe\xcc\x81") + "/OBLibraryInfo.xml", "<OmbrellophoneLibraryInfo/>");
    ASSERT_TRUE (database.rebuildSearchIndexNow (root));

    for (const auto& typed : { whole, apart })
    {
        juce::StringArray found;
        for (auto& row : database.searchIndex (typed, 2, root.getFullPathName()))
            found.add (juce::String::fromUTF8 (row.name.c_str()) + " "
                       + juce::File (juce::String::fromUTF8 (row.path.c_str())).getRelativePathFrom (root));
        EXPECT_EQ (found.joinIntoString ("|"), whole + " Mac/" + apart + ".obpreset|"
                                                   + whole + juce::String::fromUTF8 (" Br\xc3\xbbl\xc3\xa9" "e Here/")
                                                   + whole + juce::String::fromUTF8 (" Br\xc3\xbbl\xc3\xa9" "e.obpreset"))
            << typed;
    }
    const auto libraries = database.searchIndex (juce::String::fromUTF8 ("Caf\xc3\xa9"), 1, root.getFullPathName());
    ASSERT_EQ (libraries.size(), 1);
    EXPECT_EQ (juce::String::fromUTF8 (libraries[0].name.c_str()), juce::String::fromUTF8 ("Caf\xc3\xa9"));
}

// A link that leads back to a folder the walk is in (itself, a folder above,
// "/") is listed as a folder but not walked into again: the walk would go
// round the loop to its depth, or over the whole disk. A link to a folder
// elsewhere is walked as a folder of its own.
TEST_F (OBSearchIndexTest, LinksBackToAFolderAboveAreNotWalkedAndLinksElsewhereAre)
{
    scratch.write ("Elsewhere/Tuba.obpreset");
    const auto link = [this] (const juce::String& target, const juce::String& at)
    {
        ASSERT_TRUE (juce::File (target).createSymbolicLink (root.getChildFile (at), false)) << at;
    };
    link (root.getFullPathName(), "Brass 1.2/Up");
    link ("/", "Brass 1.2/Everything");
    link (root.getChildFile ("Choir").getFullPathName(), "Choir/Sub/Again");
    link (scratch.file ("Elsewhere").getFullPathName(), "Linked");

    ASSERT_TRUE (database.rebuildSearchIndexNow (root));
    EXPECT_EQ (describe (database.getSearchIndexFiles (2)).joinIntoString ("|"),
               "0 Brass 1 Brass 1.2|0 Everything Brass 1.2/Everything|2 Horns Brass 1.2/Horns.obpreset|"
               "0 Up Brass 1.2/Up|1 Grand ORGAN Choir Choir|2 Aah Choir/Aah.obpreset|2 Ooh Choir/Sub/Ooh.obpreset|"
               "0 Linked Linked|2 Tuba Linked/Tuba.obpreset|2 Strings Strings.obpreset");
}
