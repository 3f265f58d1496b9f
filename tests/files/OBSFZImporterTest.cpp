/*
 * Checks what SFZ text turns into, without files: OBSFZImporter parses the text into a tree of
 * global, group and region opcodes, and OBImportedPresetBuilder turns that tree into the preset. A
 * table of cases runs through both steps and compares the groups element and the error text
 * character for character. Other tests stop after the parser, to show what it keeps as text and
 * what it prints, or aim at numbers and note names at the edge of their range. Both steps report
 * to one OBImportDiagnostics, so their messages form a single ordered text.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>
#include "files/OBImportedPresetBuilder.h"
#include "files/OBSFZImporter.h"
#include "model/OBIdentifiers.h"

namespace
{
    // Holds the outcome of one conversion, so that a test can look at the preset and the messages
    // after the importer and the builder are gone.
    struct Converted
    {
        juce::ValueTree preset;
        // The importer and the builder both get a pointer to this object, so it must outlive them;
        // convertText declares its result first for that reason.
        OBImportDiagnostics diagnostics;

        // Joins what both steps reported, in the order of reporting. Parser messages therefore
        // come before builder messages, as in the case where "Unable to determine the end"
        // precedes "names no sample".
        juce::String errors() const { return diagnostics.getText (OBImportDiagnostics::Stream::error); }

        // The groups element on one line: attribute order and values as written.
        juce::String groupsXml() const
        {
            // An invalid tree gives a null pointer, which becomes an empty string below, so a
            // preset without groups fails the comparison instead of crashing. Being on one line
            // without a header lets the result be compared with a plain literal.
            auto xml = preset.getChildWithName (OBIdentifiers::groups).createXml();
            return xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                  : juce::String();
        }
    };

    // Runs the parser and then the builder on the same diagnostics. The order is fixed, as the
    // builder reads the tree that parseText leaves in the importer, and the importer must stay
    // alive until the build is done.
    Converted convertText (const juce::String& sfz)
    {
        Converted result;
        // Must come before parseText, since messages are echoed while parsing. Otherwise the
        // expected errors of the whole table would fill the test output.
        result.diagnostics.setEchoToStandardStreams (false);
        OBSFZImporter importer (&result.diagnostics);
        importer.parseText (sfz);
        OBImportedPresetBuilder builder (&result.diagnostics);
        // Meaning is given here, not in the parser: note names become numbers, percentages become
        // fractions, and regions without a sample are dropped and reported.
        builder.buildFromSFZ (importer.getRoot());
        result.preset = builder.getPresetTree();
        return result;
    }

    // One input with its full expected output. The fields are filled by position in the table, so
    // changing their order would mix up the texts without a compile error, as all four have the
    // same type.
    struct Case
    {
        // States the rule under test and is shown with a failure, so it should tell cases apart
        // without the reader looking up the input.
        const char* what;
        // UTF-8 text with explicit "\n" line ends. These matter, because a line end closes a
        // value: "sample=a b.wav" followed by lokey on the next line keeps its space and takes
        // nothing from lokey.
        const char* sfz;
        // Attributes stand in the order in which their opcodes first appeared, and a repeat keeps
        // the first place: "lokey=1 hikey=5 lokey=3" gives loNote="3" before hiNote="5". The
        // rootNote="60" on groups is the default key centre, which a global pitch_keycenter=d4
        // turns into 62.
        const char* groups;
        // The entire error text, so an empty string demands silence and an extra, missing or
        // reordered warning fails the case. Region numbers count the regions in file order across
        // groups, including those left out: after a dropped region 1 and region 2, the one without
        // a sample is still region 4.
        const char* errors;
    };

    // Reported when the text between two "=" signs has no blank that could separate a value from
    // the next opcode's name. In "lokey=60=62" that text is just "60". In "lokey= hikey=70" the
    // only blank stands at the very start, which would leave the value empty.
    const char* const valueEndError = "ERROR: Unable to determine the end of the opcode's value.\n";

    // Many inputs combine levels on purpose. With "key=50 volume=-6" under <global> and lokey=48
    // in the group, a later <global> forces the first one's opcodes down into its own group,
    // giving rootNote 50, loNote 48, hiNote 50 and -6dB. Envelope values move the other way: a
    // decay of 1.5 shared by both regions rises to groups, while the attacks of 0.01 and 0.02
    // differ and stay below. When adding a case, check both directions before writing the expected
    // XML.
    const Case cases[] = {
        { "a region without a group gets one",
          "<region> sample=a.wav",
          R"(<groups rootNote="60"><group><sample path="a.wav"/></group></groups>)", "" },
        { "global, group and region opcodes land on groups, group and sample",
          "<global> amp_veltrack=50\n<group> group_label=Soft lovel=0 hivel=63\n<region> sample=s.wav lokey=60 hikey=62 pitch_keycenter=61",
          R"(<groups ampVelTrack="0.5" rootNote="60"><group name="Soft" loVel="0" hiVel="63"><sample path="s.wav" loNote="60" hiNote="62" rootNote="61"/></group></groups>)", "" },
        { "key sets all three notes and a later lokey replaces one",
          "<region> sample=a.wav key=60 lokey=58",
          R"(<groups rootNote="60"><group><sample path="a.wav" rootNote="60" loNote="58" hiNote="60"/></group></groups>)", "" },
        { "an empty group stays",
          "<group>\n<group>\n<region> sample=a.wav",
          R"(<groups rootNote="60"><group/><group><sample path="a.wav"/></group></groups>)", "" },
        { "loops: loop_continuous enables, no_loop and one_shot disable, other modes leave the engine's default",
          "<region> sample=a.wav loop_mode=loop_continuous loop_start=100 loop_end=2000\n<region> sample=a.wav loop_mode=one_shot loop_start=5\n"
          "<region> sample=a.wav loop_mode=no_loop loop_end=900\n<region> sample=a.wav loop_mode=loop_sustain loop_end=900",
          R"(<groups rootNote="60"><group><sample path="a.wav" loopEnabled="true" loopStart="100" loopEnd="2000"/><sample path="a.wav" loopEnabled="false" loopStart="5" ampEnvEnabled="false"/>)"
          R"(<sample path="a.wav" loopEnabled="false" loopEnd="900"/><sample path="a.wav" loopEnd="900"/></group></groups>)", "" },
        { "a one-shot plays without its envelope; a region's own loop mode wins over its group's one-shot",
          "<group> loop_mode=one_shot\n<region> sample=a.wav\n<region> sample=b.wav loop_mode=no_loop",
          R"(<groups rootNote="60"><group loopEnabled="false"><sample path="a.wav" ampEnvEnabled="false"/><sample path="b.wav" loopEnabled="false"/></group></groups>)", "" },
        { "a one-shot silenced through its release is cut at once instead, since it has no envelope",
          "<group> loop_mode=one_shot off_mode=normal group=1 off_by=2\n<region> sample=hat.wav",
          R"(<groups rootNote="60"><group loopEnabled="false" silencingMode="normal" tags="voice-group-1" silencedByTags="voice-group-2">)"
          R"(<sample path="hat.wav" ampEnvEnabled="false" silencingMode="fast"/></group></groups>)",
          "WARNING: Region 1 (sample 'hat.wav') is a one-shot with off_mode=normal; it is cut at once when silenced.\n" },
        { "tuning in cents, volume in decibels",
          "<region> sample=a.wav tune=-50 volume=-6\n<region> sample=a.wav tune=12.7\n<region> sample=a.wav tune=abc",
          R"(<groups rootNote="60"><group><sample path="a.wav" tuning="-0.5" volume="-6dB"/><sample path="a.wav" tuning="0.12"/><sample path="a.wav" tuning="0.0"/></group></groups>)", "" },
        { "amplitude envelope and velocity tracking: an envelope value every region shares moves up to groups, where the panel's knobs write",
          "<region> sample=a.wav ampeg_attack=0.01 ampeg_decay=1.5 ampeg_sustain=70 ampeg_release=0.3 amp_veltrack=33\n"
          "<group> ampeg_attack=0.02\n<region> sample=b.wav ampeg_decay=1.5 ampeg_sustain=70 ampeg_release=0.3",
          R"(<groups rootNote="60" decay="1.5" sustain="0.7" release="0.3"><group><sample path="a.wav" attack="0.01" ampVelTrack="0.3300000131130219"/></group>)"
          R"(<group attack="0.02"><sample path="b.wav"/></group></groups>)", "" },
        { "voice groups, round robin, triggers, offsets",
          "<group> group=3 off_by=4 off_mode=normal\n<region> sample=a.wav seq_length=2 seq_position=1 trigger=release sw_previous=62 offset=10 end=900",
          R"(<groups rootNote="60"><group tags="voice-group-3" silencedByTags="voice-group-4" silencingMode="normal"><sample path="a.wav" seqLength="2" seqMode="round_robin" seqPosition="1" trigger="release" previousNote="62" start="10" end="900"/></group></groups>)",
          "WARNING: Region 1 (sample 'a.wav') is a release region on keys that no other region plays (keys 0 to 127): "
          "a release sample follows only a note that sounded, so these keys stay silent.\n" },
        { "a region's own group and off_by replace its group's and the global ones, as a region has one of each",
          "<global> group=9\n<group> group=1 off_by=1\n<region> sample=a.wav\n<region> sample=b.wav group=2 off_by=3\n"
          "<group> off_by=5\n<region> sample=c.wav\n<region> sample=d.wav group=4",
          R"(<groups rootNote="60"><group><sample path="a.wav" tags="voice-group-1" silencedByTags="voice-group-1"/>)"
          R"(<sample path="b.wav" tags="voice-group-2" silencedByTags="voice-group-3"/></group>)"
          R"(<group silencedByTags="voice-group-5"><sample path="c.wav" tags="voice-group-9"/><sample path="d.wav" tags="voice-group-4"/></group></groups>)", "" },
        { "a piano's release samples: those on the played keys at full velocity import quietly",
          "<group> lokey=21 hikey=108\n<region> sample=p.wav\n<group> trigger=release lokey=21 hikey=88 rt_decay=3\n<region> sample=r.wav",
          R"(<groups rootNote="60"><group loNote="21" hiNote="108"><sample path="p.wav"/></group>)"
          R"(<group trigger="release" loNote="21" hiNote="88"><sample path="r.wav"/></group></groups>)",
          "WARNING: The opcode 'rt_decay' is unsupported by SFZ2OB and is ignored.\n" },
        { "release samples that never sound are reported: soft layers, keys no attack plays; release_key becomes release",
          "<group> lokey=60 hikey=72\n<region> sample=p.wav\n<group> trigger=release\n"
          "<region> sample=r1.wav lokey=60 hikey=74 hivel=63\n<region> sample=r2.wav lokey=60 hikey=74 lovel=64\n"
          "<region> sample=r3.wav key=40\n<region> sample=k.wav lokey=60 hikey=72 trigger=release_key",
          R"(<groups rootNote="60"><group loNote="60" hiNote="72"><sample path="p.wav"/></group><group trigger="release">)"
          R"(<sample path="r1.wav" loNote="60" hiNote="74" hiVel="63"/><sample path="r2.wav" loNote="60" hiNote="74" loVel="64"/>)"
          R"(<sample path="r3.wav" rootNote="40" loNote="40" hiNote="40"/><sample path="k.wav" loNote="60" hiNote="72" trigger="release"/></group></groups>)",
          "WARNING: Region 5 (sample 'k.wav') uses trigger=release_key, imported as trigger=release: with the sustain pedal "
          "down a release sample plays when the pedal lifts, not when the key is let go.\n"
          "WARNING: Region 2 (sample 'r1.wav') is a release region with hivel below 127: release samples play at velocity 127, "
          "whatever the note's velocity, so it never sounds.\n"
          "WARNING: Region 2 (sample 'r1.wav') and 2 more regions are release regions on keys that no other region plays "
          "(the first: keys 73 to 74): a release sample follows only a note that sounded, so these keys stay silent.\n" },
        { "group_label counts only under a group",
          "<global> group_label=G\n<group> group_label=Mine\n<region> sample=a.wav group_label=R",
          R"(<groups rootNote="60"><group name="Mine"><sample path="a.wav"/></group></groups>)", "" },
        { "a repeated opcode replaces the earlier value in its place",
          "<region> sample=a.wav lokey=1 hikey=5 lokey=3",
          R"(<groups rootNote="60"><group><sample path="a.wav" loNote="3" hiNote="5"/></group></groups>)", "" },
        { "sample paths keep their separators",
          "<region> sample=Samples\\Piano\\C4.wav\n<region> sample=../Samples/D4.wav",
          R"(<groups rootNote="60"><group><sample path="Samples\Piano\C4.wav"/><sample path="../Samples/D4.wav"/></group></groups>)", "" },
        { "an unsupported header drops its opcodes; the next region reads normally",
          "<control> default_path=x/ lokey=1\n<region> sample=a.wav",
          R"(<groups rootNote="60"><group><sample path="a.wav"/></group></groups>)",
          "The header '<control>' is unsupported by SFZ2OB!\n" },
        { "a region after <global>, <master> or <control> starts a new group instead of joining the one before",
          "<group> hikey=20\n<region> sample=a.wav\n<global>\n<region> sample=b.wav\n"
          "<group> lokey=30\n<region> sample=c.wav\n<master> lovel=1\n<region> sample=d.wav\n"
          "<group> lovel=9\n<region> sample=e.wav\n<control>\n<region> sample=f.wav\n<curve>\n<region> sample=g.wav",
          R"(<groups rootNote="60"><group hiNote="20"><sample path="a.wav"/></group><group><sample path="b.wav"/></group>)"
          R"(<group loNote="30"><sample path="c.wav"/></group><group><sample path="d.wav"/></group>)"
          R"(<group loVel="9"><sample path="e.wav"/></group><group><sample path="f.wav"/><sample path="g.wav"/></group></groups>)",
          "The header '<master>' is unsupported by SFZ2OB!\nThe header '<control>' is unsupported by SFZ2OB!\n"
          "The header '<curve>' is unsupported by SFZ2OB!\n" },
        { "a <global> after groups reaches only the groups after it; the groups before keep the earlier one's opcodes before their own",
          "<global> key=50 volume=-6\n<group> lokey=48\n<region> sample=a.wav\n<global> ampeg_release=2\n<region> sample=b.wav\n"
          "<group> hikey=70\n<region> sample=c.wav\n<global>\n<group>\n<region> sample=d.wav",
          R"(<groups rootNote="60"><group rootNote="50" loNote="48" hiNote="50" volume="-6dB"><sample path="a.wav"/></group>)"
          R"(<group release="2"><sample path="b.wav"/></group><group release="2" hiNote="70"><sample path="c.wav"/></group><group><sample path="d.wav"/></group></groups>)", "" },
        { "headers are compared with case",
          "<Region> sample=a.wav\n<region> sample=b.wav",
          R"(<groups rootNote="60"><group><sample path="b.wav"/></group></groups>)",
          "The header '<Region>' is unsupported by SFZ2OB!\n" },
        { "a header broken by a line end is unsupported",
          "<reg\nion> sample=a.wav",
          R"(<groups rootNote="60"/>)",
          "The header '<reg' is unsupported by SFZ2OB!\n" },
        { "unsupported opcodes are ignored and named once",
          "<region> cutoff=500 sample=a.wav\n<region> cutoff=800 fil_type=lpf_2p sample=b.wav",
          R"(<groups rootNote="60"><group><sample path="a.wav"/><sample path="b.wav"/></group></groups>)",
          "WARNING: The opcode 'cutoff' is unsupported by SFZ2OB and is ignored.\n"
          "WARNING: The opcode 'fil_type' is unsupported by SFZ2OB and is ignored.\n" },
        { "opcodes before the first header are dropped",
          "lokey=1\n<region> sample=a.wav",
          R"(<groups rootNote="60"><group><sample path="a.wav"/></group></groups>)",
          "WARNING: Opcodes before the first header are ignored by SFZ2OB.\n" },

        // Notes, key centre, sustain, loops and regions that cannot play.
        { "note names become MIDI numbers with C4 = 60, sharps and flats in either case",
          "<region> sample=a.wav lokey=C#-1 hikey=g9 pitch_keycenter=Eb4 sw_previous=bb3\n<region> sample=b.wav key=f#2",
          R"(<groups rootNote="60"><group><sample path="a.wav" loNote="1" hiNote="127" rootNote="63" previousNote="58"/>)"
          R"(<sample path="b.wav" rootNote="42" loNote="42" hiNote="42"/></group></groups>)", "" },
        { "a value that is not a note is reported and its opcode dropped",
          "<region> sample=a.wav key=h4 pitch_keycenter=g#9 lokey=sample",
          R"(<groups rootNote="60"><group><sample path="a.wav"/></group></groups>)",
          "WARNING: The value 'h4' of key is not a note (a number or a name from C-1 to G9); the opcode is ignored.\n"
          "WARNING: The value 'g#9' of pitch_keycenter is not a note (a number or a name from C-1 to G9); the opcode is ignored.\n"
          "WARNING: The value 'sample' of lokey is not a note (a number or a name from C-1 to G9); the opcode is ignored.\n" },
        { "a key centre the instrument names replaces SFZ's default",
          "<global> pitch_keycenter=d4\n<region> sample=a.wav",
          R"(<groups rootNote="62"><group><sample path="a.wav"/></group></groups>)", "" },
        { "sustain is a percentage, held to 0..100",
          "<region> sample=a.wav ampeg_sustain=50\n<region> sample=a.wav ampeg_sustain=150\n"
          "<region> sample=a.wav ampeg_sustain=-5\n<region> sample=a.wav ampeg_sustain=half",
          R"(<groups rootNote="60"><group><sample path="a.wav" sustain="0.5"/><sample path="a.wav" sustain="1.0"/>)"
          R"(<sample path="a.wav" sustain="0.0"/><sample path="a.wav"/></group></groups>)",
          "WARNING: The value 'half' of ampeg_sustain is not a number and is ignored.\n" },
        { "a loop that ends at or before its start is reported; the region plays without it",
          "<group> loop_start=500\n<region> sample=a.wav loop_mode=loop_continuous loop_end=500\n"
          "<region> sample=b.wav loop_end=900\n<region> sample=c.wav loop_start=0 loop_end=0",
          R"(<groups rootNote="60"><group loopStart="500"><sample path="a.wav" loopEnabled="false"/>)"
          R"(<sample path="b.wav" loopEnd="900"/><sample path="c.wav" loopEnabled="false"/></group></groups>)",
          "WARNING: Region 1 (sample 'a.wav') has a loop that ends (loop_end=500) at or before its start (loop_start=500); the region is imported without its loop.\n"
          "WARNING: Region 3 (sample 'c.wav') has a loop that ends (loop_end=0) at or before its start (loop_start=0); the region is imported without its loop.\n" },
        { "a region that no key or only one velocity can play is reported and kept as written",
          "<group> lokey=80\n<region> sample=a.wav hikey=20\n<region> sample=b.wav key=200\n<region> sample=c.wav lokey=0 hikey=-1\n"
          "<group>\n<region> sample=d.wav lovel=100 hivel=10\n<region> sample=e.wav lovel=-5 hivel=200 lokey=127",
          R"(<groups rootNote="60"><group loNote="80"><sample path="a.wav" hiNote="20"/><sample path="b.wav" rootNote="200" loNote="200" hiNote="200"/>)"
          R"(<sample path="c.wav" loNote="0" hiNote="-1"/></group><group><sample path="d.wav" loVel="100" hiVel="10"/>)"
          R"(<sample path="e.wav" loVel="-5" hiVel="200" loNote="127"/></group></groups>)",
          "WARNING: Region 1 (sample 'a.wav') plays on no key: its keys run from 80 to 20.\n"
          "WARNING: Region 2 (sample 'b.wav') plays on no key: its keys run from 200 to 200.\n"
          "WARNING: Region 3 (sample 'c.wav') plays on no key: its keys run from 0 to -1.\n"
          "WARNING: Region 4 (sample 'd.wav') has lovel above hivel (100 to 10); it plays only at velocity 100.\n" },
        { "generators and regions without a sample are reported and left out",
          "<region> sample=*sine\n<group> sample=*noise\n<region> key=60\n<region> sample=real.wav\n<group>\n<region> lokey=1",
          R"(<groups rootNote="60"><group/><group path="*noise"><sample path="real.wav"/></group><group/></groups>)",
          "WARNING: Region 1 (sample '*sine') uses a generator, which is not supported; the region is left out.\n"
          "WARNING: Region 2 (sample '*noise') uses a generator, which is not supported; the region is left out.\n"
          "WARNING: Region 4 names no sample; the region is left out.\n" },
        { "quoted text shows only printable characters",
          "<ti\x1b[2Jtle\xe2\x80\xae>\n<region> sample=a.wav",
          R"(<groups rootNote="60"><group><sample path="a.wav"/></group></groups>)",
          "The header '<ti\\x1b[2Jtle\\u202e>' is unsupported by SFZ2OB!\n" },

        // Where values end.
        { "the last value before a header keeps its spaces",
          "<region> sample=Soft Bell C4.wav\n<region>",
          R"(<groups rootNote="60"><group><sample path="Soft Bell C4.wav"/></group></groups>)",
          "WARNING: Region 2 names no sample; the region is left out.\n" },
        { "a value with spaces ends before the next opcode on its line",
          "<region> sample=Soft Bell C4.wav lokey=60",
          R"(<groups rootNote="60"><group><sample path="Soft Bell C4.wav" loNote="60"/></group></groups>)", "" },
        { "tabs separate and indent opcodes",
          "<region>\n\tlokey=60\thikey=62\n\tsample=a.wav",
          R"(<groups rootNote="60"><group><sample loNote="60" hiNote="62" path="a.wav"/></group></groups>)", "" },
        { "a value ends at its line",
          "<region> sample=a b.wav\nlokey=60",
          R"(<groups rootNote="60"><group><sample path="a b.wav" loNote="60"/></group></groups>)", "" },
        { "a value with no end before the next = is dropped with its chunk",
          "<region> lokey=60=62 hikey=70\n<region> sample=b.wav",
          R"(<groups rootNote="60"><group><sample path="b.wav"/></group></groups>)",
          "ERROR: Unable to determine the end of the opcode's value.\nWARNING: Region 1 names no sample; the region is left out.\n" },
        { "a value starting with a blank before another opcode has no end",
          "<region> sample=a.wav\n lokey= hikey=70",
          R"(<groups rootNote="60"><group><sample path="a.wav"/></group></groups>)", valueEndError },

        // Comments.
        { "comments on their own lines and between opcodes are skipped",
          "// header\n<region> sample=a.wav lokey=60 // low\nhikey=62\n// tail",
          R"(<groups rootNote="60"><group><sample path="a.wav" loNote="60" hiNote="62"/></group></groups>)", "" },
        { "a comment after the last opcode is not part of its value",
          "<region> sample=a.wav // middle C\n// next\n<region> sample=b.wav //\n",
          R"(<groups rootNote="60"><group><sample path="a.wav"/><sample path="b.wav"/></group></groups>)", "" },
        { "block comments hide the opcodes inside them, within a line and across lines",
          "/* header: lokey=1 */\n<region> sample=a.wav /* key=40 */ key=50 /* two\nlines hikey=20 */\n"
          "<region>/*x=1*/sample=b.wav // a /* here starts nothing\nkey=62\n<region> sample=c/*d.wav",
          R"(<groups rootNote="60"><group><sample path="a.wav" rootNote="50" loNote="50" hiNote="50"/>)"
          R"(<sample path="b.wav" rootNote="62" loNote="62" hiNote="62"/><sample path="c/*d.wav"/></group></groups>)", "" },
        { "a block comment that is never closed hides the rest",
          "<region> sample=a.wav\n/* key=40\n<region> sample=b.wav",
          R"(<groups rootNote="60"><group><sample path="a.wav"/></group></groups>)",
          "WARNING: A /* comment is not closed; the rest of the SFZ file is ignored.\n" },
        { "text without = between headers is dropped",
          "<region> just words here\n<region> sample=a.wav",
          R"(<groups rootNote="60"><group><sample path="a.wav"/></group></groups>)",
          "WARNING: Region 1 names no sample; the region is left out.\n" },
    };
}

TEST (SFZImporter, MapsHeadersAndOpcodesOntoThePreset)
{
    // The comparisons below don't end the test, so one run shows all the cases that fail.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto converted = convertText (juce::String (juce::CharPointer_UTF8 (c.sfz)));
        // Compares text rather than trees, so the written form counts too: a sustain of 150 must
        // read "1.0", and an amp_veltrack of 33 shows the digits of a 32-bit float,
        // 0.3300000131130219.
        EXPECT_EQ (converted.groupsXml(), juce::String (juce::CharPointer_UTF8 (c.groups)));
        EXPECT_EQ (converted.errors(), juce::String (juce::CharPointer_UTF8 (c.errors)));
    }
}

// Runs the parser alone. Its tree keeps SFZ's own opcode names and unconverted text, which the
// builder relies on to tell a bad value from a missing one and to quote it in a warning.
TEST (SFZImporter, KeepsTheSFZStructureAsText)
{
    OBImportDiagnostics diagnostics;
    diagnostics.setEchoToStandardStreams (false);
    OBSFZImporter importer (&diagnostics);
    // Has no space after <global> and a blank and a tab after the value, to show that a header
    // needs no separator and that trailing blanks are cut.
    importer.parseText ("<global>volume= -3 \t\n<group> lokey=1\n<region> sample=a.wav\n<region> key=60\n");

    const auto& root = importer.getRoot();
    // The root itself stands for the global level: volume is a property of it, and <global> adds
    // no child.
    EXPECT_TRUE (root.hasType (OBSFZImporter::sfzType));
    EXPECT_EQ (root.getProperty ("volume").toString(), " -3"); // leading spaces stay, trailing go
    // ASSERT, because the lines below look into this child and would only repeat the failure.
    ASSERT_EQ (root.getNumChildren(), 1);
    const auto group = root.getChild (0);
    EXPECT_TRUE (group.hasType (OBSFZImporter::groupType));
    EXPECT_EQ (group.getProperty ("lokey").toString(), "1");
    // Both regions follow the same <group>, so they are its children in file order.
    ASSERT_EQ (group.getNumChildren(), 2);
    EXPECT_TRUE (group.getChild (1).hasType (OBSFZImporter::regionType));
    // Still the single opcode "key". Spreading it over the root, low and high notes is left to the
    // builder.
    EXPECT_EQ (group.getChild (1).getProperty ("key").toString(), "60");
}

// Covers the echo that the other tests in this file switch off, and compares the exact lines a
// user sees.
TEST (SFZImporter, ReportsOnStandardError)
{
    OBImportDiagnostics diagnostics; // echoes, as the program does
    OBSFZImporter importer (&diagnostics);
    // Must start before parseText, as the messages are printed during it. GetCapturedStderr ends
    // the capture and hands back the text, so each capture needs its matching call even if nothing
    // was printed.
    testing::internal::CaptureStderr();
    // Gives one unsupported header and one value without an end: "a=1=2" has no blank between its
    // "=" signs. The region names no sample either, but that warning is absent below, as it comes
    // from the builder, which doesn't run here.
    importer.parseText ("<curve> v000=0\n<region> a=1=2");
    const auto err = testing::internal::GetCapturedStderr();
    EXPECT_EQ (err, "The header '<curve>' is unsupported by SFZ2OB!\n"
                    "ERROR: Unable to determine the end of the opcode's value.\n");
}

// Three opcodes meet an oversized number in three ways: tune is held at a limit, amp_veltrack is
// dropped, and lokey keeps its digits.
TEST (SFZImporter, WarnsOfLargeNumbersAndKeepsTheirText)
{
    // The tune has 20 digits and the lokey 30, more than a 64-bit integer holds, and 1e999 is
    // beyond the largest double of about 1.8e308.
    const auto converted = convertText ("<region> sample=a.wav tune=-99999999999999999999 amp_veltrack=1e999 lokey=123456789012345678901234567890");
    const auto sample = converted.preset.getChildWithName (OBIdentifiers::groups).getChild (0).getChild (0);
    // The cents are held at -2147483647 and then divided by 100 to give semitones, hence
    // -21474836.47.
    EXPECT_DOUBLE_EQ ((double) sample[OBIdentifiers::tuning], -21474836.47);
    // Absent, not zero: a zero would switch velocity tracking off, while an absent value leaves
    // the setting to the preset's other levels or the default.
    EXPECT_FALSE (sample.hasProperty (OBIdentifiers::ampVelTrack));
    // Compared as text, since reading it as an int would lose the digits this line is meant to
    // protect.
    EXPECT_EQ (sample[OBIdentifiers::loNote].toString(), "123456789012345678901234567890");
    EXPECT_TRUE (converted.errors().contains ("of tune is out of range"));
    EXPECT_TRUE (converted.errors().contains ("of amp_veltrack is out of range"));
}

// A note is 12 * (octave + 1) plus the letter's semitone, plus or minus one for an accidental, so
// c4 is 12 * 5 = 60 and g9 is 120 + 7 = 127. Names outside 0 to 127, or not fully understood, give
// -1, which can't be mistaken for a note.
TEST (SFZImporter, NoteNamesFollowSFZ)
{
    // Accidentals may cross an octave: b#3 is 59 + 1 = 60 and cb4 is 60 - 1 = 59. The range is
    // checked after the accidental, so cb-1 (one below 0) and g#9 (128) fail although c-1 and g9
    // pass. The letter b is a note in first place and a flat in second, in either case, as in Bb3
    // and EB4. Blanks around a name are ignored, but a trailing letter, a second sharp or a
    // missing octave is refused.
    const std::pair<const char*, int> names[] = {
        { "c-1", 0 }, { "C#-1", 1 }, { "db-1", 1 }, { "c4", 60 }, { "C4", 60 }, { "b#3", 60 }, { "cb4", 59 },
        { "Bb3", 58 }, { "eb4", 63 }, { "EB4", 63 }, { "a4", 69 }, { "f#9", 126 }, { "g9", 127 }, { " e2 ", 40 },
        { "cb-1", -1 }, { "g#9", -1 }, { "c10", -1 }, { "h4", -1 }, { "c", -1 }, { "c#", -1 }, { "4c", -1 },
        { "c4x", -1 }, { "c##4", -1 }, { "", -1 }, { "sample", -1 },
    };
    for (const auto& [name, note] : names)
        EXPECT_EQ (OBImportedPresetBuilder::sfzNoteNameToMidiNote (name), note) << name;
}

// Exponents past any double are out of range, never a wrapped-round number.
TEST (SFZImporter, HugeExponentsAreOutOfRange)
{
    // The exponent 3333333333 doesn't fit in 32 bits: wrapped round it would be -961633963, and
    // the huge value would pass for zero. The second region has a value that is no number at all,
    // for contrast.
    const auto converted = convertText ("<region> sample=a.wav amp_veltrack=6E3333333333\n<region> sample=b.wav amp_veltrack=none");
    const auto group = converted.preset.getChildWithName (OBIdentifiers::groups).getChild (0);
    // Dropped like 1e999 in the test above, so the two ways of being too large end alike.
    EXPECT_FALSE (group.getChild (0).hasProperty (OBIdentifiers::ampVelTrack));
    EXPECT_TRUE (converted.errors().contains ("'6E3333333333' of amp_veltrack is out of range"));
    // Text that is no number counts as 0 here and is kept as a property. ampeg_sustain behaves
    // differently: its value "half" in the table is reported and leaves no attribute.
    EXPECT_DOUBLE_EQ ((double) group.getChild (1)[OBIdentifiers::ampVelTrack], 0.0);
}
