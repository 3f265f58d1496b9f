// Test runner: each process gets scratch HOME, XDG_CONFIG_HOME and TMPDIR
// folders so that no test touches a user's settings, log, database or keyring.
#include <JuceHeader.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    std::string makeScratchRoot()
    {
        std::string pattern = std::string (OB_TEST_BINARY_DIR) + "/test-scratch/run-XXXXXX";
        std::string parent = std::string (OB_TEST_BINARY_DIR) + "/test-scratch";
        juce::File (parent).createDirectory();
        std::vector<char> buffer (pattern.begin(), pattern.end());
        buffer.push_back ('\0');
        if (mkdtemp (buffer.data()) == nullptr)
            return parent;
        return buffer.data();
    }

    void pointEnvironmentAt (const std::string& root)
    {
        for (auto [name, sub] : { std::pair { "HOME", "/home" },
                                  std::pair { "XDG_CONFIG_HOME", "/home/.config" },
                                  std::pair { "TMPDIR", "/tmp" } })
        {
            const auto path = root + sub;
            juce::File (path).createDirectory();
            setenv (name, path.c_str(), 1);
        }

        // No test reaches a user's session bus (and so a user's keyring), and
        // no store address of the developer's shell leaks in.
        const auto runtime = root + "/runtime";
        juce::File (runtime).createDirectory();
        chmod (runtime.c_str(), 0700);
        setenv ("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        for (auto* name : { "DBUS_SESSION_BUS_ADDRESS", "OB_STORE_URL", "OB_SITE_URL", "OB_STORE_CA_FILE" })
            unsetenv (name);
    }

    struct ScratchCleanup : public ::testing::Environment
    {
        explicit ScratchCleanup (std::string r) : root (std::move (r)) {}
        void TearDown() override
        {
            if (std::getenv ("OB_KEEP_TEST_SCRATCH") == nullptr)
                juce::File (root).deleteRecursively();
        }
        std::string root;
    };
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    const auto root = makeScratchRoot();
    pointEnvironmentAt (root);
    ::testing::AddGlobalTestEnvironment (new ScratchCleanup (root));

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
