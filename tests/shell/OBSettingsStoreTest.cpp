#include <gtest/gtest.h>
#include "processor/OBAudioProcessor.h"
#include "processor/OBOfflineRender.h"
#include "shell/OBApplicationProperties.h"
#include "support/OBFileSizeLimit.h"
#include "support/OBProcessorTestSupport.h"

#include <chrono>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // What is on disk right now, read without any store.
    juce::String onDisk (const juce::File& file, const char* key)
    {
        auto xml = juce::XmlDocument::parse (file);
        if (xml != nullptr)
            for (auto* e : xml->getChildIterator())
                if (e->getStringAttribute ("name").equalsIgnoreCase (key))
                    return e->getStringAttribute ("val");
        return "<absent>";
    }

    struct OBSettingsStore : public ::testing::Test
    {
        void SetUp() override
        {
            file.deleteRecursively();
            OBApplicationProperties::getLockFileFor (file).deleteFile();
            obtest::removeGlobalSettings();
        }
        void TearDown() override
        {
            file.deleteRecursively();
            obtest::removeGlobalSettings();
        }

        // The whole file, as another copy of the program saves it.
        void writeFile (std::initializer_list<std::pair<const char*, const char*>> settings)
        {
            juce::XmlElement root ("PROPERTIES");
            for (const auto& [key, value] : settings)
            {
                auto* e = root.createNewChildElement ("VALUE");
                e->setAttribute ("name", key);
                e->setAttribute ("val", value);
            }
            file.getParentDirectory().createDirectory();
            root.writeTo (file);
        }
        void writeFile (const char* key, const char* value) { writeFile ({ { key, value } }); }

        const juce::String name { "StoreTest.xml" };
        const juce::File file { OBApplicationProperties::getSettingsFolder().getChildFile (name) };
    };
}

// Keys in any case; the fallback reads the same file, so it never supplies
// what the user file lacks, also after a removal.
TEST_F (OBSettingsStore, KeysIgnoreCaseAndTheFallbackAddsNothing)
{
    writeFile ("MaxVoices", "50");
    OBApplicationProperties store (name);
    auto* user = store.getUserSettings();
    ASSERT_NE (user, nullptr);
    EXPECT_EQ (user->getValue ("maxVoices"), "50");
    EXPECT_EQ (user->getValue ("MAXVOICES"), "50");
    EXPECT_FALSE (store.getCommonSettings()->containsKey ("other"));
    EXPECT_EQ (user->getValue ("other", "none"), "none");

    user->removeValue ("maxvoices");
    EXPECT_EQ (user->getValue ("maxVoices", "gone"), "gone");
    EXPECT_TRUE (store.saveIfNeeded());
    EXPECT_EQ (onDisk (file, "maxVoices"), "<absent>");
    EXPECT_FALSE (store.getCommonSettings()->needsToBeSaved());
}

// A change reaches the file 3 s later by itself, or at once when saved.
TEST_F (OBSettingsStore, ChangesAreWrittenLaterOrOnSave)
{
    OBApplicationProperties store (name);
    store.getUserSettings()->setValue ("late", 1);
    EXPECT_EQ (onDisk (file, "late"), "<absent>");
    EXPECT_TRUE (OBOfflineRender::pumpUntil ([&] { return onDisk (file, "late") == "1"; }, 8000));

    store.getUserSettings()->setValue ("now", 2);
    EXPECT_TRUE (store.saveIfNeeded());
    EXPECT_EQ (onDisk (file, "now"), "2");
}

// When the user file cannot be written, the common file is not saved either.
TEST_F (OBSettingsStore, FailedSaveLeavesTheCommonFileUnsaved)
{
    OBApplicationProperties store (name);
    store.getUserSettings()->setValue ("a", 1);
    store.getCommonSettings()->setValue ("b", 2);
    // Root writes through read-only modes; a folder in the way stops anyone.
    file.deleteFile();
    ASSERT_TRUE (file.createDirectory());

    EXPECT_FALSE (store.saveIfNeeded());
    EXPECT_TRUE (store.getUserSettings()->needsToBeSaved());
    EXPECT_TRUE (store.getCommonSettings()->needsToBeSaved());
    EXPECT_TRUE (file.isDirectory());
}

// Two processors of one process each change a different setting and save:
// the file holds both. Stores on one path share their files while one of
// them lives; a later store reads the file afresh.
TEST_F (OBSettingsStore, StoresOfOneProcessShareTheirFile)
{
    {
        auto first = std::make_unique<OBAudioProcessor>();
        auto second = std::make_unique<OBAudioProcessor>();
        first->setForceBarebonesLayout (true);
        second->setMidiOutputEnabled (true);
        first->getGlobalSettings().saveIfNeeded();
        const auto settingsFile = obtest::globalSettingsFile();
        EXPECT_EQ (onDisk (settingsFile, "forceBarebonesLayout"), "1");
        EXPECT_EQ (onDisk (settingsFile, "midiOutputEnabled"), "1");
        EXPECT_TRUE (second->getForceBarebonesLayout());
    }
    {
        OBApplicationProperties a (name), b (name);
        EXPECT_EQ (a.getUserSettings(), b.getUserSettings());
        a.getUserSettings()->setValue ("shared", "yes");
        EXPECT_EQ (b.getUserSettings()->getValue ("shared"), "yes");
    }
    writeFile ("shared", "edited");
    OBApplicationProperties later (name);
    EXPECT_EQ (later.getUserSettings()->getValue ("shared"), "edited");
}

// A save waits while another process holds the settings file's lock.
TEST_F (OBSettingsStore, SaveWaitsForAnotherProcessHoldingTheLock)
{
    OBApplicationProperties store (name);
    store.getUserSettings()->setValue ("x", 1);
    ASSERT_TRUE (store.saveIfNeeded());
    store.getUserSettings()->setValue ("x", 2);

    const std::string lockPath (OBApplicationProperties::getLockFileFor (file).getFullPathName().toRawUTF8());
    int ready[2];
    ASSERT_EQ (::pipe (ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // System calls only after the fork.
        const int fd = ::open (lockPath.c_str(), O_RDWR);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl (fd, F_SETLK, &fl) != 0)
            ::_exit (1);
        ::write (ready[1], "r", 1);
        ::usleep (600 * 1000);
        ::_exit (0);
    }
    char c;
    ASSERT_EQ (::read (ready[0], &c, 1), 1);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE (store.saveIfNeeded());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE (waited, std::chrono::milliseconds (300));
    EXPECT_EQ (onDisk (file, "x"), "2");

    int status = 0;
    ::waitpid (child, &status, 0);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    ::close (ready[0]);
    ::close (ready[1]);
}

// A save the disk takes only in part (a full disk; here a file-size limit
// that stops the write short) fails and leaves the settings file as it was,
// also when the store saves by itself later or as it goes.
TEST_F (OBSettingsStore, SaveTheDiskCannotHoldWholeKeepsTheOldFile)
{
    const auto before = [&]
    {
        OBApplicationProperties store (name);
        for (int i = 0; i < 60; ++i)
            store.getUserSettings()->setValue ("setting" + juce::String (i), "a value long enough to fill the file " + juce::String (i));
        EXPECT_TRUE (store.saveIfNeeded());
        return file.loadFileAsString();
    }();
    ASSERT_GT (before.length(), 3000);

    bool saved = true, stillUnsaved = false;
    {
        const obtest::ScopedFileSizeLimit limit (before.length() / 2);
        ASSERT_TRUE (limit.isSet());
        OBApplicationProperties store (name);
        store.getUserSettings()->setValue ("setting0", "changed");
        saved = store.saveIfNeeded();
        stillUnsaved = store.getUserSettings()->needsToBeSaved();
        store.getUserSettings()->setValue ("setting1", "changed too");
        // Its own save a few seconds later, then the one as it goes.
        OBOfflineRender::pumpUntil ([] { return false; }, 3500);
    }

    EXPECT_FALSE (saved);
    EXPECT_TRUE (stillUnsaved);
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*temp*").size(), 0);
}

// Another copy of the program (another host, the standalone) saves while this
// one runs; this one's later save, whichever way it comes (at once, by its
// timer, as it goes), keeps what the other wrote to keys this one left alone,
// and writes what this one set, changed or removed: the last writer of each
// key wins.
TEST_F (OBSettingsStore, SaveKeepsWhatAnotherCopyWroteMeanwhile)
{
    enum class Save { atOnce, byItsTimer, asItGoes };
    for (const auto way : { Save::atOnce, Save::byItsTimer, Save::asItGoes })
    {
        SCOPED_TRACE ((int) way);
        writeFile ({ { "theirs", "1" }, { "both", "1" }, { "goneThere", "1" }, { "goneHere", "1" }, { "same", "1" } });
        auto store = std::make_unique<OBApplicationProperties> (name);
        auto* user = store->getUserSettings();
        ASSERT_NE (user, nullptr);

        writeFile ({ { "theirs", "2" }, { "both", "2" }, { "goneHere", "1" }, { "same", "1" }, { "newThere", "2" } });
        user->setValue ("both", 3);
        user->removeValue ("goneHere");
        user->setValue ("newHere", 3);

        if (way == Save::atOnce)
            EXPECT_TRUE (store->saveIfNeeded());
        else if (way == Save::byItsTimer)
            EXPECT_TRUE (OBOfflineRender::pumpUntil ([&] { return onDisk (file, "newHere") == "3"; }, 8000));
        else
            store.reset();

        EXPECT_EQ (onDisk (file, "theirs"), "2");
        EXPECT_EQ (onDisk (file, "newThere"), "2");
        EXPECT_EQ (onDisk (file, "goneThere"), "<absent>");
        EXPECT_EQ (onDisk (file, "both"), "3");
        EXPECT_EQ (onDisk (file, "goneHere"), "<absent>");
        EXPECT_EQ (onDisk (file, "newHere"), "3");
        EXPECT_EQ (onDisk (file, "same"), "1");

        // This copy reads on what it runs with; the other's change stays
        // on disk through this copy's next save too.
        if (store != nullptr)
        {
            EXPECT_EQ (user->getValue ("theirs"), "1");
            user->setValue ("newHere", 4);
            EXPECT_TRUE (store->saveIfNeeded());
            EXPECT_EQ (onDisk (file, "theirs"), "2");
            EXPECT_EQ (onDisk (file, "goneThere"), "<absent>");
            EXPECT_EQ (onDisk (file, "newHere"), "4");
        }
        store.reset();
        file.deleteFile();
    }
}

// A file another copy left unreadable (or removed) is written whole from
// this copy's settings.
TEST_F (OBSettingsStore, SaveOverAnUnreadableFileWritesThisCopysSettings)
{
    writeFile ({ { "kept", "1" } });
    OBApplicationProperties store (name);
    store.getUserSettings()->setValue ("changed", 1);
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"cut"));
    EXPECT_TRUE (store.saveIfNeeded());
    EXPECT_EQ (onDisk (file, "kept"), "1");
    EXPECT_EQ (onDisk (file, "changed"), "1");

    store.getUserSettings()->setValue ("changed", 2);
    ASSERT_TRUE (file.deleteFile());
    EXPECT_TRUE (store.saveIfNeeded());
    EXPECT_EQ (onDisk (file, "kept"), "1");
    EXPECT_EQ (onDisk (file, "changed"), "2");
}
