// A plug-in in a host that took a Turkish locale: the C library upper-cases
// "i" to a dotted capital I and lower-cases "I" to a dotless i there, which
// must not change how the file formats' own words are read.
#include <JuceHeader.h>
#include <gtest/gtest.h>
#include "instrument_ui/OBLabeledKnob.h"
#include "library/OBDatabase.h"
#include "library/OBFileBrowserListing.h"
#include "model/OBAsciiCase.h"
#include "model/OBPathHelpers.h"
#include "processor/OBAudioBusSetting.h"
#include "processor/OBBinding.h"
#include "shell/OBCommandLine.h"
#include "support/OBScopedLocale.h"
#include "support/OBScratchFolder.h"

namespace
{
    struct TurkishLocale : public ::testing::Test
    {
        void SetUp() override
        {
            if (! turkish.isActive())
                GTEST_SKIP() << turkish.missingMessage();
        }
        OBScopedLocale turkish { "tr_TR.UTF-8" };
    };
}

TEST_F (TurkishLocale, KeywordsAndFileTypesMatchInAnyLetterCase)
{
    EXPECT_EQ (OBBinding::parameterFromText ("fx_mix"), OBBinding::parameterFromText ("FX_MIX"));
    EXPECT_NE (OBBinding::parameterFromText ("fx_mix"), OBBinding::noParameter);
    EXPECT_EQ (OBLabeledKnob::valueTypeCode ("INTEGER"), OBLabeledKnob::valueTypeCode ("integer"));
    EXPECT_NE (OBLabeledKnob::valueTypeCode ("Musical_Time"), -1);
    EXPECT_EQ (OBAudioBusSetting::busIndexFromName ("main_output", true), OBAudioBusSetting::busIndexFromName ("MAIN_OUTPUT", true));

    EXPECT_EQ (getFileTypeExtension (juce::File ("/x/Piano.ZIP")), ".zip");
    EXPECT_EQ (getFileTypeExtension (juce::File ("/x/Strings.OBLIBRARY")), ".oblibrary");
    EXPECT_TRUE (OBAsciiCase::hasExtension (juce::File ("/x/Loop.MID"), "mid"));
    EXPECT_TRUE (OBAsciiCase::hasExtension (juce::File ("/x/Snare.Aiff"), "wav;aif;aiff"));
    EXPECT_FALSE (OBAsciiCase::hasExtension (juce::File ("/x/Snare"), "wav;aif;aiff"));

    OBScratchFolder scratch;
    const auto library = scratch.write ("Strings.OBLIBRARY");
    EXPECT_EQ (OBCommandLine::findFile (library.getFullPathName(), scratch.folder), library);

    // Letters outside A to Z are left as they are.
    EXPECT_EQ (OBAsciiCase::toLower (juce::String (juce::CharPointer_UTF8 ("\xc4\xb0I\xc3\x96"))),
               juce::String (juce::CharPointer_UTF8 ("\xc4\xb0i\xc3\x96")));
    EXPECT_TRUE (OBAsciiCase::contains ("Inner Pads", "inner"));
}

// The browser and the library scan list a folder by the files' endings.
TEST_F (TurkishLocale, FolderListingsFindFileTypesInAnyLetterCase)
{
    OBScratchFolder scratch;
    const auto library = scratch.write ("Strings.OBLIBRARY");
    const auto preset = scratch.write ("Pizzicato.OBPRESET");
    const auto archive = scratch.write ("Piano.Zip");
    scratch.write ("Notes.txt");

    const auto found = findPresetsAndLibraries (scratch.folder, 0);
    EXPECT_TRUE (found.contains (library));
    EXPECT_TRUE (found.contains (preset));
    EXPECT_TRUE (found.contains (archive));
    EXPECT_EQ (found.size(), 3);

    const auto samples = findFilesMatching (scratch.folder, 0, obFindFiles, "*.aif");
    EXPECT_TRUE (samples.isEmpty());
    const auto snare = scratch.write ("SNARE.AIF");
    EXPECT_EQ (findFilesMatching (scratch.folder, 0, obFindFiles, "*.aif"), juce::Array<juce::File> { snare });
}

// Names in the order the browser shows them and the preset arrows step
// through them, the same as in the C locale: "ilk" and "intro" upper-cased
// to a dotted capital I went after "Pizzicato".
TEST_F (TurkishLocale, FolderListingsKeepTheOrderOfNames)
{
    OBScratchFolder scratch;
    const juce::StringArray names { "ilk Pad", "intro", "Istanbul Strings", "Jazz", "LINE", "Pizzicato" };
    for (int i = names.size(); --i >= 0;)
        scratch.write (names[i] + ".obpreset");
    scratch.makeFolder ("inner");
    scratch.makeFolder ("Inside");
    scratch.makeFolder ("Keys");

    juce::StringArray presets;
    for (const auto& f : findPresetsAndLibraries (scratch.folder, 0))
        presets.add (f.getFileNameWithoutExtension());
    EXPECT_EQ (presets, names);

    OBDatabase database (scratch.file ("SampleLibrary.db"));
    const OBFileBrowserListing listing (database, {}, {}, {});
    juce::StringArray listed;
    for (const auto& entry : listing.listChildren (OBFileBrowserTreeViewItem::Root, scratch.folder, {}))
        listed.add (entry.name);
    juce::StringArray expected { "inner", "Inside", "Keys" };
    expected.addArray (names);
    EXPECT_EQ (listed, expected) << listed.joinIntoString (", ");
}

TEST_F (TurkishLocale, TheLibraryDatabaseIsInSyncOnASecondOpen)
{
    OBScratchFolder scratch;
    const auto file = scratch.file ("SampleLibrary.db");
    { OBDatabase created (file); ASSERT_TRUE (created.isOpen()); }

    OBDatabase reopened (file);
    for (auto& line : reopened.getSchemaReport())
        EXPECT_TRUE (line.endsWith ("already in sync")) << line;
}
