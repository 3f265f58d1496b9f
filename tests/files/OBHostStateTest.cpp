#include <gtest/gtest.h>
#include "processor/OBOfflineRender.h"
#include "engine/OBGroup.h"
#include "engine/OBMPESampler.h"
#include "engine/OBTuningManager.h"
#include "files/OBFileManager.h"
#include "model/OBInstrument.h"
#include "model/OBPathHelpers.h"
#include "processor/OBAudioProcessor.h"
#include "support/OBHostileXml.h"
#include "support/OBProcessorTestSupport.h"
#include "support/OBTestSamples.h"
#include "OBZipTestWriter.h"

#include <thread>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    struct RebuildCounter : public OBFileManager::Listener
    {
        void presetRebuilt() override { ++rebuilt; }
        int rebuilt = 0;
    };

    bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 10000)
    {
        return OBOfflineRender::pumpUntil (done, timeoutMs);
    }

    bool loadedAndComplete (OBAudioProcessor& p)
    {
        auto& s = p.getFileManager().getLoadState();
        return (bool) s.presetLoaded.getValue() && s.status.load() == OBLoadingProgress::complete && ! s.reading.load();
    }

    juce::MemoryBlock stateOf (OBAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    juce::String withoutStateAttributes (OBAudioProcessor& p)
    {
        auto xml = p.getFileManager().getStateAsXml (false);
        return xml != nullptr ? xml->toString() : juce::String();
    }

    struct OBHostStateTest : public ::testing::Test
    {
        void SetUp() override
        {
            obtest::removeGlobalSettings();
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            folder = OBTestSamples::makeFolder (juce::String ("host_") + info->name());
        }

        juce::File wav (const juce::String& relative)
        {
            OBTestSamples::Spec spec;
            spec.frames = 200;
            return OBTestSamples::write (folder.getChildFile (relative), OBTestSamples::Format::wav, spec);
        }

        juce::File text (const juce::String& relative, const juce::String& content)
        {
            auto f = folder.getChildFile (relative);
            f.getParentDirectory().createDirectory();
            f.replaceWithText (content);
            return f;
        }

        // Lib.oblibrary: a library "Lib" of one preset, p.obpreset, playing s.wav.
        juce::File libraryArchive()
        {
            OBZipTestWriter zip;
            zip.file ("Lib/p.obpreset", "<Ombrellophone><groups><group><sample path=\"s.wav\"/></group></groups></Ombrellophone>");
            juce::MemoryBlock data;
            wav ("s.wav").loadFileAsData (data);
            zip.entries.add ({ "Lib/s.wav", data });
            const auto archive = folder.getChildFile ("Lib.oblibrary");
            return zip.writeTo (archive) ? archive : juce::File();
        }

        juce::File folder;
    };

    const char* scale = "! five.scl\nfive\n5\n240.\n480.\n720.\n960.\n2/1\n";
}

// The state of a preset loaded from a loose file: both addresses the file,
// no library, no tuning files, 440 written as 440.0; the tree's own
// attributes stay first.
TEST_F (OBHostStateTest, StateOfALooseFile)
{
    const auto f = text ("loose.obpreset", "<Ombrellophone minVersion=\"1.0.0\"><groups/></Ombrellophone>");
    OBAudioProcessor p;
    ASSERT_TRUE (p.getFileManager().openFile (juce::URL (f), false, false, OBLoadOrigin::user).loaded);

    auto xml = p.getFileManager().getStateAsXml (true);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getAttributeName (0), "minVersion");
    EXPECT_EQ (xml->getAttributeName (1), "_presetName");
    EXPECT_EQ (xml->getStringAttribute ("_presetName"), "loose");
    EXPECT_EQ (xml->getStringAttribute ("_libraryUrl"), juce::URL (f).toString (true));
    EXPECT_EQ (xml->getStringAttribute ("_libraryCanonicalUrl"), xml->getStringAttribute ("_libraryUrl"));
    EXPECT_EQ (xml->getStringAttribute ("_sampleLibraryId"), "-1");
    EXPECT_FALSE (xml->hasAttribute ("_tuningKbmFile"));
    EXPECT_FALSE (xml->hasAttribute ("_tuningSclFile"));
    EXPECT_EQ (xml->getStringAttribute ("_tuningA69Frequency"), "440.0");
    EXPECT_EQ (xml->getStringAttribute ("_velocityPreprocessorOutHigh"), "127");

    // In the host's memory-block form, read back unchanged.
    const auto block = stateOf (p);
    auto back = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (back, nullptr);
    EXPECT_TRUE (back->isEquivalentTo (xml.get(), false));

    // Without the state attributes nothing beginning with "_" is left.
    EXPECT_FALSE (p.getFileManager().getStateAsXml (false)->toString().contains (" _"));
}

// The state document is the tree as the framework writes it, attribute for
// attribute and node for node: without the state attributes, those whose
// names begin with "_" go from the root and from ten levels below it, and
// stay deeper down; a binary value is written in the framework's base64
// form; with them, the tree's own attributes (underscore ones too) come
// first and the state attributes follow.
TEST_F (OBHostStateTest, StateDocumentIsTheTreeAsTheFrameworkWritesIt)
{
    const auto f = text ("deep.obpreset", "<Ombrellophone minVersion=\"1.0.0\" _uid=\"r\"><groups volume=\"0.5\"/></Ombrellophone>");
    OBAudioProcessor p;
    ASSERT_TRUE (p.getFileManager().openFile (juce::URL (f), false, false, OBLoadOrigin::user).loaded);

    auto tree = p.getStateTree();
    auto node = tree.getChildWithName ("groups");
    node.setProperty ("_groupIndex", 3, nullptr);
    for (int level = 2; level <= 12; ++level)
    {
        juce::ValueTree child ("nest");
        child.setProperty ("level", level, nullptr);
        child.setProperty ("_level", level, nullptr);
        node.appendChild (child, nullptr);
        node = child;
    }
    const char bytes[] = { 1, 2, 3 };
    node.setProperty ("blob", juce::var (juce::MemoryBlock (bytes, sizeof (bytes))), nullptr);

    auto expected = tree.createXml();
    ASSERT_NE (expected, nullptr);
    const auto framework = expected->toString();
    std::function<void (juce::XmlElement&, int)> strip = [&strip] (juce::XmlElement& e, int level)
    {
        for (int i = e.getNumAttributes(); --i >= 0;)
            if (e.getAttributeName (i).startsWithChar ('_'))
                e.removeAttribute (e.getAttributeName (i));
        if (level < 10)
            for (auto* child : e.getChildIterator())
                strip (*child, level + 1);
    };
    strip (*expected, 0);

    const auto without = p.getFileManager().getStateAsXml (false)->toString();
    EXPECT_EQ (without, expected->toString());
    EXPECT_FALSE (without.contains ("_level=\"10\""));
    EXPECT_TRUE (without.contains ("_level=\"11\""));
    EXPECT_TRUE (without.contains ("base64:blob=\"" + juce::MemoryBlock (bytes, sizeof (bytes)).toBase64Encoding() + "\""));

    auto with = p.getFileManager().getStateAsXml (true);
    ASSERT_NE (with, nullptr);
    EXPECT_EQ (with->getAttributeName (1), "_uid");
    EXPECT_EQ (with->getAttributeName (2), "_presetName");
    for (int i = with->getNumAttributes(); --i > 1;)
        with->removeAttribute (with->getAttributeName (i));
    EXPECT_EQ (with->toString(), framework);
}

// A state from a project file is read like any document from outside:
// entities declared in a document type (which the framework's parser loops
// on for ever) or elements nested by the hundred thousand (which would
// overflow its stack) leave the instance as it was.
TEST_F (OBHostStateTest, HostileStatesAreRefusedUnread)
{
    const auto f = text ("loose.obpreset", "<Ombrellophone><groups/></Ombrellophone>");
    OBAudioProcessor p;
    ASSERT_TRUE (p.getFileManager().openFile (juce::URL (f), false, false, OBLoadOrigin::user).loaded);

    const juce::String states[] = {
        OBHostileXml::entityDeclarations ("Ombrellophone") + "<Ombrellophone _presetName=\"&a2;\"/>",
        OBHostileXml::deeplyNested ("<Ombrellophone _presetName=\"deep\">", "</Ombrellophone>"),
    };
    for (const auto& state : states)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) state.getNumBytesAsUTF8());
        out << state;
        out.flush();

        p.getFileManager().setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (p.getFileManager().getStateAsXml (true)->getStringAttribute ("_presetName"), "loose");
    }
}

// Preset, tuning files and the per-instance velocity and MPE settings come
// back in a fresh instance. Two states handed in before the start-up delay:
// only the second is restored, once.
TEST_F (OBHostStateTest, RoundTripIntoAFreshInstance)
{
    wav ("Samples/a.wav");
    text ("Tunings/five.scl", scale);
    const auto f = text ("Keys.obpreset", "<Ombrellophone tuningSclFile=\"Tunings/five.scl\" _tuningA69Frequency=\"432\">"
                                          "<groups><group><sample path=\"Samples/a.wav\"/></group></groups></Ombrellophone>");
    const auto other = text ("Other.obpreset", "<Ombrellophone><groups/></Ombrellophone>");

    juce::MemoryBlock saved, decoy;
    juce::String tree;
    {
        OBAudioProcessor a;
        ASSERT_TRUE (a.getFileManager().openFile (juce::URL (other), false, false, OBLoadOrigin::user).loaded);
        decoy = stateOf (a);

        ASSERT_TRUE (a.getFileManager().openFile (juce::URL (f), false, false, OBLoadOrigin::user).loaded);
        ASSERT_TRUE (pumpUntil ([&] { return loadedAndComplete (a) && a.getStateTree().hasProperty ("_samplePath"); }));
        auto& v = a.getVelocityPreprocessor();
        v.outLow = 12;
        v.outHigh = 100;
        v.drive = 0.25f;
        v.compression = -0.5f;
        v.randomisation = 7;
        a.setMpeTimbreSensitivity (-30.0f);
        a.setMpePressureSensitivity (45.5f);
        saved = stateOf (a);
        tree = withoutStateAttributes (a);
    }

    OBAudioProcessor b;
    RebuildCounter counter;
    b.getFileManager().addListener (&counter);
    b.setStateInformation (decoy.getData(), (int) decoy.getSize());
    b.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (counter.rebuilt, 0);   // still in the start-up delay

    ASSERT_TRUE (pumpUntil ([&] { return loadedAndComplete (b); }));
    b.getFileManager().removeListener (&counter);
    EXPECT_EQ (counter.rebuilt, 1);

    auto& fm = b.getFileManager();
    EXPECT_EQ (fm.getPresetNameValue().toString(), "Keys");
    EXPECT_EQ (fm.getCurrentPresetAddress(), juce::URL (f));
    EXPECT_EQ (fm.getLoadState().loadOrigin.load(), OBLoadOrigin::startUp);
    EXPECT_EQ (withoutStateAttributes (b), tree);
    EXPECT_EQ (b.getSampler().getNumSounds(), 1);
    EXPECT_EQ (b.getTuningManager().getScaleFile(), folder.getChildFile ("Tunings/five.scl"));
    EXPECT_NEAR (b.getTuningManager().getReferenceFrequency(), 432.0, 1e-6);

    auto& v = b.getVelocityPreprocessor();
    EXPECT_EQ (v.outLow.load(), 12);
    EXPECT_EQ (v.outHigh.load(), 100);
    EXPECT_FLOAT_EQ (v.drive.load(), 0.25f);
    EXPECT_FLOAT_EQ (v.compression.load(), -0.5f);
    EXPECT_EQ (v.randomisation.load(), 7);
    EXPECT_FLOAT_EQ (b.getMpeTimbreSensitivity(), -30.0f);
    EXPECT_FLOAT_EQ (b.getMpePressureSensitivity(), 45.5f);

    // Saved again, the state is the same document.
    auto first = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    const auto again = stateOf (b);
    auto second = juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize());
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->toString(), first->toString());

    // After the delay a new state is restored at once, and bad data changes nothing.
    b.setStateInformation (decoy.getData(), (int) decoy.getSize());
    EXPECT_EQ (fm.getPresetNameValue().toString(), "Other");
    b.setStateInformation ("junk", 4);
    EXPECT_FALSE (fm.hasPendingHostState());
    EXPECT_EQ (fm.getPresetNameValue().toString(), "Other");
}

// A keyboard mapping loaded after an A4 frequency was set is what sounds,
// and what comes back in a fresh instance: the mapping's own reference (key
// 62 at 300 Hz here), not the A4 frequency it replaced.
TEST_F (OBHostStateTest, MappingLoadedAfterAReferenceFrequencyComesBack)
{
    wav ("Samples/a.wav");
    const auto kbm = text ("Tunings/d300.kbm", "! d300.kbm\n0\n0\n127\n60\n62\n300.0\n0\n");
    const auto f = text ("Keys.obpreset", "<Ombrellophone><groups><group><sample path=\"Samples/a.wav\"/></group></groups></Ombrellophone>");

    juce::MemoryBlock saved;
    {
        OBAudioProcessor a;
        ASSERT_TRUE (a.getFileManager().openFile (juce::URL (f), false, false, OBLoadOrigin::user).loaded);
        ASSERT_TRUE (pumpUntil ([&] { return loadedAndComplete (a); }));
        auto& tuning = a.getTuningManager();
        tuning.setReferenceFrequency (432.0f);
        tuning.loadKbmFile (kbm);
        ASSERT_NEAR (tuning.getTuningTable().getFrequency (62), 300.0, 1e-6);
        saved = stateOf (a);
    }

    OBAudioProcessor b;
    b.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (pumpUntil ([&] { return loadedAndComplete (b); }));
    const auto& tuning = b.getTuningManager();
    EXPECT_EQ (tuning.getKeyboardMappingFile(), kbm);
    EXPECT_NEAR (tuning.getTuningTable().getFrequency (62), 300.0, 1e-6);
    EXPECT_NEAR (tuning.getTuningTable().getFrequency (69), 300.0 * std::exp2 (7.0 / 12.0), 1e-6);
}

// A preset opened after an A4 frequency was set plays at the standard
// mapping's 440 Hz; the state saved then brings back that pitch, not the
// A4 frequency the preset replaced.
TEST_F (OBHostStateTest, PresetOpenedAfterAReferenceFrequencyComesBackAtItsOwnPitch)
{
    wav ("Samples/a.wav");
    const auto f = text ("Keys.obpreset", "<Ombrellophone><groups><group><sample path=\"Samples/a.wav\"/></group></groups></Ombrellophone>");

    juce::MemoryBlock saved;
    double sounding = 0.0;
    {
        OBAudioProcessor a;
        a.getTuningManager().setReferenceFrequency (432.0f);
        ASSERT_TRUE (a.getFileManager().openFile (juce::URL (f), false, false, OBLoadOrigin::user).loaded);
        ASSERT_TRUE (pumpUntil ([&] { return loadedAndComplete (a); }));
        sounding = a.getTuningManager().getTuningTable().getFrequency (69);
        EXPECT_NEAR (a.getTuningManager().getReferenceFrequency(), sounding, 1e-6);
        saved = stateOf (a);
    }

    OBAudioProcessor b;
    b.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (pumpUntil ([&] { return loadedAndComplete (b); }));
    EXPECT_NEAR (b.getTuningManager().getTuningTable().getFrequency (69), sounding, 1e-6);
    EXPECT_NEAR (b.getTuningManager().getAdjustedNote (69), 12.0 * std::log2 (sounding / 440.0) + 69.0, 1e-4);
}

// The preset's own scale and mapping, reverted to the default tuning (or
// reset one at a time) before the state is saved, stay off when the state
// comes back: the preset still names them, the state says they were put away.
TEST_F (OBHostStateTest, TuningRevertedFromThePresetsOwnStaysRevertedInTheState)
{
    wav ("Samples/a.wav");
    text ("Tunings/five.scl", scale);
    text ("Tunings/d300.kbm", "! d300.kbm\n0\n0\n127\n60\n62\n300.0\n0\n");
    const auto f = text ("Keys.obpreset", "<Ombrellophone tuningSclFile=\"Tunings/five.scl\" tuningKbmFile=\"Tunings/d300.kbm\">"
                                          "<groups><group><sample path=\"Samples/a.wav\"/></group></groups></Ombrellophone>");

    const struct { const char* name; std::function<void (OBTuningManager&)> revert; bool scale, mapping; } cases[] = {
        { "revert to default", [] (OBTuningManager& t) { t.resetToDefault(); }, false, false },
        { "scale reset", [] (OBTuningManager& t) { t.resetScale(); }, false, true },
        { "mapping reset", [] (OBTuningManager& t) { t.resetKeyboardMapping(); }, true, false },
        { "nothing reset", [] (OBTuningManager&) {}, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryBlock saved;
        double sounding = 0.0;
        {
            OBAudioProcessor a;
            ASSERT_TRUE (a.getFileManager().openFile (juce::URL (f), false, false, OBLoadOrigin::user).loaded);
            ASSERT_TRUE (pumpUntil ([&] { return loadedAndComplete (a); }));
            ASSERT_NE (a.getTuningManager().getScaleFile(), juce::File());
            c.revert (a.getTuningManager());
            sounding = a.getTuningManager().getTuningTable().getFrequency (64);
            saved = stateOf (a);
        }

        OBAudioProcessor b;
        b.setStateInformation (saved.getData(), (int) saved.getSize());
        ASSERT_TRUE (pumpUntil ([&] { return loadedAndComplete (b); }));
        const auto& tuning = b.getTuningManager();
        EXPECT_EQ (tuning.getScaleFile() != juce::File(), c.scale);
        EXPECT_EQ (tuning.getKeyboardMappingFile() != juce::File(), c.mapping);
        EXPECT_NEAR (tuning.getTuningTable().getFrequency (64), sounding, 1e-6);
    }

    // A preset loaded later still brings its own tuning.
    OBAudioProcessor c;
    ASSERT_TRUE (c.getFileManager().openFile (juce::URL (f), false, false, OBLoadOrigin::user).loaded);
    EXPECT_EQ (c.getTuningManager().getScaleFile(), folder.getChildFile ("Tunings/five.scl"));
}

// A state saved while a library archive was open from its temporary folder:
// that folder is gone, the archive is not. The archive is unpacked again and
// the state's folder and preset address move into the new folder.
TEST_F (OBHostStateTest, VanishedTemporaryFolderIsUnpackedAgain)
{
    const auto archive = libraryArchive();
    ASSERT_TRUE (archive.existsAsFile());

    juce::MemoryBlock saved;
    juce::File firstFolder;
    {
        OBAudioProcessor a;
        PresetLoadResult result;
        bool opened = false;
        a.getFileManager().openFile (juce::URL (archive), false, false, OBLoadOrigin::user,
                                     [&] (const PresetLoadResult& r) { result = r; opened = true; });
        ASSERT_TRUE (pumpUntil ([&] { return opened; }));
        ASSERT_TRUE (result.loaded);
        ASSERT_TRUE (result.fromTemporaryFolder);
        ASSERT_TRUE (pumpUntil ([&] { return loadedAndComplete (a) && a.getStateTree().hasProperty ("_samplePath"); }));
        firstFolder = juce::File (a.getStateTree().getProperty ("_samplePath").toString());
        ASSERT_TRUE (firstFolder.getFileName().startsWith ("temp_"));
        saved = stateOf (a);
    }
    ASSERT_TRUE (firstFolder.deleteRecursively());

    OBAudioProcessor b;
    b.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (pumpUntil ([&] { return loadedAndComplete (b); }));

    auto& fm = b.getFileManager();
    const auto newFolder = fm.getSampleFolder();
    EXPECT_NE (newFolder, firstFolder);
    EXPECT_TRUE (newFolder.getFileName().startsWith ("temp_"));
    EXPECT_TRUE (newFolder.isAChildOf (getTempFolder()));
    EXPECT_EQ (fm.getCurrentPresetAddress(), juce::URL (newFolder.getChildFile ("p.obpreset")));
    EXPECT_EQ (fm.getCurrentLibraryAddress(), juce::URL (archive));
    EXPECT_EQ (b.getSampler().getNumSounds(), 1);
    EXPECT_FALSE (fm.getLoadState().sampleFolderUnresolved.load());
    EXPECT_GE (b.getDatabase().getTempDirectoryByPath (newFolder.getFullPathName()).id, 0);
}

// A preset the user opens while a restored state still waits for its
// archive to unpack again is what plays and what the host saves from then
// on: the unpacking, once done, does not put the state back over it.
TEST_F (OBHostStateTest, PresetOpenedWhileTheStateWaitsForItsArchiveStays)
{
    const auto archive = libraryArchive();
    ASSERT_TRUE (archive.existsAsFile());
    const auto loose = text ("Loose.obpreset", "<Ombrellophone><groups/></Ombrellophone>");

    juce::MemoryBlock saved;
    {
        OBAudioProcessor a;
        bool opened = false;
        a.getFileManager().openFile (juce::URL (archive), false, false, OBLoadOrigin::user,
                                     [&] (const PresetLoadResult&) { opened = true; });
        ASSERT_TRUE (pumpUntil ([&] { return opened && loadedAndComplete (a) && a.getStateTree().hasProperty ("_samplePath"); }));
        saved = stateOf (a);
        ASSERT_TRUE (juce::File (a.getStateTree().getProperty ("_samplePath").toString()).deleteRecursively());
    }

    OBAudioProcessor b;
    auto& fm = b.getFileManager();
    ASSERT_TRUE (pumpUntil ([&] { return OBFileManager::getElapsedMilliseconds (b) > (float) b.getStoreStartDelay() + 50.0f
                                         && ! fm.getLoadState().reading.load(); }));
    // The restore goes to the unpacking thread; its answer comes on the
    // message thread, after this open.
    b.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (fm.openFile (juce::URL (loose), false, false, OBLoadOrigin::user).loaded);
    auto savedName = [&b]
    {
        const auto state = stateOf (b);
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        return xml != nullptr ? xml->getStringAttribute ("_presetName") : juce::String ("(none)");
    };
    EXPECT_EQ (savedName(), "Loose");   // saved while the archive still unpacks

    ASSERT_TRUE (pumpUntil ([&] { return loadedAndComplete (b); }));
    // Time for the unpacking's answer, had it still been wanted.
    pumpUntil ([] { return false; }, 1500);

    EXPECT_EQ (fm.getPresetNameValue().toString(), "Loose");
    EXPECT_EQ (fm.getCurrentPresetAddress(), juce::URL (loose));
    EXPECT_EQ (savedName(), "Loose");
}

// A state whose folder cannot be found is loaded as it is, and the
// verification is told to offer the locating dialog.
TEST_F (OBHostStateTest, UnfoundFolderIsFlagged)
{
    const auto document = juce::String ("<Ombrellophone _samplePath=\"") + folder.getChildFile ("gone").getFullPathName()
                        + "\" _presetName=\"Lost\"><groups><group><sample path=\"x.wav\"/></group></groups></Ombrellophone>";
    auto xml = juce::parseXML (document);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);

    OBAudioProcessor b;
    b.setStateInformation (block.getData(), (int) block.getSize());
    ASSERT_TRUE (pumpUntil ([&] { return loadedAndComplete (b); }));
    EXPECT_EQ (b.getFileManager().getPresetNameValue().toString(), "Lost");
    EXPECT_TRUE (b.getFileManager().getLoadState().sampleFolderUnresolved.load());
    EXPECT_EQ (b.getFileManager().getNumWaitingSounds(), 1);
}

// A project from another machine whose library is not installed here, in a
// sample-library folder that holds other libraries: the name box's list of
// the library's presets holds none of the other libraries' presets. (The
// folder round the missing library was listed instead: every preset of
// every library there.)
TEST_F (OBHostStateTest, MissingLibraryListsNoOtherLibrary)
{
    text ("Sample Libraries/Brass/OBLibraryInfo.xml", "<OmbrellophoneLibraryInfo name=\"Brass\"/>");
    text ("Sample Libraries/Brass/Fanfare.obpreset", "<Ombrellophone><groups/></Ombrellophone>");
    text ("Sample Libraries/Loose.obpreset", "<Ombrellophone><groups/></Ombrellophone>");
    const auto strings = folder.getChildFile ("Sample Libraries/Strings");

    struct Case { const char* what; juce::File library; };
    const Case cases[] = {
        { "a library folder", strings },
        { "a library archive", strings.withFileExtension ("oblibrary") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::XmlElement state ("Ombrellophone");
        state.setAttribute ("_samplePath", strings.getFullPathName());
        state.setAttribute ("_libraryUrl", juce::URL (strings.getChildFile ("Legato.obpreset")).toString (false));
        state.setAttribute ("_libraryCanonicalUrl", juce::URL (c.library).toString (false));
        state.createNewChildElement ("groups")->createNewChildElement ("group")->createNewChildElement ("sample")
            ->setAttribute ("path", "Samples/c4.wav");
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (state, block);

        OBAudioProcessor b;
        b.setStateInformation (block.getData(), (int) block.getSize());
        ASSERT_TRUE (pumpUntil ([&] { return loadedAndComplete (b); }));
        auto& fm = b.getFileManager();
        EXPECT_TRUE (fm.getLoadState().sampleFolderUnresolved.load());
        EXPECT_TRUE (fm.getLibraryPresets().isEmpty()) << fm.getLibraryPresets().getFirst().toString (false);
        EXPECT_FALSE ((bool) fm.getLibraryHasPresetsValue().getValue());
    }

    // Found in the library loaded before, the project lists that library.
    text ("Here/Strings/OBLibraryInfo.xml", "<OmbrellophoneLibraryInfo name=\"Strings\"/>");
    const auto legato = text ("Here/Strings/Legato.obpreset", "<Ombrellophone><groups/></Ombrellophone>");
    const auto tremolo = text ("Here/Strings/Tremolo.obpreset", "<Ombrellophone><groups/></Ombrellophone>");
    OBAudioProcessor b;
    auto& fm = b.getFileManager();
    ASSERT_TRUE (fm.loadPresetFile (juce::URL (legato), juce::URL (legato.getParentDirectory()), {}, false,
                                    OBLoadOrigin::user).loaded);
    ASSERT_TRUE (pumpUntil ([&] { return loadedAndComplete (b); }));
    juce::XmlElement state ("Ombrellophone");
    state.setAttribute ("_samplePath", strings.getFullPathName());
    state.setAttribute ("_libraryUrl", juce::URL (strings.getChildFile ("Legato.obpreset")).toString (false));
    state.setAttribute ("_libraryCanonicalUrl", juce::URL (strings).toString (false));
    state.createNewChildElement ("groups");
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    fm.getLoadState().status = OBLoadingProgress::idle;
    b.setStateInformation (block.getData(), (int) block.getSize());
    fm.loadStateInformationAsNeeded();
    ASSERT_TRUE (pumpUntil ([&] { return loadedAndComplete (b); }));
    EXPECT_EQ (fm.getCurrentPresetAddress(), juce::URL (legato));
    EXPECT_EQ (fm.getLibraryPresets(), (juce::Array<juce::URL> { juce::URL (legato), juce::URL (tremolo) }));
    EXPECT_EQ (fm.getNextPresetAddress(), juce::URL (tremolo));
}

// Without a host state, the first tick after the start-up delay opens the
// default bundle of the sample-library folder; with one, the state wins.
TEST_F (OBHostStateTest, DefaultBundleOpensUnlessAStateIsPending)
{
    const auto bundle = getDefaultSampleLibraryFolder().getChildFile ("Tarnwell.obbundle");
    bundle.getChildFile ("Grand.obpreset").create();
    bundle.getChildFile ("Grand.obpreset").replaceWithText ("<Ombrellophone><groups/></Ombrellophone>");
    {
        OBAudioProcessor p;
        ASSERT_TRUE (pumpUntil ([&] { return loadedAndComplete (p); }));
        EXPECT_EQ (p.getFileManager().getPresetNameValue().toString(), "Grand");
        EXPECT_EQ (p.getFileManager().getLoadState().loadOrigin.load(), OBLoadOrigin::startUp);
        EXPECT_EQ (p.getFileManager().getCurrentLibraryAddress(), juce::URL (bundle));
    }
    {
        const auto f = text ("Mine.obpreset", "<Ombrellophone><groups/></Ombrellophone>");
        juce::MemoryBlock state;
        {
            OBAudioProcessor a;
            ASSERT_TRUE (a.getFileManager().openFile (juce::URL (f), false, false, OBLoadOrigin::user).loaded);
            state = stateOf (a);
        }
        OBAudioProcessor p;
        p.setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (pumpUntil ([&] { return loadedAndComplete (p); }));
        EXPECT_EQ (p.getFileManager().getPresetNameValue().toString(), "Mine");
    }
    bundle.deleteRecursively();
}

// A host may read the state at any moment after handing one in: until the
// restore has built the preset, it reads the state it handed in, byte for
// byte. Handed in during the start-up delay (the restore waits for the
// delay) and, from a host thread, after it (the restore waits for the
// message thread).
TEST_F (OBHostStateTest, StateHandedInIsReadBackBeforeItsRestoreThread)
{
    wav ("Samples/a.wav");
    const auto f = text ("Keys.obpreset", "<Ombrellophone><groups><group><sample path=\"Samples/a.wav\"/></group></groups></Ombrellophone>");
    juce::MemoryBlock saved;
    {
        OBAudioProcessor a;
        ASSERT_TRUE (a.getFileManager().openFile (juce::URL (f), false, false, OBLoadOrigin::user).loaded);
        ASSERT_TRUE (pumpUntil ([&] { return loadedAndComplete (a); }));
        saved = stateOf (a);
    }

    {
        OBAudioProcessor b;
        b.setStateInformation (saved.getData(), (int) saved.getSize());
        ASSERT_FALSE (b.getFileManager().isInitialLoadDone());
        EXPECT_TRUE (stateOf (b) == saved);
        ASSERT_TRUE (pumpUntil ([&] { return loadedAndComplete (b); }));
        EXPECT_EQ (b.getFileManager().getPresetNameValue().toString(), "Keys");
    }

    OBAudioProcessor c;
    ASSERT_TRUE (pumpUntil ([&] { return c.getFileManager().isInitialLoadDone(); }));
    juce::MemoryBlock readOnHostThread;
    std::thread host ([&]
    {
        c.setStateInformation (saved.getData(), (int) saved.getSize());
        readOnHostThread = stateOf (c);
    });
    host.join();
    EXPECT_TRUE (readOnHostThread == saved);
    ASSERT_TRUE (pumpUntil ([&] { return loadedAndComplete (c); }));
    EXPECT_EQ (c.getFileManager().getPresetNameValue().toString(), "Keys");
    const auto after = stateOf (c);
    auto restored = juce::AudioProcessor::getXmlFromBinary (after.getData(), (int) after.getSize());
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getStringAttribute ("_presetName"), "Keys");
}

// An instance a host makes on its own thread has a complete state at once:
// the preset tree's fixed children do not wait for the message thread.
TEST_F (OBHostStateTest, NewInstanceMadeOnAHostThreadHasItsWholeStateThread)
{
    juce::MemoryBlock reference;
    {
        OBAudioProcessor onMessageThread;
        reference = stateOf (onMessageThread);
    }

    std::unique_ptr<OBAudioProcessor> p;
    juce::MemoryBlock readAtOnce;
    std::thread host ([&]
    {
        p = std::make_unique<OBAudioProcessor>();
        readAtOnce = stateOf (*p);
    });
    host.join();

    auto want = juce::AudioProcessor::getXmlFromBinary (reference.getData(), (int) reference.getSize());
    auto got = juce::AudioProcessor::getXmlFromBinary (readAtOnce.getData(), (int) readAtOnce.getSize());
    ASSERT_NE (want, nullptr);
    ASSERT_NE (got, nullptr);
    EXPECT_EQ (want->getNumChildElements(), 8);
    EXPECT_EQ (got->toString(), want->toString());
    p.reset();
}

// A knob learned in one instance follows its controller in the instance the
// host makes from the state, over the knob's whole range.
TEST_F (OBHostStateTest, ALearnedKnobFollowsItsControllerInTheRestoredInstance)
{
    const auto f = text ("Knob.obpreset", R"(<Ombrellophone><ui><tab><labeled-knob label="Cutoff" minValue="20")"
                                          R"( maxValue="2000" value="20"/></tab></ui><groups/></Ombrellophone>)");
    juce::MemoryBlock saved;
    {
        OBAudioProcessor a;
        ASSERT_TRUE (a.getFileManager().openFile (juce::URL (f), false, false, OBLoadOrigin::user).loaded);
        ASSERT_TRUE (pumpUntil ([&] { return loadedAndComplete (a); }));
        a.startMidiLearn (a.getInstrument().getUiTree().getChild (0).getChild (0), OBAudioProcessor::learnControl);
        a.samplerControllerMoved (1, 20, 64);
        ASSERT_TRUE (pumpUntil ([&] { return ! a.isMidiLearnActive(); }));
        saved = stateOf (a);
    }

    OBAudioProcessor b;
    b.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (pumpUntil ([&] { return loadedAndComplete (b); }));
    auto knob = b.getInstrument().getUiTree().getChild (0).getChild (0);
    for (const auto& move : { std::pair { 127, 2000.0 }, std::pair { 0, 20.0 } })
    {
        const int controller = move.first;
        const double value = move.second;
        b.samplerControllerMoved (1, 20, controller);
        EXPECT_TRUE (pumpUntil ([&] { return (double) knob.getProperty ("value") == value; })) << controller;
    }
}

// A restored state plays as its controls show from the restore on, with the
// editor closed: a state whose knob and target disagree (written by hand, or
// by another program) has the knob's value applied, nothing to undo, and a
// controller learned for the knob moves the knob's target from its first
// move. Saved again, the state is what the restore made of it.
TEST_F (OBHostStateTest, ARestoredStateSoundsAsItsControlsShow)
{
    const auto document = juce::parseXML (
        R"(<Ombrellophone><midi><cc number="20"><binding level="ui" type="control" parameter="VALUE" position="0")"
        R"( translation="linear" translationOutputMin="0" translationOutputMax="1"/></cc></midi>)"
        R"(<ui><tab><labeled-knob value="0.25"><binding level="group" type="amp" groupIndex="0" parameter="AMP_VOLUME"/>)"
        R"(</labeled-knob></tab></ui><groups><group modVolume="1"/></groups></Ombrellophone>)");
    ASSERT_NE (document, nullptr);
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*document, state);

    OBAudioProcessor p;
    p.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (pumpUntil ([&] { return loadedAndComplete (p); }));
    auto& model = p.getInstrument();
    auto group = model.getGroupsTree().getChild (0);
    EXPECT_EQ (group["modVolume"].toString(), "0.25");
    ASSERT_EQ (model.getGroups().size(), 1);
    EXPECT_FLOAT_EQ (model.getGroups()[0]->getModVolume(), 0.25f);
    EXPECT_FALSE (p.getUndoManager().canUndo());

    const auto saved = withoutStateAttributes (p);
    OBAudioProcessor q;
    const auto again = stateOf (p);
    q.setStateInformation (again.getData(), (int) again.getSize());
    ASSERT_TRUE (pumpUntil ([&] { return loadedAndComplete (q); }));
    EXPECT_EQ (withoutStateAttributes (q), saved);

    p.samplerControllerMoved (1, 20, 127);
    EXPECT_TRUE (pumpUntil ([&] { return std::abs ((double) group["modVolume"] - 1.0) < 1e-6; }));
}
