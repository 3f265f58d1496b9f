#include "model/OBPathHelpers.h"
#include "model/OBSystemTempFolder.h"
#include "files/OBTrash.h"
#include "support/OBLogWait.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
    // A scratch folder under this run's temporary folder, removed afterwards.
    struct ScratchFolder
    {
        ScratchFolder() : folder (juce::File::createTempFile ("").getSiblingFile ("paths-" + juce::String (juce::Random::getSystemRandom().nextInt64())))
        {
            folder.createDirectory();
        }
        ~ScratchFolder() { folder.deleteRecursively(); }

        juce::File file (const juce::String& relativePath) const
        {
            auto f = folder.getChildFile (relativePath);
            f.create();
            return f;
        }

        juce::File folder;
    };

    // Points TMPDIR somewhere else for the scope of a test.
    struct ScopedTmpDir
    {
        explicit ScopedTmpDir (const juce::File& dir) : previous (juce::String::fromUTF8 (std::getenv ("TMPDIR")))
        {
            setenv ("TMPDIR", dir.getFullPathName().toRawUTF8(), 1);
        }
        ~ScopedTmpDir() { setenv ("TMPDIR", previous.toRawUTF8(), 1); }
        juce::String previous;
    };

    // The files relative to the base, sorted ignoring case, joined by "|".
    juce::String relativeNames (const juce::Array<juce::File>& files, const juce::File& base)
    {
        juce::StringArray names;
        for (const auto& f : files)
            names.add (f.getRelativePathFrom (base));
        names.sort (true);
        return names.joinIntoString ("|");
    }
}

// The order the disk keeps is not the order shown: each folder's entries come
// by name whatever the letter case, its own before those of its sub-folders.
TEST (OBPathHelpers, FindFilesMatchingListsByName)
{
    ScratchFolder s;
    for (auto* name : { "Kits 05", "kits 06", "Kits 21", "Kits 02", "Kits 17", "Kits 10", "Kits 00", "Kits 13",
                        "b/Zed", "b/Alpha", "A/x", "A/m" })
        s.file (juce::String (name) + ".obpreset");

    juce::StringArray names;
    for (const auto& f : findFilesMatching (s.folder, 1, obFindFiles, "*.obpreset"))
        names.add (f.getRelativePathFrom (s.folder));
    EXPECT_EQ (names.joinIntoString ("|"),
               "Kits 00.obpreset|Kits 02.obpreset|Kits 05.obpreset|kits 06.obpreset|Kits 10.obpreset|Kits 13.obpreset|"
               "Kits 17.obpreset|Kits 21.obpreset|A/m.obpreset|A/x.obpreset|b/Alpha.obpreset|b/Zed.obpreset");
}

TEST (OBPathHelpers, FindFilesMatching)
{
    ScratchFolder s;
    s.file ("a.obpreset");
    s.file ("B.OBPRESET");
    s.file (".hidden.obpreset");
    s.file ("notes.txt");
    s.file ("sub/c.obpreset");
    s.file ("sub/deeper/d.obpreset");
    s.file (".dot/e.obpreset");

    EXPECT_EQ (relativeNames (findFilesMatching (s.folder, 0, obFindFiles, "*.obpreset"), s.folder),
               "a.obpreset|B.OBPRESET");
    EXPECT_EQ (relativeNames (findFilesMatching (s.folder, 1, obFindFiles, "*.obpreset"), s.folder),
               "a.obpreset|B.OBPRESET|sub/c.obpreset");
    EXPECT_EQ (findFilesMatching (s.folder, 5, obFindFiles, "*.obpreset").size(), 4);

    // A file matching two patterns is listed twice; quotes protect separators.
    EXPECT_EQ (findFilesMatching (s.folder, 0, obFindFiles, "a.*;*.obpreset").size(), 3);
    EXPECT_EQ (findFilesMatching (s.folder, 0, obFindFiles, "\"*.txt\"|nothing").size(), 1);

    EXPECT_EQ (relativeNames (findFilesMatching (s.folder, 0, obFindFolders, "*"), s.folder), "sub");
    EXPECT_EQ (findPresetFiles (s.folder).size(), 3);
    EXPECT_TRUE (findFilesMatching (s.folder.getChildFile ("missing"), 3, obFindFiles, "*").isEmpty());
}

// Patterns such as "*.obpreset" are matched as the end of the name: what they
// list must be what the framework's wildcard matcher accepts, letters outside
// ASCII whose case folds to an ASCII one included.
TEST (OBPathHelpers, PlainExtensionPatternsListWhatTheWildcardMatcherAccepts)
{
    ScratchFolder s;
    juce::StringArray names;
    for (const auto* name : { "a.obpreset", "b.OBPreset", "c.obpre\u017Fet", "d.\u212Ait", "e.kit", "f.KIT", "obpreset",
                              "g.obpreset.txt", "h.\u00C4\u00D6", "i.\u00E4\u00F6", "j.zip" })
        names.add (s.file (juce::CharPointer_UTF8 (name)).getFileName());

    for (const auto* text : { "*.obpreset", "*.kit", "*.\u212Ait", "*.\u00E4\u00F6", "*", "*t", "*.OBPRESET;*.zip" })
    {
        const juce::String pattern { juce::CharPointer_UTF8 (text) };
        juce::StringArray patterns;
        patterns.addTokens (pattern, ";", "");
        juce::StringArray expected;
        for (const auto& p : patterns)
        {
            juce::StringArray matched;
            for (const auto& name : names)
                if (name.matchesWildcard (p, true))
                    matched.add (name);
            matched.sort (true);
            expected.addArray (matched);
        }
        EXPECT_EQ (relativeNames (findFilesMatching (s.folder, 0, obFindFiles, pattern), s.folder),
                   expected.joinIntoString ("|")) << pattern;
    }
}

TEST (OBPathHelpers, FindPresetsAndLibrariesListsEachLibraryOnce)
{
    ScratchFolder s;
    s.file ("loose.obpreset");
    s.file ("pack.oblibrary");
    s.file ("archive.zip");
    s.file ("Strings.obbundle/p1.obpreset");
    s.file ("Strings.obbundle/more/p2.obpreset");
    s.file ("Piano/OBLibraryInfo.xml");
    s.file ("Piano/grand.obpreset");
    s.file ("Plain/other.obpreset");

    EXPECT_EQ (relativeNames (findPresetsAndLibraries (s.folder, 2), s.folder),
               "archive.zip|loose.obpreset|pack.oblibrary|Piano|Plain/other.obpreset|Strings.obbundle");
}

// Names in another encoding than UTF-8 (Latin-1 bytes copied from an old
// disk or archive) are left out with a log line naming them, not listed as
// garbled rows: the framework reads such a byte as the start of a longer
// character and swallows what follows it, the ".obpreset" of "Caf\xe9.obpreset"
// or the end of the name.
TEST (OBPathHelpers, NamesThatAreNotUtf8AreLeftOutAndLogged)
{
    ScratchFolder s;
    s.file ("plain.obpreset");
    s.file (juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xb6\xc3\x9f" "e.obpreset")));
    const auto latin = [&s] (const char* name) { return juce::File (s.folder.getFullPathName() + "/" + juce::String::fromUTF8 (name)); };
    ASSERT_TRUE (latin ("Ch\xf6re.obpreset").create());
    ASSERT_TRUE (latin ("F\xfcr Elise").createDirectory());
    ASSERT_TRUE (latin ("Caf\xe9").createDirectory());

    EXPECT_EQ (relativeNames (findPresetsAndLibraries (s.folder, 1), s.folder),
               juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xb6\xc3\x9f" "e.obpreset|plain.obpreset")));
    EXPECT_TRUE (findFilesMatching (s.folder, 0, obFindFolders, "*").isEmpty());
    EXPECT_TRUE (obWaitUntilLogged ("Ch%F6re.obpreset"));
    EXPECT_TRUE (obWaitUntilLogged ("Caf%E9"));

    // The browser lists a folder again for each kind of entry and at every
    // refresh: a name is reported once, not at each listing.
    findPresetsAndLibraries (s.folder, 1);
    findFilesMatching (s.folder, 0, obFindFolders, "*");
    const auto reports = [] (const juce::String& name)
    {
        juce::dispatchNextMessageOnSystemQueue (true);
        const auto text = OBLogger::getInstance()->getLogText();
        int count = 0;
        for (int i = text.indexOf (name); i >= 0; i = text.indexOf (i + 1, name))
            ++count;
        return count;
    };
    EXPECT_EQ (reports ("Left out \"Ch%F6re.obpreset\""), 1);
    EXPECT_EQ (reports ("Left out \"Caf%E9\""), 1);
    EXPECT_EQ (reports ("Left out \"F%FCr Elise\""), 1);

    // A new log file (the last instance closed its log) reports it again.
    OBLogger::deleteInstance();
    findFilesMatching (s.folder, 0, obFindFolders, "*");
    EXPECT_TRUE (obWaitUntilLogged ("Left out \"Caf%E9\""));
    EXPECT_EQ (reports ("Left out \"Caf%E9\""), 1);
}

// A FIFO or socket among the files is neither a preset nor a folder: the
// framework takes a socket for a folder (its mode shares the folder bit), and
// a FIFO named like a preset blocks whoever opens it for reading.
TEST (OBPathHelpers, FifosAndSocketsAreNotListed)
{
    ScratchFolder s;
    s.file ("plain.obpreset");
    s.file ("Sub/inner.obpreset");
    const auto fifo = s.folder.getChildFile ("pipe.obpreset");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);

    const auto socketFile = s.folder.getChildFile ("Socket.obbundle");
    const int socket = ::socket (AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE (socket, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = socketFile.getFullPathName();
    ASSERT_LT ((size_t) path.getNumBytesAsUTF8(), sizeof (address.sun_path));
    std::strcpy (address.sun_path, path.toRawUTF8());
    ASSERT_EQ (::bind (socket, (const sockaddr*) &address, sizeof (address)), 0);

    EXPECT_EQ (relativeNames (findPresetsAndLibraries (s.folder, 1), s.folder), "plain.obpreset|Sub/inner.obpreset");
    EXPECT_EQ (relativeNames (findFilesMatching (s.folder, 0, obFindFolders, "*"), s.folder), "Sub");
    EXPECT_EQ (relativeNames (findFilesMatching (s.folder, 0, obFindFiles, "*"), s.folder), "plain.obpreset");
    ::close (socket);
}

TEST (OBPathHelpers, FileExtensionOfUrls)
{
    EXPECT_EQ (getFileExtension (juce::URL ("https://example.com/files/My%20Library.oblibrary")), ".oblibrary");
    EXPECT_EQ (getFileExtension (juce::URL (juce::File ("/home/u/Lib.obbundle/"))), ".obbundle");
    EXPECT_EQ (getFileExtension (juce::URL ("noextension")), "noextension");
    EXPECT_EQ (getFileExtension (juce::URL ("https://example.com/My+Lib%2Ezip")), ".zip");
    EXPECT_EQ (getFileExtension (juce::URL ("https://example.com/broken%F0.zip%F0")), ".zip%F0"); // not UTF-8: left escaped
}

// A file's type is decided by its extension in any letter case; the names
// themselves are left as they are.
TEST (OBPathHelpers, FileTypeExtensionIgnoresLetterCase)
{
    struct Case { juce::URL address; const char* extension; };
    const Case cases[] = {
        { juce::URL (juce::File ("/disk/Piano.OBPRESET")), ".obpreset" },
        { juce::URL (juce::File ("/disk/Kit.SFZ")), ".sfz" },
        { juce::URL (juce::File ("/disk/Kit.Exs")), ".exs" },
        { juce::URL (juce::File ("/disk/Strings.OBBUNDLE/")), ".obbundle" },
        { juce::URL ("https://example.com/files/My%20Library.OBLIBRARY"), ".oblibrary" },
        { juce::URL (juce::File ("/disk/archive.zip")), ".zip" },
        { juce::URL (juce::File ("/disk/README")), "" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (getFileTypeExtension (c.address), c.extension) << c.address.toString (false);
        if (c.address.isLocalFile())
            EXPECT_EQ (getFileTypeExtension (c.address.getLocalFile()), c.extension) << c.address.toString (false);
    }

    // Chooser patterns also show the upper-case endings, each pattern once.
    EXPECT_EQ (withUpperCasePatterns ("*.obpreset;*.zip"), "*.obpreset;*.zip;*.OBPRESET;*.ZIP");
    EXPECT_EQ (withUpperCasePatterns ("*.exs,*.sfz"), "*.exs;*.sfz;*.EXS;*.SFZ");
    EXPECT_EQ (withUpperCasePatterns ("*"), "*");
    EXPECT_EQ (withUpperCasePatterns ("*.mid;*.MID"), "*.mid;*.MID");
}

TEST (OBPathHelpers, AppDataFolders)
{
    const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    EXPECT_EQ (getAppDataFolderPath(), base.getChildFile ("Quorvane/Ombrellophone"));
    EXPECT_EQ (getProductAppDataFolder(), base.getChildFile ("Ombrellophone"));

    const auto folder = getAppDataFolder();
    EXPECT_EQ (folder, base.getChildFile ("Quorvane/Ombrellophone"));
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_TRUE (findFilesMatching (folder, 0, obFindFiles, "test-file*").isEmpty());
    EXPECT_EQ (getDefaultSampleLibraryFolder(), folder.getChildFile ("Sample Libraries"));
}

TEST (OBPathHelpers, AppDataFolderFallsBackWhenItCannotBeCreated)
{
    const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    const auto vendor = base.getChildFile ("Quorvane");
    const auto backup = base.getChildFile ("Quorvane-moved");
    if (vendor.exists())
        ASSERT_TRUE (vendor.moveFileTo (backup));

    vendor.create(); // a file where the vendor folder should be
    EXPECT_EQ (getAppDataFolder(), base.getChildFile ("Ombrellophone"));

    vendor.deleteFile();
    if (backup.exists())
        backup.moveFileTo (vendor);
}

TEST (OBPathHelpers, TempFoldersArePrivateToTheUser)
{
    ScratchFolder s;
    const ScopedTmpDir tmp (s.folder);

    const auto systemTemp = OBSystemTempFolder::get();
    EXPECT_EQ (systemTemp, s.folder.getChildFile ("Ombrellophone-" + juce::String ((int) getuid())));

    struct stat info {};
    ASSERT_EQ (stat (systemTemp.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    EXPECT_EQ (getTempFolder(), systemTemp.getChildFile ("Ombrellophone"));
    EXPECT_EQ (getThumbnailFolder(), systemTemp.getChildFile ("Ombrellophone/Images"));
    EXPECT_TRUE (getThumbnailFolder().isDirectory());

    const auto unique = getUniqueTempDirectory();
    EXPECT_FALSE (unique.exists());
    EXPECT_EQ (unique.getParentDirectory(), getTempFolder());
    EXPECT_TRUE (unique.getFileName().startsWith ("temp_"));
    EXPECT_TRUE (unique.getFileName().substring (5).containsOnly ("0123456789abcdef"));

    const auto created = createTempDirectory();
    EXPECT_TRUE (created.isDirectory());

    // A loose mode is narrowed again.
    chmod (systemTemp.getFullPathName().toRawUTF8(), 0777);
    EXPECT_EQ (OBSystemTempFolder::get(), systemTemp);
    ASSERT_EQ (stat (systemTemp.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
}

// A temporary folder that cannot be written (a locked-down machine) gives no
// folder, and the log says the folder could not be made rather than that it
// belongs to someone else.
TEST (OBPathHelpers, TempFolderThatCannotBeMadeIsLoggedAsSuch)
{
    if (getuid() == 0)
        GTEST_SKIP() << "root writes through read-only modes";

    ScratchFolder s;
    const ScopedTmpDir tmp (s.folder);
    ASSERT_EQ (chmod (s.folder.getFullPathName().toRawUTF8(), 0555), 0);
    const auto mine = s.folder.getChildFile ("Ombrellophone-" + juce::String ((int) getuid()));

    EXPECT_EQ (OBSystemTempFolder::get(), juce::File());
    EXPECT_TRUE (obWaitUntilLogged ("cannot create the temporary folder " + mine.getFullPathName() + " (Permission denied)"));
    EXPECT_FALSE (OBLogger::getInstance()->getLogText().contains ("refuses the temporary folder " + mine.getFullPathName()));
    chmod (s.folder.getFullPathName().toRawUTF8(), 0755);
}

// Variables naming folders with accented letters (UTF-8 bytes) are followed.
TEST (OBPathHelpers, TempAndTrashFoldersFollowVariablesWithAccentedLetters)
{
    ScratchFolder s;
    const auto temp = s.folder.getChildFile (juce::String (juce::CharPointer_UTF8 ("J\xc3\xbcrgens tmp")));
    const auto data = s.folder.getChildFile (juce::String (juce::CharPointer_UTF8 ("Dat\xc3\xa9" "es")));
    ASSERT_TRUE (temp.createDirectory());
    const ScopedTmpDir tmp (temp);
    EXPECT_EQ (OBSystemTempFolder::get(), temp.getChildFile ("Ombrellophone-" + juce::String ((int) getuid())));

    const auto previous = juce::String::fromUTF8 (std::getenv ("XDG_DATA_HOME"));
    setenv ("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (OBTrash::getHomeTrashFolder(), data.getChildFile ("Trash"));
    if (previous.isEmpty()) unsetenv ("XDG_DATA_HOME"); else setenv ("XDG_DATA_HOME", previous.toRawUTF8(), 1);
}

TEST (OBPathHelpers, TempFolderOwnedByAnotherUserIsRefused)
{
    ScratchFolder s;
    const auto folder = s.folder.getChildFile ("candidate");
    ASSERT_TRUE (OBSystemTempFolder::ensurePrivateFolder (folder, (unsigned int) getuid()));
    EXPECT_FALSE (OBSystemTempFolder::ensurePrivateFolder (folder, (unsigned int) getuid() + 1));

    // A file or a link in its place is refused too.
    const auto asFile = s.file ("a-file");
    EXPECT_FALSE (OBSystemTempFolder::ensurePrivateFolder (asFile, (unsigned int) getuid()));
    const auto link = s.folder.getChildFile ("a-link");
    ASSERT_TRUE (folder.createSymbolicLink (link, true));
    EXPECT_FALSE (OBSystemTempFolder::ensurePrivateFolder (link, (unsigned int) getuid()));

    if (getuid() != 0)
        GTEST_SKIP() << "handing a folder to another user needs root";

    // The real thing: the user's folder in TMPDIR belongs to someone else.
    const ScopedTmpDir tmp (s.folder);
    const auto mine = s.folder.getChildFile ("Ombrellophone-" + juce::String ((int) getuid()));
    ASSERT_TRUE (mine.createDirectory());
    ASSERT_EQ (chown (mine.getFullPathName().toRawUTF8(), 65534, 65534), 0);

    EXPECT_EQ (OBSystemTempFolder::get(), juce::File());
    EXPECT_EQ (getTempFolder(), juce::File());
    EXPECT_EQ (getThumbnailFolder(), juce::File());
    EXPECT_EQ (getUniqueTempDirectory(), juce::File());
    EXPECT_EQ (createTempDirectory(), juce::File());
    EXPECT_TRUE (mine.isDirectory());
    EXPECT_EQ (mine.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}
