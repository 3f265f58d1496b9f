/*
 * Checks how the slider turns a drag into a value, reports right clicks and picks a film strip
 * frame. Snapping is tested as a plain function over a table of rows and then through simulated
 * drags, where only dragged values may be rounded. The right-click test compares listener counts
 * before and after each gesture. The frame tests compare the chosen index with exact arithmetic
 * and, for small strips, with the drawn colour. The Shift key is read from JUCE's global modifier
 * state, so a test that sets it has to clear it again.
 */
#include "instrument_ui/OBSlider.h"

#include "OBUiShot.h"
#include "support/OBMouseEvents.h"

#include <gtest/gtest.h>

namespace
{
    // Sets the global modifier state for one scope. The destructor resets it to no keys at all and
    // not to what was there before, so two of these must not be nested.
    struct ShiftHeld
    {
        explicit ShiftHeld (bool held)
        {
            juce::ModifierKeys::currentModifiers = held ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier)
                                                        : juce::ModifierKeys();
        }
        ~ShiftHeld() { juce::ModifierKeys::currentModifiers = juce::ModifierKeys(); }
    };

    // Counts the calls for both kinds of event and keeps the details of the latest right click. A
    // null lastSlider means that none has come yet.
    struct RecordingListener : public OBSlider::Listener
    {
        void sliderValueChanged (juce::Slider*) override { ++valueChanges; }
        void sliderRightClicked (OBSlider* slider, const juce::MouseEvent& e) override
        {
            ++rightClicks;
            lastSlider = slider;
            // The position is in the coordinates of the component the event was sent to, which the
            // test compares with the slider's own.
            lastPosition = e.position;
        }

        int valueChanges = 0;
        int rightClicks = 0;
        OBSlider* lastSlider = nullptr;
        juce::Point<float> lastPosition;
    };
}

TEST (OBSliderTest, SnapValueFollowsModeStopPointsShiftAndDragMode)
{
    const auto dragging = juce::Slider::absoluteDrag;
    // JUCE passes this drag mode when a value does not come from a drag.
    const auto byCode = juce::Slider::notDragging;

    struct Row
    {
        // Kept as a plain int, so that the table can also hold a number that names no mode.
        int mode;
        std::vector<float> stops;
        double value;
        juce::Slider::DragMode dragMode;
        bool shift;
        bool shiftDefeats;
        double expected;
    };

    // Modes 1 to 4 cut off after 0, 1, 2 or 3 decimals and do not round: -0.37 gives -0.3, where
    // rounding down would give -0.4. Mode 5 takes the nearest stop; 16 is 4 away from 20 and 6
    // from 10, so it goes to 20. With no stops at all mode 5 gives 0, not the value it was handed.
    const Row rows[] {
        { 0, {}, 0.37, dragging, false, true, 0.37 },
        { 1, {}, 2.9, dragging, false, true, 2.0 },
        { 1, {}, -2.9, dragging, false, true, -2.0 },          // toward zero
        { 2, {}, 0.37, dragging, false, true, 0.3 },
        { 2, {}, -0.37, dragging, false, true, -0.3 },
        { 3, {}, 0.4567, dragging, false, true, 0.45 },
        { 4, {}, 0.45678, dragging, false, true, 0.456 },
        { 2, {}, 0.37, byCode, false, true, 0.37 },            // set from code: never snapped
        { 5, { 0, 10, 20 }, 5.0, dragging, false, true, 0.0 }, // tie: the first wins
        { 5, { 0, 10, 20 }, 16.0, dragging, false, true, 20.0 },
        { 5, { 20, 10, 0 }, 5.0, dragging, false, true, 10.0 },// the order given decides ties
        { 5, { 7 }, 100.0, dragging, false, true, 7.0 },
        { 5, {}, 3.0, dragging, false, true, 0.0 },
        { 9, {}, 0.37, dragging, false, true, 0.37 },          // unknown mode
        { 2, {}, 0.37, dragging, true, true, 0.37 },           // Shift defeats snapping
        { 2, {}, 0.37, dragging, true, false, 0.3 },           // unless that is switched off
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.mode) + " " + juce::String (row.value) + (row.shift ? " shift" : ""));
        OBSlider slider;
        slider.snapMode = row.mode;
        slider.setStopPoints (juce::Array<float> (row.stops.data(), (int) row.stops.size()));
        slider.shiftDefeatsSnapping = row.shiftDefeats;
        // Has to stay alive until snapValue has returned, as the key is looked up during that
        // call. It then resets the keys before the next row.
        ShiftHeld shift (row.shift);
        // The tolerance is tight enough to demand double arithmetic: 0.3 held as a float is off by
        // about 1.2e-8 and would fail.
        EXPECT_NEAR (slider.snapValue (row.value, row.dragMode), row.expected, 1e-9);
    }
}

TEST (OBSliderTest, DraggingSnapsWhileValuesSetFromCodeKeepTheirDecimals)
{
    OBSlider slider;
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // No interval is given, so the range itself is continuous and any rounding comes from
    // snapMode.
    slider.setRange (0.0, 1.0);
    slider.setSize (200, 30);
    slider.snapMode = OBSlider::tenths;

    slider.setValue (0.37);
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.37);

    // The drag ends at 143 of 200, about 0.7 of the width, well away from the 0.37 set before.
    OBMouseEvents::drag (slider, { 20.0f, 15.0f }, { 143.0f, 15.0f });
    const auto dragged = slider.getValue();
    // Shows that the drag really moved the value. Without this, a slider that ignored the mouse
    // and stood at a tenth would pass the next check.
    EXPECT_GT (dragged, 0.5);
    // Ten times a snapped value is a whole number, which tests for tenths without fixing the exact
    // pixel-to-value mapping.
    EXPECT_NEAR (dragged * 10.0, std::round (dragged * 10.0), 1e-9) << dragged;
}

TEST (OBSliderTest, RightClickLeavesTheValueShowsNoMenuAndTellsListenersOnce)
{
    OBSlider slider;
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange (0.0, 1.0);
    slider.setPopupMenuEnabled (true); // the framework would open its menu on a right press
    slider.setSize (200, 30);
    slider.setValue (0.5, juce::dontSendNotification);

    RecordingListener listener;
    slider.addListener (&listener);
    slider.addListener (&listener); // both lists take it once
    // The cast picks the overload for the slider's own listener type. A null entry must not be
    // kept, as the notifications below would call through it.
    slider.addListener (static_cast<OBSlider::Listener*> (nullptr));

    // A left drag first leaves the framework's drag state behind; the right
    // drag after it must not reuse it.
    OBMouseEvents::drag (slider, { 100.0f, 15.0f }, { 150.0f, 15.0f });
    const auto afterLeftDrag = slider.getValue();
    // How many changes a drag causes depends on its steps, so the count is taken as a baseline
    // instead of being fixed.
    const auto changesAfterLeftDrag = listener.valueChanges;
    EXPECT_GT (changesAfterLeftDrag, 0);
    EXPECT_EQ (listener.rightClicks, 0);

    // Going from 150 to 20 would pull the value far down if the right button moved the thumb.
    OBMouseEvents::drag (slider, { 150.0f, 15.0f }, { 20.0f, 15.0f }, OBMouseEvents::right);

    EXPECT_DOUBLE_EQ (slider.getValue(), afterLeftDrag);
    EXPECT_EQ (listener.valueChanges, changesAfterLeftDrag);
    // Press, moves and release together make one report, and its position is where the gesture
    // ended, x 20, not where it began at 150.
    EXPECT_EQ (listener.rightClicks, 1);
    EXPECT_EQ (listener.lastSlider, &slider);
    EXPECT_EQ (listener.lastPosition, (juce::Point<float> { 20.0f, 15.0f }));
    // JUCE returns true here only if it had a menu to close, so false means that none was opened.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());

    slider.setValue (0.1, juce::sendNotificationSync);
    // Exactly one more: ordinary changes still arrive after the right drag, and adding the
    // listener twice did not double them.
    EXPECT_EQ (listener.valueChanges, changesAfterLeftDrag + 1);

    // One removal has to undo both additions and cover both kinds of event. It also matters for
    // lifetime: the listener is declared after the slider and is destroyed first.
    slider.removeListener (&listener);
    slider.setValue (0.2, juce::sendNotificationSync);
    OBMouseEvents::click (slider, { 50.0f, 15.0f }, OBMouseEvents::right);
    EXPECT_EQ (listener.valueChanges, changesAfterLeftDrag + 1);
    EXPECT_EQ (listener.rightClicks, 1);
}

TEST (OBSliderTest, FilmStripShowsTheFrameOfTheValue)
{
    // Solid frames of distinct colours, so the centre pixel names the frame.
    const juce::Colour colours[] { juce::Colours::red, juce::Colours::lime, juce::Colours::blue, juce::Colours::yellow };

    // Paints 10 x 10 frames side by side or one below the other. The colour is looked up by frame
    // number, so a strip can have four frames at most.
    auto makeStrip = [&] (int frames, bool horizontal)
    {
        juce::Image strip (juce::Image::ARGB, horizontal ? 10 * frames : 10, horizontal ? 10 : 10 * frames, true);
        juce::Graphics g (strip);
        for (int i = 0; i < frames; ++i)
        {
            g.setColour (colours[i]);
            g.fillRect (horizontal ? juce::Rectangle<int> (i * 10, 0, 10, 10) : juce::Rectangle<int> (0, i * 10, 10, 10));
        }
        return strip;
    };

    struct Row { int frames; bool horizontal; double value; int expectedFrame; };
    // The index is (frames - 1) x value, cut to a whole number. At 0.99 that is 2.97, so frame 2
    // shows, and the last frame appears only at the very top. A single frame gives 0 for any
    // value.
    const Row rows[] {
        { 4, false, 0.0, 0 }, { 4, false, 1.0, 3 }, { 4, false, 0.5, 1 }, // (4 - 1) x 0.5 truncated
        { 4, true, 0.0, 0 },  { 4, true, 1.0, 3 },  { 4, true, 0.99, 2 },
        { 1, false, 1.0, 0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.frames) + (row.horizontal ? " across " : " down ") + juce::String (row.value));
        OBSlider slider;
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (0.0, 1.0);
        slider.setValue (row.value, juce::dontSendNotification);
        slider.useCustomSkin = true;
        slider.customSkinImage = makeStrip (row.frames, row.horizontal);
        slider.customSkinFrameCount = row.frames;
        slider.customSkinHorizontal = row.horizontal;

        EXPECT_EQ (slider.getCustomSkinFrameIndex(), row.expectedFrame);
        const auto image = OBUiShot::renderComponent (slider, 40, 40);
        // The index alone would not reveal a strip cut in the wrong direction or at the wrong
        // place; the drawn colour does.
        EXPECT_EQ (image.getPixelAt (20, 20), colours[row.expectedFrame]);
    }
}

// A knob's steps land exactly on frames of its strip (the frame of 53 % of a
// 101-frame strip is frame 53), so turning it through its steps shows every
// frame it reaches; a value between two frames shows the lower one.
TEST (OBSliderTest, CustomSkinStepsShowTheirOwnFrames)
{
    struct Case { double minimum, maximum, interval; int steps, frames; };
    // Plain truncation in floating point can miss a frame: 0.29 x 100 comes out just under 29 in a
    // double and would show frame 28. The rows mix strips that match the steps with ones that do
    // not, a negative minimum, and a wide range where each frame spans 60 steps.
    const Case cases[] {
        { 0.0, 1.0, 0.01, 100, 101 }, { 0.0, 1.0, 0.01, 100, 76 }, { 0.0, 1.0, 0.01, 100, 128 },
        { 0.0, 1.0, 0.001, 1000, 101 }, { 0.0, 1.0, 0.001, 1000, 121 }, { 0.0, 1.0, 0.001, 1000, 1000 },
        { -5.0, 5.0, 0.01, 1000, 101 }, { 0.0, 10.0, 1.0, 10, 11 }, { 20.0, 20000.0, 1.0, 19980, 334 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.frames) + " frames from " + juce::String (c.minimum) + " to "
                      + juce::String (c.maximum) + " by " + juce::String (c.interval));
        OBSlider slider;
        slider.setNormalisableRange ({ c.minimum, c.maximum, c.interval });
        slider.useCustomSkin = true;
        // No picture is set, as only the index is asked for.
        slider.customSkinFrameCount = c.frames;

        // Misses are collected and reported together, so a failure shows their pattern without one
        // message per step.
        juce::StringArray wrong;
        for (int k = 0; k <= c.steps; ++k)
        {
            // Computed from k each time and not added up, so rounding errors do not build up along
            // the range.
            slider.setValue (c.minimum + c.interval * k, juce::dontSendNotification);
            // Whole-number division gives the exact lower frame. With 76 frames, step 53 of 100 is
            // 75 x 53 / 100 = 39.75, so frame 39.
            const auto expected = (int) ((juce::int64) (c.frames - 1) * k / c.steps);
            if (slider.getCustomSkinFrameIndex() != expected)
                wrong.add (juce::String (slider.getValue()) + " shows " + juce::String (slider.getCustomSkinFrameIndex())
                           + " for " + juce::String (expected));
        }
        EXPECT_TRUE (wrong.isEmpty()) << wrong.joinIntoString (", ");
    }
}
