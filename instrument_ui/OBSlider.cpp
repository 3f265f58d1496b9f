#include "instrument_ui/OBSlider.h"

#include <cmath>

OBSlider::OBSlider() = default;
OBSlider::~OBSlider() = default;

void OBSlider::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;

    juce::Slider::addListener (listener);
    sliderListeners.add (listener);
}

void OBSlider::removeListener (Listener* listener)
{
    juce::Slider::removeListener (listener);
    sliderListeners.remove (listener);
}

void OBSlider::setStopPoints (const juce::Array<float>& points)
{
    stopPoints = points;
}

double OBSlider::snapValue (double attemptedValue, DragMode dragMode)
{
    // Values set by code (or typed) are never snapped.
    if (dragMode == notDragging)
        return attemptedValue;

    if (shiftDefeatsSnapping && juce::ModifierKeys::currentModifiers.isShiftDown())
        return attemptedValue;

    switch (snapMode)
    {
        case wholeNumbers: return std::trunc (attemptedValue);
        case tenths:       return std::trunc (attemptedValue * 10.0) / 10.0;
        case hundredths:   return std::trunc (attemptedValue * 100.0) / 100.0;
        case thousandths:  return std::trunc (attemptedValue * 1000.0) / 1000.0;

        case stopPointSnapping:
        {
            if (stopPoints.isEmpty())
                return 0.0;

            // Distances in single precision; the earliest point wins a tie.
            auto nearest = stopPoints.getFirst();
            auto nearestDistance = std::abs ((float) attemptedValue - nearest);

            for (auto point : stopPoints)
            {
                const auto distance = std::abs ((float) attemptedValue - point);
                if (distance < nearestDistance)
                {
                    nearest = point;
                    nearestDistance = distance;
                }
            }

            return nearest;
        }

        default:
            return attemptedValue;
    }
}

void OBSlider::mouseDown (const juce::MouseEvent& e)
{
    // A right press neither moves the value nor opens the framework's menu;
    // the owner hears of it on release.
    if (e.mods.isRightButtonDown())
        return;

    juce::Slider::mouseDown (e);
}

void OBSlider::mouseDrag (const juce::MouseEvent& e)
{
    // The framework keeps its drag state from the last left press, so a right
    // drag must not reach it or it would move the value.
    if (e.mods.isRightButtonDown())
        return;

    juce::Slider::mouseDrag (e);
}

void OBSlider::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        juce::Component::BailOutChecker checker (this);
        sliderListeners.callChecked (checker, [this, &e] (Listener& l) { l.sliderRightClicked (this, e); });
        return;
    }

    juce::Slider::mouseUp (e);
}

void OBSlider::childrenChanged()
{
    // The framework makes a new text box whenever the look-and-feel or the
    // box's style changes.
    for (auto* child : getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
            box->addListener (this);
}

void OBSlider::editorShown (juce::Label*, juce::TextEditor& editor)
{
    entryEdited = entryCancelled = false;
    editor.onTextChange = [this] { entryEdited = true; };
    editor.addKeyListener (this);
}

bool OBSlider::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (key == juce::KeyPress::escapeKey)
        entryCancelled = true;

    return false;
}

void OBSlider::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    // Heard before the framework reads the text (Return, Tab or a click
    // elsewhere): a value that differs from the current one reaches the
    // listeners through it. A box opened and left without typing is no
    // entry (a look at a field must not write the first sample's value to
    // the others).
    if (isValueText == nullptr || ! entryEdited || entryCancelled)
        return;

    const auto text = editor.getText();
    if (isValueText (text) && entersCurrentValue (getValueFromText (text)))
        tellValueEntered();
}

bool OBSlider::entersCurrentValue (double value) const
{
    // As the framework limits and steps the value it sets.
    const juce::NormalisableRange<double> range (getMinimum(), getMaximum(), getInterval());
    return isValueText != nullptr && range.snapToLegalValue (value) == getValue();
}

void OBSlider::tellValueEntered()
{
    juce::Component::BailOutChecker checker (this);
    sliderListeners.callChecked (checker, [this] (Listener& l) { l.sliderValueChanged (this); });
}

void OBSlider::enterValue (double value)
{
    if (! entersCurrentValue (value))
    {
        setValue (value, juce::sendNotificationAsync);
        return;
    }

    juce::Component::SafePointer<OBSlider> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (self != nullptr)
            self->tellValueEntered();
    });
}

void OBSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    // The framework returns to its double-click value only when it differs.
    const auto atReturnValue = isEnabled() && isDoubleClickReturnEnabled()
                            && entersCurrentValue (getDoubleClickReturnValue());
    juce::Slider::mouseDoubleClick (e);

    if (atReturnValue)
        tellValueEntered();
}

int OBSlider::getCustomSkinFrameIndex()
{
    if (customSkinFrameCount < 1)
        return 0;

    // In double precision, allowing for the rounding of the value's steps: a
    // step that lies exactly on a frame (53 % of a 101-frame strip) shows that
    // frame, not the one before it, which in single precision it did.
    const auto position = (double) (customSkinFrameCount - 1) * valueToProportionOfLength (getValue());
    return juce::jlimit (0, customSkinFrameCount - 1, (int) (position + 1.0e-9));
}

void OBSlider::paint (juce::Graphics& g)
{
    if (! useCustomSkin || ! customSkinImage.isValid() || customSkinFrameCount < 1)
    {
        juce::Slider::paint (g);
        return;
    }

    const auto index = getCustomSkinFrameIndex();
    juce::Rectangle<int> source;

    if (customSkinHorizontal)
    {
        const auto frameWidth = customSkinImage.getWidth() / customSkinFrameCount;
        source = { index * frameWidth, 0, frameWidth, customSkinImage.getHeight() };
    }
    else
    {
        const auto frameHeight = customSkinImage.getHeight() / customSkinFrameCount;
        source = { 0, index * frameHeight, customSkinImage.getWidth(), frameHeight };
    }

    g.drawImage (customSkinImage, 0, 0, getWidth(), getHeight(),
                 source.getX(), source.getY(), source.getWidth(), source.getHeight());
}
