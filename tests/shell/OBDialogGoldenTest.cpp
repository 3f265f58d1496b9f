#include <gtest/gtest.h>
#include "OBShotDialogs.h"
#include "support/OBGoldenImage.h"
#include "support/OBScratchFolder.h"

// Each dialog as the editor shows it, over the backdrop in an editor-sized
// host; the console with a fixed text and the XML viewer on a small preset so
// that the pictures do not change from run to run.
TEST (OBDialogGoldenTest, DialogsOverTheBackdrop)
{
    OBScratchFolder scratch;
    const auto preset = scratch.write ("Small.obpreset",
                                       "<Ombrellophone minVersion=\"1.0.0\">"
                                       "<!-- one group of two samples -->"
                                       "<groups><group name=\"Piano\" volume=\"-3.5\">"
                                       "<sample path=\"Samples/C4.wav\" rootNote=\"60\" loNote=\"0\" hiNote=\"64\"/>"
                                       "<sample path=\"Samples/E4.wav\" rootNote=\"64\" loNote=\"65\" hiNote=\"127\"/>"
                                       "</group></groups></Ombrellophone>");

    for (const auto& name : OBShotDialogs::kindNames())
    {
        SCOPED_TRACE (name);
        OBShotDialogs::Options options;
        options.kind = *OBShotDialogs::parseKind (name);
        options.preset = options.kind == OBShotDialogs::Kind::xml ? preset : juce::File();
        options.consoleText = "2026-12-19 10:00:00.000: Loading preset \"Small\"\n"
                              "2026-12-19 10:00:00.118: Loaded 2 samples in 0.1 s\n"
                              "2026-12-19 10:00:04.503: MIDI input: channel 1\n";
        juce::String error;
        const auto image = OBShotDialogs::render (options, error);
        ASSERT_TRUE (image.isValid()) << error;
        EXPECT_TRUE (obMatchesGolden (image, "dialog-" + name));
    }
}

// The renderer refuses what it cannot show instead of drawing something else.
TEST (OBDialogGoldenTest, RendererRefusals)
{
    OBShotDialogs::Options options;
    options.kind = OBShotDialogs::Kind::xml;
    options.preset = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("absent.obpreset");
    juce::String error;
    EXPECT_FALSE (OBShotDialogs::render (options, error).isValid());
    EXPECT_TRUE (error.contains ("absent.obpreset"));

    options.kind = OBShotDialogs::Kind::message;
    options.width = 10;
    EXPECT_FALSE (OBShotDialogs::render (options, error).isValid());
    EXPECT_FALSE (OBShotDialogs::parseKind ("window").has_value());
}
