// Writes the seed inputs of every fuzz target: ob_fuzz_seeds FOLDER makes
// FOLDER/<target>/ with a few small, valid (and a few deliberately broken)
// files of each kind, written with the same generators the tests use, so
// the repository carries no binary inputs.
#include <JuceHeader.h>
#include <functional>
#include <limits>
#include "files/OBZipTestWriter.h"
#include "model/OBIdentifiers.h"
#include "resources/OBDefaultPresetTemplate.h"
#include "support/OBEXSTestWriter.h"
#include "support/OBTestSamples.h"

namespace
{
    // Root of the output tree. main sets it before it calls a seed function, and write() resolves
    // each target folder and file name against it.
    juce::File out;

    // The common end of every path through the helpers: text, blocks and dictionaries all arrive
    // here as raw bytes. The target's folder is made on demand, so a seed function needs no
    // set-up, and a name used twice within a target replaces the earlier file.
    void write (const juce::String& target, const juce::String& name, const void* data, size_t size)
    {
        auto f = out.getChildFile (target).getChildFile (name);
        f.getParentDirectory().createDirectory();
        f.replaceWithData (data, size);
    }

    void writeText (const juce::String& target, const juce::String& name, const juce::String& text)
    {
        // The byte count leaves out the string's terminator, so a text seed ends with its last
        // character and carries no stray zero byte.
        write (target, name, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    void writeBlock (const juce::String& target, const juce::String& name, const juce::MemoryBlock& block)
    {
        write (target, name, block.getData(), block.getSize());
    }

    // A libFuzzer dictionary: one quoted word a line.
    void writeDictionary (const juce::String& target, const juce::StringArray& words)
    {
        juce::String text;
        // Backslashes are doubled before quotes are escaped. In the other order the backslash put
        // in front of a quote would itself be doubled and the quote would end the word early. The
        // word =" is written as "=\"" with its outer quotes.
        for (const auto& w : words)
            text << "\"" << w.replace ("\\", "\\\\").replace ("\"", "\\\"") << "\"\n";
        // With an empty target the dictionary lands in the root folder as <target>.dict, beside
        // the target's folder and not in it, so the fuzzer does not read it as a seed and main
        // does not count it as one.
        writeText ({}, target + ".dict", text);
    }

    //==============================================================================
    const char* const fullPreset = R"(<Ombrellophone minVersion="1.0.0" _samplePath="" tuningA4="432">
  <groups volume="-3dB" globalTuning="0.5" pitchBendRange="2" attack="0.01" release="0.2">
    <group name="soft" loVel="0" hiVel="63" tags="layer-a" output="BUS_1">
      <sample path="a.wav" rootNote="60" loNote="0" hiNote="63" loopEnabled="true" loopStart="10" loopEnd="1900"/>
      <sample path="b.wav" rootNote="64" loNote="64" hiNote="127" tuning="0.2" volume="-6dB"/>
      <effects><effect type="filter" cutoff="1000"/></effects>
    </group>
    <group name="hard" loVel="64" hiVel="127" seqLength="2" seqPosition="1" seqMode="round_robin" silencedByTags="layer-a">
      <sample path="missing/c.wav" loNote="0" hiNote="127" trigger="release"/>
    </group>
  </groups>
  <tags><tag name="layer-a" polyphony="2"/></tags>
  <buses><bus name="BUS_1" output1Target="MAIN_OUTPUT" volume="-1dB"><effects><effect type="delay"/></effects></bus></buses>
  <effects><effect type="reverb" roomSize="0.7"/><effect type="gain" gain="-2"/><effect type="chorus"/></effects>
  <modulators>
    <lfo shape="square" frequency="3"><binding level="group" type="effect" parameter="FX_MIX"/></lfo>
    <envelope scope="voice" attack="0.01" decay="0.1" sustain="0.4"><binding level="group" type="amp" parameter="AMP_VOLUME"/></envelope>
    <midicc number="1"><binding level="instrument" parameter="PAN"/></midicc>
  </modulators>
  <midi>
    <cc number="7"><binding level="instrument" type="amp" parameter="AMP_VOLUME"/></cc>
    <note note="C1-C2" swallowNotes="1" eventType="note_on"><binding level="ui" parameter="VALUE"/></note>
    <velocity><binding level="group" parameter="AMP_VEL_TRACK"/></velocity>
  </midi>
  <noteSequences>
    <sequence name="arp" length="4" division="16" loopMode="loop"><note note="60" start="0" length="1" velocity="100"/><note note="64" start="1" length="1"/></sequence>
  </noteSequences>
  <ui width="812" height="375">
    <tab name="main">
      <labeled-knob minValue="0" maxValue="1" value="0.5"><binding level="instrument" parameter="GLOBAL_VOLUME"/></labeled-knob>
      <button value="0"><state><binding level="ui" parameter="VALUE"/></state></button>
      <menu minValue="0" maxValue="2"><option name="one"/><option name="two"/></menu>
      <xyPad><x><binding parameter="X_VALUE"/></x><y><binding parameter="Y_VALUE"/></y></xyPad>
      <label text="hello"/>
    </tab>
  </ui>
</Ombrellophone>
)";

    void presetSeeds()
    {
        writeText ("preset", "full.obpreset", fullPreset);
        writeText ("preset", "minimal.obpreset", "<Ombrellophone/>");
        writeText ("preset", "one-sample.obpreset",
                   R"(<Ombrellophone><groups><group><sample path="a.wav" loNote="0" hiNote="127"/></group></groups></Ombrellophone>)");
        // Put together from the template constants themselves, so the seed follows when they
        // change. The root element around them makes the two fragments one document.
        writeText ("preset", "template.obpreset", juce::String ("<Ombrellophone>")
                                                     + OBDefaultPresetTemplate::defaultEffectsTemplate
                                                     + OBDefaultPresetTemplate::defaultUiTemplate + "</Ombrellophone>");
        writeText ("preset", "wrong-root.obpreset", "<Other><groups/></Other>");
        // Three elements are opened and none is closed, so this is not well-formed XML, while
        // wrong-root.obpreset above is well-formed and differs only in its element names.
        writeText ("preset", "broken.obpreset", "<Ombrellophone><groups><group>");
        // Numbers past any double, spelled-out infinities, hexadecimal, commas.
        writeText ("preset", "huge-numbers.obpreset",
                   "<Ombrellophone _tuningA69Frequency=\"4.32e4294967298\" _velocityPreprocessorOutHigh=\"1e400\">"
                   "<groups globalTuning=\"6E3333333333\" globalPan=\"-inf\" volume=\"1e999dB\"><group groupPan=\"nan\">"
                   "<sample path=\"a.wav\" tuning=\"0x1A\" pan=\"1,5\" loNote=\"99999999999999999999\" end=\"-9223372036854775809\"/>"
                   "</group></groups><buses><bus volume=\"1e-99999\"/></buses></Ombrellophone>");

        // The whole vocabulary, as element and attribute names.
        juce::StringArray words { "<Ombrellophone>", "</", "/>", "=\"", "dB", "true", "false" };
        // Each identifier gives two words: the start of an element and the start of an attribute.
        // The leading space lets the attribute be inserted right after a tag name or another
        // attribute, and its open quote is escaped by writeDictionary(). An identifier added to
        // the list reaches the dictionary without a change here.
        for (const auto& id : OBIdentifiers::all())
        {
            words.add ("<" + id.toString());
            words.add (" " + id.toString() + "=\"");
        }
        writeDictionary ("preset", words);
    }

    //==============================================================================
    void sfzSeeds()
    {
        // The doubled backslashes are C++ escapes, so the file holds single ones as folder
        // separators. The second region's sample name has a space in it, so its value cannot
        // simply end at the first blank: it runs up to the next opcode, key=.
        writeText ("sfz", "layers.sfz",
                   "// a small instrument\n<global> amp_veltrack=50 ampeg_release=0.3\n"
                   "<group> group_label=Soft lovel=0 hivel=63 group=3 off_by=4\n"
                   "<region> sample=Samples\\Piano\\C4.wav lokey=60 hikey=62 pitch_keycenter=61 tune=-50 volume=-6\n"
                   "<region> sample=my sample.wav key=c#4 loop_mode=loop_continuous loop_start=100 loop_end=2000\n"
                   "<group> seq_length=2\n<region> seq_position=1 trigger=release sw_previous=c4 offset=10 end=900\n");
        // Exponents chosen around 32 bits: 4294967298 is 2^32 + 2, so a reader that kept only the
        // low 32 bits would take 4.32e4294967298 for 4.32e2, a harmless-looking 432. 3333333333 is
        // past the signed 32-bit range but within the unsigned one, and 1e400 is past the largest
        // double, about 1.8e308.
        writeText ("sfz", "huge-numbers.sfz", "<region> sample=a.wav amp_veltrack=6E3333333333 tune=4.32e4294967298 volume=-1e400 pan=inf\n");
        // Header shapes: a capital letter in the name, a header whose closing bracket never comes
        // before the line ends, and an opcode that follows its header without a space.
        writeText ("sfz", "headers.sfz", "<control> default_path=x/\n<Region> sample=a.wav\n<region sample=b.wav\n<curve>v000=0\n");
        // The outer levels change between the regions: a master header comes after a group that
        // has already set hikey, and a second global comes after both. The three regions therefore
        // each stand under a different set of inherited opcodes, and the order of the lines is
        // what makes the seed useful.
        writeText ("sfz", "levels.sfz", "<global> volume=-3\n<group> hikey=20\n<region> sample=a.wav\n<master> lokey=10\n"
                                        "<region> sample=/b.wav\n<global> ampeg_release=1\n<region> sample=c.wav\n");
        writeText ("sfz", "minimal.sfz", "<region> sample=a.wav");
        // Comment marks in awkward places: opcodes inside a comment, a comment that runs over a
        // line end, an opening mark behind a line comment, one between a header and its opcode,
        // one within a sample path, and a last one that is never closed.
        writeText ("sfz", "block-comments.sfz",
                   "/* lokey=1 */<region> sample=a.wav /* key=40\n hikey=2 */ key=50 // /* no\n<region>/*x=1*/sample=b/*.wav\n/* open");
        // Note names at the edges. Where c4 is key 60, C#-1 is key 1 and g9 is key 127, the
        // highest MIDI key, so g#9 would be 128, one past the end. h4 uses a letter outside a to
        // g, and ampeg_sustain=half gives a word where a number belongs.
        writeText ("sfz", "notes.sfz",
                   "<global> pitch_keycenter=eb4\n<region> sample=a.wav lokey=C#-1 hikey=g9 sw_previous=bb3 ampeg_sustain=50\n"
                   "<region> sample=b.wav key=h4 pitch_keycenter=g#9 ampeg_sustain=half\n");
        // Regions with nothing to play or a contradiction: a generator name in place of a file, a
        // region with no sample at all, and the same file named twice. The second region's own
        // loop_end of 100 meets the group's loop_start of 500, so with the inherited value its
        // loop ends before it starts.
        writeText ("sfz", "unplayable.sfz",
                   "<group> sample=*sine loop_start=500\n<region> key=60\n<region> sample=c.wav loop_end=100\n"
                   "<group>\n<region> lokey=1\n<region> sample=gone.wav\n<region> sample=gone.wav\n");
        {
            // A char array and not a juce::String, because a String made from this literal would
            // end at the zero byte and lose the second region. Both escapes are followed by
            // characters that cannot extend them, which has to stay so when the text is edited.
            const char nul[] = "<region> sample=a.wav\n\0<region> sample=\x1b[31mb.wav\n";
            // sizeof counts the embedded zero byte and also the terminator the compiler adds, so
            // the 1 taken off removes only the terminator.
            write ("sfz", "nul.sfz", nul, sizeof (nul) - 1);
        }

        writeDictionary ("sfz", { "<region>", "<group>", "<global>", "<control>", "<master>", "//", "/*", "*/", "sample=", "lokey=", "hikey=",
                                  "key=", "pitch_keycenter=", "lovel=", "hivel=", "loop_mode=", "loop_continuous",
                                  "one_shot", "loop_start=", "loop_end=", "tune=", "transpose=", "volume=", "pan=",
                                  "ampeg_attack=", "ampeg_decay=", "ampeg_sustain=", "ampeg_release=", "amp_veltrack=",
                                  "trigger=", "release", "seq_length=", "seq_position=", "group=", "off_by=",
                                  "off_mode=", "group_label=", "sw_previous=", "offset=", "end=", "c#4", "\\",
                                  "eb4", "Bb3", "c-1", "g9", "*sine", "*noise" });
    }

    //==============================================================================
    void exsSeeds()
    {
        {
            OBEXSTestWriter w;
            w.group ({ "Group A", 0, 0, -1 });
            w.group ({ "Group B", -6, 10, 0 });
            // One zone object serves for both zones. The second changes only the fields assigned
            // after the first w.zone() call, so it still has the loop of the first, from 10 to 50
            // with a crossfade of 5.
            OBEXSTestWriter::Zone z;
            z.name = "C4";
            z.group = 0;
            z.sample = 0;
            z.loopOn = true;
            z.loopStart = 10;
            z.loopEnd = 50;
            z.loopCrossfade = 5;
            w.zone (z);
            z.name = "D4";
            z.group = 1;
            z.sample = 1;
            z.hasVolumeFloat = true;
            z.volumeFloat = -3.0f;
            z.velocityRangeOn = true;
            z.lowVelocity = 64;
            w.zone (z);
            w.sample ({ "piano", "piano.wav" });
            w.sample ({ "strings", "strings.wav" });
            writeBlock ("exs", "little.exs", w.build());

            // The same writer is built a second time with only this flag changed, so the two seeds
            // describe one instrument and differ only by what the flag does. build() must
            // therefore leave the writer's contents as they were.
            w.bigEndian = true;
            writeBlock ("exs", "big.exs", w.build());
        }
        {
            // No group is added and the zone's group field keeps its default. The sample's second
            // field is left empty as well, unlike in the other seeds.
            OBEXSTestWriter w;
            OBEXSTestWriter::Zone z;
            z.sample = 0;
            w.zone (z);
            w.sample ({ "bass", {} });
            writeBlock ("exs", "no-group.exs", w.build());
        }
        {
            // Names as other systems write them: an old Mac path, UTF-8 bytes.
            OBEXSTestWriter w;
            OBEXSTestWriter::Zone z;
            // One zone for each of the two samples added below, so that both names are referred to
            // and not merely present in the file.
            for (int i = 0; i < 2; ++i)
            {
                z.sample = i;
                w.zone (z);
            }
            w.sample ({ "strings", "Macintosh HD:Samples:strings.wav" });
            // The name is given as explicit UTF-8 bytes, c3 a9 for the accented e. JUCE expects
            // plain ASCII from a bare char literal, so the CharPointer_UTF8 around it is needed.
            w.sample ({ "cafe", juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9.wav")) });
            writeBlock ("exs", "other-systems.exs", w.build());
        }
    }

    //==============================================================================
    void tuningSeeds()
    {
        // The first scale mixes cents (with a decimal point) and ratios, the second ends in a bare
        // whole number, and the third has CRLF line ends, a blank line and a byte order mark. That
        // mark is a literal of its own because a hex escape takes in every hex digit after it, and
        // the B of the next word is one.
        const juce::String scales[] = {
            "! meantone.scl\n!\nQuarter-comma meantone\n 12\n!\n 76.04900\n 193.15686\n 310.26471\n 5/4\n 503.42157\n"
            " 579.47057\n 696.57843\n 25/16\n 889.73529\n 1006.84314\n 1082.89214\n 2/1\n",
            "Pentatonic\n5\n9/8\n5/4\n3/2\n5/3\n2\n",
            "\xEF\xBB\xBF" "Bohlen-Pierce with a mark\r\n3\r\n\r\n 146.3\r\n 7/5\r\n 3/1\r\n",
        };
        // In a Scala keyboard mapping the first seven numbers are the map size, first and last
        // key, middle key, reference key, its frequency and the formal octave; one entry per key
        // of the pattern follows, x for an unmapped key. The second mapping has 12 entries of
        // which five are mapped, with a formal octave of 5, to suit the five-note scale. The third
        // has size 0 and so no entries.
        const juce::String mappings[] = {
            "! 12-key\n12\n0\n127\n60\n69\n440.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n",
            "! white keys only\n12\n21\n108\n60\n69\n432.0\n5\n0\nx\n1\nx\n2\n3\nx\n4\nx\nx\nx\nx\n",
            "0\n0\n127\n60\n69\n440\n0\n",
        };
        // The counter runs on through both loops: three scales by three mappings give pair-0 to
        // pair-8, and the eight shapes below go on from there as shape-9 to shape-16.
        int n = 0;
        for (const auto& scl : scales)
            for (const auto& kbm : mappings)
            {
                juce::MemoryOutputStream s;
                s << scl;
                // One input carries both texts. This zero byte marks where the scale ends and the
                // mapping begins; the stream operators write no terminator of their own, so
                // without it the two would run together.
                s.writeByte (0);
                s << kbm;
                writeBlock ("tuning", "pair-" + juce::String (n++), s.getMemoryBlock());
            }
        // The first scale again with neither the zero byte nor a mapping after it, the case of an
        // input that cannot be split in two.
        writeText ("tuning", "scale-only", scales[0]);

        // Mapping shapes whose size differs from the scale or the formal
        // octave, and files at the edges of what is refused.
        const std::pair<const char*, const char*> shapes[] = {
            { "four\n4\n5/4\n3/2\n7/4\n2/1\n", "12\n0\n127\n60\n69\n440.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n" },
            { "12-tone\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n2/1\n",
              "8\n0\n127\n60\n69\n440.0\n12\n0\n2\n4\n5\n7\n9\n11\n12\n" },
            { "whole\n6\n200.0\n400.0\n600.0\n800.0\n1000.0\n2/1\n", "6\n0\n127\n60\n57\n220.0\n12\n0\n2\n4\n6\n8\n10\n" },
            { "fifths\n2\n3/2\n2/1\n3/1\n\ntrailing remark\n", "3\n0\n127\n60\n60\n261.625565\n3\n0\n14\nx\n\n\n" },
            { "flat\n1\n0.0\n", "3\n0\n127\n60\n60\n440\n12\n0\n\n7\n" },
            { "d\n1\n2/1\n", "0\n0\n127\n60\n69\n0.0000000000000000000000000001\n0\n" },
            { "d\n1\n2/1\n", "0\n0\n127\n60\n69\n20000.0\n0\n" },
            // Audible only on a mapping that retunes a few keys.
            { "wide\n1\n100000.0\n", "1\n60\n70\n60\n60\n261.6\n1\n0\n" },
        };
        for (const auto& [scl, kbm] : shapes)
        {
            juce::MemoryOutputStream s;
            s << scl;
            s.writeByte (0);
            s << kbm;
            writeBlock ("tuning", "shape-" + juce::String (n++), s.getMemoryBlock());
        }
    }

    //==============================================================================
    void archiveSeeds()
    {
        // One temporary file shared by every add() below, because the zip writer writes to a file
        // while a seed is written from memory. It is deleted at the end of the function.
        const auto scratch = juce::File::createTempFile ("zip");
        // Writes the archive to the scratch file, reads all of it back and stores it as a seed.
        // The scratch file is used again each time, so writeTo() has to leave nothing of the
        // previous archive behind.
        auto add = [&] (const juce::String& name, const OBZipTestWriter& w)
        {
            w.writeTo (scratch);
            juce::MemoryBlock bytes;
            scratch.loadFileAsData (bytes);
            writeBlock ("archive", name, bytes);
        };

        const juce::String info = R"(<OmbrellophoneLibraryInfo name="Fuzz" productId="p1" coverArt="" version="1.0.0"/>)";
        const juce::String preset = R"(<Ombrellophone><groups><group><sample path="s.wav"/></group></groups></Ombrellophone>)";

        add ("one-top-folder.zip", OBZipTestWriter().folder ("Lib").file ("Lib/OBLibraryInfo.xml", info)
                                       .file ("Lib/Piano.obpreset", preset).file ("Lib/Samples/s.wav", "RIFF"));
        // Two presets at the top level with no folder around them, next to the litter macOS adds.
        // The entry under __MACOSX has the ending of a preset but holds a single letter, so the
        // ending alone does not tell a preset.
        add ("flat.zip", OBZipTestWriter().file ("A.obpreset", preset).file ("B.obpreset", preset)
                             .file ("__MACOSX/._A.obpreset", "x").file (".DS_Store", "x"));
        // Names that lead out of the folder an archive is unpacked into: a parent step, an
        // absolute path, a drive letter with a backslash, and a/../../b.txt, which goes down one
        // level and up two and so ends one above the start. The last entry is an ordinary preset.
        add ("hostile-names.zip", OBZipTestWriter().file ("../escape.txt", "x").file ("/tmp/ob-fuzz-absolute.txt", "x")
                                      .file ("C:\\evil.txt", "x").file ("a/../../b.txt", "x").file ("ok.obpreset", preset));
        // The order of the entries matters: the link comes first, so unpacking them in turn and
        // following it would put x.txt into the folder the link points at, although the name
        // Lib/out/x.txt looks harmless by itself.
        add ("link.zip", OBZipTestWriter().link ("Lib/out", "/etc").file ("Lib/out/x.txt", "x").file ("Lib/p.obpreset", preset));

        {
            OBZipTestWriter::Entry lying { "Lib/big.wav", juce::MemoryBlock ("abc", 3) };
            // The entry holds 3 bytes and declares 100.
            lying.declaredSize = 100;
            add ("size-mismatch.zip", OBZipTestWriter().add (lying).file ("Lib/p.obpreset", preset));
        }

        {
            // An entry that claims far more than its packed bytes (a bomb
            // by its header, refused before anything is written).
            OBZipTestWriter::Entry bomb { "Lib/zeros.wav", juce::MemoryBlock (64, true) };
            bomb.method = 8;
            // 1500 << 20 is 1572864000 bytes, declared for an entry made from a 64-byte block. The
            // figure stays below 4294967295, so an ordinary 32-bit size field can still hold it,
            // unlike the one in the next archive.
            bomb.declaredSize = (juce::int64) 1500 << 20;
            add ("bomb-declared.zip", OBZipTestWriter().file ("Lib/p.obpreset", preset).add (bomb));
        }

        {
            // A zip64 record: an entry that says it holds 5 GiB.
            OBZipTestWriter::Entry huge { "Lib/huge.wav", juce::MemoryBlock (64, true) };
            // 5 << 30 is 5368709120, more than a 32-bit size field can hold. The cast has to come
            // before the shift, since the product would overflow an int.
            huge.declaredSize = (juce::int64) 5 << 30;
            add ("zip64-declared.zip", OBZipTestWriter().file ("Lib/p.obpreset", preset).add (huge));
        }

        // A deflated archive from the framework's own builder.
        juce::ZipFile::Builder builder;
        // The builder takes ownership of the stream and reads it only in writeToStream(). The
        // stream keeps its own copy of the text (the true). The fixed time, in place of the
        // current one, keeps the archive from changing with each run.
        builder.addEntry (new juce::MemoryInputStream (preset.toRawUTF8(), preset.getNumBytesAsUTF8(), true), 9,
                          "Deflated/Preset.obpreset", juce::Time (2020, 1, 1, 0, 0));
        builder.addEntry (new juce::MemoryInputStream (info.toRawUTF8(), info.getNumBytesAsUTF8(), true), 6,
                          "Deflated/OBLibraryInfo.xml", juce::Time (2020, 1, 1, 0, 0));
        juce::MemoryOutputStream zipped;
        builder.writeToStream (zipped, nullptr);
        writeBlock ("archive", "deflated.zip", zipped.getMemoryBlock());

        scratch.deleteFile();
    }

    //==============================================================================
    void midiSeeds()
    {
        // The same music is written as a format 0 and a format 1 file, each with a variant whose
        // header is altered afterwards.
        for (int format : { 0, 1 })
        {
            juce::MidiFile file;
            file.setTicksPerQuarterNote (480);
            juce::MidiMessageSequence meta, notes;
            meta.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
            meta.addEvent (juce::MidiMessage::timeSignatureMetaEvent (3, 4), 0);
            meta.addEvent (juce::MidiMessage::textMetaEvent (3, "Track"), 0);
            // Eight rising notes, 240 ticks apart at 480 ticks a quarter note, so eighth notes.
            // Each is held for 200 ticks, which leaves a gap of 40 before the next, and the
            // velocities climb from 40 to 110.
            for (int i = 0; i < 8; ++i)
            {
                notes.addEvent (juce::MidiMessage::noteOn (1, 60 + i, (juce::uint8) (40 + 10 * i)), i * 240);
                notes.addEvent (juce::MidiMessage::noteOff (1, 60 + i), i * 240 + 200);
            }
            // These two events are added last but belong near the start: addEvent() sorts by time,
            // so they end up between the first note's on at 0 and its off at 200.
            notes.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 100);
            notes.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 120);
            notes.addEvent (juce::MidiMessage::noteOn (2, 40, (juce::uint8) 90), 2000);   // never released
            notes.updateMatchedPairs();
            // A format 0 file has a single track, so the notes are merged into the meta events.
            // The merged events are copies without their note-on and note-off links, hence the
            // second updateMatchedPairs(). Format 1 keeps the tempo and the notes in two tracks.
            if (format == 0)
            {
                meta.addSequence (notes, 0);
                meta.updateMatchedPairs();
                file.addTrack (meta);
            }
            else
            {
                file.addTrack (meta);
                file.addTrack (notes);
            }
            juce::MemoryOutputStream s;
            file.writeTo (s, format);
            writeBlock ("midifile", "format" + juce::String (format) + ".mid", s.getMemoryBlock());

            // The same with a time word of 0 ticks a quarter note.
            auto zeroTicks = s.getMemoryBlock();
            // The time word is the last field of the MIDI header: 4 bytes of tag, 4 of length, 2
            // of format and 2 of track count come before it, which puts it at bytes 12 and 13.
            zeroTicks[12] = 0;
            zeroTicks[13] = 0;
            writeBlock ("midifile", "zero-ticks" + juce::String (format) + ".mid", zeroTicks);
        }

        juce::MidiFile smpte;
        // 25 frames a second with 40 parts each make 1000 ticks a second, so the times below are
        // milliseconds: the note starts at 10 ms and lasts 40 ms. No tempo event is needed, as
        // this time format does not depend on one.
        smpte.setSmpteTimeFormat (25, 40);
        juce::MidiMessageSequence seq;
        seq.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 10);
        seq.addEvent (juce::MidiMessage::noteOff (1, 72), 50);
        smpte.addTrack (seq);
        juce::MemoryOutputStream s;
        smpte.writeTo (s, 1);
        writeBlock ("midifile", "smpte.mid", s.getMemoryBlock());
    }

    //==============================================================================
    // Sample files: a first byte that picks the file's ending (0 .wav, 1 .aif,
    // 2 .flac), then the file, written by the framework's writers.
    void sampleFileSeeds()
    {
        using namespace OBTestSamples;
        const auto scratch = juce::File::createTempFile ("sample");

        auto add = [&] (const juce::String& name, Format format, const Spec& spec,
                        std::function<float (int, int)> signal = rampSignal,
                        std::function<void (juce::MemoryBlock&)> mangle = nullptr)
        {
            // This is the write() of OBTestSamples, picked by its File argument; writeBlock()
            // below ends in the write() at the top of this file.
            write (scratch, format, spec, std::move (signal));
            juce::MemoryBlock bytes;
            scratch.loadFileAsData (bytes);
            // The change is made to the finished file before the ending byte goes in front, so
            // offsets in a mangle function count from the file's own start. cut-short.wav uses it
            // to drop the last 120 bytes, which needs a file longer than that.
            if (mangle != nullptr)
                mangle (bytes);
            // Any format other than WAV and AIFF gets 2, so a further format would need a number
            // of its own here. The seed of pcm16.wav thus starts with 0 and then the file's own
            // RIFF.
            const char ending = format == Format::wav ? 0 : format == Format::aiff ? 1 : 2;
            juce::MemoryBlock seed (&ending, 1);
            seed.append (bytes.getData(), bytes.getSize());
            writeBlock ("sample_file", name, seed);
        };

        add ("pcm16.wav", Format::wav, { 1, 44100.0, 200, -1, -1, 16 });
        add ("float-loop.wav", Format::wav, { 2, 48000.0, 64, 8, 55, 32 });
        add ("loop.aif", Format::aiff, { 1, 22050.0, 200, 20, 179, 16 });
        add ("stereo24.aif", Format::aiff, { 2, 96000.0, 60, -1, -1, 24 });
        add ("small.flac", Format::flac, { 1, 44100.0, 600, -1, -1, 16 });
        add ("stereo24.flac", Format::flac, { 2, 48000.0, 300, -1, -1, 24 });

        // Floats that are no sound: NaN, infinity, far past full scale.
        add ("bad-floats.wav", Format::wav, { 1, 44100.0, 16, -1, -1, 32 }, [] (int, int i)
        {
            // The frame number picks the value, so the four repeat in turn. They survive only in a
            // format that stores floats: integer samples have no NaN or infinity.
            const float odd[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e30f, -0.5f };
            return odd[i % 4];
        });

        // A header that claims more data than the file holds.
        add ("cut-short.wav", Format::wav, { 1, 44100.0, 100, -1, -1, 16 }, rampSignal,
             [] (juce::MemoryBlock& bytes) { bytes.setSize (bytes.getSize() - 120); });

        scratch.deleteFile();

        // Chunk names are four characters long, so the trailing space in "fmt " and "cue " belongs
        // to the name.
        writeDictionary ("sample_file", { "RIFF", "RF64", "BW64", "WAVE", "fmt ", "data", "fact", "smpl", "inst", "cue ",
                                          "bext", "LIST", "INFO", "ds64", "FORM", "AIFF", "AIFC", "COMM", "SSND", "MARK",
                                          "INST", "NONE", "sowt", "fl32", "FL32", "fLaC" });
    }

    // Store answers: handler, status and header bytes, then the body.
    void storeReplySeeds()
    {
        const std::pair<const char*, const char*> seeds[] = {
            { "token.bin",       "\x00\x00\x00{\"access_token\":\"abc\",\"expires_in\":3600}" },
            { "token-error.bin", "\x00\x00\x00{\"error\":\"Unauthorized\"}" },
            { "catalog.bin",     "\x01\x00\x01[{\"id\":101,\"title\":\"Rain Piano\",\"price\":\"$0.00\",\"purchased\":false,"
                                 "\"thumbnail\":\"https://127.0.0.1:1/store/covers/101.png\",\"release_date\":1700000000,"
                                 "\"version\":\"1.2.0\",\"for_patrons_only\":false},{\"id\":\"102\",\"price\":\"12.99\"}]" },
            { "catalog-empty.bin", "\x01\x00\x02[]" },
            { "catalog-exponent.bin", "\x01\x00\x01[{\"id\":1e10000000000,\"price\":\"1.5e-99999999999\"}]" },
            { "purchases.bin",   "\x02\x00\x01{\"is_patron\":true,\"purchases\":[\"101\",7]}" },
            { "purchases-bad.bin", "\x02\x03\x00{\"message\":\"down\"}" },
            { "download.bin",    "\x03\x00\x00{\"url\":\"https://127.0.0.1:1/store/downloads/..%2F..%2Fx.zip?k=1\",\"sha256\":\"00\"}" },
            { "download-none.bin", "\x03\x00\x00{\"url\":\"\"}" },
        };
        for (auto& [name, text] : seeds)
        {
            // The body is read from the fourth byte on, because the three bytes before it may be
            // zero and would end the string at once. Each text in the table therefore needs all
            // three leading bytes, and its body may hold no zero byte.
            const juce::String body (text + 3);
            juce::MemoryOutputStream s;
            // Exactly three raw bytes, zeros included. For purchases-bad.bin these are 2, 3 and 0,
            // with the JSON text straight after them.
            s.write (text, 3);
            s << body;
            writeBlock ("store_reply", name, s.getMemoryBlock());
        }
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf (stderr, "usage: ob_fuzz_seeds FOLDER\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    // A relative FOLDER is taken from the current directory, and an absolute one is used as it is.
    out = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    // Everything already in FOLDER is deleted, so seeds that are no longer generated do not
    // linger. The argument must therefore name a folder that holds nothing else worth keeping.
    out.deleteRecursively();

    // These calls can run in any order, since each writes under target names of its own, but all
    // of them need the folder set above.
    presetSeeds();
    sfzSeeds();
    exsSeeds();
    tuningSeeds();
    archiveSeeds();
    midiSeeds();
    storeReplySeeds();
    sampleFileSeeds();

    // Looks only at the folders directly below the root, so the dictionaries, which are plain
    // files there, do not appear in the list.
    for (const auto& target : out.findChildFiles (juce::File::findDirectories, false, "*"))
        printf ("%s: %d seeds\n", target.getFileName().toRawUTF8(),
                target.getNumberOfChildFiles (juce::File::findFiles));
    return 0;
}
