#include <gtest/gtest.h>
#include "files/OBFileNameCase.h"
#include "support/OBScratchFolder.h"

// A preset from Windows names its samples in whatever letter case it was
// typed in; the one file that matches ignoring case is found, and a name
// that two files (or two folders) match finds nothing. Listings kept for a
// run of look-ups find the same files, listing each folder once.
TEST (OBFileNameCase, FindsTheOneFileMatchingIgnoringCase)
{
    OBScratchFolder scratch;
    const auto root = scratch.makeFolder ("Library");
    for (const char* name : { "Samples/Piano_C3.wav", "Samples/Sub/y.wav", "Twins/x.wav", "Twins/X.wav",
                              "Cased/a.wav", "cased/A.wav", "Samples/été.wav",
                              "Mac/Cafe\xcc\x81.wav", "Mac/No\xc3\xabl.wav", "Both/\xc3\xa9.wav", "Both/e\xcc\x81.wav" })
        scratch.write ("Library/" + juce::String::fromUTF8 (name));
    root.getChildFile ("Samples/Folder.wav").createDirectory();
    const auto presets = scratch.makeFolder ("Library/Presets");

    struct Case { const char* path; const char* expected; };
    const Case cases[] = {
        { "../Samples/Piano_C3.WAV",           "Samples/Piano_C3.wav" },
        { "../samples/piano_c3.wav",           "Samples/Piano_C3.wav" },
        { "../SAMPLES/sub/Y.WAV",              "Samples/Sub/y.wav" },
        { "../Samples/./SUB/../Piano_c3.wav",  "Samples/Piano_C3.wav" },
        { "..//samples/Piano_C3.wav",          "Samples/Piano_C3.wav" },
        { "../Twins/x.wav",                    nullptr },   // x.wav and X.wav
        { "../CASED/a.wav",                    nullptr },   // through Cased and cased
        { "../Samples/folder.WAV",             nullptr },   // a folder, not a file
        { "../Samples/Missing.wav",            nullptr },
        { "../Samples/Piano_C3.wav/..",        nullptr },
        { "../Samples/ÉTÉ.wav",                nullptr },   // only A to Z are folded
        { "../Samples/été.WAV",                "Samples/été.wav" },
        { "../Mac/Caf\xc3\xa9.wav",              "Mac/Cafe\xcc\x81.wav" },   // decomposed on disk
        { "../mac/CAF\xc3\xa9.wav",              "Mac/Cafe\xcc\x81.wav" },
        { "../Mac/Noe\xcc\x88l.wav",             "Mac/No\xc3\xabl.wav" },    // decomposed in the preset
        { "../Both/\xc3\xa9.wav",                nullptr },                 // both forms lie there
        { "",                                  nullptr },
    };

    // Without listings, then twice with the same listings.
    OBFileNameCase::FolderListings listings;
    for (int run = 0; run < 3; ++run)
    {
        auto* kept = run == 0 ? nullptr : &listings;
        const auto listedBefore = OBFileNameCase::getNumFoldersListed();
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.path) + (kept != nullptr ? " (listings kept)" : ""));
            const auto expected = c.expected != nullptr ? root.getChildFile (juce::String::fromUTF8 (c.expected)) : juce::File();
            EXPECT_EQ (OBFileNameCase::findIgnoringCase (presets, juce::String::fromUTF8 (c.path), kept), expected);
        }
        const auto listed = OBFileNameCase::getNumFoldersListed() - listedBefore;
        // Every look-up lists the folders on its way; kept, each of the
        // eight folders is listed once, and the second run lists none.
        if (run == 0)
            EXPECT_GT (listed, 8);
        else
            EXPECT_EQ (listed, run == 1 ? 8 : 0) << "run " << run;
    }

    // An absolute path or no base folder finds nothing.
    EXPECT_EQ (OBFileNameCase::findIgnoringCase (presets, root.getChildFile ("samples/piano_c3.wav").getFullPathName()), juce::File());
    EXPECT_EQ (OBFileNameCase::findIgnoringCase ({}, "Samples/piano_c3.wav"), juce::File());
}
