/*
 * Checks how OBCommandLine turns launch arguments into an open preset, and how a second launch
 * passes its arguments on as one text. The fixture fills a scratch folder with good, broken and
 * unsupported files and creates a processor, whose file manager does the opening. Arguments are
 * resolved against a folder given by the caller: findFile yields a file or an empty juce::File,
 * openFile opens one argument, and openFirstFile goes through a list until one opens.
 */
#include <gtest/gtest.h>
#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBOfflineRender.h"
#include "shell/OBCommandLine.h"
#include "support/OBProcessorTestSupport.h"
#include "support/OBScratchFolder.h"
#include "support/OBTestSamples.h"

namespace
{
    struct OBCommandLineTest : public ::testing::Test
    {
        void SetUp() override
        {
            // Done before the processor exists, so that it cannot start from settings left by an
            // earlier run.
            obtest::removeGlobalSettings();
            OBTestSamples::Spec spec;
            spec.frames = 200;
            // The presets name this sample by a relative path, so it has to lie in the same folder
            // as they do.
            OBTestSamples::write (scratch.file ("tone.wav"), OBTestSamples::Format::wav, spec);
            // Also names with a leading dash, a line break and Latin-1 bytes.
            for (auto* name : { "good.obpreset", "second.obpreset", "my preset.obpreset", "UPPER.OBPRESET",
                                "-dash.obpreset", "two\nlines.obpreset", "Ch\xf6re.obpreset" })
                juce::File (scratch.folder.getFullPathName() + "/" + juce::String::fromUTF8 (name))
                    .replaceWithText ("<Ombrellophone><groups><group><sample path=\"tone.wav\" loNote=\"0\" hiNote=\"127\"/>"
                                      "</group></groups></Ombrellophone>");
            // The XML breaks off inside a tag: the file exists and has the right ending, but fails
            // to load.
            scratch.write ("broken.obpreset", "<Ombrellophone><groups><gro");
            scratch.write ("notes.txt", "x");
            processor = std::make_unique<OBAudioProcessor>();
        }

        void TearDown() override
        {
            // The condition is never true, so this pumps for the full 50 ms and lets messages
            // already posted run while the processor still exists.
            OBOfflineRender::pumpUntil ([] { return false; }, 50);
            processor.reset();
        }

        OBFileManager& fm() { return processor->getFileManager(); }

        juce::String openPresetName() const
        {
            // The address is a URL and its file name stays escaped, which is why the tables expect
            // %20 for a space, %0A for a line break and %F6 for the Latin-1 byte.
            return juce::URL (processor->getFileManager().getCurrentPresetAddress()).getFileName();
        }

        // The folder is declared before the processor and so outlives it, along with the sample
        // files a loaded preset refers to.
        OBScratchFolder scratch;
        std::unique_ptr<OBAudioProcessor> processor;
    };
}

// Arguments are tried in order until one opens; quotes, case and the
// working directory as a person's shell would hand them over.
TEST_F (OBCommandLineTest, ArgumentsAreTriedUntilOneOpens)
{
    const auto abs = [this] (const char* name) { return scratch.file (name).getFullPathName(); };
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        bool opens;
        const char* openPreset;   // the file name of the preset then open
    };
    // A leading dash alone does not make an option: "-dash.obpreset" opens, while "--verbose"
    // names no preset and is passed over.
    const Case cases[] = {
        { "quoted absolute path",     { "\"" + abs ("good.obpreset") + "\"" },          true,  "good.obpreset" },
        { "single-quoted",            { "'" + abs ("good.obpreset") + "'" },            true,  "good.obpreset" },
        { "relative to the folder",   { "good.obpreset" },                              true,  "good.obpreset" },
        { "with a space, quoted",     { "\"my preset.obpreset\"" },                     true,  "my%20preset.obpreset" },
        { "a leading dash",           { "-dash.obpreset" },                             true,  "-dash.obpreset" },
        { "a line break",             { "two\nlines.obpreset" },                        true,  "two%0Alines.obpreset" },
        { "Latin-1 bytes",            { juce::String::fromUTF8 ("Ch\xf6re.obpreset") },  true,  "Ch%F6re.obpreset" },
        { "not one of the endings",   { "notes.txt" },                                  false, "" },
        { "missing",                  { "missing.obpreset" },                           false, "" },
        { "options are passed over",  { "--verbose", "good.obpreset" },                 true,  "good.obpreset" },
        { "two presets: the first",   { "good.obpreset", "second.obpreset" },           true,  "good.obpreset" },
        { "missing, then a good one", { "missing.obpreset", "second.obpreset" },        true,  "second.obpreset" },
        { "corrupt, then a good one", { "broken.obpreset", "second.obpreset" },         true,  "second.obpreset" },
        { "nothing",                  {},                                               false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starts each case with nothing open, so that a preset from the case before cannot pass
        // for this one's result.
        fm().unloadPreset (true, true);
        EXPECT_EQ (OBCommandLine::openFirstFile (fm(), c.arguments, scratch.folder), c.opens);
        // Where nothing should open, the name is not compared; the empty string in those rows only
        // fills the column.
        if (c.opens)
            EXPECT_EQ (openPresetName(), c.openPreset);
    }
}

// The endings are matched in any case, and the file manager opens such a
// file as its lower-case twin; a file that does not open is reported, and
// the next argument is tried.
TEST_F (OBCommandLineTest, EndingsInAnyCaseAreOfferedToTheFileManager)
{
    EXPECT_EQ (OBCommandLine::findFile ("UPPER.OBPRESET", scratch.folder), scratch.file ("UPPER.OBPRESET"));
    // The opening and closing quotes need not match. The same text is looked up before and after
    // the file is written, so the first empty result comes from the missing file and not from the
    // quotes or the ending.
    EXPECT_EQ (OBCommandLine::findFile ("\"x.ZiP'", scratch.folder), juce::File());   // does not exist
    scratch.write ("x.ZiP");
    EXPECT_EQ (OBCommandLine::findFile ("\"x.ZiP'", scratch.folder), scratch.file ("x.ZiP"));
    // Without its quotes nothing is left, and that must give no file rather than the folder
    // itself.
    EXPECT_EQ (OBCommandLine::findFile ("\"\"", scratch.folder), juce::File());

    EXPECT_TRUE (OBCommandLine::openFile (fm(), "UPPER.OBPRESET", scratch.folder));
    EXPECT_EQ (openPresetName(), "UPPER.OBPRESET");
    EXPECT_TRUE (OBCommandLine::openFirstFile (fm(), { "broken.obpreset", "good.obpreset" }, scratch.folder));
    EXPECT_EQ (openPresetName(), "good.obpreset");
}

// What a second launch hands over reaches the same files from the running
// instance's working directory; a joined list of files names no file.
TEST_F (OBCommandLineTest, HandOverTextResolvesAgainstTheLaunchingFolder)
{
    // The presets are not in this folder, so a bare "good.obpreset" would not be found from here.
    // A lookup succeeds only if the text carries the full path.
    const auto elsewhere = scratch.makeFolder ("elsewhere");
    struct Case
    {
        juce::StringArray arguments;
        const char* named;   // the file the text names from elsewhere, or ""
    };
    const Case cases[] = {
        { { "good.obpreset" },                          "good.obpreset" },
        { { "my preset.obpreset" },                     "my preset.obpreset" },
        { { "\"my preset.obpreset\"" },                 "my preset.obpreset" },
        { { scratch.file ("good.obpreset").getFullPathName() }, "good.obpreset" },
        { { "good.obpreset", "second.obpreset" },       "" },
        { {},                                           "" },
    };
    for (const auto& c : cases)
    {
        // Plays both sides: the text is made against the launching folder, then looked up from the
        // other one, as the running instance would do.
        const auto text = OBCommandLine::makeHandOverText (c.arguments, scratch.folder);
        SCOPED_TRACE (text);
        const auto found = OBCommandLine::findFile (text, elsewhere);
        // An empty name stands for an empty juce::File. With two presets the text is a joined
        // list, which matches no existing file, so neither of them is found.
        EXPECT_EQ (found, *c.named == 0 ? juce::File() : scratch.file (c.named));
    }
    // With no preset among the arguments they are joined by spaces as they are: notes.txt exists
    // in the folder, yet it is not expanded to a full path.
    EXPECT_EQ (OBCommandLine::makeHandOverText ({ "--flag", "notes.txt" }, scratch.folder), "--flag notes.txt");
}
