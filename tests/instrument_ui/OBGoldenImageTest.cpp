/*
 * Checks the tools the picture tests rest on: the pixel comparison, writing and reading PNG files,
 * and the matcher that holds a rendered picture against a stored golden. Small hand-made images
 * give the comparison counts that can be worked out by hand; the rest uses the "labels" scene. The
 * matcher test depends on its order, since its last part expects a success to remove the files its
 * first part left.
 */
#include "support/OBGoldenImage.h"

#include "OBUiShot.h"

#include <cstdlib>

TEST (OBGoldenImageTest, ComparisonCountsPixelsBeyondTheToleranceAndMarksThem)
{
    juce::Image a (juce::Image::ARGB, 4, 3, true);
    a.clear (a.getBounds(), juce::Colour (0xFF204060));
    auto b = a.createCopy();
    b.setPixelAt (2, 1, juce::Colour (0xFF2A4060)); // 10 off in red
    b.setPixelAt (0, 0, juce::Colour (0xFF204060).withAlpha ((juce::uint8) 0xF0)); // 15 off in alpha

    // A difference equal to the tolerance still passes: at 10 the red pixel drops out and the
    // alpha pixel stays, at 15 both are gone. The largest difference is 15 in every row, as it
    // does not depend on the tolerance.
    struct Row { int tolerance; int differing; };
    for (auto row : { Row { 0, 2 }, Row { 9, 2 }, Row { 10, 1 }, Row { 15, 0 } })
    {
        const auto comparison = OBUiShot::compareImages (b, a, row.tolerance);
        EXPECT_TRUE (comparison.sizesMatch);
        EXPECT_EQ (comparison.differingPixels, row.differing) << row.tolerance;
        EXPECT_EQ (comparison.largestChannelDifference, 15);
        EXPECT_EQ (comparison.totalPixels, 12);
    }

    const auto marked = OBUiShot::compareImages (b, a, 10);
    EXPECT_EQ (marked.diff.getPixelAt (0, 0), juce::Colours::red);
    EXPECT_NE (marked.diff.getPixelAt (2, 1), juce::Colours::red);

    // 255 is the most an 8-bit channel can differ, so no pixel could fail here and the sizes alone
    // decide.
    EXPECT_FALSE (OBUiShot::compareImages (a, juce::Image (juce::Image::ARGB, 4, 4, true), 255).sizesMatch);
    EXPECT_FALSE (OBUiShot::compareImages (a, juce::Image(), 255).sizesMatch);
}

TEST (OBGoldenImageTest, PngRoundTripKeepsEveryPixel)
{
    const auto image = OBUiShot::renderScene ("labels");
    ASSERT_TRUE (image.isValid());

    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("round-trip.png");
    ASSERT_TRUE (OBUiShot::writePng (image, file).wasOk());
    const auto readBack = OBUiShot::readPng (file);
    EXPECT_EQ (OBUiShot::compareImages (readBack, image, 0).differingPixels, 0);
    EXPECT_FALSE (file.getSiblingFile ("round-trip.png.part").exists());

    EXPECT_FALSE (OBUiShot::readPng (file.getSiblingFile ("missing.png")).isValid());
    // The file now exists but does not decode, which has to end in an invalid image just as a
    // missing file does.
    file.replaceWithText ("not a picture");
    EXPECT_FALSE (OBUiShot::readPng (file).isValid());
}

TEST (OBGoldenImageTest, AMismatchFailsAndLeavesActualAndDiffBesideTheBuild)
{
    if (std::getenv ("OB_UPDATE_GOLDEN") != nullptr)
        GTEST_SKIP() << "would rewrite a golden on purpose";

    const auto failures = obGoldenFailureFolder();
    const auto actual = failures.getChildFile ("labels.actual.png");
    const auto diff = failures.getChildFile ("labels.diff.png");

    // The right size but other content: counted and marked.
    auto image = OBUiShot::renderScene ("labels");
    // 40 x 10 replaced pixels give the 400 in the message.
    image.clear ({ 0, 0, 40, 10 }, juce::Colours::magenta);
    const auto result = obMatchesGolden (image, "labels");
    EXPECT_FALSE (result);
    EXPECT_TRUE (juce::String (result.message()).contains ("400 of 57600 pixels differ")) << result.message();
    EXPECT_TRUE (actual.existsAsFile());
    EXPECT_TRUE (diff.existsAsFile());

    // A wrong size is a failure of its own; no golden at all too.
    EXPECT_FALSE (obMatchesGolden (OBUiShot::renderScene ("sliders"), "labels"));
    // An unknown name leaves the actual picture to look at but must not create a golden, or the
    // next run would pass against it.
    EXPECT_FALSE (obMatchesGolden (image, "no-such-golden"));
    EXPECT_TRUE (failures.getChildFile ("no-such-golden.actual.png").existsAsFile());
    EXPECT_FALSE (obGoldenFolder().getChildFile ("no-such-golden.png").exists());

    // Passing again clears what the failure left.
    EXPECT_TRUE (obSceneMatchesGolden ("labels"));
    EXPECT_FALSE (actual.exists());
    EXPECT_FALSE (diff.exists());
    // The success above was for "labels", so the file left under the other name is removed here.
    failures.getChildFile ("no-such-golden.actual.png").deleteFile();
}
