#include <gtest/gtest.h>
#include "files/OBDesktopOpener.h"
#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"
#include "support/OBFakeXdgOpen.h"
#include "support/OBLogWait.h"
#include "support/OBProcessorTestSupport.h"
#include "support/OBScratchFolder.h"

// Only http and https pages with a host are opened; everything else runs
// nothing. Accepted addresses reach xdg-open as one argument, exactly as
// given, shell characters included.
TEST (OBDesktopOpenerTest, WebPagesOnlyHttpAndHttpsAsOneArgument)
{
    struct Case { const char* address; bool opened; };
    const Case cases[] = {
        { "https://shop.example.com/product/ombrellophone-plugin/", true },
        { "http://127.0.0.1:8080/a", true },
        { "HTTPS://Example.com", true },
        { "https://example.com/?q=1&x=$(touch${IFS}pwned);`id`|cat", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "ftp://example.com/", false },
        { "https://", false },
        { "https:///path", false },
        { "--help https://example.com", false },
        { "https://example.com/a b", false },
        { "https://example.com/\nfile:///etc", false },
        { "", false },
    };

    obtest::FakeXdgOpen fake;
    OBScratchFolder work;
    const auto previous = juce::File::getCurrentWorkingDirectory();
    work.folder.setAsCurrentWorkingDirectory();

    juce::StringArray expected;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        EXPECT_EQ (OBDesktopOpener::openWebPage (c.address), c.opened);
        if (c.opened)
            expected.add (c.address);
    }

    // An address that is no valid UTF-8, cut short inside a sequence (its
    // check read past the text's end; AddressSanitizer tells).
    EXPECT_FALSE (OBDesktopOpener::openWebPage (juce::String::fromUTF8 ("https://example.com/\xe4", 21)));

    const auto calls = fake.waitForCalls (expected.size());
    previous.setAsCurrentWorkingDirectory();
    // The openers run detached, so the pages can reach it in any order.
    juce::StringArray got;
    for (const auto& call : calls)
    {
        EXPECT_EQ (call.size(), 1) << call.joinIntoString ("|");
        got.add (call.joinIntoString ("|"));
    }
    got.sort (false);
    expected.sort (false);
    EXPECT_EQ (got, expected);
    EXPECT_FALSE (work.file ("pwned").exists());
}

// A folder is handed over as its path (spaces and quotes intact); a file is
// never handed over itself, its folder is; empty and relative paths run nothing.
TEST (OBDesktopOpenerTest, FoldersShownFilesNeverRun)
{
    obtest::FakeXdgOpen fake;
    OBScratchFolder scratch;
    const auto folder = scratch.makeFolder ("My \"Libs\" $HOME");
    const auto script = scratch.write ("My \"Libs\" $HOME/run me.sh", "#!/bin/sh\ntouch ran\n");
    script.setExecutePermission (true);

    EXPECT_TRUE (OBDesktopOpener::showFolder (folder));
    EXPECT_TRUE (OBDesktopOpener::showFolder (script));
    EXPECT_FALSE (OBDesktopOpener::showFolder (juce::File()));

    const auto calls = fake.waitForCalls (2);
    ASSERT_EQ (calls.size(), 2);
    EXPECT_EQ (calls[0], juce::StringArray (folder.getFullPathName()));
    EXPECT_EQ (calls[1], juce::StringArray (folder.getFullPathName()));
}

// Without any xdg-open on PATH the launch reports failure instead of success.
// The log names the page but not its query: an account link carries a
// sign-in code there, still unused and valid when the opener did not start.
TEST (OBDesktopOpenerTest, MissingOpenerReportsFailure)
{
    const juce::String oldPath (std::getenv ("PATH"));
    OBScratchFolder empty;
    ::setenv ("PATH", empty.folder.getFullPathName().toRawUTF8(), 1);
    const bool opened = OBDesktopOpener::openWebPage ("https://example.com/");
    const bool linkOpened = OBDesktopOpener::openWebPage ("https://shop.example.com/account/?rest_route=/login&code=c0de5ecret#k3yfrag");
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
    EXPECT_FALSE (opened);
    EXPECT_FALSE (linkOpened);

    EXPECT_FALSE (OBDesktopOpener::openWebPage ("ftp://example.com/get?key=ftp5ecret"));

    EXPECT_TRUE (obWaitUntilLogged ("Unable to run xdg-open for `https://shop.example.com/account/"));
    EXPECT_TRUE (obWaitUntilLogged ("Not opening `ftp://example.com/get"));
    const auto log = OBLogger::getInstance()->getLogText();
    for (const char* secret : { "c0de5ecret", "k3yfrag", "ftp5ecret" })
        EXPECT_FALSE (log.contains (secret)) << secret;
}

// The file manager shows its sample-library folder through the opener.
TEST (OBDesktopOpenerTest, FileManagerRevealsTheLibraryFolder)
{
    obtest::removeGlobalSettings();
    obtest::FakeXdgOpen fake;
    OBScratchFolder scratch;
    const auto libraries = scratch.makeFolder ("Libraries");
    OBAudioProcessor processor;
    processor.getFileManager().setSampleLibraryDirectory (libraries.getFullPathName(), juce::URL (libraries).toString (false));

    processor.getFileManager().revealSampleLibraryFolder();
    const auto calls = fake.waitForCalls (1);
    ASSERT_EQ (calls.size(), 1);
    EXPECT_EQ (calls[0], juce::StringArray (libraries.getFullPathName()));
}
