#pragma once

#include <clocale>
#include <string>

// Runs a test under another C locale, as a plug-in runs in a host that took
// the user's locale at start (Qt and GTK hosts do): "de_DE.UTF-8" writes
// numbers with a decimal comma, "tr_TR.UTF-8" upper-cases "i" to a dotted
// capital I. The previous locale comes back when it goes.
//
//     OBScopedLocale german ("de_DE.UTF-8");
//     if (! german.isActive()) GTEST_SKIP() << german.missingMessage();
struct OBScopedLocale
{
    explicit OBScopedLocale (const char* name)
        : wanted (name)
    {
        if (const char* current = std::setlocale (LC_ALL, nullptr))
            previous = current;
        active = std::setlocale (LC_ALL, name) != nullptr;
    }

    ~OBScopedLocale() { std::setlocale (LC_ALL, previous.c_str()); }

    bool isActive() const { return active; }
    std::string missingMessage() const { return "the locale " + wanted + " is not installed (locale-gen)"; }

    OBScopedLocale (const OBScopedLocale&) = delete;
    OBScopedLocale& operator= (const OBScopedLocale&) = delete;

private:
    std::string wanted, previous { "C" };
    bool active = false;
};
