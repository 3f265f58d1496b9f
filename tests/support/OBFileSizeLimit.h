#pragma once

#include <csignal>
#include <sys/resource.h>

namespace obtest
{
    // While it lives, no file of the process grows past the given size: a
    // write that would stops short (as on a full disk) and the one after it
    // fails, without the signal that would end the process.
    class ScopedFileSizeLimit
    {
    public:
        explicit ScopedFileSizeLimit (long long bytes)
        {
            ok = getrlimit (RLIMIT_FSIZE, &old) == 0;
            oldHandler = std::signal (SIGXFSZ, SIG_IGN);
            struct rlimit small = old;
            small.rlim_cur = (rlim_t) bytes;
            ok = ok && setrlimit (RLIMIT_FSIZE, &small) == 0;
        }

        ~ScopedFileSizeLimit()
        {
            setrlimit (RLIMIT_FSIZE, &old);
            std::signal (SIGXFSZ, oldHandler);
        }

        bool isSet() const { return ok; }

    private:
        struct rlimit old {};
        void (*oldHandler) (int) = nullptr;
        bool ok = false;

        ScopedFileSizeLimit (const ScopedFileSizeLimit&) = delete;
        ScopedFileSizeLimit& operator= (const ScopedFileSizeLimit&) = delete;
    };
}
