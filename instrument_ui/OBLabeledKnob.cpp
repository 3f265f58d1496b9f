#include "instrument_ui/OBLabeledKnob.h"
#include "model/OBAsciiCase.h"

#include "model/OBIdentifiers.h"
#include "model/OBSharedTables.h"

#include <cmath>
#include <limits>

namespace id = OBIdentifiers;

const juce::StringArray& OBLabeledKnob::styleNames()
{
    static const juce::StringArray names {
        "linear_horizontal", "linear_vertical", "linear_bar", "linear_bar_vertical", "rotary",
        "rotary_horizontal_drag", "rotary_vertical_drag", "rotary_horizontal_vertical_drag", "inc_dec_buttons",
        "two_value_horizontal", "two_value_vertical", "three_value_horizontal", "three_value_vertical",
        "custom_skin_horizontal_drag", "custom_skin_vertical_drag"
    };
    return names;
}

int OBLabeledKnob::styleCode (const juce::String& styleText)
{
    const auto index = styleNames().indexOf (styleText, false);
    return index >= 0 ? index : defaultStyle;
}

int OBLabeledKnob::valueTypeCode (const juce::String& text)
{
    const auto lower = OBAsciiCase::toLower (text);
    if (lower == "float")
        return floatValue;
    if (lower == "integer")
        return integerValue;
    if (lower == "musical_time")
        return musicalTimeValue;
    return -1;
}

int OBLabeledKnob::snapModeCode (const juce::String& text)
{
    const auto lower = OBAsciiCase::toLower (text);
    if (lower == "whole_numbers")
        return OBSlider::wholeNumbers;
    if (lower == "tenths")
        return OBSlider::tenths;
    if (lower == "hundredths")
        return OBSlider::hundredths;
    if (lower == "thousandths")
        return OBSlider::thousandths;
    if (lower == "stop_points")
        return OBSlider::stopPointSnapping;
    return OBSlider::noSnapping;
}

OBLabeledKnob::OBLabeledKnob (const bool* showBounds) : OBUIElement (showBounds)
{
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setPopupDisplayEnabled (true, false, this, 2000);
    addAndMakeVisible (slider);

    setUpControlText (caption);
    addAndMakeVisible (caption);

    slider.addListener (static_cast<OBSlider::Listener*> (this));
}

OBLabeledKnob::~OBLabeledKnob()
{
    cancelPendingUpdate();
    slider.removeListener (static_cast<OBSlider::Listener*> (this));
    elementNode.removeListener (this);
}

void OBLabeledKnob::setValueTree (const juce::ValueTree& element)
{
    moveTreeListener (*this, element);
}

void OBLabeledKnob::restoreValue()
{
    slider.setValue (pendingValue.load(), juce::sendNotificationSync);
}

void OBLabeledKnob::setVisible (bool shouldBeVisible)
{
    juce::Component::setVisible (shouldBeVisible);
    pendingVisible = shouldBeVisible;
}

void OBLabeledKnob::configureSlider (int type, double newMinimum, double newMaximum, int newSnapMode,
                                     const juce::Array<float>& points, bool defeatFlag)
{
    valueType = type;
    minimum = newMinimum;
    maximum = newMaximum;
    snapMode = newSnapMode;
    defeatSnapWithShift = defeatFlag;

    // A range without width, or with a bound that is no number ("nan",
    // "inf"), would make the framework slider divide by zero or hold NaN.
    // Bounds are kept within what the host parameter holds (a float's range,
    // halved): a span beyond a double's ("-1e308" to "1e308") made every
    // drag write NaN.
    auto rangeFor = [] (double low, double high, double interval)
    {
        constexpr double largest = std::numeric_limits<float>::max() / 2.0;
        low = std::isfinite (low) ? juce::jlimit (-largest, largest, low) : 0.0;
        high = std::isfinite (high) ? juce::jlimit (-largest, largest, high) : low;
        if (! (high > low))
            high = juce::jmax (low + interval, std::nextafter (low, largest));
        return juce::NormalisableRange<double> (low, high, interval);
    };

    if (type == musicalTimeValue)
    {
        slider.setNormalisableRange ({ 0.0, (double) (tempoSyncDivisionNames.size() - 1), 1.0 });
        slider.setSkewFactor (1.0);
        snapMode = OBSlider::wholeNumbers;
        slider.snapMode = OBSlider::wholeNumbers;
        slider.setNumDecimalPlacesToDisplay (2);
        slider.shiftDefeatsSnapping = true;
        slider.textFromValueFunction = [] (double value)
        {
            const auto index = (int) value;
            return juce::isPositiveAndBelow (index, tempoSyncDivisionNames.size()) ? tempoSyncDivisionNames[index]
                                                                                  : juce::String();
        };
        slider.valueFromTextFunction = [] (const juce::String& text)
        {
            return (double) juce::jmax (0, tempoSyncDivisionNames.indexOf (text));
        };
    }
    else if (type == integerValue)
    {
        slider.setNormalisableRange (rangeFor (minimum, maximum, 1.0));
        slider.setSkewFactor (1.0);
        snapMode = OBSlider::wholeNumbers;
        slider.snapMode = OBSlider::wholeNumbers;
        slider.setNumDecimalPlacesToDisplay (0);
        slider.shiftDefeatsSnapping = false;
        slider.textFromValueFunction = nullptr;
        slider.valueFromTextFunction = nullptr;
    }
    else
    {
        // Floats, and value types of any other name ("percent"): left with
        // the framework's own range of 0 to 10, such a knob could reach only
        // part of the range its element gives (and is continuous for the host).
        // Shift releases the snapping unless the element says it does not
        // (`defeatSnapWithShift` false): a stop-point knob meant to land
        // only on its stops otherwise stopped anywhere with Shift held.
        setSnapMode (newSnapMode);
        slider.shiftDefeatsSnapping = defeatFlag;
        setSnapStopPoints (points);
        // Steps of exactly a hundredth (a thousandth): the slider keeps every
        // value on its steps, counted from the minimum, and steps of the
        // single-precision 0.01 lay a little below their places (2 of a
        // whole-number knob from 1 became 1.9999999776, which a menu or
        // button bound to it reads as 1), so no knob reached its maximum.
        const auto interval = newSnapMode == OBSlider::thousandths ? 0.001 : 0.01;
        slider.setNormalisableRange (rangeFor (minimum, maximum, interval));
        slider.setSkewFactor (1.0);
        slider.textFromValueFunction = nullptr;
        slider.valueFromTextFunction = nullptr;
    }
}

void OBLabeledKnob::setStyle (int code)
{
    style = code;
    const auto wasSkinned = slider.useCustomSkin;

    if ((code >= 0 && code <= 12))
    {
        slider.setSliderStyle ((juce::Slider::SliderStyle) code);
        slider.useCustomSkin = false;
    }
    else if (code == 13 || code == 14)
    {
        slider.setSliderStyle (code == 13 ? juce::Slider::LinearHorizontal : juce::Slider::LinearVertical);
        slider.setSliderSnapsToMousePosition (false);
        slider.useCustomSkin = true;
    }
    else
    {
        slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        slider.useCustomSkin = false;
    }

    if (wasSkinned != slider.useCustomSkin)
        slider.repaint();
    resized();
}

void OBLabeledKnob::setSnapMode (int mode)
{
    snapMode = mode;
    slider.snapMode = mode;
    slider.setNumDecimalPlacesToDisplay (mode == OBSlider::thousandths ? 3 : 2);
}

void OBLabeledKnob::setSnapStopPoints (const juce::Array<float>& points)
{
    slider.setStopPoints (points);
    stopPoints = points;
}

void OBLabeledKnob::setTextSize (float size)
{
    // The caption's bounds are laid out from the size, not only its font: a
    // size beyond the largest font ("1e9") made a caption hundreds of
    // millions of pixels high, which took gigabytes to paint and crashed.
    if (std::isnan (size))
        return;
    size = juce::jlimit (OBLabel::minimumFontHeight, OBLabel::maximumFontHeight, size);
    if (size == textSize)
        return;
    textSize = size;
    setTextHeight (caption, size);
    resized();
}

void OBLabeledKnob::setShowCaption (bool shouldShow)
{
    showCaption = shouldShow;
    resized();
}

void OBLabeledKnob::setDragSensitivity (int pixels)
{
    dragSensitivity = pixels;
    slider.setMouseDragSensitivity (pixels);
}

void OBLabeledKnob::resized()
{
    if (getWidth() <= 0)
        return;

    const double w = getWidth(), h = getHeight(), s = scale, t = textSize;
    caption.setVisible (showCaption);

    if (! showCaption)
    {
        slider.setBounds (0, 0, (int) w, (int) h);
        return;
    }

    if (style == 1 || style == 3)
    {
        caption.setBounds (0, 0, (int) w, (int) (t * s));
        slider.setBounds (10, (int) (t * s + 10.0), (int) (w - 20.0), (int) (h - 20.0 - t * s));
    }
    else if (style >= 4 && style <= 7)
    {
        const double k = juce::jmin ((float) h / 130.0f, (float) w / 110.0f);
        const auto captionHeight = (float) (t * k);
        if (caption.fixedFontHeight != captionHeight || caption.maximumAutomaticHeight != captionHeight)
            setTextHeight (caption, captionHeight);
        slider.drawingScale = (float) k;
        const double side = juce::jmin (h - 10.0 * k - t * k, w - 20.0 * k);
        caption.setBounds (0, (int) (5.0 * k), (int) w, (int) (t * k));
        slider.setBounds ((int) ((w - side) / 2.0), (int) (t * k + 5.0 * k), (int) side, (int) side);
    }
    else
    {
        caption.setBounds (0, 0, (int) w, (int) (t * s));
        slider.setBounds (10, (int) (t * s), (int) (w - 20.0), (int) (h - 10.0 - t * s));
    }
}

bool OBLabeledKnob::isOwnElementName (const juce::ValueTree& node) const
{
    return node.hasType (id::labeled_knob) || node.hasType (id::labeledKnob) || node.hasType (id::control);
}

void OBLabeledKnob::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    if (! isOwnElementName (node))
        return;

    if (property == id::enabled)
    {
        pendingEnabled = (bool) node.getProperty (id::enabled, true);
        applyOrDefer (*this, [this] { setEnabled (pendingEnabled); });
    }
    else if (property == id::visible)
    {
        const bool visible = (bool) node.getProperty (id::visible, true);
        pendingVisible = visible;
        applyOrDefer (*this, [this] { setVisible (pendingVisible); });
    }
    else if (property == id::value)
    {
        // A value that is no number ("nan", "inf") is not followed.
        const auto value = (double) node[id::value];
        if (! std::isfinite (value))
            return;
        pendingValue = (float) value;
        applyOrDefer (*this, [this] { slider.setValue (pendingValue.load(), juce::dontSendNotification); });
    }
    else if (property == id::minValue || property == id::maxValue)
    {
        // A removed bound goes back to its creation default.
        const bool isMinimum = property == id::minValue;
        const auto bound = node.hasProperty (property) ? (double) node[property] : (isMinimum ? 0.0 : 1.0);
        // The slider is reconfigured on the message thread only, where the
        // other bound is read.
        auto reconfigure = [safe = juce::Component::SafePointer<OBLabeledKnob> (this), isMinimum, bound]
        {
            if (auto* knob = safe.getComponent())
                knob->configureSlider (knob->valueType, isMinimum ? bound : knob->minimum,
                                       isMinimum ? knob->maximum : bound, knob->snapMode, knob->stopPoints,
                                       knob->defeatSnapWithShift);
        };
        if (juce::MessageManager::existsAndIsCurrentThread())
            reconfigure();
        else
            juce::MessageManager::callAsync (reconfigure);
    }
    else if (property == id::valueType)
    {
        const auto type = valueTypeCode (node[id::valueType].toString());
        if (type < 0)
            return;
        auto reconfigure = [safe = juce::Component::SafePointer<OBLabeledKnob> (this), type]
        {
            if (auto* knob = safe.getComponent())
                knob->configureSlider (type, knob->minimum, knob->maximum, knob->snapMode, knob->stopPoints,
                                       knob->defeatSnapWithShift);
        };
        if (juce::MessageManager::existsAndIsCurrentThread())
            reconfigure();
        else
            juce::MessageManager::callAsync (reconfigure);
    }
}

void OBLabeledKnob::handleAsyncUpdate()
{
    if (slider.getValue() != (double) pendingValue.load())
        slider.setValue (pendingValue.load(), juce::dontSendNotification);
    if (isEnabled() != pendingEnabled)
        setEnabled (pendingEnabled);
    if (isVisible() != pendingVisible)
        juce::Component::setVisible (pendingVisible);
}

void OBLabeledKnob::sliderValueChanged (juce::Slider*)
{
    // The slider puts a value onto its steps, counted from the range's
    // start, with a rounding error that grows with the distance from it: a
    // value the tree gave it that lies on its steps (0.25 from the preset)
    // can come back a little off and is no change of its own, so it is not
    // written back over the tree's value (which would apply the knob's
    // bindings again, through the undo history, whenever an editor opens).
    // A value the slider had to move onto its range or steps is written as
    // it holds it.
    const auto held = slider.getValue();
    if (elementNode.hasProperty (id::value))
    {
        const auto written = (double) elementNode[id::value];
        const auto scale = juce::jmax (std::abs (written), std::abs (written - slider.getMinimum()));
        if (std::isfinite (written) && std::abs (held - written) <= scale * 1.0e-7)
            return;
    }
    elementNode.setProperty (id::value, held, nullptr);
}
