/*
 * Exercises the file browser's rename, create, mark, drop and delete commands against real files
 * in a scratch folder and a real database. SetUp builds the folder tree, has the database index
 * it, and then creates the command object with two callbacks that read the fixture's own URLs.
 * Each test registers the libraries it needs, runs commands, and compares three views with what it
 * expects: the entries on disk, the library rows and the index rows. Tests of refused commands
 * take those views beforehand and require them unchanged. Expected failures are found by their log
 * text, so changing a message's wording breaks a test.
 */
#include "library/OBFileBrowserCommands.h"

#include "files/OBEntryMove.h"
#include "files/OBLibraryManager.h"
#include "library/OBDatabase.h"
#include "shell/OBApplicationProperties.h"

#include "support/OBScratchLibraryFolder.h"

#include "support/OBLogWait.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>
#include <cstdlib>
#include <algorithm>

namespace
{
    using Commands = OBFileBrowserCommands;

    // A sample-library folder with a real database and a trash of its own:
    //   Pads/Soft.obpreset
    //   Strings.obbundle/       library "Strings": Violins.obpreset
    //   Brass 1.2/              plain folder: Horns.obpreset
    //   Lead.obpreset
    struct OBFileBrowserCommandsTest : ::testing::Test, OBScratchLibraryFolder
    {
        // Read through the callbacks set in SetUp, so a test changes what counts as loaded by
        // assigning these, without rebuilding commands. Empty URLs mean nothing is loaded.
        juce::URL loadedLibrary, loadedPreset;
        std::unique_ptr<Commands> commands;

        // The order matters: the index rebuild sees just the files written before it, and commands
        // takes services after its two callbacks have been replaced.
        void SetUp() override
        {
            scratch.write ("Libraries/Pads/Soft.obpreset");
            scratch.write ("Libraries/Strings.obbundle/OBLibraryInfo.xml", "<OmbrellophoneLibraryInfo name=\"Strings\"/>");
            scratch.write ("Libraries/Strings.obbundle/Violins.obpreset");
            scratch.write ("Libraries/Brass 1.2/Horns.obpreset");
            scratch.write ("Libraries/Lead.obpreset");
            // Besides filling the index, this gives Strings.obbundle its library row. Files a test
            // writes later have no index rows unless a command adds them.
            ASSERT_TRUE (database.rebuildSearchIndexNow (root));

            auto services = Commands::Services::of (libraries);
            // The lambda captures the fixture, not the URL's present value, so each call sees the
            // latest assignment.
            services.getCurrentLibrary = [this] { return loadedLibrary; };
            services.getCurrentPreset = [this] { return loadedPreset; };
            commands = std::make_unique<Commands> (database, services);
        }


        // Returns the row's id, which callers require to be above zero. A library the rebuild has
        // already registered can be passed again, to get its id. The name and version are named
        // locals whose values after the call are not used.
        int registerLibrary (const juce::String& relative, juce::String productId = {})
        {
            juce::String name;
            OBVersionNumber version;
            return database.addOrUpdateSampleLibrary (at (relative), name, productId, version);
        }

        // "name <- path" for every library row, paths relative to the root.
        juce::StringArray libraryRows()
        {
            juce::StringArray rows;
            for (const auto& row : database.getAllSampleLibraries())
                rows.add (row.name + " <- " + row.fileUrl.getLocalFile().getRelativePathFrom (root));
            rows.sort (false);
            return rows;
        }

        // "kind name <- path" for the current index generation.
        juce::StringArray indexRows()
        {
            juce::StringArray rows;
            // The leading digit is the row's isPreset value, which has three states in the
            // expectations below: 0 for a folder, 1 for a library and 2 for a preset. A row of the
            // wrong kind therefore shows up as a different string.
            for (const auto& row : database.getSearchIndexFiles (database.getCurrentSearchIndex()))
                rows.add (juce::String (row.isPreset) + " " + juce::String::fromUTF8 (row.name.c_str()) + " <- "
                          + juce::File (juce::String::fromUTF8 (row.path.c_str())).getRelativePathFrom (root));
            rows.sort (false);
            return rows;
        }

        // Every entry under the root, relative, sorted.
        juce::StringArray disk() const
        {
            // Holds paths and no contents. A file overwritten in place would leave this list
            // equal, which is why tests that care about contents read the file as well.
            juce::StringArray entries;
            for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
                entries.add (entry.getFile().getRelativePathFrom (root));
            entries.sort (false);
            return entries;
        }

        juce::String infoFile (const juce::String& relative) const
        {
            // A missing file gives an empty string, which parseXML turns into a null pointer. That
            // is why callers assert on the parsed result before they read attributes.
            return at (relative).getChildFile ("OBLibraryInfo.xml").loadFileAsString();
        }
    };
}

TEST_F (OBFileBrowserCommandsTest, AMoveNeverReplacesWhatIsAtTheDestination)
{
    scratch.write ("Libraries/taken.txt", "kept");
    scratch.makeFolder ("Libraries/Empty");
    // The link's target does not exist, so a check that follows links would take this destination
    // for free, although an entry of that name is there.
    ASSERT_EQ (symlink ("nowhere", at ("Dangling").getFullPathName().toRawUTF8()), 0);
    // Both names now refer to one file. POSIX rename reports success for such a pair and leaves
    // both names in place, so a move relying on it alone would claim to have worked.
    ASSERT_EQ (link (at ("Lead.obpreset").getFullPathName().toRawUTF8(), at ("Second link.obpreset").getFullPathName().toRawUTF8()), 0);

    struct Case
    {
        juce::String from, to;
        bool moves;
    };

    // The framework's moveFileTo would delete the empty folder and the file.
    for (const auto& c : { Case { "Pads", "Empty", false },
                           Case { "Lead.obpreset", "taken.txt", false },
                           Case { "Pads", "Dangling", false },
                           Case { "Lead.obpreset", "Second link.obpreset", false },
                           Case { "Missing", "Anywhere", false },
                           Case { "Pads", "Pads", true },
                           Case { "Pads", "pads", true },
                           Case { "pads", "Pads Moved", true } })
    {
        // Taken anew for each case because the cases share one tree and build on each other: the
        // last one starts from "pads", the name the case before it produced.
        const auto before = disk();
        const bool sourceThere = at (c.from).exists();
        EXPECT_EQ (OBEntryMove::move (at (c.from), at (c.to)), c.moves) << c.from << " -> " << c.to;
        // A refused move must leave the tree as it was. A real one must remove the old name, and
        // "Pads" to "pads" counts as real because the strings differ in case. Moving an entry onto
        // itself just has to report success.
        if (! c.moves)
            EXPECT_EQ (disk(), before) << c.from << " -> " << c.to;
        else if (c.from != c.to)
            EXPECT_TRUE (sourceThere && ! at (c.from).exists() && at (c.to).isDirectory()) << c.from << " -> " << c.to;
    }
    EXPECT_EQ (at ("taken.txt").loadFileAsString(), "kept");
    EXPECT_TRUE (at ("Pads Moved/Soft.obpreset").existsAsFile());
}

TEST_F (OBFileBrowserCommandsTest, RenamesMoveTheEntryItsRowsAndItsInformation)
{
    scratch.write ("Libraries/Strings.obbundle/OBLibraryInfo.xml", "<OmbrellophoneLibraryInfo name=\"Strings\" coverArt=\"art/cover.png\"/>");
    scratch.write ("Libraries/Strings.obbundle/art/cover.png");
    const int strings = registerLibrary ("Strings.obbundle");
    // The index rebuild registered it before its cover was there.
    database.setSampleLibraryCoverArtUrl (strings, juce::URL (at ("Strings.obbundle/art/cover.png")));
    // Warm and Bought are written after the index rebuild, so they get library rows but no index
    // rows. The index expectation further down therefore lists neither of them.
    scratch.write ("Libraries/Pads/Warm.obbundle/OBLibraryInfo.xml", "<OmbrellophoneLibraryInfo name=\"Warm\" coverArt=\"cover.png\"/>");
    scratch.write ("Libraries/Pads/Warm.obbundle/cover.png");
    const int warm = registerLibrary ("Pads/Warm.obbundle");
    scratch.write ("Libraries/Bought.obbundle/OBLibraryInfo.xml", "<OmbrellophoneLibraryInfo name=\"Bought\" productId=\"42\"/>");
    // The product must carry two different versions for the last check to mean anything: the
    // information file is expected to hold 2.1.0, not 2.5.0.
    database.addOrUpdateProduct (42, "Bought", juce::URL ("https://store.invalid/cover.png"), OBVersionNumber ("2.5.0"),
                                 OBVersionNumber ("2.1.0"), "", "", 0.0f, "", 1, 0, {}, false);
    const int bought = registerLibrary ("Bought.obbundle", "42");
    ASSERT_GT (strings, 0);
    ASSERT_GT (warm, 0);
    ASSERT_GT (bought, 0);
    // Looked up by its path before the rename. Afterwards the same preset must be found, still a
    // favourite, under the new path and no longer under this one.
    const auto violins = database.getPresetByFileUrl (juce::URL (at ("Strings.obbundle/Violins.obpreset")));
    ASSERT_GT (violins.id, 0);
    database.setPresetFavorite (violins.id);

    // The name offered is the one before the last dot; the new name takes
    // the whole name of a folder and keeps a library's extension.
    EXPECT_EQ (OBDatabase::getDisplayName (at ("Brass 1.2")), "Brass 1");
    EXPECT_EQ (Commands::getKeptExtension (at ("Strings.obbundle")), ".obbundle");
    EXPECT_EQ (Commands::getKeptExtension (at ("Plain")), "");

    // The second argument is the library id, and these tests pass 0 for a plain folder, which has
    // no library row of its own.
    EXPECT_EQ (commands->renameFolder (at ("Brass 1.2"), 0, "Brass 2"), at ("Brass 2"));
    EXPECT_EQ (commands->renameFolder (at ("Pads"), 0, "Keys"), at ("Keys"));
    // The typed name has no extension. The kept one is added, so "Choir" gives "Choir.obbundle",
    // while the row and the information file get the bare "Choir".
    EXPECT_EQ (commands->renameSampleLibrary (at ("Strings.obbundle"), database.getSampleLibrary (strings), strings, "Choir"),
               at ("Choir.obbundle"));
    EXPECT_EQ (commands->renameSampleLibrary (at ("Bought.obbundle"), database.getSampleLibrary (bought), bought, "Owned"),
               at ("Owned.obbundle"));

    EXPECT_EQ (disk(), juce::StringArray ({ "Brass 2", "Brass 2/Horns.obpreset", "Choir.obbundle", "Choir.obbundle/OBLibraryInfo.xml",
                                            "Choir.obbundle/Violins.obpreset", "Choir.obbundle/art", "Choir.obbundle/art/cover.png",
                                            "Keys", "Keys/Soft.obpreset", "Keys/Warm.obbundle", "Keys/Warm.obbundle/OBLibraryInfo.xml",
                                            "Keys/Warm.obbundle/cover.png", "Lead.obpreset",
                                            "Owned.obbundle", "Owned.obbundle/OBLibraryInfo.xml" }));
    // Covers inside the moved folders are still found, and the information
    // file keeps its own (relative) cover.
    EXPECT_EQ (database.getSampleLibrary (strings).coverArtUrl, juce::URL (at ("Choir.obbundle/art/cover.png")));
    // Warm was not renamed itself. Its cover is stored as a full URL, so the part of the path that
    // changed from Pads to Keys has to be replaced there too.
    EXPECT_EQ (database.getSampleLibrary (warm).coverArtUrl, juce::URL (at ("Keys/Warm.obbundle/cover.png")));
    EXPECT_TRUE (infoFile ("Choir.obbundle").contains ("coverArt=\"art/cover.png\""));
    // The library inside the renamed folder follows it.
    EXPECT_EQ (libraryRows(), juce::StringArray ({ "Choir <- Choir.obbundle", "Owned <- Owned.obbundle", "Warm <- Keys/Warm.obbundle" }));
    // Searches find the entries at their new places, under their new names,
    // and a favourite preset stays one.
    EXPECT_EQ (indexRows(), juce::StringArray ({ "0 Brass 2 <- Brass 2", "0 Keys <- Keys", "1 Choir <- Choir.obbundle",
                                                 "2 Horns <- Brass 2/Horns.obpreset", "2 Lead <- Lead.obpreset",
                                                 "2 Soft <- Keys/Soft.obpreset", "2 Violins <- Choir.obbundle/Violins.obpreset" }));
    EXPECT_TRUE (database.getPresetByFileUrl (juce::URL (at ("Choir.obbundle/Violins.obpreset"))).isFavorite);
    // An id of -1 is how a lookup reports that there is no row. With the count of one below, this
    // shows that the preset's row moved and was not copied.
    EXPECT_EQ (database.getPresetByFileUrl (juce::URL (at ("Strings.obbundle/Violins.obpreset"))).id, -1);
    EXPECT_EQ (database.getFavoritePresets().size(), 1);

    const auto choir = juce::parseXML (infoFile ("Choir.obbundle"));
    ASSERT_NE (choir, nullptr);
    EXPECT_EQ (choir->getStringAttribute ("name"), "Choir");
    // The information file written at the start had no version, and this library belongs to no
    // product, so the rename is expected to write 1.0.0.
    EXPECT_EQ (choir->getStringAttribute ("version"), "1.0.0");
    EXPECT_FALSE (choir->hasAttribute ("productId"));

    // A store product's library keeps the product's downloaded version.
    const auto owned = juce::parseXML (infoFile ("Owned.obbundle"));
    ASSERT_NE (owned, nullptr);
    EXPECT_EQ (owned->getStringAttribute ("name"), "Owned");
    EXPECT_EQ (owned->getStringAttribute ("productId"), "42");
    EXPECT_EQ (owned->getStringAttribute ("version"), "2.1.0");
}

TEST_F (OBFileBrowserCommandsTest, RefusedNamesAndTakenDestinationsChangeNothing)
{
    const int strings = registerLibrary ("Strings.obbundle");
    // Named with the extension on purpose: renaming Strings.obbundle to "Taken" leads to
    // Taken.obbundle, so the clash appears only once the extension has been added.
    scratch.write ("Libraries/Taken.obbundle", "a file in the way");
    scratch.makeFolder ("Libraries/Empty");
    const auto rowsBefore = libraryRows();
    const auto before = disk();

    // A name beginning with a dot would take the entry out of the tree.
    for (const auto& name : { "", ".", "..", "a/b", "../Escaped", "/tmp/x", ".Hidden", "..." })
    {
        EXPECT_FALSE (Commands::isValidEntryName (name)) << name;
        // An empty juce::File is how these commands report a refusal, so callers must test the
        // result before using it as a path.
        EXPECT_EQ (commands->createFolder (root, name), juce::File()) << name;
        EXPECT_EQ (commands->renameFolder (at ("Pads"), 0, name), juce::File()) << name;
        EXPECT_EQ (commands->renameSampleLibrary (at ("Strings.obbundle"), database.getSampleLibrary (strings), strings, name),
                   juce::File()) << name;
    }

    // Taken: by a file, by an empty folder (which a replacing move deletes).
    EXPECT_EQ (commands->renameSampleLibrary (at ("Strings.obbundle"), database.getSampleLibrary (strings), strings, "Taken"),
               juce::File());
    EXPECT_EQ (commands->renameFolder (at ("Pads"), 0, "Empty"), juce::File());
    // The source does not exist here, and in the next check the parent folder does not. Neither
    // may be created as a side effect.
    EXPECT_EQ (commands->renameFolder (at ("Missing"), 0, "Found"), juce::File());
    EXPECT_EQ (commands->createFolder (at ("Missing"), "New"), juce::File());

    EXPECT_EQ (disk(), before);
    EXPECT_EQ (libraryRows(), rowsBefore);
    EXPECT_EQ (at ("Taken.obbundle").loadFileAsString(), "a file in the way");
    // Escaped would lie beside Libraries, outside the folder that disk() walks, so the comparison
    // above could not notice it.
    EXPECT_FALSE (scratch.file ("Escaped").exists());

    // A name beginning with "~" is a name like any other, not a home folder.
    const juce::File tilde (root.getFullPathName() + "/~");
    EXPECT_EQ (commands->createFolder (root, "~"), tilde);
    EXPECT_TRUE (tilde.isDirectory());
    EXPECT_EQ (commands->createFolder (at ("Pads"), "Evening"), at ("Pads/Evening"));
}

TEST_F (OBFileBrowserCommandsTest, MarkingAFolderAndTurningItBackRenamesRecordsAndIndexes)
{
    const auto horns = database.getPresetByFileUrl (juce::URL (at ("Brass 1.2/Horns.obpreset")));
    ASSERT_GT (horns.id, 0);
    database.setPresetFavorite (horns.id);
    // The count of one matters as much as the flag: a command that added a second favourite row at
    // the new path and left the old one would fail here.
    auto hornsIsFavouriteAt = [this] (const juce::String& relative)
    {
        return database.getPresetByFileUrl (juce::URL (at (relative))).isFavorite && database.getFavoritePresets().size() == 1;
    };

    // "Brass 1.2": the text after the last dot is replaced.
    const auto marked = commands->markAsSampleLibrary (at ("Brass 1.2"));
    EXPECT_EQ (marked, at ("Brass 1.obbundle"));
    EXPECT_FALSE (at ("Brass 1.2").exists());
    const auto info = juce::parseXML (infoFile ("Brass 1.obbundle"));
    ASSERT_NE (info, nullptr);
    EXPECT_EQ (info->getStringAttribute ("name"), "Brass 1");
    EXPECT_EQ (info->getStringAttribute ("version"), "1.0.0");
    EXPECT_TRUE (libraryRows().contains ("Brass 1 <- Brass 1.obbundle")) << libraryRows().joinIntoString ("\n");
    EXPECT_TRUE (indexRows().contains ("1 Brass 1 <- Brass 1.obbundle"));
    // Marking must change the kind of the existing index row from 0 to 1. A folder row left beside
    // the new library row would make the entry appear twice in searches.
    EXPECT_FALSE (indexRows().contains ("0 Brass 1 <- Brass 1.obbundle"));
    EXPECT_TRUE (indexRows().contains ("2 Horns <- Brass 1.obbundle/Horns.obpreset"));
    EXPECT_FALSE (indexRows().joinIntoString ("|").contains ("Brass 1.2"));
    EXPECT_TRUE (hornsIsFavouriteAt ("Brass 1.obbundle/Horns.obpreset"));

    const auto turned = commands->turnIntoFolder (marked);
    // Only the library extension is dropped. The ".2" replaced by marking does not come back, so
    // the round trip goes from "Brass 1.2" through "Brass 1.obbundle" to "Brass 1".
    EXPECT_EQ (turned, at ("Brass 1"));
    EXPECT_FALSE (at ("Brass 1/OBLibraryInfo.xml").exists());
    EXPECT_TRUE (at ("Brass 1/Horns.obpreset").existsAsFile());
    EXPECT_FALSE (libraryRows().joinIntoString ("|").contains ("Brass")) << libraryRows().joinIntoString ("\n");
    const auto index = indexRows();
    EXPECT_TRUE (index.contains ("0 Brass 1 <- Brass 1")) << index.joinIntoString ("\n");
    EXPECT_TRUE (index.contains ("2 Horns <- Brass 1/Horns.obpreset")) << index.joinIntoString ("\n");
    EXPECT_FALSE (index.joinIntoString ("|").contains ("Brass 1.obbundle"));
    // contains would also accept duplicates, so the row is counted: the preset must have been
    // moved in the index, not added again.
    EXPECT_EQ (std::count (index.begin(), index.end(), juce::String ("2 Horns <- Brass 1/Horns.obpreset")), 1);
    EXPECT_TRUE (hornsIsFavouriteAt ("Brass 1/Horns.obpreset"));

    // A library row found by the old path keeps its name and follows the rename.
    const int strings = registerLibrary ("Strings.obbundle");
    ASSERT_GT (strings, 0);
    EXPECT_EQ (commands->turnIntoFolder (at ("Strings.obbundle")), at ("Strings"));
    EXPECT_EQ (database.getSampleLibrary (strings).id, -1);
    // Turning the library into a folder removed its row. This one is put in by hand at the plain
    // path, under a name unlike the folder's, so that marking can find it by path alone.
    ASSERT_TRUE (database.insertSampleLibrary ("Old Name", juce::URL (at ("Strings")), "", {}, {}, {}) > 0);
    EXPECT_EQ (commands->markAsSampleLibrary (at ("Strings")), at ("Strings.obbundle"));
    // The whole list is compared, so a second row named after the folder would fail as well.
    EXPECT_EQ (libraryRows(), juce::StringArray ({ "Old Name <- Strings.obbundle" }));
    EXPECT_EQ (juce::parseXML (infoFile ("Strings.obbundle"))->getStringAttribute ("name"), "Old Name");

    // A rename that cannot be made is logged; the folder is marked where it is.
    scratch.makeFolder ("Libraries/Pads.obbundle");
    // The file shows afterwards that the folder in the way was neither replaced nor merged with
    // Pads.
    scratch.write ("Libraries/Pads.obbundle/keep.txt");
    EXPECT_EQ (commands->markAsSampleLibrary (at ("Pads")), at ("Pads"));
    EXPECT_TRUE (obWaitUntilLogged ("File browser was unable to rename folder " + at ("Pads").getFullPathName() + " to "
                         + at ("Pads.obbundle").getFullPathName()));
    EXPECT_TRUE (at ("Pads/OBLibraryInfo.xml").existsAsFile());
    EXPECT_TRUE (at ("Pads.obbundle/keep.txt").existsAsFile());
    // Without the rename the row keeps the plain path, so a library's folder need not end in the
    // library extension.
    EXPECT_TRUE (libraryRows().contains ("Pads <- Pads"));

    // A library whose plain name is taken cannot stop being one: it stays
    // whole, with its information file, its row and its favourite mark (they
    // used to go, and the library came back nameless).
    scratch.makeFolder ("Libraries/Strings");
    const auto stringsRow = database.getSampleLibraryByFileUrl (juce::URL (at ("Strings.obbundle")));
    ASSERT_GT (stringsRow.id, 0);
    database.setSampleLibraryFavorite (stringsRow.id);
    // Taken before the command because its steps depend on each other: if the information file or
    // the row were removed before the rename was known to work, a failed rename would leave a
    // damaged library.
    const auto rowsBefore = libraryRows();
    const auto infoBefore = infoFile ("Strings.obbundle");
    const auto indexBefore = indexRows();
    // The returned file is where the entry is now, so a failed rename gives back the path passed
    // in and not an empty file.
    EXPECT_EQ (commands->turnIntoFolder (at ("Strings.obbundle")), at ("Strings.obbundle"));
    EXPECT_TRUE (obWaitUntilLogged ("OBFileBrowser was unable to rename folder " + at ("Strings.obbundle").getFullPathName()
                                    + " to " + at ("Strings").getFullPathName()));
    EXPECT_EQ (infoFile ("Strings.obbundle"), infoBefore);
    EXPECT_EQ (libraryRows(), rowsBefore);
    EXPECT_TRUE (database.getSampleLibrary (stringsRow.id).isFavorite);
    EXPECT_EQ (indexRows(), indexBefore);
}

// The information file that cannot be deleted (a read-only folder; for root
// an immutable file) keeps the library one: its row and favourite mark stay
// and follow the rename. Skipped where neither can be made.
TEST_F (OBFileBrowserCommandsTest, ALibraryWhoseInformationFileCannotBeDeletedStaysOne)
{
    const int strings = registerLibrary ("Strings.obbundle");
    ASSERT_GT (strings, 0);
    database.setSampleLibraryFavorite (strings);
    // No such image is written. The test needs just a stored URL inside the folder, to see whether
    // it follows the rename.
    database.setSampleLibraryCoverArtUrl (strings, juce::URL (at ("Strings.obbundle/cover.png")));
    const auto info = at ("Strings.obbundle/OBLibraryInfo.xml");
    const auto folder = info.getParentDirectory().getFullPathName();
    // Hides the fixture's root folder for the rest of this test. Here root is a flag for running
    // as the superuser, whom permission bits do not stop.
    const bool root = ::getuid() == 0;
    const auto quoted = "'" + info.getFullPathName() + "'";
    // Deleting a file needs write permission on its folder, not on the file, so 0555 goes on the
    // folder. The superuser passes that check, hence the immutable attribute on the file itself.
    const bool locked = root ? std::system (("chattr +i " + quoted + " 2>/dev/null").toRawUTF8()) == 0
                             : ::chmod (folder.toRawUTF8(), 0555) == 0;
    // The file moves with its folder's rename: both places are unlocked, or
    // an undeletable file outlives the test's scratch folder.
    const auto renamedQuoted = "'" + at ("Strings/OBLibraryInfo.xml").getFullPathName() + "'";
    auto unlock = [&]
    {
        if (root)
            std::system (("chattr -i " + quoted + " " + renamedQuoted + " 2>/dev/null").toRawUTF8());
        else
            for (const auto& f : { folder, at ("Strings").getFullPathName() })
                ::chmod (f.toRawUTF8(), 0755);
    };
    // Tries the deletion for real, since a lock that was set without error may still have no
    // effect on some systems. When setting the lock failed, the deletion is not tried.
    if (! locked || info.deleteFile() || ! info.existsAsFile())
    {
        unlock();
        GTEST_SKIP() << "the information file cannot be made undeletable here";
    }

    // The folder is renamed (the rename of a read-only folder's own entry
    // needs its parent only), the rest stays.
    const auto turned = commands->turnIntoFolder (at ("Strings.obbundle"));
    // Done before the checks so that the scratch folder can be removed however they turn out.
    unlock();
    EXPECT_EQ (turned, at ("Strings"));
    EXPECT_TRUE (obWaitUntilLogged ("File browser was unable to delete the file " + at ("Strings/OBLibraryInfo.xml").getFullPathName()));
    EXPECT_TRUE (at ("Strings/OBLibraryInfo.xml").existsAsFile());
    // Looked up by the id from before: the same row must survive with a new path, not be removed
    // and registered again.
    const auto row = database.getSampleLibrary (strings);
    EXPECT_EQ (row.fileUrl, juce::URL (at ("Strings")));
    EXPECT_TRUE (row.isFavorite);
    EXPECT_EQ (row.coverArtUrl, juce::URL (at ("Strings/cover.png")));
    EXPECT_TRUE (database.getPresetByFileUrl (juce::URL (at ("Strings/Violins.obpreset"))).id > 0);
}

TEST_F (OBFileBrowserCommandsTest, DropsSkipTheirOwnFolderNumberTakenNamesAndStopAtTheirOwnSubfolder)
{
    const int strings = registerLibrary ("Strings.obbundle");
    // Already occupies the name that Strings.obbundle would take in Pads, which forces the
    // numbering checked below. Its information file also shows that it was not overwritten.
    scratch.write ("Libraries/Pads/Strings.obbundle/OBLibraryInfo.xml", "<OmbrellophoneLibraryInfo name=\"Other\"/>");
    scratch.makeFolder ("Libraries/Keys/Inner");
    ASSERT_GT (strings, 0);

    using Rule = Commands::DropRule;
    // An empty target stands for the root folder. The rule is worked out from the two paths,
    // before anything is moved.
    struct Case
    {
        juce::String dragged, target;
        Rule rule;
    };
    for (const auto& c : { Case { "Strings.obbundle", "", Rule::skip },          // already there
                           Case { "Lead.obpreset", "Pads", Rule::skip },         // presets are not dropped
                           Case { "Keys", "Keys", Rule::stop },
                           Case { "Keys", "Keys/Inner", Rule::stop },
                           Case { "Pads", "Keys/Inner", Rule::move },
                           Case { "Strings.obbundle", "Pads", Rule::move } })
        EXPECT_EQ (Commands::getDropRule (at (c.dragged), c.target.isEmpty() ? root : at (c.target)), c.rule)
            << c.dragged << " on " << c.target;

    // Onto a taken name: numbered without brackets; the row follows.
    EXPECT_TRUE (commands->drop ({ { at ("Strings.obbundle"), strings } }, at ("Pads")));
    // The number goes before the extension, so the entry still ends in ".obbundle". The first one
    // tried is 2.
    EXPECT_TRUE (at ("Pads/Strings2.obbundle/Violins.obpreset").existsAsFile());
    EXPECT_TRUE (at ("Pads/Strings.obbundle/OBLibraryInfo.xml").existsAsFile());
    EXPECT_EQ (database.getSampleLibrary (strings).fileUrl, juce::URL (at ("Pads/Strings2.obbundle")));
    EXPECT_EQ (database.getSampleLibrary (strings).name, "Strings2");

    // A folder onto its own subfolder stops there; what came before it has moved.
    scratch.write ("Libraries/Loose/x.obpreset");
    // Entries are handled in order: Loose is moved, Keys cannot go into its own subfolder and ends
    // the drop with false, and Brass 1.2 is not reached. Callers must therefore expect that a
    // false result can leave some entries moved.
    EXPECT_FALSE (commands->drop ({ { at ("Loose"), 0 }, { at ("Keys"), 0 }, { at ("Brass 1.2"), 0 } }, at ("Keys/Inner")));
    EXPECT_TRUE (at ("Keys/Inner/Loose/x.obpreset").existsAsFile());
    EXPECT_TRUE (at ("Keys/Inner").isDirectory());
    EXPECT_TRUE (at ("Brass 1.2").isDirectory());

    // A folder holding a library moves the library's row with it.
    EXPECT_TRUE (commands->drop ({ { at ("Pads"), 0 } }, at ("Keys")));
    // The drop passed id 0 for Pads, so the library inside has to be found by its path:
    // Pads/Strings2.obbundle becomes Keys/Pads/Strings2.obbundle.
    EXPECT_EQ (database.getSampleLibrary (strings).fileUrl, juce::URL (at ("Keys/Pads/Strings2.obbundle")));

    // A name ending in a digit gets an underscore before its number.
    scratch.makeFolder ("Libraries/Keys/Brass 1.2");
    // The text after the last dot counts as the extension: "Brass 1" ends in a digit, so it
    // becomes "Brass 1_2", and ".2" is put back. Without the underscore the result would read
    // "Brass 12.2".
    EXPECT_EQ (Commands::moveIntoFolder (at ("Brass 1.2"), at ("Keys")), at ("Keys/Brass 1_2.2"));
}

TEST_F (OBFileBrowserCommandsTest, DeletesGoToTheTrashFirstAndKeepEverythingWhenItFails)
{
    scratch.write ("Libraries/Pads/Warm.obbundle/OBLibraryInfo.xml", "<OmbrellophoneLibraryInfo name=\"Warm\"/>");
    scratch.write ("Libraries/Pads/Deep/Cold.obbundle/OBLibraryInfo.xml", "<OmbrellophoneLibraryInfo name=\"Cold\"/>");
    const int strings = registerLibrary ("Strings.obbundle");
    const int warm = registerLibrary ("Pads/Warm.obbundle");
    const int cold = registerLibrary ("Pads/Deep/Cold.obbundle");
    ASSERT_TRUE (strings > 0 && warm > 0 && cold > 0);

    // The trash made impossible: a plain file where its folder would go.
    const auto trash = dataHome.getChildFile ("Trash");
    trash.replaceWithText ("not a folder");
    const auto before = disk();
    const auto rowsBefore = libraryRows();
    using Result = Commands::DeleteResult;
    // With no usable trash the delete must fail outright. Falling back to permanent deletion, or
    // removing the row first, would show in the comparisons that follow.
    EXPECT_EQ (commands->deleteSampleLibrary (at ("Strings.obbundle"), database.getSampleLibrary (strings)), Result::failed);
    EXPECT_EQ (commands->deleteFolder (at ("Pads")), Result::failed);
    EXPECT_EQ (disk(), before);
    EXPECT_EQ (libraryRows(), rowsBefore);
    // Clears the way for the deletes at the end, which need a working trash.
    trash.deleteFile();

    // What is loaded is refused: the library itself or the library of the
    // loaded preset, and a folder holding the loaded library or preset.
    struct Refusal
    {
        juce::URL library, preset;
        juce::String entry;
    };
    const juce::URL violins (at ("Strings.obbundle/Violins.obpreset"));
    // The second case gives a preset's path as the loaded library, so comparing with the library
    // folder for equality is not enough. The last two lie inside Pads, one of them two levels
    // down.
    for (const auto& r : { Refusal { juce::URL (at ("Strings.obbundle")), {}, "Strings.obbundle" },
                           Refusal { violins, violins, "Strings.obbundle" },
                           Refusal { juce::URL (at ("Pads/Deep/Cold.obbundle")), {}, "Pads" },
                           Refusal { {}, juce::URL (at ("Pads/Soft.obpreset")), "Pads" } })
    {
        loadedLibrary = r.library;
        loadedPreset = r.preset;
        const auto result = r.entry == "Pads" ? commands->deleteFolder (at (r.entry))
                                              : commands->deleteSampleLibrary (at (r.entry), database.getSampleLibrary (strings));
        EXPECT_EQ (result, Result::loadedLibrary) << r.entry;
    }
    EXPECT_EQ (disk(), before);
    EXPECT_EQ (libraryRows(), rowsBefore);
    EXPECT_EQ (Commands::getDeleteLibraryQuestion (at ("Strings.obbundle")),
               "Are you sure you want to delete\nthe \"Strings\" sample library?");
    EXPECT_EQ (Commands::getDeleteFolderQuestion (at ("Brass 1.2")),
               "Are you sure you want to delete\nthe \"Brass 1.2\" folder? This will also delete any sample libraries inside this folder.");

    // Something else loaded: a folder goes with the rows of every library in it.
    loadedLibrary = juce::URL (at ("Strings.obbundle"));
    loadedPreset = {};
    EXPECT_EQ (commands->deleteFolder (at ("Pads")), Result::deleted);
    EXPECT_FALSE (at ("Pads").exists());
    EXPECT_TRUE (trash.getChildFile ("files/Pads/Deep/Cold.obbundle/OBLibraryInfo.xml").existsAsFile());
    // Both Warm and the deeper Cold have lost their rows, so the cleanup covers nested folders and
    // not merely the direct children.
    EXPECT_EQ (libraryRows(), juce::StringArray ({ "Strings <- Strings.obbundle" }));

    // Needed before the next delete, which would otherwise be refused because Strings still counts
    // as loaded.
    loadedLibrary = {};
    EXPECT_EQ (commands->deleteSampleLibrary (at ("Strings.obbundle"), database.getSampleLibrary (strings)), Result::deleted);
    EXPECT_TRUE (trash.getChildFile ("files/Strings.obbundle/Violins.obpreset").existsAsFile());
    EXPECT_TRUE (libraryRows().isEmpty());
}

TEST_F (OBFileBrowserCommandsTest, ARowTheDatabaseCannotUpdateIsLoggedAndTheMoveStands)
{
    // A library whose row has gone meanwhile (another instance removed it).
    const int strings = registerLibrary ("Strings.obbundle");
    ASSERT_GT (strings, 0);
    // Copied while the row exists and passed on after it is gone, as a browser item holding an old
    // record would do.
    const auto record = database.getSampleLibrary (strings);
    ASSERT_TRUE (database.removeSampleLibrary (strings));

    const auto renamed = commands->renameSampleLibrary (at ("Strings.obbundle"), record, strings, "Choir");
    EXPECT_EQ (renamed, at ("Choir.obbundle"));
    EXPECT_TRUE (at ("Choir.obbundle/Violins.obpreset").existsAsFile());
    const auto id = juce::String (strings);
    // The new path and the new name are reported separately, so both messages are expected. The
    // files have already moved by then and are not moved back.
    EXPECT_TRUE (obWaitUntilLogged ("Unable to tell the internal sample database that sample library ID " + id + " has moved to "
                         + juce::URL (renamed).toString (false)));
    EXPECT_TRUE (obWaitUntilLogged ("Unable to tell the internal sample database that sample library ID " + id
                         + " has been renamed to Choir"));
    // The failed updates must not bring the removed row back under the new name.
    EXPECT_TRUE (libraryRows().isEmpty());
}
