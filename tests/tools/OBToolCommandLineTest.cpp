// The command-line tools run as a person runs them from the README: each
// command line of the table with the exit status it must end with and a
// piece of what it must print (standard output and error together), on a
// scratch folder of small files made here.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "support/OBScratchFolder.h"
#include "support/OBTestSamples.h"
#include "OBStoreService.h"
#include "store/OBStoreTestSupport.h"

#ifndef OB_TOOLS_BUILT
 #define OB_TOOLS_BUILT 0
#endif

// The tools are not part of every build (the sanitizer builds leave them out).
#define OB_SKIP_WITHOUT_TOOLS() \
    if (! OB_TOOLS_BUILT) GTEST_SKIP() << "the tools are not built here (OB_BUILD_TOOLS=OFF)"

namespace
{
    struct ToolRun
    {
        int status = -1;
        juce::String output;
        bool finished = false;
    };

    // Runs the command with no standard input, stopped after the time limit
    // (status 124: a hang); {d} in an argument stands for the scratch folder.
    ToolRun runCommand (const juce::StringArray& program, const juce::StringArray& arguments, const juce::File& folder, int seconds)
    {
        juce::StringArray command { "/bin/sh", "-c", "exec timeout -k 5 " + juce::String (seconds) + " \"$0\" \"$@\" </dev/null" };
        command.addArray (program);
        for (const auto& a : arguments)
            command.add (a.replace ("{d}", folder.getFullPathName()));

        ToolRun run;
        juce::ChildProcess process;
        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return run;
        run.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (10000);
        run.status = (int) process.getExitCode();
        run.finished = run.status != 124 && run.status != 137;
        return run;
    }

    ToolRun runTool (const juce::String& tool, const juce::StringArray& arguments, const juce::File& folder)
    {
        return runCommand ({ juce::File (OB_TEST_BINARY_DIR).getChildFile ("bin").getChildFile (tool).getFullPathName() },
                           arguments, folder, 60);
    }

    // A script of bench/ with this build's tools (no build of its own).
    ToolRun runScript (const juce::String& script, const juce::StringArray& arguments, const juce::File& folder)
    {
        return runCommand ({ "env", "OB_BUILD_DIR=" + juce::String (OB_TEST_BINARY_DIR), "bash",
                             juce::File (OB_SOURCE_DIR).getChildFile ("bench").getChildFile (script).getFullPathName(),
                             "--no-build" },
                           arguments, folder, 120);
    }

    struct Fixture
    {
        Fixture()
        {
            OBTestSamples::Spec spec;
            spec.frames = 4410;
            OBTestSamples::write (scratch.file ("tone.wav"), OBTestSamples::Format::wav, spec);
            scratch.write ("p.obpreset", "<Ombrellophone><groups><group>"
                                         "<sample path=\"tone.wav\" rootNote=\"60\" loNote=\"0\" hiNote=\"127\"/>"
                                         "</group></groups></Ombrellophone>");
            scratch.write ("gap.obpreset", "<Ombrellophone><groups><group>"
                                           "<sample path=\"tone.wav\" rootNote=\"60\" loNote=\"60\" hiNote=\"127\"/>"
                                           "<sample path=\"gone.wav\" loNote=\"0\" hiNote=\"59\"/>"
                                           "</group></groups></Ombrellophone>");
            scratch.write ("tuned.obpreset", "<Ombrellophone tuningSclFile=\"gone.scl\"><groups><group>"
                                             "<sample path=\"tone.wav\" rootNote=\"60\" loNote=\"0\" hiNote=\"127\"/>"
                                             "</group></groups></Ombrellophone>");
            // A kit over the outputs: 60 on the main output, 62 on aux 1,
            // 64 through bus 1 to aux 3 at half volume, 65 to aux 17 (no
            // such output).
            scratch.write ("kit.obpreset", "<Ombrellophone><groups>"
                                           "<group output1Target=\"MAIN_OUTPUT\"><sample path=\"tone.wav\" rootNote=\"60\" loNote=\"60\" hiNote=\"60\"/></group>"
                                           "<group output1Target=\"AUX_STEREO_OUTPUT_1\"><sample path=\"tone.wav\" rootNote=\"62\" loNote=\"62\" hiNote=\"62\"/></group>"
                                           "<group output1Target=\"BUS_1\"><sample path=\"tone.wav\" rootNote=\"64\" loNote=\"64\" hiNote=\"64\"/></group>"
                                           "<group output1Target=\"AUX_STEREO_OUTPUT_17\"><sample path=\"tone.wav\" rootNote=\"65\" loNote=\"65\" hiNote=\"65\"/></group>"
                                           "</groups><buses><bus output1Target=\"AUX_STEREO_OUTPUT_3\" output1Volume=\"0.5\"/></buses></Ombrellophone>");
            // A knob whose value, applied as the preset loads, moves the
            // second knob and widens its range.
            scratch.write ("panel.obpreset", "<Ombrellophone><ui><tab>"
                                             "<labeled-knob label=\"A\" value=\"0.25\">"
                                             "<binding level=\"ui\" type=\"control\" controlIndex=\"1\" parameter=\"MAX_VALUE\" translation=\"fixed_value\" translationValue=\"5\"/>"
                                             "<binding level=\"ui\" type=\"control\" controlIndex=\"1\" parameter=\"VALUE\" translation=\"fixed_value\" translationValue=\"3\"/>"
                                             "</labeled-knob><labeled-knob label=\"B\" value=\"0\"/>"
                                             "</tab></ui><groups/></Ombrellophone>");
            scratch.write ("i.sfz", "<region> sample=tone.wav pitch_keycenter=60\n");
            scratch.write ("fx.xml", "<effects><effect type=\"lowpass\" frequency=\"1000\"/></effects>");
            scratch.write ("mods.xml", "<modulators><lfo shape=\"sine\" frequency=\"2\" modAmount=\"1\"/></modulators>");
            scratch.file ("empty").createDirectory();
            scratch.write ("lib/one.obpreset", "<Ombrellophone/>");
            scratch.write ("huge.obpreset", "<Ombrellophone><ui width=\"100000\" height=\"100000\"><tab/></ui></Ombrellophone>");
        }

        OBScratchFolder scratch;
    };

    struct Case
    {
        const char* tool;
        juce::StringArray arguments;
        int status;
        juce::String printed;   // a piece of the output
    };

    void runCases (const std::vector<Case>& cases)
    {
        for (const auto& c : cases)
        {
            Fixture fixture;
            const auto line = juce::String (c.tool) + " " + c.arguments.joinIntoString (" ");
            if (! juce::File (OB_TEST_BINARY_DIR).getChildFile ("bin").getChildFile (c.tool).existsAsFile())
            {
                ADD_FAILURE() << c.tool << " is not built";
                continue;
            }
            const auto run = runTool (c.tool, c.arguments, fixture.scratch.folder);
            ASSERT_TRUE (run.finished) << line << ": still running after a minute";
            EXPECT_EQ (run.status, c.status) << line << "\n" << run.output;
            EXPECT_TRUE (run.output.contains (c.printed)) << line << ": no \"" << c.printed << "\" in\n" << run.output;
            EXPECT_TRUE (fixture.scratch.file ("empty").isDirectory()) << line << ": the folder given as output went";
        }
    }
}

TEST (OBToolCommandLine, RenderToolsRefuseWhatTheyCannotDoAndSaySo)
{
    OB_SKIP_WITHOUT_TOOLS();
    runCases ({
        { "ob-render", { "--help" }, 0, "usage: ob-render --preset FILE" },
        { "ob-render", { "--preset", "{d}/p.obpreset", "--notes", "60:100@0-0.5", "--out", "{d}/o.wav" }, 0, "wrote " },
        // A sample that did not load plays nothing: the render says so.
        { "ob-render", { "--preset", "{d}/gap.obpreset", "--notes", "60:100@0-0.5", "--out", "{d}/o.wav" }, 0, "ob-render: gone.wav: ERROR" },
        // So does a scale that did not load: the render plays without it.
        { "ob-render", { "--preset", "{d}/tuned.obpreset", "--notes", "60:100@0-0.5", "--out", "{d}/o.wav" }, 0,
          "ob-render: The scale file gone.scl could not be loaded (there is no such file): equal temperament plays instead" },
        { "ob-render", { "--preset", "{d}/p.obpreset", "--notes", "60:100@0-99999", "--out", "{d}/o.wav" }, 1, "at most 3600 s" },
        { "ob-render", { "--preset", "{d}/p.obpreset", "--notes", "60:100@0-3000", "--rate", "96000", "--out", "{d}/o.wav" }, 1, "frames; at most" },
        { "ob-render", { "--preset", "{d}/p.obpreset", "--notes", "60:100@0-0.5", "--out", "{d}/empty" }, 1, "is a folder" },
        { "ob-render", { "--preset", "{d}/kit.obpreset", "--notes", "60:100@0-0.5", "--out", "{d}/o.wav", "--outputs", "1,17" }, 1,
          "ob-render: there is no aux output 17; the outputs are the main output and aux 1 to 16" },
        { "ob-render", { "--preset", "{d}/kit.obpreset", "--notes", "60:100@0-0.5", "--out", "{d}/o.wav", "--outputs", "0" }, 1,
          "there is no aux output 0" },
        { "ob-render", { "--preset", "{d}/kit.obpreset", "--notes", "60:100@0-0.5", "--out", "{d}/o.wav", "--outputs", "1,x" }, 2,
          "--outputs takes used, all or a list of aux output numbers" },
        { "ob-render", { "--preset", "{d}/kit.obpreset", "--notes", "60:100@0-0.5", "--out", "{d}/o.wav", "--outputs" }, 2,
          "--outputs takes used, all or a list" },
        { "ob-convolve", { "--ir", "{d}/tone.wav", "--in", "{d}/tone.wav", "--out", "{d}/o.wav", "--mix", "abc" }, 2, "--mix needs a number from 0 to 1" },
        { "ob-convolve", { "--ir", "{d}/tone.wav", "--in", "{d}/tone.wav", "--out", "{d}/o.wav", "--mix", "5" }, 2, "--mix needs a number from 0 to 1" },
        { "ob-convolve", { "--ir", "{d}/tone.wav", "--in", "{d}/tone.wav", "--out" }, 2, "--out needs a value" },
        { "ob-convolve", { "--help" }, 0, "usage: ob-convolve" },
        // Without --size the editor opens at the preset's design size, here
        // larger than a picture can be (the render crashed).
        { "ob-ui-shot", { "--editor", "--preset", "{d}/huge.obpreset", "--out", "{d}/e.png" }, 1,
          "ob-ui-shot: a picture of 100000 x 100000 pixels cannot be made (at most 16384 on a side): give a smaller --size" },
        { "ob-ui-shot", { "--editor", "--preset", "{d}/huge.obpreset", "--size", "812x375", "--out", "{d}/e.png" }, 0, "e.png (812x375)" },
        { "ob-ui-shot", { "labels", "--size", "16384x16384", "--scale", "2", "--out", "{d}/l.png" }, 1, "a picture of 32768 x 32768 pixels" },
    });
}

namespace
{
    // The peak of each stretch of a file, over both channels.
    std::vector<float> stretchPeaks (const juce::File& file, int stretches, int stretchFrames)
    {
        std::vector<float> peaks;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        if (reader == nullptr || reader->numChannels != 2)
            return peaks;
        juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        for (int s = 0; s < stretches; ++s)
        {
            const int from = juce::jmin (s * stretchFrames, audio.getNumSamples());
            const int length = juce::jmin (stretchFrames, audio.getNumSamples() - from);
            peaks.push_back (juce::jmax (audio.getMagnitude (0, from, length), audio.getMagnitude (1, from, length)));
        }
        return peaks;
    }
}

// The kit rendered over its outputs: each key sounds in the file of its
// output alone, a bus's output volume carries into its output's file, and a
// group sent to an output that does not exist plays nowhere. "used" turns on
// what the preset sends to; a list turns on those outputs alone, wherever the
// layout then puts their channels.
TEST (OBToolCommandLine, RenderWritesEachOutputBusToAFileOfItsOwn)
{
    OB_SKIP_WITHOUT_TOOLS();
    Fixture fixture;
    const auto& scratch = fixture.scratch;
    // Each key for 0.05 s of a 0.1 s stretch (the tone lasts 0.1 s).
    const juce::String notes ("60:100@0-0.05,62:100@0.1-0.15,64:100@0.2-0.25,65:100@0.3-0.35");
    const int stretch = 4410;

    struct Expected { const char* file; std::array<float, 4> relative; };
    struct Run { const char* outputs; std::vector<Expected> files; std::vector<const char*> absent; };
    const Run runs[] = {
        { nullptr, { { "o.wav", { 1, 0, 0, 0 } } }, { "o-aux1.wav", "o-aux3.wav" } },
        { "used", { { "o.wav", { 1, 0, 0, 0 } }, { "o-aux1.wav", { 0, 1, 0, 0 } }, { "o-aux3.wav", { 0, 0, 0.5f, 0 } } },
          { "o-aux2.wav", "o-aux16.wav" } },
        // Aux 1 off: its key plays nowhere; aux 3 lands on channels 2 and 3.
        { "3", { { "o.wav", { 1, 0, 0, 0 } }, { "o-aux3.wav", { 0, 0, 0.5f, 0 } } }, { "o-aux1.wav" } },
    };
    for (const auto& run : runs)
    {
        for (const auto& f : scratch.folder.findChildFiles (juce::File::findFiles, false, "o*.wav"))
            f.deleteFile();
        juce::StringArray arguments { "--preset", "{d}/kit.obpreset", "--notes", notes, "--tail", "0", "--out", "{d}/o.wav" };
        if (run.outputs != nullptr)
            arguments.addArray (juce::StringArray { "--outputs", run.outputs });
        const auto what = juce::String ("--outputs ") + (run.outputs != nullptr ? run.outputs : "(none)");
        const auto result = runTool ("ob-render", arguments, scratch.folder);
        ASSERT_EQ (result.status, 0) << what << "\n" << result.output;

        const auto mainPeak = stretchPeaks (scratch.file ("o.wav"), 4, stretch);
        ASSERT_EQ (mainPeak.size(), 4u) << what;
        ASSERT_GT (mainPeak[0], 0.01f) << what;
        for (const auto& expected : run.files)
        {
            const auto peaks = stretchPeaks (scratch.file (expected.file), 4, stretch);
            ASSERT_EQ (peaks.size(), 4u) << what << ": " << expected.file << " missing or not stereo";
            for (size_t key = 0; key < 4; ++key)
                EXPECT_NEAR (peaks[key], expected.relative[key] * mainPeak[0], 0.01f * mainPeak[0])
                    << what << ": " << expected.file << ", key " << key;
        }
        for (const auto* name : run.absent)
            EXPECT_FALSE (scratch.file (name).exists()) << what << ": " << name << " written";
    }
}

// An existing folder named as the output: the framework's replace would take
// an empty one away and put the file in its place.
TEST (OBToolCommandLine, AFolderGivenAsTheOutputIsRefusedAndStays)
{
    OB_SKIP_WITHOUT_TOOLS();
    runCases ({
        { "ob-fx-render", { "--effects", "{d}/fx.xml", "--signal", "impulse", "--out", "{d}/empty" }, 1, "is a folder" },
        { "ob-fx-render", { "--effects", "{d}/fx.xml", "--signal", "impulse", "--out", "{d}/o.wav" }, 0, "effects active" },
        { "ob-convolve", { "--ir", "{d}/tone.wav", "--in", "{d}/tone.wav", "--out", "{d}/empty" }, 1, "is a folder" },
        { "ob-convolve", { "--ir", "{d}/tone.wav", "--in", "{d}/tone.wav", "--out", "{d}/o.wav" }, 0, "wrote " },
        { "ob-mod-render", { "{d}/mods.xml", "--seconds", "0.1", "--csv", "{d}/empty" }, 1, "is a folder" },
        { "ob-import", { "--sfz", "{d}/i.sfz", "--out", "{d}/empty" }, 1, "is a folder" },
        { "ob-import", { "--sfz", "{d}/i.sfz", "--out", "{d}/o.obpreset" }, 0, "Wrote " },
        { "ob-ui-shot", { "labels", "--size", "100x100", "--out", "{d}/empty" }, 1, "is a folder" },
        { "ob-fm", { "load", "{d}/p.obpreset", "--save-as", "{d}/empty" }, 1, "saved: no" },
        { "ob-fm", { "load", "{d}/p.obpreset", "--save-as", "{d}/copy.obpreset" }, 0, "saved: yes" },
    });
}

// Numbers are read whole and in range, unknown options are refused, and the
// message names the argument.
TEST (OBToolCommandLine, NumbersAndOptionsAreReadWholeOrRefused)
{
    OB_SKIP_WITHOUT_TOOLS();
    runCases ({
        { "ob-processor", { "render", "--rate", "abc" }, 2, "--rate needs a rate from 1000 to 768000 Hz" },
        { "ob-processor", { "render", "--rate", "0" }, 2, "--rate needs a rate" },
        { "ob-processor", { "render", "--block" }, 2, "--block needs a whole number" },
        { "ob-processor", { "render", "--bogus" }, 2, "unknown argument --bogus" },
        { "ob-processor", { "render", "--rate", "44100", "--bpm", "90", "--note", "-1" }, 0, "tempo: 90 bpm" },
        { "ob-processor", { "settings", "extra" }, 2, "unexpected argument extra" },
        { "ob-processor", { "--help" }, 0, "usage: ob-processor" },
        { "ob-processor", { "set", "maxVoices", "abc" }, 2, "maxVoices takes a number, not abc" },
        { "ob-processor", { "set", "mpeEnabled", "maybe" }, 2, "mpeEnabled takes 0, 1, true, false, on or off" },
        { "ob-processor", { "set", "bogusKey", "abc" }, 2, "unknown setting: bogusKey" },
        { "ob-processor", { "set", "maxVoices", "64" }, 0, "max voices: 64" },
        { "ob-midi", { "set", "{d}/p.obpreset", "abc", "0.5" }, 2, "No parameter abc" },
        { "ob-midi", { "set", "{d}/p.obpreset", "0", "abc" }, 2, "number from 0 to 1" },
        { "ob-midi", { "set", "{d}/p.obpreset", "0", "0.5" }, 0, "groups.volume = 2.0" },
        { "ob-midi", { "send", "{d}/p.obpreset", "on:abc" }, 2, "Cannot read the event on:abc" },
        { "ob-midi", { "send", "{d}/p.obpreset", "cc:1:300" }, 2, "Cannot read the event cc:1:300" },
        { "ob-midi", { "learn", "{d}/p.obpreset", "volume", "x" }, 2, "controller must be a number from 0 to 127" },
        { "ob-midi", { "-h" }, 0, "usage: ob-midi" },
        { "ob-db", { "--bogus" }, 2, "unknown option --bogus" },
        { "ob-db", { "{d}/x.db", "--rebuild" }, 2, "--rebuild needs one folder" },
        { "ob-install", { "{d}/lib", "--into", "{d}/installed", "--db", "{d}/tone.wav/x.db" }, 1, "cannot open the database" },
        { "ob-install", { "{d}/lib", "--into", "{d}/installed", "--db", "{d}/x.db" }, 0, "Installed into" },
    });
}

// ob-midi loads a preset as the program does: the host parameters start at
// the ranges and values the load's control values gave the knobs.
TEST (OBToolCommandLine, MidiToolMapsTheHostParametersAfterTheLoadAppliedTheControls)
{
    OB_SKIP_WITHOUT_TOOLS();
    runCases ({
        { "ob-midi", { "params", "{d}/panel.obpreset" }, 0, "param001 \"B\" 0..5 step 0 value 3 -> labeled-knob.value" },
        { "ob-midi", { "params", "{d}/gone.obpreset" }, 2, "Not a preset" },
    });
}

// A rebuild from a folder that is not there is refused before the index is
// touched, and a failed rebuild is not reported as done.
TEST (OBToolCommandLine, DatabaseRebuildFromAMissingFolderKeepsTheIndex)
{
    OB_SKIP_WITHOUT_TOOLS();
    Fixture fixture;
    const auto& folder = fixture.scratch.folder;

    auto built = runTool ("ob-db", { "{d}/x.db", "--rebuild", "{d}/lib" }, folder);
    ASSERT_EQ (built.status, 0) << built.output;
    ASSERT_TRUE (built.output.contains ("one.obpreset")) << built.output;

    const auto refused = runTool ("ob-db", { "{d}/x.db", "--rebuild", "{d}/missing" }, folder);
    EXPECT_EQ (refused.status, 1) << refused.output;
    EXPECT_TRUE (refused.output.contains ("not a folder")) << refused.output;
    EXPECT_TRUE (runTool ("ob-db", { "{d}/x.db" }, folder).output.contains ("one.obpreset"));

    const auto refusedFile = runTool ("ob-db", { "{d}/x.db", "--rebuild", "{d}/tone.wav" }, folder);
    EXPECT_EQ (refusedFile.status, 1) << refusedFile.output;
}

// A port another service already listens on is refused, not shared.
TEST (OBToolCommandLine, StoreServerRefusesAPortInUseAndPortsOutOfRange)
{
    OB_SKIP_WITHOUT_TOOLS();
    OBStoreService first;
    juce::String error;
    ASSERT_TRUE (first.start (error)) << error;
    const auto port = juce::String (first.getPort());

    runCases ({
        { "ob-store-server", { "--port", port }, 1, "is the port in use?" },
        { "ob-store-server", { "--port", "99999" }, 2, "--port needs a port number from 0" },
        { "ob-store-server", { "--port", "abc" }, 2, "--port needs a port number from 0" },
        { "ob-store-server", { "--port" }, 2, "--port needs 1 value" },
        { "ob-store-server", { "--demo-account", "a@b.test" }, 2, "--demo-account needs 2 values" },
        { "ob-store-server", { "--bogus" }, 2, "unknown argument --bogus" },
        { "ob-store-server", { "--help" }, 0, "usage: ob-store-server" },
        { "ob-store", { "catalog" }, 1, "no store address is set, so nothing was sent" },
    });
    first.stop();
}

// ob-store against a catalogue of thousands of products on a slow network:
// each command goes on once its own answers are in (the sign-in, the lists, a
// download's end) and leaves the covers loading in the background, instead of
// waiting for every cover first (minutes). A run that waited for them would
// outlast the time limit or leave the service with most covers served.
struct OBToolStoreLargeCatalogue : public obtest::StoreFixture
{
    OBStoreService::Options serviceOptions() const override
    {
        OBStoreService::Options options;
        options.generatedProducts = 3000;
        options.requestDelayMs = 20;
        return options;
    }
};

TEST_F (OBToolStoreLargeCatalogue, CommandsGoOnWithoutWaitingForTheCovers)
{
    OB_SKIP_WITHOUT_TOOLS();
    OBScratchFolder scratch;
    const std::vector<Case> commands {
        { "ob-store", { "login", "ada@example.com", "correct horse" }, 0, "Signed in as ada@example.com" },
        { "ob-store", { "catalog" }, 0, "3005 products" },
        { "ob-store", { "download", "105", "--into", "{d}/lib" }, 0, "Download of 105 finished." },
    };
    for (const auto& c : commands)
    {
        const auto line = c.arguments.joinIntoString (" ");
        service->clearRequests();
        const auto run = runTool (c.tool, c.arguments, scratch.folder);
        ASSERT_TRUE (run.finished) << line << ": still running after a minute";
        EXPECT_EQ (run.status, c.status) << line << "\n" << run.output;
        EXPECT_TRUE (run.output.contains (c.printed)) << line << "\n" << run.output;

        int covers = 0;
        for (const auto& r : service->getRequests())
            covers += obtest::isCoverLoad (r) ? 1 : 0;
        EXPECT_LT (covers, 1000) << line << ": waited for the covers";
    }
    EXPECT_TRUE (scratch.file ("lib").isDirectory());
}

// --help and -h print the usage on standard output and exit 0 in every tool;
// an unknown option or a value left out is named, never passed over.
TEST (OBToolCommandLine, HelpUnknownOptionsAndMissingValues)
{
    OB_SKIP_WITHOUT_TOOLS();
    std::vector<Case> cases;
    for (const char* tool : { "ob-render", "ob-fm", "ob-install", "ob-import", "ob-browse", "ob-db", "ob-preset-dump",
                              "ob-processor", "ob-midi", "ob-tuning", "ob-sample-probe", "ob-seq-import", "ob-seq-render",
                              "ob-mod-render", "ob-fx-render", "ob-convolve", "ob-store", "ob-store-server", "ob-ui-shot" })
        for (const char* help : { "--help", "-h" })
            cases.push_back ({ tool, { help }, 0, tool });

    cases.insert (cases.end(), {
        { "ob-preset-dump", { "--bogus", "{d}/p.obpreset" }, 2, "Unknown option --bogus" },
        { "ob-preset-dump", { "{d}/p.obpreset", "{d}/p.obpreset" }, 2, "One FILE at a time" },
        { "ob-fm", { "load" }, 2, "load needs a file" },
        { "ob-fm", { "load", "{d}/p.obpreset", "--save-as" }, 2, "--save-as needs a value" },
        { "ob-fm", { "bogus", "{d}/p.obpreset" }, 2, "unknown command bogus" },
        { "ob-install", { "{d}/a.zip", "--into" }, 2, "--into needs a value" },
        { "ob-browse", { "{d}", "--db" }, 2, "--db needs a value" },
        { "ob-browse", { "{d}", "--mkdir", "{d}" }, 2, "--mkdir needs 2 values" },
        { "ob-browse", { "{d}/lib", "--db", "{d}/b.db", "--delete", "{d}/lib" }, 1, "the folder itself" },
        { "ob-browse", { "{d}/lib", "--db", "{d}/b.db", "--rename", "{d}/lib", "other" }, 1, "the folder itself" },
        { "ob-browse", { "{d}/lib", "--db", "{d}/b.db", "--mark", "{d}/lib" }, 1, "the folder itself" },
        { "ob-browse", { "{d}/lib", "--db", "{d}/b.db", "--mkdir", "{d}/lib", "New" }, 0, "Made " },
        { "ob-import", { "--sfz" }, 2, "--sfz needs a file" },
        { "ob-import", { "--sfz", "{d}/i.sfz", "--check", "--out", "{d}/o.obpreset" }, 2, "give it without --out" },
        { "ob-sample-probe", { "{d}/tone.wav", "--bogus" }, 2, "unknown option --bogus" },
        { "ob-seq-import", { "-x" }, 2, "unknown option -x" },
        { "ob-mod-render", { "{d}/mods.xml", "--seconds", "0.1", "--note-off", "-1" }, 1, "--note-off needs a time of 0 s or more" },
        { "ob-seq-import", { "{d}/missing.mid" }, 1, "no such file: " },
        { "ob-seq-import", { "{d}/empty" }, 1, "a folder, not a MIDI file" },
        { "ob-seq-render", { "{d}/p.obpreset", "--seq", "0", "--bpm", "0" }, 1, "above 0 and below 1000" },
        { "ob-seq-render", { "{d}/p.obpreset", "--seq", "0", "--blocks", "99999999999" }, 1, "--blocks at most 10000000" },
        // Rows the preset does not have: a picture of other rows would pass for the one asked for.
        { "ob-ui-shot", { "--sample-editor", "--demo", "--groups", "0,2", "--size", "400x300", "{d}/s.png" }, 2,
          "ob-ui-shot: --groups 2: the preset has 2 groups (0 to 1)" },
        { "ob-ui-shot", { "--sample-editor", "{d}/p.obpreset", "--select", "1", "--view", "table", "--size", "400x300", "{d}/s.png" }, 2,
          "ob-ui-shot: --select 1: the groups chosen show 1 sample (0 to 0)" },
        { "ob-ui-shot", { "--sample-editor", "{d}/p.obpreset", "--select", "0", "--size", "400x300", "{d}/s.png" }, 0, "s.png (400x300)" },
    });
    runCases (cases);
}

// The benchmark scripts refuse counts that are not numbers before they start,
// and leave a folder given with --scratch in place (they removed it whole at
// the end, with whatever else it held).
TEST (OBToolCommandLine, BenchScriptsCheckTheirCountsAndKeepAGivenScratchFolder)
{
    OB_SKIP_WITHOUT_TOOLS();
    Fixture fixture;
    const auto& folder = fixture.scratch.folder;
    struct ScriptCase { const char* script; juce::StringArray arguments; const char* printed; };
    const ScriptCase refused[] = {
        { "library-rescan.sh", { "--tops", "abc" }, "--tops needs a whole number above 0" },
        { "library-rescan.sh", { "--tops" }, "--tops needs a value" },
        { "library-rescan.sh", { "--scratch" }, "--scratch needs a value" },
        { "load-scaling.sh", { "--counts", "10,,3" }, "--counts needs whole numbers above 0" },
        { "load-scaling.sh", { "--counts" }, "--counts needs a value" },
        { "browse-large-folder.sh", { "--files", "2k" }, "--files needs a whole number above 0" },
        { "browse-large-folder.sh", { "--runs" }, "--runs needs a value" },
        { "library-browser-large.sh", { "--presets", "50x" }, "--presets needs a whole number above 0" },
        { "library-browser-large.sh", { "--folders" }, "--folders needs a value" },
    };
    for (const auto& c : refused)
    {
        const auto run = runScript (c.script, c.arguments, folder);
        EXPECT_EQ (run.status, 2) << c.script << " " << c.arguments.joinIntoString (" ") << "\n" << run.output;
        EXPECT_TRUE (run.output.contains (c.printed)) << run.output;
    }

    const auto mine = fixture.scratch.write ("mine/notes.txt", "the user's own");
    const auto run = runScript ("library-rescan.sh", { "--tops", "1", "--scratch", "{d}/mine" }, folder);
    EXPECT_EQ (run.status, 0) << run.output;
    EXPECT_TRUE (mine.existsAsFile()) << "the given scratch folder was removed";
}

// ob-convolve renders on its own main thread: numbers too small for normal
// floats are flushed there as in the processor's blocks (a quiet input
// against a quiet response gave a file full of them).
TEST (OBToolCommandLine, ConvolveWritesNoNumbersTooSmallForNormalFloats)
{
    OB_SKIP_WITHOUT_TOOLS();
    OBScratchFolder scratch;
    for (const auto* name : { "quiet-in.wav", "quiet-ir.wav" })
    {
        juce::AudioBuffer<float> samples (1, 4000);
        juce::FloatVectorOperations::fill (samples.getWritePointer (0), 1.0e-20f, samples.getNumSamples());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (scratch.file (name)), 48000.0, 1, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    }

    const auto run = runTool ("ob-convolve", { "--ir", "{d}/quiet-ir.wav", "--in", "{d}/quiet-in.wav", "--out", "{d}/o.wav" },
                              scratch.folder);
    ASSERT_EQ (run.status, 0) << run.output;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (scratch.file ("o.wav")), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> out ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&out, 0, out.getNumSamples(), 0, true, true);
    int subnormal = 0;
    for (int i = 0; i < out.getNumSamples(); ++i)
        if (const float v = out.getSample (0, i); v != 0.0f && std::abs (v) < std::numeric_limits<float>::min())
            ++subnormal;
    EXPECT_EQ (subnormal, 0);
}
