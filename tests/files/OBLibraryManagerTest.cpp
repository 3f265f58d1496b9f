/*
 * Google Test cases that drive OBLibraryManager, and the trash and database code beneath it,
 * against real files, archives and an SQLite file in a scratch folder. The fixture's hooks stand
 * in for the preset loader and the preset chooser, so a test reads what the manager asked for from
 * recorded lists and counters. Most checks compare a sorted listing of a folder with the expected
 * one, which catches surplus files as well as absent ones. Tests that unpack or trash something
 * outside the scratch folder delete it themselves, and those that change XDG_DATA_HOME put it back
 * at the end.
 */
#include "files/OBLibraryManager.h"
#include "files/OBTrash.h"
#include "library/OBDatabase.h"
#include "library/OBLibraryInfoFile.h"
#include "model/OBPathHelpers.h"
#include "shell/OBApplicationProperties.h"
#include "support/OBHostileXml.h"
#include "support/OBScratchFolder.h"
#include "OBZipTestWriter.h"
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // An archive written with the framework's own zip builder.
    juce::File buildZip (const juce::File& target, const std::vector<std::pair<juce::String, juce::String>>& files)
    {
        // The builder takes ownership of each stream added to it. The stream copies the text (last
        // argument true), so it does not depend on the caller's strings when the archive is
        // written.
        juce::ZipFile::Builder builder;
        for (const auto& [name, text] : files)
            builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9, name,
                              juce::Time::getCurrentTime());
        // A juce::FileOutputStream opens an existing file at its end. Without the delete, a second
        // archive under the same name, as in the loop over "case.zip", would be appended to the
        // first.
        target.deleteFile();
        juce::FileOutputStream out (target);
        builder.writeToStream (out, nullptr);
        return target;
    }

    // Every file and folder below the folder, as sorted relative paths
    // (folders end in "/"; links are marked "@").
    juce::StringArray tree (const juce::File& folder)
    {
        // The iterator is recursive and is not told to skip hidden entries, so ".DS_Store" or a
        // hidden unfinished copy shows up in the result. Tests rely on this when they compare
        // listings or count entries.
        juce::StringArray result;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        {
            const auto f = entry.getFile();
            auto path = f.getRelativePathFrom (folder);
            // The link test must come first: a link to a folder also answers true to isDirectory()
            // and would otherwise be listed as a plain folder.
            if (f.isSymbolicLink())
                path << "@";
            else if (f.isDirectory())
                path << "/";
            result.add (path);
        }
        // Directory order is not defined, so the list is sorted to make it comparable. The sort is
        // case-sensitive: "Samples/" comes before "a.obpreset". Expected lists must be in the same
        // order.
        result.sort (false);
        return result;
    }


    // The order of the members matters. The database file lies in the scratch folder and the
    // manager is built from the settings and the database, so each is declared after what it needs
    // and destroyed before it.
    struct OBLibraryManagerTest : ::testing::Test
    {
        OBScratchFolder scratch;
        OBDatabase database { scratch.file ("SampleLibrary.db") };
        OBApplicationProperties settings { "LibraryManagerTest.xml" };
        OBLibraryManager manager { settings, database };

        // Both lists grow together in the loadPresetFile hook, so the same index in each belongs
        // to one load.
        juce::Array<juce::URL> loadedPresets, loadedLibraryAddresses;
        int choosersShown = 0;

        // Runs before each test body. The database is initialised first, then the hooks are set,
        // so no test reaches a real loader or window, and "Sample Libraries" in the scratch folder
        // becomes the install folder.
        void SetUp() override
        {
            database.initialise();
            auto& hooks = manager.getHooks();
            hooks.loadPresetFile = [this] (const juce::URL& preset, const juce::URL& library, const juce::Array<juce::URL>&, bool, int)
            {
                // The hook reports success for whatever it is given. A result with loaded false
                // therefore tells that the manager found nothing to hand over, not that a preset
                // was bad; the preset files here hold just "p".
                loadedPresets.add (preset);
                loadedLibraryAddresses.add (library);
                PresetLoadResult r;
                r.requestedFile = preset;
                r.loaded = true;
                return r;
            };
            // Returning true stands for a chooser that was shown. The manager passes this on as a
            // successful result although no preset has been loaded yet.
            hooks.showPresetChooser = [this] (const juce::Array<juce::URL>&, const juce::URL&) { ++choosersShown; return true; };
            manager.useSampleLibraryDirectory (scratch.makeFolder ("Sample Libraries"));
        }

        juce::File libraries() const { return scratch.file ("Sample Libraries"); }
    };
}

//==============================================================================
TEST_F (OBLibraryManagerTest, LibraryFormsAreRecognised)
{
    const auto infoFolder = scratch.makeFolder ("Info");
    // This folder holds no preset at all: the info file alone makes it a library, and an
    // installable one.
    scratch.write ("Info/OBLibraryInfo.xml", "<OmbrellophoneLibraryInfo name=\"I\"/>");
    const auto fakeInfo = scratch.makeFolder ("FakeInfo");
    scratch.makeFolder ("FakeInfo/OBLibraryInfo.xml");
    const auto loose = scratch.makeFolder ("Loose");
    scratch.write ("Loose/a.OBPRESET");
    const auto deep = scratch.makeFolder ("Deep");
    scratch.write ("Deep/sub/a.obpreset");

    EXPECT_TRUE (OBLibraryManager::isSampleLibrary (infoFolder));
    EXPECT_FALSE (OBLibraryManager::isSampleLibrary (fakeInfo));   // a folder of that name does not count
    // Neither this path nor the bundle's exists on disk. The extension decides, in upper or lower
    // case.
    EXPECT_TRUE (OBLibraryManager::isSampleLibrary (scratch.file ("X.OBLibrary")));
    EXPECT_TRUE (OBLibraryManager::isSampleLibrary (scratch.file ("Piano.obbundle")));
    EXPECT_FALSE (OBLibraryManager::isSampleLibrary (loose));
    EXPECT_TRUE (OBLibraryManager::isPresetFile (scratch.file ("x.ObPreset")));
    EXPECT_FALSE (OBLibraryManager::isPresetFile (scratch.file ("x.xml")));

    EXPECT_TRUE (OBLibraryManager::isInstallableLibraryFolder (infoFolder));
    // Installable is the wider notion: a folder with a preset directly in it may be installed
    // although isSampleLibrary() turns it down.
    EXPECT_TRUE (OBLibraryManager::isInstallableLibraryFolder (loose));
    EXPECT_FALSE (OBLibraryManager::isInstallableLibraryFolder (deep));   // sub-folders are not searched
    EXPECT_FALSE (OBLibraryManager::isInstallableLibraryFolder (fakeInfo));
}

TEST_F (OBLibraryManagerTest, InfoFileIsWrittenAndReadBack)
{
    // The file starts with an attribute and a child element that the writer does not know. Both
    // must survive, which shows that the existing document is updated and not written anew.
    const auto folder = scratch.makeFolder ("Lib");
    scratch.write ("Lib/OBLibraryInfo.xml", "<?xml version=\"1.0\"?><OmbrellophoneLibraryInfo keep=\"yes\"><child/></OmbrellophoneLibraryInfo>");
    const auto cover = scratch.write ("Lib/art/cover.png");

    // An empty product id and a default version number leave their attributes out. The cover art
    // is stored relative to the library folder, "art/cover.png", so that the folder can be moved.
    ASSERT_TRUE (OBLibraryManager::writeLibraryInfoFile (folder, "Strings", "", juce::URL (cover), OBVersionNumber()));
    auto xml = juce::parseXML (folder.getChildFile ("OBLibraryInfo.xml"));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("keep"), "yes");
    EXPECT_NE (xml->getChildByName ("child"), nullptr);
    EXPECT_EQ (xml->getStringAttribute ("name"), "Strings");
    EXPECT_EQ (xml->getStringAttribute ("coverArt"), "art/cover.png");
    EXPECT_FALSE (xml->hasAttribute ("productId"));
    EXPECT_FALSE (xml->hasAttribute ("version"));
    EXPECT_TRUE (folder.getChildFile ("OBLibraryInfo.xml").loadFileAsString().contains ("\r\n"));

    // The same call with an id and a version number, read back through the reader: 1, 2, 3 becomes
    // "1.2.3" and the relative cover path becomes the full file again.
    ASSERT_TRUE (OBLibraryManager::writeLibraryInfoFile (folder, "Strings", "42", juce::URL (cover), OBVersionNumber (1, 2, 3)));
    juce::String name, productId;
    juce::URL coverArt;
    OBVersionNumber version;
    OBLibraryManager::readLibraryInfoFile (folder, name, productId, coverArt, version);
    EXPECT_EQ (name, "Strings");
    EXPECT_EQ (productId, "42");
    EXPECT_EQ (version.toString(), "1.2.3");
    EXPECT_EQ (coverArt.getLocalFile(), cover);

    // The writer does not create the library folder. For one that is absent it returns false and
    // leaves the disk as it was.
    EXPECT_FALSE (OBLibraryManager::writeLibraryInfoFile (scratch.file ("Missing"), "x", "", {}, {}));
    EXPECT_FALSE (scratch.file ("Missing").exists());

    // Another root element, a cover art path out of the folder, or entities
    // declared in a document type (the parser would loop on them for ever):
    // nothing taken.
    const auto entities = OBHostileXml::entityDeclarations ("OmbrellophoneLibraryInfo")
                        + "<OmbrellophoneLibraryInfo name=\"&a2;\" productId=\"9\"/>";
    for (juce::String text : { juce::String ("<Other name=\"no\" productId=\"9\"/>"), entities,
                               juce::String ("<OmbrellophoneLibraryInfo coverArt=\"../../outside.png\"/>"),
                               juce::String ("<OmbrellophoneLibraryInfo coverArt=\"/etc/passwd\"/>") })
    {
        scratch.write ("Lib/OBLibraryInfo.xml", text);
        // Filled in beforehand so that "left alone" can be told from "cleared": a refused file
        // must not touch the caller's values. The last two texts carry no name or product id, so
        // for them the cover check is the telling one.
        juce::String n = "keep", p = "keep";
        juce::URL c ("https://example.com/c.png");
        OBLibraryManager::readLibraryInfoFile (folder, n, p, c, version);
        EXPECT_EQ (n, "keep") << text;
        EXPECT_EQ (p, "keep") << text;
        EXPECT_EQ (c.toString (false), "https://example.com/c.png") << text;
    }
}

//==============================================================================
TEST_F (OBLibraryManagerTest, ArchivesUnpackToTheFolderHoldingTheLibrary)
{
    // The files are pairs of entry name and text; the expected paths are relative to the folder
    // that unzipLibraryToTempDir() returns.
    struct Case
    {
        const char* what;
        std::vector<std::pair<juce::String, juce::String>> files;
        juce::StringArray expected;
    };

    // A single top folder is taken off: "Strings/a.obpreset" comes out as "a.obpreset". Metadata
    // of the Finder does not count as a second top entry, while any real neighbour, such as
    // "readme.txt", keeps the level in place. An archive without entries gives an empty folder,
    // not a failure.
    const std::vector<Case> cases {
        { "one top folder", { { "Strings/a.obpreset", "p" }, { "Strings/Samples/s.wav", "w" } },
          { "a.obpreset", "Samples/", "Samples/s.wav" } },
        { "one top folder with Finder metadata", { { "Strings/a.obpreset", "p" }, { "__MACOSX/Strings/._a.obpreset", "m" }, { ".DS_Store", "d" } },
          { "a.obpreset" } },
        { "two top folders", { { "A/a.obpreset", "p" }, { "B/b.obpreset", "p" } },
          { "A/", "A/a.obpreset", "B/", "B/b.obpreset" } },
        { "presets at the top", { { "a.obpreset", "p" }, { "Samples/s.wav", "w" } },
          { "Samples/", "Samples/s.wav", "a.obpreset" } },
        { "a top folder and a file", { { "A/a.obpreset", "p" }, { "readme.txt", "r" } },
          { "A/", "A/a.obpreset", "readme.txt" } },
        { "empty", {}, {} },
        // A library in a folder of its own inside the top folder comes out of both.
        { "a library inside an extra top folder",
          { { "Strings 1.2/Strings/OBLibraryInfo.xml", "<OmbrellophoneLibraryInfo name=\"Strings\"/>" },
            { "Strings 1.2/Strings/a.obpreset", "p" }, { "Strings 1.2/Strings/More/b.obpreset", "p" },
            { "__MACOSX/Strings 1.2/._Strings", "m" } },
          { "More/", "More/b.obpreset", "OBLibraryInfo.xml", "a.obpreset" } },
        { "a bundle inside an extra top folder", { { "Download/Strings.obbundle/a.obpreset", "p" } },
          { "a.obpreset" } },
        // A plain folder there keeps its place: its presets are found below it.
        { "a plain folder inside the top folder", { { "Download/Strings/a.obpreset", "p" } },
          { "Strings/", "Strings/a.obpreset" } },
        { "a library beside a file inside the top folder",
          { { "Download/Strings.obbundle/a.obpreset", "p" }, { "Download/readme.txt", "r" } },
          { "Strings.obbundle/", "Strings.obbundle/a.obpreset", "readme.txt" } },
    };

    for (const auto& c : cases)
    {
        const auto zip = buildZip (scratch.file ("case.zip"), c.files);
        // Taken right before each call, so the count after it can only differ by what this one
        // unpacking left.
        const auto before = OBZipTestWriter::unpackFolders();
        const auto folder = OBLibraryManager::unzipLibraryToTempDir (juce::URL (zip));

        ASSERT_TRUE (folder.isDirectory()) << c.what;
        EXPECT_EQ (folder.getParentDirectory(), getTempFolder()) << c.what;
        EXPECT_TRUE (folder.getFileName().startsWith ("temp_")) << c.what;
        // The case is const, so a copy is sorted, in the same case-sensitive order as tree() uses.
        // That lets the table list its paths in a readable order.
        auto expected = c.expected;
        expected.sort (false);
        EXPECT_EQ (tree (folder).joinIntoString (" "), expected.joinIntoString (" ")) << c.what;
        EXPECT_EQ (OBZipTestWriter::unpackFolders().size(), before.size() + 1) << c.what << ": the first folder is removed";
        // The returned folder belongs to the caller; here nothing else would delete it soon.
        folder.deleteRecursively();
    }
}

TEST_F (OBLibraryManagerTest, HostileEntriesNeverReachOutsideTheFolder)
{
    // Empty at the start, so whatever is found in it later was put there through the archive.
    const auto outside = scratch.makeFolder ("outside");
    const auto absoluteTarget = outside.getChildFile ("absolute.txt");

    OBZipTestWriter zip;
    // The names climb with "..", use "\" as separator, are absolute, or begin with a drive letter.
    // The link "Lib/out" is placed before the file beneath it: had the link been made,
    // "through-link.txt" would be written into the outside folder.
    zip.file ("Lib/good.obpreset", "p")
       .file ("../escaped.txt", "x")
       .file ("Lib/../../escaped2.txt", "x")
       .file ("..\\escaped3.txt", "x")
       .file (absoluteTarget.getFullPathName(), "x")
       .file ("C:/drive.txt", "x")
       .file ("c:\\drive2.txt", "x")
       .link ("Lib/out", outside.getFullPathName())
       .file ("Lib/out/through-link.txt", "x")
       .link ("Lib/passwd", "/etc/passwd");

    ASSERT_TRUE (zip.writeTo (scratch.file ("hostile.zip")));

    const auto folder = OBLibraryManager::unzipLibraryToTempDir (juce::URL (scratch.file ("hostile.zip")));
    ASSERT_TRUE (folder.isDirectory());

    // The link entries were skipped: "out" became a plain folder.
    EXPECT_EQ (tree (folder).joinIntoString (" "), "good.obpreset out/ out/through-link.txt");
    // The listing above has no "Lib/" in front because the refused names left nothing beside it,
    // so "Lib" was the only top folder and was taken off.
    EXPECT_EQ (tree (outside).size(), 0);
    // From a folder "temp_x" in the temporary folder, "../escaped.txt" would land in the temporary
    // folder itself, and so would "Lib/../../escaped2.txt". The parent is searched too, for a
    // climb of one level more.
    for (auto name : { "escaped.txt", "escaped2.txt", "escaped3.txt", "drive.txt" })
    {
        EXPECT_FALSE (getTempFolder().getChildFile (name).exists()) << name;
        EXPECT_FALSE (getTempFolder().getParentDirectory().getChildFile (name).exists()) << name;
    }
    EXPECT_FALSE (absoluteTarget.exists());
    folder.deleteRecursively();
}

// Archives made elsewhere name their entries in their own ways: Windows
// tools in code page 437 without the UTF-8 flag and with "\" between names,
// the macOS Finder in UTF-8 without the flag and with accents apart from
// their letters, 7-Zip and Info-ZIP in UTF-8 with the flag. Each name reads
// as the user sees it on the system that made it.
TEST_F (OBLibraryManagerTest, EntryNamesFromOtherSystemsReadRight)
{
    // rawName holds the bytes as they stand in the archive, name the UTF-8 path expected on disk.
    // A "\" in rawName becomes "/" in name.
    struct Case { const char* rawName; bool utf8Flag; const char* name; };
    // Literals such as "\xc3\x91" "and" are split because "a" is a hexadecimal digit and would be
    // taken into the escape. In the third row the bytes e1 a0 begin like a three-byte UTF-8
    // sequence but a "." follows, so the name is not UTF-8 and is read as code page 437.
    const std::vector<Case> cases {
        { "Fl\x94te\\Fl\x94te.obpreset", false, "Fl\xc3\xb6te/Fl\xc3\xb6te.obpreset" },
        { "Fl\x94te\\Samples\\Caf\x82.wav", false, "Fl\xc3\xb6te/Samples/Caf\xc3\xa9.wav" },
        { "Fl\x94te/\xe1\xa0.wav", false, "Fl\xc3\xb6te/\xc3\x9f\xc3\xa1.wav" },
        { "\xc3\x91" "and\xc3\xba/\xc3\x91" "and\xc3\xba.obpreset", false, "\xc3\x91" "and\xc3\xba/\xc3\x91" "and\xc3\xba.obpreset" },
        { "\xc3\x91" "and\xc3\xba/Samples/Caf\xc3\xa9.wav", true, "\xc3\x91" "and\xc3\xba/Samples/Caf\xc3\xa9.wav" },
        // Decomposed letters, as a Mac writes them, are composed.
        { "\xc3\x91" "andu\xcc\x81/Cre\xcc\x80me.wav", false, "\xc3\x91" "and\xc3\xba/Cr\xc3\xa8me.wav" },
        // Not UTF-8 and ending in a cut-short sequence: code page 437 too.
        { "Lib/bad\xff\xff.obpreset\xf0", false, "Lib/bad\xc2\xa0\xc2\xa0.obpreset\xe2\x89\xa1" },
    };

    OBZipTestWriter zip;
    juce::StringArray expected;
    for (const auto& c : cases)
    {
        // The entry's ordinary name stays empty and the raw bytes are set instead, so that no
        // conversion to UTF-8 gets between the table and the archive.
        OBZipTestWriter::Entry e { {}, juce::MemoryBlock ("x", 1) };
        e.rawName = juce::MemoryBlock (c.rawName, std::strlen (c.rawName));
        e.utf8Flag = c.utf8Flag;
        zip.add (e);

        const auto name = juce::String::fromUTF8 (c.name);
        expected.add (name);
        // Adds the parents that tree() will list: "Lib/a/b.wav" would give "Lib/a/" and then
        // "Lib/". Cutting at the last "/" leaves no slash at the end, so the loop stops after the
        // top name. Entries sharing a folder add it once, which also shows that composed and
        // decomposed spellings meet in one folder.
        for (auto folder = name; folder.containsChar ('/');)
        {
            folder = folder.upToLastOccurrenceOf ("/", false, false);
            expected.addIfNotAlreadyThere (folder + "/");
        }
    }
    expected.sort (false);
    ASSERT_TRUE (zip.writeTo (scratch.file ("names.zip")));

    const auto folder = OBLibraryManager::unzipLibraryToTempDir (juce::URL (scratch.file ("names.zip")));
    ASSERT_TRUE (folder.isDirectory());
    EXPECT_EQ (tree (folder).joinIntoString (" "), expected.joinIntoString (" "));
    folder.deleteRecursively();

    // A name flagged as UTF-8 that is not (once on disk, listing the folder
    // read past the end of such names): the archive is refused whole.
    const auto before = OBZipTestWriter::unpackFolders();
    OBZipTestWriter::Entry badName { {}, juce::MemoryBlock ("x", 1) };
    // The length is given by hand: 7 bytes for "Lib/bad", 2 for ff ff, 9 for ".obpreset" and 1 for
    // f0 make 19. Without the flag these same bytes were accepted above as code page 437.
    badName.rawName = juce::MemoryBlock ("Lib/bad\xff\xff.obpreset\xf0", 19);
    badName.utf8Flag = true;
    OBZipTestWriter flagged;
    flagged.file ("Lib/good.obpreset", "p").add (badName);
    ASSERT_TRUE (flagged.writeTo (scratch.file ("flagged.zip")));
    // An empty juce::File is how unzipLibraryToTempDir() reports failure. The good entry ahead of
    // the bad one does not save the archive.
    EXPECT_EQ (OBLibraryManager::unzipLibraryToTempDir (juce::URL (scratch.file ("flagged.zip"))), juce::File());
    EXPECT_EQ (OBZipTestWriter::unpackFolders(), before);
}

// A name beginning with "~" is a name like any other, never the home folder:
// not in an archive's entries, not in a folder copied into the library, not
// as the name of an installed folder.
TEST_F (OBLibraryManagerTest, NamesBeginningWithATildeStayInside)
{
    OBZipTestWriter zip;
    // JUCE reads a path beginning with "~" as absolute and replaces it with the home folder, so
    // these names go astray if handed to getChildFile() as they are. The entry ending in "/" asks
    // for folders only.
    zip.file ("~/made/deeper/", "")
       .file ("~/top.txt", "x")
       .file ("~lock.txt", "x")
       .file ("Lib/good.obpreset", "p")
       .file ("Lib/~/planted.txt", "x");
    ASSERT_TRUE (zip.writeTo (scratch.file ("tilde.zip")));

    const auto folder = OBLibraryManager::unzipLibraryToTempDir (juce::URL (scratch.file ("tilde.zip")));
    ASSERT_TRUE (folder.isDirectory());
    // "~", "~lock.txt" and "Lib" are three top entries, so no level is taken off and "Lib/" stays
    // in the listing.
    EXPECT_EQ (tree (folder).joinIntoString (" "),
               "Lib/ Lib/good.obpreset Lib/~/ Lib/~/planted.txt ~/ ~/made/ ~/made/deeper/ ~/top.txt ~lock.txt");

    const auto target = scratch.file ("dst");
    // The "~" inside "Lib" puts the same rule to the copying code, which builds its own paths from
    // the names it finds.
    ASSERT_TRUE (OBLibraryManager::copyDirectory (folder.getChildFile ("Lib"), target));
    EXPECT_EQ (tree (target).joinIntoString (" "), "good.obpreset ~/ ~/planted.txt");
    folder.deleteRecursively();

    // The copy above left a folder "~" in the target, so that name is taken: a folder gets "(0)"
    // as its first number and an archive "(2)". "~other" is free and stays as it is. The expected
    // paths are joined as text because getChildFile ("~") would give the home folder.
    EXPECT_EQ (OBLibraryManager::getInstallTargetForFolder (target, "~"), juce::File (target.getFullPathName() + "/~ (0)"));
    EXPECT_EQ (OBLibraryManager::getInstallTargetForArchive (target, "~"), juce::File (target.getFullPathName() + "/~ (2)"));
    EXPECT_EQ (OBLibraryManager::getInstallTargetForArchive (target, "~other"), juce::File (target.getFullPathName() + "/~other"));

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // These are the places where the entries would have ended up had "~" been expanded.
    for (auto name : { "made", "top.txt", "planted.txt" })
        EXPECT_FALSE (home.getChildFile (name).exists()) << name;
}

TEST_F (OBLibraryManagerTest, FailedUnpackingLeavesNothingBehind)
{
    // The whole list is kept, not its size, and compared once at the end, so each of the four
    // failures has to clear away its own folder.
    const auto before = OBZipTestWriter::unpackFolders();

    // A missing archive, a folder, and an entry whose data is cut short.
    EXPECT_EQ (OBLibraryManager::unzipLibraryToTempDir (juce::URL (scratch.file ("missing.zip"))), juce::File());
    EXPECT_EQ (OBLibraryManager::unzipLibraryToTempDir (juce::URL (scratch.makeFolder ("folder.zip"))), juce::File());

    // Three bytes of data with a declared size of 1000. A good entry goes first, so the failure
    // comes when something may already be on disk and has to be removed again.
    OBZipTestWriter::Entry broken { "Lib/b.wav", juce::MemoryBlock ("abc", 3) };
    broken.declaredSize = 1000;
    OBZipTestWriter zip;
    zip.file ("Lib/a.obpreset", "p").add (broken);
    ASSERT_TRUE (zip.writeTo (scratch.file ("broken.zip")));
    EXPECT_EQ (OBLibraryManager::unzipLibraryToTempDir (juce::URL (scratch.file ("broken.zip"))), juce::File());

    // Four ff bytes and the 12 characters of " not deflate" make 16. Method 8 is deflate in the
    // zip format, so the data is handed to a decompressor that cannot read it.
    OBZipTestWriter::Entry garbage { "Lib/c.wav", juce::MemoryBlock ("\xff\xff\xff\xff not deflate", 16) };
    garbage.method = 8;
    OBZipTestWriter zip2;
    zip2.file ("Lib/a.obpreset", "p").add (garbage);
    ASSERT_TRUE (zip2.writeTo (scratch.file ("garbage.zip")));
    EXPECT_EQ (OBLibraryManager::unzipLibraryToTempDir (juce::URL (scratch.file ("garbage.zip"))), juce::File());

    EXPECT_EQ (OBZipTestWriter::unpackFolders(), before);
}

//==============================================================================
TEST_F (OBLibraryManagerTest, CopyingDoesNotFollowLinksOutOfTheSource)
{
    const auto source = scratch.makeFolder ("src");
    scratch.write ("src/a.obpreset", "p");
    scratch.write ("src/.hidden", "h");
    scratch.write ("src/sub/s.wav", "w");
    const auto secret = scratch.write ("secret/key.txt", "secret");
    // In JUCE the object is what the link points to and the argument is the link to create. Here
    // "inside-link.wav" points to "sub/s.wav"; the next two links lead to a file and a folder
    // outside the source.
    ASSERT_TRUE (source.getChildFile ("sub/s.wav").createSymbolicLink (source.getChildFile ("inside-link.wav"), true));
    ASSERT_TRUE (secret.createSymbolicLink (source.getChildFile ("outside-link.txt"), true));
    ASSERT_TRUE (secret.getParentDirectory().createSymbolicLink (source.getChildFile ("folder-link"), true));

    const auto target = scratch.file ("dst");
    ASSERT_TRUE (OBLibraryManager::copyDirectory (source, target));
    EXPECT_EQ (tree (target).joinIntoString (" "), ".hidden a.obpreset inside-link.wav sub/ sub/s.wav");
    // The listing shows "inside-link.wav" without "@": a link that stays in the source is copied
    // as a file with the contents of its target. The two that lead out are left out without making
    // the copy fail.
    EXPECT_EQ (target.getChildFile ("inside-link.wav").loadFileAsString(), "w");

    // Into itself, or from something that is not a folder: refused.
    EXPECT_FALSE (OBLibraryManager::copyDirectory (source, source.getChildFile ("sub/copy")));
    EXPECT_FALSE (source.getChildFile ("sub/copy").exists());
    EXPECT_FALSE (OBLibraryManager::copyDirectory (scratch.file ("src/a.obpreset"), scratch.file ("dst2")));

    // A copy that cannot be completed is a failure; an existing target stays.
    const auto clash = scratch.makeFolder ("clash");
    // The source has a folder "sub" and the target a file of that name, so "sub/s.wav" has nowhere
    // to go. The target was there before the call and so is not removed when the copy fails.
    scratch.write ("clash/sub", "a file where a folder must go");
    EXPECT_FALSE (OBLibraryManager::copyDirectory (source, clash));
    EXPECT_TRUE (clash.isDirectory());
}

//==============================================================================
TEST_F (OBLibraryManagerTest, InstalledFoldersAndArchivesGetFreeNames)
{
    scratch.makeFolder ("Sample Libraries/Strings");
    scratch.makeFolder ("Sample Libraries/Strings (0)");
    const auto source = scratch.makeFolder ("incoming/Strings");
    scratch.write ("incoming/Strings/Violins.obpreset", "p");

    // "Strings" and "Strings (0)" are taken, so the folder becomes "Strings (1)". It holds one
    // preset, which is loaded at once, from the installed copy and not from the source.
    auto result = manager.installLibrary (juce::URL (source), juce::URL (source), true, false, 3);
    EXPECT_TRUE (result.loaded);
    EXPECT_EQ (result.resultingFile.getLocalFile(), libraries().getChildFile ("Strings (1)"));
    EXPECT_TRUE (source.getChildFile ("Violins.obpreset").existsAsFile());   // the source stays
    ASSERT_EQ (loadedPresets.size(), 1);
    EXPECT_EQ (loadedPresets[0].getLocalFile(), libraries().getChildFile ("Strings (1)/Violins.obpreset"));
    // The library address is the one handed in as second argument, here the source. For an
    // installed archive, further down, it is the installed folder instead.
    EXPECT_EQ (loadedLibraryAddresses[0].getLocalFile(), source);
    EXPECT_EQ (manager.getLibraryPresets().size(), 1);

    // An archive counts from 2, the way bracketed copies are numbered elsewhere.
    const auto zip = buildZip (scratch.file ("incoming/Strings.oblibrary"), { { "Strings/Cellos.obpreset", "p" } });
    const auto before = OBZipTestWriter::unpackFolders();
    // "Strings" is taken and archives go on with 2, so this gives "Strings (2)". The archive's own
    // top folder "Strings" is taken off before the copy.
    result = manager.installLibraryFile (juce::URL (zip), true, false, 3);
    EXPECT_TRUE (result.loaded);
    EXPECT_FALSE (result.fromTemporaryFolder);
    const auto installed = libraries().getChildFile ("Strings (2)");
    EXPECT_EQ (result.resultingFile.getLocalFile(), installed);
    // The archive brought no info file; installing added one. The library's name in the database
    // is "Strings", without the number that was needed only to find a free folder.
    EXPECT_EQ (tree (installed).joinIntoString (" "), "Cellos.obpreset OBLibraryInfo.xml");
    EXPECT_EQ (database.getSampleLibraryByFileUrl (juce::URL (installed)).name, "Strings");
    EXPECT_EQ (loadedLibraryAddresses.getLast().getLocalFile(), installed);
    EXPECT_EQ (OBZipTestWriter::unpackFolders(), before);   // the unpacked folder is gone

    // A bundle installed again keeps its extension last: the copy stays a library.
    const auto bundle = scratch.makeFolder ("incoming/Winds.obbundle");
    scratch.write ("incoming/Winds.obbundle/Flutes.obpreset", "p");
    // The first name is free; the later two put the number before the extension. With ".obbundle
    // (0)" at the end the folder would no longer pass isSampleLibrary(), which goes by the
    // extension.
    for (const auto* name : { "Winds.obbundle", "Winds (0).obbundle", "Winds (1).obbundle" })
    {
        result = manager.installLibrary (juce::URL (bundle), juce::URL (bundle), true, false, 3);
        EXPECT_EQ (result.resultingFile.getLocalFile().getFullPathName(), libraries().getChildFile (name).getFullPathName());
        EXPECT_TRUE (OBLibraryManager::isSampleLibrary (result.resultingFile.getLocalFile())) << name;
    }
}

// A program killed while it copies a library into the sample-library folder
// must leave no half library there for the browsers and the next rescan.
TEST_F (OBLibraryManagerTest, CopiesAreInstalledWholeAndKilledCopiesAreRemoved)
{
    // The remains of copies: one by a process that is gone, one by a process
    // that still runs (pid 1), one by another machine sharing the folder, and
    // a hidden folder of the user's.
    const auto here = "@" + juce::SystemStats::getComputerName();
    // Gives the number of a process that has surely ended. The child leaves with _exit() so that
    // it runs none of the test program's exit handlers, and waitpid() reaps it, since an ended
    // process that is not yet reaped still holds its number.
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
        ::_exit (0);
    ASSERT_EQ (::waitpid (child, nullptr, 0), child);
    // The name is ".", the library's name, ".installing-", the process number, "@" and the
    // computer's name. With a file in it, this one also shows that a folder that is not empty is
    // removed.
    const auto dead = scratch.write ("Sample Libraries/.Strings.installing-" + juce::String ((int) child) + here + "/OBLibraryInfo.xml")
                          .getParentDirectory();
    const auto running = scratch.makeFolder ("Sample Libraries/.Brass.installing-1" + here);
    // The same ended process number as above, but a number says nothing about processes on another
    // computer, so this folder has to stay.
    const auto elsewhere = scratch.makeFolder ("Sample Libraries/.Brass.installing-" + juce::String ((int) child) + "@another-machine");
    // Has the marker in its name but no process number or computer after it, so it is not taken
    // for the remains of a copy.
    const auto users = scratch.makeFolder ("Sample Libraries/.mine.installing-");

    const auto source = scratch.makeFolder ("incoming/Strings");
    scratch.write ("incoming/Strings/Violins.obpreset", "p");
    scratch.write ("incoming/Strings/Samples/a.wav", juce::String::repeatedString ("w", 100000));

    // While the bytes are copied, the library is not in its place yet.
    const auto target = libraries().getChildFile ("Strings");
    OBLibraryManager::Work work;
    int reports = 0, inPlaceEarly = 0;
    // Called while the copy runs. The target may exist once the fraction reaches 1.0; a sighting
    // before that means that files were written straight into the final folder.
    work.progress = [&] (double fraction)
    {
        ++reports;
        if (fraction < 1.0 && target.exists())
            ++inPlaceEarly;
    };
    const auto prepared = OBLibraryManager::prepareLibraryFolder (juce::URL (source), juce::URL (source), libraries(), work);
    EXPECT_TRUE (prepared.installed);
    EXPECT_EQ (prepared.folder, target);
    // Without at least one report the count of early sightings would be zero for no good reason.
    EXPECT_GT (reports, 0);
    EXPECT_EQ (inPlaceEarly, 0);
    EXPECT_EQ (tree (target).joinIntoString (" "), "Samples/ Samples/a.wav Violins.obpreset");

    EXPECT_FALSE (dead.exists());
    EXPECT_TRUE (running.isDirectory());
    EXPECT_TRUE (elsewhere.isDirectory());
    EXPECT_TRUE (users.isDirectory());
    // Three hidden folders remain (".Brass" twice, ".mine" once), and "Strings/" adds four
    // entries: itself, "Samples/", "Samples/a.wav" and "Violins.obpreset". That makes seven, and
    // leaves no room for a working folder.
    EXPECT_EQ (tree (libraries()).size(), 7);

    // The folder is cleared of a killed copy when it is loaded, too.
    const auto deadAgain = scratch.makeFolder ("Sample Libraries/.Strings (0).installing-" + juce::String ((int) child) + here);
    // Stores the folder in the settings first, since loadSampleLibraryDirectory() takes it from
    // there and would otherwise look elsewhere.
    manager.setSampleLibraryDirectory (libraries().getFullPathName(), {});
    manager.loadSampleLibraryDirectory();
    EXPECT_FALSE (deadAgain.exists());
    EXPECT_TRUE (running.isDirectory());

    // A copy that is stopped leaves no unfinished copy.
    OBLibraryManager::Work stopped;
    // Asks to stop from the very first question. The count below is still seven: neither "Strings
    // (0)" nor a hidden working folder was left.
    stopped.shouldStop = [] { return true; };
    EXPECT_FALSE (OBLibraryManager::prepareLibraryFolder (juce::URL (source), juce::URL (source), libraries(), stopped).installed);
    EXPECT_EQ (tree (libraries()).size(), 7);

    // A copy that cannot be made names the folder it was to become, not the
    // hidden one it was made in.
    const auto blocked = scratch.write ("blocked", "a file where a folder should be").getChildFile ("Strings");
    OBLibraryManager::Work failing;
    // The parent of the target is a file, so neither the working folder nor the final one can be
    // made there.
    EXPECT_FALSE (OBLibraryManager::copyDirectoryIntoPlace (source, blocked, failing));
    EXPECT_EQ (failing.error, "Unable to copy " + source.getFullPathName() + " to " + blocked.getFullPathName() + ".");
}

// Opening without installing leaves the files where they were unpacked, and a database record lets
// a later clean-up find them.
TEST_F (OBLibraryManagerTest, ArchivesOpenedWithoutInstallingStayInTheirTemporaryFolder)
{
    const auto zip = buildZip (scratch.file ("Piano.zip"), { { "Piano/Grand.obpreset", "p" } });
    const auto result = manager.installLibraryFile (juce::URL (zip), false, false, 3);
    EXPECT_TRUE (result.loaded);
    EXPECT_TRUE (result.fromTemporaryFolder);
    ASSERT_EQ (loadedPresets.size(), 1);
    // "Piano/" was the only top folder and was taken off, so the preset lies directly in the
    // unpacked folder and its parent is that folder.
    const auto folder = loadedPresets[0].getLocalFile().getParentDirectory();
    EXPECT_EQ (folder.getParentDirectory(), getTempFolder());
    EXPECT_EQ (loadedLibraryAddresses[0].getLocalFile(), zip);   // presets keep the archive as their library
    // An id of 0 or more means that the folder is on record. cleanUpTempFolder() goes by such
    // records when it decides what may be deleted.
    EXPECT_GE (database.getTempDirectoryByPath (folder.getFullPathName()).id, 0);
    EXPECT_EQ (tree (libraries()).size(), 0);
    folder.deleteRecursively();
}

// One preset is loaded at once, several bring up the chooser, and none at all is a failure.
TEST_F (OBLibraryManagerTest, LibrariesOpenByTheirNumberOfPresets)
{
    const auto bundle = scratch.makeFolder ("Piano.obbundle");
    scratch.write ("Piano.obbundle/Grand.obpreset", "p");
    EXPECT_TRUE (OBLibraryManager::isSampleLibrary (bundle));
    EXPECT_TRUE (manager.installLibrary (juce::URL (bundle), juce::URL (bundle), false, false, 3).loaded);
    EXPECT_EQ (loadedPresets.size(), 1);

    scratch.write ("Piano.obbundle/Upright.obpreset", "p");
    // With two presets the result is still "loaded", because the chooser hook returned true. The
    // number of loads stays at one, from the call before.
    EXPECT_TRUE (manager.installLibrary (juce::URL (bundle), juce::URL (bundle), false, false, 3).loaded);
    EXPECT_EQ (choosersShown, 1);
    EXPECT_EQ (loadedPresets.size(), 1);
    EXPECT_EQ (manager.getLibraryPresets().size(), 2);
    // The search index holds the files of the library opened last: two, not the three that both
    // openings would add up to.
    EXPECT_EQ (database.getSearchIndexFiles (database.getCurrentSearchIndex()).size(), 2);

    // The empty archive also clears the two presets of the library before it, so a failed opening
    // leaves no stale list.
    const auto empty = buildZip (scratch.file ("Empty.zip"), {});
    EXPECT_FALSE (manager.installLibraryFile (juce::URL (empty), false, false, 3).loaded);
    EXPECT_TRUE (manager.getLibraryPresets().isEmpty());
}

//==============================================================================
TEST_F (OBLibraryManagerTest, UninstallTrashesTheLibraryAndNothingOutsideIt)
{
    const auto dataHome = scratch.makeFolder ("data");
    // Copied into a juce::String because the pointer from getenv() may no longer be good after
    // setenv(). An unset variable is kept as empty text.
    const juce::String oldDataHome (std::getenv ("XDG_DATA_HOME") != nullptr ? std::getenv ("XDG_DATA_HOME") : "");
    setenv ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8(), 1);

    // Lies outside the library folder, yet both libraries below name it as their cover art. Its
    // contents are checked after the uninstall.
    const auto victim = scratch.write ("victim.txt", "precious");
    const auto library = scratch.makeFolder ("Sample Libraries/Brass");
    scratch.write ("Sample Libraries/Brass/Horns.obpreset", "p");
    scratch.write ("Sample Libraries/Brass/OBLibraryInfo.xml",
                   "<OmbrellophoneLibraryInfo name=\"Brass\" productId=\"42\" coverArt=\"../../victim.txt\"/>");
    juce::String name, productId;
    OBVersionNumber version;
    // Name and product id go in empty; the row takes them from the info file, which is why the
    // library can later be found under "42". The cover path climbs out of the folder, so the next
    // check finds no cover in the row.
    const int registered = database.addOrUpdateSampleLibrary (library, name, productId, version);
    ASSERT_GT (registered, 0);
    EXPECT_EQ (database.getSampleLibrary (registered).coverArtUrl.toString (false), "");

    // A row that already names a cover outside its folder.
    const auto second = scratch.makeFolder ("Sample Libraries/Brass 2");
    // Written straight into the table, past the check made on the info file, so uninstalling has
    // to hold its own against a cover address that leads elsewhere.
    const int old = database.insertSampleLibrary ("Brass 2", juce::URL (second), "42", {}, juce::URL (victim), {});
    database.addOrUpdateProduct (42, "Brass", {}, {}, {}, "", "", 0.0f, "", 1, 0, {}, false);

    // A preset inside a library of the product counts as use, even with no current library. The
    // reverse below, a current library without a current preset, does not.
    manager.getHooks().getCurrentPreset = [&] { return juce::URL (library.getChildFile ("Horns.obpreset")); };
    manager.getHooks().getCurrentLibrary = [] { return juce::URL(); };
    EXPECT_TRUE (manager.isLibraryInUse ("42"));
    EXPECT_FALSE (manager.isLibraryInUse ("7"));
    manager.getHooks().getCurrentPreset = [] { return juce::URL(); };
    manager.getHooks().getCurrentLibrary = [&] { return juce::URL (library); };
    EXPECT_FALSE (manager.isLibraryInUse ("42"));   // nothing loaded

    // Both folders carry product id "42" and go together, followed by their rows and the product's
    // row.
    EXPECT_TRUE (manager.uninstallLibrary ("42"));
    EXPECT_EQ (victim.loadFileAsString(), "precious");
    EXPECT_FALSE (library.exists());
    EXPECT_FALSE (second.exists());
    // With XDG_DATA_HOME set, the trash is "Trash" below it. As in the desktop trash standard, an
    // item in "files" has a partner in "info" of the same name that records its former path,
    // percent-encoded: a space becomes "%20".
    const auto trash = OBTrash::getHomeTrashFolder();
    EXPECT_EQ (trash, dataHome.getChildFile ("Trash"));
    EXPECT_TRUE (trash.getChildFile ("files/Brass/Horns.obpreset").existsAsFile());
    const auto info = trash.getChildFile ("info/Brass.trashinfo").loadFileAsString();
    EXPECT_TRUE (info.startsWith ("[Trash Info]\nPath=")) << info;
    EXPECT_TRUE (info.contains ("Sample%20Libraries/Brass\n")) << info;
    EXPECT_TRUE (info.contains ("DeletionDate=")) << info;
    // An id of -1 is the answer for a row that does not exist.
    EXPECT_EQ (database.getSampleLibrary (registered).id, -1);
    EXPECT_EQ (database.getSampleLibrary (old).id, -1);
    EXPECT_EQ (database.getProduct (42).productId, -1);

    // A second library of the same name gets its own trash name.
    const auto again = scratch.makeFolder ("Sample Libraries/Brass");
    // "Brass" already lies in the trash from the uninstall, so this one is numbered from 2:
    // "Brass.2". The earlier item keeps its name and record.
    EXPECT_TRUE (OBTrash::moveToTrash (again));
    EXPECT_TRUE (trash.getChildFile ("info/Brass.2.trashinfo").existsAsFile());

    // Names beginning with "~" go to the trash under their own names (never
    // to the home folder, or as a relative path to the working folder).
    for (auto name : { "~", "~notes" })
    {
        const auto item = scratch.write (juce::String ("Sample Libraries/") + name, "mine");
        EXPECT_TRUE (OBTrash::moveToTrash (item)) << name;
        // The path is joined as text, since getChildFile() would expand a name that begins with
        // "~". The contents show that the item itself arrived, not just a file of that name.
        EXPECT_EQ (juce::File (trash.getFullPathName() + "/files/" + name).loadFileAsString(), "mine") << name;
        EXPECT_TRUE (juce::File (trash.getFullPathName() + "/info/" + name + ".trashinfo").existsAsFile()) << name;
    }

    // "0" and text that is no number: libraries go, the product row stays, false.
    const auto third = scratch.makeFolder ("Sample Libraries/Reeds");
    const int reeds = database.insertSampleLibrary ("Reeds", juce::URL (third), "abc", {}, {}, {});
    EXPECT_FALSE (manager.uninstallLibrary ("abc"));
    EXPECT_FALSE (third.exists());
    EXPECT_EQ (database.getSampleLibrary (reeds).id, -1);

    // A folder already removed by hand: its row goes without complaint.
    const int gone = database.insertSampleLibrary ("Gone", juce::URL (scratch.file ("Sample Libraries/Gone")), "0", {}, {}, {});
    // No folder was ever made for this row. There is nothing to trash, and that must not hold the
    // row back.
    EXPECT_FALSE (manager.uninstallLibrary ("0"));
    EXPECT_EQ (database.getSampleLibrary (gone).id, -1);

    if (oldDataHome.isEmpty()) unsetenv ("XDG_DATA_HOME"); else setenv ("XDG_DATA_HOME", oldDataHome.toRawUTF8(), 1);
}

// A library that cannot go to the trash must stay complete: its files, its row and its product's
// row.
TEST_F (OBLibraryManagerTest, WhenTrashingFailsNothingIsDeleted)
{
    const juce::String oldDataHome (std::getenv ("XDG_DATA_HOME") != nullptr ? std::getenv ("XDG_DATA_HOME") : "");
    // Without the variable the trash is ".local/share/Trash" in the home folder, which is the
    // fallback tested here.
    unsetenv ("XDG_DATA_HOME");
    // The scratch home's trash is blocked by a file of that name.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // What follows writes and deletes below the home folder, so the test stops here unless that is
    // the scratch one.
    ASSERT_TRUE (home.getFullPathName().contains ("test-scratch"));
    EXPECT_EQ (OBTrash::getHomeTrashFolder(), home.getChildFile (".local/share/Trash"));
    home.getChildFile (".local/share").createDirectory();
    // A file in the trash folder's place keeps "files" and "info" from being created, so every
    // move to the trash has to fail.
    home.getChildFile (".local/share/Trash").replaceWithText ("not a folder");

    const auto library = scratch.makeFolder ("Sample Libraries/Choir");
    scratch.write ("Sample Libraries/Choir/Voices.obpreset", "p");
    const int row = database.insertSampleLibrary ("Choir", juce::URL (library), "77", {}, {}, {});
    database.addOrUpdateProduct (77, "Choir", {}, {}, {}, "", "", 0.0f, "", 1, 0, {}, false);

    // The failure must be noticed before the database is changed. Otherwise the folder would
    // remain on disk with no row pointing to it.
    EXPECT_FALSE (manager.uninstallLibrary ("77"));
    EXPECT_TRUE (library.getChildFile ("Voices.obpreset").existsAsFile());
    EXPECT_EQ (database.getSampleLibrary (row).id, row);
    EXPECT_EQ (database.getProduct (77).productId, 77);

    home.getChildFile (".local/share/Trash").deleteFile();
    if (oldDataHome.isNotEmpty()) setenv ("XDG_DATA_HOME", oldDataHome.toRawUTF8(), 1);
}

// A sample folder on another file system, reached directly or through a
// link (a folder in the home linked onto another disk): its items go to the
// trash at the top of that file system, where desktop trash views look, not
// into a hidden trash inside the linked folder. Needs a second file system
// (/dev/shm) to be writable; skipped otherwise.
TEST_F (OBLibraryManagerTest, AnItemOnAnotherFileSystemGoesToThatFileSystemsOwnTrash)
{
    const juce::File otherDisk ("/dev/shm");
    struct stat scratchInfo, otherInfo;
    // Two paths are on different file systems when their st_dev values differ. If either cannot be
    // read, both are the same, or the other is not writable, there is nothing to test.
    if (::stat (scratch.file ({}).getFullPathName().toRawUTF8(), &scratchInfo) != 0
        || ::stat (otherDisk.getFullPathName().toRawUTF8(), &otherInfo) != 0
        || scratchInfo.st_dev == otherInfo.st_dev || ::access (otherDisk.getFullPathName().toRawUTF8(), W_OK) != 0)
        GTEST_SKIP() << "no second writable file system at /dev/shm";

    const auto dataHome = scratch.makeFolder ("data");
    const juce::String oldDataHome (std::getenv ("XDG_DATA_HOME") != nullptr ? std::getenv ("XDG_DATA_HOME") : "");
    setenv ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8(), 1);

    // /dev/shm is shared by the whole machine, so the process number and a random number keep two
    // runs from using the same folder.
    const auto unique = "ob-trash-test-" + juce::String ((int) ::getpid()) + "-" + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
    const auto real = otherDisk.getChildFile (unique);
    ASSERT_TRUE (real.createDirectory().wasOk());
    // The name that the desktop trash standard gives to a user's trash at the top of a mounted
    // file system: ".Trash-" and the user id.
    const auto topTrash = otherDisk.getChildFile (".Trash-" + juce::String ((int) ::getuid()));
    const auto linked = scratch.file ("Linked Samples");
    ASSERT_TRUE (real.createSymbolicLink (linked, true));

    for (const auto* way : { "directly", "through the link" })
    {
        SCOPED_TRACE (way);
        // Both ways lead to the same folder. Only the path differs, and through the link it begins
        // on the scratch folder's file system, so the path alone would point to the wrong trash.
        const auto folder = juce::String (way) == "directly" ? real : linked;
        const auto name = unique + "-" + juce::String (way).removeCharacters (" ");
        const auto item = folder.getChildFile (name);
        ASSERT_TRUE (item.createDirectory().wasOk());
        ASSERT_TRUE (item.getChildFile ("Horns.obpreset").replaceWithText ("p"));

        EXPECT_TRUE (OBTrash::moveToTrash (item));
        EXPECT_FALSE (item.exists());
        EXPECT_TRUE (topTrash.getChildFile ("files/" + name + "/Horns.obpreset").existsAsFile());
        // The recorded path is absolute here as well, although the item lies in the trash of its
        // own file system.
        EXPECT_TRUE (topTrash.getChildFile ("info/" + name + ".trashinfo").loadFileAsString().contains ("\nPath=/"));
        EXPECT_FALSE (real.getChildFile (".Trash-" + juce::String ((int) ::getuid())).exists());
        // This trash may hold things of the user's, so just the two entries made here are deleted.
        topTrash.getChildFile ("files/" + name).deleteRecursively();
        topTrash.getChildFile ("info/" + name + ".trashinfo").deleteFile();
    }

    real.getChildFile (".Trash-" + juce::String ((int) ::getuid())).deleteRecursively();
    real.deleteRecursively();
    // The shared trash goes only when nothing else is in it (a folder is deleted only empty).
    for (const auto* part : { "files", "info", "" })
        topTrash.getChildFile (part).deleteFile();
    if (oldDataHome.isEmpty()) unsetenv ("XDG_DATA_HOME"); else setenv ("XDG_DATA_HOME", oldDataHome.toRawUTF8(), 1);
}

//==============================================================================
TEST_F (OBLibraryManagerTest, OldTemporaryFoldersAreRemovedAtStartUp)
{
    // Both folders are new on disk; what sets them apart is the time in their records, 49 hours
    // back against now. This shows that a recorded folder's age is taken from its record.
    const auto now = juce::Time::currentTimeMillis();
    const auto old = now - 49LL * 3600 * 1000;
    const auto oldFolder = createTempDirectory();
    scratch.write ("x");
    oldFolder.getChildFile ("f.txt").replaceWithText ("x");
    const auto youngFolder = createTempDirectory();
    const auto outside = scratch.makeFolder ("not-temp");

    database.addTempDirectory (oldFolder.getFullPathName(), old);
    database.addTempDirectory (youngFolder.getFullPathName(), now);
    // A young record whose folder does not exist. Its row is dropped at once, whatever its age.
    database.addTempDirectory (getTempFolder().getChildFile ("temp_gone").getFullPathName(), now);
    // Old enough to go, but outside the temporary folder: the row is removed and the folder stays.
    database.addTempDirectory (outside.getFullPathName(), old);

    manager.cleanUpTempFolder();

    EXPECT_FALSE (oldFolder.exists());
    EXPECT_TRUE (youngFolder.isDirectory());
    EXPECT_TRUE (outside.isDirectory());   // only the program's own temporary folders are deleted
    juce::StringArray left;
    for (const auto& row : database.getAllTempDirectories())
        left.add (row.path);
    // Of four rows only the young folder's is left. The list comparison also fails if a row too
    // many survives.
    EXPECT_EQ (left, juce::StringArray { youngFolder.getFullPathName() });
    youngFolder.deleteRecursively();
}

// An unpacking or a store download cut off by a kill or a power loss never
// recorded its folder or file.
TEST_F (OBLibraryManagerTest, UnrecordedTemporaryFoldersOfKilledUnpackingsAreRemoved)
{
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours (49);
    const auto cutOff = createTempDirectory();
    cutOff.getChildFile ("Lib/a.wav").create();
    // Set after the file is made, because creating something in a folder renews the folder's own
    // modification time.
    ASSERT_TRUE (cutOff.setLastModificationTime (old));
    const auto unpacking = createTempDirectory();   // still being written by another program
    unpacking.getChildFile ("b.wav").create();
    const auto recorded = createTempDirectory();    // an opened archive's, kept by its record
    ASSERT_TRUE (recorded.setLastModificationTime (old));
    // Old on disk but recorded just now. A record outweighs the modification time, so an archive
    // that is open for days keeps its files.
    database.addTempDirectory (recorded.getFullPathName(), juce::Time::currentTimeMillis());
    const auto download = getTempFolder().getChildFile ("temp_cleanuptest.zip");   // a store download cut off
    ASSERT_TRUE (download.replaceWithText ("PK"));
    ASSERT_TRUE (download.setLastModificationTime (old));
    // A second kind of name, beginning with "tmpDir", is also counted among the unpacking folders.
    // The next free name is taken so that no existing folder is disturbed.
    const auto storeUnpacking = getTempFolder().getNonexistentChildFile ("tmpDir", "", true);
    storeUnpacking.getChildFile ("Lib.obbundle/a.wav").create();
    ASSERT_TRUE (storeUnpacking.setLastModificationTime (old));
    // As old as the others and without a record, but its name has neither of the known beginnings.
    const auto other = getTempFolder().getChildFile ("Images-cleanup-test");
    ASSERT_TRUE (other.createDirectory());
    ASSERT_TRUE (other.setLastModificationTime (old));

    manager.cleanUpTempFolder();

    EXPECT_FALSE (cutOff.exists());
    EXPECT_FALSE (download.exists());
    EXPECT_FALSE (storeUnpacking.exists());
    EXPECT_TRUE (unpacking.isDirectory());
    EXPECT_TRUE (recorded.isDirectory());
    EXPECT_TRUE (other.isDirectory());   // only the unpacking folders' names
    for (const auto& f : { unpacking, recorded, other })
        f.deleteRecursively();
}

// A start-up that cannot read the records (another instance holds the
// database locked, or the file is damaged) cannot tell a folder in use from
// one left behind: it deletes none, and the next one that can read them
// goes on as before.
TEST_F (OBLibraryManagerTest, NoTemporaryFolderIsDeletedWhileTheRecordsCannotBeRead)
{
    const auto now = juce::Time::currentTimeMillis();
    const auto inUse = createTempDirectory();   // opened days ago, recorded again since
    inUse.getChildFile ("Pad.obpreset").create();
    // On disk alone this folder looks abandoned: 72 hours old. Only its record, renewed just now,
    // says otherwise, so a clean-up that took unreadable records for no records would delete it.
    ASSERT_TRUE (inUse.setLastModificationTime (juce::Time (now) - juce::RelativeTime::hours (72)));
    database.addTempDirectory (inUse.getFullPathName(), now);
    const auto old = createTempDirectory();
    database.addTempDirectory (old.getFullPathName(), now - 49LL * 3600 * 1000);

    {
        // A second connection that keeps the file locked while the clean-up runs. The block makes
        // sure that all of its connections are closed before the ordinary clean-up at the end.
        SQLite::Database holder (scratch.file ("SampleLibrary.db").getFullPathName().toStdString(), SQLite::OPEN_READWRITE);
        holder.exec ("BEGIN EXCLUSIVE");
        OBDatabase locked (scratch.file ("SampleLibrary.db"), 50);
        locked.initialise();
        // A manager made for this one call, on the same settings but with the database that cannot
        // be read.
        OBLibraryManager (settings, locked).cleanUpTempFolder();
        holder.exec ("ROLLBACK");
    }
    {
        // 1500 characters of plain text, which SQLite does not accept as a database.
        OBDatabase damaged (scratch.write ("Damaged.db", juce::String::repeatedString ("not a database ", 100)));
        damaged.initialise();
        OBLibraryManager (settings, damaged).cleanUpTempFolder();
    }
    EXPECT_TRUE (inUse.getChildFile ("Pad.obpreset").existsAsFile());
    EXPECT_TRUE (old.isDirectory());

    // With readable records the usual rules apply again: the old folder goes with its row, the one
    // in use stays, and one row is left.
    manager.cleanUpTempFolder();
    EXPECT_TRUE (inUse.getChildFile ("Pad.obpreset").existsAsFile());
    EXPECT_FALSE (old.exists());
    EXPECT_EQ (database.getAllTempDirectories().size(), 1);
    inUse.deleteRecursively();
}

// Follows the setting through its states: never chosen, found, absent, and changed by the user.
TEST_F (OBLibraryManagerTest, SampleLibraryFolderSetting)
{
    auto* file = settings.getUserSettings();
    ASSERT_NE (file, nullptr);
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // Without a stored value the default folder is used and created. The status still says that
    // nothing was chosen, so the two can be told apart.
    file->removeValue ("sampleLibraryDirectory");
    manager.loadSampleLibraryDirectory();
    EXPECT_EQ (manager.getSampleLibraryLocationStatus(), OBLibraryManager::locationNeverChosen);
    EXPECT_EQ (manager.getSampleLibraryDirectory(), getDefaultSampleLibraryFolder());
    EXPECT_TRUE (getDefaultSampleLibraryFolder().isDirectory());
    EXPECT_EQ (manager.getDefaultBundleFile(), getDefaultSampleLibraryFolder().getChildFile ("Tarnwell.obbundle"));

    home.getChildFile ("Music/Libs").createDirectory();
    // "%USERPROFILE%" stands for the home folder, and "\" and "/" may be mixed, so a setting in
    // the Windows style works here too.
    file->setValue ("sampleLibraryDirectory", "%USERPROFILE%\\Music/Libs");
    manager.resetSampleLibraryLocationStatus();
    manager.loadSampleLibraryDirectory();
    EXPECT_EQ (manager.getSampleLibraryLocationStatus(), OBLibraryManager::locationFine);
    EXPECT_EQ (manager.getSampleLibraryDirectory(), home.getChildFile ("Music/Libs"));

    // A chosen folder that is absent is neither replaced by the default nor created; it may be on
    // a disk that is not connected. The path is kept and only the status tells of it.
    file->setValue ("sampleLibraryDirectory", scratch.file ("nowhere").getFullPathName());
    manager.loadSampleLibraryDirectory();
    EXPECT_EQ (manager.getSampleLibraryLocationStatus(), OBLibraryManager::locationMissing);
    EXPECT_EQ (manager.getSampleLibraryDirectory(), scratch.file ("nowhere"));
    EXPECT_FALSE (scratch.file ("nowhere").exists());

    // A file where the folder was is no folder either.
    const auto aFile = scratch.file ("libraries.txt");
    ASSERT_TRUE (aFile.replaceWithText ("not a folder"));
    file->setValue ("sampleLibraryDirectory", aFile.getFullPathName());
    manager.resetSampleLibraryLocationStatus();
    manager.loadSampleLibraryDirectory();
    EXPECT_EQ (manager.getSampleLibraryLocationStatus(), OBLibraryManager::locationMissing);

    juce::String told;
    // Set only now, so what it records comes from the call below and not from the loads above.
    manager.getHooks().sampleLibraryDirectoryChanged = [&] (const juce::String& path) { told = path; };
    manager.setSampleLibraryDirectory ("%USERPROFILE%/Music/Libs", "");
    EXPECT_EQ (manager.getSampleLibraryLocationStatus(), OBLibraryManager::locationFine);
    EXPECT_EQ (told, home.getChildFile ("Music/Libs").getFullPathName());
    // The text is stored as given, with its variable, while the hook and the stored address get
    // the full path it stands for.
    EXPECT_EQ (file->getValue ("sampleLibraryDirectory"), "%USERPROFILE%/Music/Libs");
    EXPECT_EQ (file->getValue ("sampleLibraryUrl"), juce::URL (home.getChildFile ("Music/Libs")).toString (false));
    // The change has already been written to disk, so it does not depend on a proper exit.
    EXPECT_FALSE (file->needsToBeSaved());
}

TEST_F (OBLibraryManagerTest, StoreProductsOpenTheirOneLibraryOrOfferAChoice)
{
    juce::Array<juce::URL> opened;
    // Stands in for the opening of a library and checks what the manager passes on: no question
    // about installing, no reuse, and the origin 3.
    manager.getHooks().loadFileWithInstallPrompt = [&] (const juce::URL& url, bool askToInstall, bool reuse, int origin)
    {
        EXPECT_FALSE (askToInstall);
        EXPECT_FALSE (reuse);
        EXPECT_EQ (origin, 3);
        opened.add (url);
        PresetLoadResult r;
        r.loaded = true;
        return r;
    };

    OBDatabaseSampleLibrary a, b;
    a.fileUrl = juce::URL (scratch.file ("A"));
    b.fileUrl = juce::URL (scratch.file ("B"));

    // An empty list has nothing to open and fails without calling the hook, as the list of one
    // entry after the next call shows.
    EXPECT_FALSE (manager.openLibraryFromBundle ({}).loaded);
    EXPECT_TRUE (manager.openLibraryFromBundle ({ a }).loaded);
    EXPECT_EQ (opened, juce::Array<juce::URL> { a.fileUrl });

    // Two libraries need a choice, and no showLibraryChooser hook is set yet, so the call fails
    // rather than take the first one.
    EXPECT_FALSE (manager.openLibraryFromBundle ({ a, b }).loaded);   // no editor to ask
    int offered = 0;
    manager.getHooks().showLibraryChooser = [&] (const juce::Array<OBDatabaseSampleLibrary>& list) { offered = list.size(); return true; };
    EXPECT_TRUE (manager.openLibraryFromBundle ({ a, b }).loaded);
    EXPECT_EQ (offered, 2);
    // Offering the choice counts as success, but the manager opens nothing itself: the one entry
    // is still from the single library before.
    EXPECT_EQ (opened.size(), 1);
}
