/*
 * Checks that EXS instrument bytes become the right preset tree, and that damaged bytes are
 * reported instead of trusted. Tests assemble an instrument chunk by chunk with OBEXSTestWriter,
 * and its built bytes go to OBEXSImporter::readData. The importer's zones, groups and samples then
 * pass to OBImportedPresetBuilder, whose tree is compared attribute by attribute. Reader and
 * builder report into one OBImportDiagnostics, so a test can look for messages from either stage.
 * Zones refer to groups and samples by index, so the order in which a test adds them to the writer
 * decides what each index means.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>
#include "files/OBEXSImporter.h"
#include "files/OBImportedPresetBuilder.h"
#include "model/OBIdentifiers.h"
#include "support/OBEXSTestWriter.h"
#include "support/OBScopedLocale.h"
#include "support/OBScratchFolder.h"

namespace ids = OBIdentifiers;

namespace
{
    using Writer = OBEXSTestWriter;

    // An instrument with the fields the import reads: three groups in one
    // round-robin chain, zones of every kind, both sample chunk forms.
    Writer makeInstrument (bool bigEndian)
    {
        Writer w;
        // Set before the first chunk is added, so the whole instrument is written in one byte
        // order.
        w.bigEndian = bigEndian;

        // The fields are name, volume, pan and the index of the group this one follows, with -1
        // for none. Hits A therefore starts the chain, Hits B follows group 0 and Hits C follows
        // group 1, which gives positions 1, 2 and 3.
        w.group ({ "Hits A", -3, 10, -1 });
        w.group ({ "Hits B", 0, 0, 0 });
        w.group ({ "Hits C", 0, 0, 1 });

        // The two strings are the chunk's name and its stored file name. The expected path is
        // "Kick Hard.wav" for the first sample, from the file name, and "Snare.aif" for the
        // second, from the chunk name.
        w.sample ({ "Kick", "Kick Hard.wav" });
        w.sample ({ "Snare.aif", "" });

        // Sets nearly every optional field, so that one expected attribute string covers them
        // together.
        Writer::Zone a;
        a.name = "Kick C1";
        a.rootKey = 36; a.lowKey = 30; a.highKey = 40;
        a.velocityRangeOn = true; a.lowVelocity = 20; a.highVelocity = 90;
        a.fineTuning = -50; a.coarseTuning = -12; a.pan = -20; a.volumeByte = -6;
        a.sampleStart = 12; a.sampleEnd = 1000;
        // A loop end of 0 is kept as 0 and not treated as lying before the start at 100.
        a.loopOn = true; a.loopStart = 100; a.loopEnd = 0; a.loopCrossfade = 10; a.equalPower = true;
        a.group = 0; a.sample = 0;
        w.zone (a);

        Writer::Zone b;
        b.name = "Snare";
        b.pitchFollowsKey = false;
        b.lowVelocity = 50; b.highVelocity = 60; // ignored: the range is off
        // Both volume forms are set and disagree on purpose: the float -4.5 must win over the byte
        // -20.
        b.hasVolumeFloat = true; b.volumeFloat = -4.5f; b.volumeByte = -20;
        b.loopOn = true; b.loopStart = 5; b.loopEnd = 2000;
        b.group = 1; b.sample = 1;
        w.zone (b);

        Writer::Zone c;
        c.name = "Loose";
        // A group of -1 means no group. The zone is added third, yet its group comes first in the
        // preset.
        c.group = -1; c.sample = 1;
        w.zone (c);

        Writer::Zone d;
        d.name = "Third";
        d.group = 2; d.sample = 0;
        w.zone (d);
        return w;
    }

    struct Imported
    {
        // What readData returned. The preset is built even when this is false, from whatever was
        // read before the reader stopped.
        bool readOk = false;
        juce::ValueTree preset;
        OBImportDiagnostics diagnostics;
    };

    std::unique_ptr<Imported> import (const juce::MemoryBlock& bytes)
    {
        auto r = std::make_unique<Imported>();
        r->diagnostics.setEchoToStandardStreams (false);
        // The importer and the builder keep reporting into r->diagnostics, which lives on the heap
        // with the result and so outlives both of them.
        OBEXSImporter importer (&r->diagnostics);
        r->readOk = importer.readData (bytes.getData(), bytes.getSize());
        OBImportedPresetBuilder builder (&r->diagnostics);
        builder.buildFromEXS (importer.getZones(), importer.getGroups(), importer.getSamples());
        r->preset = builder.getPresetTree();
        return r;
    }

    // A preset without a groups node gives an invalid tree with no children, so callers see a
    // count of 0 and need no extra check.
    juce::ValueTree groupsOf (const juce::ValueTree& preset) { return preset.getChildWithName (ids::groups); }

    // Lists the properties in stored order, so a comparison pins their order and the absence of
    // extra ones as well as their values. Numbers appear as juce::var prints them, so true reads
    // as 1.
    juce::String attributes (const juce::ValueTree& node)
    {
        juce::StringArray parts;
        for (int i = 0; i < node.getNumProperties(); ++i)
            parts.add (node.getPropertyName (i).toString() + "=" + node[node.getPropertyName (i)].toString());
        return parts.joinIntoString (" ");
    }

    // Finds text within a single line, case-sensitively and on either stream. A phrase split over
    // two lines would not match.
    bool mentions (const OBImportDiagnostics& d, const juce::String& text)
    {
        for (const auto& line : d.getLines())
            if (line.text.contains (text))
                return true;
        return false;
    }
}

TEST (EXSImporter, BothByteOrdersGiveTheSamePreset)
{
    const auto little = import (makeInstrument (false).build());
    const auto big = import (makeInstrument (true).build());
    ASSERT_TRUE (little->readOk);
    ASSERT_TRUE (big->readOk);
    EXPECT_TRUE (little->preset.isEquivalentTo (big->preset));
    // The XML text also pins the attribute order and the printed form of each value, which is what
    // ends up in a saved preset.
    EXPECT_EQ (little->preset.createXml()->toString(), big->preset.createXml()->toString());

    const auto root = little->preset;
    ASSERT_EQ (root.getNumChildren(), 3);
    EXPECT_TRUE (root.getChild (0).hasType (ids::effects));
    EXPECT_TRUE (root.getChild (1).hasType (ids::ui));
    EXPECT_TRUE (root.getChild (2).hasType (ids::groups));
}

TEST (EXSImporter, MapsZonesGroupsAndSamples)
{
    const auto r = import (makeInstrument (true).build());
    const auto groups = groupsOf (r->preset);
    // Three groups from the file plus the one made for the zone without a group.
    ASSERT_EQ (groups.getNumChildren(), 4);

    // Every group's attack of 0.001 s lies on groups, where the panel's
    // Attack knob writes. The zones of no group come first, in a group of
    // their own.
    EXPECT_EQ (attributes (groups), "attack=0.001");
    EXPECT_EQ (attributes (groups.getChild (0)), "");
    // This zone leaves its tuning, pan, volume, frame range and loop alone, so none of them
    // appears, while the key and velocity ranges are written out in full.
    EXPECT_EQ (attributes (groups.getChild (0).getChild (0)),
               "path=Snare.aif name=Loose rootNote=60 loNote=0 hiNote=127 loVel=0 hiVel=127");

    // The length of 3 comes from the longest chain, not from this group's own place in it.
    EXPECT_EQ (attributes (groups.getChild (1)),
               "name=Hits A pan=10 volume=-3dB seqPosition=1 seqLength=3 seqMode=round_robin");
    // Tuning joins semitones and cents: -12 + -50/100 = -12.5. Stored ends lie one past the last
    // frame, so 1000 becomes 999. The crossfade is written in milliseconds and in frames, 48
    // frames to the millisecond, so 10 ms gives 480.
    EXPECT_EQ (attributes (groups.getChild (1).getChild (0)),
               "path=Kick Hard.wav name=Kick C1 rootNote=36 loNote=30 hiNote=40 loVel=20 hiVel=90 tuning=-12.5 "
               "pan=-20 volume=-6dB start=12 end=999 loopEnabled=1 loopStart=100 loopEnd=0 "
               "loopCrossfadeMilliseconds=10 loopCrossfade=480 loopCrossfadeMode=equal_power");

    EXPECT_EQ (attributes (groups.getChild (2)), "name=Hits B seqPosition=2 seqLength=3 seqMode=round_robin");
    // The velocities 50 to 60 are dropped for 0 to 127 because the zone's velocity range is off,
    // and the loop end 2000 becomes frame 1999.
    EXPECT_EQ (attributes (groups.getChild (2).getChild (0)),
               "path=Snare.aif name=Snare pitchKeyTrack=0 rootNote=60 loNote=0 hiNote=127 loVel=0 hiVel=127 "
               "volume=-4.5dB loopEnabled=1 loopStart=5 loopEnd=1999 loopCrossfadeMode=linear");

    EXPECT_EQ (groups.getChild (3)[ids::seqPosition], juce::var (3));
}

// A plug-in in a host that took a German locale writes the same preset:
// "-4.5dB", never "-4,5dB" (which reads back as -4 dB).
TEST (EXSImporter, ImportsTheSameUnderADecimalCommaLocale)
{
    // Must run before the locale changes below, or both sides would be written under the same
    // locale and the comparison would prove nothing.
    const auto inC = import (makeInstrument (true).build())->preset.createXml()->toString();
    OBScopedLocale german ("de_DE.UTF-8");
    // The locale may not be installed on the machine, in which case there is nothing to compare.
    if (! german.isActive())
        GTEST_SKIP() << german.missingMessage();
    EXPECT_EQ (import (makeInstrument (true).build())->preset.createXml()->toString(), inC);
}

TEST (EXSImporter, WorksOutRoundRobinChains)
{
    // predecessors[g] is the index of the group that group g follows. Positions count from 1, with
    // 0 for a group outside any chain, and length is the expected seqLength for the whole
    // instrument. In the last case group 1 leads to 7, which is missing, and then to 0: three
    // steps, so position 3, with no group at position 2.
    struct Case { std::vector<int> predecessors; std::vector<int> positions; int length; };
    const Case cases[] = {
        { { -1, 0, 1 },        { 1, 2, 3 },       3 },
        { { -1, 0, 0 },        { 1, 2, 2 },       2 },  // two chains share their first group
        { { -1, 0, 1, -1, 3 }, { 1, 2, 3, 1, 2 }, 3 },  // every chain gets the longest length
        { { -1, -1 },          { 0, 0 },          0 },  // no group follows another
        { { 1, 0 },            { 2, 1 },          2 },  // a cycle ends the walk
        { { 0 },               { 0 },             0 },  // a group following itself
        { { -1, 7 },           { 1, 3 },          3 },  // a predecessor with no group leads back to group 0
    };

    for (const auto& c : cases)
    {
        Writer w;
        w.sample ({ "a.wav", "" });
        for (size_t g = 0; g < c.predecessors.size(); ++g)
        {
            w.group ({ "G" + juce::String ((int) g), 0, 0, c.predecessors[g] });
            // Each group needs a zone, because the builder leaves out groups that hold no sample
            // and the length check below would then skip them.
            Writer::Zone z;
            z.group = (int) g;
            w.zone (z);
        }

        OBImportDiagnostics d;
        d.setEchoToStandardStreams (false);
        OBEXSImporter importer (&d);
        const auto bytes = w.build();
        ASSERT_TRUE (importer.readData (bytes.getData(), bytes.getSize()));

        std::vector<int> positions;
        for (const auto& g : importer.getGroups())
            positions.push_back (g.sequencePosition);
        EXPECT_EQ (positions, c.positions) << juce::String (c.predecessors.size());

        OBImportedPresetBuilder builder (&d);
        builder.buildFromEXS (importer.getZones(), importer.getGroups(), importer.getSamples());
        // A group carries the shared length exactly when it carries a position. In the third case
        // group 4 has position 2 but length 3, taken from the other chain.
        for (const auto& group : groupsOf (builder.getPresetTree()))
            EXPECT_EQ ((int) group.getProperty (ids::seqLength, 0), group.hasProperty (ids::seqPosition) ? c.length : 0);
    }
}

// Covers indices that point nowhere: one that can be met by adding groups, one too large for that,
// negative ones, and sample indices outside the list. Only the first still yields a sample.
TEST (EXSImporter, ZonesNamingMissingGroupsOrSamples)
{
    Writer w;
    for (int g = 0; g < 3; ++g)
        w.group ({ "G" + juce::String (g), 0, 0, -1 });
    w.sample ({ "a.wav", "" });

    Writer::Zone toMissing;   toMissing.group = 5;    w.zone (toMissing);
    Writer::Zone beyond;      beyond.group = 150;     w.zone (beyond);
    // Unlike -1, which means no group, -3 has no meaning, so the zone is left out and reported.
    Writer::Zone negative;    negative.group = -3;    w.zone (negative);
    // Groups 0 and 1 exist, but their only zones name missing samples, so both groups end up empty
    // and are not in the preset.
    Writer::Zone noSample;    noSample.group = 0;  noSample.sample = 4; noSample.name = "Lost"; w.zone (noSample);
    Writer::Zone minusSample; minusSample.group = 1; minusSample.sample = -1; w.zone (minusSample);

    const auto r = import (w.build());
    const auto groups = groupsOf (r->preset);

    // Groups 3 to 5 are added for the zone; only group 5 holds a sample.
    ASSERT_EQ (groups.getNumChildren(), 1);
    EXPECT_EQ (groups.getChild (0)[ids::name].toString(), "Couldn't find group index 5");
    EXPECT_EQ (groups.getChild (0).getNumChildren(), 1);

    // An exact match, so this must be the only line on the output stream; the messages checked
    // below go elsewhere.
    EXPECT_EQ (r->diagnostics.getText (OBImportDiagnostics::Stream::output),
               "This zone's group index is greater than 100. This converter may not support this file.\n");
    EXPECT_TRUE (mentions (r->diagnostics, "group index -3"));
    EXPECT_TRUE (mentions (r->diagnostics, "Zone 0 names the group index 5, but the instrument holds 3 groups"));
    EXPECT_TRUE (mentions (r->diagnostics, "Zone 3 ('Lost') names the sample index 4"));
    EXPECT_TRUE (mentions (r->diagnostics, "names the sample index -1"));
}

// A loop whose end is not after its start would hold the note on one frame.
TEST (EXSImporter, ALoopEndingAtOrBeforeItsStartIsLeftOut)
{
    Writer w;
    w.group ({ "G", 0, 0, -1 });
    w.sample ({ "a.wav", "" });
    // Pairs of start and stored end. The end drops by one before it is compared: 501 becomes 500,
    // which equals the start and is refused, while 502 becomes 501 and is the shortest loop kept
    // from 500. A stored 0 stays 0 and is exempt from the check.
    const std::pair<int, int> loops[] = { { 30000, 20000 }, { 500, 501 }, { 500, 502 }, { 100, 0 } };
    for (const auto& [start, end] : loops)
    {
        Writer::Zone zone;
        zone.group = 0;
        zone.loopOn = true; zone.loopStart = start; zone.loopEnd = end;
        w.zone (zone);
    }

    const auto r = import (w.build());
    const auto group = groupsOf (r->preset).getChild (0);
    ASSERT_EQ (group.getNumChildren(), 4);
    // A refused loop is written as switched off rather than simply omitted, but its start and end
    // are left out.
    EXPECT_EQ (group.getChild (0)[ids::loopEnabled].toString(), "0");
    EXPECT_FALSE (group.getChild (0).hasProperty (ids::loopStart));
    EXPECT_FALSE (group.getChild (1).hasProperty (ids::loopEnd));
    EXPECT_EQ (attributes (group.getChild (2)).fromFirstOccurrenceOf ("hiVel=127 ", false, false),
               "loopEnabled=1 loopStart=500 loopEnd=501 loopCrossfadeMode=linear");
    EXPECT_EQ (group.getChild (3)[ids::loopEnd].toString(), "0");
    EXPECT_TRUE (mentions (r->diagnostics, "Zone 0 has a loop that ends (frame 19999) at or before its start (frame 30000)"));
    EXPECT_TRUE (mentions (r->diagnostics, "Zone 1 has a loop that ends (frame 500) at or before its start (frame 500)"));
}

// Zones that no key or only one velocity can play, or whose play range
// holds nothing, keep what the file says and are each reported.
TEST (EXSImporter, UnplayableZonesAreReported)
{
    struct Case
    {
        const char* what;
        // Changes one aspect of an otherwise playable zone, so a message can be traced to that
        // change.
        std::function<void (Writer::Zone&)> set;
        const char* diagnostic;   // nullptr: none expected
    };
    // Keys are read as signed bytes, so 200 and 250 become 200 - 256 = -56 and 250 - 256 = -6.
    // Reversed velocities matter only while the range is on. Starting at 999 with a stored end of
    // 1000 leaves one frame, 999 to 999, which still counts as playable.
    const Case cases[] = {
        { "keys reversed", [] (Writer::Zone& z) { z.lowKey = 80; z.highKey = 40; }, "plays on no key: its keys run from 80 to 40" },
        { "keys beyond 127", [] (Writer::Zone& z) { z.lowKey = 200; z.highKey = 250; }, "plays on no key: its keys run from -56 to -6" },
        { "velocities reversed", [] (Writer::Zone& z) { z.velocityRangeOn = true; z.lowVelocity = 100; z.highVelocity = 20; },
          "has lovel above hivel (100 to 20); it plays only at velocity 100" },
        { "velocities reversed, range off", [] (Writer::Zone& z) { z.lowVelocity = 100; z.highVelocity = 20; }, nullptr },
        { "start after end", [] (Writer::Zone& z) { z.sampleStart = 3000; z.sampleEnd = 1000; },
          "starts (frame 3000) after it ends (frame 999); it plays nothing" },
        { "start at end", [] (Writer::Zone& z) { z.sampleStart = 999; z.sampleEnd = 1000; }, nullptr },
        { "a playable zone", [] (Writer::Zone& z) { z.lowKey = 40; z.highKey = 40; }, nullptr },
    };

    for (const auto& c : cases)
    {
        Writer w;
        w.sample ({ "a.wav", "" });
        Writer::Zone z;
        z.name = "Z";
        c.set (z);
        w.zone (z);

        const auto r = import (w.build());
        // Reporting a zone must not remove it: the sample stays in the preset in the unplayable
        // cases too.
        ASSERT_EQ (OBImportedPresetBuilder::countSamples (r->preset), 1) << c.what;
        // Without an expected message the diagnostics must be completely empty, so a false alarm
        // of a different kind fails as well.
        if (c.diagnostic != nullptr)
            EXPECT_TRUE (mentions (r->diagnostics, juce::String ("Zone 0 ('Z') ") + c.diagnostic)) << c.what;
        else
            EXPECT_TRUE (r->diagnostics.getLines().isEmpty()) << c.what << ": " << r->diagnostics.getText (OBImportDiagnostics::Stream::error);
    }

    // Kept as written.
    Writer w;
    w.sample ({ "a.wav", "" });
    Writer::Zone z;
    z.lowKey = 80; z.highKey = 40; z.sampleStart = 3000; z.sampleEnd = 1000;
    w.zone (z);
    const auto sample = groupsOf (import (w.build())->preset).getChild (0).getChild (0);
    EXPECT_EQ (attributes (sample), "path=a.wav name= rootNote=60 loNote=80 hiNote=40 loVel=0 hiVel=127 start=3000 end=999");
}

TEST (EXSImporter, ReadsTextFieldsAndValueForms)
{
    Writer w;
    // Fills the 64-byte name field to its last byte, so the reader must stop at the field's size
    // instead of looking for a terminator. The trailing space is trimmed from the result.
    const auto longName = juce::String::repeatedString ("n", 60) + "xyz ";   // 64 bytes, no zero
    // The same for the file name: all 256 bytes are used and all 256 must come back.
    w.sample ({ "short", juce::String::repeatedString ("f", 256) });
    w.sample ({ "Folder/../../up.wav", "" });
    // The smallest values at each edge: a stored end of 1 gives frame 0, a loop end of -5 is
    // raised to 0, and a crossfade of -1 leaves no attribute.
    Writer::Zone z;  z.name = longName; z.sampleEnd = 1; z.loopOn = true; z.loopEnd = -5; z.loopCrossfade = -1; w.zone (z);
    Writer::Zone z2; z2.sample = 1; z2.loopOn = true; z2.loopCrossfade = -7; w.zone (z2);
    // A zone chunk that stops inside the float volume keeps the byte.
    Writer::Zone z3; z3.dataSize = 125; z3.volumeByte = -2; z3.hasVolumeFloat = true; z3.volumeFloat = 3.0f; w.zone (z3);

    const auto r = import (w.build());
    ASSERT_TRUE (r->readOk);
    const auto samples = groupsOf (r->preset).getChild (0);
    ASSERT_EQ (samples.getNumChildren(), 3);

    EXPECT_EQ (samples.getChild (0)[ids::name].toString(), longName.trimEnd());
    EXPECT_EQ (samples.getChild (0)[ids::path].toString().length(), 256);
    EXPECT_EQ (samples.getChild (0)[ids::end], juce::var (0));
    EXPECT_EQ (samples.getChild (0)[ids::loopEnd], juce::var (0));
    EXPECT_FALSE (samples.getChild (0).hasProperty (ids::loopCrossfade));

    // A stored name with folders keeps only its last part.
    EXPECT_EQ (samples.getChild (1)[ids::path].toString(), "up.wav");
    EXPECT_TRUE (mentions (r->diagnostics, "holds a folder"));
    EXPECT_FALSE (samples.getChild (1).hasProperty (ids::loopCrossfade));
    EXPECT_TRUE (mentions (r->diagnostics, "negative loop crossfade (-7 ms)"));

    EXPECT_EQ (samples.getChild (2)[ids::volume].toString(), "-2dB");
}

// Zone and group names as their authors wrote them: well-formed UTF-8 reads
// as UTF-8, anything else one character a byte. Stored sample file names are
// left to the sample search.
TEST (EXSImporter, NamesReadAsUTF8WhenTheyAreUTF8)
{
    // The cast through uint8 keeps bytes from 0x80 up from turning negative where char is signed,
    // so 0xe9 becomes character 0xe9.
    const auto oneCharacterAByte = [] (const std::string& bytes)
    {
        juce::String text;
        for (const auto byte : bytes)
            text += juce::String::charToString ((juce::juce_wchar) (juce::uint8) byte);
        return text;
    };
    const auto utf8 = [] (const std::string& bytes) { return juce::String::fromUTF8 (bytes.data(), (int) bytes.size()); };

    // Both fill the 64-byte field. After 62 letters a two-byte character just fits; after 63 only
    // its first byte does, which makes the name invalid UTF-8.
    const auto n62 = std::string (62, 'n'), n63 = std::string (63, 'n');
    struct Case { std::string stored; juce::String expected; };
    // One bad byte decides for the whole name: in the fifth case the valid pair before the stray
    // byte is also read as two characters.
    const Case cases[] = {
        { "Kick C1",                    "Kick C1" },
        { "Caf\xc3\xa9",                utf8 ("Caf\xc3\xa9") },
        { "\xe2\x99\xaa Pad \xf0\x9f\x8e\xb9  ", utf8 ("\xe2\x99\xaa Pad \xf0\x9f\x8e\xb9") },
        { "Caf\xe9",                    oneCharacterAByte ("Caf\xe9") },               // ISO 8859-1
        { "Caf\xc3\xa9 \xe9",            oneCharacterAByte ("Caf\xc3\xa9 \xe9") },      // UTF-8 and a stray byte
        { "\xc0\xaf overlong",          oneCharacterAByte ("\xc0\xaf overlong") },
        { "\xed\xa0\x80 surrogate",     oneCharacterAByte ("\xed\xa0\x80 surrogate") },
        { n62 + "\xc3\xa9",              utf8 (n62 + "\xc3\xa9") },                     // the whole field, no zero
        { n63 + "\xc3",                  oneCharacterAByte (n63 + "\xc3") },            // a letter cut by the field's end
    };

    Writer w;
    w.sample ({ "a.wav", "" });
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& stored = cases[i].stored;
        ASSERT_LE (stored.size(), 64u);
        // Writes raw bytes over the name, which takes bytes 20 to 83 of a chunk in groups and
        // zones alike. The field is zeroed first so nothing of the placeholder remains after a
        // shorter name.
        const auto storeName = [&stored] (std::vector<juce::uint8>& chunk)
        {
            std::fill (chunk.begin() + 20, chunk.begin() + 84, (juce::uint8) 0);
            std::memcpy (chunk.data() + 20, stored.data(), stored.size());
        };

        w.group ({ "placeholder", 0, 0, -1 });
        // Must follow directly after the chunk is added, since it patches the last one in the
        // list.
        storeName (w.chunks.back());
        Writer::Zone z;
        z.group = (int) i;
        w.zone (z);
        storeName (w.chunks.back());
    }

    const auto r = import (w.build());
    ASSERT_TRUE (r->readOk);
    const auto groups = groupsOf (r->preset);
    ASSERT_EQ (groups.getNumChildren(), (int) std::size (cases));
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto group = groups.getChild ((int) i);
        EXPECT_EQ (group[ids::name].toString(), cases[i].expected) << i;
        EXPECT_EQ (group.getChild (0)[ids::name].toString(), cases[i].expected) << i;
    }
}

TEST (EXSImporter, DamagedFilesAreReportedAndSkipped)
{
    // ok means readData returned true, perhaps with chunks left out. Both others return false, but
    // only notEXS also marks the diagnostics as failed; after stopped, what was read so far is
    // kept.
    enum class Expect { ok, stopped, notEXS };

    struct Case
    {
        const char* what;
        // Edits the writer before the bytes are built, while cut edits the finished bytes. Either
        // may be null and is then skipped.
        std::function<void (Writer&)> damage;
        std::function<void (juce::MemoryBlock&)> cut;
        Expect expect;
        size_t zones, groups, samples;
        const char* diagnostic;
    };

    // Chunk 0 is the file header, so these become chunks 1 (group), 2 (sample) and 3 (zone), the
    // indices the cases use.
    auto good = [] (Writer& w)
    {
        w.group ({ "G", 0, 0, -1 });
        w.sample ({ "a.wav", "" });
        Writer::Zone z; z.group = 0; w.zone (z);
    };

    // The counts show how far reading got. A size of 0x7fffffff on the sample also loses the zone
    // behind it, as no next chunk can be found, while the group before it stays. chunkSizes
    // changes only the declared size, so the short group also cuts its chunk to the bare 84 bytes
    // to keep the zone and sample reachable.
    const Case cases[] = {
        { "wrong signature", nullptr, [] (juce::MemoryBlock& b) { b[16] = 'X'; }, Expect::notEXS, 0, 0, 0, "not an EXS instrument" },
        { "too short for a signature", nullptr, [] (juce::MemoryBlock& b) { b.setSize (18); }, Expect::notEXS, 0, 0, 0, "not an EXS instrument" },
        { "header only", nullptr, [] (juce::MemoryBlock& b) { b.setSize (84); }, Expect::ok, 0, 0, 0, nullptr },
        { "cut inside the zone", nullptr, [] (juce::MemoryBlock& b) { b.setSize (b.getSize() - 30); }, Expect::ok, 0, 1, 1, "the chunk is left out" },
        { "cut inside a header", nullptr, [] (juce::MemoryBlock& b) { b.setSize (b.getSize() - 150); }, Expect::ok, 0, 1, 1, "ends inside the chunk header" },
        { "negative size", [] (Writer& w) { w.chunkSizes[2] = -500; }, nullptr, Expect::stopped, 0, 1, 0, "negative size" },
        { "oversized size", [] (Writer& w) { w.chunkSizes[2] = 0x7fffffff; }, nullptr, Expect::ok, 0, 1, 0, "the chunk is left out" },
        { "short zone", [] (Writer& w) { w.chunkSizes[3] = 90; }, nullptr, Expect::stopped, 0, 1, 1, "fewer than a zone needs" },
        { "odd sample size", [] (Writer& w) { w.chunkSizes[2] = 300; }, nullptr, Expect::stopped, 0, 1, 0, "not a sample chunk's size" },
        { "short group", [] (Writer& w) { w.chunkSizes[1] = 0; w.chunks[1].resize (84); }, nullptr, Expect::ok, 1, 1, 1, "missing fields read as none" },
    };

    for (const auto& c : cases)
    {
        Writer w;
        good (w);
        if (c.damage) c.damage (w);
        auto bytes = w.build();
        if (c.cut) c.cut (bytes);

        OBImportDiagnostics d;
        d.setEchoToStandardStreams (false);
        OBEXSImporter importer (&d);
        const bool ok = importer.readData (bytes.getData(), bytes.getSize());

        EXPECT_EQ (ok, c.expect == Expect::ok) << c.what;
        EXPECT_EQ (d.hasFailed(), c.expect == Expect::notEXS) << c.what;
        EXPECT_EQ (importer.getZones().size(), c.zones) << c.what;
        EXPECT_EQ (importer.getGroups().size(), c.groups) << c.what;
        EXPECT_EQ (importer.getSamples().size(), c.samples) << c.what;
        if (c.diagnostic != nullptr)
            EXPECT_TRUE (mentions (d, c.diagnostic)) << c.what;
    }
}

TEST (EXSImporter, SizeFlagIsTakenOffEveryFlaggedSize)
{
    Writer w;
    // A new writer already holds the header chunk, so its size can be set at once. The stored
    // value is 32768 + 40 = 32808; unless the flag is taken off, the reader would look for the
    // next chunk far beyond the end.
    w.chunkSizes[0] = 0x8000 + 40;
    w.sample ({ "a.wav", "" });
    w.chunkSizes[1] = 0x8000 + 336;
    Writer::Zone z;
    w.zone (z);

    const auto r = import (w.build());
    EXPECT_TRUE (r->readOk);
    // Needs both the sample and the zone, so it fails if either flagged size before the zone is
    // misread.
    EXPECT_EQ (OBImportedPresetBuilder::countSamples (r->preset), 1);
}

// Mostly passes by finishing: results of reading are ignored, and whatever was read is still
// built, so the builder meets damaged values too.
TEST (EXSImporter, EveryPrefixAndMutationReadsSafely)
{
    const auto whole = makeInstrument (false).build();
    OBImportDiagnostics d;
    d.setEchoToStandardStreams (false);

    // Each prefix in a buffer of exactly its size, so that a read past the
    // end is caught by the address sanitiser.
    for (size_t length = 0; length <= whole.getSize(); ++length)
    {
        std::vector<juce::uint8> prefix (static_cast<const juce::uint8*> (whole.getData()),
                                         static_cast<const juce::uint8*> (whole.getData()) + length);
        OBEXSImporter importer (&d);
        importer.readData (prefix.data(), prefix.size());
        OBImportedPresetBuilder builder (&d);
        builder.buildFromEXS (importer.getZones(), importer.getGroups(), importer.getSamples());
    }

    // A fixed seed, so a failing round comes back on every run.
    juce::Random random (42);
    for (int round = 0; round < 300; ++round)
    {
        std::vector<juce::uint8> bytes (static_cast<const juce::uint8*> (whole.getData()),
                                        static_cast<const juce::uint8*> (whole.getData()) + whole.getSize());
        for (int flips = 0; flips < 8; ++flips)
            bytes[(size_t) random.nextInt ((int) bytes.size())] = (juce::uint8) random.nextInt (256);
        // Puts the signature back in case a change hit it, because otherwise the reader would
        // refuse the bytes at once and the round would test nothing further.
        std::memcpy (bytes.data() + 16, "TBOS", 4);

        OBEXSImporter importer (&d);
        importer.readData (bytes.data(), bytes.size());
        // A changed zone can name a huge group index, and missing groups are added up to the index
        // named, so the limit must hold here.
        EXPECT_LE (importer.getGroups().size(), OBEXSImporter::maxGroups);
        OBImportedPresetBuilder builder (&d);
        builder.buildFromEXS (importer.getZones(), importer.getGroups(), importer.getSamples());
    }
}

TEST (EXSImporter, MissingFilesAndFoldersAreNotRead)
{
    OBScratchFolder scratch;
    for (const auto& f : { scratch.file ("none.exs"), scratch.folder, juce::File() })
    {
        // New diagnostics for each file, so that a failure recorded for one cannot make the next
        // one pass.
        OBImportDiagnostics d;
        d.setEchoToStandardStreams (false);
        OBEXSImporter importer (&d);
        EXPECT_FALSE (importer.readFile (f));
        EXPECT_TRUE (d.hasFailed());
    }

    // This file exists and can be read, so the refusal must come from the signature: bytes 16 to
    // 19 of the text are "t at".
    const auto r = OBEXSImporter::convertFile (scratch.write ("text.exs", "not an instrument at all, just text"), false);
    EXPECT_FALSE (r.succeeded());
    EXPECT_TRUE (r.diagnostics.getFailureMessage().contains ("not an EXS instrument"));
}
