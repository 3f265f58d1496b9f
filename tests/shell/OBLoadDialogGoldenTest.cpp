#include <gtest/gtest.h>
#include "OBShotLoadDialogs.h"
#include "support/OBGoldenImage.h"
#include "support/OBProcessorTestSupport.h"
#include "support/OBScratchFolder.h"
#include "support/OBTestSamples.h"

// The dialogs of the load road as the editor shows them. The loading dialog
// is pictured at the end of real loads, once without and once with a missing
// sample; its state during a load is left out, as the progress bar glides.
TEST (OBLoadDialogGoldenTest, DialogsOverTheBackdrop)
{
    obtest::removeGlobalSettings();
    for (const auto& name : OBShotLoadDialogs::kindNames())
    {
        if (name == "loading")
            continue;
        SCOPED_TRACE (name);
        OBShotLoadDialogs::Options options;
        options.kind = name;
        juce::String error;
        const auto image = OBShotLoadDialogs::render (options, error);
        ASSERT_TRUE (image.isValid()) << error;
        EXPECT_TRUE (obMatchesGolden (image, "dialog-" + name));
    }
}

TEST (OBLoadDialogGoldenTest, LoadingDialogInBothResults)
{
    obtest::removeGlobalSettings();
    OBScratchFolder scratch;
    OBTestSamples::Spec spec;
    spec.frames = 200;
    for (auto* sample : { "Cello C3.wav", "Cello G3.wav" })
        OBTestSamples::write (scratch.file (sample), OBTestSamples::Format::wav, spec);

    struct Case { const char* golden; const char* samples; };
    const Case cases[] = { { "dialog-loading-complete", "Cello C3.wav|Cello G3.wav" },
                           { "dialog-loading-errors", "Cello C3.wav|Cello D3.wav|Cello G3.wav" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.golden);
        juce::String xml = "<Ombrellophone><groups><group>";
        for (const auto& sample : juce::StringArray::fromTokens (c.samples, "|", {}))
            xml << "<sample path=\"" << sample << "\" loNote=\"0\" hiNote=\"127\"/>";
        xml << "</group></groups></Ombrellophone>";

        OBShotLoadDialogs::Options options;
        options.kind = "loading";
        options.preset = scratch.write (juce::String (c.golden) + ".obpreset", xml);
        juce::String error;
        const auto image = OBShotLoadDialogs::render (options, error);
        ASSERT_TRUE (image.isValid()) << error;
        EXPECT_TRUE (obMatchesGolden (image, c.golden));
    }
}

// Unknown names, unusable sizes and a missing preset are refused.
TEST (OBLoadDialogGoldenTest, RendererRefusals)
{
    juce::String error;
    OBShotLoadDialogs::Options options;
    options.kind = "nothing";
    EXPECT_FALSE (OBShotLoadDialogs::render (options, error).isValid());
    options.kind = "welcome";
    options.width = 50;
    EXPECT_FALSE (OBShotLoadDialogs::render (options, error).isValid());
    options.width = 812;
    options.kind = "loading";
    options.preset = juce::File ("/nonexistent/none.obpreset");
    EXPECT_FALSE (OBShotLoadDialogs::render (options, error).isValid());
    EXPECT_TRUE (error.contains ("none.obpreset"));
}
