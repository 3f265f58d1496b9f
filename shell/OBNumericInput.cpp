/*
 * Joins a caption and a number field that can be dragged or typed into, as one control. The slider
 * holds the value: setValue() hands it on and no copy is kept here. Changes and right clicks come
 * back through the slider's callbacks and go out again to this control's own listeners. The
 * caption's row height and the layout choice feed resized(), so a method that changes either calls
 * it afterwards.
 */
#include "shell/OBNumericInput.h"

#include "model/OBValueHelpers.h"
#include "shell/OBEmbeddedFonts.h"

#include <cmath>

OBNumericInput::OBNumericInput()
{
    valueField.setSliderStyle (juce::Slider::LinearBarVertical);
    // A drag moves the value by the distance dragged; the framework's bar
    // would take it to where the pointer stands in the field.
    valueField.setSliderSnapsToMousePosition (false);
    // With the track and outline transparent the bar draws no fill, and the field shows just its
    // number.
    valueField.setColour (juce::Slider::trackColourId, juce::Colours::transparentBlack);
    valueField.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    valueField.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 30);
    valueField.setSize (60, 20);
    valueField.setPopupDisplayEnabled (false, false, nullptr);
    valueField.addListener (this);
    // Also the events of the field's text box and of the text editor it
    // opens (see mouseDoubleClick).
    valueField.addMouseListener (this, true);
    addAndMakeVisible (valueField);

    label.weight = OBEmbeddedFonts::bold;
    label.fixedFontHeight = 17.0f;
    label.updateFont();
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setJustificationType (juce::Justification::centred);
    label.addMouseListener (this, false);
    addAndMakeVisible (label);
}

OBNumericInput::~OBNumericInput()
{
    // Undoes the constructor's registrations while both children still exist; members are
    // destroyed only after this body.
    valueField.removeMouseListener (this);
    label.removeMouseListener (this);
}

void OBNumericInput::addListener (Listener* listener)       { listeners.add (listener); }
void OBNumericInput::removeListener (Listener* listener)    { listeners.remove (listener); }
// Attaches to the inner slider, so this listener gets the slider's own callbacks and not the
// numericInput ones.
void OBNumericInput::addSliderListener (OBSlider::Listener* listener) { valueField.addListener (listener); }

void OBNumericInput::setLabelText (const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
}

void OBNumericInput::setLabelFontHeight (float height)
{
    if (height != label.fixedFontHeight)
    {
        label.fixedFontHeight = height;
        label.updateFont();
    }
}

void OBNumericInput::setLabelTextColour (juce::Colour colour)
{
    label.setColour (juce::Label::textColourId, colour);
}

// The row height also sets the height of the value field in the row layout, so this enlarges both
// there.
void OBNumericInput::useLargeLabel()
{
    labelRowHeight = 20;
    label.weight = OBEmbeddedFonts::bold;
    label.fixedFontHeight = 20.0f;
    label.updateFont();
    resized();
}

void OBNumericInput::setRowLayout()
{
    if (layout == captionBeside)
        return;

    layout = captionBeside;
    resized();
}

// Set the range before the value: the slider clips what it is given. With 0 to 10 in force, a
// value of 64 is stored as 10, and a wider range set later does not bring 64 back.
void OBNumericInput::setRange (juce::NormalisableRange<double> range)
{
    valueField.setNormalisableRange (range);
}

void OBNumericInput::setValue (double value, juce::NotificationType notification)
{
    valueField.setValue (value, notification);
}

void OBNumericInput::setValueFromTextFunction (std::function<double (const juce::String&)> function)
{
    valueField.valueFromTextFunction = std::move (function);
    valueField.updateText();
}

// The framework reads text without digits as 0. Here a NaN from the parser returns the present
// value instead, so a field at 64 stays at 64. The raw pointer is valid because the function is
// stored in the very slider it points to. It replaces a function set earlier.
void OBNumericInput::keepValueOnTextWithoutNumber (juce::Slider& slider)
{
    auto* owner = &slider;
    slider.valueFromTextFunction = [owner] (const juce::String& text)
    {
        const auto value = readLeadingNumber (typedNumberText (text));
        return std::isnan (value) ? owner->getValue() : value;
    };
    slider.updateText();
}

// Uses the same parsing as keepValueOnTextWithoutNumber(), so the two agree on which text counts
// as a number.
bool OBNumericInput::holdsNumber (const juce::String& typed)
{
    return ! std::isnan (readLeadingNumber (typedNumberText (typed)));
}

void OBNumericInput::setTextFromValueFunction (std::function<juce::String (double)> function)
{
    valueField.textFromValueFunction = std::move (function);
    valueField.updateText();
}

void OBNumericInput::setTextValueSuffix (const juce::String& suffix)
{
    valueField.setTextValueSuffix (suffix);
}

void OBNumericInput::setWholeNumbers()
{
    // Snapping and display are separate settings: the text keeps two decimals for a value that is
    // not whole.
    valueField.snapMode = OBSlider::wholeNumbers;
    valueField.setNumDecimalPlacesToDisplay (2);
}

void OBNumericInput::setShiftDefeatsSnapping()
{
    valueField.shiftDefeatsSnapping = true;
}

// The value is kept twice. The slider uses its own for double-clicks it sees and for a single
// click with Alt; mouseDoubleClick() uses the copy here for the other places. Both must change
// together.
void OBNumericInput::setDoubleClickReturnValue (double value)
{
    doubleClickValue = value;
    hasDoubleClickValue = true;
    valueField.setDoubleClickReturnValue (true, value, juce::ModifierKeys::altModifier);
}

void OBNumericInput::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void OBNumericInput::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();

    if (layout == captionAbove)
    {
        // Centres the two rows as a block. At height 60 with both rows 20 high, top is 10, the
        // caption ends at 30 and the value at 50. In a lower control top turns negative and both
        // ends are cut alike.
        const auto top = (height - labelRowHeight - valueRowHeight) / 2;
        label.setBounds (0, top, width, labelRowHeight);
        valueField.setBounds (0, top + labelRowHeight, width, valueRowHeight);
        return;
    }

    // Both share the width until the value reaches its cap: 160 gives 80 each, 300 gives the value
    // 100 and the caption 200. The empty items above and below centre the row.
    juce::FlexBox row;
    row.flexDirection = juce::FlexBox::Direction::row;
    row.items.add (juce::FlexItem (label).withFlex (1.0f));
    row.items.add (juce::FlexItem (valueField).withFlex (1.0f).withMaxWidth (100.0f));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem().withFlex (1.0f));
    column.items.add (juce::FlexItem (row).withHeight ((float) labelRowHeight));
    column.items.add (juce::FlexItem().withFlex (1.0f));
    column.performLayout (getLocalBounds());
}

void OBNumericInput::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Reached from the caption (a mouse listener on it) and from our own
    // background; the value field handles its own double-clicks.
    if (! hasDoubleClickValue)
        return;

    if (e.eventComponent == &label || e.eventComponent == this)
    {
        valueField.enterValue (doubleClickValue);
        return;
    }

    // The first click on the value opens the field's text editor, which then
    // takes the second click of a double-click: the framework slider never
    // sees that double-click, so it is handled here. The editor closes
    // without taking its text (later, outside the event it is delivering).
    if (e.eventComponent != &valueField && valueField.isParentOf (e.eventComponent))
    {
        // The parent test above guarantees that this walk reaches valueField. It starts at the
        // clicked component, so it finds the text box whether the click hit the box or the editor
        // inside it.
        for (auto* c = e.eventComponent; c != &valueField; c = c->getParentComponent())
            if (auto* box = dynamic_cast<juce::Label*> (c))
                juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Label> (box)]
                                                 {
                                                     // The box may be gone when this runs, hence the safe
                                                     // pointer. Passing true discards the typed text,
                                                     // which would otherwise overwrite the value entered
                                                     // below.
                                                     if (safe != nullptr)
                                                         safe->hideEditor (true);
                                                 });
        valueField.enterValue (doubleClickValue);
    }
}

void OBNumericInput::sliderValueChanged (juce::Slider*)
{
    // Read once, so that each listener gets the same number even if one of them moves the slider.
    // A listener may also delete this control; the checker then ends the round.
    const auto value = valueField.getValue();
    juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [this, value] (Listener& l) { l.numericInputValueChanged (this, value); });
}

void OBNumericInput::sliderRightClicked (OBSlider*, const juce::MouseEvent& e)
{
    // The event is passed by reference and is valid only during the call, so a listener that opens
    // something later must copy what it needs.
    juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [this, &e] (Listener& l) { l.numericInputRightClicked (this, e); });
}
