#include "files/OBDesktopOpener.h"
#include "processor/OBLogger.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // The address as the log names it: without its query and fragment, where
    // an account link carries its sign-in code and a request its key.
    juce::String addressForLog (const juce::String& address)
    {
        const auto end = address.indexOfAnyOf ("?#");
        return end < 0 ? address : address.substring (0, end) + " (its query left out)";
    }
}

bool OBDesktopOpener::isWebAddress (const juce::String& address)
{
    const auto scheme = address.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
    if (scheme != "http" && scheme != "https")
        return false;

    const auto rest = address.fromFirstOccurrenceOf ("://", false, false);
    const auto host = rest.upToFirstOccurrenceOf ("/", false, false);
    if (host.isEmpty())
        return false;

    // Control characters and spaces have no place in an address. (Read with
    // getAndAdvance, which never steps over the end of a text that is no
    // valid UTF-8, as ++ would.)
    for (auto p = address.getCharPointer();;)
    {
        const auto c = p.getAndAdvance();
        if (c == 0)
            return true;
        if (c <= ' ' || c == 0x7f)
            return false;
    }
}

bool OBDesktopOpener::openWebPage (const juce::String& address)
{
    if (! isWebAddress (address))
    {
        OBLogger::logWarning ("Not opening `" + addressForLog (address) + "`: only http and https pages are opened");
        return false;
    }
    return launch (address, addressForLog (address));
}

bool OBDesktopOpener::showFolder (const juce::File& folder)
{
    if (folder == juce::File() || ! juce::File::isAbsolutePath (folder.getFullPathName()))
        return false;

    // A file is never handed over itself: xdg-open would run an executable one.
    const auto target = folder.isDirectory() ? folder : folder.getParentDirectory();
    return launch (target.getFullPathName(), target.getFullPathName());
}

bool OBDesktopOpener::launch (const juce::String& argument, const juce::String& shownAs)
{
    // Everything the children use is prepared before forking: after fork()
    // in a program with threads only async-signal-safe calls are allowed.
    const std::string program = "xdg-open";
    const std::string value = argument.toStdString();
    char* const argv[] = { const_cast<char*> (program.c_str()), const_cast<char*> (value.c_str()), nullptr };

    // The grandchild reports a failed exec through this pipe; a successful
    // exec closes it (close-on-exec) and the parent reads nothing.
    int report[2];
    if (::pipe2 (report, O_CLOEXEC) != 0)
        return false;

    const pid_t child = ::fork();
    if (child < 0)
    {
        ::close (report[0]);
        ::close (report[1]);
        return false;
    }

    if (child == 0)
    {
        // The middle child exits at once, so the opener is re-parented and
        // never becomes our zombie.
        ::close (report[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0)
        {
            const int devNull = ::open ("/dev/null", O_RDONLY);
            if (devNull >= 0)
            {
                ::dup2 (devNull, 0);
                ::close (devNull);
            }
            ::execvp (argv[0], argv);
            const int error = errno;
            [[maybe_unused]] const auto written = ::write (report[1], &error, sizeof (error));
            ::_exit (127);
        }
        ::_exit (grandchild < 0 ? 1 : 0);
    }

    ::close (report[1]);
    int status = 0;
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}

    int execError = 0;
    ssize_t got;
    while ((got = ::read (report[0], &execError, sizeof (execError))) < 0 && errno == EINTR) {}
    ::close (report[0]);

    const bool started = WIFEXITED (status) && WEXITSTATUS (status) == 0 && got == 0;
    if (! started)
        OBLogger::logWarning ("Unable to run xdg-open for `" + shownAs + "`");
    return started;
}
