#pragma once

#include "instrument_ui/OBLabel.h"
#include "instrument_ui/OBSlider.h"
#include "instrument_ui/OBUIElement.h"

#include <atomic>
#include <cmath>

// A preset's knob (`labeled-knob`, `labeledKnob` or `control`): a slider of
// one of fifteen styles with a caption above it. It writes the slider's value
// into the element's `value` directly, without undo; the instrument model
// applies the knob's bindings and the processor moves the host parameter
// mapped to it.
class OBLabeledKnob : public OBUIElement,
                      private juce::ValueTree::Listener,
                      private juce::AsyncUpdater,
                      private OBSlider::Listener
{
public:
    enum ValueType
    {
        floatValue = 0,
        integerValue = 1,
        musicalTimeValue = 2
    };

    // The `style` words in code order; any other text is the default, 6.
    static const juce::StringArray& styleNames();
    static constexpr int defaultStyle = 6;
    static int styleCode (const juce::String& styleText);
    // "float" 0, "integer" 1, "musical_time" 2 (lower-cased first); -1 otherwise.
    static int valueTypeCode (const juce::String& text);
    // "whole_numbers" 1 ... "stop_points" 5 (lower-cased first); 0 otherwise.
    static int snapModeCode (const juce::String& text);

    explicit OBLabeledKnob (const bool* showBounds);
    ~OBLabeledKnob() override;

    void setValueTree (const juce::ValueTree& element) override;
    void restoreValue() override;
    void setVisible (bool shouldBeVisible) override;

    // Range, interval, snapping and text conversions for the value type. A
    // maximum not above the minimum is widened to one interval above it.
    void configureSlider (int valueType, double minimum, double maximum, int snapMode,
                          const juce::Array<float>& stopPoints, bool defeatSnapWithShift);
    void setStyle (int code);
    void setSnapMode (int mode);
    void setSnapStopPoints (const juce::Array<float>& points);
    // Caption font height (fixed, and the most it fits to); the same size
    // again changes nothing.
    void setTextSize (float size);
    void setShowCaption (bool shouldShow);
    void setDragSensitivity (int pixels);
    void setParameterName (const juce::String& name) { parameterName = name; }
    // The value to apply later, as read from the element.
    void setPendingValue (float value) { pendingValue = value; }
    // A value that is no number ("nan", "inf") reads as the slider's minimum.
    static double finiteOr (double value, double fallback) { return std::isfinite (value) ? value : fallback; }
    void setPendingEnablement (bool enabled) { pendingEnabled = enabled; }

    OBSlider& getSlider() noexcept { return slider; }
    OBLabel& getCaption() noexcept { return caption; }
    int getStyle() const noexcept { return style; }
    int getValueType() const noexcept { return valueType; }
    int getSnapMode() const noexcept { return snapMode; }
    bool getDefeatSnapWithShift() const noexcept { return defeatSnapWithShift; }
    float getTextSize() const noexcept { return textSize; }
    bool isShowingCaption() const noexcept { return showCaption; }
    int getDragSensitivity() const noexcept { return dragSensitivity; }
    const juce::String& getParameterName() const noexcept { return parameterName; }

    void resized() override;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void handleAsyncUpdate() override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderRightClicked (OBSlider*, const juce::MouseEvent&) override {}
    bool isOwnElementName (const juce::ValueTree&) const;

    OBSlider slider;
    OBLabel caption;
    int valueType = floatValue;
    double minimum = 0.0, maximum = 1.0;
    int snapMode = OBSlider::noSnapping;
    juce::Array<float> stopPoints;
    bool defeatSnapWithShift = true;
    juce::String parameterName;
    float textSize = 12.0f;
    int style = defaultStyle;
    bool showCaption = true;
    int dragSensitivity = 250;
    std::atomic<float> pendingValue { 0.0f };
    std::atomic<bool> pendingEnabled { true };
    std::atomic<bool> pendingVisible { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBLabeledKnob)
};
