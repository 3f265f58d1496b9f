#pragma once

#include <JuceHeader.h>
#include <functional>

// A lock file that running instances of the program share (plug-in instances
// and the standalone program may run at once). Taking it creates the file
// exclusively, so two instances can never both hold it; a file older than
// the stale age (from its creation time) is taken to be left over from an
// instance that went away, and is replaced; so is one dated more than the
// stale age ahead of the clock (the clock was set back since).
//
// The clock and the wait are injectable for tests. Any thread; it blocks.
class OBLockFile
{
public:
    OBLockFile (juce::File file, int staleAgeSeconds);

    // Waits while another holder's fresh file exists (in steps of waitStepMs),
    // deletes a stale one and creates the file. False when it could not be
    // taken (a stale file that cannot be deleted, a folder that cannot be
    // made): the caller goes on without holding it.
    bool acquire();

    // Deletes the file when this object took it.
    void release();

    const juce::File& getFile() const noexcept { return file; }

    std::function<juce::int64()> now = [] { return juce::Time::currentTimeMillis(); };
    std::function<void (int milliseconds)> wait = [] (int ms)
    {
        const auto start = juce::Time::getMillisecondCounter();
        while (juce::Time::getMillisecondCounter() - start < (juce::uint32) ms)
            juce::Thread::sleep (juce::jmax (1, ms / 10));
    };

    static constexpr int waitStepMs = 500;

private:
    bool createExclusively() const;

    juce::File file;
    int staleAgeSeconds;
    bool held = false;
};
