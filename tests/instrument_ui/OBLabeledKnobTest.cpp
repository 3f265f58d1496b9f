/*
 * Builds labelled knobs from small preset elements and checks the slider, the caption and what is
 * written back to the element. Each knob is tied to a value tree node: creation reads the node,
 * later property changes reach the slider, and dragging or resetting writes the value property.
 * The tests therefore keep a node beside its knob and compare both sides. Those that need
 * bindings, host parameters or undo load a whole preset into a model fixture and drain it before
 * checking. Two more compare pictures with goldens.
 */
#include "instrument_ui/OBPresetControls.h"
#include "model/OBIdentifiers.h"
#include "model/OBSharedTables.h"
#include "processor/OBAudioParameterFloat.h"

#include "OBUiShot.h"
#include "support/OBGoldenImage.h"
#include "support/OBPresetControlTestSupport.h"
#include "support/OBModelTestSupport.h"
#include "support/OBMouseEvents.h"
#include "support/OBScratchFolder.h"

#include <gtest/gtest.h>

namespace id = OBIdentifiers;
using obtest::element;
using obtest::runMessageLoop;

namespace
{
    // A ValueTree is a handle to shared data, so what the knob writes shows in the caller's node.
    // The message loop runs after the bounds are set, so work the knob has posted is done before a
    // test looks at it. The caller's returned pointer keeps the knob alive.
    juce::ReferenceCountedObjectPtr<OBLabeledKnob> build (const juce::ValueTree& node, int width = 110, int height = 130,
                                                          OBUIElement::PathResolver resolver = nullptr)
    {
        auto knob = OBPresetControls::createLabeledKnob (node, std::move (resolver), nullptr);
        knob->setBounds (0, 0, width, height);
        runMessageLoop();
        return knob;
    }

    // Sets JUCE's global modifier state for as long as the object lives. The destructor clears all
    // modifiers, so the state cannot leak into later tests; it does not bring back modifiers held
    // before.
    struct ShiftHeld
    {
        ShiftHeld() { juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier); }
        ~ShiftHeld() { juce::ModifierKeys::currentModifiers = juce::ModifierKeys(); }
    };
}

TEST (OBLabeledKnobTest, CreationReadsTheElement)
{
    using S = juce::Slider;
    struct Case
    {
        const char* xml;
        double minimum, maximum, interval;
        int decimals;
        S::SliderStyle style;
        bool skin;
        const char* caption;   // nullptr: no caption shown
        // What the node's value reads once the knob is built. An element without a value gets the
        // range's minimum: "Drive", from 5 to 9, ends with 5.
        double writtenValue;
    };

    // The start value is rounded to the slider's interval, not to the snap mode: 3.6 on an integer
    // knob becomes 4, while 0.37 with "tenths" stays. Only the thousandths mode makes the interval
    // itself finer. Where both valueType and type are given, valueType wins. A start value beyond
    // the range is held at its end, so 9 in the reversed integer range 5 to 2, which becomes 5 to
    // 6, ends as 6.
    const Case cases[] = {
        { "<control/>", 0, 1, 0.01, 2, S::RotaryVerticalDrag, false, nullptr, 0 },
        { R"(<labeled-knob label="Cutoff"/>)", 0, 1, 0.01, 2, S::RotaryVerticalDrag, false, "Cutoff", 0 },
        { R"(<labeledKnob parameterName="Drive" minValue="5" maxValue="9"/>)", 5, 9, 0.01, 2, S::RotaryVerticalDrag, false, "Drive", 5 },
        { R"(<control label="Mix" showLabel="true"/>)", 0, 1, 0.01, 2, S::RotaryVerticalDrag, false, "Mix", 0 },
        { R"(<labeled-knob label="Hidden" showLabel="false"/>)", 0, 1, 0.01, 2, S::RotaryVerticalDrag, false, nullptr, 0 },
        // Musical time ignores the element's bounds.
        { R"(<labeled-knob valueType="MUSICAL_TIME" minValue="3" maxValue="4" value="13"/>)", 0, 20, 1, 2, S::RotaryVerticalDrag, false, "", 13 },
        { R"(<control type="integer" minValue="0" maxValue="10" value="3.6"/>)", 0, 10, 1, 0, S::RotaryVerticalDrag, false, nullptr, 4 },
        { R"(<control valueType="float" type="integer" snapMode="THOUSANDTHS" value="0.1234"/>)", 0, 1, 0.001, 3, S::RotaryVerticalDrag, false, nullptr, 0.123 },
        { R"(<control snapMode="tenths" value="0.37"/>)", 0, 1, 0.01, 2, S::RotaryVerticalDrag, false, nullptr, 0.37 },
        // A value type of another name (the imported panel's Reverb knob is
        // "percent") spans the element's range like a float knob; the
        // framework's own 0 to 10 held it at a tenth of its range. A value
        // on the slider's steps stays as the preset writes it.
        { R"(<labeled-knob label="Reverb" type="percent" minValue="0" maxValue="100" value="50"/>)", 0, 100, 0.01, 2, S::RotaryVerticalDrag, false, "Reverb", 50 },
        // Styles are compared exactly.
        { R"(<control style="Rotary"/>)", 0, 1, 0.01, 2, S::RotaryVerticalDrag, false, nullptr, 0 },
        { R"(<control style="rotary"/>)", 0, 1, 0.01, 2, S::Rotary, false, nullptr, 0 },
        { R"(<control style="linear_bar_vertical"/>)", 0, 1, 0.01, 2, S::LinearBarVertical, false, nullptr, 0 },
        { R"(<control style="custom_skin_vertical_drag"/>)", 0, 1, 0.01, 2, S::LinearVertical, true, nullptr, 0 },
        // A range without width is widened by one interval.
        { R"(<control minValue="3" maxValue="3"/>)", 3, 3.01, 0.01, 2, S::RotaryVerticalDrag, false, nullptr, 3 },
        { R"(<control valueType="integer" minValue="5" maxValue="2" value="9"/>)", 5, 6, 1, 0, S::RotaryVerticalDrag, false, nullptr, 6 },
    };

    for (const auto& c : cases)
    {
        auto node = element (c.xml);
        auto knob = build (node);
        const auto& slider = knob->getSlider();
        EXPECT_NEAR (slider.getMinimum(), c.minimum, 1.0e-9) << c.xml;
        EXPECT_NEAR (slider.getMaximum(), c.maximum, 1.0e-6) << c.xml;
        EXPECT_NEAR (slider.getInterval(), c.interval, 1.0e-9) << c.xml;
        EXPECT_EQ (slider.getNumDecimalPlacesToDisplay(), c.decimals) << c.xml;
        EXPECT_EQ (slider.getSliderStyle(), c.style) << c.xml;
        EXPECT_EQ (knob->getSlider().useCustomSkin, c.skin) << c.xml;
        // An empty caption differs from none: the musical-time row has a caption that is visible
        // but holds no text.
        EXPECT_EQ (knob->getCaption().isVisible(), c.caption != nullptr) << c.xml;
        if (c.caption != nullptr)
            EXPECT_EQ (knob->getCaption().getText(), c.caption) << c.xml;
        EXPECT_NEAR ((double) node[id::value], c.writtenValue, 1.0e-6) << c.xml;
        EXPECT_FALSE (std::isnan (slider.getValue())) << c.xml;
    }
}

// A value on the knob's steps stays as the preset wrote it, however far it
// lies from the range's start: the steps are counted from the minimum, with
// a rounding error (on steps of the single-precision 0.01, 0.5 of a knob
// from -10 came back as 0.49999977), and such a value was written over the
// preset's text (running the knob's bindings again as an editor opened). A
// value off the steps is still written as the knob holds it.
TEST (OBLabeledKnobTest, AValueOnTheStepsIsNotWrittenBack)
{
    // The texts are compared as they stand, because "0.50" rewritten as "0.5" would be the same
    // number yet still a write to the preset.
    struct Case { const char* xml; const char* written; };
    const Case cases[] = {
        { R"(<labeled-knob minValue="-10" maxValue="12" value="0.50"/>)", "0.50" },
        { R"(<labeled-knob minValue="-100" maxValue="100" value="0"/>)", "0" },
        { R"(<labeled-knob minValue="-1000" maxValue="1000" value="-999.99"/>)", "-999.99" },
        { R"(<labeled-knob minValue="-10" maxValue="12" value="0.503"/>)", "0.5" },
    };
    for (const auto& c : cases)
    {
        auto node = element (c.xml);
        auto knob = build (node);
        // 0.503 lies between the 0.01 steps and is written as the nearest one. The text form of a
        // value the knob writes is not fixed here, so this row is compared as a number.
        if (juce::String (c.written) == "0.5")
            EXPECT_NEAR ((double) node[id::value], 0.5, 1.0e-6) << c.xml;
        else
            EXPECT_EQ (node[id::value].toString(), c.written) << c.xml;
    }
}

TEST (OBLabeledKnobTest, UidNamesTheSliderAndSurvivesARebuild)
{
    auto node = element ("<control/>");
    juce::String uid;
    {
        // The inner scope destroys the first knob, so the second finds the identifier in the node
        // alone.
        auto knob = build (node);
        uid = node[id::_uid].toString();
        EXPECT_EQ (uid.length(), 11);
        EXPECT_EQ (knob->getSlider().getName(), uid);
    }
    auto rebuilt = build (node);
    EXPECT_EQ (node[id::_uid].toString(), uid);
    EXPECT_EQ (rebuilt->getSlider().getName(), uid);
}

TEST (OBLabeledKnobTest, MusicalTimeStepsThroughTheDivisionNames)
{
    // The value is an index into the 21 division names, which gives the range 0 to 20. The type's
    // name is matched whatever its case.
    auto knob = build (element (R"(<labeled-knob valueType="Musical_Time" value="13"/>)"));
    auto& slider = knob->getSlider();
    EXPECT_EQ (slider.getTextFromValue (13.0), "1/4");
    // A fraction is cut off, not rounded: 13.9 still names entry 13.
    EXPECT_EQ (slider.getTextFromValue (13.9), "1/4");
    EXPECT_EQ (slider.getTextFromValue (0.0), tempoSyncDivisionNames[0]);
    EXPECT_EQ (slider.getTextFromValue (20.0), tempoSyncDivisionNames[20]);
    EXPECT_EQ (slider.getValueFromText ("1/4"), 13.0);
    // A text that is no division name falls back to index 0.
    EXPECT_EQ (slider.getValueFromText ("no such"), 0.0);
    EXPECT_EQ (tempoSyncDivisionNames.size(), 21);
}

TEST (OBLabeledKnobTest, SnappingAndShift)
{
    // Snapping is asked for as in a drag, the mode in which the snap settings and Shift are tested
    // here.
    const auto drag = juce::Slider::absoluteDrag;
    auto integer = build (element (R"(<control valueType="integer" minValue="0" maxValue="10"/>)"));
    auto tenths = build (element (R"(<control snapMode="tenths"/>)"));
    // A float knob whose author turned Shift's release off keeps its snapping.
    auto heldTenths = build (element (R"(<control snapMode="tenths" defeatSnapWithShift="false"/>)"));
    // "0" turns the release off just as "false" does above.
    auto heldStops = build (element (R"(<control snapMode="stop_points" snapStopPoints="0,0.5,1" defeatSnapWithShift="0"/>)"));
    EXPECT_DOUBLE_EQ (integer->getSlider().snapValue (3.37, drag), 3.0);
    // Tenths go down to the step below: 0.37 gives 0.3, although 0.4 is nearer.
    EXPECT_NEAR (tenths->getSlider().snapValue (0.37, drag), 0.3, 1.0e-9);

    // Shift counts as held from here to the end of the test, including the check after the range
    // change.
    const ShiftHeld shift;
    EXPECT_DOUBLE_EQ (integer->getSlider().snapValue (3.37, drag), 3.0) << "Shift never frees an integer knob";
    EXPECT_NEAR (tenths->getSlider().snapValue (0.37, drag), 0.37, 1.0e-9) << "Shift leaves the 0.01 grid";
    EXPECT_NEAR (heldTenths->getSlider().snapValue (0.37, drag), 0.3, 1.0e-9);
    // With stops at 0, 0.5 and 1, the value 0.2 goes to 0.
    EXPECT_DOUBLE_EQ (heldStops->getSlider().snapValue (0.2, drag), 0.0);

    // Reconfigured by a changed range or value type, the knob keeps its choice.
    heldStops->getValueTree().setProperty (id::maxValue, 2.0, nullptr);
    // Shift is still down, so a knob that had lost its setting would hand back 0.2 unsnapped.
    EXPECT_DOUBLE_EQ (heldStops->getSlider().snapValue (0.2, drag), 0.0);
}

TEST (OBLabeledKnobTest, StopPointsReadEveryPiece)
{
    // An empty piece counts as 0, so "0.5,,1" has three points and an empty list has one. Only a
    // missing attribute gives no points at all.
    struct Case { const char* list; std::vector<float> points; };
    for (const auto& c : { Case { "0.25,0.5, 0.75", { 0.25f, 0.5f, 0.75f } }, Case { "0.5,,1", { 0.5f, 0.0f, 1.0f } },
                           Case { "", { 0.0f } } })
    {
        auto knob = build (element (juce::String (R"(<control snapMode="stop_points" snapStopPoints=")") + c.list + "\"/>"));
        const auto& points = knob->getSlider().getStopPoints();
        // Fatal, since the loop below indexes the points by the expected count.
        ASSERT_EQ ((size_t) points.size(), c.points.size()) << c.list;
        for (size_t i = 0; i < c.points.size(); ++i)
            EXPECT_FLOAT_EQ (points[(int) i], c.points[i]) << c.list;
        EXPECT_EQ (knob->getSnapMode(), OBSlider::stopPointSnapping);
    }
    auto none = build (element (R"(<control snapMode="stop_points"/>)"));
    EXPECT_TRUE (none->getSlider().getStopPoints().isEmpty());
}

TEST (OBLabeledKnobTest, FollowsTheElementsRangeButNotItsStyle)
{
    auto node = element (R"(<control minValue="2" maxValue="8" value="4"/>)");
    auto knob = build (node);
    auto& slider = knob->getSlider();

    // The new minimum lies above the current value 4, so the slider has to move its value along
    // with the range.
    node.setProperty (id::minValue, 5, nullptr);
    EXPECT_DOUBLE_EQ (slider.getMinimum(), 5.0);
    EXPECT_DOUBLE_EQ (slider.getMaximum(), 8.0);

    // Removed bounds go back to their creation defaults.
    node.removeProperty (id::minValue, nullptr);
    // The default is 0, not the 2 the element was created with.
    EXPECT_DOUBLE_EQ (slider.getMinimum(), 0.0);
    node.removeProperty (id::maxValue, nullptr);
    EXPECT_DOUBLE_EQ (slider.getMaximum(), 1.0);

    // A maximum at or below the minimum keeps a usable range.
    node.setProperty (id::minValue, 1, nullptr);
    // The maximum is back at its default of 1, which the new minimum equals, so the range has to
    // be widened.
    EXPECT_GT (slider.getMaximum(), slider.getMinimum());
    EXPECT_FALSE (std::isnan (slider.getValue()));
    EXPECT_FALSE (std::isnan ((double) node[id::value]));

    // Bounds and values that are no numbers keep the slider finite.
    auto odd = element (R"(<control minValue="nan" maxValue="inf" value="nan"/>)");
    auto oddKnob = build (odd);
    EXPECT_DOUBLE_EQ (oddKnob->getSlider().getMinimum(), 0.0);
    // Neither bound can be used as given: the minimum becomes 0 and the maximum ends one 0.01 step
    // above it.
    EXPECT_NEAR (oddKnob->getSlider().getMaximum(), 0.01, 1.0e-6);
    EXPECT_DOUBLE_EQ (oddKnob->getSlider().getValue(), 0.0);
    // A good value is set first, different from the 0 the knob started with, so the check shows
    // that "nan" keeps the last good value and does not reset it.
    odd.setProperty (id::value, 0.01, nullptr);
    odd.setProperty (id::value, "nan", nullptr);
    EXPECT_DOUBLE_EQ (oddKnob->getSlider().getValue(), 0.01);

    node.setProperty (id::valueType, "INTEGER", nullptr);
    EXPECT_DOUBLE_EQ (slider.getInterval(), 1.0);
    node.setProperty (id::valueType, "bogus", nullptr);
    // An unknown type set later leaves the interval of the type before it, here the 1 of INTEGER.
    EXPECT_DOUBLE_EQ (slider.getInterval(), 1.0);

    node.setProperty (id::style, "linear_horizontal", nullptr);
    // The style is read when the knob is created; changing it later needs a new knob.
    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryVerticalDrag);

    node.setProperty (id::enabled, false, nullptr);
    EXPECT_FALSE (knob->isEnabled());
}

TEST (OBLabeledKnobTest, DefaultValueOnDoubleClickOrCtrlAltClick)
{
    auto node = element (R"(<control defaultValue="0.25" value="0.8"/>)");
    auto knob = build (node);
    auto& slider = knob->getSlider();
    ASSERT_TRUE (slider.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (slider.getDoubleClickReturnValue(), 0.25);

    const auto centre = slider.getLocalBounds().getCentre().toFloat();
    OBMouseEvents::doubleClick (slider, centre);
    EXPECT_NEAR ((double) node[id::value], 0.25, 1.0e-6);

    // Sent synchronously, so the node holds 0.8 before the click. If it still held 0.25 from the
    // double click, the next check would pass without a reset.
    slider.setValue (0.8, juce::sendNotificationSync);
    const juce::ModifierKeys ctrlAlt (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier
                                      | juce::ModifierKeys::altModifier);
    // The modifiers travel in the event itself, so both halves of the click carry them.
    slider.mouseDown (OBMouseEvents::make (slider, centre, ctrlAlt, centre));
    slider.mouseUp (OBMouseEvents::make (slider, centre, ctrlAlt, centre));
    EXPECT_NEAR ((double) node[id::value], 0.25, 1.0e-6);

    slider.setValue (0.8, juce::sendNotificationSync);
    const juce::ModifierKeys altOnly (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    slider.mouseDown (OBMouseEvents::make (slider, centre, altOnly, centre));
    slider.mouseUp (OBMouseEvents::make (slider, centre, altOnly, centre));
    EXPECT_NEAR ((double) node[id::value], 0.8, 1.0e-6) << "Alt alone is no reset";
}

TEST (OBLabeledKnobTest, LayoutsFollowStyleAndSize)
{
    // Rotary at twice the design size: k = 2.
    auto rotary = build (element (R"(<labeled-knob label="Big"/>)"), 220, 260);
    EXPECT_EQ (rotary->getCaption().getBounds(), juce::Rectangle<int> (0, 10, 220, 24));
    EXPECT_FLOAT_EQ (rotary->getCaption().getFont().getHeight(), 24.0f);
    EXPECT_EQ (rotary->getSlider().getBounds(), juce::Rectangle<int> (20, 34, 180, 180));
    EXPECT_FLOAT_EQ (rotary->getSlider().drawingScale, 2.0f);

    // The text size gives the caption's height, 14. The slider starts 10 below it at 24 and stops
    // 10 above the bottom: 200 - 24 - 10 = 166.
    auto vertical = build (element (R"(<labeled-knob style="linear_vertical" textSize="14"/>)"), 60, 200);
    EXPECT_EQ (vertical->getCaption().getBounds(), juce::Rectangle<int> (0, 0, 60, 14));
    EXPECT_EQ (vertical->getSlider().getBounds(), juce::Rectangle<int> (10, 24, 40, 166));

    // The slider follows the default 12 pixel caption without a gap and again leaves 10 at the
    // bottom: 40 - 12 - 10 = 18.
    auto horizontal = build (element (R"(<labeled-knob style="linear_horizontal"/>)"), 200, 40);
    EXPECT_EQ (horizontal->getCaption().getBounds(), juce::Rectangle<int> (0, 0, 200, 12));
    EXPECT_EQ (horizontal->getSlider().getBounds(), juce::Rectangle<int> (10, 12, 180, 18));

    // Without a caption the slider takes the whole area, with no margins.
    auto bare = build (element (R"(<control/>)"), 90, 70);
    EXPECT_EQ (bare->getSlider().getBounds(), juce::Rectangle<int> (0, 0, 90, 70));
}

// The caption is laid out at its text size: one beyond the largest font
// gave it a height that could not be painted (gigabytes, then a crash).
TEST (OBLabeledKnobTest, TextSizesBeyondTheFontsKeepTheCaptionPaintable)
{
    // Sizes too large or too small are held at the font limits, while one that is no number falls
    // back to the default of 12.
    struct Case { const char* xml; float size; };
    const Case cases[] = {
        { R"(<labeled-knob label="a" textSize="1e9"/>)", OBLabel::maximumFontHeight },
        { R"(<labeled-knob label="a" style="linear_vertical" textSize="1e9"/>)", OBLabel::maximumFontHeight },
        { R"(<labeled-knob label="a" style="linear_horizontal" textSize="-20"/>)", OBLabel::minimumFontHeight },
        { R"(<labeled-knob label="a" textSize="nan"/>)", 12.0f },
        { R"(<labeled-knob label="a" textSize="30"/>)", 30.0f },
    };
    for (const auto& c : cases)
    {
        auto knob = build (element (c.xml), 90, 110);
        EXPECT_FLOAT_EQ (knob->getTextSize(), c.size) << c.xml;
        EXPECT_LE (knob->getCaption().getHeight(), (int) OBLabel::maximumFontHeight) << c.xml;
        EXPECT_GE (knob->getSlider().getY(), 0) << c.xml;
    }
}

TEST (OBLabeledKnobTest, DraggingWritesValueWithoutUndoAndMovesTheHostParameter)
{
    obtest::ModelFixture fixture;
    fixture.load (R"(<Ombrellophone><ui><tab><labeled-knob label="Cutoff" minValue="0" maxValue="10" value="2"/></tab></ui><groups/></Ombrellophone>)");
    auto& processor = *fixture.processor;
    // Brings the host parameters in line with the loaded controls, so that the drag has a
    // parameter to move.
    processor.updateHostParametersFromUI();
    // The node comes from the model's own tree, not from a copy, so the knob's writes reach the
    // processor.
    auto node = fixture.model().getUiTree().getChildWithName (id::tab).getChild (0);

    auto knob = OBPresetControls::createLabeledKnob (node, processor.getFileManager().getPathResolver(), nullptr);
    knob->setBounds (0, 0, 110, 130);
    runMessageLoop();
    fixture.drain();
    auto& undo = processor.getUndoManager();
    // Cleared after creation has settled, so whatever can be undone later must come from the drag.
    undo.clearUndoHistory();

    auto& slider = knob->getSlider();
    const auto centre = slider.getLocalBounds().getCentre().toFloat();
    // Upwards on the screen is a negative y, and raises the value.
    OBMouseEvents::drag (slider, centre, centre.translated (0.0f, -100.0f));
    fixture.drain();

    const auto value = (double) node[id::value];
    EXPECT_GT (value, 2.0);
    EXPECT_NEAR (value, slider.getValue(), 1.0e-9);
    EXPECT_FALSE (undo.canUndo());
    // The parameter belonging to this knob. It is compared more loosely than the node, which has
    // to match the slider almost exactly.
    auto& parameter = *processor.getHostParameters()[2];
    EXPECT_NEAR (parameter.get(), value, 0.01);
}

TEST (OBLabeledKnobTest, FifteenStylesMatchTheirGolden)
{
    EXPECT_TRUE (obSceneMatchesGolden ("knob-styles"));
}

TEST (OBLabeledKnobTest, SkinStripShowsFirstMiddleAndLastFrame)
{
    // Nine frames stacked top to bottom, each a bar one step longer.
    OBScratchFolder scratch;
    juce::Image strip (juce::Image::ARGB, 40, 9 * 40, true);
    {
        // The inner scope ends the Graphics object before the strip is written out.
        juce::Graphics g (strip);
        for (int i = 0; i < 9; ++i)
        {
            g.setColour (juce::Colour (0xFF30343C));
            g.fillRect (0, i * 40, 40, 40);
            g.setColour (juce::Colour (0xFFE0A030));
            // The bars are 4 + 4i pixels long: 4 in the first frame, 20 in the middle one and 36
            // in the last, where the bar just reaches the right edge.
            g.fillRect (4, i * 40 + 16, 4 + i * 4, 8);
        }
    }
    {
        // The stream's destructor flushes and closes the file, so the picture is complete before a
        // knob loads it.
        juce::FileOutputStream out (scratch.file ("skin.png"));
        juce::PNGImageFormat().writeImageToStream (strip, out);
    }

    // Turns the element's relative image name into a file in the scratch folder. The folder is
    // captured by reference and has to outlive each use of the resolver.
    const auto resolver = [&scratch] (const juce::String& p) { return scratch.file (p); };
    OBUiShot::Board board (juce::Colour (0xFFE9E9E6));
    for (int i = 0; i < 3; ++i)
    {
        auto node = element (R"(<control style="custom_skin_vertical_drag" customSkinImage="skin.png"
                                 customSkinNumFrames="9" value="0"/>)");
        node.setProperty (id::value, i * 0.5, nullptr);
        auto knob = OBPresetControls::createLabeledKnob (node, resolver, nullptr);
        // The nine frames span the range, so the index is the value x 8: 0, 0.5 and 1 give frames
        // 0, 4 and 8.
        EXPECT_EQ (knob->getSlider().getCustomSkinFrameIndex(), i * 4);
        // Without this extra count the local pointer would delete the knob at the end of the pass,
        // while the board still held it.
        knob->incReferenceCount();   // the board owns it from here
        board.place (std::unique_ptr<OBLabeledKnob> (knob.get()), { 10 + i * 50, 10, 40, 40 });
    }
    EXPECT_TRUE (obComponentMatchesGolden (board, 160, 60, "knob-skin-frames"));
}

// Bounds and defaults a preset author gets wrong: whatever the knob is
// given, dragging it or resetting it never writes a value that is no number.
TEST (OBLabeledKnobTest, OddBoundsKeepDraggedValuesFinite)
{
    // The large bounds defeat ordinary arithmetic. Adding one step to 1e20 gives 1e20 again in
    // double precision, so widening by an interval leaves no width, and the distance from -1e308
    // to 1e308 overflows to infinity. Reversed and empty ranges and defaults that are not finite
    // or lie outside the range complete the list.
    for (const auto* xml : {
             R"(<control minValue="1" maxValue="0"/>)",
             R"(<control minValue="3" maxValue="3" defaultValue="7"/>)",
             R"(<control minValue="0" maxValue="1" defaultValue="nan"/>)",
             R"(<control minValue="0" maxValue="1" defaultValue="inf"/>)",
             R"(<control minValue="1e20" maxValue="1e20"/>)",
             R"(<control minValue="-1e308" maxValue="1e308"/>)",
             R"(<control minValue="0" maxValue="1e308"/>)",
             R"(<control valueType="integer" minValue="1e300" maxValue="1e300"/>)",
             R"(<control style="linear_horizontal" minValue="-1e308" maxValue="1e308"/>)",
             R"(<control style="custom_skin_vertical_drag" minValue="5" maxValue="-5"/>)",
         })
    {
        auto node = element (xml);
        auto knob = build (node);
        auto& slider = knob->getSlider();
        const auto centre = slider.getLocalBounds().getCentre().toFloat();
        // Up, down and far up again, each drag going on from the value the last one left. The
        // sideways part is the opposite of dy, so a horizontal slider is moved in the same sense
        // as a vertical one.
        for (const auto dy : { -60.0f, 200.0f, -400.0f })
        {
            OBMouseEvents::drag (slider, centre, centre.translated (-dy, dy));
            EXPECT_TRUE (std::isfinite (slider.getValue())) << xml << " dragged " << dy;
            EXPECT_TRUE (std::isfinite ((double) node[id::value])) << xml << " dragged " << dy;
        }
        // The double click is what brings an odd defaultValue into play.
        OBMouseEvents::doubleClick (slider, centre);
        EXPECT_TRUE (std::isfinite (slider.getValue())) << xml << " reset";
        EXPECT_TRUE (std::isfinite ((double) node[id::value])) << xml << " reset";
    }
}

// A dragged knob lands exactly on its steps: a knob that snaps to whole
// numbers writes whole numbers and one dragged to its end writes its
// maximum. On steps of the single-precision 0.01 every step lay a little
// below its place (2 became 1.9999999776), so a whole-number knob showing 2
// chose a menu's first item through a binding, whose value reads as a whole
// number, and no knob reached its maximum.
TEST (OBLabeledKnobTest, DraggedValuesLieExactlyOnTheirSteps)
{
    obtest::ModelFixture fixture;
    // The binding maps the Page knob's range of 1 to 3 onto the same numbers in the menu, so each
    // whole page should choose the item of that number.
    fixture.load (R"(<Ombrellophone><ui><tab>
        <menu value="1"><option name="A"/><option name="B"/><option name="C"/></menu>
        <labeled-knob label="Page" minValue="1" maxValue="3" value="1" snapMode="whole_numbers">
          <binding level="ui" type="control" controlIndex="0" parameter="VALUE" translation="linear"
                   translationOutputMin="1" translationOutputMax="3"/>
        </labeled-knob>
        <labeled-knob label="Level" minValue="-10" maxValue="10" value="-10" snapMode="tenths"/>
        <labeled-knob label="Fine" value="0" snapMode="thousandths"/>
      </tab></ui><groups/></Ombrellophone>)");
    auto tab = fixture.model().getUiTree().getChildWithName (id::tab);
    auto menu = tab.getChild (0);

    // The child is an index into the tab, where 0 is the menu and the knobs follow from 1.
    struct Case { int child; float dy; double written; int menuValue; };
    // The rows share one tree and depend on their order. Page goes from 1 to 1 + 2 x 125 / 250 =
    // 2, then on to its end at 3. The menu keeps that 3 in the later rows, as those knobs have no
    // binding. Level goes from -10 by half of its 20 to 0.
    const Case cases[] = {
        { 1, -125.0f, 2.0, 2 },    // half of the drag's 250 pixels
        { 1, -1000.0f, 3.0, 3 },   // past the end
        { 2, -125.0f, 0.0, 3 },
        { 2, -1000.0f, 10.0, 3 },
        { 3, -1000.0f, 1.0, 3 },
    };
    for (const auto& c : cases)
    {
        auto node = tab.getChild (c.child);
        auto knob = OBPresetControls::createLabeledKnob (node, nullptr, nullptr);
        knob->setBounds (0, 0, 110, 130);
        runMessageLoop();
        auto& slider = knob->getSlider();
        const auto centre = slider.getLocalBounds().getCentre().toFloat();
        OBMouseEvents::drag (slider, centre, centre.translated (0.0f, c.dy));
        // Waits for the knob's change to pass through the binding to the menu.
        fixture.drain();

        // Compared exactly on purpose: a tolerance would hide a value just below its step, which
        // the conversion to int in the next check cuts down to the number before it.
        EXPECT_EQ ((double) node[id::value], c.written) << node[id::label].toString() << " dragged " << c.dy;
        EXPECT_EQ ((int) menu[id::value], c.menuValue) << node[id::label].toString() << " dragged " << c.dy;
    }
}
