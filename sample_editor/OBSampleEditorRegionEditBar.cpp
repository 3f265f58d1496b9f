/*
 * Edits the root note, key range and velocity range of the selected samples in five numeric
 * fields. setSamples takes the selection and fills the fields from its first sample. A change in a
 * field goes through sliderValueChanged to the selected samples, and refreshField then reads the
 * value back; property changes in the tree reach refreshField as well. The low and high fields
 * limit each other's range, so refreshing one end also moves a limit of the other.
 */
#include "sample_editor/OBSampleEditorRegionEditBar.h"

#include "model/OBPresetValues.h"
#include "sample_editor/OBSampleEditorFields.h"

namespace
{
    const juce::Identifier rootNoteId ("rootNote"), loNoteId ("loNote"), hiNoteId ("hiNote"),
                           loVelId ("loVel"), hiVelId ("hiVel");

    // The stored type decides, not the property: a velocity held as a string goes through
    // noteValue as well.
    double readNumber (const juce::var& value)
    {
        // Note attributes may hold names ("C3"); velocities are numbers.
        if (value.isString())
            return (double) OBSampleEditorFields::noteValue (value.toString(), 0.0);

        return (double) value;
    }
}

OBSampleEditorRegionEditBar::OBSampleEditorRegionEditBar (juce::UndoManager* um)
    : undoManager (um)
{
    const std::pair<OBNumericInput*, const char*> fields[] = {
        { &rootNoteField, "Root Note" }, { &lowNoteField, "Low Note" }, { &highNoteField, "Hi Note" },
        { &lowVelocityField, "Low Vel" }, { &highVelocityField, "Hi Vel" } };

    for (auto [field, caption] : fields)
    {
        field->backgroundColour = juce::Colours::black.withAlpha (0.75f);
        field->setLabelText (caption);
        field->setLabelTextColour (juce::Colours::white);
        field->setLabelFontHeight (17.0f);
        field->setRowLayout();
        field->setWholeNumbers();
        field->addSliderListener (this);
        addAndMakeVisible (*field);
    }

    for (auto* field : { &rootNoteField, &lowNoteField, &highNoteField })
    {
        field->setRange (OBSampleEditorFields::makeRange (0, 127));
        OBSampleEditorFields::useNoteText (*field);
    }

    for (auto* field : { &lowVelocityField, &highVelocityField })
    {
        field->setRange (OBSampleEditorFields::makeRange (1, 127));
        field->getValueField().setNumDecimalPlacesToDisplay (0);
        OBSampleEditorFields::useNumberText (*field);
    }

    clear();
}

OBSampleEditorRegionEditBar::~OBSampleEditorRegionEditBar()
{
    for (auto* field : { &rootNoteField, &lowNoteField, &highNoteField, &lowVelocityField, &highVelocityField })
        field->getValueField().removeListener (static_cast<OBSlider::Listener*> (this));
}

// refreshField leaves a field's range cut to the other end of the sample last shown. Without this
// reset, a sample with a hiNote of 40 would leave the low field at 0 to 40, and the next sample's
// loNote of 60 would lie outside it.
void OBSampleEditorRegionEditBar::resetRanges()
{
    lowNoteField.setRange (OBSampleEditorFields::makeRange (0, 127));
    highNoteField.setRange (OBSampleEditorFields::makeRange (0, 127));
    lowVelocityField.setRange (OBSampleEditorFields::makeRange (1, 127));
    highVelocityField.setRange (OBSampleEditorFields::makeRange (1, 127));
}

// An unchanged selection returns early and leaves the fields and their limits as they are.
void OBSampleEditorRegionEditBar::setSamples (const juce::Array<juce::ValueTree>& newSamples)
{
    if (OBSampleEditorFields::sameSamples (newSamples, samples))
        return;

    clear();
    samples = newSamples;

    if (samples.isEmpty())
        return;

    resetRanges();

    for (auto* property : { &loNoteId, &hiNoteId, &loVelId, &hiVelId, &rootNoteId })
        refreshField (*property);
}

// No sample is written here: the list is emptied first and the fields are set without
// notification.
void OBSampleEditorRegionEditBar::clear()
{
    samples.clearQuick();
    rootNoteField.setValue (48, juce::dontSendNotification);
    lowNoteField.setValue (0, juce::dontSendNotification);
    highNoteField.setValue (127, juce::dontSendNotification);
    lowVelocityField.setValue (0, juce::dontSendNotification);
    highVelocityField.setValue (127, juce::dontSendNotification);
}

// Only the first selected sample is shown, even when the others differ. Values out of range are
// limited for display alone: a loVel of 200 shows as 127 and stays 200 in the tree. A property
// without a field here changes nothing.
void OBSampleEditorRegionEditBar::refreshField (const juce::Identifier& property)
{
    const auto read = [this, &property] (double fallback)
    {
        // A value the sample lacks comes from its group, as the engine reads it.
        const auto value = samples.isEmpty() ? juce::var()
                                             : OBPresetValues::findInherited (samples.getFirst(), property);
        return value.isVoid() ? fallback : readNumber (value);
    };

    // A low end limits the high field's range from below, a high end the
    // low field's range from above.
    struct Linked
    {
        const juce::Identifier& property;
        OBNumericInput& field;
        double lowest, fallback;
        OBNumericInput& other;
        bool isLowEnd;
    };

    const Linked ends[] = { { loNoteId, lowNoteField, 0, 0, highNoteField, true },
                            { hiNoteId, highNoteField, 0, 127, lowNoteField, false },
                            { loVelId, lowVelocityField, 1, 1, highVelocityField, true },
                            { hiVelId, highVelocityField, 1, 127, lowVelocityField, false } };

    for (auto& end : ends)
    {
        if (property != end.property)
            continue;

        const auto value = juce::jlimit (end.lowest, 127.0, read (end.fallback));
        end.field.setValue (value, juce::dontSendNotification);

        // Equal ends would make an empty range, so a low end of 127 or a high end at the lowest
        // value leaves the other field's range as it was. A hiNote of 60 gives the low field 0 to
        // 60.
        if (end.isLowEnd && value < 127)
            end.other.setRange (OBSampleEditorFields::makeRange (value, 127));
        else if (! end.isLowEnd && value > end.lowest)
            end.other.setRange (OBSampleEditorFields::makeRange (end.lowest, value));

        return;
    }

    if (property == rootNoteId)
    {
        rootNoteField.setValue (juce::jlimit (0.0, 127.0, read (48)), juce::dontSendNotification);
    }
}

// The changed tree is not looked at: it may be the group from which the first sample inherits the
// value, so the property is read afresh.
void OBSampleEditorRegionEditBar::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    refreshField (property);
}

void OBSampleEditorRegionEditBar::sliderValueChanged (juce::Slider* slider)
{
    const std::pair<OBNumericInput*, const juce::Identifier*> fields[] = {
        { &rootNoteField, &rootNoteId }, { &lowNoteField, &loNoteId }, { &highNoteField, &hiNoteId },
        { &lowVelocityField, &loVelId }, { &highVelocityField, &hiVelId } };

    for (auto [field, property] : fields)
    {
        if (slider != &field->getValueField())
            continue;

        const auto value = (int) slider->getValue();
        // The root note has no opposite end to respect, so the samples all get the same value.
        if (*property == rootNoteId)
            OBSampleEditorFields::setOnSamples (samples, *property, value, undoManager, this);
        else
            setRangeEndOnSamples (*property, value);

        // setRangeEndOnSamples leaves this bar out when its writes are announced, so the field and
        // its partner's limit are updated here.
        refreshField (*property);
        return;
    }
}

void OBSampleEditorRegionEditBar::setRangeEndOnSamples (const juce::Identifier& property, int value)
{
    // The field's range keeps the shown sample's ends in order; every other
    // selected sample is limited by its own other end (as the engine reads
    // it, inherited or not). A low end above the high end showed in the
    // mapper as one key and never sounded.
    const auto isLowEnd = property == loNoteId || property == loVelId;
    const auto& other = property == loNoteId ? hiNoteId
                      : property == hiNoteId ? loNoteId
                      : property == loVelId  ? hiVelId
                                             : loVelId;

    for (auto sample : samples)
    {
        const auto otherValue = OBPresetValues::findInherited (sample, other);
        auto limited = value;
        // With a new low end of 50, a sample whose high end is 60 gets 50 and one whose high end
        // is 45 gets 45. Where no other end is found, not even an inherited one, the value goes in
        // unlimited.
        if (! otherValue.isVoid())
        {
            const auto otherEnd = (int) readNumber (otherValue);
            limited = isLowEnd ? juce::jmin (value, otherEnd) : juce::jmax (value, otherEnd);
        }
        // The value is set on the sample itself even if it was inherited until now, so the group's
        // own value stays as it is.
        sample.setPropertyExcludingListener (this, property, limited, undoManager);
    }
}

void OBSampleEditorRegionEditBar::resized()
{
    // The column's item only refers to row, so row must live until performLayout has run. The row
    // is kept between 30 and 49 pixels high; in a taller bar the space below it stays empty.
    auto row = OBSampleEditorFields::makeRow ({ &rootNoteField, &lowNoteField, &highNoteField,
                                                &lowVelocityField, &highVelocityField });
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (row).withFlex (0.5f).withMinHeight (30.0f).withMaxHeight (49.0f)
                          .withMargin ({ 1.0f, 0.0f, 0.0f, 0.0f }));
    column.performLayout (getLocalBounds());
}
