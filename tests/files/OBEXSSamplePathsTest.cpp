#include <JuceHeader.h>
#include <gtest/gtest.h>
#include "files/OBEXSImporter.h"
#include "files/OBFileNameCase.h"
#include "files/OBImportedPresetBuilder.h"
#include "model/OBIdentifiers.h"
#include "support/OBEXSTestWriter.h"
#include "support/OBScratchFolder.h"

namespace ids = OBIdentifiers;

namespace
{
    using Writer = OBEXSTestWriter;

    // A short mono WAV at the given rate.
    juce::File writeWav (const juce::File& file, double sampleRate)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file),
                                                                              sampleRate, 1, 16, {}, 0));
        juce::AudioBuffer<float> buffer (1, 64);
        buffer.clear();
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return file;
    }

    // An instrument with one zone a sample file name, each with a loop.
    Writer instrumentNaming (const juce::StringArray& fileNames, const std::vector<int>& crossfades = {})
    {
        Writer w;
        for (int i = 0; i < fileNames.size(); ++i)
        {
            w.sample ({ "S" + juce::String (i), fileNames[i] });
            Writer::Zone z;
            z.sample = i;
            z.loopOn = true;
            z.loopCrossfade = i < (int) crossfades.size() ? crossfades[(size_t) i] : 0;
            w.zone (z);
        }
        return w;
    }

    juce::StringArray samplePaths (const juce::ValueTree& preset)
    {
        juce::StringArray paths;
        for (const auto& group : preset.getChildWithName (ids::groups))
            for (const auto& sample : group)
                paths.add (sample[ids::path].toString());
        return paths;
    }

    int countLines (const OBImportDiagnostics& d, OBImportDiagnostics::Stream stream, const juce::String& text)
    {
        int n = 0;
        for (const auto& line : d.getLines())
            n += line.stream == stream && line.text == text ? 1 : 0;
        return n;
    }

    struct WorkingFolder
    {
        explicit WorkingFolder (const juce::File& f) { f.setAsCurrentWorkingDirectory(); }
        ~WorkingFolder() { previous.setAsCurrentWorkingDirectory(); }
        juce::File previous = juce::File::getCurrentWorkingDirectory();
    };
}

TEST (EXSSamplePaths, FindsSamplesBesideAndBelowTheInstrument)
{
    OBScratchFolder scratch;
    const auto folder = scratch.makeFolder ("Instruments");
    writeWav (folder.getChildFile ("Strings/named.wav"), 44100);
    writeWav (folder.getChildFile ("Samples/samples.wav"), 44100);
    writeWav (folder.getChildFile ("Strings/both.wav"), 44100);
    writeWav (folder.getChildFile ("Samples/both.wav"), 44100);
    writeWav (folder.getChildFile ("beside.wav"), 44100);

    const auto exs = instrumentNaming ({ "named.wav", "samples.wav", "missing.wav", "both.wav", "beside.wav" })
                         .writeTo (folder.getChildFile ("Strings.exs"));

    WorkingFolder elsewhere (scratch.makeFolder ("elsewhere"));
    const auto r = OBEXSImporter::convertFile (exs, false);
    ASSERT_TRUE (r.succeeded());
    EXPECT_EQ (r.numSamples, 5);
    EXPECT_EQ (r.sampleFolder, folder);

    // A missing sample is reported and keeps its name; the ones after it
    // are still found.
    EXPECT_EQ (samplePaths (r.preset),
               juce::StringArray ({ "Strings/named.wav", "Samples/samples.wav", "missing.wav", "Strings/both.wav", "beside.wav" }));
    EXPECT_EQ (countLines (r.diagnostics, OBImportDiagnostics::Stream::error, "Sample file \"missing.wav\" not found."), 2);
    EXPECT_EQ (countLines (r.diagnostics, OBImportDiagnostics::Stream::output,
                           "Sample file path changed to \"" + folder.getChildFile ("Strings/named.wav").getFullPathName() + "\"."), 1);
    EXPECT_EQ (countLines (r.diagnostics, OBImportDiagnostics::Stream::output, "Sample file path changed to \"Strings/named.wav\"."), 1);

    // The preset's relative paths resolve against the instrument's folder.
    for (const auto& path : samplePaths (r.preset))
        EXPECT_EQ (folder.getChildFile (path).existsAsFile(), path != "missing.wav") << path;
}

// An instrument made where names ignore letter case: a name in another case
// finds the one file that matches, but only once no folder holds the name
// exactly; a name two files match stays missing.
TEST (EXSSamplePaths, ANameInAnotherLetterCaseIsFoundAfterEveryExactLookup)
{
    OBScratchFolder scratch;
    const auto folder = scratch.makeFolder ("Instruments");
    writeWav (folder.getChildFile ("Strings/BOTH.wav"), 44100);
    writeWav (folder.getChildFile ("Samples/both.wav"), 44100);
    writeWav (folder.getChildFile ("strings/Pad.wav"), 44100);
    writeWav (folder.getChildFile ("Samples/Twin.wav"), 44100);
    writeWav (folder.getChildFile ("Samples/TWIN.wav"), 44100);

    const auto exs = instrumentNaming ({ "both.wav", "PAD.WAV", "twin.wav" }).writeTo (folder.getChildFile ("Strings.exs"));
    WorkingFolder elsewhere (scratch.makeFolder ("elsewhere"));
    const auto r = OBEXSImporter::convertFile (exs, false);
    ASSERT_TRUE (r.succeeded());
    EXPECT_EQ (samplePaths (r.preset), juce::StringArray ({ "Samples/both.wav", "strings/Pad.wav", "twin.wav" }))
        << samplePaths (r.preset).joinIntoString (", ");
}

// Instruments made by other systems: a name whose bytes are UTF-8 or Mac
// Roman (read one character a byte, they name no file), and an old Mac path
// with colons. A name that is found as read is never read another way.
TEST (EXSSamplePaths, NamesWrittenByOtherSystemsAreFound)
{
    OBScratchFolder scratch;
    const auto folder = scratch.makeFolder ("Instruments");
    const juce::String cafe (juce::CharPointer_UTF8 ("Caf\xc3\xa9.wav"));
    writeWav (folder.getChildFile ("Samples").getChildFile (cafe), 44100);
    writeWav (folder.getChildFile ("Samples/Piano C3.wav"), 44100);
    writeWav (folder.getChildFile ("Samples/Take 1:2.wav"), 44100);
    writeWav (folder.getChildFile ("Samples/2.wav"), 44100);

    const char* const storedNames[] = {
        "Caf\xc3\xa9.wav",                    // UTF-8
        "Caf\x8e.wav",                        // Mac Roman
        "Caf\xe9.wav",                        // ISO 8859-1
        "Macintosh HD:Samples:Piano C3.wav",  // an old Mac path
        "Take 1:2.wav",                       // a colon in the name itself
        "Caf\xc3\xa9 gone.wav",
    };

    Writer w;
    for (size_t i = 0; i < std::size (storedNames); ++i)
    {
        w.sample ({ "S" + juce::String ((int) i), "placeholder" });
        auto& chunk = w.chunks.back();
        std::fill (chunk.begin() + 420, chunk.begin() + 420 + 256, (juce::uint8) 0);
        std::memcpy (chunk.data() + 420, storedNames[i], std::strlen (storedNames[i]));
        Writer::Zone z;
        z.sample = (int) i;
        w.zone (z);
    }
    const auto exs = w.writeTo (folder.getChildFile ("Kit.exs"));

    WorkingFolder elsewhere (scratch.makeFolder ("elsewhere"));
    const auto r = OBEXSImporter::convertFile (exs, false);
    ASSERT_TRUE (r.succeeded());
    const juce::String gone (juce::CharPointer_UTF8 ("Caf\xc3\x83\xc2\xa9 gone.wav"));
    juce::StringArray expected;
    for (const auto& path : { "Samples/" + cafe, "Samples/" + cafe, "Samples/" + cafe,
                              juce::String ("Samples/Piano C3.wav"), juce::String ("Samples/Take 1:2.wav"), gone })
        expected.add (path);
    EXPECT_EQ (samplePaths (r.preset), expected)
        << samplePaths (r.preset).joinIntoString (", ");
    EXPECT_EQ (countLines (r.diagnostics, OBImportDiagnostics::Stream::error, "Sample file \"" + gone + "\" not found."), 2);
}

// A library copied with few of its samples: the import lists each folder it
// searches once, however many samples are missing from it (each missing
// sample listed the folders again, so 5,000 of them beside 5,000 other files
// took 16 s). Each missing sample is still reported, and one named in
// another letter case is still found.
TEST (EXSSamplePaths, MissingSamplesListTheFoldersOnce)
{
    OBScratchFolder scratch;
    const auto folder = scratch.makeFolder ("Instruments");
    writeWav (folder.getChildFile ("Samples/upper.wav"), 44100);
    juce::StringArray names { "UPPER.WAV" };
    for (int i = 0; i < 200; ++i)
    {
        names.add ("Take1_" + juce::String (i) + ".wav");
        folder.getChildFile ("Samples/take2_" + juce::String (i) + ".wav").create();
    }
    const auto exs = instrumentNaming (names).writeTo (folder.getChildFile ("Strings.exs"));

    WorkingFolder elsewhere (scratch.makeFolder ("elsewhere"));
    const auto listedBefore = OBFileNameCase::getNumFoldersListed();
    const auto r = OBEXSImporter::convertFile (exs, false);
    // The working folder, the instrument's folder and its Samples folder.
    EXPECT_EQ (OBFileNameCase::getNumFoldersListed() - listedBefore, 3);

    ASSERT_TRUE (r.succeeded());
    const auto paths = samplePaths (r.preset);
    ASSERT_EQ (paths.size(), 201);
    EXPECT_EQ (paths[0], "Samples/upper.wav");
    EXPECT_EQ (paths[200], "Take1_199.wav");
    EXPECT_EQ (countLines (r.diagnostics, OBImportDiagnostics::Stream::error, "Sample file \"Take1_0.wav\" not found."), 2);
}

TEST (EXSSamplePaths, AFileInTheWorkingFolderWins)
{
    OBScratchFolder scratch;
    const auto folder = scratch.makeFolder ("Instruments");
    writeWav (folder.getChildFile ("Pad/pad.wav"), 48000);
    writeWav (scratch.file ("work/pad.wav"), 48000);
    const auto exs = instrumentNaming ({ "pad.wav" }).writeTo (folder.getChildFile ("Pad.exs"));

    WorkingFolder work (scratch.file ("work"));
    const auto r = OBEXSImporter::convertFile (exs, false);
    EXPECT_EQ (samplePaths (r.preset), juce::StringArray ({ "../work/pad.wav" }));
    EXPECT_EQ (countLines (r.diagnostics, OBImportDiagnostics::Stream::output, "Sample file \"pad.wav\" found."), 1);
}

TEST (EXSSamplePaths, CrossfadesTakeEachFilesOwnRate)
{
    OBScratchFolder scratch;
    const auto folder = scratch.makeFolder ("Instruments");
    writeWav (folder.getChildFile ("Kit/a44.wav"), 44100);
    writeWav (folder.getChildFile ("Kit/b48.wav"), 48000);
    writeWav (folder.getChildFile ("Kit/c44.wav"), 44100);
    writeWav (folder.getChildFile ("Kit/d48.wav"), 48000);
    writeWav (folder.getChildFile ("Kit/e44.wav"), 44100);
    scratch.write ("Instruments/Kit/noise.wav", "this is not audio");

    const auto exs = instrumentNaming ({ "a44.wav", "b48.wav", "c44.wav", "d48.wav", "e44.wav", "noise.wav", "gone.wav" },
                                       { 10, 10, 5, 5, 2050, 3, 2 })
                         .writeTo (folder.getChildFile ("Kit.exs"));

    WorkingFolder elsewhere (scratch.makeFolder ("elsewhere"));
    const auto r = OBEXSImporter::convertFile (exs, false);
    ASSERT_TRUE (r.succeeded());

    std::vector<int> frames;
    for (const auto& group : r.preset.getChildWithName (ids::groups))
        for (const auto& sample : group)
        {
            frames.push_back ((int) sample[ids::loopCrossfade]);
            EXPECT_FALSE (sample.hasProperty (OBImportedPresetBuilder::loopCrossfadeMilliseconds));
        }

    // Counted exactly (2050 ms at 44100 Hz is 90405 frames, not one short);
    // a file that cannot be read, or is missing, keeps the 48 kHz estimate.
    EXPECT_EQ (frames, std::vector<int> ({ 441, 480, 220, 240, 90405, 144, 96 }));
    EXPECT_EQ (countLines (r.diagnostics, OBImportDiagnostics::Stream::error, "Sample file \"gone.wav\" not found."), 3);
}

TEST (EXSSamplePaths, CrossfadesInheritAndStoredPathsTakeEitherSeparator)
{
    OBScratchFolder scratch;
    const auto folder = scratch.makeFolder ("Instruments");
    writeWav (folder.getChildFile ("Sub/x.wav"), 48000);
    WorkingFolder elsewhere (scratch.makeFolder ("elsewhere"));

    OBImportDiagnostics d;
    d.setEchoToStandardStreams (false);
    OBImportedPresetBuilder builder (&d);

    // An empty builder and a preset without groups pass unchanged.
    EXPECT_TRUE (builder.relocateSamplePaths (folder, "Inst"));
    EXPECT_TRUE (builder.convertLoopCrossfades());
    EXPECT_TRUE (builder.makeSamplePathsRelative (folder));

    // Two groups of two samples each, the crossfades set by hand.
    Writer w;
    w.sample ({ "x", "x.wav" });
    w.group ({ "A", 0, 0, -1 });
    w.group ({ "B", 0, 0, -1 });
    for (int g : { 0, 0, 1, 1 })
    {
        Writer::Zone z;
        z.group = g;
        w.zone (z);
    }
    OBEXSImporter importer (&d);
    const auto bytes = w.build();
    ASSERT_TRUE (importer.readData (bytes.getData(), bytes.getSize()));
    builder.buildFromEXS (importer.getZones(), importer.getGroups(), importer.getSamples());

    auto groups = builder.getPresetTree().getChildWithName (ids::groups);
    ASSERT_EQ (groups.getNumChildren(), 2);
    const auto& ms = OBImportedPresetBuilder::loopCrossfadeMilliseconds;
    groups.setProperty (ms, 7, nullptr);
    groups.getChild (1).setProperty (ms, 5, nullptr);
    groups.getChild (1).getChild (1).setProperty (ms, -1, nullptr);
    for (auto group : groups)
        for (auto sample : group)
            sample.setProperty (ids::path, "Sub\\x.wav", nullptr);

    EXPECT_TRUE (builder.relocateSamplePaths (folder, "Inst"));
    EXPECT_TRUE (builder.convertLoopCrossfades());
    EXPECT_TRUE (builder.makeSamplePathsRelative (folder));

    std::vector<juce::var> frames;
    for (const auto& group : groups)
    {
        EXPECT_FALSE (group.hasProperty (ms));
        for (const auto& sample : group)
        {
            frames.push_back (sample[ids::loopCrossfade]);
            EXPECT_FALSE (sample.hasProperty (ms));
            EXPECT_EQ (sample[ids::path].toString(), "Sub/x.wav");
        }
    }
    EXPECT_FALSE (groups.hasProperty (ms));
    EXPECT_EQ (frames, std::vector<juce::var> ({ 336, 336, 240, juce::var() }));
}
