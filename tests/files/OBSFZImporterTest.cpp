#include <JuceHeader.h>
#include <gtest/gtest.h>
#include "files/OBImportedPresetBuilder.h"
#include "files/OBSFZImporter.h"
#include "model/OBIdentifiers.h"

namespace
{
    struct Converted
    {
        juce::ValueTree preset;
        OBImportDiagnostics diagnostics;

        juce::String errors() const { return diagnostics.getText (OBImportDiagnostics::Stream::error); }

        // The groups element on one line: attribute order and values as written.
        juce::String groupsXml() const
        {
            auto xml = preset.getChildWithName (OBIdentifiers::groups).createXml();
            return xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                  : juce::String();
        }
    };

    Converted convertText (const juce::String& sfz)
    {
        Converted result;
        result.diagnostics.setEchoToStandardStreams (false);
        OBSFZImporter importer (&result.diagnostics);
        importer.parseText (sfz);
        OBImportedPresetBuilder builder (&result.diagnostics);
        builder.buildFromSFZ (importer.getRoot());
        result.preset = builder.getPresetTree();
        return result;
    }

    struct Case
    {
        const char* what;
        const char* sfz;
        const char* groups;
        const char* errors;
    };

    const char* const valueEndError = "ERROR: Unable to determine the end of the opcode's value.\n";

    const Case cases[] = {
        { "a region without a group gets one",
          "<region> sample=a.wav",
          R"(<groups><group><sample path="a.wav"/></group></groups>)", "" },
        { "global, group and region opcodes land on groups, group and sample",
          "<global> amp_veltrack=50\n<group> group_label=Soft lovel=0 hivel=63\n<region> sample=s.wav lokey=60 hikey=62 pitch_keycenter=61",
          R"(<groups ampVelTrack="0.5"><group name="Soft" loVel="0" hiVel="63"><sample path="s.wav" loNote="60" hiNote="62" rootNote="61"/></group></groups>)", "" },
        { "key sets all three notes and a later lokey replaces one",
          "<region> key=60 lokey=58",
          R"(<groups><group><sample rootNote="60" loNote="58" hiNote="60"/></group></groups>)", "" },
        { "an empty group stays; note names pass unconverted",
          "<group>\n<group>\n<region> key=c#4",
          R"(<groups><group/><group><sample rootNote="c#4" loNote="c#4" hiNote="c#4"/></group></groups>)", "" },
        { "loops: only loop_continuous enables",
          "<region> loop_mode=loop_continuous loop_start=100 loop_end=2000\n<region> loop_mode=one_shot loop_start=5",
          R"(<groups><group><sample loopEnabled="true" loopStart="100" loopEnd="2000"/><sample loopStart="5"/></group></groups>)", "" },
        { "tuning in cents, volume in decibels",
          "<region> tune=-50 volume=-6\n<region> tune=12.7\n<region> tune=abc",
          R"(<groups><group><sample tuning="-0.5" volume="-6dB"/><sample tuning="0.12"/><sample tuning="0.0"/></group></groups>)", "" },
        { "amplitude envelope and velocity tracking",
          "<region> ampeg_attack=0.01 ampeg_decay=1.5 ampeg_sustain=0.7 ampeg_release=0.3 amp_veltrack=33",
          R"(<groups><group><sample attack="0.01" decay="1.5" sustain="0.7" release="0.3" ampVelTrack="0.3300000131130219"/></group></groups>)", "" },
        { "voice groups, round robin, triggers, offsets",
          "<group> group=3 off_by=4 off_mode=normal\n<region> seq_length=2 seq_position=1 trigger=release sw_previous=c4 offset=10 end=900",
          R"(<groups><group tags="voice-group-3" silencedByTags="voice-group-4" silencingMode="normal"><sample seqLength="2" seqMode="round_robin" seqPosition="1" trigger="release" previousNote="c4" start="10" end="900"/></group></groups>)", "" },
        { "group_label counts only under a group",
          "<global> group_label=G\n<group> group_label=Mine\n<region> group_label=R",
          R"(<groups><group name="Mine"><sample/></group></groups>)", "" },
        { "a repeated opcode replaces the earlier value in its place",
          "<region> lokey=1 hikey=2 lokey=3",
          R"(<groups><group><sample loNote="3" hiNote="2"/></group></groups>)", "" },
        { "sample paths keep their separators",
          "<region> sample=Samples\\Piano\\C4.wav\n<region> sample=../Samples/D4.wav",
          R"(<groups><group><sample path="Samples\Piano\C4.wav"/><sample path="../Samples/D4.wav"/></group></groups>)", "" },
        { "an unsupported header drops its opcodes; the next region reads normally",
          "<control> default_path=x/ lokey=1\n<region> sample=a.wav",
          R"(<groups><group><sample path="a.wav"/></group></groups>)",
          "The header '<control>' is unsupported by SFZ2OB!\n" },
        { "headers are compared with case",
          "<Region> sample=a.wav\n<region> sample=b.wav",
          R"(<groups><group><sample path="b.wav"/></group></groups>)",
          "The header '<Region>' is unsupported by SFZ2OB!\n" },
        { "a header broken by a line end is unsupported",
          "<reg\nion> sample=a.wav",
          R"(<groups/>)",
          "The header '<reg' is unsupported by SFZ2OB!\n" },
        { "unsupported opcodes are ignored and named once",
          "<region> cutoff=500 sample=a.wav\n<region> cutoff=800 fil_type=lpf_2p",
          R"(<groups><group><sample path="a.wav"/><sample/></group></groups>)",
          "WARNING: The opcode 'cutoff' is unsupported by SFZ2OB and is ignored.\n"
          "WARNING: The opcode 'fil_type' is unsupported by SFZ2OB and is ignored.\n" },
        { "opcodes before the first header are dropped",
          "lokey=1\n<region> sample=a.wav",
          R"(<groups><group><sample path="a.wav"/></group></groups>)",
          "WARNING: Opcodes before the first header are ignored by SFZ2OB.\n" },

        // Where values end.
        { "the last value before a header keeps its spaces",
          "<region> sample=Soft Bell C4.wav\n<region>",
          R"(<groups><group><sample path="Soft Bell C4.wav"/><sample/></group></groups>)", "" },
        { "a value with spaces ends before the next opcode on its line",
          "<region> sample=Soft Bell C4.wav lokey=60",
          R"(<groups><group><sample path="Soft Bell C4.wav" loNote="60"/></group></groups>)", "" },
        { "tabs separate and indent opcodes",
          "<region>\n\tlokey=60\thikey=62\n\tsample=a.wav",
          R"(<groups><group><sample loNote="60" hiNote="62" path="a.wav"/></group></groups>)", "" },
        { "a value ends at its line",
          "<region> sample=a b.wav\nlokey=60",
          R"(<groups><group><sample path="a b.wav" loNote="60"/></group></groups>)", "" },
        { "a value with no end before the next = is dropped with its chunk",
          "<region> lokey=60=62 hikey=70\n<region> sample=b.wav",
          R"(<groups><group><sample/><sample path="b.wav"/></group></groups>)", valueEndError },
        { "a value starting with a blank before another opcode has no end",
          "<region> lokey= hikey=70",
          R"(<groups><group><sample/></group></groups>)", valueEndError },

        // Comments.
        { "comments on their own lines and between opcodes are skipped",
          "// header\n<region> lokey=60 // low\nhikey=62\n// tail",
          R"(<groups><group><sample loNote="60" hiNote="62"/></group></groups>)", "" },
        { "a comment after the last opcode is not part of its value",
          "<region> sample=a.wav // middle C\n// next\n<region> sample=b.wav //\n",
          R"(<groups><group><sample path="a.wav"/><sample path="b.wav"/></group></groups>)", "" },
        { "text without = between headers is dropped",
          "<region> just words here\n<region> sample=a.wav",
          R"(<groups><group><sample/><sample path="a.wav"/></group></groups>)", "" },
    };
}

TEST (SFZImporter, MapsHeadersAndOpcodesOntoThePreset)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto converted = convertText (c.sfz);
        EXPECT_EQ (converted.groupsXml(), juce::String (c.groups));
        EXPECT_EQ (converted.errors(), juce::String (c.errors));
    }
}

TEST (SFZImporter, KeepsTheSFZStructureAsText)
{
    OBImportDiagnostics diagnostics;
    diagnostics.setEchoToStandardStreams (false);
    OBSFZImporter importer (&diagnostics);
    importer.parseText ("<global>volume= -3 \t\n<group> lokey=1\n<region> sample=a.wav\n<region> key=60\n");

    const auto& root = importer.getRoot();
    EXPECT_TRUE (root.hasType (OBSFZImporter::sfzType));
    EXPECT_EQ (root.getProperty ("volume").toString(), " -3"); // leading spaces stay, trailing go
    ASSERT_EQ (root.getNumChildren(), 1);
    const auto group = root.getChild (0);
    EXPECT_TRUE (group.hasType (OBSFZImporter::groupType));
    EXPECT_EQ (group.getProperty ("lokey").toString(), "1");
    ASSERT_EQ (group.getNumChildren(), 2);
    EXPECT_TRUE (group.getChild (1).hasType (OBSFZImporter::regionType));
    EXPECT_EQ (group.getChild (1).getProperty ("key").toString(), "60");
}

TEST (SFZImporter, ReportsOnStandardError)
{
    OBImportDiagnostics diagnostics; // echoes, as the program does
    OBSFZImporter importer (&diagnostics);
    testing::internal::CaptureStderr();
    importer.parseText ("<curve> v000=0\n<region> a=1=2");
    const auto err = testing::internal::GetCapturedStderr();
    EXPECT_EQ (err, "The header '<curve>' is unsupported by SFZ2OB!\n"
                    "ERROR: Unable to determine the end of the opcode's value.\n");
}

TEST (SFZImporter, WarnsOfLargeNumbersAndKeepsTheirText)
{
    const auto converted = convertText ("<region> tune=-99999999999999999999 amp_veltrack=1e999 lokey=123456789012345678901234567890");
    const auto sample = converted.preset.getChildWithName (OBIdentifiers::groups).getChild (0).getChild (0);
    EXPECT_DOUBLE_EQ ((double) sample[OBIdentifiers::tuning], -21474836.47);
    EXPECT_FALSE (sample.hasProperty (OBIdentifiers::ampVelTrack));
    EXPECT_EQ (sample[OBIdentifiers::loNote].toString(), "123456789012345678901234567890");
    EXPECT_TRUE (converted.errors().contains ("of tune is out of range"));
    EXPECT_TRUE (converted.errors().contains ("of amp_veltrack is out of range"));
}

// Exponents past any double are out of range, never a wrapped-round number.
TEST (SFZImporter, HugeExponentsAreOutOfRange)
{
    const auto converted = convertText ("<region> sample=a.wav amp_veltrack=6E3333333333\n<region> sample=b.wav amp_veltrack=none");
    const auto group = converted.preset.getChildWithName (OBIdentifiers::groups).getChild (0);
    EXPECT_FALSE (group.getChild (0).hasProperty (OBIdentifiers::ampVelTrack));
    EXPECT_TRUE (converted.errors().contains ("'6E3333333333' of amp_veltrack is out of range"));
    EXPECT_DOUBLE_EQ ((double) group.getChild (1)[OBIdentifiers::ampVelTrack], 0.0);
}
