// Test runner: each process gets scratch HOME, XDG_CONFIG_HOME and TMPDIR
// folders so that no test touches a user's settings, log or database.
#include <JuceHeader.h>
#include <gtest/gtest.h>
#include <cstdlib>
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
