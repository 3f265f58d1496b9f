/*
 * Checks the geometry, gestures and value rules of OBNumericInput. The layout test builds its own
 * bare inputs; the other tests share a fixture with one input, set to 5 in a range of 0 to 127,
 * and a listener that records what it is told. Values set from code are sent either synchronously
 * or not at all, so each check can follow its action directly, with no message loop to run.
 */
#include "shell/OBNumericInput.h"

#include "support/OBMouseEvents.h"

#include <gtest/gtest.h>

namespace
{
    // Keeps the values in the order they arrived, so a test can tell a missing, repeated or
    // unwanted notification from the right one.
    struct RecordingListener : public OBNumericInput::Listener
    {
        void numericInputValueChanged (OBNumericInput*, double value) override { values.push_back (value); }
        void numericInputRightClicked (OBNumericInput* input, const juce::MouseEvent&) override
        {
            ++rightClicks;
            lastInput = input;
        }

        std::vector<double> values;
        int rightClicks = 0;
        OBNumericInput* lastInput = nullptr;
    };

    struct OBNumericInputTest : public ::testing::Test
    {
        OBNumericInputTest()
        {
            input.setRange ({ 0.0, 127.0, 1.0 });
            input.setValue (5.0, juce::dontSendNotification);
            input.setSize (60, 50);
            // Attached last, after the silent setValue, so a test starts with no recorded values.
            input.addListener (&listener);
        }

        // Calls the handler of the input itself and names `target` as the component clicked, which
        // is what tells the caption from the background.
        void doubleClickOn (juce::Component& target)
        {
            // What the caption's mouse-listener registration delivers.
            input.mouseDoubleClick (OBMouseEvents::make (target, { 5.0f, 5.0f }, OBMouseEvents::left, { 5.0f, 5.0f }, 2));
        }

        OBNumericInput input;
        RecordingListener listener;
    };
}

TEST (OBNumericInputLayoutTest, CaptionAboveOrBesideTheValue)
{
    OBNumericInput input;
    input.setSize (60, 50);
    // The two rows of 17 are centred as one block: (50 - 17 - 17) / 2 = 8, and the value follows
    // at 8 + 17 = 25.
    EXPECT_EQ (input.getLabel().getBounds(), juce::Rectangle<int> (0, 8, 60, 17));
    EXPECT_EQ (input.getValueField().getBounds(), juce::Rectangle<int> (0, 25, 60, 17));

    // The size does not change here, so the larger caption has to bring about a new layout by
    // itself.
    input.useLargeLabel();
    EXPECT_EQ (input.getLabelRowHeight(), 20);
    EXPECT_FLOAT_EQ (input.getLabel().getFont().getHeight(), 20.0f);
    EXPECT_EQ (input.getLabel().getFont().getTypefaceStyle(), "Bold");
    EXPECT_EQ (input.getLabel().getBounds(), juce::Rectangle<int> (0, 6, 60, 20));   // (50 - 20 - 17) / 2
    EXPECT_EQ (input.getValueField().getBounds(), juce::Rectangle<int> (0, 26, 60, 17));

    OBNumericInput row;
    row.setSize (300, 40);
    // Called after setSize, so the switch itself has to move both children: the value takes x from
    // 200 to 300 and the caption ends at 200.
    row.setRowLayout();
    EXPECT_EQ (row.getLayout(), OBNumericInput::captionBeside);
    const auto label = row.getLabel().getBounds();
    const auto value = row.getValueField().getBounds();
    EXPECT_EQ (label.getY(), 11);            // a 17-high row centred in 40 (11.5, truncated)
    EXPECT_EQ (label.getHeight(), 17);
    EXPECT_EQ (value.getY(), 11);
    EXPECT_EQ (value.getWidth(), 100);       // capped; the caption takes the rest
    EXPECT_EQ (label.getRight(), value.getX());
    EXPECT_EQ (value.getRight(), 300);
}

TEST_F (OBNumericInputTest, DoubleClickOnCaptionBackgroundOrValueRestoresTheValue)
{
    input.setDoubleClickReturnValue (127.0);

    doubleClickOn (input.getLabel());
    EXPECT_DOUBLE_EQ (input.getValue(), 127.0);

    // Back to 5 before the next gesture; otherwise the 127 left by the last one would satisfy the
    // check.
    input.setValue (5.0, juce::dontSendNotification);
    doubleClickOn (input);
    EXPECT_DOUBLE_EQ (input.getValue(), 127.0);

    input.setValue (5.0, juce::dontSendNotification);
    auto& field = input.getValueField();
    field.mouseDoubleClick (OBMouseEvents::make (field, { 10.0f, 8.0f }, OBMouseEvents::left, { 10.0f, 8.0f }, 2));
    EXPECT_DOUBLE_EQ (input.getValue(), 127.0);

    input.setValue (5.0, juce::dontSendNotification);
    OBMouseEvents::click (field, { 10.0f, 8.0f },
                          juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier));
    EXPECT_DOUBLE_EQ (input.getValue(), 127.0);
}

TEST_F (OBNumericInputTest, WithoutADoubleClickValueCaptionDoubleClicksChangeNothing)
{
    doubleClickOn (input.getLabel());
    doubleClickOn (input);
    EXPECT_DOUBLE_EQ (input.getValue(), 5.0);
    EXPECT_TRUE (listener.values.empty());
}

TEST_F (OBNumericInputTest, ValueChangesAndRightClicksReachTheListeners)
{
    input.setValue (10.0, juce::sendNotificationSync);
    EXPECT_EQ (listener.values, (std::vector<double> { 10.0 }));

    auto& field = input.getValueField();
    // Taken for a left drag, these 8 pixels would raise the value by 4. They must count as one
    // right click and send no value.
    OBMouseEvents::drag (field, { 30.0f, 8.0f }, { 30.0f, 0.0f }, OBMouseEvents::right);
    EXPECT_DOUBLE_EQ (input.getValue(), 10.0);
    EXPECT_EQ (listener.rightClicks, 1);
    EXPECT_EQ (listener.lastInput, &input);
    EXPECT_EQ (listener.values.size(), 1u);

    input.removeListener (&listener);
    input.setValue (20.0, juce::sendNotificationSync);
    EXPECT_EQ (listener.values.size(), 1u);
}

TEST_F (OBNumericInputTest, DraggingChangesTheValueFromWhereThePressFoundIt)
{
    // A drag moves the value by the distance dragged, whatever point of the
    // field it starts from: a few pixels up from the bottom of the field
    // took the value to where the pointer stood in it (near the top, about
    // the maximum) instead of a few steps up.
    auto& field = input.getValueField();
    // The positions below are chosen for a field 17 high; with another height the test stops here.
    ASSERT_EQ (field.getHeight(), 17);

    // 8 pixels up add 8 / 250 * 127 = 4.064, and 9.064 snaps to 9 on the step of 1.
    OBMouseEvents::drag (field, { 30.0f, 14.0f }, { 30.0f, 6.0f });
    EXPECT_DOUBLE_EQ (input.getValue(), 9.0);    // 5 + 8 / 250 of 127

    // Downwards from near the top: 9 - 4.064 = 4.936, which snaps back to 5.
    OBMouseEvents::drag (field, { 30.0f, 2.0f }, { 30.0f, 10.0f });
    EXPECT_DOUBLE_EQ (input.getValue(), 5.0);

    // A press that does not move leaves the value (and opens the editor).
    OBMouseEvents::click (field, { 30.0f, 1.0f });
    EXPECT_DOUBLE_EQ (input.getValue(), 5.0);
}

TEST_F (OBNumericInputTest, WholeNumbersSnapDraggedValuesAndShowTwoDecimals)
{
    input.setRange ({ 0.0, 10.0 });
    input.setWholeNumbers();
    input.setValue (2.5, juce::dontSendNotification);
    EXPECT_DOUBLE_EQ (input.getValue(), 2.5); // set from code: kept
    EXPECT_EQ (input.getValueField().getNumDecimalPlacesToDisplay(), 2);
    // 7.8 gives 7 and not 8: a dragged value is cut down, not rounded to the nearest.
    EXPECT_DOUBLE_EQ (input.getValueField().snapValue (7.8, juce::Slider::velocityDrag), 7.0);

    input.setTextValueSuffix (" dB");
    EXPECT_TRUE (input.getValueField().getTextFromValue (3.0).endsWith (" dB"));
}
