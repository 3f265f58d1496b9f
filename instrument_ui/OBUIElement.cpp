/*
 * Holds what panel controls share: the element node, the scale, the bounds tint and the choice
 * between applying a tree change at once and deferring it to the message thread.
 */
#include "instrument_ui/OBUIElement.h"

#include "instrument_ui/OBLabel.h"

OBUIElement::OBUIElement (const bool* showBoundsSwitch) : showBounds (showBoundsSwitch) {}

OBUIElement::~OBUIElement() = default;

void OBUIElement::setScale (float newScale)
{
    if (newScale != scale)
        scale = newScale;
}

void OBUIElement::setValueTree (const juce::ValueTree& element)
{
    elementNode = element;
}

juce::ValueTree OBUIElement::getValueTree() const
{
    return elementNode;
}

void OBUIElement::moveTreeListener (juce::ValueTree::Listener& listener, const juce::ValueTree& element)
{
    elementNode.removeListener (&listener);
    elementNode = element;
    elementNode.removeListener (&listener);
    // Listeners belong to a ValueTree object, not to the node it refers to, so the registration
    // goes on the member, which lives as long as the control.
    elementNode.addListener (&listener);
}

void OBUIElement::paint (juce::Graphics& g)
{
    if (isShowingBounds())
        g.fillAll (juce::Colour (boundsTint));
}

void OBUIElement::applyOrDefer (juce::AsyncUpdater& updater, const std::function<void()>& applyNow)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // An update triggered earlier from another thread would otherwise still run later and
        // apply the pending values a second time.
        updater.cancelPendingUpdate();
        applyNow();
    }
    else
    {
        updater.triggerAsyncUpdate();
    }
}

juce::Colour OBUIElement::readArgb (const juce::String& text)
{
    // Text without hexadecimal digits reads as 0, a fully transparent black.
    return juce::Colour ((juce::uint32) text.getHexValue32());
}

void OBUIElement::setUpControlText (OBLabel& label)
{
    label.setColour (juce::Label::textColourId, juce::Colour (defaultTextColour));
    setTextHeight (label, 12.0f);
    label.setJustificationType (juce::Justification::centred);
}

void OBUIElement::setTextHeight (OBLabel& label, float height)
{
    label.fixedFontHeight = height;
    label.maximumAutomaticHeight = height;
    label.updateFont();
}
