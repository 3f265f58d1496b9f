/*
 * Checks the two picture controls, single images and multi-frame strips, mostly as bare elements
 * without a panel around them. An element gets its description through setValueTree(), finds its
 * file through a path resolver and then follows changes to that same node. Frames advance when
 * timerCallback() runs, and the sequence test calls it by hand with a frameRate of 0, so no real
 * time is involved. To read pixels, an element is given a size and drawn into an image. The folder
 * search is tested with a full preset in the shared processor instead.
 */
#include "instrument_ui/OBPerformanceView.h"
#include "instrument_ui/OBPictureElements.h"
#include "model/OBIdentifiers.h"
#include "support/OBPanelTestSupport.h"
#include "support/OBPresetControlTestSupport.h"

#include <thread>

namespace id = OBIdentifiers;

namespace
{
    // The folder is captured by value, so the resolver stays usable after the argument is gone.
    OBUIElement::PathResolver resolverIn (const juce::File& folder)
    {
        return [folder] (const juce::String& path) { return folder.getChildFile (path); };
    }

    // start is the frame expected straight after the node is set, before a tick; steps holds the
    // frame after each tick in turn.
    struct SequenceCase
    {
        int frames;
        const char* mode;
        int start;
        std::vector<int> steps;
    };
}

TEST (OBPictureElementsTest, FrameSequencesOfThePlaybackModes)
{
    // Ping-pong turns at the ends without showing them twice. The once modes stay on their last
    // frame, and the reverse modes begin at frames - 1, here 3. Spaces and letter case in the mode
    // are ignored, and an unknown mode loops forwards: 0, 1, 2, 0 with three frames. With 1 or 0
    // frames the position stays at 0 and doesn't leave the range.
    const SequenceCase cases[] = {
        { 4, "ping_pong_loop", 0, { 1, 2, 3, 2, 1, 0, 1 } },
        { 4, "forward_once", 0, { 1, 2, 3, 3, 3 } },
        { 4, "  Reverse_Loop ", 3, { 2, 1, 0, 3 } },
        { 4, "reverse_once", 3, { 2, 1, 0, 0 } },
        { 3, "no such mode", 0, { 1, 2, 0, 1 } },
        { 4, "stopped", 0, { 0, 0 } },
        { 1, "ping_pong_loop", 0, { 0, 0, 0 } },
        { 0, "reverse_loop", 0, { 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " " + juce::String (c.frames));
        // Neither a tint switch nor a resolver is needed here, since the sequence works without a
        // picture.
        OBMultiFrameImageUIElement strip (nullptr, nullptr);
        strip.setValueTree (obtest::element ("<multiFrameImage numFrames=\"" + juce::String (c.frames)
                                             + "\" frameRate=\"0\" playbackMode=\"" + c.mode + "\"/>"));
        EXPECT_EQ (strip.getCurrentFrame(), c.start);
        std::vector<int> seen;
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            strip.timerCallback();
            seen.push_back (strip.getCurrentFrame());
        }
        // Comparing whole vectors makes a failure print both sequences, not just the first wrong
        // frame.
        EXPECT_EQ (seen, c.steps);
    }
}

TEST (OBPictureElementsTest, FrameRateRunsTheTimerAndAttributesAreClamped)
{
    OBMultiFrameImageUIElement strip (nullptr, nullptr);
    auto node = obtest::element ("<multiFrameImage numFrames=\"5000\" frameRate=\"30\" opacity=\"3\"/>");
    strip.setValueTree (node);
    EXPECT_EQ (strip.getNumFrames(), 1000);
    EXPECT_EQ (strip.getFrameRate(), 24);
    EXPECT_TRUE (strip.isTimerRunning());
    // 1000 / 24 is 41.67, cut down to whole milliseconds.
    EXPECT_EQ (strip.getTimerInterval(), 41);
    EXPECT_EQ (strip.getOpacity(), 1.0f);

    // Changes made to the node on the message thread take effect at once, so no message loop has
    // to run before the checks.
    node.setProperty (id::frameRate, 10, nullptr);
    EXPECT_EQ (strip.getTimerInterval(), 100);
    // A negative rate stops the timer and isn't turned into an interval.
    node.setProperty (id::frameRate, -3, nullptr);
    EXPECT_FALSE (strip.isTimerRunning());
    node.setProperty (id::opacity, -1, nullptr);
    EXPECT_EQ (strip.getOpacity(), 0.0f);

    node.setProperty (id::currentFrame, 2000, nullptr);
    // numFrames was limited to 1000 above, so the last frame is 999.
    EXPECT_EQ (strip.getCurrentFrame(), 999);
    node.setProperty (id::currentFrame, -4, nullptr);
    EXPECT_EQ (strip.getCurrentFrame(), 0);

    OBImageUIElement image (nullptr, nullptr);
    // The setter limits its value too, not just the attribute.
    image.setOpacity (7.0f);
    EXPECT_EQ (image.getOpacity(), 1.0f);
}

TEST (OBPictureElementsTest, StripsShowTheCurrentFramesPartOfThePicture)
{
    OBScratchFolder scratch;
    const juce::Array<juce::Colour> bands { juce::Colours::red, juce::Colours::lime, juce::Colours::blue,
                                            juce::Colours::yellow };
    // The same four colours are stacked in one file and side by side in the other, with frames of
    // 30 x 30 in both.
    obtest::writeBands (scratch.file ("v.png"), 30, 120, bands);
    obtest::writeBands (scratch.file ("h.png"), 120, 30, bands, true);

    for (const auto* format : { "vertical_image_strip", "horizontal_image_strip" })
    {
        SCOPED_TRACE (format);
        const bool horizontal = juce::String (format) == "horizontal_image_strip";
        OBMultiFrameImageUIElement strip (nullptr, resolverIn (scratch.folder));
        strip.setValueTree (obtest::element (juce::String ("<multiFrameImage path=\"") + (horizontal ? "h" : "v")
                                             + ".png\" sourceFormat=\"" + format
                                             + "\" numFrames=\"4\" frameRate=\"0\" currentFrame=\"2\"/>"));
        strip.setSize (50, 50);
        // Two frames of 30 pixels come before frame 2, so it starts at 60 along the strip.
        EXPECT_EQ (strip.getSourceRectangle(), horizontal ? juce::Rectangle<int> (60, 0, 30, 30)
                                                          : juce::Rectangle<int> (0, 60, 30, 30));
        // Drawn stretched over the whole element.
        EXPECT_EQ (obtest::pixelOf (strip, 2, 2), juce::Colours::blue);
        EXPECT_EQ (obtest::pixelOf (strip, 47, 47), juce::Colours::blue);
    }

    // No frames: only the tint is drawn, and the strip stays on frame 0.
    const bool tint = true;
    // The element is given the address of tint, so tint is declared first and outlives it.
    OBMultiFrameImageUIElement empty (&tint, resolverIn (scratch.folder));
    empty.setValueTree (obtest::element ("<multiFrameImage path=\"v.png\" numFrames=\"0\" frameRate=\"0\"/>"));
    empty.setSize (40, 40);
    // The picture did load, so the empty source rectangle below comes from having no frames and
    // not from a missing file.
    ASSERT_TRUE (empty.getImage().isValid());
    empty.setCurrentFrame (3);
    EXPECT_EQ (empty.getCurrentFrame(), 0);
    EXPECT_TRUE (empty.getSourceRectangle().isEmpty());
    const auto tinted = obtest::pixelOf (empty, 20, 20);
    // Colours are stored multiplied by their alpha, and undoing that rounds, hence the margins.
    EXPECT_NEAR (tinted.getRed(), 0xFF, 3);
    EXPECT_EQ (tinted.getGreen(), 0);
    EXPECT_EQ (tinted.getBlue(), 0);
    EXPECT_NEAR (tinted.getAlpha(), 0x80, 2);
}

TEST (OBPictureElementsTest, StretchFillsAndPreserveCentresWithoutEnlarging)
{
    OBScratchFolder scratch;
    obtest::writeBands (scratch.file ("small.png"), 20, 10, { juce::Colours::red });
    obtest::writeBands (scratch.file ("wide.png"), 200, 50, { juce::Colours::red });

    // A new 100 x 100 element is drawn for each probe, so attributes of one check can't reach the
    // next.
    auto probe = [&] (const juce::String& attributes, int x, int y, float opacity = 1.0f)
    {
        OBImageUIElement image (nullptr, resolverIn (scratch.folder));
        image.setValueTree (obtest::element ("<image " + attributes + "/>"));
        image.setOpacity (opacity);
        image.setSize (100, 100);
        return obtest::pixelOf (image, x, y);
    };

    // Points near opposite corners prove the stretch, because at its own 20 x 10 the picture would
    // leave them empty.
    EXPECT_EQ (probe ("path=\"small.png\" aspectRatioMode=\" STRETCH \"", 3, 3), juce::Colours::red);
    EXPECT_EQ (probe ("path=\"small.png\" aspectRatioMode=\"stretch\"", 96, 96), juce::Colours::red);

    // Kept at 20 x 10 in the middle: (40, 45) to (60, 55).
    EXPECT_EQ (probe ("path=\"small.png\"", 50, 50), juce::Colours::red);
    EXPECT_EQ (probe ("path=\"small.png\"", 45, 46), juce::Colours::red);
    EXPECT_EQ (probe ("path=\"small.png\"", 35, 50).getAlpha(), 0);
    EXPECT_EQ (probe ("path=\"small.png\"", 50, 40).getAlpha(), 0);
    // A larger picture is reduced to fit: 100 x 25 across the middle.
    EXPECT_EQ (probe ("path=\"wide.png\"", 2, 50), juce::Colours::red);
    // Halved from 200 x 50, the picture is 25 high and spans y 37.5 to 62.5, so 30 lies above it.
    EXPECT_EQ (probe ("path=\"wide.png\"", 50, 30).getAlpha(), 0);

    // Half opacity, and no mouse clicks for the picture.
    const auto half = probe ("path=\"small.png\"", 50, 50, 0.5f);
    EXPECT_NEAR (half.getAlpha(), 0x80, 2);
    OBImageUIElement image (nullptr, nullptr);
    // Both start as true, so the false results must have been written by the call.
    bool self = true, children = true;
    image.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
}

TEST (OBPictureElementsTest, PicturesComeFromThePresetFolderThenTheSampleFolder)
{
    OBScratchFolder scratch;
    const auto presetFolder = scratch.makeFolder ("preset");
    const auto sampleFolder = scratch.makeFolder ("samples");
    obtest::writeBands (sampleFolder.getChildFile ("only-samples.png"), 8, 8, { juce::Colours::green });
    // The same name exists in both folders in different colours, so the colour that is loaded
    // tells which folder won.
    obtest::writeBands (sampleFolder.getChildFile ("both.png"), 8, 8, { juce::Colours::green });
    obtest::writeBands (presetFolder.getChildFile ("both.png"), 8, 8, { juce::Colours::red });
    // Something of this name exists on disk but is a folder, so the element has to end up without
    // a picture.
    presetFolder.getChildFile ("folder.png").createDirectory();
    const auto absolute = obtest::writeBands (scratch.file ("elsewhere/abs.png"), 8, 8, { juce::Colours::blue });

    obtest::PanelProcessor::loadUi ("<ui><tab><image path=\"only-samples.png\"/><image path=\"both.png\"/>"
                                    "<multiFrameImage path=\"only-samples.png\" frameRate=\"0\"/>"
                                    "<image path=\"folder.png\"/><image path=\"missing.png\"/>"
                                    "<image path=\"" + absolute.getFullPathName() + "\"/></tab></ui>",
                                    presetFolder, "_samplePath=\"" + sampleFolder.getFullPathName() + "\"");

    OBShotPerformanceView::Frame frame (obtest::PanelProcessor::get());
    frame.setBounds (0, 0, 812, 375);
    frame.getView().rebuild();
    const auto& elements = frame.getView().getTab()->getElements();
    ASSERT_EQ (elements.size(), 6);

    // An invalid image gives the default transparent colour. It equals none of the band colours,
    // so a picture that failed to load fails the comparison.
    auto colourOf = [] (const juce::Image& image) { return image.isValid() ? image.getPixelAt (4, 4) : juce::Colour(); };
    // A cast to a reference throws std::bad_cast for a wrong type, so a changed element order
    // can't go unnoticed.
    EXPECT_EQ (colourOf (dynamic_cast<OBImageUIElement&> (*elements[0]).getImage()), juce::Colours::green);
    EXPECT_EQ (colourOf (dynamic_cast<OBImageUIElement&> (*elements[1]).getImage()), juce::Colours::red);
    EXPECT_EQ (colourOf (dynamic_cast<OBMultiFrameImageUIElement&> (*elements[2]).getImage()), juce::Colours::green);
    EXPECT_FALSE (dynamic_cast<OBImageUIElement&> (*elements[3]).getImage().isValid());
    EXPECT_FALSE (dynamic_cast<OBImageUIElement&> (*elements[4]).getImage().isValid());
    EXPECT_EQ (colourOf (dynamic_cast<OBImageUIElement&> (*elements[5]).getImage()), juce::Colours::blue);

    // A later path follows the element; the visibility too.
    auto node = elements[4]->getValueTree();
    // This element began with a missing file. The new path goes through the same folder search,
    // and the preset folder wins again.
    node.setProperty (id::path, "both.png", nullptr);
    EXPECT_EQ (colourOf (dynamic_cast<OBImageUIElement&> (*elements[4]).getImage()), juce::Colours::red);
    node.setProperty (id::visible, false, nullptr);
    EXPECT_FALSE (elements[4]->isVisible());

    // frame lives until the end of the test, but its controls were built on the processor, so they
    // are cleared before the processor is released.
    frame.getView().clear();
    obtest::PanelProcessor::release();
}

TEST (OBPictureElementsTest, ChangesFromAnotherThreadAreAppliedOnTheMessageThread)
{
    OBScratchFolder scratch;
    obtest::writeBands (scratch.file ("a.png"), 8, 8, { juce::Colours::red });
    auto imageNode = obtest::element ("<image/>");
    auto stripNode = obtest::element ("<multiFrameImage numFrames=\"4\" frameRate=\"0\"/>");
    OBImageUIElement image (nullptr, resolverIn (scratch.folder));
    OBMultiFrameImageUIElement strip (nullptr, resolverIn (scratch.folder));
    image.setValueTree (imageNode);
    strip.setValueTree (stripNode);

    std::thread writer ([&]
    {
        imageNode.setProperty (id::opacity, 0.25, nullptr);
        imageNode.setProperty (id::path, "a.png", nullptr);
        stripNode.setProperty (id::path, "a.png", nullptr);
        stripNode.setProperty (id::currentFrame, 2, nullptr);
    });
    // Once the thread has joined, its writes are complete and the two threads can't touch the
    // nodes at the same time.
    writer.join();
    // The node already holds the path, yet the element has no picture: loading waits for the
    // message loop and isn't done on the writing thread.
    EXPECT_FALSE (image.getImage().isValid());
    obtest::runMessageLoop();
    EXPECT_TRUE (image.getImage().isValid());
    EXPECT_FLOAT_EQ (image.getOpacity(), 0.25f);
    EXPECT_TRUE (strip.getImage().isValid());
    EXPECT_EQ (strip.getCurrentFrame(), 2);
}
