#pragma once

#include "instrument_ui/OBLabeledKnob.h"
#include "instrument_ui/OBPerformanceViewHost.h"
#include "instrument_ui/OBSlider.h"
#include "instrument_ui/OBUIElement.h"
#include "instrument_ui/OBXYPad.h"

class OBAudioProcessor;
class OBPerformanceView;

// One tab of the preset's panel: a control for every element of the `tab`
// node, laid out at the element's position scaled by the view's factor, over
// a content that scrolls when the window is smaller than the design size.
// Message thread only.
class OBPerformanceViewTab : public juce::Viewport,
                             private OBSlider::Listener,
                             private OBXYPad::Listener
{
public:
    OBPerformanceViewTab (const juce::ValueTree& tabTree, OBPerformanceViewHost&, OBPerformanceView&,
                          OBAudioProcessor&, const bool* showBounds);
    ~OBPerformanceViewTab() override;

    // The control factories: each builds the control for its element, applies
    // what creation applies, keeps it and adds it to the content.
    void addButton (const juce::ValueTree& element);
    void addLabeledKnob (const juce::ValueTree& element);
    void addImage (const juce::ValueTree& element);
    void addLabel (const juce::ValueTree& element);
    void addMenu (const juce::ValueTree& element);
    void addMultiFrameImage (const juce::ValueTree& element);
    void addXYPad (const juce::ValueTree& element);

    void resized() override;
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;

    juce::Component& getContent() noexcept { return content; }
    const juce::Array<OBUIElement::Ptr>& getElements() const noexcept { return elements; }

private:
    void createElements();
    void addElement (OBUIElement::Ptr control, bool visible);

    void sliderRightClicked (OBSlider*, const juce::MouseEvent&) override;
    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void xyPadValueChanged (OBXYPad*, float, float) override {}
    void xyPadDragStarted (OBXYPad*) override;
    void xyPadDragEnded (OBXYPad*) override;
    void endControlDrag();

    juce::ValueTree tabTree;
    OBPerformanceViewHost& host;
    OBPerformanceView& view;
    OBAudioProcessor& processor;
    const bool* showBounds;

    juce::Component content;
    juce::Array<OBUIElement::Ptr> elements;
    juce::Array<juce::ReferenceCountedObjectPtr<OBLabeledKnob>> knobs;
    juce::Array<juce::ReferenceCountedObjectPtr<OBXYPadUIElement>> pads;
    // The knob or pad held by the mouse: its drag is one undo step
    // (OBInstrument's control gesture), ended too when the control goes
    // before its release.
    juce::Component* draggedControl = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBPerformanceViewTab)
};

// The preset's own panel inside the main view. It builds the first `tab` of
// the preset's `ui` element when asked to (it follows no tree by itself),
// scales the panel up evenly when the window is larger than the design size,
// and lets it scroll when the window is smaller. Message thread only.
class OBPerformanceView : public juce::Viewport,
                          private juce::ValueTree::Listener
{
public:
    OBPerformanceView (OBAudioProcessor&, OBPerformanceViewHost&);
    ~OBPerformanceView() override;

    // Drops the panel and builds it again from the instrument's `ui` tree.
    void rebuild();
    // Drops the panel; nothing is built until the next rebuild.
    void clear();

    bool isSmallerThanDesignSize() const;
    float getScaleFactor() const;

    // Lays every tab out again (when built).
    void resizeTabs();
    void resized() override;

    void setShowBoundingBoxes (bool);
    bool isShowingBoundingBoxes() const noexcept { return showBoundingBoxes; }

    int getDesignWidth() const noexcept { return designWidth; }
    int getDesignHeight() const noexcept { return designHeight; }
    bool isBuilt() const noexcept { return built; }
    juce::ValueTree getUiTree() const { return uiTree; }

    // The tab on show (null when nothing is built).
    OBPerformanceViewTab* getTab() const noexcept { return tabs.getFirst(); }

    static constexpr int fallbackDesignWidth = 812;
    static constexpr int fallbackDesignHeight = 375;
    // The part of the design height the main view keeps for itself below the
    // panel when the panel scrolls.
    static constexpr int reservedHeight = 133;

private:
    // The size the panel is fitted into: the parent's, or the monitor's when
    // there is no parent (empty when no display is open).
    juce::Rectangle<int> getAvailableArea() const;
    void removeTabs();

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreeParentChanged (juce::ValueTree&) override;

    OBAudioProcessor& processor;
    OBPerformanceViewHost& host;
    juce::ValueTree uiTree;
    int designWidth = 0;
    int designHeight = 0;
    juce::OwnedArray<OBPerformanceViewTab> tabs;
    bool built = false;
    bool showBoundingBoxes = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBPerformanceView)
};
