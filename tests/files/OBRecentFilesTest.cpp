#include <gtest/gtest.h>
#include "files/OBRecentFiles.h"
#include "shell/OBApplicationProperties.h"
#include "support/OBProcessorTestSupport.h"

namespace
{
    struct CountingListener : public OBRecentFiles::Listener
    {
        void recentFilesChanged() override { ++changes; }
        int changes = 0;
    };

    juce::URL address (int i) { return juce::URL ("file:///presets/p" + juce::String (i) + ".obpreset"); }

    // What the settings file on disk holds for a key (empty when absent).
    juce::String stored (const juce::String& key)
    {
        juce::PropertiesFile file (obtest::globalSettingsFile(), OBApplicationProperties::makeOptions());
        return file.getValue (key, "<absent>");
    }
}

TEST (OBRecentFiles, KeysAreTheIndexPaddedToTwoDigits)
{
    EXPECT_EQ (OBRecentFiles::keyFor (0, "FriendlyName"), "recentFile00FriendlyName");
    EXPECT_EQ (OBRecentFiles::keyFor (9, "Url"), "recentFile09Url");
    EXPECT_EQ (OBRecentFiles::keyFor (12, "Bookmark"), "recentFile12Bookmark");
}

// Newest first, at most ten; an address already listed changes nothing at
// all; each change is saved at once and announced.
TEST (OBRecentFiles, AddingKeepsTheTenNewestAndSavesThem)
{
    obtest::removeGlobalSettings();
    OBApplicationProperties settings ("Ombrellophone.xml");
    OBRecentFiles list (settings);
    CountingListener listener;
    list.addListener (&listener);

    juce::MemoryBlock bookmark ("bm", 2);
    for (int i = 0; i < 11; ++i)
        list.addFile ("p" + juce::String (i), address (i), i == 10 ? bookmark : juce::MemoryBlock());

    ASSERT_EQ (list.getEntries().size(), 10);
    EXPECT_EQ (list.getEntries()[0].file, address (10));
    EXPECT_EQ (list.getEntries()[9].file, address (1));
    EXPECT_EQ (listener.changes, 11);
    EXPECT_EQ (stored ("numRecentFiles"), "10");
    EXPECT_EQ (stored ("recentFile00FriendlyName"), "p10");
    EXPECT_EQ (stored ("recentFile00Url"), address (10).toString (true));
    EXPECT_EQ (stored ("recentFile00Bookmark"), bookmark.toBase64Encoding());
    EXPECT_EQ (stored ("recentFile09Bookmark"), juce::MemoryBlock().toBase64Encoding());
    EXPECT_EQ (stored ("recentFile10Url"), "<absent>");

    // Same address, other name: nothing moves, nothing is saved or told.
    list.addFile ("again", address (5), {});
    EXPECT_EQ (list.getEntries()[0].file, address (10));
    EXPECT_EQ (listener.changes, 11);

    // Same name, other address: both stay.
    list.addFile ("p10", juce::URL ("file:///elsewhere/p10.obpreset"), {});
    EXPECT_EQ (list.getEntries()[0].friendlyName, "p10");
    EXPECT_EQ (list.getEntries()[1].friendlyName, "p10");

    // Read back by a fresh list, bookmarks included (an empty one stays empty).
    OBRecentFiles reread (settings);
    reread.loadFromSettings();
    ASSERT_EQ (reread.getEntries().size(), 10);
    EXPECT_EQ (reread.getEntries()[1].file, address (10));
    EXPECT_EQ (reread.getEntries()[1].bookmark, bookmark);
    EXPECT_EQ (reread.getEntries()[2].bookmark.getSize(), 0u);

    // Clearing writes a count of 0 and leaves the old keys unread.
    list.clear();
    EXPECT_EQ (listener.changes, 13);
    EXPECT_EQ (stored ("numRecentFiles"), "0");
    EXPECT_NE (stored ("recentFile00Url"), "<absent>");
    OBRecentFiles afterClear (settings);
    afterClear.loadFromSettings();
    EXPECT_TRUE (afterClear.getEntries().isEmpty());
    list.removeListener (&listener);
}

// A count edited by hand is kept within 0..10; missing entries read as empty.
TEST (OBRecentFiles, HandEditedCountsAreLimited)
{
    struct Case { const char* count; int expected; };
    const Case cases[] = { { "25", 10 }, { "-3", 0 }, { "abc", 0 }, { "3", 3 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.count);
        obtest::writeGlobalSettings ({ { "numRecentFiles", c.count },
                                       { "recentFile00FriendlyName", "first" },
                                       { "recentFile00Url", "file:///a/first.obpreset" },
                                       { "recentFile11Url", "file:///a/twelfth.obpreset" } });
        OBApplicationProperties settings ("Ombrellophone.xml");
        OBRecentFiles list (settings);
        list.loadFromSettings();
        ASSERT_EQ (list.getEntries().size(), c.expected);
        if (c.expected > 0)
        {
            EXPECT_EQ (list.getEntries()[0].friendlyName, "first");
            EXPECT_EQ (list.getEntries()[1].file, juce::URL());
            EXPECT_TRUE (list.getEntries()[1].friendlyName.isEmpty());
        }

        // The next addition saves a list of at most ten.
        list.addFile ("new", address (99), {});
        EXPECT_LE (stored ("numRecentFiles").getIntValue(), 10);
    }
    obtest::removeGlobalSettings();
}

// Two copies of the program each keep their own list: the one that changes
// its list last writes all of it (no entry of the other's list mixed in,
// not even a field this copy's list holds unchanged at that place), while
// the other's settings outside the list stay.
TEST (OBRecentFiles, TheLastCopyToChangeItsListWritesAllOfIt)
{
    obtest::removeGlobalSettings();
    {
        OBApplicationProperties settings ("Ombrellophone.xml");
        OBRecentFiles list (settings);
        list.addFile ("same name", address (2), {});
        list.addFile ("same name", address (1), {});
    }

    OBApplicationProperties settings ("Ombrellophone.xml");
    OBRecentFiles mine (settings);
    mine.loadFromSettings();
    ASSERT_EQ (mine.getEntries().size(), 2);

    // The other copy's save: its list of three, the newest with a bookmark
    // at the place this copy's second entry will have, and a setting.
    {
        juce::PropertiesFile other (obtest::globalSettingsFile(), OBApplicationProperties::makeOptions());
        other.setValue ("numRecentFiles", 3);
        for (int i = 0; i < 3; ++i)
        {
            other.setValue (OBRecentFiles::keyFor (i, "FriendlyName"), "theirs" + juce::String (i));
            other.setValue (OBRecentFiles::keyFor (i, "Url"), address (10 + i).toString (true));
            other.setValue (OBRecentFiles::keyFor (i, "Bookmark"), i == 1 ? "theirBookmark" : "");
        }
        other.setValue ("midiInputChannel", 5);
        ASSERT_TRUE (other.save());
    }

    mine.addFile ("same name", address (3), {});

    EXPECT_EQ (stored ("numRecentFiles"), "3");
    const int newestFirst[] = { 3, 1, 2 };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (stored (OBRecentFiles::keyFor (i, "FriendlyName")), "same name");
        EXPECT_EQ (stored (OBRecentFiles::keyFor (i, "Url")), address (newestFirst[i]).toString (true));
        EXPECT_EQ (stored (OBRecentFiles::keyFor (i, "Bookmark")), juce::MemoryBlock().toBase64Encoding());
    }
    EXPECT_EQ (stored ("midiInputChannel"), "5");
}

// A bookmark text spoilt in the settings file (by hand, or a file cut short)
// reads as no bookmark: its stated byte count never makes the list ask for
// more memory than the text can fill, and the entry keeps its name and file.
TEST (OBRecentFiles, SpoiltBookmarksReadAsEmpty)
{
    const juce::MemoryBlock twoBytes ("bm", 2);
    struct Case { juce::String text; juce::MemoryBlock expected; };
    const Case cases[] = {
        { twoBytes.toBase64Encoding(), twoBytes },
        { "0.", {} },
        { "", {} },
        { "no dot at all", {} },
        { "-1.", {} },
        { "-1." + twoBytes.toBase64Encoding().fromFirstOccurrenceOf (".", false, false), {} },
        { "2000000000.", {} },
        { "99999999999999.abc", {} },
        { "99999999999999999999999.abc", {} },
        { "+2." + twoBytes.toBase64Encoding().fromFirstOccurrenceOf (".", false, false), {} },
        { "4096.abc", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        obtest::writeGlobalSettings ({ { "numRecentFiles", "1" },
                                       { "recentFile00FriendlyName", "first" },
                                       { "recentFile00Url", "file:///a/first.obpreset" },
                                       { "recentFile00Bookmark", c.text.toRawUTF8() } });
        OBApplicationProperties settings ("Ombrellophone.xml");
        OBRecentFiles list (settings);
        list.loadFromSettings();
        ASSERT_EQ (list.getEntries().size(), 1);
        EXPECT_EQ (list.getEntries()[0].friendlyName, "first");
        EXPECT_EQ (list.getEntries()[0].file, juce::URL ("file:///a/first.obpreset"));
        EXPECT_EQ (list.getEntries()[0].bookmark, c.expected);
    }
    obtest::removeGlobalSettings();
}
