#pragma once

#include <JuceHeader.h>

#include "instrument_ui/OBLabel.h"
#include "instrument_ui/OBSlider.h"

// A labelled number: a caption and a value field that is dragged up or down
// or typed into. Used for volume, tuning and the numbers of the settings
// screens. Its listeners hear value changes and right-clicks (for MIDI learn
// and context menus); a double-click on the caption, the background or the
// value (or Alt+click on the value) restores the double-click value when one
// is set. Message thread only.
class OBNumericInput : public juce::Component,
                       private OBSlider::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void numericInputValueChanged (OBNumericInput*, double newValue) = 0;
        virtual void numericInputRightClicked (OBNumericInput*, const juce::MouseEvent&) = 0;
    };

    enum Layout
    {
        captionAbove = 0,
        captionBeside = 1
    };

    static constexpr int valueRowHeight = 17;
    static constexpr juce::uint32 defaultBackgroundColour = 0x8C000000;

    OBNumericInput();
    ~OBNumericInput() override;

    void addListener (Listener*);
    void removeListener (Listener*);
    // Registers a slider listener with the value field directly.
    void addSliderListener (OBSlider::Listener*);

    void setLabelText (const juce::String&);
    void setLabelFontHeight (float height);
    void setLabelTextColour (juce::Colour);
    // A caption row of 20 with a bold caption of height 20.
    void useLargeLabel();
    // Caption and value side by side, centred vertically.
    void setRowLayout();

    void setRange (juce::NormalisableRange<double>);
    void setValue (double, juce::NotificationType = juce::sendNotificationAsync);
    double getValue() const { return valueField.getValue(); }
    void setValueFromTextFunction (std::function<double (const juce::String&)>);
    // A typed text is read by its leading number, a decimal comma as a point
    // (typedNumberText); one that holds none ("abc", an empty box) keeps the
    // slider's value, which its box shows again. (The framework reads such a
    // text as 0, so a slip of the keyboard set one voice or reset the
    // tuning, and "-1,25" as -1.) For this field and any other slider's box.
    static void keepValueOnTextWithoutNumber (juce::Slider&);
    // The typed text holds a number as keepValueOnTextWithoutNumber reads it.
    static bool holdsNumber (const juce::String& typed);
    void setTextFromValueFunction (std::function<juce::String (double)>);
    void setTextValueSuffix (const juce::String&);
    // Snaps dragged values to whole numbers.
    void setWholeNumbers();
    void setShiftDefeatsSnapping();
    void setDoubleClickReturnValue (double);

    int getLayout() const noexcept { return layout; }
    int getLabelRowHeight() const noexcept { return labelRowHeight; }
    OBSlider& getValueField() noexcept { return valueField; }
    OBLabel& getLabel() noexcept { return label; }

    void paint (juce::Graphics&) override;
    void resized() override;
    // Also gets the caption's double-clicks.
    void mouseDoubleClick (const juce::MouseEvent&) override;

    juce::Colour backgroundColour { defaultBackgroundColour };

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderRightClicked (OBSlider*, const juce::MouseEvent&) override;

    OBSlider valueField;
    OBLabel label;
    juce::ListenerList<Listener> listeners;
    int labelRowHeight = 17;
    bool hasDoubleClickValue = false;
    double doubleClickValue = 0.0;
    int layout = captionAbove;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBNumericInput)
};
