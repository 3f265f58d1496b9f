/*
 * Builds the preset's panel from its `ui` tree and fits it to the space at hand. rebuild fixes the
 * design size and creates a tab, whose constructor turns each known child element into a control
 * and lays it out with the view's scale factor. In a larger area the controls are scaled up; in a
 * smaller one the scale is 1 and the content takes the design size, so the tab scrolls. Mouse
 * drags on knobs and pads are bracketed as one gesture for the instrument and for the host, with
 * at most one open at a time.
 */
#include "instrument_ui/OBPerformanceView.h"

#include "files/OBFileManager.h"
#include "instrument_ui/OBPictureElements.h"
#include "instrument_ui/OBPresetControls.h"
#include "instrument_ui/OBXYPad.h"
#include "model/OBIdentifiers.h"
#include "model/OBInstrument.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"

namespace id = OBIdentifiers;

//==============================================================================
OBPerformanceViewTab::OBPerformanceViewTab (const juce::ValueTree& tab, OBPerformanceViewHost& mainView,
                                            OBPerformanceView& performanceView, OBAudioProcessor& owner,
                                            const bool* showBoundsSwitch)
    : juce::Viewport (juce::String()), tabTree (tab), host (mainView), view (performanceView), processor (owner),
      showBounds (showBoundsSwitch)
{
    // The content is a member of the tab, so the viewport must not delete it.
    setViewedComponent (&content, false);
    // A click on an empty part of the panel leaves the keyboard focus where
    // it is: the framework would hand it to the first control that takes it
    // (a button, which Return then presses, or a menu the arrows then move).
    content.setMouseClickGrabsKeyboardFocus (false);
    createElements();
}

OBPerformanceViewTab::~OBPerformanceViewTab()
{
    // Comes first, while the controls still exist, so that destroying a tab in the middle of a
    // drag leaves no gesture open.
    endControlDrag();
    for (auto& knob : knobs)
        knob->getSlider().removeListener (static_cast<OBSlider::Listener*> (this));
    for (auto& pad : pads)
        pad->getPad().removeListener (this);
    // The content member is destroyed before the Viewport base, so it is detached here, and the
    // controls are released only after that.
    setViewedComponent (nullptr, false);
    knobs.clear();
    pads.clear();
    elements.clear();
    tabTree = {};
}

// Child order is stacking order: a later element lies over an earlier one. Three element types
// give the same labelled knob, and a type not tested for here is passed over. The closing resized
// call gives the controls their first bounds, which needs the view's design size to be set
// already.
void OBPerformanceViewTab::createElements()
{
    endControlDrag();
    knobs.clear();
    pads.clear();
    for (const auto& child : tabTree)
    {
        if (child.hasType (id::button))
            addButton (child);
        else if (child.hasType (id::labeled_knob) || child.hasType (id::labeledKnob) || child.hasType (id::control))
            addLabeledKnob (child);
        else if (child.hasType (id::image))
            addImage (child);
        else if (child.hasType (id::label))
            addLabel (child);
        else if (child.hasType (id::menu))
            addMenu (child);
        else if (child.hasType (id::multiFrameImage))
            addMultiFrameImage (child);
        else if (child.hasType (id::xyPad))
            addXYPad (child);
    }
    resized();
}

// The array holds the reference that keeps a control alive, as the content does not own its
// children. Visibility is passed in because images and pads take it from the element here, while
// the other kinds arrive with it already set.
void OBPerformanceViewTab::addElement (OBUIElement::Ptr control, bool visible)
{
    elements.add (control);
    content.addChildComponent (*control);
    control->setVisible (visible);
}

void OBPerformanceViewTab::addButton (const juce::ValueTree& element)
{
    auto button = OBPresetControls::createButton (element, processor.getUndoManager(),
                                                  processor.getFileManager().getPathResolver(), showBounds);
    addElement (button.get(), button->isVisible());
}

void OBPerformanceViewTab::addLabeledKnob (const juce::ValueTree& element)
{
    // The value pop-up lies in the tab: in the knob its own bounds would cut
    // it off, and later controls would cover it.
    auto knob = OBPresetControls::createLabeledKnob (element, processor.getFileManager().getPathResolver(), showBounds,
                                                     this);
    // Kept in a typed list besides the elements, so that a drag, which reports only the slider,
    // can be traced back to its element.
    knobs.add (knob);
    knob->getSlider().addListener (static_cast<OBSlider::Listener*> (this));
    addElement (knob.get(), knob->isVisible());
}

void OBPerformanceViewTab::addImage (const juce::ValueTree& element)
{
    juce::ReferenceCountedObjectPtr<OBImageUIElement> image (
        new OBImageUIElement (showBounds, processor.getFileManager().getPathResolver()));
    image->setValueTree (element);
    image->setOpacity ((float) (double) element.getProperty (id::opacity, 1.0));
    addElement (image.get(), (bool) element.getProperty (id::visible, true));
}

void OBPerformanceViewTab::addLabel (const juce::ValueTree& element)
{
    auto label = OBPresetControls::createLabel (element, showBounds);
    addElement (label.get(), label->isVisible());
}

void OBPerformanceViewTab::addMenu (const juce::ValueTree& element)
{
    auto menu = OBPresetControls::createMenu (element, processor.getUndoManager(), showBounds);
    addElement (menu.get(), menu->isVisible());
}

void OBPerformanceViewTab::addMultiFrameImage (const juce::ValueTree& element)
{
    juce::ReferenceCountedObjectPtr<OBMultiFrameImageUIElement> strip (
        new OBMultiFrameImageUIElement (showBounds, processor.getFileManager().getPathResolver()));
    strip->setValueTree (element);
    addElement (strip.get(), (bool) element.getProperty (id::visible, true));
}

void OBPerformanceViewTab::addXYPad (const juce::ValueTree& element)
{
    juce::ReferenceCountedObjectPtr<OBXYPadUIElement> pad (new OBXYPadUIElement (showBounds));
    pad->setValueTree (element);
    pads.add (pad);
    pad->getPad().addListener (this);
    addElement (pad.get(), (bool) element.getProperty (id::visible, true));
}

// Places every control from its element's design units, with 110 by 130 for a missing size. At
// scale 2 an element at x 10, y 100 with the default size gets x 20, y (100 + 50) * 2 - 50 = 250,
// width 220 and height 260; fractions are cut off. At scale 1 the element's numbers are used as
// they are.
void OBPerformanceViewTab::resized()
{
    juce::Viewport::resized();
    // As large as the tab itself, so nothing scrolls unless the branch at the end enlarges the
    // content.
    content.setBounds (getLocalBounds());

    const auto s = view.getScaleFactor();
    for (auto& control : elements)
    {
        const auto node = control->getValueTree();
        const auto x = (int) node.getProperty (id::x, 0);
        const auto y = (int) node.getProperty (id::y, 0);
        const auto w = (int) node.getProperty (id::width, 110);
        const auto h = (int) node.getProperty (id::height, 130);
        // A picture kept in its proportions grows with the panel up to its
        // own size at the panel's scale.
        if (auto* picture = dynamic_cast<OBImageUIElement*> (control.get()))
            picture->setScale (s);
        // Scaling keeps a point 50 units above the panel's top in place.
        control->setBounds ((int) ((float) x * s), (int) ((float) (y + 50) * s - 50.0f), (int) ((float) w * s),
                            (int) ((float) h * s));
    }

    if (view.isSmallerThanDesignSize())
    {
        // A width or height of 0 stands for the fallback here too, as it does
        // for the design size: a content of width 0 would hide every control.
        const auto ui = view.getUiTree();
        auto width = (int) ui.getProperty (id::width, OBPerformanceView::fallbackDesignWidth);
        auto height = (int) ui.getProperty (id::height, OBPerformanceView::fallbackDesignHeight);
        if (width == 0)
            width = OBPerformanceView::fallbackDesignWidth;
        if (height == 0)
            height = OBPerformanceView::fallbackDesignHeight;
        // With the fallback height of 375 the content is 375 - 133 = 242 high. The viewport
        // scrolls wherever this exceeds the tab's own size.
        content.setSize (width, height - OBPerformanceView::reservedHeight);
    }
}

void OBPerformanceViewTab::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    // The base class moves the content first, so the position read next is the new one. The host
    // is told only when its offset differs, which spares it repeated calls.
    juce::Viewport::scrollBarMoved (bar, newRangeStart);
    if (const auto position = getViewPosition(); position != host.getBackgroundOffset())
        host.setBackgroundOffset (position);
}

void OBPerformanceViewTab::sliderRightClicked (OBSlider* slider, const juce::MouseEvent&)
{
    // The slider's name carries the `_uid` of its element, which is how the element is found among
    // the tab's children. Without a name there is nothing to look up and no menu opens.
    const auto uid = slider->getName();
    if (uid.isEmpty())
        return;
    host.showMidiLearnMenu (tabTree.getChildWithProperty (id::_uid, uid), OBPerformanceViewHost::knobControlKind);
}

void OBPerformanceViewTab::sliderDragStarted (juce::Slider* slider)
{
    // Ending a host gesture names no control, so an earlier drag has to be closed before a new one
    // opens.
    endControlDrag();
    draggedControl = slider;
    processor.getInstrument().beginControlGesture();
    for (auto& knob : knobs)
        if (&knob->getSlider() == slider)
            processor.beginHostGesture (knob->getValueTree());
}

void OBPerformanceViewTab::sliderDragEnded (juce::Slider* slider)
{
    // A late end from a control that has been superseded is ignored. If pad B starts while knob A
    // is held, A's gesture closes at that moment, and A's own release must not close B's.
    if (slider == draggedControl)
        endControlDrag();
}

void OBPerformanceViewTab::xyPadDragStarted (OBXYPad* pad)
{
    endControlDrag();
    draggedControl = pad;
    processor.getInstrument().beginControlGesture();
    for (auto& element : pads)
        if (&element->getPad() == pad)
            processor.beginHostGesture (element->getValueTree());
}

void OBPerformanceViewTab::xyPadDragEnded (OBXYPad* pad)
{
    if (pad == draggedControl)
        endControlDrag();
}

// May be called at any time, as it does nothing without a drag. The pointer is cleared before the
// calls out, so a call that comes back here returns at once and the gestures are ended once.
void OBPerformanceViewTab::endControlDrag()
{
    if (draggedControl == nullptr)
        return;
    draggedControl = nullptr;
    processor.getInstrument().endControlGesture();
    processor.endHostGesture();
}

//==============================================================================
OBPerformanceView::OBPerformanceView (OBAudioProcessor& owner, OBPerformanceViewHost& mainView)
    : juce::Viewport (juce::String()), processor (owner), host (mainView), uiTree (owner.getInstrument().getUiTree())
{
    // Laying out the first tab already asks the host isForcingBarebones, so the host must be able
    // to answer while this constructor runs. There is no parent yet, so the first layout is
    // measured against the display.
    rebuild();
}

OBPerformanceView::~OBPerformanceView()
{
    removeTabs();
}

// Deleting a tab also ends a drag still held on one of its controls.
void OBPerformanceView::removeTabs()
{
    for (int i = tabs.size(); --i >= 0;)
        removeChildComponent (tabs[i]);
    tabs.clear();
}

void OBPerformanceView::clear()
{
    built = false;
    uiTree = {};
    removeTabs();
}

void OBPerformanceView::rebuild()
{
    uiTree = processor.getInstrument().getUiTree();
    removeTabs();

    // A preset without a panel counts as built, with no tab: getTab then returns null.
    if (! uiTree.isValid() || uiTree.getNumChildren() == 0)
    {
        built = true;
        return;
    }

    // Must be known before the tab is created, since its constructor asks for the scale factor. A
    // missing width takes the view's present one; in the constructor that is still 0, which leads
    // to the fallback of 812.
    designWidth = (int) uiTree.getProperty (id::width, getWidth());
    if (designWidth == 0)
        designWidth = fallbackDesignWidth;
    designHeight = (int) uiTree.getProperty (id::height, getHeight());
    if (designHeight == 0)
        designHeight = fallbackDesignHeight;

    // Only the first `tab` child is used. The controls get the address of the bounding-box switch,
    // so they see it change without being rebuilt.
    auto* tab = tabs.add (new OBPerformanceViewTab (uiTree.getChildWithName (id::tab), host, *this, processor,
                                                    &showBoundingBoxes));
    addAndMakeVisible (tab);

    // The parent can lay itself out for the new design size, which may move this view. The resized
    // call after it is still needed: unchanged bounds trigger no resize, and the new tab would
    // stay without a size.
    if (auto* parent = getParentComponent())
        parent->resized();
    resized();
    built = true;
}

juce::Rectangle<int> OBPerformanceView::getAvailableArea() const
{
    if (const auto* parent = getParentComponent())
        return parent->getLocalBounds();
    // No display is open in headless runs and in some hosts: nothing to fit.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->totalArea;
    return {};
}

// One dimension too small is enough: a design of 812 by 375 in an area of 800 by 600 scrolls. An
// area without width means there is nothing to compare with, so the answer is no, unless the host
// forces the small layout.
bool OBPerformanceView::isSmallerThanDesignSize() const
{
    if (host.isForcingBarebones())
        return true;
    const auto area = getAvailableArea();
    if (area.getWidth() < 1)
        return false;
    return area.getWidth() < designWidth || area.getHeight() < designHeight;
}

// The smaller of the two ratios wins, so the whole panel fits and keeps its proportions. A design
// of 812 by 375 in 1624 by 1125 gives 2 across and 3 down, hence 2. The result is never below 1,
// and the size checks prevent a division by zero.
float OBPerformanceView::getScaleFactor() const
{
    if (isSmallerThanDesignSize())
        return 1.0f;
    const auto area = getAvailableArea();
    if (area.getWidth() < 1 || designWidth < 1 || designHeight < 1)
        return 1.0f;
    const auto horizontal = juce::jmax ((float) area.getWidth() / (float) designWidth, 1.0f);
    const auto vertical = juce::jmax ((float) area.getHeight() / (float) designHeight, 1.0f);
    return juce::jmin (horizontal, vertical);
}

void OBPerformanceView::resizeTabs()
{
    if (! built)
        return;
    // Called directly because the scale depends on the parent's size: it can change while a tab's
    // own bounds stay the same, and setBounds would then do nothing.
    for (auto* tab : tabs)
        tab->resized();
}

void OBPerformanceView::resized()
{
    juce::Viewport::resized();
    // A view without area leaves the tabs at their last bounds.
    if (getWidth() == 0 || getHeight() == 0)
        return;
    for (auto* tab : tabs)
        tab->setBounds (0, 0, getWidth(), getHeight());
}

void OBPerformanceView::setShowBoundingBoxes (bool shouldShow)
{
    if (shouldShow == showBoundingBoxes)
        return;
    showBoundingBoxes = shouldShow;
    // Repainting is enough, as the controls read the switch through their pointer.
    repaint();
}

void OBPerformanceView::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) { OBLogger::logDebug ("UI tree changed!"); }
void OBPerformanceView::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)            { OBLogger::logDebug ("UI tree changed!"); }
void OBPerformanceView::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)     { OBLogger::logDebug ("UI tree changed!"); }
void OBPerformanceView::valueTreeChildOrderChanged (juce::ValueTree&, int, int)             { OBLogger::logDebug ("UI tree changed!"); }
void OBPerformanceView::valueTreeParentChanged (juce::ValueTree&)                           { OBLogger::logDebug ("UI tree changed!"); }
