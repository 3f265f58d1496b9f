/*
 * Builds instrument panels from short preset snippets and checks their layout, mouse handling,
 * undo history, host gestures and drawing. A test puts its UI into a processor shared through
 * obtest::PanelProcessor with load(), then frameOf() builds a frame of a chosen size over that
 * processor, so load() has to come first. From there the controls are reached through the view's
 * tab and its element list, which follows the order of the XML. Results are read from the
 * controls, the state tree or what the frame recorded. Picture tests skip frameOf() and let
 * OBShotPerformanceView::render() produce an image.
 */
#include "instrument_ui/OBLabelUIElement.h"
#include "instrument_ui/OBLabeledKnob.h"
#include "instrument_ui/OBPerformanceView.h"
#include "instrument_ui/OBPictureElements.h"
#include "instrument_ui/OBXYPad.h"
#include "model/OBIdentifiers.h"
#include "processor/OBAudioParameterFloat.h"
#include "support/OBGoldenImage.h"
#include "support/OBMouseEvents.h"
#include "support/OBPanelTestSupport.h"
#include "support/OBPresetControlTestSupport.h"
#include "support/OBProcessorTestSupport.h"

namespace id = OBIdentifiers;
using Frame = OBShotPerformanceView::Frame;

namespace
{
    // The processor outlives a single test, while the scratch folder belongs to one test, because
    // GoogleTest makes a new fixture object for each. Undo history or listeners left in the
    // processor can therefore carry over into the next test.
    struct OBPerformanceViewTest : public ::testing::Test
    {
        // GoogleTest calls this once after the last test of a suite. The layout and golden suites
        // inherit it, so it runs for them too, and get() has to supply a processor again
        // afterwards.
        static void TearDownTestSuite() { obtest::PanelProcessor::release(); }

        OBAudioProcessor& processor() { return obtest::PanelProcessor::get(); }

        // Relative picture paths in uiXml are looked up from the scratch folder, so a picture that
        // a panel shows has to be written there under the same name.
        void load (const juce::String& uiXml) { obtest::PanelProcessor::loadUi (uiXml, scratch.folder); }

        // A frame standing for the main view, with the panel built at that size.
        std::unique_ptr<Frame> frameOf (int width, int height, bool barebones = false)
        {
            auto frame = std::make_unique<Frame> (processor());
            frame->forceBarebones = barebones;
            frame->setBounds (0, 0, width, height);
            // Design size and scale depend on the frame's size, so the bounds and the barebones
            // flag are set before this call. A frame of 1624 x 1125 with a design of 812 x 375
            // gives a scale of 2, or 1 if barebones is set.
            frame->getView().rebuild();
            // The caller owns the frame. References to its view, tab and controls are good for as
            // long as it lives.
            return frame;
        }

        OBScratchFolder scratch;
    };

    // One row of the layout table: window size and attributes go in; design size, scale, bounds
    // and content size should come out. elementBounds is in the coordinates of the tab's content,
    // with the scale already applied.
    struct LayoutCase
    {
        // Becomes part of the test's name, so GoogleTest needs it to be unique in the table and
        // made of letters, digits or underscores.
        const char* name;
        const char* uiAttributes;
        int frameWidth, frameHeight;
        bool barebones;
        const char* elementAttributes;
        int designWidth, designHeight;
        float scale;
        juce::Rectangle<int> elementBounds;
        int contentWidth, contentHeight; // 0: the tab's own size
    };

    // The scale is the smaller ratio of window to design. In the uneven case 1200 / 400 is 3 and
    // 450 / 300 is 1.5, so an element 20 wide at x 10 becomes 30 wide at x 15. Its top is 10 * 1.5
    // + 25 = 40, and at scale 2 a top of 20 becomes 20 * 2 + 50 = 90: tops also move down by 50 *
    // (scale - 1). A window narrower than the design keeps scale 1 and scrolls.
    const LayoutCase layoutCases[] = {
        { "NoAttributesKeepTheViewSize", "", 600, 400, false, "", 600, 400, 1.0f, { 0, 0, 110, 130 }, 0, 0 },
        { "ZeroSizeViewFallsBackTo812x375", "", 0, 0, false, "x=\"5\"", 812, 375, 1.0f, { 5, 0, 110, 130 }, 0, 0 },
        { "TwiceTheDesignSizeScalesByTwo", "width=\"812\" height=\"375\"", 1624, 1125, false,
          "x=\"10\" y=\"20\" width=\"110\" height=\"130\"", 812, 375, 2.0f, { 20, 90, 220, 260 }, 0, 0 },
        { "SmallerWindowScrollsAtDesignSize", "width=\"812\" height=\"375\"", 700, 500, false,
          "x=\"10\" y=\"20\"", 812, 375, 1.0f, { 10, 20, 110, 130 }, 812, 242 },
        { "BarebonesNeverScales", "width=\"812\" height=\"375\"", 1624, 1125, true, "x=\"10\" y=\"20\"", 812, 375,
          1.0f, { 10, 20, 110, 130 }, 812, 242 },
        { "ZeroWidthAttributeScrollsAt812", "width=\"0\" height=\"0\"", 700, 300, false, "", 812, 375, 1.0f,
          { 0, 0, 110, 130 }, 812, 242 },
        { "UnevenWindowScalesByTheSmallerRatio", "width=\"400\" height=\"300\"", 1200, 450, false,
          "x=\"10\" y=\"10\" width=\"20\" height=\"20\"", 400, 300, 1.5f, { 15, 40, 30, 30 }, 0, 0 },
    };

    class OBPerformanceViewLayoutTest : public OBPerformanceViewTest,
                                        public ::testing::WithParamInterface<LayoutCase> {};
}

// One label is the whole panel, so its bounds show position, default size and scale at once.
// Without width and height attributes it is 110 x 130 at scale 1.
TEST_P (OBPerformanceViewLayoutTest, DesignSizeScaleBoundsAndContent)
{
    const auto& c = GetParam();
    load (juce::String ("<ui ") + c.uiAttributes + "><tab><label " + c.elementAttributes + " text=\"a\"/></tab></ui>");
    auto frame = frameOf (c.frameWidth, c.frameHeight, c.barebones);
    auto& view = frame->getView();

    ASSERT_TRUE (view.isBuilt());
    EXPECT_EQ (view.getDesignWidth(), c.designWidth);
    EXPECT_EQ (view.getDesignHeight(), c.designHeight);
    EXPECT_FLOAT_EQ (view.getScaleFactor(), c.scale);

    auto* tab = view.getTab();
    ASSERT_NE (tab, nullptr);
    ASSERT_EQ (tab->getElements().size(), 1);
    EXPECT_EQ (tab->getElements()[0]->getBounds(), c.elementBounds);

    // A contentWidth of 0 marks rows where the content just fills the tab, so the expected size is
    // read from the tab itself. The bottom right corner equals width and height because an
    // unscrolled content lies at 0, 0.
    const auto expectedContent = c.contentWidth == 0 ? tab->getLocalBounds().getBottomRight()
                                                     : juce::Point<int> { c.contentWidth, c.contentHeight };
    EXPECT_EQ (tab->getContent().getBounds().getBottomRight(), expectedContent);
    // Content wider than the visible part means horizontal scrolling. 812 in a window of 700 gives
    // true on both sides; the barebones row, 812 in 1624, gives false, and so do the rows with 0.
    EXPECT_EQ (tab->getViewWidth() < tab->getContent().getWidth(), c.contentWidth > c.frameWidth);
}

// Without the naming function the runs would be numbered, and a failure would not say which row it
// came from.
INSTANTIATE_TEST_SUITE_P (Cases, OBPerformanceViewLayoutTest, ::testing::ValuesIn (layoutCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (OBPerformanceViewTest, OnlyTheFirstTabIsBuiltAndARebuildMakesNewControls)
{
    // Tags that name no control are skipped, beside the tab and inside it. unknownThing leaves no
    // gap in the list, so the xyPad is element 1 and the four known controls are numbered 0 to 3.
    load ("<ui><something/><tab><label text=\"first\"/><unknownThing/><xyPad x=\"200\"/><image/>"
          "<multiFrameImage/></tab><tab><label text=\"second\"/></tab></ui>");
    auto frame = frameOf (812, 375);
    auto& view = frame->getView();
    auto* tab = view.getTab();
    ASSERT_NE (tab, nullptr);

    const auto& elements = tab->getElements();
    ASSERT_EQ (elements.size(), 4);
    EXPECT_NE (dynamic_cast<OBLabelUIElement*> (elements[0].get()), nullptr);
    EXPECT_NE (dynamic_cast<OBXYPadUIElement*> (elements[1].get()), nullptr);
    EXPECT_NE (dynamic_cast<OBImageUIElement*> (elements[2].get()), nullptr);
    EXPECT_NE (dynamic_cast<OBMultiFrameImageUIElement*> (elements[3].get()), nullptr);
    // Creation order is stacking order.
    EXPECT_EQ (tab->getContent().getIndexOfChildComponent (elements[3].get()), 3);
    EXPECT_EQ (dynamic_cast<OBLabelUIElement*> (elements[0].get())->getLabel().getText(), "first");

    // Holding a reference keeps the old pad alive through the rebuild. Its address can't be reused
    // meanwhile, so a different pointer proves a new object, and the test can still ask the old
    // pad for its parent.
    const OBUIElement::Ptr before = elements[1];
    view.rebuild();
    // The tab is fetched again because the earlier tab pointer and elements reference belong to
    // the panel that was replaced.
    ASSERT_NE (view.getTab(), nullptr);
    EXPECT_NE (view.getTab()->getElements()[1], before);
    EXPECT_EQ (before->getParentComponent(), nullptr);

    view.clear();
    EXPECT_FALSE (view.isBuilt());
    EXPECT_EQ (view.getTab(), nullptr);
    // With no tab left there is nothing to lay out; the check is that the call returns.
    view.resizeTabs();
}

TEST_F (OBPerformanceViewTest, PresetsWithoutAPanelGiveAnEmptyOne)
{
    for (const auto* ui : { "", "<ui/>", "<ui width=\"300\"><keyboard/></ui>" })
    {
        SCOPED_TRACE (ui);
        load (ui);
        auto frame = frameOf (400, 300);
        EXPECT_TRUE (frame->getView().isBuilt());
        // Both outcomes are accepted, no tab or a tab without elements, as long as the view counts
        // as built.
        if (auto* tab = frame->getView().getTab())
            EXPECT_TRUE (tab->getElements().isEmpty());
    }
}

TEST_F (OBPerformanceViewTest, RightClickOnAKnobAsksForItsMidiLearnMenu)
{
    load ("<ui><tab><label text=\"x\"/><labeled-knob x=\"10\" label=\"Cutoff\"/></tab></ui>");
    auto frame = frameOf (812, 375);
    auto* tab = frame->getView().getTab();
    ASSERT_NE (tab, nullptr);
    auto* knob = dynamic_cast<OBLabeledKnob*> (tab->getElements()[1].get());
    ASSERT_NE (knob, nullptr);

    auto element = knob->getValueTree();
    // The preset gives the knob no _uid, so a non-empty one here was assigned during loading or
    // building.
    const auto uid = element[id::_uid].toString();
    ASSERT_TRUE (uid.isNotEmpty());

    auto& slider = knob->getSlider();
    // Kept to show that the right button asks for the menu without turning the knob.
    const auto valueBefore = slider.getValue();
    const auto centre = slider.getLocalBounds().getCentre().toFloat();
    OBMouseEvents::click (slider, centre, OBMouseEvents::right);

    ASSERT_EQ (frame->midiLearnRequests.size(), 1);
    // ValueTree's == compares identity, not contents, so a copy of the knob's node with equal
    // properties would fail here.
    EXPECT_EQ (frame->midiLearnRequests[0].first, element);
    EXPECT_EQ (frame->midiLearnRequests[0].second, 0);
    EXPECT_EQ (slider.getValue(), valueBefore);

    // A knob whose name matches no element hands over an invalid element.
    slider.setName ("gone");
    OBMouseEvents::click (slider, centre, OBMouseEvents::right);
    ASSERT_EQ (frame->midiLearnRequests.size(), 2);
    // The request is still sent, so its receiver has to check isValid() before using the element.
    EXPECT_FALSE (frame->midiLearnRequests[1].first.isValid());
}

// A knob's value pop-up, shown while it is dragged, lies in the tab, so it is
// drawn whole over the other controls (in the knob itself, its own bounds
// cut it off and a later control covered it).
TEST_F (OBPerformanceViewTest, KnobValuePopUpIsShownInTheTab)
{
    load ("<ui><tab><labeled-knob x=\"10\" y=\"10\" width=\"100\" height=\"120\" label=\"Cutoff\"/>"
          "<xyPad x=\"10\" y=\"125\" width=\"100\" height=\"100\"/></tab></ui>");
    auto frame = frameOf (812, 375);
    auto* tab = frame->getView().getTab();
    ASSERT_NE (tab, nullptr);
    auto* knob = dynamic_cast<OBLabeledKnob*> (tab->getElements()[0].get());
    ASSERT_NE (knob, nullptr);

    auto& slider = knob->getSlider();
    const auto centre = slider.getLocalBounds().getCentre().toFloat();
    // The mouse handlers are called directly and the button stays down, because the pop-up is
    // there while a drag is under way. The press point stays at centre, so the slider sees a move
    // of 20 pixels upwards.
    slider.mouseDown (OBMouseEvents::make (slider, centre, OBMouseEvents::left, centre));
    slider.mouseDrag (OBMouseEvents::make (slider, centre - juce::Point<float> (0.0f, 20.0f), OBMouseEvents::left,
                                           centre, 1, true));

    juce::Component* bubble = nullptr;
    // A std::function rather than auto, since the lambda calls itself by name. It walks everything
    // below the tab, so a bubble lying in the knob would be found as well and then fail the parent
    // checks.
    std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (dynamic_cast<juce::BubbleComponent*> (child) != nullptr)
                bubble = child;
            find (*child);
        }
    };
    find (*tab);
    ASSERT_NE (bubble, nullptr);
    EXPECT_FALSE (knob->isParentOf (bubble));
    EXPECT_EQ (bubble->getParentComponent(), tab);
    EXPECT_TRUE (bubble->isVisible());

    // Ends the drag while the knob and frame still exist, so that no gesture is left open on the
    // shared processor.
    slider.mouseUp (OBMouseEvents::make (slider, centre, OBMouseEvents::left, centre, 1, true));
}

TEST_F (OBPerformanceViewTest, MovingAScrollBarShiftsTheMainViewsBackground)
{
    load ("<ui width=\"812\" height=\"375\"><tab><label x=\"700\" text=\"far\"/></tab></ui>");
    auto frame = frameOf (700, 500);
    auto* tab = frame->getView().getTab();
    ASSERT_NE (tab, nullptr);

    // The design is 812 wide and the window 700, which leaves at least 112 pixels to scroll, so 60
    // is within range and isn't cut back.
    tab->getHorizontalScrollBar().setCurrentRangeStart (60.0);
    // A juce::ScrollBar reports a new range asynchronously by default. The tab hears of it when
    // messages are dispatched, so without this line the old position would be read.
    obtest::runMessageLoop();
    EXPECT_EQ (tab->getViewPosition(), juce::Point<int> (60, 0));
    EXPECT_EQ (frame->backgroundOffset, juce::Point<int> (60, 0));
    EXPECT_EQ (frame->repaints, 1);

    // The same position again asks for nothing.
    tab->scrollBarMoved (&tab->getHorizontalScrollBar(), 60.0);
    // The listener was called by hand because the bar itself drops an unchanged range before
    // telling anyone.
    EXPECT_EQ (frame->repaints, 1);
}

TEST_F (OBPerformanceViewTest, BoundingBoxSwitchReachesEveryControl)
{
    load ("<ui><tab><label text=\"x\"/><xyPad/><image/></tab></ui>");
    auto frame = frameOf (812, 375);
    auto& view = frame->getView();
    // Fixes the starting state; otherwise a control that showed its bounds from the outset would
    // pass the second loop.
    for (const auto& element : view.getTab()->getElements())
        EXPECT_FALSE (element->isShowingBounds());
    view.setShowBoundingBoxes (true);
    for (const auto& element : view.getTab()->getElements())
        EXPECT_TRUE (element->isShowingBounds());
}

// A picture kept in its proportions grows with a panel laid out larger than its
// design, as the controls around it do, up to its own size at the panel's
// scale: at twice the size a 60 x 40 picture in its 60 x 40 element fills the
// element's 120 x 80, and in a larger element it is 120 x 80 in the middle.
TEST_F (OBPerformanceViewTest, PicturesKeptInProportionGrowWithThePanel)
{
    obtest::writeBands (scratch.file ("logo.png"), 60, 40, { juce::Colours::red });
    load ("<ui width=\"812\" height=\"375\"><tab>"
          "<image x=\"10\" y=\"10\" width=\"60\" height=\"40\" path=\"logo.png\"/>"
          "<image x=\"100\" y=\"10\" width=\"200\" height=\"100\" path=\"logo.png\"/>"
          "<image x=\"400\" y=\"10\" width=\"30\" height=\"30\" path=\"logo.png\"/>"
          "</tab></ui>");

    // One pixel to look at in a window of the given size, and whether the picture covers it.
    // Points lie a pixel or two from an expected edge, so a shift or a wrong size flips one. At
    // the design size the second element, 200 x 100 at 100, 10, centres the picture from 170, 40:
    // x 171 is red and 169 is not. The third, 30 x 30 at 400, 10, halves it to 30 x 20 from y 15:
    // y 16 is red and 14 is not.
    struct Probe { int width, height, x, y; bool red; };
    const Probe probes[] = {
        // At the design size, as drawn before: the picture's own size, centred.
        { 812, 375, 11, 11, true }, { 812, 375, 68, 48, true },
        { 812, 375, 171, 41, true }, { 812, 375, 169, 41, false },
        { 812, 375, 402, 16, true }, { 812, 375, 402, 14, false },
        // Twice the design size: the first element is (20, 70, 120, 80).
        { 1624, 750, 22, 72, true }, { 1624, 750, 138, 148, true },
        // The second (200, 70, 400, 200) holds it at 120 x 80 from (340, 130).
        { 1624, 750, 342, 132, true }, { 1624, 750, 458, 208, true }, { 1624, 750, 338, 132, false },
        // The third (800, 70, 60, 60) reduces it to fit: 60 x 40 from (800, 80).
        { 1624, 750, 802, 82, true }, { 1624, 750, 802, 78, false },
    };
    for (const auto& probe : probes)
    {
        const auto shot = OBShotPerformanceView::render (processor(), probe.width, probe.height);
        const auto pixel = shot.getPixelAt (probe.x, probe.y);
        EXPECT_EQ (pixel == juce::Colours::red, probe.red)
            << probe.width << " x " << probe.height << " at " << probe.x << ", " << probe.y << ": " << pixel.toString();
    }
}

TEST_F (OBPerformanceViewTest, DraggingAPadAddsNoUndoStep)
{
    load ("<ui><tab><xyPad x=\"0\" y=\"0\" width=\"110\" height=\"110\"/></tab></ui>");
    auto frame = frameOf (812, 375);
    auto& undo = processor().getUndoManager();
    // Drops whatever loading and building may have recorded, so that canUndo() speaks for the drag
    // alone.
    undo.clearUndoHistory();

    auto* element = dynamic_cast<OBXYPadUIElement*> (frame->getView().getTab()->getElements()[0].get());
    ASSERT_NE (element, nullptr);
    OBMouseEvents::drag (element->getPad(), { 20.0f, 90.0f }, { 55.0f, 55.0f });
    // The drag ends at 55, 55, the middle of the 110 x 110 element, hence 0.5. The value does
    // reach the state tree; it just isn't recorded for undo.
    EXPECT_FLOAT_EQ ((float) (double) element->getValueTree()[id::xValue], 0.5f);
    EXPECT_FALSE (undo.canUndo());
}

// A knob or a pad dragged by the mouse is one step of the undo history,
// however many moves the drag makes: one undo gives back what its bindings
// wrote, and a long drag leaves the edits made before it in the history (a
// step a move pushed them out after a few hundred moves).
TEST_F (OBPerformanceViewTest, DraggingAControlIsOneUndoStep)
{
    const juce::String binding = "<binding level=\"instrument\" type=\"amp\" parameter=\"AMP_VOLUME\"/>";
    // Knob and pad drive the same value, the volume of the groups node, so one set of checks
    // serves both. The pad binds its x axis, which leaves y without effect on it.
    load ("<ui><tab><labeled-knob x=\"0\" y=\"0\" minValue=\"0\" maxValue=\"1\" value=\"0\">" + binding + "</labeled-knob>"
          "<xyPad x=\"200\" y=\"0\" width=\"110\" height=\"110\"><x>" + binding + "</x></xyPad></tab></ui><groups/>");
    auto frame = frameOf (812, 375);
    auto& undo = processor().getUndoManager();
    auto groups = processor().getStateTree().getChildWithName (id::groups);
    const auto& elements = frame->getView().getTab()->getElements();
    auto* knob = dynamic_cast<OBLabeledKnob*> (elements[0].get());
    auto* pad = dynamic_cast<OBXYPadUIElement*> (elements[1].get());
    ASSERT_NE (knob, nullptr);
    ASSERT_NE (pad, nullptr);

    // The common base type lets one loop drive both controls, and the pointer tells them apart
    // when a failure message is built.
    juce::Component* const padArea = &pad->getPad();
    for (juce::Component* control : { static_cast<juce::Component*> (&knob->getSlider()), padArea })
    {
        for (const int moves : { 4, 1000 })
        {
            undo.clearUndoHistory();
            // The first step of the history is an edit made before the drag: a group appended in a
            // transaction of its own. It shows that the drag neither joins that step nor pushes it
            // out.
            undo.beginNewTransaction();
            groups.appendChild (juce::ValueTree (id::group), &undo);
            const auto volumeBefore = groups[id::volume].toString();

            // Back and forth, so that every move changes the value.
            const juce::Point<float> from { 10.0f, 60.0f };
            // The offset is 3 pixels at move 1, grows by 2 a move to 51 at move 25 and shrinks to
            // 1 at move 50, to the right and upwards alike. The added 1 matters at move 1000,
            // where the rest of the formula is 0: without it the drag would end on the press
            // point, and the knob could be back at its starting value.
            auto at = [&] (int i) { return from.translated ((float) (i % 50 < 25 ? i % 25 : 25 - i % 25) * 2.0f + 1.0f,
                                                            (float) (i % 50 < 25 ? i % 25 : 25 - i % 25) * -2.0f - 1.0f); };
            control->mouseDown (OBMouseEvents::make (*control, from, OBMouseEvents::left, from));
            for (int i = 1; i <= moves; ++i)
                control->mouseDrag (OBMouseEvents::make (*control, at (i), OBMouseEvents::left, from, 1, true));
            control->mouseUp (OBMouseEvents::make (*control, at (moves), OBMouseEvents::left, from, 1, true));
            // Runs work the drag may have left queued for the message thread, before the tree and
            // the history are read.
            processor().getInstrument().getMessageThreadQueue().drain();

            const auto what = juce::String (control == padArea ? "pad " : "knob ") + juce::String (moves);
            EXPECT_NE (groups[id::volume].toString(), volumeBefore) << what;
            // The group's step plus one for the whole drag, with 4 moves as with 1000.
            EXPECT_EQ (undo.getUndoDescriptions().size(), 2) << what;
            ASSERT_TRUE (undo.undo()) << what;
            EXPECT_EQ (groups[id::volume].toString(), volumeBefore) << what;
            // Takes back the group, which shows that its step survived the drag, and leaves groups
            // empty for the next round.
            ASSERT_TRUE (undo.undo()) << what;
            EXPECT_EQ (groups.getNumChildren(), 0) << what;
        }
        // The drag over, the next change is a step of its own.
        EXPECT_FALSE (processor().getInstrument().isControlGestureActive());
    }
}

// A host records a drag of the panel's own knob or pad, and holds its
// automation of the control back meanwhile, only between the gesture's
// begin and end: a drag begins one on the parameters that mirror the
// control (a pad's two), and the release, or the panel rebuilt under the
// mouse by a load, ends them.
TEST_F (OBPerformanceViewTest, DraggingAControlIsAGestureForTheHost)
{
    load ("<ui><tab><labeled-knob label=\"Cutoff\" x=\"0\" y=\"0\" value=\"0\"/>"
          "<xyPad label=\"Pad\" x=\"200\" y=\"0\" width=\"110\" height=\"110\"/></tab></ui>");
    auto frame = frameOf (812, 375);
    const auto& elements = frame->getView().getTab()->getElements();
    auto* knob = dynamic_cast<OBLabeledKnob*> (elements[0].get());
    auto* pad = dynamic_cast<OBXYPadUIElement*> (elements[1].get());
    ASSERT_NE (knob, nullptr);
    ASSERT_NE (pad, nullptr);

    obtest::GestureRecorder host;
    const auto& parameters = processor().getHostParameters();
    // Pins the numbering that the expected strings rely on: the knob is parameter 2 and the pad's
    // axes are 3 and 4. If the order of the parameters changes, this is the line to look at first.
    ASSERT_EQ (parameters[4]->getName (32), "Pad Y");
    for (auto* parameter : parameters)
        parameter->addListener (&host);

    // With release false the button stays down, which leaves the gesture open for rebuild() to
    // end.
    auto drag = [] (juce::Component& control, bool release)
    {
        const juce::Point<float> from { 10.0f, 60.0f }, to { 30.0f, 40.0f };
        control.mouseDown (OBMouseEvents::make (control, from, OBMouseEvents::left, from));
        control.mouseDrag (OBMouseEvents::make (control, to, OBMouseEvents::left, from, 1, true));
        if (release)
            control.mouseUp (OBMouseEvents::make (control, to, OBMouseEvents::left, from, 1, true));
    };
    drag (knob->getSlider(), true);
    EXPECT_EQ (host.events.joinIntoString (", "), "begin 2, end 2");
    host.events.clear();
    drag (pad->getPad(), true);
    EXPECT_EQ (host.events.joinIntoString (", "), "begin 3, begin 4, end 3, end 4");
    host.events.clear();

    drag (knob->getSlider(), false);
    frame->getView().rebuild();
    // The knob, pad and elements variables now refer to the replaced panel, so nothing after this
    // point may use them.
    EXPECT_EQ (host.events.joinIntoString (", "), "begin 2, end 2");

    // The parameters belong to the shared processor and outlive host, a local variable, so it has
    // to be taken off them before it goes.
    for (auto* parameter : parameters)
        parameter->removeListener (&host);
}

//==============================================================================
// Golden pictures of a panel with every kind of control.
namespace
{
    // Loads one panel for all the golden pictures, which then differ in window size, scroll
    // position and bounding boxes. Changing an attribute here can alter every stored picture.
    class OBPerformanceViewGoldenTest : public OBPerformanceViewTest
    {
    protected:
        void SetUp() override
        {
            // The final true puts the three bands side by side, 20 pixels wide each. Both files
            // are written before load(), so they exist when the panel looks for them.
            obtest::writeBands (scratch.file ("logo.png"), 60, 40,
                                { juce::Colour (0xFF2A5BD7), juce::Colour (0xFFD78A2A), juce::Colour (0xFF2A5BD7) }, true);
            // Here the bands are stacked, which makes four frames of 30 x 30. currentFrame counts
            // from 0, so 2 shows the blue one, and a frameRate of 0 keeps the strip from moving on
            // while it is drawn.
            obtest::writeBands (scratch.file ("strip.png"), 30, 120,
                                { juce::Colours::red, juce::Colours::green, juce::Colours::blue, juce::Colours::yellow });
            load ("<ui width=\"812\" height=\"375\"><tab>"
                  "<image x=\"10\" y=\"10\" width=\"120\" height=\"80\" path=\"logo.png\" aspectRatioMode=\"stretch\"/>"
                  "<multiFrameImage x=\"140\" y=\"10\" width=\"40\" height=\"40\" path=\"strip.png\" numFrames=\"4\""
                  " frameRate=\"0\" currentFrame=\"2\"/>"
                  "<label x=\"190\" y=\"10\" width=\"200\" height=\"30\" text=\"Panel\" textColor=\"FFFFFFFF\" textSize=\"18\"/>"
                  "<button x=\"190\" y=\"50\" width=\"100\" height=\"30\"/>"
                  "<menu x=\"300\" y=\"50\" width=\"120\" height=\"30\" value=\"2\"><option name=\"Soft\"/>"
                  "<option name=\"Bright\"/></menu>"
                  "<labeled-knob _uid=\"k1\" x=\"440\" y=\"10\" label=\"Cutoff\" value=\"0.4\"/>"
                  "<xyPad x=\"560\" y=\"10\" width=\"150\" height=\"150\" xValue=\"0.25\" yValue=\"0.75\""
                  " markerFillColor=\"00FF0000\" markerDiameter=\"14\"/>"
                  "<control _uid=\"k2\" x=\"720\" y=\"10\" width=\"80\" height=\"100\" label=\"Level\" value=\"0.8\"/>"
                  "</tab></ui>");
        }
    };
}

TEST_F (OBPerformanceViewGoldenTest, ScaledToTwiceTheDesignSize)
{
    // 1624 / 812 is 2 and 1125 / 375 is 3, so the panel is drawn at 2 with height to spare.
    EXPECT_TRUE (obMatchesGolden (OBShotPerformanceView::render (processor(), 1624, 1125), "panel-scaled"));
}

TEST_F (OBPerformanceViewGoldenTest, ScrolledInASmallerWindow)
{
    // The design is 112 pixels wider than the window, so 100 is a position it can scroll to. The
    // last control ends at 720 + 80 = 800, which is 100 + 700, the right edge of the window.
    EXPECT_TRUE (obMatchesGolden (OBShotPerformanceView::render (processor(), 700, 500, false, { 100, 0 }),
                                  "panel-scrolled"));
}

TEST_F (OBPerformanceViewGoldenTest, WithBoundingBoxes)
{
    // The window has the design's size, so the boxes are drawn at scale 1.
    EXPECT_TRUE (obMatchesGolden (OBShotPerformanceView::render (processor(), 812, 375, true), "panel-bounding-boxes"));
}
