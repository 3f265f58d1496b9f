#include "library/OBDatabase.h"
#include "library/OBFileBrowserListing.h"
#include "support/OBScratchFolder.h"
#include <gtest/gtest.h>

namespace
{
    using Item = OBFileBrowserTreeViewItem;

    // A sample-library folder with every kind of entry the browser meets:
    //   ambient/, Empty/                  empty folders ("ambient" sorts first)
    //   Basses/Sub.obpreset
    //   d1/../d10/Warm Pad/               a library ten folders down
    //   e1/../e11/Warm Pad/               one eleven folders down (entered in the index by hand)
    //   Keys/Piano.obpreset, keys/Pad Organ/   folders differing only in case
    //   Pads/Soft.obpreset, Pads/Deep/x.obpreset,
    //   Pads/Lush/ (library: Other, Sub/Pad Lush)
    //   Drums.oblibrary, Lead.obpreset, archive.zip, notes.txt, .dot.obpreset, .hidden/
    //   Store/  library "Store Keys" of product 42: Keys, Sub/Pad Keys
    //   Strings/ library: Violins, Sub/Cellos, Sub/Deeper/Basses (too deep), .h.obpreset
    struct OBFileBrowserListingTest : ::testing::Test
    {
        OBScratchFolder scratch;
        OBDatabase database { scratch.file ("SampleLibrary.db") };
        juce::File root = scratch.makeFolder ("Libraries");

        static juce::String chain (const juce::String& letter, int count)
        {
            juce::String path;
            for (int i = 1; i <= count; ++i)
                path << letter << i << "/";
            return path;
        }

        void library (const juce::String& folder, const juce::String& name, const juce::String& product = {})
        {
            scratch.write ("Libraries/" + folder + "/OBLibraryInfo.xml",
                           "<OmbrellophoneLibraryInfo name=\"" + name + "\""
                               + (product.isEmpty() ? juce::String() : " productId=\"" + product + "\"") + "/>");
        }

        void SetUp() override
        {
            scratch.makeFolder ("Libraries/ambient");
            scratch.makeFolder ("Libraries/Empty");
            scratch.write ("Libraries/Basses/Sub.obpreset");
            library (chain ("d", 10) + "Warm Pad", "Warm Pad");
            scratch.write ("Libraries/" + chain ("d", 10) + "Warm Pad/Warm.obpreset");
            library (chain ("e", 11) + "Warm Pad", "Warm Pad");
            scratch.write ("Libraries/" + chain ("e", 11) + "Warm Pad/Warm.obpreset");
            scratch.write ("Libraries/Keys/Piano.obpreset");
            library ("keys/Pad Organ", "Pad Organ");
            scratch.write ("Libraries/keys/Pad Organ/Drawbars.obpreset");
            scratch.write ("Libraries/Pads/Soft.obpreset");
            scratch.write ("Libraries/Pads/Deep/x.obpreset");
            library ("Pads/Lush", "Lush");
            scratch.write ("Libraries/Pads/Lush/Other.obpreset");
            scratch.write ("Libraries/Pads/Lush/Sub/Pad Lush.obpreset");
            scratch.write ("Libraries/Drums.oblibrary");
            scratch.write ("Libraries/Lead.obpreset");
            scratch.write ("Libraries/archive.zip");
            scratch.write ("Libraries/notes.txt");
            scratch.write ("Libraries/.dot.obpreset");
            scratch.write ("Libraries/.hidden/Secret.obpreset");
            library ("Store", "Store Keys", "42");
            scratch.write ("Libraries/Store/Keys.obpreset");
            scratch.write ("Libraries/Store/Sub/Pad Keys.obpreset");
            library ("Strings", "Strings");
            scratch.write ("Libraries/Strings/Violins.obpreset");
            scratch.write ("Libraries/Strings/Sub/Cellos.obpreset");
            scratch.write ("Libraries/Strings/Sub/Deeper/Basses.obpreset");
            scratch.write ("Libraries/Strings/.h.obpreset");

            ASSERT_TRUE (database.rebuildSearchIndexNow (root));
            // The rebuild stops ten folders down; an index made by an older
            // rebuild may still hold a deeper library.
            database.insertSearchIndexFile (database.getCurrentSearchIndex(),
                                            root.getChildFile (chain ("e", 11) + "Warm Pad").getFullPathName(),
                                            "Warm Pad", OBDatabaseSearchIndexFile::sampleLibrary);
        }

        static char letter (Item::ItemType type)
        {
            switch (type)
            {
                case Item::Folder:        return 'F';
                case Item::SampleLibrary: return 'L';
                case Item::Preset:        return 'P';
                case Item::Root:          break;
            }
            return 'R';
        }

        static void walk (const OBFileBrowserListing& listing, Item::ItemType type, const juce::File& file,
                          const OBDatabaseSampleLibrary& record, int depth, juce::StringArray& lines)
        {
            for (const auto& entry : listing.listChildren (type, file, record))
            {
                lines.add (juce::String::repeatedString ("  ", depth) + letter (entry.type) + " " + entry.name);
                if (entry.type != Item::Preset)
                    walk (listing, entry.type, entry.file, entry.library, depth + 1, lines);
            }
        }

        // The whole tree as the browser shows it with every item open.
        juce::StringArray expand (OBDatabase& db, const juce::String& search)
        {
            juce::Array<juce::File> files, folders;
            if (search.isNotEmpty())
            {
                folders = OBFileBrowserListing::searchFolders (db, search, root);
                OBFileBrowserListing::searchSampleLibraries (db, search, root, files, folders);
            }

            const OBFileBrowserListing listing (db, search, files, folders);
            juce::StringArray lines;
            walk (listing, Item::Root, root, {}, 0, lines);
            return lines;
        }

        static juce::StringArray nested (const juce::String& letterText, int count, const juce::StringArray& inside)
        {
            juce::StringArray lines;
            for (int i = 1; i <= count; ++i)
                lines.add (juce::String::repeatedString ("  ", i - 1) + "F " + letterText + juce::String (i));
            for (auto& line : inside)
                lines.add (juce::String::repeatedString ("  ", count) + line);
            return lines;
        }
    };
}

TEST_F (OBFileBrowserListingTest, TheTreeListsFoldersFirstThenPresetsAndLibrariesByPathAndNarrowsToTheSearch)
{
    const juce::StringArray warmPad { "L Warm Pad", "  P Warm" };

    juce::StringArray everything { "F ambient", "F Basses", "  P Sub" };
    everything.addArray (nested ("d", 10, warmPad));
    everything.addArray (nested ("e", 11, warmPad));
    everything.addArray ({ "F Empty",
                           "F Keys", "  P Piano",
                           "F keys", "  L Pad Organ", "    P Drawbars",
                           "F Pads", "  F Deep", "    P x", "  L Lush", "    P Other", "    P Pad Lush", "  P Soft",
                           "L Drums",
                           "P Lead",
                           "L Store Keys", "  P Keys", "  P Pad Keys",
                           "L Strings", "  P Violins", "  P Cellos" });

    // "pad": the d-chain leads to an indexed library within ten folders, the
    // e-chain's library is one folder too deep; "keys" (not "Keys") leads to
    // "Pad Organ"; "Pads" matches by name and shows everything directly in
    // it; inside "Lush" only the preset named with "pad".
    juce::StringArray pad = nested ("d", 10, warmPad);
    pad.addArray ({ "F keys", "  L Pad Organ", "    P Drawbars",
                    "F Pads", "  L Lush", "    P Pad Lush", "  P Soft" });

    // "KEYS": both folders match by name, letter case aside, and show what
    // they hold directly; inside "Pad Organ" no preset matches; the index
    // finds the library "Store Keys", whose presets all show.
    const juce::StringArray keys { "F Keys", "  P Piano", "F keys", "  L Pad Organ",
                                   "L Store Keys", "  P Keys", "  P Pad Keys" };

    struct Case
    {
        juce::String search;
        juce::StringArray expected;
    };

    for (const auto& c : { Case { "", everything }, Case { "pad", pad }, Case { "KEYS", keys },
                           Case { "nothing like it", {} } })
    {
        SCOPED_TRACE ("search \"" + c.search.toStdString() + "\"");
        EXPECT_EQ (expand (database, c.search).joinIntoString ("\n"), c.expected.joinIntoString ("\n"));
    }
}

TEST_F (OBFileBrowserListingTest, TheSearchWalksUpTenFoldersFromEachLibraryAndKeepsEachFolderOnce)
{
    juce::Array<juce::File> files, folders;
    folders = OBFileBrowserListing::searchFolders (database, "pad", root);
    EXPECT_EQ (folders, juce::Array<juce::File> ({ root.getChildFile ("Pads") }));

    OBFileBrowserListing::searchSampleLibraries (database, "pad", root, files, folders);
    EXPECT_TRUE (files.contains (root.getChildFile (chain ("d", 10) + "Warm Pad")));
    EXPECT_TRUE (files.contains (root.getChildFile (chain ("e", 11) + "Warm Pad")));
    EXPECT_TRUE (files.contains (root.getChildFile ("keys/Pad Organ")));

    EXPECT_TRUE (folders.contains (root.getChildFile ("d1")));
    EXPECT_TRUE (folders.contains (root.getChildFile (chain ("d", 10))));
    EXPECT_TRUE (folders.contains (root.getChildFile (chain ("e", 2))));
    EXPECT_FALSE (folders.contains (root.getChildFile ("e1")));
    EXPECT_TRUE (folders.contains (root.getChildFile ("keys")));
    EXPECT_FALSE (folders.contains (root.getChildFile ("Keys")));
    EXPECT_FALSE (folders.contains (root));

    // Searching again into the same lists adds no folder twice.
    const int before = folders.size();
    OBFileBrowserListing::searchSampleLibraries (database, "pad", root, files, folders);
    EXPECT_EQ (folders.size(), before);

    // Without text no folder is added, only the libraries.
    juce::Array<juce::File> allFiles, noFolders;
    OBFileBrowserListing::searchSampleLibraries (database, "", root, allFiles, noFolders);
    EXPECT_GE (allFiles.size(), 7);
    EXPECT_TRUE (noFolders.isEmpty());

    // A preset's name: the preset, the library holding it and the folders
    // leading to it, each once even when searched into the same lists again
    // ("Lush" is a library already found; "Sub" a folder inside it).
    juce::Array<juce::File> presetFiles { root.getChildFile ("Pads/Lush") }, presetFolders { root.getChildFile ("Pads") };
    for (int pass = 0; pass < 2; ++pass)
        OBFileBrowserListing::searchPresets (database, "Pad Lush", root, presetFiles, presetFolders);
    EXPECT_EQ (presetFiles, juce::Array<juce::File> ({ root.getChildFile ("Pads/Lush"),
                                                       root.getChildFile ("Pads/Lush/Sub/Pad Lush.obpreset") }));
    EXPECT_EQ (presetFolders, juce::Array<juce::File> ({ root.getChildFile ("Pads"), root.getChildFile ("Pads/Lush/Sub"),
                                                         root.getChildFile ("Pads/Lush") }));

    // A preset deeper inside a library than the library lists brings
    // nothing: its library would open without it. One folder down it does.
    juce::Array<juce::File> deepFiles, deepFolders;
    OBFileBrowserListing::searchPresets (database, "Basses", root, deepFiles, deepFolders);
    EXPECT_TRUE (deepFiles.isEmpty());
    EXPECT_TRUE (deepFolders.isEmpty());
    OBFileBrowserListing::searchPresets (database, "Cellos", root, deepFiles, deepFolders);
    EXPECT_EQ (deepFiles, juce::Array<juce::File> ({ root.getChildFile ("Strings/Sub/Cellos.obpreset"),
                                                     root.getChildFile ("Strings") }));
}

TEST_F (OBFileBrowserListingTest, ListingRegistersWhatItShowsOnceAndADatabaseThatCannotRegisterLeavesItOut)
{
    // A database the index rebuild has not filled yet.
    OBDatabase fresh { scratch.file ("Fresh.db") };
    expand (fresh, "");
    expand (fresh, "");

    juce::StringArray libraries;
    for (const auto& row : fresh.getAllSampleLibraries())
        libraries.add (row.name + (row.productId.isEmpty() ? "" : " #" + row.productId));
    EXPECT_EQ (libraries.joinIntoString ("|"), "Drums|Lush|Pad Organ|Store Keys #42|Strings|Warm Pad|Warm Pad");

    // Each listed preset once, with its library where it lies in one.
    const auto strings = fresh.getSampleLibraryByFileUrl (juce::URL (root.getChildFile ("Strings")));
    juce::StringArray inStrings;
    for (const auto& preset : fresh.getPresetsForSampleLibrary (strings.id))
        inStrings.add (preset.name);
    inStrings.sort (false);
    EXPECT_EQ (inStrings.joinIntoString ("|"), "Cellos|Violins");
    EXPECT_EQ (fresh.getAllPresets().size(), 14);   // every "P" line of the tree

    // A database that cannot be opened registers nothing: only folders show.
    OBDatabase broken { scratch.makeFolder ("not-a-database.db") };
    ASSERT_FALSE (broken.isOpen());
    const auto lines = expand (broken, "");
    ASSERT_FALSE (lines.isEmpty());
    for (const auto& line : lines)
        EXPECT_TRUE (line.trimStart().startsWith ("F ")) << line;
}

TEST_F (OBFileBrowserListingTest, AFolderThatCannotBeListedHasNoChildren)
{
    const OBFileBrowserListing listing (database, {}, {}, {});
    EXPECT_TRUE (listing.listFolder (root.getChildFile ("missing")).empty());
    EXPECT_TRUE (listing.listFolder (root.getChildFile ("Lead.obpreset")).empty());
    EXPECT_TRUE (listing.listSampleLibrary (root.getChildFile ("Drums.oblibrary"), {}).empty());
    EXPECT_TRUE (listing.listChildren (Item::Preset, root.getChildFile ("Lead.obpreset"), {}).empty());
}
