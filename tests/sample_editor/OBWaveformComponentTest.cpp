/*
 * Drives an OBWaveformComponent through its buttons, scroll bar and setters, and checks the zoom,
 * the visible time span, the layout and that it still draws. The fixture writes a sample of a
 * given length to a scratch folder and hands it to the component, so that a view end in seconds is
 * the frame count divided by 44100. Button clicks are posted as messages, so the tests pump the
 * queue before they read the result.
 */
#include <gtest/gtest.h>

#include "sample_editor/OBWaveformComponent.h"
#include "support/OBMessagePump.h"
#include "support/OBTestSamples.h"
#include "tools/ui_shot/OBUiShot.h"

namespace
{
    struct WaveformFixture : public ::testing::Test
    {
        WaveformFixture()
        {
            // The waveform already holds a reference to this manager; the WAV reader has to be
            // registered before the first file is shown.
            formats.registerBasicFormats();
            folder = OBTestSamples::makeFolder ("waveform");
            waveform.setSize (400, 120);
            waveform.setSampleRate (44100.0);
        }

        void show (int frames)
        {
            OBTestSamples::Spec spec;
            spec.frames = frames;
            // The frame count in the name gives each length its own file, so a second show in one
            // test does not overwrite the one shown before.
            const auto file = OBTestSamples::write (folder.getChildFile ("w" + juce::String (frames) + ".wav"),
                                                    OBTestSamples::Format::wav, spec);
            waveform.setSource (new juce::FileInputSource (file));
        }

        juce::AudioFormatManager formats;
        juce::File folder;
        // Declared after the format manager it refers to, so it is built later and destroyed
        // earlier.
        OBWaveformComponent waveform { formats };
    };
}

TEST_F (WaveformFixture, ANewFileShowsAllOfItAtUnitZoom)
{
    show (4 * 44100);
    // Moves the zoom off 1 first; otherwise the reset by the next file could not be seen.
    waveform.amplitudeZoomInButton.triggerClick();
    obDispatchPendingMessages();
    EXPECT_FLOAT_EQ (waveform.getVerticalZoom(), 1.5f);

    show (2 * 44100);
    EXPECT_FLOAT_EQ (waveform.getVerticalZoom(), 1.0f);
    EXPECT_DOUBLE_EQ (waveform.getViewStart(), 0.0);
    EXPECT_DOUBLE_EQ (waveform.getViewEnd(), 2.0);
}

TEST_F (WaveformFixture, ZoomButtonsStopAtTheirLimits)
{
    show (4 * 44100);
    const auto press = [this] (juce::Button& b, int times)
    {
        for (int i = 0; i < times; ++i)
        {
            b.triggerClick();
            obDispatchPendingMessages();
        }
    };

    // Seven steps of 1.5 give 1.5^7 = 17.0859, and the eighth press must change nothing.
    press (waveform.amplitudeZoomInButton, 7);
    EXPECT_NEAR (waveform.getVerticalZoom(), 17.0859f, 0.001f);
    press (waveform.amplitudeZoomInButton, 1);
    EXPECT_NEAR (waveform.getVerticalZoom(), 17.0859f, 0.001f);
    press (waveform.amplitudeZoomOutButton, 40);
    EXPECT_LE (waveform.getVerticalZoom(), 0.1f);
    // The zoom may pass 0.1 by less than one step. Dividing by 1.5 from 1.5^7, the thirteenth
    // press gives 1.5^-6, about 0.088, and the remaining presses have no effect.
    EXPECT_GT (waveform.getVerticalZoom(), 0.1f / 1.5f);

    // Each press halves the span around its centre: 0 to 4 becomes 1 to 3, then 1.5 to 2.5.
    press (waveform.timeZoomInButton, 2);
    EXPECT_DOUBLE_EQ (waveform.getViewStart(), 1.5);
    EXPECT_DOUBLE_EQ (waveform.getViewEnd(), 2.5);

    // Scrolled to the start, zooming out never leaves the file.
    waveform.getScrollBar().setCurrentRangeStart (0.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (waveform.getViewStart(), 0.0);
    // Zooming out widens by 1.5 rather than 2, so three presses turn the 1 second span into 3.375.
    // Two more would reach about 7.6 and are held at the file's 4 seconds.
    press (waveform.timeZoomOutButton, 3);
    EXPECT_DOUBLE_EQ (waveform.getViewStart(), 0.0);
    EXPECT_DOUBLE_EQ (waveform.getViewEnd(), 3.375);
    press (waveform.timeZoomOutButton, 2);
    EXPECT_DOUBLE_EQ (waveform.getViewStart(), 0.0);
    EXPECT_DOUBLE_EQ (waveform.getViewEnd(), 4.0);
}

TEST_F (WaveformFixture, LowViewsHideTheAmplitudeButtons)
{
    // Zoomed in, so that the scroll bar has something to scroll.
    show (4 * 44100);
    waveform.timeZoomInButton.triggerClick();
    obDispatchPendingMessages();

    for (int height : { 79, 80 })
    {
        waveform.setSize (400, height);
        EXPECT_EQ (waveform.amplitudeZoomInButton.isVisible(), height >= 80);
        EXPECT_EQ (waveform.amplitudeZoomOutButton.isVisible(), height >= 80);
        EXPECT_TRUE (waveform.timeZoomInButton.isVisible());
        EXPECT_TRUE (waveform.timeZoomOutButton.isVisible());
        EXPECT_TRUE (waveform.getScrollBar().isVisible());
    }
    // The loop ended at height 80, so these bounds belong to that size: button and scroll bar both
    // end at 75, 5 pixels above the bottom edge.
    EXPECT_EQ (waveform.timeZoomInButton.getBounds(), juce::Rectangle<int> (350, 55, 20, 20));
    EXPECT_EQ (waveform.getScrollBar().getBounds(), juce::Rectangle<int> (5, 65, 340, 10));
}

TEST_F (WaveformFixture, EmptyFilesAndNoFileDrawWithoutFault)
{
    for (int frames : { 0, 1 })
    {
        show (frames);
        // Frame 1 lies past the last frame of both files, so the marker is out of range here as
        // well.
        waveform.setSampleStart (1);
        waveform.setLoopVisible (true);
        waveform.timeZoomInButton.triggerClick();
        waveform.timeZoomOutButton.triggerClick();
        obDispatchPendingMessages();
        // A file without frames has a span of 0 seconds, where a division by the span would give
        // NaN.
        EXPECT_FALSE (std::isnan (waveform.getViewStart()));
        EXPECT_FALSE (std::isnan (waveform.getViewEnd()));
        EXPECT_TRUE (OBUiShot::renderComponent (waveform, 200, 60).isValid());
    }

    waveform.setSource (nullptr);
    waveform.amplitudeZoomInButton.triggerClick();
    waveform.timeZoomInButton.triggerClick();
    obDispatchPendingMessages();
    EXPECT_TRUE (OBUiShot::renderComponent (waveform, 200, 60).isValid());
}

TEST_F (WaveformFixture, ZoomedInFarFromTheStartMarkerDrawsAndZoomsBackOut)
{
    show (4 * 44100);
    const auto pressTimeZoom = [this] (juce::Button& b, int times)
    {
        for (int i = 0; i < times; ++i)
            b.triggerClick();
        obDispatchPendingMessages();
    };

    // Zooming in stops at a view of a few frames, and zooming out again
    // shows the whole file.
    pressTimeZoom (waveform.timeZoomInButton, 100);
    const auto span = waveform.getViewEnd() - waveform.getViewStart();
    EXPECT_GE (span * 44100.0, (double) OBWaveformComponent::minTimeZoomFrames);
    // One more halving would go below the minimum, so the span stops at less than twice that
    // value. Halving 176400 frames 18 times already leaves under one frame, so 100 presses are
    // plenty.
    EXPECT_LT (span * 44100.0, 2.0 * OBWaveformComponent::minTimeZoomFrames);

    // The start marker far to the left or right of that view: each draws
    // (drawing reached across millions of pixels and did not finish).
    for (int start : { 0, 4 * 44100 - 1 })
    {
        waveform.setSampleStart (start);
        waveform.setLoopVisible (true);
        waveform.setLoopStart (start);
        // Mirrors the start: 0 pairs with 176399, and 176399 pairs with 0, so the second pass also
        // draws a loop end that lies before its start.
        waveform.setLoopEnd (4 * 44100 - 1 - start);
        EXPECT_TRUE (OBUiShot::renderComponent (waveform, 400, 120).isValid()) << start;
    }

    // Even from a single frame, 30 steps of 1.5 would cover the 176400 frames, so 40 presses are
    // certain to reach the whole file.
    pressTimeZoom (waveform.timeZoomOutButton, 40);
    EXPECT_DOUBLE_EQ (waveform.getViewStart(), 0.0);
    EXPECT_DOUBLE_EQ (waveform.getViewEnd(), 4.0);
}
