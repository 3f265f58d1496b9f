#include "instrument_ui/OBXYPad.h"

#include "model/OBIdentifiers.h"

#include <cmath>

namespace id = OBIdentifiers;

namespace
{
    bool setIfDifferent (juce::Colour& member, juce::Colour value)
    {
        if (member == value)
            return false;
        member = value;
        return true;
    }
}

OBXYPad::OBXYPad() = default;

void OBXYPad::setValues (float x, float y)
{
    // A value that is no number ("nan" in the element) leaves the marker
    // where it is on that axis: clamping lets NaN through, and it was written
    // back to the element and applied to the pad's bindings.
    x = std::isnan (x) ? xValue : juce::jlimit (0.0f, 1.0f, x);
    y = std::isnan (y) ? yValue : juce::jlimit (0.0f, 1.0f, y);
    if (x == xValue && y == yValue)
        return;
    xValue = x;
    yValue = y;
    repaint();
    listeners.call ([this] (Listener& l) { l.xyPadValueChanged (this, xValue, yValue); });
}

void OBXYPad::setPadEnabled (bool shouldBeEnabled)
{
    if (shouldBeEnabled == isEnabled())
        return;
    setEnabled (shouldBeEnabled);
    repaint();
}

void OBXYPad::setBackgroundColour (juce::Colour c)    { if (setIfDifferent (backgroundColour, c)) repaint(); }
void OBXYPad::setOutlineColour (juce::Colour c)       { if (setIfDifferent (outlineColour, c)) repaint(); }
void OBXYPad::setMarkerFillColour (juce::Colour c)    { if (setIfDifferent (markerFillColour, c)) repaint(); }
void OBXYPad::setMarkerOutlineColour (juce::Colour c) { if (setIfDifferent (markerOutlineColour, c)) repaint(); }

void OBXYPad::setMarkerDiameter (float diameter)
{
    if (diameter == markerDiameter)
        return;
    markerDiameter = diameter;
    repaint();
}

juce::Rectangle<float> OBXYPad::getMarkerBounds() const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto r = markerDiameter / 2.0f;
    const auto left = (w - 2.0f * r) * xValue;
    const auto top = (h - r) - (h - 2.0f * r) * yValue - r;
    return { left, top, markerDiameter, markerDiameter };
}

void OBXYPad::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
    g.setColour (outlineColour);
    g.drawRect (getLocalBounds().toFloat(), 1.0f);

    const auto parent = getParentComponent();
    const bool active = isEnabled() && (parent == nullptr || parent->isEnabled());
    const auto alpha = active ? (juce::uint8) 0xFF : disabledMarkerAlpha;
    const auto marker = getMarkerBounds();

    g.setColour (markerOutlineColour.withAlpha (alpha));
    g.drawEllipse (marker, 1.0f);
    g.setColour (markerFillColour.withAlpha (alpha));
    g.fillEllipse (marker);
}

void OBXYPad::mouseDown (const juce::MouseEvent& e)
{
    listeners.call ([this] (Listener& l) { l.xyPadDragStarted (this); });
    setFromPosition (e.position);
}

void OBXYPad::mouseDrag (const juce::MouseEvent& e) { setFromPosition (e.position); }

void OBXYPad::mouseUp (const juce::MouseEvent&)
{
    listeners.call ([this] (Listener& l) { l.xyPadDragEnded (this); });
}

void OBXYPad::setFromPosition (juce::Point<float> position)
{
    const auto parent = getParentComponent();
    if (! isEnabled() || (parent != nullptr && ! parent->isEnabled()))
        return;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto r = markerDiameter / 2.0f;

    // A pad no larger than its marker along an axis has no travel there: that
    // axis keeps its value rather than dividing by a span of zero or less.
    auto x = xValue;
    auto y = yValue;
    if (const auto span = (w - r) - r; span > 0.0f)
        x = (juce::jlimit (r, w - r, position.x) - r) / span;
    if (const auto span = (h - r) - r; span > 0.0f)
        y = ((h - r) - juce::jlimit (r, h - r, position.y)) / span;
    setValues (x, y);
}

//==============================================================================
OBXYPadUIElement::OBXYPadUIElement (const bool* showBounds) : OBUIElement (showBounds)
{
    pad.addListener (this);
    addAndMakeVisible (pad);
}

OBXYPadUIElement::~OBXYPadUIElement()
{
    cancelPendingUpdate();
    elementNode.removeListener (this);
    pad.removeListener (this);
}

void OBXYPadUIElement::setValueTree (const juce::ValueTree& element)
{
    elementNode.removeListener (this);
    elementNode = element;

    if (element.hasProperty (id::bgColor))
        pad.setBackgroundColour (readArgb (element[id::bgColor].toString()));

    pendingEnabled = (bool) element.getProperty (id::enabled, true);
    pad.setPadEnabled (pendingEnabled);

    if (element.hasProperty (id::markerDiameter))
        pad.setMarkerDiameter ((float) (double) element[id::markerDiameter]);
    if (element.hasProperty (id::markerOutlineColor))
        pad.setMarkerOutlineColour (readArgb (element[id::markerOutlineColor].toString()));
    if (element.hasProperty (id::markerFillColor))
        pad.setMarkerFillColour (readArgb (element[id::markerFillColor].toString()));
    if (element.hasProperty (id::outlineColor))
        pad.setOutlineColour (readArgb (element[id::outlineColor].toString()));

    pad.setTooltip (element.getProperty (id::tooltip, {}).toString());
    pad.setVisible ((bool) element.getProperty (id::visible, true));

    pendingX = (float) (double) element.getProperty (id::xValue, 0.0);
    pendingY = (float) (double) element.getProperty (id::yValue, 0.0);
    // Writes back at once when the values move (missing ones end up as 0).
    pad.setValues (pendingX, pendingY);

    elementNode.removeListener (this);
    elementNode.addListener (this);
}

void OBXYPadUIElement::resized()
{
    pad.setBounds (getLocalBounds());
}

void OBXYPadUIElement::xyPadValueChanged (OBXYPad*, float x, float y)
{
    pendingX = x;
    pendingY = y;
    pendingEnabled = pad.isEnabled();
    if (! elementNode.isValid())
        return;

    // Straight into the node's properties, without undo; the other listeners
    // (the instrument's bindings, the host parameter) hear of it, this
    // element does not.
    // The pad holds single precision: a value the tree gave it (0.3 from a
    // binding or the host) comes back as 0.30000001 and is no change of its
    // own, so it is not written back over the tree's value.
    for (const auto& [name, value] : { std::pair { id::xValue, x }, std::pair { id::yValue, y } })
    {
        if (elementNode.hasProperty (name) && (float) (double) elementNode[name] == value)
            continue;
        const juce::var newValue ((double) value);
        elementNode.setPropertyExcludingListener (this, name, newValue, nullptr);
    }
}

void OBXYPadUIElement::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    if (node != elementNode || ! node.hasType (id::xyPad))
        return;
    if (property != id::xValue && property != id::yValue && property != id::enabled && property != id::visible)
        return;

    pendingX = (float) (double) node.getProperty (id::xValue, 0.0);
    pendingY = (float) (double) node.getProperty (id::yValue, 0.0);
    pendingEnabled = (bool) node.getProperty (id::enabled, true);
    pendingVisible = (bool) node.getProperty (id::visible, true);
    applyOrDefer (*this, [this] { applyPending(); });
}

void OBXYPadUIElement::handleAsyncUpdate()
{
    applyPending();
}

void OBXYPadUIElement::applyPending()
{
    pad.setVisible (pendingVisible);
    pad.setPadEnabled (pendingEnabled);
    pad.setValues (pendingX, pendingY);
}
