// The library database file removed while an instrument has it open (a user
// who deletes "SampleLibrary.db" to start the library afresh, with the
// standalone or a host still running): what the instrument writes next goes
// into the file at the database's place, the one every other copy of the
// program opens, not into the removed one, and the two never share the
// removed file's log.
#include "library/OBDatabase.h"
#include "support/OBScratchFolder.h"
#include <gtest/gtest.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <thread>

#ifndef OB_TOOLS_BUILT
 #define OB_TOOLS_BUILT 0
#endif

namespace
{
    // Another copy of the program on the file: ob-db, in a process of its own.
    juce::String runOtherCopy (const juce::StringArray& arguments)
    {
        juce::StringArray command { juce::File (OB_TEST_BINARY_DIR).getChildFile ("bin/ob-db").getFullPathName() };
        command.addArray (arguments);
        juce::ChildProcess process;
        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return "(ob-db did not start)";
        auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        return output + "\n(exit " + juce::String ((int) process.getExitCode()) + ")";
    }

    int favouriteNamed (OBDatabase& db, const juce::String& name)
    {
        for (auto& p : db.getFavoritePresets())
            if (p.name == name)
                return p.id;
        return -1;
    }
}

TEST (OBDatabaseFileRemovedTest, MarksMadeAfterTheFileWasRemovedReachTheFileOtherCopiesOpen)
{
    if (! OB_TOOLS_BUILT)
        GTEST_SKIP() << "the tools are not built here (OB_BUILD_TOOLS=OFF)";

    // Alone (the file made again by this copy), and with another copy that
    // made the file anew and registered a library's presets meanwhile.
    for (const bool otherCopyFirst : { false, true })
    {
        SCOPED_TRACE (otherCopyFirst ? "another copy opened the place first" : "no other copy");
        OBScratchFolder scratch;
        const auto file = scratch.file ("SampleLibrary.db");
        scratch.write ("Libraries/Keys/OBLibraryInfo.xml", "<OmbrellophoneLibraryInfo name=\"Keys\"/>");
        scratch.write ("Libraries/Keys/Grand.obpreset", "<Ombrellophone/>");

        OBDatabase running (file);
        const int old = running.addOrUpdatePreset ("Old", juce::URL (scratch.write ("Old.obpreset")), -1, "", "");
        ASSERT_TRUE (running.setPresetFavorite (old).isFavorite);

        ASSERT_TRUE (file.deleteFile());
        if (otherCopyFirst)
            ASSERT_TRUE (runOtherCopy ({ file.getFullPathName(), "--rebuild", scratch.file ("Libraries").getFullPathName() })
                             .contains ("(exit 0)"));

        const int lead = running.addOrUpdatePreset ("Lead", juce::URL (scratch.write ("Lead.obpreset")), -1, "", "");
        ASSERT_GE (lead, 0) << running.getLastError();
        EXPECT_TRUE (running.setPresetFavorite (lead).isFavorite) << running.getLastError();
        EXPECT_EQ (favouriteNamed (running, "Lead"), lead);
        // The removed file's rows went with it.
        EXPECT_EQ (favouriteNamed (running, "Old"), -1);

        const auto seen = runOtherCopy ({ file.getFullPathName() });
        EXPECT_TRUE (seen.contains ("(exit 0)")) << seen;
        EXPECT_TRUE (seen.contains ("] Lead *")) << seen;
        EXPECT_EQ (seen.contains ("] Grand"), otherCopyFirst) << seen;

        // And after the other copy wrote again, this one still reads it all.
        if (otherCopyFirst)
        {
            ASSERT_TRUE (runOtherCopy ({ file.getFullPathName(), "--rebuild", scratch.file ("Libraries").getFullPathName() })
                             .contains ("(exit 0)"));
            EXPECT_EQ (favouriteNamed (running, "Lead"), lead);
            EXPECT_GE (running.getPresetByFileUrl (juce::URL (scratch.file ("Libraries/Keys/Grand.obpreset"))).id, 0);
        }
    }
}

// Two instruments of one host process, both with the file open when it goes:
// each follows it to the new file and sees what the other marks there.
TEST (OBDatabaseFileRemovedTest, InstrumentsOfOneProcessMeetInTheNewFile)
{
    OBScratchFolder scratch;
    const auto file = scratch.file ("SampleLibrary.db");
    OBDatabase first (file), second (file);
    ASSERT_GE (first.addOrUpdatePreset ("Old", juce::URL (scratch.write ("Old.obpreset")), -1, "", ""), 0);
    ASSERT_TRUE (file.deleteFile());

    const int lead = first.addOrUpdatePreset ("Lead", juce::URL (scratch.write ("Lead.obpreset")), -1, "", "");
    ASSERT_GE (lead, 0) << first.getLastError();
    EXPECT_TRUE (second.setPresetFavorite (lead).isFavorite) << second.getLastError();
    EXPECT_EQ (favouriteNamed (first, "Lead"), lead);
    const int pad = second.addOrUpdatePreset ("Pad", juce::URL (scratch.write ("Pad.obpreset")), -1, "", "");
    EXPECT_TRUE (first.setPresetFavorite (pad).isFavorite) << first.getLastError();
    EXPECT_EQ (favouriteNamed (second, "Pad"), pad);
    EXPECT_EQ (first.getPresetByFileUrl (juce::URL (scratch.file ("Old.obpreset"))).id, -1);

    OBDatabase later (file);
    EXPECT_EQ (later.getFavoritePresets().size(), 2);
}

// A rescan running when the file goes stops there: the libraries and the
// index it had half written went with the removed file, and the new file
// never gets a current index of only the part written after it was made.
TEST (OBDatabaseFileRemovedTest, ARescanRunningWhenTheFileGoesStops)
{
    OBScratchFolder scratch;
    for (int f = 0; f < 60; ++f)
    {
        const auto folder = "Libraries/Lib " + juce::String (f);
        scratch.write (folder + "/OBLibraryInfo.xml", "<OmbrellophoneLibraryInfo name=\"Lib " + juce::String (f) + "\"/>");
        for (int p = 0; p < 100; ++p)
            scratch.write (folder + "/Preset " + juce::String (f) + "-" + juce::String (p) + ".obpreset", "<Ombrellophone/>");
    }
    const auto file = scratch.file ("SampleLibrary.db");

    OBDatabase rescanning (file);
    const int next = rescanning.getCurrentSearchIndex() == 1 ? 2 : 1;
    std::atomic<bool> done { false };
    bool rebuilt = true;
    std::thread rescan ([&] { rebuilt = rescanning.rebuildSearchIndexNow (scratch.file ("Libraries")); done = true; });

    // Once the first part of the new index is in the file, the user removes it.
    bool partWritten = false;
    while (! done && ! partWritten)
    {
        {
            SQLite::Database watching (file.getFullPathName().toStdString(), SQLite::OPEN_READONLY);
            SQLite::Statement count (watching, "SELECT COUNT(*) FROM \"search_index\" WHERE \"search_index\" = ?");
            count.bind (1, next);
            partWritten = count.executeStep() && count.getColumn (0).getInt() > 0;
        }
        if (! partWritten)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    ASSERT_TRUE (partWritten) << "the rescan ended before its first part was seen";
    ASSERT_TRUE (file.deleteFile());
    rescan.join();

    EXPECT_FALSE (rebuilt);
    OBDatabase after (file);
    EXPECT_EQ (after.getSearchIndexFiles (after.getCurrentSearchIndex()).size(), 0);
    EXPECT_EQ (after.getAllSampleLibraries().size(), 0);
    // The next rescan fills the new file whole.
    EXPECT_TRUE (rescanning.rebuildSearchIndexNow (scratch.file ("Libraries")));
    EXPECT_EQ (after.getSearchIndexFiles (after.getCurrentSearchIndex()).size(), 60 * 101);
    EXPECT_EQ (after.getAllSampleLibraries().size(), 60);
}
