/*
 * Builds the controls of a preset's panel from their element nodes. createControl() picks a
 * builder by the node's type; the builder creates the control, applies the attributes, with
 * defaults for many that are missing, and returns it in a reference-counted pointer. Order counts
 * inside the builders: a menu gets its items before its selection, and a knob its range before its
 * value. createLabeledKnob() is the one builder that sets properties on the element itself, so
 * that a knob has an id and a value from then on.
 */
#include "instrument_ui/OBPresetControls.h"
#include "model/OBAsciiCase.h"

#include "instrument_ui/OBPresetPicture.h"
#include "model/OBIdentifiers.h"
#include "model/OBValueHelpers.h"

namespace id = OBIdentifiers;

namespace OBPresetControls
{
namespace
{
    juce::String text (const juce::ValueTree& element, const juce::Identifier& name, const juce::String& fallback = {})
    {
        return element.getProperty (name, fallback).toString();
    }

    // Every comma starts a new piece; an empty piece (or an empty list)
    // reads 0.
    juce::Array<float> readStopPoints (const juce::String& list)
    {
        // "0.25,,1" reads as 0.25, 0 and 1. An empty list yields no tokens at all, which is why
        // its single 0 is added by hand.
        juce::Array<float> points;
        if (list.isEmpty())
            points.add (0.0f);
        for (const auto& piece : juce::StringArray::fromTokens (list, ",", {}))
            points.add (piece.getFloatValue());
        return points;
    }
}

int orientationCode (const juce::String& orientation)
{
    // The comparison is exact, without trimming or folding case, so "Vertical" reads as
    // horizontal.
    if (orientation == "vertical" || orientation == "vertical_up")
        return OBLabel::verticalUpward;
    if (orientation == "vertical_down")
        return OBLabel::verticalDownward;
    return OBLabel::horizontal;
}

juce::ReferenceCountedObjectPtr<OBButtonUIElement> createButton (const juce::ValueTree& element, juce::UndoManager& undo,
                                                                 PathResolver resolver, const bool* showBounds)
{
    juce::ReferenceCountedObjectPtr<OBButtonUIElement> button (
        new OBButtonUIElement (undo, std::move (resolver), element, showBounds));
    button->setEnabled ((bool) element.getProperty (id::enabled, true));
    button->setVisible ((bool) element.getProperty (id::visible, true));
    return button;
}

juce::ReferenceCountedObjectPtr<OBLabelUIElement> createLabel (const juce::ValueTree& element, const bool* showBounds)
{
    juce::ReferenceCountedObjectPtr<OBLabelUIElement> label (new OBLabelUIElement (showBounds));
    label->setValueTree (element);
    auto& inner = label->getLabel();

    // No notification, so filling in the text is not reported to listeners as an edit.
    inner.setText (text (element, id::text), juce::dontSendNotification);
    label->setVisible ((bool) element.getProperty (id::visible, true));
    inner.setTooltip (text (element, id::tooltip));
    label->setOrientation (orientationCode (text (element, id::orientation, "horizontal")));

    // Without a colour attribute the label keeps the colour it was created with; the text size
    // below works the same way.
    if (const auto colour = text (element, id::textColor); colour.isNotEmpty())
        inner.setColour (juce::Label::textColourId, OBUIElement::readArgb (colour));

    if (const auto size = text (element, id::textSize); size.isNotEmpty())
        label->setTextSize (size.getFloatValue());

    const auto justification = parseJustification (text (element, id::vAlign), text (element, id::hAlign));
    if (justification != inner.getJustificationType())
    {
        inner.setJustificationType (justification);
        inner.repaint();
    }
    return label;
}

juce::ReferenceCountedObjectPtr<OBOptionsMenu> createMenu (const juce::ValueTree& element, juce::UndoManager& undo,
                                                           const bool* showBounds)
{
    juce::ReferenceCountedObjectPtr<OBOptionsMenu> menu (new OBOptionsMenu (undo, showBounds));
    menu->setValueTree (element);
    auto& box = menu->getComboBox();

    // Ids start at 1 because a ComboBox reserves 0 for no selection. Options named A, nothing and
    // C give items with ids 1 and 3; children of other types take no number.
    int itemId = 0;
    for (const auto& child : element)
    {
        if (! child.hasType (id::option))
            continue;
        ++itemId;
        // A nameless option has no item but keeps its place in the numbering.
        if (const auto name = child[id::name].toString(); name.isNotEmpty())
            box.addItem (name, itemId);
    }

    // Comes after the loop, since a combo box can only select an id it already holds.
    menu->setInitialSelection ((int) element.getProperty (id::value, 0));
    box.setTooltip (text (element, id::tooltip));
    menu->setEnabled ((bool) element.getProperty (id::enabled, true));
    menu->setVisible ((bool) element.getProperty (id::visible, true));
    return menu;
}

juce::ReferenceCountedObjectPtr<OBLabeledKnob> createLabeledKnob (juce::ValueTree element, PathResolver resolver,
                                                                  const bool* showBounds, juce::Component* popupParent)
{
    // A ValueTree is a handle to shared data, so although the element is passed by value, this
    // write and the one for a missing value reach the preset's own tree.
    if (element[id::_uid].toString().isEmpty())
        element.setProperty (id::_uid, generateUniqueId(), nullptr);
    const auto uid = element[id::_uid].toString();

    // The test is for presence, not content: an element with an empty label gets an empty caption
    // and does not fall back to its parameter name. The value type is looked up in the same way,
    // first in valueType, then in type.
    const auto caption = element.hasProperty (id::label) ? text (element, id::label) : text (element, id::parameterName);
    const auto typeText = element.hasProperty (id::valueType) ? text (element, id::valueType) : text (element, id::type, "float");
    const auto valueType = OBLabeledKnob::valueTypeCode (typeText);
    const auto minimum = (double) element.getProperty (id::minValue, 0.0);
    const auto maximum = (double) element.getProperty (id::maxValue, 1.0);

    double initial = minimum;
    if (element.hasProperty (id::value))
        initial = (double) element[id::value];
    else
        element.setProperty (id::value, minimum, nullptr);

    juce::ReferenceCountedObjectPtr<OBLabeledKnob> knob (new OBLabeledKnob (showBounds));
    auto& slider = knob->getSlider();
    const auto enabled = (bool) element.getProperty (id::enabled, true);
    knob->setEnabled (enabled);
    knob->setPendingEnablement (enabled);
    knob->setVisible ((bool) element.getProperty (id::visible, true));

    knob->getCaption().setText (caption, juce::dontSendNotification);
    knob->setParameterName (text (element, id::parameterName));
    slider.setTooltip (text (element, id::tooltip));

    const auto snapMode = OBLabeledKnob::snapModeCode (text (element, id::snapMode, "no_snap"));
    const auto stopPoints = element.hasProperty (id::snapStopPoints) ? readStopPoints (text (element, id::snapStopPoints))
                                                                      : juce::Array<float>();
    const auto defeat = (bool) element.getProperty (id::defeatSnapWithShift, true);
    // Has to precede setValue() below: a Slider clamps to the range it has at that moment, so 440
    // meant for a range of 20 to 20000 would be cut down by a narrower one.
    knob->configureSlider (valueType, minimum, maximum, snapMode, stopPoints, defeat);

    slider.setPopupDisplayEnabled (true, false, popupParent != nullptr ? popupParent : knob.get(), 2000);
    initial = OBLabeledKnob::finiteOr (initial, slider.getMinimum());
    // Delivered later by the message loop, so listeners hear of the value only after the rest of
    // the set-up here, including the slider's name, is done.
    slider.setValue (initial, juce::sendNotificationAsync);
    knob->setPendingValue ((float) initial);

    // Besides a double click, a single click with both Ctrl and Alt held returns the slider to the
    // default.
    if (element.hasProperty (id::defaultValue))
        slider.setDoubleClickReturnValue (true, (double) element[id::defaultValue],
                                          juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier);
    slider.setName (uid);

    knob->setValueTree (element);
    knob->setScale (1.0f);
    knob->setVisible ((bool) element.getProperty (id::visible, true));

    // A `control` element hides its caption unless showLabel asks for it; the two labelled knob
    // types show theirs by default.
    const auto defaultShow = ! element.hasType (id::control);
    knob->setShowCaption ((bool) element.getProperty (id::showLabel, defaultShow));

    if (const auto colour = text (element, id::textColor); colour.isNotEmpty())
        knob->getCaption().setColour (juce::Label::textColourId, OBUIElement::readArgb (colour));
    // The default colour applies only when the attribute is missing; one that is present but empty
    // leaves the slider's colours alone. Both colour ids are set because JUCE uses one for rotary
    // and the other for linear sliders.
    if (const auto colour = text (element, id::trackForegroundColor, "FF808080"); colour.isNotEmpty())
    {
        slider.setColour (juce::Slider::rotarySliderFillColourId, OBUIElement::readArgb (colour));
        slider.setColour (juce::Slider::trackColourId, OBUIElement::readArgb (colour));
    }
    if (const auto colour = text (element, id::trackBackgroundColor, "FFCCCCCC"); colour.isNotEmpty())
        slider.setColour (juce::Slider::rotarySliderOutlineColourId, OBUIElement::readArgb (colour));

    if (const auto size = text (element, id::textSize); size.isNotEmpty())
        knob->setTextSize (size.getFloatValue());

    // Backslashes become slashes so that paths written the Windows way also resolve on other
    // platforms. If the picture cannot be loaded, customSkinImage stays as it was.
    if (const auto skin = text (element, id::customSkinImage); skin.isNotEmpty() && resolver != nullptr)
    {
        if (const auto image = OBPresetPicture::load (resolver (skin.replaceCharacter ('\\', '/'))); image.isValid())
        {
            slider.customSkinImage = image;
            slider.repaint();
        }
    }

    if (element.hasProperty (id::customSkinNumFrames))
    {
        const auto frames = (int) element[id::customSkinNumFrames];
        // A count outside 0 to 1000 is ignored, not clamped: 2000 leaves the slider's present
        // count in place.
        if (frames >= 0 && frames <= 1000 && frames != slider.customSkinFrameCount)
        {
            slider.customSkinFrameCount = frames;
            slider.repaint();
        }
    }

    if (element.hasProperty (id::customSkinImageOrientation))
    {
        const auto horizontal = OBAsciiCase::equal (text (element, id::customSkinImageOrientation), "horizontal");
        if (horizontal != slider.customSkinHorizontal)
        {
            slider.customSkinHorizontal = horizontal;
            slider.repaint();
        }
    }

    if (element.hasProperty (id::mouseDragSensitivity))
        knob->setDragSensitivity ((int) element[id::mouseDragSensitivity]);

    knob->setStyle (OBLabeledKnob::styleCode (text (element, id::style, "rotary_vertical_drag")));
    return knob;
}

bool isControlElement (const juce::ValueTree& element)
{
    // Keep this list in step with createControl(): a type accepted here but not handled there
    // would come back as null.
    return element.hasType (id::button) || element.hasType (id::label) || element.hasType (id::menu)
        || element.hasType (id::labeled_knob) || element.hasType (id::labeledKnob) || element.hasType (id::control);
}

OBUIElement::Ptr createControl (const juce::ValueTree& element, juce::UndoManager& undo, PathResolver resolver,
                                const bool* showBounds, juce::Component* popupParent)
{
    // get() hands over a raw pointer, but the returned Ptr takes its own reference before the
    // builder's temporary lets go, so the control survives the conversion. The same holds for the
    // branches below.
    if (element.hasType (id::button))
        return createButton (element, undo, std::move (resolver), showBounds).get();
    if (element.hasType (id::label))
        return createLabel (element, showBounds).get();
    if (element.hasType (id::menu))
        return createMenu (element, undo, showBounds).get();
    if (element.hasType (id::labeled_knob) || element.hasType (id::labeledKnob) || element.hasType (id::control))
        return createLabeledKnob (element, std::move (resolver), showBounds, popupParent).get();
    return nullptr;
}
}
