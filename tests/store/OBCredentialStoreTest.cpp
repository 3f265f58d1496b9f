/*
 * Exercises a credential store in a scratch folder, first with its JSON file, then with a real
 * secret service, then with a bus address that leads nowhere. The helpers inspect file modes and
 * links, and start a private session bus with an unlocked keyring on it. The backend depends on
 * DBUS_SESSION_BUS_ADDRESS, which belongs to the whole process: the tests that set it unset it at
 * their end, because the file test counts on there being no bus. Second store objects on the same
 * folder check what was really kept, not what one object remembers.
 */
#include "store/OBStoreTestSupport.h"
#include "support/OBScratchFolder.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace obtest;

namespace
{
    // lstat reports on a link itself, not on its target. The mask drops the file type bits, so a
    // regular file's 0100600 comes back as 0600; -1 for a failed call can match no expected mode.
    int modeOf (const juce::File& f)
    {
        struct stat info {};
        return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
    }

    // A missing path also gives false, so this alone does not show that a regular file is there.
    bool isLink (const juce::File& f)
    {
        struct stat info {};
        return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
    }

    juce::String findProgram (const juce::String& name)
    {
        // The fallback list applies only when PATH is unset. The first folder holding the name
        // wins, as in a shell, but the execute bit is not looked at.
        for (auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"), ":", ""))
            if (juce::File (dir).getChildFile (name).existsAsFile())
                return juce::File (dir).getChildFile (name).getFullPathName();
        return {};
    }

    // A private session bus with an unlocked gnome-keyring on it, for this
    // test process. The bus lives until the test process ends (a session bus
    // that goes away while the process holds a connection to it ends the
    // process), so it is told to watch this process and leave after it.
    struct PrivateKeyring
    {
        // On false, whyNot holds the reason; programsMissing tells a machine without the tools
        // from a bus that failed to start.
        bool start (const juce::File& scratch, juce::String& whyNot)
        {
            const auto busRunner = findProgram ("dbus-run-session");
            const auto keyring = findProgram ("gnome-keyring-daemon");
            if (busRunner.isEmpty() || keyring.isEmpty())
            {
                whyNot = "dbus-run-session and gnome-keyring-daemon are needed (./scripts/install-deps.sh installs them)";
                programsMissing = true;
                return false;
            }

            // A separate HOME and runtime folder keep the daemon away from the keyrings of the
            // user running the tests.
            const auto home = scratch.getChildFile ("home");
            const auto runtime = scratch.getChildFile ("runtime");
            home.createDirectory();
            runtime.createDirectory();
            ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
            const auto addressFile = scratch.getChildFile ("bus-address");

            // The address is published only after the keyring is unlocked, so the file's
            // appearance means both are ready. Writing to ".part" and renaming keeps the waiting
            // loop from reading a half-written address. "kill -0" sends no signal, it only asks
            // whether the test process still exists; once it is gone the script ends within about
            // a second, and the bus with it.
            const juce::String script =
                "printf %s keyring-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 1; "
                "echo \"$DBUS_SESSION_BUS_ADDRESS\" > \"$OB_BUS_FILE.part\" && mv \"$OB_BUS_FILE.part\" \"$OB_BUS_FILE\"; "
                "while kill -0 \"$OB_WATCHED_PID\" 2>/dev/null; do sleep 1; done";

            // The variables go through env, so only the child sees them. The final 0 asks for no
            // output capture, so no pipe can fill up and block the long-lived child.
            if (! process.start (juce::StringArray { "env", "HOME=" + home.getFullPathName(),
                                                     "XDG_RUNTIME_DIR=" + runtime.getFullPathName(),
                                                     "OB_BUS_FILE=" + addressFile.getFullPathName(),
                                                     "OB_WATCHED_PID=" + juce::String ((int) ::getpid()),
                                                     busRunner, "--", "sh", "-c", script }, 0))
            {
                whyNot = "dbus-run-session could not be started";
                return false;
            }

            // Waits at most 200 x 50 ms, about 10 seconds. If the script gave up early the file
            // never appears, the text read is empty, and the check below reports it.
            for (int i = 0; i < 200 && ! addressFile.existsAsFile(); ++i)
                juce::Thread::sleep (50);
            address = addressFile.loadFileAsString().trim();
            keyringFolder = home.getChildFile (".local/share/keyrings");
            if (address.isEmpty())
            {
                whyNot = "the private session bus did not come up";
                return false;
            }
            return true;
        }

        // Destroying a juce::ChildProcess does not end the child, so the bus outlives this object.
        juce::ChildProcess process;
        bool programsMissing = false;
        juce::String address;
        juce::File keyringFolder;
    };

    // Joins the contents of all files, subfolders included, so that one search covers the whole
    // keyring.
    juce::String keyringFilesText (const juce::File& folder)
    {
        juce::String all;
        for (auto& f : folder.findChildFiles (juce::File::findFiles, true))
        {
            juce::MemoryBlock data;
            f.loadFileAsData (data);
            all << juce::String::fromUTF8 ((const char*) data.getData(), (int) data.getSize());
        }
        return all;
    }
}

TEST (OBCredentialStore, TheFileIsTheUsersAloneAndNeverALink)
{
    OBScratchFolder scratch;
    OBCredentialStore store (scratch.folder);
    const auto file = store.getFile();
    const juce::String a = "https://127.0.0.1:1/store", b = "https://store.example.com/store";

    EXPECT_TRUE (store.load (a).isEmpty());
    ASSERT_TRUE (store.save (a, "secret-a"));
    ASSERT_TRUE (store.save (b, "secret-b"));
    EXPECT_EQ (store.getBackend(), OBCredentialStore::Backend::file) << "the tests have no session bus";
    EXPECT_EQ (modeOf (file), 0600);
    // New objects have to read the file, so nothing remembered by "store" can satisfy these two
    // checks.
    EXPECT_EQ (OBCredentialStore (scratch.folder).load (a), "secret-a");
    EXPECT_EQ (OBCredentialStore (scratch.folder).load (b), "secret-b");

    ASSERT_TRUE (store.remove (a));
    EXPECT_TRUE (store.load (a).isEmpty());
    EXPECT_EQ (store.load (b), "secret-b");
    ASSERT_TRUE (store.remove (b));
    EXPECT_FALSE (file.exists()) << "nothing left, no file";

    // A file others may read is not believed, and is replaced by a private one.
    file.replaceWithText (R"({"x":"planted"})");
    ::chmod (file.getFullPathName().toRawUTF8(), 0644);
    EXPECT_TRUE (store.load ("x").isEmpty());
    ASSERT_TRUE (store.save (a, "secret-a"));
    EXPECT_EQ (modeOf (file), 0600);
    // The file is private again and would now be believed, so this shows that the save did not
    // carry the planted entry over.
    EXPECT_TRUE (store.load ("x").isEmpty());

    // A link put in its place is neither read nor written through.
    const auto elsewhere = scratch.write ("elsewhere.json", R"({"https://127.0.0.1:1/store":"from-the-link"})");
    ::chmod (elsewhere.getFullPathName().toRawUTF8(), 0600);
    // The target has mode 0600, so the link is the only reason left to refuse it. The old file has
    // to go first, since symlink fails on an existing path.
    file.deleteFile();
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE (store.load (a).isEmpty());
    ASSERT_TRUE (store.save (a, "secret-new"));
    EXPECT_FALSE (isLink (file));
    EXPECT_EQ (elsewhere.loadFileAsString(), R"({"https://127.0.0.1:1/store":"from-the-link"})");
    EXPECT_EQ (store.load (a), "secret-new");

    // No temporary file stays behind.
    EXPECT_EQ (scratch.folder.findChildFiles (juce::File::findFiles, false, "*.tmp").size(), 0);
}

TEST (OBCredentialStore, UsesARealSecretServiceAndMovesFileSecretsIntoIt)
{
    OBScratchFolder scratch;
    const juce::String address = "https://127.0.0.1:2/store";

    // Kept in the file while no keyring answers.
    ASSERT_TRUE (OBCredentialStore (scratch.folder).save (address, "kept-in-the-file"));

    PrivateKeyring keyring;
    juce::String whyNot;
    if (! keyring.start (scratch.file ("keyring"), whyNot))
    {
        // Missing programs are a matter of the machine and skip the test; with the programs there,
        // a bus that does not come up is a failure.
        if (keyring.programsMissing)
            GTEST_SKIP() << whyNot;
        FAIL() << whyNot;
    }
    // Set only now, so that the secret above went into the file and the stores made from here on
    // find the bus.
    setenv ("DBUS_SESSION_BUS_ADDRESS", keyring.address.toRawUTF8(), 1);

    {
        OBCredentialStore store (scratch.folder);
        EXPECT_EQ (store.load (address), "kept-in-the-file");
        EXPECT_EQ (store.getBackend(), OBCredentialStore::Backend::secretService);
        EXPECT_FALSE (store.getFile().exists()) << "moved out of the file";

        ASSERT_TRUE (store.save (address, "kept-in-the-keyring"));
        // A second store object has to fetch the secret from the keyring, as the file is already
        // gone.
        EXPECT_EQ (OBCredentialStore (scratch.folder).load (address), "kept-in-the-keyring");
        EXPECT_FALSE (store.getFile().exists());
        EXPECT_FALSE (keyringFilesText (keyring.keyringFolder).contains ("kept-in-the-keyring")) << "the keyring is encrypted";

        ASSERT_TRUE (store.remove (address));
        EXPECT_TRUE (OBCredentialStore (scratch.folder).load (address).isEmpty());
    }

    unsetenv ("DBUS_SESSION_BUS_ADDRESS");
}

TEST (OBCredentialStore, AWrongBusAddressMeansTheFile)
{
    OBScratchFolder scratch;
    // Nothing creates this socket path, so a connection to it fails, and the save must still
    // succeed through the file.
    setenv ("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + scratch.file ("no-bus-here").getFullPathName()).toRawUTF8(), 1);
    OBCredentialStore store (scratch.folder);
    EXPECT_TRUE (store.save ("https://127.0.0.1:3/store", "secret"));
    EXPECT_EQ (store.getBackend(), OBCredentialStore::Backend::file);
    EXPECT_EQ (store.load ("https://127.0.0.1:3/store"), "secret");
    unsetenv ("DBUS_SESSION_BUS_ADDRESS");
}
