/*
 * Shows and edits the tuning, MPE, input channel and pitch bend settings. The user's changes go
 * through sliderValueChanged and buttonClicked to the instrument (tuning) or the processor (the
 * rest). Changes from elsewhere arrive through presetRebuilt and the groups tree's callback and
 * are shown without notification, so they are not written back. The MPE toggle decides which rows
 * are present, and both updateMpeVisibility and resized read it, so a click has to run the two
 * together.
 */
#include "shell/OBMainMIDISettingsScreen.h"

#include "model/OBIdentifiers.h"
#include "model/OBInstrument.h"
#include "model/OBPresetValues.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBSettingsKeys.h"
#include "shell/OBNumericInput.h"

namespace
{
    void styleSlider (juce::Slider& slider, int textBoxWidth, int textBoxHeight)
    {
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, textBoxWidth, textBoxHeight);
        slider.setColour (juce::Slider::thumbColourId, juce::Colours::white);
    }

    // The whole numbers written in a text, in order; one too long for any
    // channel reads as a large number.
    juce::Array<int> wholeNumbersIn (const juce::String& text)
    {
        // Anything but a digit separates numbers, a minus sign too: "Channels: 2 - 8" gives 2 and
        // 8, and "-5" gives 5.
        juce::Array<int> numbers;
        for (int i = 0; i < text.length();)
        {
            if (! juce::CharacterFunctions::isDigit (text[i]))
            {
                ++i;
                continue;
            }
            auto end = i;
            while (end < text.length() && juce::CharacterFunctions::isDigit (text[end]))
                ++end;
            // A long run of digits could overflow an int, so more than six become 1000000. Leading
            // zeros count as digits: "0000012" is replaced as well.
            numbers.add (end - i > 6 ? 1000000 : text.substring (i, end).getIntValue());
            i = end;
        }
        return numbers;
    }
}

OBMainMIDISettingsScreen::OBMainMIDISettingsScreen (OBAudioProcessor& p)
    : processor (p), instrument (p.getInstrument())
{
    setUpTitle (title, "MIDI Settings");
    addAndMakeVisible (title);

    const std::pair<OBLabel*, const char*> labels[] = {
        { &tuningLabel, "Global Tuning:" },          { &mpeLabel, "MPE:" },
        { &mpeChannelsLabel, "MPE Channels:" },      { &inputChannelLabel, "MIDI Input Channel:" },
        { &masterBendLabel, "Global Pitch Bend Range:" }, { &noteBendLabel, "Note-level Pitch Bend Range:" },
    };
    // Labels are added hidden. Those of the permanent rows are shown further down, the others by
    // updateMpeVisibility.
    for (auto& [label, text] : labels)
    {
        setUpRowLabel (*label, text);
        addChildComponent (*label);
    }

    styleSlider (tuningSlider, textBoxWidth, textBoxHeight);
    tuningSlider.setComponentID ("tuning");
    // An interval of 0 lets the slider hold fractions such as 0.25; an interval of 1 would round a
    // stored tuning as soon as it is shown.
    tuningSlider.setRange (-36.0, 36.0, 0.0);
    tuningSlider.snapMode = OBSlider::wholeNumbers;
    tuningSlider.shiftDefeatsSnapping = true;
    tuningSlider.setNumDecimalPlacesToDisplay (2);
    tuningSlider.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    OBNumericInput::keepValueOnTextWithoutNumber (tuningSlider);
    tuningSlider.setValue (instrument.getGlobalTuning(), juce::dontSendNotification);

    mpeToggle.setComponentID ("mpe");
    mpeToggle.setToggleState (processor.isMpeEnabled(), juce::dontSendNotification);

    for (auto* slider : { &mpeChannelsSlider, &inputChannelSlider })
    {
        styleSlider (*slider, textBoxWidth, textBoxHeight);
        slider->setPopupDisplayEnabled (true, false, this, bubbleTimeoutMs);
    }
    mpeChannelsSlider.setComponentID ("mpeChannels");
    mpeChannelsSlider.setRange (1.0, 15.0, 1.0);
    mpeChannelsSlider.textFromValueFunction = mpeChannelsText;
    inputChannelSlider.setComponentID ("inputChannel");
    inputChannelSlider.setRange (0.0, 16.0, 1.0);
    inputChannelSlider.textFromValueFunction = inputChannelText;
    mpeChannelsSlider.valueFromTextFunction = [this] (const juce::String& text)
    {
        return mpeChannelsValue (text, mpeChannelsSlider.getValue());
    };
    inputChannelSlider.valueFromTextFunction = [this] (const juce::String& text)
    {
        return inputChannelValue (text, inputChannelSlider.getValue());
    };
    // The text boxes were filled before the text functions were assigned. A later setValue renews
    // the text only if the value changes, so a stored value equal to the current one would still
    // show as a bare number.
    mpeChannelsSlider.updateText();
    inputChannelSlider.updateText();

    for (auto* slider : { &masterBendSlider, &noteBendSlider })
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setRange (0.0, 48.0, 1.0);
        slider->setColour (juce::Slider::thumbColourId, juce::Colours::white);
        OBNumericInput::keepValueOnTextWithoutNumber (*slider);
    }
    masterBendSlider.setComponentID ("masterBend");
    noteBendSlider.setComponentID ("noteBend");
    masterBendSlider.setValue (processor.getMasterPitchBendRange(), juce::dontSendNotification);
    noteBendSlider.setValue (processor.getNotePitchBendRange(), juce::dontSendNotification);

    // The channel sliders get their stored values as a change that arrives
    // shortly after the screen opens; writeIfChanged keeps it from applying
    // (and so from releasing notes) unless a key is missing.
    mpeChannelsSlider.setValue (processor.getNumMPEChannels(), juce::sendNotificationAsync);
    inputChannelSlider.setValue (processor.getMidiInputChannel(), juce::sendNotificationAsync);

    addAndMakeVisible (tuningSlider);
    addAndMakeVisible (mpeToggle);
    addChildComponent (mpeChannelsSlider);
    addChildComponent (inputChannelSlider);
    addAndMakeVisible (masterBendSlider);
    addChildComponent (noteBendSlider);
    tuningLabel.setVisible (true);
    mpeLabel.setVisible (true);
    masterBendLabel.setVisible (true);

    // Listeners come after the silent setValue calls but before control returns to the message
    // loop, so they still receive the two asynchronous channel changes.
    mpeToggle.addListener (this);
    tuningSlider.addListener (static_cast<OBSlider::Listener*> (this));
    mpeChannelsSlider.addListener (static_cast<OBSlider::Listener*> (this));
    inputChannelSlider.addListener (static_cast<OBSlider::Listener*> (this));
    masterBendSlider.addListener (this);
    noteBendSlider.addListener (this);

    // A ValueTree keeps its listeners in the handle, not in the shared data. The handle therefore
    // has to be a member: a temporary one would take the registration with it.
    groupsTree = instrument.getGroupsTree();
    groupsTree.addListener (this);
    processor.getFileManager().addListener (this);

    updateMpeVisibility();
}

// Undoes the constructor's registrations. The file manager belongs to the processor, so the screen
// has to be deleted before the processor is.
OBMainMIDISettingsScreen::~OBMainMIDISettingsScreen()
{
    processor.getFileManager().removeListener (this);
    groupsTree.removeListener (this);
    mpeToggle.removeListener (this);
    tuningSlider.removeListener (static_cast<OBSlider::Listener*> (this));
    mpeChannelsSlider.removeListener (static_cast<OBSlider::Listener*> (this));
    inputChannelSlider.removeListener (static_cast<OBSlider::Listener*> (this));
    masterBendSlider.removeListener (this);
    noteBendSlider.removeListener (this);
}

// The value counts member channels, which begin at channel 2, so the last one is value + 1: 15
// reads "Channels: 2 - 16".
juce::String OBMainMIDISettingsScreen::mpeChannelsText (double value)
{
    return "Channels: 2 - " + juce::String ((int) value + 1);
}

juce::String OBMainMIDISettingsScreen::inputChannelText (double value)
{
    const auto channel = (int) value;
    return channel == 0 ? juce::String ("All Channels") : "Channel " + juce::String (channel);
}

// Reverses mpeChannelsText: "Channels: 2 - 8" gives 8 - 1 = 7, while a lone "7" is taken as the
// count itself. Text without digits keeps the current value.
double OBMainMIDISettingsScreen::mpeChannelsValue (const juce::String& text, double current)
{
    const auto numbers = wholeNumbersIn (text);
    if (numbers.isEmpty())
        return current;
    // A range ends at the last member channel; the first one is channel 2.
    return numbers.size() > 1 ? numbers.getLast() - 1.0 : (double) numbers.getFirst();
}

// The word "all" wins over any digits and gives 0, the value for all channels. Otherwise the last
// number counts, so "Channel 10" gives 10.
double OBMainMIDISettingsScreen::inputChannelValue (const juce::String& text, double current)
{
    if (text.containsIgnoreCase ("all"))
        return 0.0;
    const auto numbers = wholeNumbersIn (text);
    return numbers.isEmpty() ? current : (double) numbers.getLast();
}

// The input channel row and the two MPE rows exclude each other. The first bend range stays in
// both modes and is called global only while there is a note-level one beside it.
void OBMainMIDISettingsScreen::updateMpeVisibility()
{
    const bool mpe = mpeToggle.getToggleState();
    masterBendLabel.setText (mpe ? "Global Pitch Bend Range:" : "Pitch Bend Range:", juce::dontSendNotification);
    for (juce::Component* c : { (juce::Component*) &mpeChannelsLabel, (juce::Component*) &mpeChannelsSlider,
                                (juce::Component*) &noteBendLabel, (juce::Component*) &noteBendSlider })
        c->setVisible (mpe);
    inputChannelLabel.setVisible (! mpe);
    inputChannelSlider.setVisible (! mpe);
}

// Compares as float, because the slider holds a double: a typed 0.1 matches the model's 0.1f only
// after the cast, and the slider then keeps its own value.
void OBMainMIDISettingsScreen::showTuning()
{
    if ((float) tuningSlider.getValue() != instrument.getGlobalTuning())
        tuningSlider.setValue (instrument.getGlobalTuning(), juce::dontSendNotification);
}

// Moves the listener to the new tree, without which later tuning changes would go unseen, then
// reads the tuning and both bend ranges again. The MPE toggle and the channel sliders are not
// touched.
void OBMainMIDISettingsScreen::presetRebuilt()
{
    // A new preset has a tree of its own.
    groupsTree.removeListener (this);
    groupsTree = instrument.getGroupsTree();
    groupsTree.addListener (this);

    showTuning();
    masterBendSlider.setValue (processor.getMasterPitchBendRange(), juce::dontSendNotification);
    noteBendSlider.setValue (processor.getNotePitchBendRange(), juce::dontSendNotification);
}

// Changes in child trees arrive here too; the comparison with groupsTree drops them.
void OBMainMIDISettingsScreen::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != groupsTree || property != OBIdentifiers::globalTuning)
        return;

    // The model reads the new value as the tree's listener too, perhaps
    // after this one: the slider shows the tree's value as the model reads it.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        const auto tuning = juce::jlimit (-36.0f, 36.0f, (float) OBPresetValues::getNumber (tree, property, 0.0));
        if ((float) tuningSlider.getValue() != tuning)
            tuningSlider.setValue (tuning, juce::dontSendNotification);
        return;
    }

    // Components belong to the message thread, so a change from another thread is posted there.
    // The SafePointer is null if the screen has been deleted before the message runs.
    juce::Component::SafePointer<OBMainMIDISettingsScreen> safe (this);
    juce::MessageManager::callAsync ([safe]
    {
        if (safe != nullptr)
            safe->showTuning();
    });
}

// Calls the setter only for a new value. A missing key has to count as new: getIntValue would give
// 0 for it, and a wanted 0 would pass for stored. Without settings nothing is applied.
void OBMainMIDISettingsScreen::writeIfChanged (const char* key, int value, void (OBAudioProcessor::*setter) (int))
{
    auto* settings = processor.getUserSettings();
    if (settings == nullptr)
        return;
    if (settings->containsKey (key) && settings->getIntValue (key) == value)
        return;
    (processor.*setter) (value);
}

void OBMainMIDISettingsScreen::buttonClicked (juce::Button* button)
{
    if (button != &mpeToggle)
        return;
    processor.setMpeEnabled (mpeToggle.getToggleState());
    updateMpeVisibility();
    resized();
}

// Receives the user's changes and the two asynchronous ones from the constructor. For the bend
// ranges the limit of 96 is wider than the sliders' own 48, so the sliders' range decides.
void OBMainMIDISettingsScreen::sliderValueChanged (juce::Slider* slider)
{
    namespace Keys = OBSettingsKeys;
    // Drops the fraction, which suits the sliders with an interval of 1; the tuning branch reads
    // the value again to keep its fraction.
    const auto whole = (int) slider->getValue();

    if (slider == &tuningSlider)
        instrument.setGlobalTuning ((float) tuningSlider.getValue(), true);
    else if (slider == &mpeChannelsSlider)
        writeIfChanged (Keys::numMPEChannels, juce::jlimit (0, 15, whole), &OBAudioProcessor::setNumMPEChannels);
    else if (slider == &inputChannelSlider)
        writeIfChanged (Keys::midiInputChannel, juce::jlimit (0, 16, whole), &OBAudioProcessor::setMidiInputChannel);
    else if (slider == &masterBendSlider)
        writeIfChanged (Keys::masterPitchBendRange, juce::jlimit (0, 96, whole),
                        &OBAudioProcessor::setMasterPitchBendRange);
    else if (slider == &noteBendSlider)
        writeIfChanged (Keys::notePitchBendRange, juce::jlimit (0, 96, whole), &OBAudioProcessor::setNotePitchBendRange);
}

// Builds a row for each visible setting. The conditions have to match updateMpeVisibility: a row
// for a hidden control would leave a gap, and a visible control without a row would keep its old
// bounds.
void OBMainMIDISettingsScreen::resized()
{
    const bool mpe = mpeToggle.getToggleState();

    // Rows are kept alive until the layout, since the items refer to them.
    juce::OwnedArray<juce::FlexBox> rows;
    // The label has a fixed width with 5 pixels to its right, and the control takes what is left
    // of the row.
    const auto addRow = [&] (juce::Component& label, juce::Component& control)
    {
        auto* row = rows.add (new juce::FlexBox());
        row->flexDirection = juce::FlexBox::Direction::row;
        row->items.add (juce::FlexItem (label).withWidth ((float) labelWidth).withMargin ({ 0.0f, 5.0f, 0.0f, 0.0f }));
        row->items.add (juce::FlexItem (control).withFlex (1.0f));
    };

    addRow (tuningLabel, tuningSlider);
    addRow (mpeLabel, mpeToggle);
    if (mpe)
        addRow (mpeChannelsLabel, mpeChannelsSlider);
    else
        addRow (inputChannelLabel, inputChannelSlider);
    addRow (masterBendLabel, masterBendSlider);
    if (mpe)
        addRow (noteBendLabel, noteBendSlider);

    // The array passed on holds plain copies of the pointers; rows still owns the boxes and
    // deletes them on return.
    layOutColumn (getLocalBounds(), title, juce::Array<juce::FlexBox*> (rows.begin(), rows.size()), (float) rowHeight, 0.0f);
}
