/*
 * Drives the XY pad element through mouse events, writes to its value tree and pixel reads, and
 * checks that pad and tree agree. A fixture parses XML into a node, hooks a change counter to it
 * and then binds the pad, so write-backs made while binding are counted too. Mouse input travels
 * from pad to node, property changes from node to pad. Changes made on another thread reach the
 * pad once the message loop has run.
 */
#include "instrument_ui/OBXYPad.h"
#include "model/OBIdentifiers.h"
#include "support/OBMouseEvents.h"
#include "support/OBPanelTestSupport.h"
#include "support/OBPresetControlTestSupport.h"

#include <cmath>
#include <thread>

namespace id = OBIdentifiers;

namespace
{
    // Counts the property changes that reach the node's other listeners.
    struct ChangeCounter : public juce::ValueTree::Listener
    {
        // The tree is held by reference and the destructor unhooks from it again, so the node
        // passed in must outlive the counter.
        explicit ChangeCounter (juce::ValueTree& t) : tree (t) { tree.addListener (this); }
        ~ChangeCounter() override { tree.removeListener (this); }
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& p) override { names.add (p.toString()); }
        juce::ValueTree& tree;
        juce::StringArray names;
    };

    // A pad element built from XML and laid out at the element's size.
    struct PadFixture
    {
        explicit PadFixture (const juce::String& xml, int width = 110, int height = 130)
            : node (obtest::element (xml)), counter (node)
        {
            pad.setValueTree (node);
            pad.setSize (width, height);
        }

        // Reads the node, not the pad, so a test can tell a value that was written through from
        // one the pad merely holds. The cast goes by double because the property may still be text
        // from the XML.
        float x() const { return (float) (double) node[id::xValue]; }
        float y() const { return (float) (double) node[id::yValue]; }

        // Members are destroyed in reverse, so the pad goes first and the counter unhooks itself
        // while the node still exists. Keep this order.
        juce::ValueTree node;
        ChangeCounter counter;
        OBXYPadUIElement pad { nullptr };
    };

    struct DragCase
    {
        float px, py;
        float x, y;
    };
}

// Positions beyond the travel give its end values. For { 60, 5 }: x = (60 - 5) / 100 = 0.55 and y
// = (125 - 5) / 120 = 1.
TEST (OBXYPadTest, PressAndDragSetTheValuesWithinTheMarkersTravel)
{
    // 110 x 130, diameter 10: x travels from 5 to 105, y from 125 (0) to 5 (1).
    const DragCase cases[] = {
        { 5.0f, 125.0f, 0.0f, 0.0f },  { 2.0f, 200.0f, 0.0f, 0.0f },   { 55.0f, 65.0f, 0.5f, 0.5f },
        { 60.0f, 5.0f, 0.55f, 1.0f },  { 300.0f, -40.0f, 1.0f, 1.0f }, { -20.0f, 115.0f, 0.0f, 10.0f / 120.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.px) + ", " + juce::String (c.py));
        PadFixture f ("<xyPad xValue=\"0.3\" yValue=\"0.3\"/>");
        // The press alone sets the values, with no drag needed. The start value 0.3 is none of the
        // expected results, so a press that did nothing would fail.
        f.pad.getPad().mouseDown (OBMouseEvents::make (f.pad.getPad(), { c.px, c.py }, OBMouseEvents::left, { c.px, c.py }));
        EXPECT_NEAR (f.pad.getPad().getXValue(), c.x, 1.0e-6f);
        EXPECT_NEAR (f.pad.getPad().getYValue(), c.y, 1.0e-6f);
        EXPECT_NEAR (f.x(), c.x, 1.0e-6f);
        EXPECT_NEAR (f.y(), c.y, 1.0e-6f);
    }

    PadFixture f ("<xyPad xValue=\"0.3\" yValue=\"0.3\"/>");
    OBMouseEvents::drag (f.pad.getPad(), { 55.0f, 65.0f }, { 500.0f, 500.0f });
    EXPECT_EQ (f.x(), 1.0f);
    EXPECT_EQ (f.y(), 0.0f);
}

TEST (OBXYPadTest, AnAxisWithoutTravelIgnoresTheDrag)
{
    // As wide as the marker (and narrower): x has no span, y still moves.
    for (const int width : { 10, 6, 0 })
    {
        SCOPED_TRACE (width);
        PadFixture f ("<xyPad xValue=\"0.3\" yValue=\"0.3\"/>", width, 130);
        // The span is the width less the diameter of 10, so 0, -4 and -10 here, and dividing by it
        // would give no usable x. x keeps 0.3 while y becomes (125 - 65) / 120 = 0.5.
        OBMouseEvents::drag (f.pad.getPad(), { 3.0f, 100.0f }, { 5.0f, 65.0f });
        EXPECT_FLOAT_EQ (f.pad.getPad().getXValue(), 0.3f);
        EXPECT_FLOAT_EQ (f.pad.getPad().getYValue(), 0.5f);
        EXPECT_TRUE (std::isfinite (f.x()));
        EXPECT_FLOAT_EQ (f.x(), 0.3f);
        EXPECT_FLOAT_EQ (f.y(), 0.5f);
    }
}

TEST (OBXYPadTest, MissingValuesAreWrittenBackAsZeroAndTheCentreWritesNothing)
{
    PadFixture missing ("<xyPad/>");
    EXPECT_EQ (missing.x(), 0.0f);
    EXPECT_EQ (missing.y(), 0.0f);
    // x() reads an absent property as 0 too, so this check is what proves the write-back.
    EXPECT_TRUE (missing.node.hasProperty (id::xValue));
    // The marker sits in the bottom-left corner.
    EXPECT_EQ (missing.pad.getPad().getMarkerBounds(), juce::Rectangle<float> (0.0f, 120.0f, 10.0f, 10.0f));

    PadFixture centred ("<xyPad xValue=\"0.5\" yValue=\"0.5\"/>");
    EXPECT_TRUE (centred.counter.names.isEmpty());

    // Out-of-range values are clamped to 0..1 and the clamped ones replace them in the node: 4
    // becomes 1, -2 becomes 0.
    PadFixture outside ("<xyPad xValue=\"4\" yValue=\"-2\"/>");
    EXPECT_EQ (outside.x(), 1.0f);
    EXPECT_EQ (outside.y(), 0.0f);
}

// Values that are no numbers never reach the pad, nor go back to the element
// (and from there to the pad's bindings and the saved preset).
TEST (OBXYPadTest, ValuesThatAreNoNumbersAreNotTaken)
{
    PadFixture f (R"(<xyPad xValue="nan" yValue="inf"/>)");
    EXPECT_TRUE (std::isfinite (f.pad.getPad().getXValue()));
    EXPECT_TRUE (std::isfinite (f.pad.getPad().getYValue()));
    EXPECT_TRUE (std::isfinite (f.x()));
    EXPECT_TRUE (std::isfinite (f.y()));

    PadFixture moved (R"(<xyPad xValue="0.25" yValue="0.75"/>)");
    moved.node.setProperty (id::xValue, "nan", nullptr);
    EXPECT_FLOAT_EQ (moved.pad.getPad().getXValue(), 0.25f);
    EXPECT_FLOAT_EQ (moved.pad.getPad().getYValue(), 0.75f);
}

TEST (OBXYPadTest, TheTreeMovesTheMarkerWithoutAWriteBack)
{
    PadFixture f ("<xyPad xValue=\"0.5\" yValue=\"0.5\"/>");
    f.node.setProperty (id::xValue, 0.25, nullptr);
    EXPECT_FLOAT_EQ (f.pad.getPad().getXValue(), 0.25f);
    EXPECT_FLOAT_EQ (f.pad.getPad().getYValue(), 0.5f);
    EXPECT_EQ (f.counter.names, juce::StringArray ("xValue"));
    EXPECT_TRUE (f.pad.getPad().isVisible());
    EXPECT_TRUE (f.pad.getPad().isEnabled());

    f.node.setProperty (id::enabled, false, nullptr);
    EXPECT_FALSE (f.pad.getPad().isEnabled());
    f.node.setProperty (id::visible, false, nullptr);
    EXPECT_FALSE (f.pad.getPad().isVisible());

    // Values without an exact single-precision form (as bindings and the
    // host write them) stay as written: one change each, no write-back.
    PadFixture inexact ("<xyPad xValue=\"0.5\" yValue=\"0.5\"/>");
    inexact.node.setProperty (id::xValue, 0.3, nullptr);
    inexact.node.setProperty (id::yValue, 0.1, nullptr);
    EXPECT_EQ (inexact.counter.names, juce::StringArray ({ "xValue", "yValue" }));
    // Compared as double: the float nearest to 0.3 is about 0.300000012, so a value sent back
    // through the pad would fail here.
    EXPECT_EQ ((double) inexact.node[id::xValue], 0.3);
    EXPECT_EQ ((double) inexact.node[id::yValue], 0.1);
    EXPECT_FLOAT_EQ (inexact.pad.getPad().getXValue(), 0.3f);
}

TEST (OBXYPadTest, ADisabledPadIgnoresTheMouseAndDrawsItsMarkerAtHalfAlpha)
{
    const auto xml = juce::String ("<xyPad xValue=\"0.5\" yValue=\"0.5\" markerDiameter=\"30\" bgColor=\"FF808080\""
                                   " markerFillColor=\"FF0000FF\" enabled=\"%\"/>");
    PadFixture enabled (xml.replace ("%", "true"));
    PadFixture disabled (xml.replace ("%", "false"));
    PadFixture disabledParent (xml.replace ("%", "true"));
    // The element's own attribute stays true here. The pad inside is disabled through its parent,
    // as JUCE counts a child of a disabled component as disabled.
    disabledParent.pad.setEnabled (false);

    const auto centre = juce::Point<int> (55, 65);
    EXPECT_EQ (obtest::pixelOf (enabled.pad, centre.x, centre.y), juce::Colour (0xFF0000FF));
    for (auto* f : { &disabled, &disabledParent })
    {
        const auto marker = obtest::pixelOf (f->pad, centre.x, centre.y);
        // Half marker, half grey background: blue is (255 + 128) / 2, about 0xC0, and red is (0 +
        // 128) / 2 = 0x40. The tolerance of 2 absorbs rounding.
        EXPECT_NEAR (marker.getBlue(), 0xC0, 2);
        EXPECT_NEAR (marker.getRed(), 0x40, 2);
        // Background and frame keep their colours.
        EXPECT_EQ (obtest::pixelOf (f->pad, 20, 20), juce::Colour (0xFF808080));
        EXPECT_EQ (obtest::pixelOf (f->pad, 0, 20), juce::Colours::white);

        OBMouseEvents::drag (f->pad.getPad(), { 10.0f, 10.0f }, { 100.0f, 100.0f });
        EXPECT_EQ (f->x(), 0.5f);
        EXPECT_EQ (f->pad.getPad().getYValue(), 0.5f);
    }
}

TEST (OBXYPadTest, TheMarkerColoursAlphaIsReplaced)
{
    PadFixture f ("<xyPad xValue=\"0.5\" yValue=\"0.5\" markerDiameter=\"20\" markerFillColor=\"00FF0000\""
                  " markerOutlineColor=\"0000FF00\" outlineColor=\"FF000000\" bgColor=\"\"/>");
    EXPECT_EQ (obtest::pixelOf (f.pad, 55, 65), juce::Colour (0xFFFF0000));
    // An empty background attribute reads as transparent; the frame is black.
    EXPECT_EQ (obtest::pixelOf (f.pad, 20, 20).getAlpha(), 0);
    EXPECT_EQ (obtest::pixelOf (f.pad, 0, 20), juce::Colour (0xFF000000));
}

TEST (OBXYPadTest, ChangesFromAnotherThreadReachThePadOnTheMessageThread)
{
    PadFixture f ("<xyPad xValue=\"0.5\" yValue=\"0.5\"/>");
    std::thread writer ([&f]
    {
        f.node.setProperty (id::xValue, 0.75, nullptr);
        f.node.setProperty (id::enabled, false, nullptr);
    });
    writer.join();
    // The writes are done once join returns, yet the pad still holds the old value, because
    // nothing reaches it until the message loop runs.
    EXPECT_FLOAT_EQ (f.pad.getPad().getXValue(), 0.5f);
    obtest::runMessageLoop();
    EXPECT_FLOAT_EQ (f.pad.getPad().getXValue(), 0.75f);
    EXPECT_FALSE (f.pad.getPad().isEnabled());
}
