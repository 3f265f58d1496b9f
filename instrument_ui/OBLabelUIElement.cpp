/*
 * Mirrors one element of the tree in a text label. A change to the element's text, enabled or
 * visible copies all three into pending fields, and applyPending moves them onto the components,
 * at once or later through handleAsyncUpdate. The text is guarded by a lock and the two flags are
 * atomic, so the writing and the applying may run on different threads.
 */
#include "instrument_ui/OBLabelUIElement.h"

#include "model/OBIdentifiers.h"

#include <cmath>

namespace id = OBIdentifiers;

OBLabelUIElement::OBLabelUIElement (const bool* showBounds) : OBUIElement (showBounds)
{
    setUpControlText (label);
    addAndMakeVisible (label);
    setInterceptsMouseClicks (false, false);
}

OBLabelUIElement::~OBLabelUIElement()
{
    // An update still queued must not reach an element that is partly destroyed.
    cancelPendingUpdate();
    elementNode.removeListener (this);
}

void OBLabelUIElement::setValueTree (const juce::ValueTree& element)
{
    moveTreeListener (*this, element);
}

void OBLabelUIElement::setOrientation (int orientation)
{
    label.orientation = orientation;
    // The orientation is a plain member, so writing it triggers no repaint by itself.
    label.repaint();
    repaint();
}

void OBLabelUIElement::setTextSize (float size)
{
    // A size that is no number ("nan") is not taken, as a knob's caption
    // does not take it: as the font's height it left the text unlaid.
    if (std::isnan (size) || size == textSize)
        return;
    textSize = size;
    setTextHeight (label, size);
}

void OBLabelUIElement::resized()
{
    label.setBounds (getLocalBounds());
}

void OBLabelUIElement::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    if (! node.hasType (id::label) || (property != id::text && property != id::visible && property != id::enabled))
        return;

    {
        const juce::ScopedLock sl (pendingLock);
        pendingText = node[id::text].toString();
    }
    // An element without the property counts as enabled, and likewise as visible.
    pendingEnabled = (bool) node.getProperty (id::enabled, true);
    pendingVisible = (bool) node.getProperty (id::visible, true);
    applyOrDefer (*this, [this] { applyPending(); });
}

void OBLabelUIElement::handleAsyncUpdate()
{
    applyPending();
}

void OBLabelUIElement::applyPending()
{
    juce::String text;
    {
        const juce::ScopedLock sl (pendingLock);
        text = pendingText;
    }
    label.setText (text, juce::dontSendNotification);
    setEnabled (pendingEnabled);
    setVisible (pendingVisible);
}
