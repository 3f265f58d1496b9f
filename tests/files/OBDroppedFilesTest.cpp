#include <gtest/gtest.h>
#include "files/OBDroppedFiles.h"

// What the framework leaves of each URI a file manager sends, and the local
// path taken from it ("" when it is left out), on a machine named "studio".
TEST (OBDroppedFiles, LocalPathTable)
{
    const struct { const char* dropped; const char* local; } cases[] = {
        { "/home/me/Caf\xc3\xa9 #1.obpreset",        "/home/me/Caf\xc3\xa9 #1.obpreset" },   // file:///...
        { "localhost/home/me/a b.obpreset",          "/home/me/a b.obpreset" },              // file://localhost/...
        { "LOCALHOST/home/me/a.obpreset",            "/home/me/a.obpreset" },
        { "studio/home/me/a.obpreset",               "/home/me/a.obpreset" },                // file://studio/...
        { "Studio.example.org/home/me/a.obpreset",   "/home/me/a.obpreset" },
        { "file:/home/me/a.obpreset",                "/home/me/a.obpreset" },                // file:/...
        { "elsewhere/home/me/a.obpreset",            "" },                                   // another machine
        { "studiox/home/me/a.obpreset",              "" },
        { "a.obpreset",                              "" },
        { "# a comment",                             "" },
        { "",                                        "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dropped);
        EXPECT_EQ (OBDroppedFiles::localPath (juce::String::fromUTF8 (c.dropped), "studio"), juce::String::fromUTF8 (c.local));
    }

    EXPECT_EQ (OBDroppedFiles::localPaths ({ "/a.sfz", "elsewhere/b.sfz", "localhost/c.sfz" }),
               juce::StringArray ({ "/a.sfz", "/c.sfz" }));
}
