/*
 * Runs store downloads from request to installed library against a scripted service and checks
 * what the user would be left with. A test scripts the answers for the download address and the
 * archive, asks the client for a product, then either lets everything finish with settle() or
 * stops midway with pumpUntil(). The outcome is read from four sides: the collected event texts,
 * the database rows, the folders on disk and whatever remains in the temporary folder. Answers
 * have to be scripted before the request that uses them, and events left by earlier steps have to
 * be cleared first, because the checks compare the whole event list. The tests cover unusual
 * archives, failing transfers, updates, cancelling, shutdown and parallel downloads.
 */
#include "store/OBStoreCatalogTestSupport.h"
#include "files/OBFolderTree.h"
#include "files/OBTrash.h"
#include "files/OBZipTestWriter.h"
#include "support/OBFileSizeLimit.h"
#include <optional>

using namespace obtest;

namespace
{
    using Entries = std::vector<std::pair<juce::String, juce::MemoryBlock>>;

    // The length is that of the UTF-8 form without its terminating zero, so an entry built from
    // "RIFF" holds exactly 4 bytes.
    juce::MemoryBlock bytes (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

    // Builds the archive in memory, with the entries in the order given. The entry time is fixed,
    // so the same entries give the same bytes on each call, whatever the clock says.
    juce::MemoryBlock zipOf (const Entries& entries)
    {
        juce::ZipFile::Builder builder;
        // The builder takes ownership of each stream, and the stream keeps its own copy of the
        // data (the true argument), so neither depends on the entries staying alive until
        // writeToStream().
        for (auto& [name, data] : entries)
            builder.addEntry (new juce::MemoryInputStream (data, true), 9, name, juce::Time (1700000000000));
        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }

    // Whether a descriptor of this process has the file open for writing.
    bool isOpenForWritingHere (const juce::File& file)
    {
        // Linux lists a process's open descriptors here as symbolic links to the files they refer
        // to, so comparing link targets finds each descriptor on this file, whichever part of the
        // program opened it.
        for (auto& fd : juce::File ("/proc/self/fd").findChildFiles (juce::File::findFiles, false, "*"))
        {
            if (fd.getLinkedTarget() != file)
                continue;
            const auto info = juce::File ("/proc/self/fdinfo").getChildFile (fd.getFileName()).loadFileAsString();
            const auto flags = info.fromFirstOccurrenceOf ("flags:", false, false).trim().upToFirstOccurrenceOf ("\n", false, false);
            // The kernel prints the flags in octal, and their lowest two bits hold the access
            // mode: 0 is read-only, 1 write-only, 2 read and write. So "0100001" & 3 gives 1 and
            // counts as writing, while "0100000" gives 0. The digits are checked first because
            // std::stoi throws on text that is no number, and the emptiness test is needed because
            // containsOnly() accepts an empty string.
            if (flags.containsOnly ("01234567") && flags.isNotEmpty() && (std::stoi (flags.toStdString(), nullptr, 8) & 3) != 0)
                return true;
        }
        return false;
    }

    // Neither document carries a name or version, yet the expected rows say "Rain Piano 1.2.0":
    // those values have to come from the store's product and not from the archive.
    const juce::MemoryBlock info = bytes ("<OmbrellophoneLibraryInfo/>");
    const juce::MemoryBlock preset = bytes ("<Ombrellophone/>");

    // A library folder inside `levels` archives, each lying in its parent's root.
    juce::MemoryBlock nested (int levels)
    {
        // Builds from the inside out. For nested (5) the innermost archive holds the Deep folder,
        // then the loop runs level 4 to 1 and wraps it as level5.zip, level4.zip, level3.zip and
        // level2.zip, which makes five archives in all. nested (1) skips the loop and returns the
        // plain archive.
        auto archive = zipOf ({ { "Deep/d.obpreset", preset } });
        for (int level = levels - 1; level >= 1; --level)
            archive = zipOf ({ { "level" + juce::String (level + 1) + ".zip", archive } });
        return archive;
    }

    // Adds the download helpers to the catalogue fixture. tree(), rows() and leftovers() turn the
    // state on disk and in the database into plain strings and lists, so a test can compare a
    // whole outcome at once and an unexpected extra folder or row fails it too.
    struct StoreDownload : public CatalogFixture
    {
        // The product's download address leads to the given archive.
        void serve (const juce::String& productId, const juce::MemoryBlock& archive, int archiveStatus = 200)
        {
            // The address is percent-encoded and carries a query, while the archive's script below
            // uses the decoded path without the query. The decoded name "My Lib.zip" is also the
            // one that turns up in the "Zip file was empty" text.
            service->script ("GET", "/store/api/products/" + productId + "/download-url",
                             answer (200, "{\"url\":\"" + service->getStoreUrl() + "/files/My%20Lib.zip?sig=1\"}"));
            OBStoreService::Answer a;
            a.status = archiveStatus;
            a.data = archive;
            service->script ("GET", "/store/files/My Lib.zip", a);
        }

        juce::File libraries() { return client().getSampleLibraryFolder(); }

        juce::String tree()
        {
            // A missing library folder and an empty one both read as "", so a test that expects no
            // installation need not care whether the folder was ever created.
            if (! libraries().isDirectory())
                return {};
            juce::StringArray lines;
            // Each line is cut at the first two spaces followed by a bracket, which leaves the
            // indented name. A numbered folder such as "X(2)" survives, since its bracket has no
            // spaces before it.
            for (auto& line : OBFolderTree::describe (libraries(), ""))
                lines.add (line.upToFirstOccurrenceOf ("  (", false, false));
            return lines.joinIntoString ("\n");
        }

        // "name version folder" of every library row.
        juce::String rows()
        {
            juce::StringArray lines;
            // A local library is shown by its folder's last name alone, so rows() does not tell
            // where that folder lies; a web address is shown in full. The sort makes the text
            // independent of the order in which the database returns the rows.
            for (auto& row : database().getAllSampleLibraries())
                lines.add (row.name + " " + row.version.toString() + " "
                           + (row.fileUrl.isLocalFile() ? row.fileUrl.getLocalFile().getFileName() : row.fileUrl.toString (false)));
            lines.sort (false);
            return lines.joinIntoString (" | ");
        }

        // What a download leaves in the private temporary folder besides the covers.
        juce::StringArray leftovers()
        {
            juce::StringArray names;
            // The search is not recursive: a forgotten extraction folder counts as one name,
            // whatever it contains.
            for (auto& f : getTempFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
                if (f.getFileName() != "Images")
                    names.add (f.getFileName());
            return names;
        }

        // Brings the product list up to date and then drops the events this caused, so that what a
        // test compares afterwards comes from the download alone. It leaves progressCalls as it
        // is.
        void fetch()
        {
            client().fetchCatalog();
            settle();
            catalogEvents.events.clear();
        }

        // Dispatches messages until the test holds (or the time is up).
        bool pumpUntil (std::function<bool()> test, int timeOutMs = 10000)
        {
            // The condition is tested before the clock, so one that becomes true during the last
            // dispatch still counts. Messages are dispatched on the calling thread, which lets the
            // client advance while the test waits for a state in the middle of a transfer; the
            // short sleep keeps an empty queue from spinning.
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeOutMs;
            while (! test())
            {
                if (juce::Time::getMillisecondCounter() > end)
                    return false;
                if (! juce::dispatchNextMessageOnSystemQueue (true))
                    juce::Thread::sleep (2);
            }
            return true;
        }
    };
}

TEST_F (StoreDownload, ArchivesInstallEveryLibraryTheyHoldAndReportTheOutcome)
{
    // The writer produces a file, so the bytes take a detour through the temporary folder. The
    // file is deleted at once, or leftovers() would list it as something a download forgot.
    const auto written = [] (const OBZipTestWriter& writer)
    {
        juce::MemoryBlock data;
        const auto file = getTempFolder().getChildFile ("written.zip");
        EXPECT_TRUE (writer.writeTo (file));
        file.loadFileAsData (data);
        file.deleteFile();
        return data;
    };
    // One good preset lies among entries that point outside the extraction folder or link
    // elsewhere. The good one shows that such entries are left out singly and do not make the
    // whole archive fail.
    OBZipTestWriter hostileWriter, brokenWriter;
    hostileWriter.file ("Lib/p.obpreset", "<Ombrellophone/>").file ("../escaped.obpreset", "x").file ("/abs.obpreset", "x")
                 .link ("Lib/link.obpreset", "/etc/passwd");
    // The entry declares 1000 bytes but holds 3, so unpacking it has to fail although the entry
    // before it is sound.
    OBZipTestWriter::Entry cutShort { "Lib/b.wav", juce::MemoryBlock ("abc", 3) };
    cutShort.declaredSize = 1000;
    brokenWriter.file ("Lib/a.obpreset", "p").add (cutShort);
    const auto hostile = written (hostileWriter);
    const auto broken = written (brokenWriter);
    // The extraction folder's name matters twice: it appears in the unpacking error, and a library
    // whose info file lies at the archive's root has no folder of its own and is installed as
    // tmpDir.obbundle.
    const auto extraction = getTempFolder().getChildFile ("tmpDir").getFullPathName();

    const juce::String empty = "failed 101: Zip file was empty: " + getDefaultSampleLibraryFolder().getChildFile ("My Lib.zip").getFullPathName();
    struct Case { const char* name; juce::MemoryBlock archive; int status; juce::String tree; juce::String rows; juce::String events; };
    // Two neighbouring rows fix the nesting limit: a library in the fifth archive installs, one in
    // the sixth is reported as an empty archive. An archive with two libraries still gives a
    // single "ok", whereas a failed unpacking gives two events, the error itself and then the
    // empty-archive text. An info file is not required in the archive: a folder with just a preset
    // installs as well, and OBLibraryInfo.xml is there afterwards.
    const Case cases[] = {
        { "one library", zipOf ({ { "Lib/OBLibraryInfo.xml", info }, { "Lib/Samples/a.wav", bytes ("RIFF") } }), 200,
          "Lib.obbundle/\n  OBLibraryInfo.xml\n  Samples/\n    a.wav",
          "Rain Piano 1.2.0 Lib.obbundle", "ok 101" },
        { "two libraries", zipOf ({ { "B/b.obpreset", preset }, { "A/a.obpreset", preset } }), 200,
          "A.obbundle/\n  OBLibraryInfo.xml\n  a.obpreset\nB_3.obbundle/\n  OBLibraryInfo.xml\n  b.obpreset",
          "Rain Piano 1.2.0 A.obbundle | Rain Piano 1.2.0 B_3.obbundle", "ok 101" },
        { "a library folder named with a leading ~", zipOf ({ { "~Lib/OBLibraryInfo.xml", info }, { "~Lib/p.obpreset", preset } }), 200,
          "~Lib.obbundle/\n  OBLibraryInfo.xml\n  p.obpreset", "Rain Piano 1.2.0 ~Lib.obbundle", "ok 101" },
        { "the info file at the root", zipOf ({ { "OBLibraryInfo.xml", info }, { "p.obpreset", preset } }), 200,
          "tmpDir.obbundle/\n  OBLibraryInfo.xml\n  p.obpreset", "Rain Piano 1.2.0 tmpDir.obbundle", "ok 101" },
        { "a library in the fifth archive", nested (5), 200, "Deep.obbundle/\n  OBLibraryInfo.xml\n  d.obpreset",
          "Rain Piano 1.2.0 Deep.obbundle", "ok 101" },
        { "a library in the sixth archive", nested (6), 200, "", "", empty },
        { "no library", zipOf ({ { "Lib/readme.txt", bytes ("hello") } }), 200, "", "", empty },
        { "not an archive", bytes ("PK but no zip at all"), 200, "", "", empty },
        { "climbing, absolute and link entries", hostile, 200, "Lib.obbundle/\n  OBLibraryInfo.xml\n  p.obpreset",
          "Rain Piano 1.2.0 Lib.obbundle", "ok 101" },
        { "an entry that cannot be unpacked", broken, 200, "", "",
          "failed 101: Unable to unzip downloaded file to " + extraction + " | " + empty },
        { "an error status", zipOf ({ { "Lib/p.obpreset", preset } }), 404, "", "",
          "failed 101: Unable to download the file. Status code: 404" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        nextCase();
        fetch();
        serve ("101", c.archive, c.status);
        // fetch() clears the events but not this counter, so it is set back by hand before the
        // request.
        catalogEvents.progressCalls = 0;
        client().requestDownloadUrl ("101", false);
        settle();

        EXPECT_EQ (catalogEvents.events.joinIntoString (" | "), c.events);
        EXPECT_EQ (catalogEvents.progressCalls > 0, c.status < 400) << "an error page is no progress of the archive";
        EXPECT_EQ (tree(), c.tree);
        EXPECT_EQ (rows(), c.rows);
        const bool installed = c.rows.isNotEmpty();
        // The expected count is taken from the row text: "A | B" has one bar and splits into two
        // tokens, so two installed libraries are expected.
        EXPECT_EQ (client().getProductById ("101")->installedLibraries.size(),
                   installed ? juce::StringArray::fromTokens (c.rows, "|", "").size() : 0);
        if (installed)
            EXPECT_EQ (client().getProductById ("101")->installedVersion, OBVersionNumber (1, 2, 0));
        EXPECT_EQ (leftovers().joinIntoString (", "), "") << "archive and extraction folder are gone";
        // Unpacked into tmpDir, "../escaped.obpreset" would land in the temporary folder itself,
        // where the leftovers() check above would list it. This looks one level further up.
        EXPECT_FALSE (getTempFolder().getParentDirectory().getChildFile ("escaped.obpreset").exists());
        EXPECT_FALSE (juce::File ("/abs.obpreset").exists());
    }
}

TEST_F (StoreDownload, TheDownloadAddressAndTheTransferFailWithTheirTexts)
{
    // The store's own texts, and after the status code what ended a transfer.
    const auto temp = getTempFolder().getFullPathName();
    // How the archive's transfer goes once an address has been given: answered normally, cut off,
    // never answered, or sent to a port where nothing listens.
    enum Archive { served, dropped, stalled, noServer };
    // A case with a body tests the answer to the address request, and the archive is never
    // scripted. A null body means that a proper address is given and the transfer, or the check
    // after it, is what fails.
    struct Case { const char* name; int status; const char* body; Archive archive; juce::String event; };
    const Case cases[] = {
        { "address refused", 403, R"({"message":"Not yours."})", served,
          "failed 102: Unable to find a download URL for this sample library. Server response: Not yours." },
        { "address not an object", 200, R"(["https://x.test/a.zip"])", served,
          "failed 102: Unable to parse a download URL for this sample library. " },
        { "no address", 200, R"({"url":""})", served, "failed 102: Unable to find a download URL for this sample library. " },
        { "a body cut short", 200, nullptr, dropped,
          "failed 102: Unable to download the file. Status code: 200. The connection was cut off before the whole file arrived." },
        // A full disk takes the archive only in part (here a file-size limit).
        { "a disk that takes it in part", 200, nullptr, served,
          "failed 102: Unable to download the file. Status code: 200. The file could not be written to " + temp + "." },
        { "a server that never answers", 200, nullptr, stalled,
          "failed 102: Unable to download the file. Status code: 0. The store's server did not answer in time." },
        { "no server there", 200, nullptr, noServer,
          "failed 102: Unable to download the file. Status code: 0. The store's server could not be reached." },
        { "another archive than the store named", 200, nullptr, served,
          "failed 102: The downloaded file is damaged: its checksum does not match the store's." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        nextCase();
        if (c.body != nullptr)
        {
            service->script ("GET", "/store/api/products/102/download-url", answer (c.status, c.body));
        }
        else
        {
            const auto archive = zipOf ({ { "Lib/p.obpreset", preset } });
            // The case's name takes part in the logic here and again where the size limit is set,
            // so renaming the full-disk case means changing all three places. Of the cases that
            // reach this branch, the last one alone gets the checksum of a different archive: it
            // is "served" and is not the full-disk case.
            const bool sameArchive = c.archive != served || juce::String (c.name) == "a disk that takes it in part";
            const auto checksum = juce::SHA256 (sameArchive ? archive : zipOf ({ { "Other/p.obpreset", preset } })).toHexString();
            juce::String base = service->getStoreUrl();
            if (c.archive == noServer)
            {
                juce::StreamingSocket socket;   // a port that is closed again when the socket goes
                // Port 0 lets the system pick a free port, and getBoundPort() tells which one it
                // was. The socket closes at the end of this block, before the request is made, so
                // the connection is refused.
                socket.createListener (0, "127.0.0.1");
                base = "https://127.0.0.1:" + juce::String (socket.getBoundPort()) + "/store";
            }
            // The second timeout drops from 30000 to 400 for the stalled case, which ends by
            // running into it. The other cases keep the long value so that a slow machine does not
            // turn their own error into a timeout.
            client().setTransferTimeouts (4000, c.archive == stalled ? 400 : 30000);
            service->script ("GET", "/store/api/products/102/download-url",
                             answer (200, "{\"url\":\"" + base + "/files/a.zip\",\"sha256\":\"" + checksum + "\"}"));
            OBStoreService::Answer a;
            a.drop = c.archive == dropped;
            a.stall = c.archive == stalled;
            a.data = archive;
            service->script ("GET", "/store/files/a.zip", a);
        }
        {
            // The limit lives in this inner block with the request and settle(), and is lifted
            // before the checks and the next case run.
            std::optional<obtest::ScopedFileSizeLimit> limit;
            // The limit must stay below the archive's size, or the transfer would succeed. Even
            // this one-entry archive is larger than 60 bytes, because its zip headers with the
            // 14-character name already take more.
            if (juce::String (c.name) == "a disk that takes it in part")
                limit.emplace (60);
            client().requestDownloadUrl ("102", false);
            settle();
        }
        EXPECT_EQ (catalogEvents.events.joinIntoString (" | "), juce::String (c.event));
        EXPECT_EQ (client().getNumDownloads(), 0) << "a failed download leaves no record";
        EXPECT_EQ (rows(), "");
        EXPECT_EQ (leftovers(), juce::StringArray());
    }
}

// Sets up older and current rows of one product in different places, updates once, and checks for
// each row whether it was replaced, dropped, renamed or left alone.
TEST_F (StoreDownload, AnUpdateRemovesTheOlderVersionsAndGivesTheNewFolderItsName)
{
    client();
    signIn();
    // The first download installs 1.2.0. The service then names 1.3.0 as the product's version,
    // which is what makes the later update possible.
    client().requestDownloadUrl ("105", false);
    settle();
    ASSERT_EQ (rows(), "Tape Choir 1.2.0 Tape Choir.obbundle");
    ASSERT_EQ (service->getProductVersion ("105"), "1.3.0") << "the service's new release";

    // Older rows: one whose folder is gone, one naming a folder of the user's elsewhere.
    const auto elsewhere = getUserApplicationDataDirectory().getChildFile ("My Own Tape Choir");
    ASSERT_TRUE (elsewhere.getChildFile ("keep.obpreset").create().wasOk());
    // Gone.obbundle is never created, so the update meets a row whose folder does not exist and
    // has to drop the row all the same.
    database().insertSampleLibrary ("Gone", juce::URL (libraries().getChildFile ("Gone.obbundle")), "105", {}, {}, OBVersionNumber (1, 1, 0));
    database().insertSampleLibrary ("Mine", juce::URL (elsewhere), "105", {}, {}, OBVersionNumber (1, 0, 0));
    database().insertSampleLibrary ("Web", juce::URL ("https://a.test/lib"), "105", {}, {}, OBVersionNumber (1, 0, 0));

    // A current version in a numbered folder whose name begins with "~": it
    // takes the plain name in the sample-library folder, never in the working folder.
    const auto tilde = juce::File (libraries().getFullPathName() + "/~Tape(2).obbundle");
    const auto tildeCover = tilde.getChildFile ("cover.png");
    ASSERT_TRUE (tildeCover.create().wasOk());
    // The cover lies inside the folder that is about to be renamed, so the stored cover address
    // would point nowhere unless it is rewritten together with the folder's.
    database().insertSampleLibrary ("Tilde", juce::URL (tilde), "105", {}, juce::URL (tildeCover), OBVersionNumber (1, 3, 0));

    // Presets the user saved inside the installed version: one of their own
    // and one over the library's own preset.
    const auto own = libraries().getChildFile ("Tape Choir.obbundle/My Sounds/mine.obpreset");
    ASSERT_TRUE (own.create().wasOk());
    ASSERT_TRUE (libraries().getChildFile ("Tape Choir.obbundle/Tape Choir.obpreset").replaceWithText ("<Ombrellophone mine=\"1\"/>"));

    // The product in memory has to learn of 1.3.0 and of the rows inserted above before it can
    // offer an update. The events are cleared so that the update's own "ok 105" stands alone.
    client().fetchCatalog();
    settle();
    catalogEvents.events.clear();
    ASSERT_TRUE (client().getProductById ("105")->isUpdateAvailable());

    client().requestDownloadUrl ("105", true);
    settle();

    EXPECT_EQ (catalogEvents.events.joinIntoString (" | "), "ok 105");
    EXPECT_TRUE (libraries().getChildFile ("Tape Choir.obbundle").isDirectory());
    EXPECT_FALSE (libraries().getChildFile ("Tape Choir(2).obbundle").exists()) << "renamed back";
    juce::String version;
    {
        // readLibraryInfoFile() fills all four variables; the version is the one of interest,
        // since it shows that the folder with the plain name holds the new release and not the old
        // one.
        juce::String name, id;
        juce::URL cover;
        OBVersionNumber v;
        OBLibraryManager::readLibraryInfoFile (libraries().getChildFile ("Tape Choir.obbundle"), name, id, cover, v);
        version = v.toString();
    }
    EXPECT_EQ (version, "1.3.0");
    // Of the six rows before the update, three remain in another form or number: the 1.2.0 row has
    // given way to 1.3.0, Gone and Mine were older local rows and are dropped, Tilde was already
    // at 1.3.0 and merely loses its "(2)", and Web stays at 1.0.0 because it names no local
    // folder.
    EXPECT_EQ (rows(), "Tape Choir 1.3.0 Tape Choir.obbundle | Tilde 1.3.0 ~Tape.obbundle | Web 1.0.0 https://a.test/lib");
    // The path is joined as text because getChildFile() treats a name that starts with "~" as an
    // absolute path into the home folder and would leave the library folder.
    EXPECT_TRUE (juce::File (libraries().getFullPathName() + "/~Tape.obbundle/cover.png").existsAsFile());
    EXPECT_TRUE (elsewhere.getChildFile ("keep.obpreset").existsAsFile()) << "a folder outside the sample-library folder is never deleted";
    EXPECT_TRUE (libraries().getChildFile ("Tape Choir.obbundle/My Sounds/mine.obpreset").existsAsFile())
        << "what the user saved into the older version stays with the library";
    const auto trashed = OBTrash::getHomeTrashFolder().getChildFile ("files/Tape Choir.obbundle");
    EXPECT_TRUE (trashed.getChildFile ("Tape Choir.obpreset").loadFileAsString().contains ("mine"))
        << "the older version's files the newer one replaces went to the trash";
    // The user's own preset was carried over into the new version, so it must not be in the trash
    // as well. The overwritten library preset above is the opposite case: the new version brings a
    // file of that name, and the user's edit is kept in the trash.
    EXPECT_FALSE (trashed.getChildFile ("My Sounds/mine.obpreset").exists());
    // The Web row is skipped, as it has no folder whose cover could be looked up.
    for (auto& row : database().getSampleLibrariesForProduct ("105"))
        if (row.fileUrl.isLocalFile())
            EXPECT_TRUE (row.coverArtUrl.getLocalFile().existsAsFile()) << "the cover moves with the folder: "
                                                                       << row.coverArtUrl.toString (false);
    const auto product = client().getProductById ("105");
    EXPECT_EQ (product->installedVersion, OBVersionNumber (1, 3, 0));
    EXPECT_FALSE (product->isUpdateAvailable());
}

TEST_F (StoreDownload, AnUpdateOnAFullDiskSaysSoAndLeavesTheOlderVersionAsItWas)
{
    client();
    client().requestDownloadUrl ("105", false);
    settle();
    // Needed twice over: it lets the product see the newer release, and it drops the "ok 105" of
    // the first installation, which would otherwise count among the two events expected below.
    fetch();
    const auto own = libraries().getChildFile ("Tape Choir.obbundle/mine.obpreset");
    ASSERT_TRUE (own.create().wasOk());
    // Taken after the user's preset was added, so the later comparison also proves that this
    // preset is still in its place.
    const auto before = tree();

    // The cast applies before the shift, so the reader reports 1048576 bytes (1 MiB) free for
    // whatever folder is asked about. The real disk plays no part in this check.
    processor->getFileManager().getLibraryManager().setFreeSpaceReader ([] (const juce::File&) { return (juce::int64) 1 << 20; });
    client().requestDownloadUrl ("105", true);
    settle();

    // The same pair as for an archive that cannot be unpacked: first the unpacking error, here
    // with the missing space as its reason, then the report that nothing was found to install.
    ASSERT_EQ (catalogEvents.events.size(), 2) << catalogEvents.events.joinIntoString (" | ");
    EXPECT_TRUE (catalogEvents.events[0].startsWith ("failed 105: Unable to unzip downloaded file to "));
    EXPECT_TRUE (catalogEvents.events[0].contains (". Not enough free space to unpack ")) << catalogEvents.events[0];
    EXPECT_TRUE (catalogEvents.events[1].startsWith ("failed 105: Zip file was empty: "));
    EXPECT_EQ (tree(), before);
    EXPECT_EQ (rows(), "Tape Choir 1.2.0 Tape Choir.obbundle");
    EXPECT_TRUE (client().getProductById ("105")->isUpdateAvailable());
    EXPECT_EQ (leftovers(), juce::StringArray());
}

TEST_F (StoreDownload, AnUpdateMadeByAnotherCopyOfTheProgramIsNeitherOfferedAgainNorUndone)
{
    client();
    client().requestDownloadUrl ("105", false);
    settle();

    // A second copy of the program over the same database and folders, that
    // saw the older version installed.
    OBAudioProcessor other;
    other.stopTimer();
    auto& second = other.getOnlineManager();
    second.setTransferTimeouts (3000, 3000);
    second.initialise (other);
    ASSERT_TRUE (second.waitUntilIdle (15000));
    // The second copy has to read the catalogue before the first one updates. That way it holds
    // 1.2.0 in memory as the installed version, which is the outdated knowledge this test is
    // about.
    second.fetchCatalog();
    ASSERT_TRUE (second.waitUntilIdle (15000));
    ASSERT_TRUE (second.getProductById ("105")->isUpdateAvailable());

    fetch();
    client().requestDownloadUrl ("105", true);
    settle();
    ASSERT_EQ (rows(), "Tape Choir 1.3.0 Tape Choir.obbundle");

    // Its next catalogue pass learns of the update from the database.
    second.fetchCatalog();
    ASSERT_TRUE (second.waitUntilIdle (15000));
    const auto seen = second.getProductById ("105");
    EXPECT_EQ (seen->installedVersion, OBVersionNumber (1, 3, 0));
    EXPECT_FALSE (seen->isUpdateAvailable()) << "a second update would install a second copy beside the first";
    // Reads the stored product and not the copy in memory: the second copy's catalogue pass must
    // take the newer version over, and not save its own older one on top of it.
    EXPECT_EQ (database().getProduct (105).downloadedVersion, OBVersionNumber (1, 3, 0))
        << "the second copy's product list wrote the older version back";
}

//==============================================================================
TEST_F (StoreDownload, ClearingDownloadsDuringAStalledDownloadThread)
{
    fetch();
    serve ("101", {});
    OBStoreService::Answer stall;
    stall.stall = true;
    service->clearScripts();
    service->script ("GET", "/store/api/products/101/download-url",
                     answer (200, "{\"url\":\"" + service->getStoreUrl() + "/files/stall.zip\"}"));
    service->script ("GET", "/store/files/stall.zip", stall);

    client().requestDownloadUrl ("101", false);
    // Waits for both the client's record and the request at the service, so that the cancel hits a
    // transfer that is really under way and not the earlier wait for the address.
    ASSERT_TRUE (pumpUntil ([&] { return client().getNumDownloads() == 1 && ! requestsTo ("/store/files/stall.zip").empty(); }));

    const auto started = juce::Time::getMillisecondCounter();
    client().clearDownloads();
    // The service never answers this request, so finishing quickly shows that clearDownloads()
    // breaks the transfer off and does not sit out its timeout.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 3000u);
    // Checked before any further message is dispatched: the cancellation is reported from within
    // clearDownloads() itself, and the record is gone by the time it returns.
    EXPECT_EQ (catalogEvents.events.joinIntoString (" | "), "failed 101: Download cancelled.");
    EXPECT_EQ (client().getNumDownloads(), 0);
    settle();
    EXPECT_EQ (catalogEvents.events.size(), 1) << "the cut transfer reports nothing more";
    EXPECT_EQ (rows(), "");
    EXPECT_EQ (leftovers(), juce::StringArray());
}

// The product page closed while the store has not yet named the archive: the
// address that comes afterwards starts no download.
TEST_F (StoreDownload, ClearingDownloadsBeforeTheAddressComesStartsNothingThread)
{
    fetch();
    auto address = answer (200, "{\"url\":\"" + service->getStoreUrl() + "/files/My%20Lib.zip\"}");
    // The service keeps this answer back until release ("address"). With times set to 1 it is used
    // for a single request, so the second download at the end gets the address that serve()
    // scripts next.
    address.hold = "address";
    address.times = 1;
    service->script ("GET", "/store/api/products/101/download-url", address);
    serve ("101", zipOf ({ { "Lib/p.obpreset", preset } }));

    client().requestDownloadUrl ("101", false);
    ASSERT_TRUE (pumpUntil ([&] { return ! requestsTo ("/store/api/products/101/download-url").empty(); }));
    client().clearDownloads();
    EXPECT_EQ (catalogEvents.events.joinIntoString (" | "), "failed 101: Download cancelled.");
    service->release ("address");
    settle();

    EXPECT_EQ (catalogEvents.events.size(), 1) << "the late address reports nothing more";
    // The archive was never asked for, which is stronger than finding nothing installed: the late
    // address was dropped before any transfer began.
    EXPECT_TRUE (requestsTo ("/store/files/My Lib.zip").empty());
    EXPECT_EQ (client().getNumDownloads(), 0);
    EXPECT_EQ (rows(), "");
    EXPECT_EQ (tree(), "");

    // A download asked for afterwards goes ahead as ever.
    catalogEvents.events.clear();
    client().requestDownloadUrl ("101", false);
    settle();
    EXPECT_EQ (catalogEvents.events.joinIntoString (" | "), "ok 101");
    EXPECT_EQ (rows(), "Rain Piano 1.2.0 Lib.obbundle");
}

TEST_F (StoreDownload, AProductRemovedMidDownloadIsStillInstalledUnderItsNameThread)
{
    fetch();
    serve ("101", zipOf ({ { "Lib/p.obpreset", preset } }));
    service->clearScripts();
    service->script ("GET", "/store/api/products/101/download-url",
                     answer (200, "{\"url\":\"" + service->getStoreUrl() + "/files/slow.zip\"}"));
    OBStoreService::Answer slow;
    slow.data = zipOf ({ { "Lib/p.obpreset", preset } });
    // The delay keeps the transfer open long enough for the product to be removed while its
    // download is running.
    slow.delayMs = 400;
    service->script ("GET", "/store/files/slow.zip", slow);

    client().requestDownloadUrl ("101", true);
    ASSERT_TRUE (pumpUntil ([&] { return client().getNumDownloads() == 1; }));
    // The list names 102 alone, so 101 disappears from the client's products. The row expected
    // below still needs its name and version, so the download cannot depend on looking the product
    // up again when it finishes.
    client().removeProductsNotInCatalog (array (R"([{"id":"102"}])"));
    ASSERT_EQ (client().getProductById ("101"), nullptr);
    settle();

    EXPECT_EQ (catalogEvents.events.joinIntoString (" | "), "ok 101");
    EXPECT_EQ (rows(), "Rain Piano 1.2.0 Lib.obbundle");
    EXPECT_GT (catalogEvents.progressCalls, 0);
}

// A project closed (the plug-in destroyed) while a store download runs,
// stalled or slow: the instance goes at once and leaves no part of it.
TEST_F (StoreDownload, TheProcessorDestroyedMidDownloadGoesAtOnceAndLeavesNothingThread)
{
    // Both ways a transfer can be pending are tried: one that never answers, and one whose answer
    // arrives after the instance has gone. The first round ends with the processor destroyed, so
    // the second relies on client() inside fetch() for a new one.
    for (const bool stalled : { true, false })
    {
        fetch();
        service->clearScripts();
        service->script ("GET", "/store/api/products/101/download-url",
                         answer (200, "{\"url\":\"" + service->getStoreUrl() + "/files/x.zip\"}"));
        OBStoreService::Answer a;
        a.stall = stalled;
        a.data = zipOf ({ { "Lib/p.obpreset", preset } });
        a.delayMs = stalled ? 0 : 300;
        service->script ("GET", "/store/files/x.zip", a);
        client().requestDownloadUrl ("101", false);
        ASSERT_TRUE (pumpUntil ([&] { return client().getNumDownloads() == 1 && ! requestsTo ("/store/files/x.zip").empty(); }));

        // The two listeners belong to the test and outlive the processor; they are taken off while
        // there is still a manager to remove them from.
        processor->getOnlineManager().removeListener (&catalogEvents);
        processor->getOnlineManager().removeListener (&events);
        const auto started = juce::Time::getMillisecondCounter();
        processor.reset();
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 3000u) << (stalled ? "stalled" : "slow");
        settle();
        // The slow answer is sent after 300 ms, so after this pause a late write or installation
        // would have happened and would show in the two checks that follow.
        juce::Thread::sleep (500);   // past the slow answer
        settle();
        EXPECT_EQ (leftovers(), juce::StringArray()) << (stalled ? "stalled" : "slow");
        EXPECT_EQ (tree(), "") << (stalled ? "stalled" : "slow");
    }
}

// A large library that has arrived is checked against the store's checksum
// off the message thread: the window answers meanwhile (the check of a
// library of hundreds of megabytes froze it for many seconds, and a quit
// waited behind it), and the library installs once the check is done.
TEST_F (StoreDownload, ALargeArchiveIsCheckedOnItsDownloadThreadWhileTheWindowAnswers)
{
    fetch();
    // The size matters for the timing: checking 48 MiB has to outlast the 100 ms pause further
    // down, or the outcome could arrive before the question is asked. The seed is fixed so that
    // the data is the same on each run.
    juce::MemoryBlock samples (48 * 1024 * 1024);
    juce::Random random (7);
    random.fillBitsRandomly (samples.getData(), samples.getSize());
    juce::ZipFile::Builder builder;
    // Level 0 stores the entries without compressing them. Random data would not shrink anyway,
    // and the archive keeps its full size for the checksum to work through.
    builder.addEntry (new juce::MemoryInputStream (preset, true), 0, "Lib/p.obpreset", juce::Time (1700000000000));
    builder.addEntry (new juce::MemoryInputStream (samples, true), 0, "Lib/Samples/s.wav", juce::Time (1700000000000));
    juce::MemoryOutputStream zipped;
    builder.writeToStream (zipped, nullptr);
    const auto archive = zipped.getMemoryBlock();

    service->script ("GET", "/store/api/products/101/download-url",
                     answer (200, "{\"url\":\"" + service->getStoreUrl() + "/files/big.zip\",\"sha256\":\""
                                      + juce::SHA256 (archive).toHexString() + "\"}"));
    OBStoreService::Answer a;
    a.data = archive;
    service->script ("GET", "/store/files/big.zip", a);
    client().requestDownloadUrl ("101", false);

    // The archive is whole and the download no longer writes it: from there
    // its thread ends the download at once, or after checking what came.
    const auto arrived = [&]
    {
        // The temporary file is recognised by its size, so its name need not be known. Full size
        // alone is not enough, since the download may still hold the file open for writing; the
        // first match decides.
        for (auto& name : leftovers())
            if (const auto f = getTempFolder().getChildFile (name); f.getSize() == (juce::int64) archive.getSize())
                return ! isOpenForWritingHere (f);
        return false;
    };
    ASSERT_TRUE (pumpUntil (arrived, 30000));
    // No messages are dispatched during this pause. If the download ended without checking on its
    // own thread, its closing message would enter the queue now, ahead of the question posted
    // next.
    juce::Thread::sleep (100);
    std::optional<bool> answeredBeforeTheOutcome;
    // The callback notes whether the outcome was still open when its turn came. Were the check
    // made on the message thread, the closing message would be handled first, the outcome would
    // already be reported, and this would store false.
    juce::MessageManager::callAsync ([&] { answeredBeforeTheOutcome = catalogEvents.events.isEmpty(); });
    // Waits for both the callback and the outcome, in whichever order they come, so the value is
    // certain to be set when it is read below.
    ASSERT_TRUE (pumpUntil ([&] { return answeredBeforeTheOutcome.has_value() && ! catalogEvents.events.isEmpty(); }, 30000));

    EXPECT_TRUE (*answeredBeforeTheOutcome) << "the message thread was held while the archive was checked";
    EXPECT_EQ (catalogEvents.events.joinIntoString (" | "), "ok 101");
    EXPECT_EQ (rows(), "Rain Piano 1.2.0 Lib.obbundle");
    EXPECT_EQ (leftovers(), juce::StringArray());
}

// Two downloads under way at once: each installs its own library, and the
// unpacking of one leaves nothing of the other behind.
TEST_F (StoreDownload, TwoDownloadsAtOnceBothInstallThread)
{
    fetch();
    // Nothing is scripted here, so both products come from the service's standard answers. The
    // second request is made before any message is dispatched for the first, which puts the two
    // under way together.
    client().requestDownloadUrl ("101", false);
    client().requestDownloadUrl ("105", false);
    settle();
    // Which download finishes first is not fixed, so a sorted copy is compared.
    auto outcomes = catalogEvents.events;
    outcomes.sort (false);
    EXPECT_EQ (outcomes.joinIntoString (" | "), "ok 101 | ok 105");
    EXPECT_EQ (rows(), "Rain Piano 1.2.0 Rain Piano.obbundle | Tape Choir 1.2.0 Tape Choir.obbundle");
    EXPECT_EQ (leftovers(), juce::StringArray());
}
