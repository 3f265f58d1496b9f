#pragma once

// What every fuzz target shares: a scratch area for HOME, XDG_CONFIG_HOME and
// TMPDIR (so that settings, logs, databases and temporary folders of the
// code under test never reach a user's files), the framework initialised
// once, and a way to run the posted messages an input left behind.
//
// The scratch area is $OB_FUZZ_SCRATCH when set (scripts/sanitizers.sh gives
// each target its own), else a new folder under /tmp.
#include <JuceHeader.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace obfuzz
{
    inline juce::File& scratchRoot()
    {
        static juce::File root;
        return root;
    }

    inline juce::File makeScratchRoot()
    {
        if (const char* given = std::getenv ("OB_FUZZ_SCRATCH"); given != nullptr && *given != 0)
        {
            juce::File folder (juce::String::fromUTF8 (given));
            folder.createDirectory();
            return folder;
        }

        std::string pattern = "/tmp/ob-fuzz-XXXXXX";
        if (mkdtemp (pattern.data()) == nullptr)
            std::abort();
        return juce::File (juce::String::fromUTF8 (pattern.c_str()));
    }

    // Call from LLVMFuzzerInitialize, before anything of the program runs.
    inline void initialise (bool withMessageManager)
    {
        auto& root = scratchRoot();
        root = makeScratchRoot();

        for (auto [name, sub] : { std::pair { "HOME", "home" },
                                  std::pair { "XDG_CONFIG_HOME", "home/.config" },
                                  std::pair { "TMPDIR", "tmp" } })
        {
            const auto folder = root.getChildFile (sub);
            folder.createDirectory();
            setenv (name, folder.getFullPathName().toRawUTF8(), 1);
        }

        // Never undone: the framework's singletons live as long as the process.
        if (withMessageManager)
            juce::initialiseJuce_GUI();
    }

    // Runs the messages that are waiting (timers, posted tree edits, log
    // lines), at most `limit`, so that none piles up from one input to the next.
    inline void runPendingMessages (int limit = 10000)
    {
        for (int i = 0; i < limit && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    }

    inline juce::MemoryBlock bytesOf (const uint8_t* data, size_t size)
    {
        return juce::MemoryBlock (data, size);
    }

    // Every file and folder below the folder (links not followed).
    inline juce::Array<juce::File> everythingBelow (const juce::File& folder)
    {
        juce::Array<juce::File> out;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                                juce::File::FollowSymlinks::no))
            out.add (entry.getFile());
        return out;
    }
}
