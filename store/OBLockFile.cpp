#include "store/OBLockFile.h"

#include "processor/OBLogger.h"

#include <fcntl.h>
#include <unistd.h>

OBLockFile::OBLockFile (juce::File f, int stale) : file (std::move (f)), staleAgeSeconds (stale) {}

bool OBLockFile::createExclusively() const
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close (fd);
    return true;
}

bool OBLockFile::acquire()
{
    if (file == juce::File() || ! file.getParentDirectory().createDirectory().wasOk())
        return false;

    // Bounded: a file that keeps coming back fresh is given up on after the
    // stale age has passed several times over.
    const int maxRounds = juce::jmax (1, staleAgeSeconds) * 1000 / waitStepMs * 4 + 8;
    for (int round = 0; round < maxRounds; ++round)
    {
        if (createExclusively())
        {
            held = true;
            return true;
        }

        if (! file.exists())
            return false;   // neither there nor creatable

        // A file dated further ahead than its stale age was made before the
        // clock was set back: waiting for it to age would block for as long
        // as the clock was off, at every start.
        const auto ageSeconds = (double) (now() - file.getCreationTime().toMilliseconds()) * 0.001;
        if (ageSeconds < (double) staleAgeSeconds && ageSeconds > (double) -staleAgeSeconds)
        {
            wait (waitStepMs);
            continue;
        }

        if (! file.deleteFile())
        {
            OBLogger::logError ("We were unable to delete lock file " + file.getFullPathName());
            return false;
        }
    }
    return false;
}

void OBLockFile::release()
{
    if (held)
        file.deleteFile();
    held = false;
}
