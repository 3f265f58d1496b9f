#include "instrument_ui/OBLabelUIElement.h"

#include "model/OBIdentifiers.h"

namespace id = OBIdentifiers;

OBLabelUIElement::OBLabelUIElement (const bool* showBounds) : OBUIElement (showBounds)
{
    setUpControlText (label);
    addAndMakeVisible (label);
    setInterceptsMouseClicks (false, false);
}

OBLabelUIElement::~OBLabelUIElement()
{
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
    label.repaint();
    repaint();
}

void OBLabelUIElement::setTextSize (float size)
{
    if (size == textSize)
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
