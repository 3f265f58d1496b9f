/*
 * Checks the conversion of whole SFZ files on disk: which files are refused and with what message,
 * how their bytes become text, and what is reported about samples, directives and oversized input.
 * Each test owns a scratch folder, writes its input there, runs it through convert() and compares
 * the preset tree, sample count and diagnostics that come back. The folder lives only as long as
 * its Folder object, so the conversions run while that object is in scope. The named pipe and the
 * device path tie the tests to a POSIX system.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>
#include "files/OBFileNameCase.h"
#include "files/OBSFZImporter.h"
#include "model/OBIdentifiers.h"

#include <sys/stat.h>

namespace
{
    // A scratch folder of SFZ files written by the test itself.
    struct Folder
    {
        Folder() { dir.createDirectory(); }
        // Also runs when a failed ASSERT returns early from the test, so no scratch folder stays
        // behind.
        ~Folder() { dir.deleteRecursively(); }

        // Writes UTF-8 without a byte-order mark and with "\n" line ends on any platform. Text
        // that needs exact bytes goes through writeBytes instead.
        juce::File write (const juce::String& name, const juce::String& text) const
        {
            auto f = dir.getChildFile (name);
            f.replaceWithText (text, false, false, "\n");
            return f;
        }

        juce::File writeBytes (const juce::String& name, const void* data, size_t size) const
        {
            auto f = dir.getChildFile (name);
            f.replaceWithData (data, size);
            return f;
        }

        // Reading it would wait for a writer forever.
        juce::File makeFifo (const juce::String& name) const
        {
            auto f = dir.getChildFile (name);
            // EXPECT rather than ASSERT, because ASSERT returns without a value and so can't be
            // used in a function that returns a File.
            EXPECT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0);
            return f;
        }

        // Set before the constructor's body runs, which then creates it. The name is one not yet
        // in use, so a leftover folder from another run is neither reused nor deleted.
        juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getNonexistentChildFile ("sfz", "", false);
    };

    OBImportResult convert (const juce::File& f) { return OBSFZImporter::convertFile (f, false); }

    // Goes from the groups element to its first group and that group's first child. A missing
    // level gives an invalid tree with empty properties, so a failed conversion shows up as a
    // failed comparison, not a crash.
    juce::ValueTree firstSample (const OBImportResult& r)
    {
        return r.preset.getChildWithName (OBIdentifiers::groups).getChild (0).getChild (0);
    }
}

TEST (SFZConvertFile, GivesThePresetWithItsFolderAndName)
{
    Folder folder;
    const auto f = folder.write ("Soft Piano.sfz", "<region> sample=Samples\\C4.wav key=60\n");
    const auto r = convert (f);
    ASSERT_TRUE (r.succeeded());
    // The sample counts although Samples\C4.wav was never written: a missing sample is no reason
    // to fail the conversion.
    EXPECT_EQ (r.numSamples, 1);
    EXPECT_EQ (r.sampleFolder, folder.dir);
    EXPECT_EQ (r.getPresetName(), "Soft Piano");
    EXPECT_EQ (firstSample (r)[OBIdentifiers::path].toString(), "Samples\\C4.wav");

    auto xml = r.createXml();
    // Stops the test here on null, since the next line dereferences the pointer.
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Ombrellophone"));
}

TEST (SFZConvertFile, ReadsUTF16AndWindows1252Text)
{
    Folder folder;

    // UTF-16 little endian with its byte-order mark.
    juce::MemoryOutputStream utf16;
    utf16.writeByte ((char) 0xff);
    utf16.writeByte ((char) 0xfe);
    const juce::String text (juce::CharPointer_UTF8 ("<region> sample=caf\xc3\xa9.wav"));
    // Each character is written as one 16-bit unit, which holds only because all of them lie below
    // U+10000. writeShort is little endian, matching the mark written above.
    for (auto p = text.toUTF16(); ! p.isEmpty();)
        utf16.writeShort ((short) p.getAndAdvance());
    const auto a = convert (folder.writeBytes ("a.sfz", utf16.getData(), utf16.getDataSize()));
    ASSERT_TRUE (a.succeeded());
    EXPECT_EQ (firstSample (a)[OBIdentifiers::path].toString(), juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9.wav")));

    // A byte that is not UTF-8 makes the file read one character a byte.
    const char latin[] = "<region> sample=caf\xe9.wav";
    // 0xe9 would open a three-byte UTF-8 sequence, but a full stop follows it, so the text is not
    // valid UTF-8. Read one byte a character it is U+00E9, the same letter as in the UTF-16 file.
    // The "- 1" leaves out the literal's closing NUL.
    const auto b = convert (folder.writeBytes ("b.sfz", latin, sizeof (latin) - 1));
    ASSERT_TRUE (b.succeeded());
    EXPECT_EQ (firstSample (b)[OBIdentifiers::path].toString(), juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9.wav")));
}

TEST (SFZConvertFile, RefusesFilesWithoutAnInstrument)
{
    Folder folder;
    struct Bad { const char* what; juce::File file; const char* message; };
    // The pipe and the device must be refused by their kind before any read: the pipe would block,
    // and /dev/zero never reaches an end.
    const Bad bad[] = {
        { "missing", folder.dir.getChildFile ("none.sfz"), "does not exist" },
        { "a folder", folder.dir, "it is a folder, not a file" },
        { "a named pipe", folder.makeFifo ("pipe.sfz"), "it is a named pipe, not a file" },
        { "a device", juce::File ("/dev/zero"), "it is a device, not a file" },
        { "empty", folder.write ("empty.sfz", ""), "is empty" },
        { "only white space", folder.write ("blank.sfz", " \n\n  "), "holds no text" },
        { "no region", folder.write ("controls.sfz", "<control> default_path=x\n// nothing\n"), "holds no region" },
    };

    for (const auto& b : bad)
    {
        SCOPED_TRACE (b.what);
        const auto r = convert (b.file);
        EXPECT_FALSE (r.succeeded());
        EXPECT_TRUE (r.diagnostics.getFailureMessage().contains (b.message)) << r.diagnostics.getFailureMessage();
        // The failure message must also reach the error stream, not just the getter.
        EXPECT_TRUE (r.diagnostics.getText (OBImportDiagnostics::Stream::error).contains (b.message));
    }
}

TEST (SFZConvertFile, RefusesAFileAboveTheSizeLimit)
{
    Folder folder;
    // One byte above the limit, the smallest size that must be refused.
    juce::MemoryBlock big ((size_t) OBSFZImporter::maxFileBytes + 1, true);
    const auto r = convert (folder.writeBytes ("big.sfz", big.getData(), big.getSize()));
    EXPECT_FALSE (r.succeeded());
    EXPECT_FALSE (r.preset.isValid());
    EXPECT_TRUE (r.diagnostics.getFailureMessage().contains ("too large"));
}

TEST (SFZConvertFile, IncludesAreReportedNotFollowed)
{
    Folder folder;
    // The samples exist, if empty, so no missing-sample warning joins the directive warnings; the
    // exact comparison for self.sfz depends on it.
    for (auto* sample : { "a.wav", "b.wav", "s.wav" })
        folder.write (sample, "");
    folder.write ("b.sfz", "#include \"a.sfz\"\n<region> sample=b.wav\n");
    const auto self = folder.write ("self.sfz", "#include \"self.sfz\"\n<region> sample=s.wav\n");
    // a.sfz and b.sfz include each other. Had the include been followed, b.wav would add to the
    // count, so numSamples == 1 proves it was not. The indented #include is still recognised, and
    // is quoted without its indent.
    const auto loop = folder.write ("a.sfz", "  #include \"b.sfz\"\n#define $KEY 60\n<region> sample=a.wav\n");

    const auto s = convert (self);
    ASSERT_TRUE (s.succeeded());
    EXPECT_EQ (s.numSamples, 1);
    EXPECT_EQ (s.diagnostics.getText (OBImportDiagnostics::Stream::error),
               "WARNING: The directive '#include \"self.sfz\"' is unsupported by SFZ2OB and is not expanded.\n");

    const auto l = convert (loop);
    ASSERT_TRUE (l.succeeded());
    EXPECT_EQ (l.numSamples, 1);
    const auto errors = l.diagnostics.getText (OBImportDiagnostics::Stream::error);
    EXPECT_TRUE (errors.contains ("'#include \"b.sfz\"'"));
    EXPECT_TRUE (errors.contains ("'#define $KEY 60'"));
}

TEST (SFZConvertFile, HostileTextEndsWithDiagnostics)
{
    Folder folder;

    // Far more headers and opcodes than any instrument holds.
    const auto regions = convert (folder.write ("regions.sfz", juce::String::repeatedString ("<region>sample=a.wav\n", OBSFZImporter::maxNodes + 10)));
    EXPECT_EQ (regions.numSamples, OBSFZImporter::maxNodes - 1); // one node is the group
    EXPECT_TRUE (regions.diagnostics.getText (OBImportDiagnostics::Stream::error).contains ("the rest are ignored"));

    juce::MemoryOutputStream manyHeaders;
    // The number makes each odd header text different, so the reports can't be merged as repeats
    // of one header.
    for (int i = 0; i < 50000; ++i)
        manyHeaders << "<master><<<<" << i << ">>>\n";
    manyHeaders << "<region> sample=a.wav";
    const auto headers = convert (folder.write ("headers.sfz", manyHeaders.toString()));
    EXPECT_TRUE (headers.succeeded());
    // The list stops at maxLines and the rest are only counted, while the region after all the
    // headers is still converted.
    EXPECT_EQ (headers.diagnostics.getLines().size(), OBImportDiagnostics::maxLines);
    EXPECT_GT (headers.diagnostics.getNumSuppressedLines(), 0);

    juce::MemoryOutputStream manyOpcodes;
    manyOpcodes << "<region> ";
    for (int i = 0; i < 200000; ++i)
        manyOpcodes << "x" << i << "=1 ";
    manyOpcodes << "sample=late.wav";
    const auto opcodes = convert (folder.write ("opcodes.sfz", manyOpcodes.toString()));
    EXPECT_TRUE (opcodes.diagnostics.getText (OBImportDiagnostics::Stream::error).contains ("Further unsupported opcodes are not named."));
    // Only the naming of unknown opcodes stops: the sample opcode after 200,000 of them is still
    // read.
    EXPECT_EQ (opcodes.preset.getChildWithName (OBIdentifiers::groups).getChild (0).getChild (0)[OBIdentifiers::path].toString(),
               "late.wav");

    // A header with no end on one long line, and a long line of "=" signs.
    const auto runaway = convert (folder.write ("runaway.sfz", "<" + juce::String::repeatedString ("a", 1000000)
                                                                + "\n" + juce::String::repeatedString ("=", 1000000)));
    EXPECT_FALSE (runaway.succeeded());
    // The header alone has a million characters, so a message that quoted it whole would break
    // this bound.
    EXPECT_LT (runaway.diagnostics.getText (OBImportDiagnostics::Stream::error).length(), 2000);
}

TEST (SFZConvertFile, BinaryJunkGivesNoCrash)
{
    Folder folder;
    // The fixed seed gives the same 40 blocks on each run, so a failure can be repeated.
    juce::Random random (1234);
    // Pieces of SFZ syntax, plus the UTF-16 mark bytes and a UTF-8 lead byte, which get further
    // into the parser than plain noise does.
    const char alphabet[] = "<>=/ \t\r\n#abcgionrez0123456789\xff\xfe\xc3";

    for (int round = 0; round < 40; ++round)
    {
        juce::MemoryBlock junk (4096);
        auto* bytes = static_cast<unsigned char*> (junk.getData());
        // Even rounds use arbitrary bytes, odd rounds the alphabet. The "- 1" keeps the literal's
        // closing NUL from being drawn.
        for (size_t i = 0; i < junk.getSize(); ++i)
            bytes[i] = round % 2 == 0 ? (unsigned char) random.nextInt (256)
                                      : (unsigned char) alphabet[random.nextInt ((int) sizeof (alphabet) - 1)];

        const auto r = convert (folder.writeBytes ("junk.sfz", junk.getData(), junk.getSize()));
        // Either outcome is fine, but a conversion that did not succeed must have recorded its
        // failure.
        EXPECT_TRUE (r.succeeded() || r.diagnostics.hasFailed());
        if (r.preset.isValid())
            EXPECT_NE (r.createXml(), nullptr);
    }
}

TEST (SFZConvertFile, ReportsEachMissingSampleOnce)
{
    Folder folder;
    folder.write ("here.wav", "not checked as audio");
    // The group's sample passes to the three regions that name none, so gone.wav has 3 users; with
    // here.wav and other.wav that makes the 5 samples counted below.
    const auto f = folder.write ("kit.sfz", "<group> sample=gone.wav\n<region> key=36\n<region> key=37\n<region> key=38\n"
                                            "<region> sample=here.wav\n<region> sample=Samples\\other.wav\n");
    const auto r = convert (f);
    ASSERT_TRUE (r.succeeded());
    EXPECT_EQ (r.numSamples, 5);
    const auto expectedMissing = juce::String ("WARNING: The sample file 'gone.wav' was not found (looked for '")
                                 + folder.dir.getChildFile ("gone.wav").getFullPathName() + "'); 3 regions use it.\n"
                                 "WARNING: The sample file 'Samples\\other.wav' was not found (looked for '"
                                 + folder.dir.getChildFile ("Samples/other.wav").getFullPathName() + "'); 1 region uses it.\n";
    // Equality also proves that here.wav, which is not audio, gives no warning: only its presence
    // is checked.
    EXPECT_EQ (r.diagnostics.getText (OBImportDiagnostics::Stream::error), expectedMissing);
}

// Samples missing from a folder of many other files: the report lists each
// folder once, however many are missing (5,000 of them took 35 s), and still
// finds the one named in another letter case.
TEST (SFZConvertFile, MissingSamplesListTheFoldersOnce)
{
    Folder folder;
    folder.dir.getChildFile ("Samples").createDirectory();
    folder.write ("Samples/upper.wav", "not checked as audio");
    juce::String text ("<group>\n<region> sample=SAMPLES\\UPPER.WAV\n");
    for (int i = 0; i < 200; ++i)
    {
        // The files on disk are take2_ and the regions ask for Take1_, so they differ by more than
        // letter case and all 200 stay missing.
        folder.write ("Samples/take2_" + juce::String (i) + ".wav", "");
        text << "<region> sample=Samples\\Take1_" << i << ".wav\n";
    }
    const auto f = folder.write ("kit.sfz", text);

    // The counter is a running total, so only the difference belongs to this conversion.
    const auto listedBefore = OBFileNameCase::getNumFoldersListed();
    const auto r = convert (f);
    // The instrument's folder and its Samples folder.
    EXPECT_EQ (OBFileNameCase::getNumFoldersListed() - listedBefore, 2);

    ASSERT_TRUE (r.succeeded());
    EXPECT_EQ (r.numSamples, 201);
    // Without the trim, the final line end would add an empty line to the count.
    const auto errors = juce::StringArray::fromLines (r.diagnostics.getText (OBImportDiagnostics::Stream::error).trimEnd());
    ASSERT_EQ (errors.size(), 200);
    EXPECT_TRUE (errors[0].startsWith ("WARNING: The sample file 'Samples\\Take1_0.wav' was not found")) << errors[0];
}

TEST (SFZConvertFile, NulCharacterIsReportedWithItsPlace)
{
    Folder folder;
    const char text[] = "<region> sample=a.wav\n\0<region> sample=b.wav\n";
    const auto r = convert (folder.writeBytes ("nul.sfz", text, sizeof (text) - 1));
    ASSERT_TRUE (r.succeeded());
    EXPECT_EQ (r.numSamples, 1);
    EXPECT_TRUE (r.diagnostics.getText (OBImportDiagnostics::Stream::error)
                  .contains ("holds a NUL character at byte 22 (line 2); the text after it is ignored."))
        << r.diagnostics.getText (OBImportDiagnostics::Stream::error);

    // In UTF-16 text a NUL is a zero unit, not a zero byte.
    juce::MemoryOutputStream utf16;
    utf16.writeByte ((char) 0xff);
    utf16.writeByte ((char) 0xfe);
    // Two bytes of mark and 23 units of two bytes put the zero unit at byte 48, after two line
    // ends. The high byte of "<" is already zero at byte 3, so a search by bytes would stop there.
    const juce::String before ("<region> sample=a.wav\n\n"), after ("<region> sample=b.wav");
    for (auto p = before.toUTF16(); ! p.isEmpty();)
        utf16.writeShort ((short) p.getAndAdvance());
    utf16.writeShort (0);
    for (auto p = after.toUTF16(); ! p.isEmpty();)
        utf16.writeShort ((short) p.getAndAdvance());
    const auto u = convert (folder.writeBytes ("nul16.sfz", utf16.getData(), utf16.getDataSize()));
    ASSERT_TRUE (u.succeeded());
    EXPECT_EQ (u.numSamples, 1);
    EXPECT_TRUE (u.diagnostics.getText (OBImportDiagnostics::Stream::error).contains ("at byte 48 (line 3)"))
        << u.diagnostics.getText (OBImportDiagnostics::Stream::error);
}
