#include <gtest/gtest.h>
#include <optional>
#include "processor/OBOfflineRender.h"
#include "engine/OBMPESampler.h"
#include "engine/OBTuningManager.h"
#include "files/OBFileManager.h"
#include "files/OBFileNameCase.h"
#include "files/OBPresetDialogs.h"
#include "library/OBDatabase.h"
#include "library/OBFileBrowserCommands.h"
#include "model/OBInstrument.h"
#include "model/OBPathHelpers.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"
#include "shell/OBApplicationProperties.h"
#include "support/OBEXSTestWriter.h"
#include "support/OBFileSizeLimit.h"
#include "support/OBProcessorTestSupport.h"
#include "support/OBTestSamples.h"
#include "OBZipTestWriter.h"

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    // The editor's questions and choosers, recorded; the test gives the answers.
    struct AskingDialogs : public OBPresetDialogs
    {
        void showMinVersionModal (const juce::String&) override {}
        void showFindMissingSampleLibraryModal (const juce::URL&) override { ++missingLibrary; }
        void showSampleLoadingModal (bool) override {}

        bool showYesNo (const juce::String& q, const juce::String& yes, const juce::String& no,
                        std::function<void (bool)> answer) override
        {
            questions.add (q + "|" + yes + "|" + no);
            pendingAnswer = std::move (answer);
            return true;
        }

        juce::StringArray questions;
        std::function<void (bool)> pendingAnswer;
        int missingLibrary = 0;
    };

    struct OBFileOpeningTest : public ::testing::Test
    {
        void SetUp() override
        {
            obtest::removeGlobalSettings();
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            folder = OBTestSamples::makeFolder (juce::String ("open_") + info->name());
            processor = std::make_unique<OBAudioProcessor>();
            folder.getChildFile ("Sample Libraries").createDirectory();
            fm().getLibraryManager().useSampleLibraryDirectory (folder.getChildFile ("Sample Libraries"));
            auto& db = processor->getDatabase();
            db.clearSearchIndex (db.getCurrentSearchIndex());
        }

        void TearDown() override
        {
            fm().setDialogs (nullptr);
            processor.reset();
        }

        OBFileManager& fm() { return processor->getFileManager(); }
        OBLoadingProgress& state() { return fm().getLoadState(); }

        juce::File wav (const juce::String& relative)
        {
            OBTestSamples::Spec spec;
            spec.frames = 200;
            return OBTestSamples::write (folder.getChildFile (relative), OBTestSamples::Format::wav, spec);
        }

        static juce::String presetText (const juce::StringArray& samples, const juce::String& rootAttributes = {})
        {
            juce::String xml = "<Ombrellophone " + rootAttributes + "><groups><group>";
            for (const auto& p : samples)
                xml << "<sample path=\"" << p << "\" loNote=\"0\" hiNote=\"127\"/>";
            xml << "</group></groups></Ombrellophone>";
            return xml;
        }

        juce::File preset (const juce::String& relative, const juce::StringArray& samples = {},
                           const juce::String& rootAttributes = {})
        {
            auto f = folder.getChildFile (relative);
            f.getParentDirectory().createDirectory();
            f.replaceWithText (presetText (samples, rootAttributes));
            return f;
        }

        // A library folder (its information file naming it) holding a
        // sample a.wav and presets that play it.
        juce::File library (const juce::String& relative, const juce::String& name, const juce::StringArray& presets)
        {
            const auto lib = folder.getChildFile (relative);
            lib.createDirectory();
            lib.getChildFile ("OBLibraryInfo.xml").replaceWithText ("<OmbrellophoneLibraryInfo name=\"" + name + "\"/>");
            wav (relative + "/a.wav");
            for (const auto& p : presets)
                preset (relative + "/" + p + ".obpreset", { "a.wav" });
            return lib;
        }

        juce::MemoryBlock wavBytes()
        {
            const auto f = wav ("zip-source.wav");
            juce::MemoryBlock data;
            f.loadFileAsData (data);
            f.deleteFile();
            return data;
        }

        // The open's result; an archive's once it is unpacked and opened.
        PresetLoadResult open (const juce::File& f, bool install = false)
        {
            std::optional<PresetLoadResult> opened;
            fm().openFile (juce::URL (f), install, false, OBLoadOrigin::user,
                           [&opened] (const PresetLoadResult& r) { opened = r; });
            EXPECT_TRUE (pumpUntil ([&opened] { return opened.has_value(); }));
            return opened.value_or (PresetLoadResult());
        }

        bool pumpUntilOpened()
        {
            return pumpUntil ([this] { return ! fm().isOpeningInBackground(); });
        }

        bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 10000)
        {
            return OBOfflineRender::pumpUntil (done, timeoutMs);
        }

        bool pumpUntilComplete()
        {
            return pumpUntil ([this] { return state().status.load() == OBLoadingProgress::complete
                                              && ! state().reading.load(); });
        }

        juce::StringArray recentNames()
        {
            juce::StringArray names;
            for (const auto& e : fm().getRecentFiles().getEntries())
                names.add (e.friendlyName);
            return names;
        }

        juce::File folder;
        std::unique_ptr<OBAudioProcessor> processor;
    };
}

//==============================================================================
// Each kind of file goes its own road, whatever the letter case of its
// extension (files from other systems often end ".OBPRESET" or ".ZIP"); a
// file nothing recognises leaves the instrument empty.
TEST_F (OBFileOpeningTest, DispatchByKind)
{
    wav ("Samples/a.wav");
    preset ("Loose/a.obpreset", { "../Samples/a.wav" });
    preset ("Loose/upper.OBPRESET");
    preset ("Plain/only.obpreset");
    preset ("Bundle.obbundle/one.obpreset");
    folder.getChildFile ("notes.txt").replaceWithText ("x");

    OBZipTestWriter zip;
    zip.file ("Lib/lib.obpreset", presetText ({ "s.wav" }));
    zip.entries.add ({ "Lib/s.wav", wavBytes() });
    zip.writeTo (folder.getChildFile ("Lib.zip"));
    zip.writeTo (folder.getChildFile ("Upper.ZIP"));
    folder.getChildFile ("Upper.OBBUNDLE").createDirectory();
    preset ("Upper.OBBUNDLE/two.obpreset");

    folder.getChildFile ("inst.sfz").replaceWithText ("<region> sample=Samples/a.wav key=60\n");
    folder.getChildFile ("Kit.SFZ").replaceWithText ("<region> sample=Samples/a.wav key=60\n");

    struct Case { const char* file; bool loaded; bool temporary; const char* name; int sounds; };
    const Case cases[] = {
        { "Loose/a.obpreset", true, false, "a", 1 },
        { "Plain", true, false, "only", 0 },             // any folder is a library
        { "Bundle.obbundle", true, false, "one", 0 },
        { "Lib.zip", true, true, "lib", 1 },
        { "inst.sfz", true, false, "inst", 1 },
        { "Loose/upper.OBPRESET", true, false, "upper", 0 },
        { "Upper.ZIP", true, true, "lib", 1 },
        { "Upper.OBBUNDLE", true, false, "two", 0 },
        { "Kit.SFZ", true, false, "Kit", 1 },
        { "notes.txt", false, false, nullptr, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        processor->getStateTree().setProperty ("marker", "old", nullptr);
        const auto result = open (folder.getChildFile (c.file));
        EXPECT_EQ (result.loaded, c.loaded);
        EXPECT_EQ (result.fromTemporaryFolder, c.temporary);
        EXPECT_FALSE (processor->getStateTree().hasProperty ("marker"));
        if (c.loaded)
        {
            EXPECT_EQ (result.requestedFile, juce::URL (folder.getChildFile (c.file)));
            EXPECT_EQ (fm().getPresetNameValue().toString(), c.name);
            ASSERT_TRUE (pumpUntilComplete());
            EXPECT_EQ (processor->getSampler().getNumSounds(), c.sounds);
        }
        else
        {
            EXPECT_TRUE (processor->getInstrument().getGroups().isEmpty());
            EXPECT_EQ (result.requestedFile, juce::URL());
        }
    }
}

// What a successful open records: presets and sample libraries go into the
// database and the recent files; an import, or a zip opened from its
// temporary folder, does not become a recent file.
TEST_F (OBFileOpeningTest, OpeningRecordsLibrariesPresetsAndRecentFiles)
{
    const auto lib = folder.getChildFile ("Strings");
    preset ("Strings/Legato.obpreset");
    preset ("Strings/Pizzicato.obpreset");
    lib.getChildFile ("OBLibraryInfo.xml").replaceWithText ("<OmbrellophoneLibraryInfo name=\"Strings\"/>");
    auto& db = processor->getDatabase();

    ASSERT_TRUE (open (lib.getChildFile ("Legato.obpreset")).loaded);
    EXPECT_EQ (recentNames(), juce::StringArray ({ "Legato" }));
    const int libraryId = fm().getCurrentSampleLibraryId();
    ASSERT_GE (libraryId, 0);
    EXPECT_EQ (db.getSampleLibrary (libraryId).fileUrl, juce::URL (lib));
    EXPECT_EQ (fm().getLibraryPresets().size(), 2);
    EXPECT_EQ (db.getPresetsForSampleLibrary (libraryId).size(), 2);
    ASSERT_GE (fm().getCurrentPresetId(), 0);
    EXPECT_EQ (db.getPreset (fm().getCurrentPresetId()).fileUrl, juce::URL (lib.getChildFile ("Legato.obpreset")));

    // The favourite flag flips in the database and in the value views bind to.
    fm().toggleCurrentPresetFavourite();
    EXPECT_TRUE ((bool) fm().getFavouriteValue().getValue());
    EXPECT_TRUE (db.getPreset (fm().getCurrentPresetId()).isFavorite);
    fm().toggleCurrentPresetFavourite();
    EXPECT_FALSE ((bool) fm().getFavouriteValue().getValue());

    // A preset that left the library leaves the database at the next open.
    lib.getChildFile ("Pizzicato.obpreset").deleteFile();
    ASSERT_TRUE (open (lib.getChildFile ("Legato.obpreset")).loaded);
    EXPECT_EQ (db.getPresetsForSampleLibrary (libraryId).size(), 1);
    EXPECT_EQ (recentNames(), juce::StringArray ({ "Legato" }));   // already listed

    // An import is loaded but not remembered.
    wav ("Imports/c.wav");
    folder.getChildFile ("Imports/kit.sfz").replaceWithText ("<region> sample=c.wav\n");
    ASSERT_TRUE (open (folder.getChildFile ("Imports/kit.sfz")).loaded);
    EXPECT_EQ (recentNames(), juce::StringArray ({ "Legato" }));

    // An ".oblibrary" opened in place is remembered under its own address; a ".zip" is not.
    OBZipTestWriter zip;
    zip.file ("Pads/pad.obpreset", presetText ({}));
    zip.writeTo (folder.getChildFile ("Pads.oblibrary"));
    zip.writeTo (folder.getChildFile ("Pads.zip"));
    ASSERT_TRUE (open (folder.getChildFile ("Pads.zip")).loaded);
    EXPECT_EQ (recentNames(), juce::StringArray ({ "Legato" }));
    ASSERT_TRUE (open (folder.getChildFile ("Pads.oblibrary")).loaded);
    EXPECT_EQ (recentNames(), juce::StringArray ({ "Pads", "Legato" }));
    EXPECT_EQ (fm().getRecentFiles().getEntries()[0].file, juce::URL (folder.getChildFile ("Pads.oblibrary")));
}

// A library of several presets hands the choice to the chooser, over an
// instrument the open has emptied: until a preset is chosen (and when the
// chooser is cancelled) the name box says that no preset is loaded, as after
// a failed load; it kept the name of the preset taken down. Locating the
// library of the loaded preset keeps that preset and its name.
TEST_F (OBFileOpeningTest, AChoiceOfPresetsShowsNoPresetLoadedUntilOneIsChosen)
{
    struct ChooserDialogs : AskingDialogs
    {
        bool showLibraryPresetChooser (const juce::Array<juce::URL>&, const juce::URL&) override { ++choosers; return true; }
        int choosers = 0;
    } dialogs;
    fm().setDialogs (&dialogs);

    wav ("Keys/a.wav");
    const auto piano = preset ("Keys/Piano.obpreset", { "a.wav" });
    const auto several = library ("Several", "Several", { "One", "Two" });
    OBZipTestWriter zip;
    zip.file ("Pads/Warm.obpreset", presetText ({}));
    zip.file ("Pads/Cold.obpreset", presetText ({}));
    zip.writeTo (folder.getChildFile ("Pads.oblibrary"));

    const juce::File libraries[] = { folder.getChildFile ("Pads.oblibrary"), several };
    for (const auto& lib : libraries)
    {
        SCOPED_TRACE (lib.getFileName());
        ASSERT_TRUE (open (piano).loaded);
        ASSERT_TRUE (pumpUntilComplete());
        ASSERT_EQ (fm().getPresetNameValue().toString(), "Piano");

        const int choosersBefore = dialogs.choosers;
        EXPECT_TRUE (open (lib).loaded);
        EXPECT_EQ (dialogs.choosers, choosersBefore + 1);
        EXPECT_TRUE (processor->getInstrument().getGroups().isEmpty());
        EXPECT_EQ (fm().getPresetNameValue().toString(), processor->getProductNameAndVersion());

        // A host saving now keeps what the user sees.
        juce::MemoryBlock saved;
        processor->getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("_presetName"), processor->getProductNameAndVersion());
    }

    // The library-locating road: the preset stays, and so does its name.
    ASSERT_TRUE (open (piano).loaded);
    ASSERT_TRUE (pumpUntilComplete());
    const int choosersBefore = dialogs.choosers;
    std::optional<PresetLoadResult> located;
    fm().openFile (juce::URL (several), false, true, OBLoadOrigin::user,
                   [&located] (const PresetLoadResult& r) { located = r; });
    ASSERT_TRUE (pumpUntil ([&located] { return located.has_value(); }));
    EXPECT_EQ (dialogs.choosers, choosersBefore + 1);
    EXPECT_FALSE (processor->getInstrument().getGroups().isEmpty());
    EXPECT_EQ (fm().getPresetNameValue().toString(), "Piano");
}

// A preset in a sub-folder of a library, opened as the next arrow or the
// browser opens it, is listed with the library's presets, so the arrows lead
// on and back (its own folder alone was listed: no way on or back). One
// deeper than the library's list reaches lists its own folder, and the
// library's other presets keep their rows and favourite marks (they were all
// deleted as no longer in the library, since the preset's row names it).
TEST_F (OBFileOpeningTest, APresetInALibrarysSubFolderIsListedWithTheLibrary)
{
    const auto lib = library ("Strings", "Strings", { "Cellos", "Violins" });
    const auto tutti = preset ("Strings/Sections/Deep/Tutti.obpreset");
    const auto far = preset ("Strings/a/b/c/d/e/f/Far.obpreset");
    auto& db = processor->getDatabase();

    const auto cellos = juce::URL (lib.getChildFile ("Cellos.obpreset"));
    const auto violins = juce::URL (lib.getChildFile ("Violins.obpreset"));
    ASSERT_TRUE (open (cellos.getLocalFile()).loaded);
    const int libraryId = fm().getCurrentSampleLibraryId();
    ASSERT_GE (libraryId, 0);
    const juce::Array<juce::URL> libraryList { cellos, juce::URL (tutti), violins };
    ASSERT_EQ (fm().getLibraryPresets(), libraryList);
    fm().toggleCurrentPresetFavourite();
    ASSERT_TRUE (db.getPresetByFileUrl (cellos).isFavorite);

    ASSERT_TRUE (db.rebuildSearchIndexNow (folder));   // registers Far as the library's
    ASSERT_EQ (db.getPresetByFileUrl (juce::URL (far)).sampleLibraryId, libraryId);
    const auto rows = db.getPresetsForSampleLibrary (libraryId).size();
    ASSERT_TRUE (open (far).loaded);
    EXPECT_EQ (fm().getLibraryPresets(), juce::Array<juce::URL> ({ juce::URL (far) }));
    EXPECT_EQ (db.getPresetsForSampleLibrary (libraryId).size(), rows);
    EXPECT_TRUE (db.getPresetByFileUrl (cellos).isFavorite);

    ASSERT_TRUE (open (tutti).loaded);
    EXPECT_EQ (fm().getLibraryPresets(), libraryList);
    EXPECT_EQ (fm().getPreviousPresetAddress(), cellos);
    EXPECT_EQ (fm().getNextPresetAddress(), violins);
    EXPECT_TRUE (db.getPresetByFileUrl (cellos).isFavorite);

    // Back in the library's own folder, a preset gone from it still leaves;
    // one deeper than the list reaches, still on the disk, keeps its row and
    // its star.
    ASSERT_TRUE (db.setPresetFavorite (db.getPresetByFileUrl (juce::URL (far)).id).isFavorite);
    violins.getLocalFile().deleteFile();
    ASSERT_TRUE (open (cellos.getLocalFile()).loaded);
    EXPECT_TRUE (db.getPresetByFileUrl (violins).id == -1);
    EXPECT_TRUE (db.getPresetByFileUrl (cellos).isFavorite);
    EXPECT_TRUE (db.getPresetByFileUrl (juce::URL (far)).isFavorite);
}

// Saving writes the preset file (declaration, CR LF, no underscore
// attributes) and opening it again gives the same tree.
// The star marks the loaded preset even when another copy of the program
// gave its row's id to another preset meanwhile (the user removed the
// library database file and the other copy made it anew): the preset is
// found again by its address, and the other row is left alone.
TEST_F (OBFileOpeningTest, TheStarMarksTheLoadedPresetAfterAnotherCopyReusedItsRowsId)
{
    const auto lib = folder.getChildFile ("Strings");
    preset ("Strings/Legato.obpreset");
    lib.getChildFile ("OBLibraryInfo.xml").replaceWithText ("<OmbrellophoneLibraryInfo name=\"Strings\"/>");
    ASSERT_TRUE (open (lib.getChildFile ("Legato.obpreset")).loaded);
    const int id = fm().getCurrentPresetId();
    ASSERT_GT (id, 0);

    auto& db = processor->getDatabase();
    ASSERT_TRUE (db.getDatabaseFile().deleteFile());
    OBDatabase other (db.getDatabaseFile());
    int reused = -1;
    for (int i = 0; i < id + 5 && reused != id; ++i)
        reused = other.addOrUpdatePreset ("Other " + juce::String (i), juce::URL (folder.getChildFile ("Other " + juce::String (i) + ".obpreset")), -1, "", "");
    ASSERT_EQ (reused, id);

    fm().toggleCurrentPresetFavourite();
    EXPECT_TRUE ((bool) fm().getFavouriteValue().getValue());
    EXPECT_FALSE (other.getPreset (reused).isFavorite);
    EXPECT_TRUE (other.getPresetByFileUrl (juce::URL (lib.getChildFile ("Legato.obpreset"))).isFavorite);
    fm().toggleCurrentPresetFavourite();
    EXPECT_FALSE ((bool) fm().getFavouriteValue().getValue());
    EXPECT_FALSE (other.getPresetByFileUrl (juce::URL (lib.getChildFile ("Legato.obpreset"))).isFavorite);
    EXPECT_FALSE (other.getPreset (reused).isFavorite);
}

// A flip the database cannot take (another program holds the file longer
// than the busy time-out) leaves the star showing the mark the file holds.
TEST_F (OBFileOpeningTest, TheStarShowsTheMarkTheFileHoldsWhenAnotherProgramHoldsTheFile)
{
    preset ("Lead.obpreset");
    ASSERT_TRUE (open (folder.getChildFile ("Lead.obpreset")).loaded);
    fm().toggleCurrentPresetFavourite();
    ASSERT_TRUE ((bool) fm().getFavouriteValue().getValue());

    OBDatabase other (processor->getDatabase().getDatabaseFile());
    {
        const OBDatabase::ScopedTransaction holding (other);
        ASSERT_TRUE (holding.isActive());
        fm().toggleCurrentPresetFavourite();
        EXPECT_TRUE ((bool) fm().getFavouriteValue().getValue());
    }
    EXPECT_TRUE (other.getPreset (fm().getCurrentPresetId()).isFavorite);
    fm().toggleCurrentPresetFavourite();
    EXPECT_FALSE ((bool) fm().getFavouriteValue().getValue());
}

TEST_F (OBFileOpeningTest, SaveThenReloadGivesTheSameTree)
{
    wav ("a.wav");
    const auto source = folder.getChildFile ("source.obpreset");
    source.replaceWithText (R"(<Ombrellophone minVersion="1.0.0"><ui><tab name="main"><labeled-knob label="Cutoff" _uid="x1"/></tab></ui>)"
                            R"(<groups volume="0.8"><group name="G"><sample path="a.wav" rootNote="60" loNote="0" hiNote="127"/></group></groups>)"
                            R"(<tags><tag name="soft"/></tags></Ombrellophone>)");
    ASSERT_TRUE (open (source).loaded);
    ASSERT_TRUE (pumpUntilComplete());

    const auto saved = folder.getChildFile ("Bass.Take2.obpreset");
    ASSERT_TRUE (fm().savePresetToFile (saved));
    EXPECT_EQ (fm().getPresetNameValue().toString(), "Bass.Take2");
    EXPECT_EQ (fm().getCurrentPresetAddress(), juce::URL (saved));
    EXPECT_EQ (fm().getCurrentLibraryAddress(), juce::URL (saved));

    const auto text = saved.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_FALSE (text.contains (" _"));   // no underscore attribute anywhere
    EXPECT_TRUE (text.contains ("Cutoff"));

    auto first = fm().getStateAsXml (false);
    ASSERT_NE (first, nullptr);
    ASSERT_TRUE (open (saved).loaded);
    ASSERT_TRUE (pumpUntilComplete());
    auto again = fm().getStateAsXml (false);
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->toString(), first->toString());
    EXPECT_EQ (processor->getSampler().getNumSounds(), 1);
}

// A preset edited by hand in a text editor (byte order mark, CR LF, tabs,
// another encoding, entities, comments, names the program does not know)
// loads, and saving it writes back every element and attribute with its
// text; only the comments and text between elements go, and the log says so
// (as it does for an unknown entity, read as its bare name, and for repeated
// attributes, read and saved as the first).
TEST_F (OBFileOpeningTest, HandEditedPresetSavesBackWhatItDoesNotRead)
{
    struct Case { const char* name; std::string bytes; juce::StringArray kept; bool commentsOrText; };
    const std::string body = "<Ombrellophone note=\"mine\">\r\n\t<!-- v3 -->\r\n\t<groups volume=\" 5 \" globalTuning=\"+3\" later=\"1e3\">"
                             "<group name=\"Caf&#233; &amp; &lt;1&gt;\"/></groups>\r\n\t<sampel path=\"typo.wav\"><x y=\"2\"/></sampel>\r\n"
                             "</Ombrellophone>\r\n";
    const juce::StringArray kept { "<Ombrellophone note=\"mine\">", "<groups volume=\" 5 \" globalTuning=\"+3\" later=\"1e3\">",
                                   "<group name=\"Caf&#233; &amp; &lt;1&gt;\"/>", "<sampel path=\"typo.wav\">", "<x y=\"2\"/>" };
    const Case cases[] = {
        { "bom.obpreset", "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + body, kept, true },
        { "latin1.obpreset", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Ombrellophone><groups name=\"Caf\xe9\"/></Ombrellophone>",
          { "<groups name=\"Caf&#233;\"/>" }, false },
        { "text.obpreset", "<Ombrellophone><notes by=\"me\">kept in git<![CDATA[ <raw> ]]></notes></Ombrellophone>",
          { "<notes by=\"me\"/>" }, true },
        { "entity.obpreset", "<Ombrellophone><groups name=\"A&nbsp;B\"/></Ombrellophone>", { "<groups name=\"AnbspB\"/>" }, false },
        { "repeated.obpreset", "<Ombrellophone><groups volume=\"0.5\" volume=\"2\"/></Ombrellophone>", { "<groups volume=\"0.5\"/>" }, false },
        { "plain.obpreset", "<Ombrellophone>\n\t<groups volume=\"1\"/>\n</Ombrellophone>", { "<groups volume=\"1\"/>" }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = folder.getChildFile (c.name);
        ASSERT_TRUE (source.replaceWithData (c.bytes.data(), c.bytes.size()));
        ASSERT_TRUE (open (source).loaded);
        ASSERT_TRUE (pumpUntilComplete());
        const auto log = OBLogger::getInstance()->getLogText();
        EXPECT_EQ (log.contains (source.getFullPathName() + " holds comments or text"), c.commentsOrText);
        EXPECT_EQ (log.contains (source.getFullPathName() + " holds XML that was read past (unknown entity)"),
                   juce::String (c.name) == "entity.obpreset");
        EXPECT_EQ (log.contains (source.getFullPathName() + " is read with the first of repeated attributes (<groups> holds volume twice)"),
                   juce::String (c.name) == "repeated.obpreset");

        const auto saved = folder.getChildFile (juce::String ("saved-") + c.name);
        ASSERT_TRUE (fm().savePresetToFile (saved));
        const auto text = saved.loadFileAsString();
        for (const auto& k : c.kept)
            EXPECT_TRUE (text.contains (k)) << k << "\n" << text;
        EXPECT_FALSE (text.contains ("<!--") || text.contains ("kept in git"));

        // The file read is left as it was.
        juce::MemoryBlock onDisk;
        ASSERT_TRUE (source.loadFileAsData (onDisk));
        EXPECT_EQ (onDisk, juce::MemoryBlock (c.bytes.data(), c.bytes.size()));
    }
}

// A preset saved into another folder names its samples from there: its
// relative paths were written unchanged and named nothing in the new folder.
TEST_F (OBFileOpeningTest, SavingIntoAnotherFolderKeepsItsFilesFound)
{
    wav ("a.wav");
    wav ("Samples/b.wav");
    wav ("IR/hall.wav");
    for (const auto* name : { "Pictures/bg.png", "Pictures/knob.png", "Pictures/on.png", "scale.scl" })
        ASSERT_TRUE (folder.getChildFile (name).create());
    const auto source = folder.getChildFile ("source.obpreset");
    source.replaceWithText (R"(<Ombrellophone tuningSclFile="scale.scl"><ui bgImage="Pictures/bg.png"><tab>)"
                            R"(<image path="Pictures/knob.png"/><button mainImage="Pictures/on.png"/></tab></ui>)"
                            R"(<effects><effect type="convolution" irFile="IR/hall.wav"/></effects>)"
                            R"(<groups><group path="Samples/b.wav"><sample path="a.wav"/><sample/></group>)"
                            R"(<group><sample path="missing.wav"/><sample path="/abs/elsewhere.wav"/></group></groups></Ombrellophone>)");
    ASSERT_TRUE (open (source).loaded);
    ASSERT_TRUE (pumpUntilComplete());

    const auto moved = folder.getChildFile ("Elsewhere/Deeper/moved.obpreset");
    ASSERT_TRUE (moved.getParentDirectory().createDirectory());
    ASSERT_TRUE (fm().savePresetToFile (moved));

    const auto xml = juce::parseXML (moved);
    ASSERT_NE (xml, nullptr);
    auto* groups = xml->getChildByName ("groups");
    ASSERT_NE (groups, nullptr);
    auto* first = groups->getChildElement (0);
    auto* second = groups->getChildElement (1);
    EXPECT_EQ (first->getStringAttribute ("path"), "../../Samples/b.wav");
    EXPECT_EQ (first->getChildElement (0)->getStringAttribute ("path"), "../../a.wav");
    EXPECT_TRUE (moved.getParentDirectory().getChildFile ("../../a.wav").existsAsFile());
    // What names no file stays as written.
    EXPECT_EQ (second->getChildElement (0)->getStringAttribute ("path"), "missing.wav");
    EXPECT_EQ (second->getChildElement (1)->getStringAttribute ("path"), "/abs/elsewhere.wav");

    // Pictures, impulse responses and tuning files are found from there too.
    EXPECT_EQ (xml->getStringAttribute ("tuningSclFile"), "../../scale.scl");
    auto* ui = xml->getChildByName ("ui");
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getStringAttribute ("bgImage"), "../../Pictures/bg.png");
    auto* tab = ui->getChildByName ("tab");
    ASSERT_NE (tab, nullptr);
    EXPECT_EQ (tab->getChildByName ("image")->getStringAttribute ("path"), "../../Pictures/knob.png");
    EXPECT_EQ (tab->getChildByName ("button")->getStringAttribute ("mainImage"), "../../Pictures/on.png");
    auto* effects = xml->getChildByName ("effects");
    ASSERT_NE (effects, nullptr);
    EXPECT_EQ (effects->getChildElement (0)->getStringAttribute ("irFile"), "../../IR/hall.wav");

    // Saved again beside its samples, the paths are plain again.
    ASSERT_TRUE (fm().savePresetToFile (folder.getChildFile ("back.obpreset")));
    EXPECT_TRUE (folder.getChildFile ("back.obpreset").loadFileAsString().contains ("path=\"a.wav\""));
}

// Paths from a preset made on Windows, in another letter case than the disk
// holds, are written as the disk names them when the preset is saved into
// another folder (a group's path is never rewritten on load).
TEST_F (OBFileOpeningTest, SavingIntoAnotherFolderWritesFilesFoundInAnotherCaseAsTheDiskNamesThem)
{
    wav ("Samples/b.wav");
    ASSERT_TRUE (folder.getChildFile ("Pictures/knob.png").create());
    const auto source = folder.getChildFile ("win.obpreset");
    source.replaceWithText (R"(<Ombrellophone><ui><tab><image path="pictures\KNOB.png"/></tab></ui>)"
                            R"(<groups><group path="SAMPLES\b.WAV"><sample/></group></groups></Ombrellophone>)");
    ASSERT_TRUE (open (source).loaded);
    ASSERT_TRUE (pumpUntilComplete());
    EXPECT_EQ (processor->getSampler().getNumSounds(), 1);

    const auto moved = folder.getChildFile ("Elsewhere/moved.obpreset");
    ASSERT_TRUE (moved.getParentDirectory().createDirectory());
    ASSERT_TRUE (fm().savePresetToFile (moved));
    const auto xml = juce::parseXML (moved);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("groups")->getChildElement (0)->getStringAttribute ("path"), "../Samples/b.wav");
    EXPECT_EQ (xml->getChildByName ("ui")->getChildByName ("tab")->getChildByName ("image")->getStringAttribute ("path"),
               "../Pictures/knob.png");
}

// A preset missing most of its samples, saved into another folder: the save
// lists each folder once, however many samples are missing (each missing
// sample listed the preset's folders again: 5,000 beside 5,000 other files
// took 50 s on the message thread), and still writes the one named in
// another letter case as the disk names it.
TEST_F (OBFileOpeningTest, SavingAPresetMissingItsSamplesListsTheFoldersOnce)
{
    juce::StringArray samples { "SAMPLES\\UPPER.WAV" };
    wav ("Samples/upper.wav");
    for (int i = 0; i < 200; ++i)
    {
        samples.add ("Samples/Take1_" + juce::String (i) + ".wav");
        ASSERT_TRUE (folder.getChildFile ("Samples/take2_" + juce::String (i) + ".wav").create());
    }
    ASSERT_TRUE (open (preset ("partial.obpreset", samples)).loaded);
    ASSERT_TRUE (pumpUntilComplete());

    const auto moved = folder.getChildFile ("Elsewhere/moved.obpreset");
    ASSERT_TRUE (moved.getParentDirectory().createDirectory());
    const auto listedBefore = OBFileNameCase::getNumFoldersListed();
    ASSERT_TRUE (fm().savePresetToFile (moved));
    // The preset's folder (for "SAMPLES") and Samples.
    EXPECT_EQ (OBFileNameCase::getNumFoldersListed() - listedBefore, 2);

    const auto text = moved.loadFileAsString();
    EXPECT_TRUE (text.contains ("path=\"../Samples/upper.wav\""));
    EXPECT_TRUE (text.contains ("path=\"Samples/Take1_199.wav\""));
}

// A save the disk cannot take whole (a full disk, here a file-size limit
// that lets the write stop short) fails and leaves the file it would have
// replaced as it was: the short write used to pass as success and the cut
// document replaced the only copy.
TEST_F (OBFileOpeningTest, SaveTheDiskCannotHoldWholeKeepsTheOldFile)
{
    juce::StringArray samples;
    for (int i = 0; i < 80; ++i)
        samples.add ("Layer " + juce::String (i) + "/a long sample name that makes the document bigger.wav");
    ASSERT_TRUE (open (preset ("source.obpreset", samples)).loaded);
    ASSERT_TRUE (pumpUntilComplete());

    const auto target = folder.getChildFile ("Kept.obpreset");
    ASSERT_TRUE (fm().savePresetToFile (target));
    const auto before = target.loadFileAsString();
    ASSERT_GT (before.length(), 4000);

    bool saved = true;
    {
        const obtest::ScopedFileSizeLimit limit (before.length() / 2);
        ASSERT_TRUE (limit.isSet());
        saved = fm().savePresetToFile (target);
    }

    EXPECT_FALSE (saved);
    EXPECT_EQ (target.loadFileAsString(), before);
    // Nothing half-written stays beside it.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*.obpreset"), 2);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*temp*").size(), 0);
}

// A save that cannot be written leaves the preset as it was: its name, its
// address and what Reload opens (they used to name the file never written,
// and Reload then emptied the instrument).
TEST_F (OBFileOpeningTest, FailedSaveKeepsTheNameAndAddress)
{
    wav ("a.wav");
    const auto source = preset ("Lead.obpreset", { "a.wav" });
    ASSERT_TRUE (open (source).loaded);
    ASSERT_TRUE (pumpUntilComplete());

    const auto notAFolder = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    EXPECT_FALSE (fm().savePresetToFile (notAFolder.getChildFile ("Renamed.obpreset")));
    EXPECT_EQ (fm().getPresetNameValue().toString(), "Lead");
    EXPECT_EQ (fm().getCurrentPresetAddress(), juce::URL (source));
    EXPECT_EQ (fm().getLastPresetFolder(), folder);

    ASSERT_TRUE (fm().reloadCurrentPreset());
    ASSERT_TRUE (pumpUntilComplete());
    EXPECT_EQ (processor->getSampler().getNumSounds(), 1);
}

// Next and previous walk the library's list, then fall back to the search
// index; with nothing anywhere the address stays empty.
TEST_F (OBFileOpeningTest, NextAndPreviousWithTheirFallBacks)
{
    const auto a = preset ("Lib/a.obpreset"), b = preset ("Lib/b.obpreset"), c = preset ("Lib/c.obpreset");
    const auto before = preset ("Index/0-before.obpreset"), after = preset ("Zindex/z-after.obpreset");

    auto& db = processor->getDatabase();
    const int generation = db.getCurrentSearchIndex();
    for (const auto& f : { a, b, c, before, after })
        db.insertSearchIndexFile (generation, f.getFullPathName(), f.getFileNameWithoutExtension(), 2);

    ASSERT_TRUE (open (b).loaded);
    EXPECT_EQ (fm().getNextPresetAddress(), juce::URL (c));
    EXPECT_EQ (fm().getPreviousPresetAddress(), juce::URL (a));

    // The ends of the list: the index's neighbours of the preset.
    ASSERT_TRUE (open (c).loaded);
    EXPECT_EQ (fm().getNextPresetAddress(), juce::URL (after));
    ASSERT_TRUE (open (a).loaded);
    EXPECT_EQ (fm().getPreviousPresetAddress(), juce::URL (before));

    fm().loadPreviousPreset();
    EXPECT_EQ (fm().getCurrentPresetAddress(), juce::URL (before));
    ASSERT_TRUE (open (b).loaded);
    fm().loadNextPreset();
    EXPECT_EQ (fm().getCurrentPresetAddress(), juce::URL (c));

    // Nothing beyond the index's ends.
    db.clearSearchIndex (generation);
    ASSERT_TRUE (open (c).loaded);
    EXPECT_EQ (fm().getNextPresetAddress(), juce::URL());
    fm().loadNextPreset();
    EXPECT_EQ (fm().getCurrentPresetAddress(), juce::URL (c));
    EXPECT_EQ (fm().getPreviousPresetAddress(), juce::URL (b));
}

// When neither the list nor the index knows a neighbour of the preset, the
// library's own entry in the index decides; the previous preset is the one
// before that entry.
TEST_F (OBFileOpeningTest, PreviousFallsBackToTheEntryBeforeTheLibrary)
{
    const auto lib = preset ("M/lib.obpreset");
    const auto earlier = preset ("A/earlier.obpreset"), later = preset ("Z/later.obpreset");
    auto& db = processor->getDatabase();
    const int generation = db.getCurrentSearchIndex();
    for (const auto& f : { lib, earlier, later })
        db.insertSearchIndexFile (generation, f.getFullPathName(), f.getFileNameWithoutExtension(), 2);

    // A preset whose path sorts before everything in the index.
    const auto first = juce::URL (folder.getChildFile ("0/first.obpreset"));
    auto doc = juce::parseXML (presetText ({}));
    ASSERT_TRUE (fm().loadStateFromXML (doc.get(), first, juce::URL (lib), {}, "first", folder, OBLoadOrigin::user));
    EXPECT_EQ (fm().getPreviousPresetAddress(), juce::URL (earlier));
}

TEST_F (OBFileOpeningTest, LibraryPresetByIndexAndNewPreset)
{
    const auto a = preset ("Lib/a.obpreset"), b = preset ("Lib/b.obpreset");
    ASSERT_TRUE (open (a).loaded);

    for (const int index : { -1, 2 })
    {
        fm().loadLibraryPresetAtIndex (index);
        EXPECT_EQ (fm().getCurrentPresetAddress(), juce::URL (a));
    }
    fm().loadLibraryPresetAtIndex (1);
    EXPECT_EQ (fm().getCurrentPresetAddress(), juce::URL (b));
    EXPECT_EQ (fm().getLibraryPresets().size(), 2);

    // A new preset is named after the last one, in its folder, and not written.
    fm().createNewPreset();
    EXPECT_EQ (fm().getCurrentPresetAddress().toString (false), juce::URL (folder.getChildFile ("Lib/b (2).obpreset")).toString (false));
    EXPECT_EQ (fm().getPresetNameValue().toString(), "Untitled Preset");
    EXPECT_FALSE (folder.getChildFile ("Lib/b (2).obpreset").exists());
    EXPECT_TRUE (processor->getInstrument().getGroups().isEmpty());
    EXPECT_FALSE (fm().reloadCurrentPreset());   // not on disk yet

    // A name (from a host state, say) that would climb out of the folder stays a file name there.
    for (auto name : { "../../evil", "~", "~evil" })
    {
        fm().getPresetNameValue() = name;
        fm().createNewPreset();
        EXPECT_EQ (fm().getCurrentPresetAddress().getLocalFile().getParentDirectory(), folder.getChildFile ("Lib")) << name;
    }
}

// A preset opened from a folder that also holds libraries lists them beside
// its neighbours; choosing one opens it as a library, while a listed preset
// that has gone since says which file it could not open.
TEST_F (OBFileOpeningTest, LibraryPresetByIndexOpensEachKindOfEntry)
{
    const auto alpha = preset ("Outside/Alpha.obpreset");
    preset ("Outside/Strings/Legato.obpreset");
    folder.getChildFile ("Outside/Strings/OBLibraryInfo.xml").replaceWithText ("<OmbrellophoneLibraryInfo name=\"Strings\"/>");
    preset ("Outside/Pads.obbundle/Warm.obpreset");
    preset ("Outside/Zeta.obpreset");
    const auto gone = preset ("Outside/Gone.obpreset");
    OBZipTestWriter zip;
    zip.file ("Keys/Keys.obpreset", presetText ({}));
    zip.writeTo (folder.getChildFile ("Outside/Keys.zip"));

    struct Case { const char* entry; bool loads; const char* name; const char* library; };
    const Case cases[] = {
        { "Zeta.obpreset", true, "Zeta", "Alpha.obpreset" },   // stays in the list it was chosen from
        { "Strings", true, "Legato", "Strings" },
        { "Pads.obbundle", true, "Warm", "Pads.obbundle" },
        { "Keys.zip", true, "Keys", "Keys.zip" },
        { "Gone.obpreset", false, nullptr, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.entry);
        ASSERT_TRUE (open (alpha).loaded);
        gone.getParentDirectory().getChildFile ("Gone.obpreset").replaceWithText (presetText ({}));
        ASSERT_TRUE (pumpUntilComplete());

        const auto entry = juce::URL (folder.getChildFile ("Outside").getChildFile (c.entry));
        const auto& list = fm().getLibraryPresets();
        const int index = list.indexOf (entry);
        ASSERT_GE (index, 0);
        EXPECT_EQ (list.size(), 6);   // Alpha, Gone, Keys.zip, Pads.obbundle, Strings, Zeta: no preset inside a library

        if (! c.loads)
            gone.deleteFile();
        state().clearMessages();
        fm().loadLibraryPresetAtIndex (index);
        ASSERT_TRUE (pumpUntil ([this] { return ! fm().isOpeningInBackground(); }));

        juce::StringArray errors;
        for (const auto& m : state().getMessages())
            if (m.isError)
                errors.add (m.text);

        if (c.loads)
        {
            EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
            EXPECT_EQ (fm().getPresetNameValue().toString(), c.name);
            EXPECT_EQ (fm().getCurrentLibraryAddress().getLocalFile(), folder.getChildFile ("Outside").getChildFile (c.library));
        }
        else
        {
            EXPECT_EQ (errors, juce::StringArray ("Unable to open the Ombrellophone preset file: " + gone.getFullPathName()));
            EXPECT_EQ (state().status.load(), OBLoadingProgress::failed);
        }
    }

    // Beside a library folder (and at the list's ends) the arrows go to what
    // the search index knows, here nothing; an archive is a file they open.
    preset ("Outside/Gone.obpreset");
    auto& db = processor->getDatabase();
    db.clearSearchIndex (db.getCurrentSearchIndex());
    struct Step { const juce::File& from; const char* previous; const char* next; };
    const Step steps[] = {
        { alpha, "", "Gone.obpreset" },
        { gone, "Alpha.obpreset", "Keys.zip" },
        { folder.getChildFile ("Outside/Zeta.obpreset"), "", "" },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.from.getFileName());
        ASSERT_TRUE (open (s.from).loaded);
        EXPECT_EQ (fm().getPreviousPresetAddress().getFileName(), s.previous);
        EXPECT_EQ (fm().getNextPresetAddress().getFileName(), s.next);
    }

    // A next preset deleted after it was worked out: the load says which file.
    ASSERT_TRUE (open (alpha).loaded);
    gone.deleteFile();
    state().clearMessages();
    fm().loadNextPreset();
    ASSERT_FALSE (state().getMessages().isEmpty());
    EXPECT_EQ (state().getMessages().getFirst().text, "Unable to open the Ombrellophone preset file: " + gone.getFullPathName());
}

// The install question: archives anywhere, bundles outside the
// sample-library folder; never folders or presets. The call reports loaded
// before the answer; "No" opens in place, "Yes" installs a copy.
TEST_F (OBFileOpeningTest, InstallPromptCases)
{
    AskingDialogs dialogs;
    fm().setDialogs (&dialogs);
    const auto libraries = folder.getChildFile ("Sample Libraries");

    preset ("Sample Libraries/Inside.obbundle/in.obpreset");
    preset ("Outside.obbundle/out.obpreset");
    preset ("Plain/p.obpreset");
    const auto loose = preset ("loose.obpreset");
    OBZipTestWriter zip;
    zip.file ("Z/z.obpreset", presetText ({}));
    zip.writeTo (libraries.getChildFile ("Inside.zip"));
    zip.writeTo (folder.getChildFile ("Keys.oblibrary"));

    struct Case { juce::File file; bool asks; };
    const Case cases[] = {
        { libraries.getChildFile ("Inside.obbundle"), false },
        { folder.getChildFile ("Outside.obbundle"), true },
        { libraries.getChildFile ("Inside.zip"), true },
        { folder.getChildFile ("Plain"), false },
        { loose, false },
        { folder.getChildFile ("Keys.oblibrary"), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        dialogs.questions.clear();
        const auto before = fm().getCurrentPresetAddress();
        const auto result = fm().loadFileWithInstallPrompt (juce::URL (c.file), true, false, OBLoadOrigin::user);
        EXPECT_TRUE (result.loaded);
        EXPECT_EQ (dialogs.questions.size(), c.asks ? 1 : 0);
        if (c.asks)
        {
            EXPECT_EQ (dialogs.questions[0], "Would you like to install this preset\ninto your instrument library?|Yes|No");
            EXPECT_EQ (fm().getCurrentPresetAddress(), before);   // nothing opened yet
        }
    }

    // Keys.oblibrary answered "No": opened from a temporary folder...
    dialogs.pendingAnswer (false);
    ASSERT_TRUE (pumpUntilOpened());
    EXPECT_EQ (fm().getPresetNameValue().toString(), "z");
    EXPECT_TRUE (fm().getLibraryPresets()[0].getLocalFile().isAChildOf (getTempFolder()));
    EXPECT_FALSE (libraries.getChildFile ("Keys").exists());

    // ... "Yes": installed first.
    fm().loadFileWithInstallPrompt (juce::URL (folder.getChildFile ("Keys.oblibrary")), true, false, OBLoadOrigin::user);
    dialogs.pendingAnswer (true);
    ASSERT_TRUE (pumpUntilOpened());
    EXPECT_TRUE (libraries.getChildFile ("Keys/z.obpreset").existsAsFile());
    EXPECT_EQ (fm().getCurrentPresetAddress(), juce::URL (libraries.getChildFile ("Keys/z.obpreset")));

    // Without an editor nothing is asked and nothing opens; the call still says loaded.
    fm().setDialogs (nullptr);
    EXPECT_TRUE (fm().loadFileWithInstallPrompt (juce::URL (folder.getChildFile ("Outside.obbundle")), true, false,
                                                 OBLoadOrigin::user).loaded);
    EXPECT_EQ (fm().getCurrentPresetAddress(), juce::URL (libraries.getChildFile ("Keys/z.obpreset")));
}

// SFZ and EXS instruments are converted and loaded through the load road:
// their sounds reach the sampler and the preset is named after the file.
TEST_F (OBFileOpeningTest, ImportedInstrumentsLoadTheirSounds)
{
    wav ("Kit/Samples/kick.wav");
    wav ("Kit/Samples/snare.wav");
    const auto sfz = folder.getChildFile ("Kit/Drums.sfz");
    sfz.replaceWithText ("<group> lokey=0 hikey=127\n<region> sample=Samples\\kick.wav key=36\n"
                         "<region> sample=Samples/snare.wav key=38\n");
    ASSERT_TRUE (open (sfz).loaded);
    ASSERT_TRUE (pumpUntilComplete());
    EXPECT_EQ (fm().getPresetNameValue().toString(), "Drums");
    EXPECT_TRUE (fm().isImportedFromSFZ());
    EXPECT_EQ (processor->getSampler().getNumSounds(), 2);
    EXPECT_EQ (state().loaded.load(), 2);
    EXPECT_EQ (fm().getNumWaitingSounds(), 0);

    // The EXS samples lie in a folder named after the instrument and in "Samples".
    wav ("Strings/Strings/long.wav");
    wav ("Strings/Samples/short.wav");
    OBEXSTestWriter writer;
    int index = 0;
    for (const char* name : { "long.wav", "short.wav" })
    {
        writer.sample ({ name, name });
        OBEXSTestWriter::Zone z;
        z.sample = index++;
        writer.zone (z);
    }
    const auto exs = writer.writeTo (folder.getChildFile ("Strings/Strings.exs"));
    ASSERT_TRUE (open (exs).loaded);
    ASSERT_TRUE (pumpUntilComplete());
    EXPECT_EQ (fm().getPresetNameValue().toString(), "Strings");
    EXPECT_TRUE (fm().isImportedFromEXS());
    EXPECT_EQ (processor->getSampler().getNumSounds(), 2);
    EXPECT_EQ (fm().getNumWaitingSounds(), 0);

    // An instrument that does not convert is a failed load, not an empty
    // success, and the user is told why.
    folder.getChildFile ("bad.sfz").replaceWithText ("<control> default_path=x\n");
    folder.getChildFile ("bad.exs").replaceWithText ("not an instrument");
    const std::pair<const char*, const char*> badFiles[] = { { "bad.sfz", "holds no region" }, { "bad.exs", "is not an EXS instrument" } };
    for (const auto& [bad, reason] : badFiles)
    {
        SCOPED_TRACE (bad);
        state().clearMessages();
        EXPECT_FALSE (open (folder.getChildFile (bad)).loaded);
        EXPECT_EQ (state().status.load(), OBLoadingProgress::failed);
        EXPECT_TRUE (processor->getInstrument().getGroups().isEmpty());
        EXPECT_EQ (fm().getPresetNameValue().toString(), processor->getProductNameAndVersion());

        juce::StringArray texts;
        for (const auto& m : state().getMessages())
            texts.add (m.text);
        EXPECT_TRUE (texts.joinIntoString ("\n").contains (reason)) << texts.joinIntoString ("\n");
    }
}

// Names a user types in the save chooser, up to the longest one the disk
// takes (255 bytes with the extension): each is written whole and becomes
// the preset's name. A name that only just fitted used to fail, because
// the hidden file written first is named after it and was longer still.
TEST_F (OBFileOpeningTest, SavedNamesUpToTheLongestTheDiskTakes)
{
    wav ("a.wav");
    ASSERT_TRUE (open (preset ("Lead.obpreset", { "a.wav" })).loaded);
    ASSERT_TRUE (pumpUntilComplete());

    const auto emoji = juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb9"));       // 4 bytes
    const auto accent = juce::String (juce::CharPointer_UTF8 ("e\xcc\x81"));               // e + U+0301
    const juce::StringArray names {
        "Pad",
        " Pad with spaces . and dots.",
        accent + "tude " + emoji,
        juce::String::repeatedString ("x", 230),
        juce::String::repeatedString ("x", 246),                                          // 255 bytes
        juce::String::repeatedString (emoji, 61) + "xx",                                  // 255 bytes
        juce::String::repeatedString (accent, 82),                                        // 255 bytes
    };

    for (const auto& name : names)
    {
        SCOPED_TRACE (name.toStdString());
        const auto target = getChildFileLiterally (folder, name + ".obpreset");
        ASSERT_LE (target.getFileName().getNumBytesAsUTF8(), 255u);
        ASSERT_TRUE (fm().savePresetToFile (target));
        EXPECT_EQ (fm().getPresetNameValue().toString(), name);
        EXPECT_EQ (fm().getCurrentPresetAddress().getLocalFile(), target);
        EXPECT_TRUE (target.loadFileAsString().contains ("a.wav"));
    }
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*_temp*").size(), 0);

    // One byte more is more than the disk takes: refused, nothing left behind.
    const auto tooLong = folder.getChildFile (juce::String::repeatedString ("y", 247) + ".obpreset");
    EXPECT_FALSE (fm().savePresetToFile (tooLong));
    EXPECT_FALSE (tooLong.exists());
    EXPECT_EQ (fm().getPresetNameValue().toString(), names[names.size() - 1]);
}

// The loaded library renamed, moved into a folder, or turned into a plain
// folder in the file browser: the instrument follows it, so Reload, the
// preset list and a save still find it (Reload used to fail with "Unable to
// open the Ombrellophone preset file" at the old place). Entries elsewhere
// change nothing.
TEST_F (OBFileOpeningTest, TheLoadedLibraryIsFollowedWhenTheBrowserMovesIt)
{
    const auto libraries = folder.getChildFile ("Sample Libraries");
    const auto strings = library ("Sample Libraries/Strings.obbundle", "Strings", { "Violins", "Cellos" });
    ASSERT_TRUE (libraries.getChildFile ("Pads").createDirectory());
    ASSERT_TRUE (open (strings.getChildFile ("Violins.obpreset")).loaded);
    ASSERT_TRUE (pumpUntilComplete());
    ASSERT_EQ (fm().getLibraryPresets().size(), 2);

    auto& db = processor->getDatabase();
    OBFileBrowserCommands commands (db, OBFileBrowserCommands::Services::of (fm()));
    auto follows = [&] (const juce::File& library)
    {
        EXPECT_EQ (fm().getCurrentPresetAddress().getLocalFile(), library.getChildFile ("Violins.obpreset"));
        for (const auto& address : fm().getLibraryPresets())
            EXPECT_EQ (address.getLocalFile().getParentDirectory(), library) << address.toString (false);
        EXPECT_EQ (fm().getLastPresetFolder(), library);
        EXPECT_EQ (processor->getSampleFolders().getCurrentPresetFile(), library.getChildFile ("Violins.obpreset"));
        EXPECT_TRUE (fm().reloadCurrentPreset());
        EXPECT_TRUE (pumpUntilComplete());
        EXPECT_EQ (fm().getCurrentPresetAddress().getLocalFile(), library.getChildFile ("Violins.obpreset"));
        EXPECT_EQ (fm().getPresetNameValue().toString(), "Violins");
        for (const auto& m : state().getMessages())
            EXPECT_FALSE (m.isError) << m.text;
    };

    const auto row = db.getSampleLibraryByFileUrl (juce::URL (strings));
    ASSERT_GT (row.id, 0);
    const auto choir = commands.renameSampleLibrary (strings, row, row.id, "Choir");
    ASSERT_EQ (choir, libraries.getChildFile ("Choir.obbundle"));
    follows (choir);

    ASSERT_TRUE (commands.drop ({ { choir, row.id } }, libraries.getChildFile ("Pads")));
    const auto dropped = libraries.getChildFile ("Pads/Choir.obbundle");
    follows (dropped);

    const auto plain = commands.turnIntoFolder (dropped);
    ASSERT_EQ (plain, libraries.getChildFile ("Pads/Choir"));
    follows (plain);

    ASSERT_TRUE (libraries.getChildFile ("Other").createDirectory());
    EXPECT_NE (commands.renameFolder (libraries.getChildFile ("Other"), 0, "Others"), juce::File());
    EXPECT_EQ (fm().getCurrentPresetAddress().getLocalFile(), plain.getChildFile ("Violins.obpreset"));
}

// The recent files follow what the browser renames or moves, loaded or not:
// choosing one opens what it named (it used to fail at the old place, the
// instrument emptied). The library's own entry takes the new name; the
// settings file keeps the new places.
TEST_F (OBFileOpeningTest, RecentFilesFollowWhatTheBrowserMoves)
{
    const auto libraries = folder.getChildFile ("Sample Libraries");
    const auto brass = library ("Sample Libraries/Brass.obbundle", "Brass", { "Horns" });
    wav ("Sample Libraries/Keys/Organ/a.wav");
    preset ("Sample Libraries/Keys/Organ/Drawbars.obpreset", { "a.wav" });
    preset ("Sample Libraries/Keys/Piano.obpreset");

    ASSERT_TRUE (open (brass).loaded);
    ASSERT_TRUE (pumpUntilComplete());
    ASSERT_TRUE (open (brass.getChildFile ("Horns.obpreset")).loaded);
    ASSERT_TRUE (pumpUntilComplete());
    ASSERT_TRUE (open (libraries.getChildFile ("Keys/Organ/Drawbars.obpreset")).loaded);
    ASSERT_TRUE (pumpUntilComplete());
    ASSERT_EQ (recentNames(), juce::StringArray ({ "Drawbars", "Horns", "Brass" }));

    auto& db = processor->getDatabase();
    OBFileBrowserCommands commands (db, OBFileBrowserCommands::Services::of (fm()));
    const auto row = db.getSampleLibraryByFileUrl (juce::URL (brass));
    ASSERT_GT (row.id, 0);
    const auto winds = commands.renameSampleLibrary (brass, row, row.id, "Winds");
    ASSERT_EQ (winds, libraries.getChildFile ("Winds.obbundle"));
    const auto keys = commands.renameFolder (libraries.getChildFile ("Keys"), 0, "Pianos");
    ASSERT_EQ (keys, libraries.getChildFile ("Pianos"));

    EXPECT_EQ (recentNames(), juce::StringArray ({ "Drawbars", "Horns", "Winds" }));
    const juce::Array<juce::URL> expected { juce::URL (keys.getChildFile ("Organ/Drawbars.obpreset")),
                                            juce::URL (winds.getChildFile ("Horns.obpreset")), juce::URL (winds) };
    OBApplicationProperties settings ("Ombrellophone.xml");
    OBRecentFiles reread (settings);
    reread.loadFromSettings();
    for (auto* list : { &fm().getRecentFiles(), &reread })
    {
        ASSERT_EQ (list->getEntries().size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            EXPECT_EQ (list->getEntries()[i].file.toString (false), expected[i].toString (false));
    }

    // Chosen from the menu, each opens what it named.
    for (const auto& entry : fm().getRecentFiles().getEntries())
    {
        EXPECT_TRUE (fm().loadFileWithInstallPrompt (entry.file, false, false, OBLoadOrigin::user).loaded)
            << entry.friendlyName;
        EXPECT_TRUE (pumpUntilComplete()) << entry.friendlyName;
        for (const auto& m : state().getMessages())
            EXPECT_FALSE (m.isError) << entry.friendlyName << ": " << m.text;
    }
    EXPECT_EQ (fm().getCurrentLibraryAddress(), juce::URL (winds));
}
