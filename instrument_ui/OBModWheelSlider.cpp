#include "instrument_ui/OBModWheelSlider.h"

OBModWheelSlider::OBModWheelSlider (OBPitchBendModWheelState& s)
    : juce::Slider (juce::Slider::LinearBarVertical, juce::Slider::NoTextBox),
      state (s), clock ([] { return juce::Time::getMillisecondCounter(); })
{
    setRange (0.0, 1.0);
    setPopupDisplayEnabled (false, false, nullptr);

    auto& lookAndFeel = getLookAndFeel();
    setColour (juce::Slider::trackColourId,
               lookAndFeel.findColour (juce::MidiKeyboardComponent::upDownButtonArrowColourId).withAlpha (0.4f));
    setColour (juce::Slider::textBoxOutlineColourId,
               lookAndFeel.findColour (juce::MidiKeyboardComponent::keySeparatorLineColourId));

    // Where the wheel stands now, without sending it back; a move after
    // this raises the flag.
    state.addListener (this);
    setValue ((double) state.getModWheel(), juce::dontSendNotification);
    startTimer (timerIntervalMs);
}

OBModWheelSlider::~OBModWheelSlider()
{
    stopTimer();
    state.removeListener (this);
}

void OBModWheelSlider::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::MidiKeyboardComponent::upDownButtonBackgroundColourId));
    juce::Slider::paint (g);
}

void OBModWheelSlider::valueChanged()
{
    // The state ignores a value it already holds, which is how a move that
    // came from the state stops here.
    state.modWheelMoved (state.getWheelChannel(), (float) getValue(), clock());
}

void OBModWheelSlider::timerCallback()
{
    if (! changed.exchange (false))
        return;

    const auto wheel = state.getModWheel();
    if ((double) wheel != getValue())
        setValue ((double) wheel, juce::sendNotificationAsync);
}

void OBModWheelSlider::pitchBendChanged (OBPitchBendModWheelState&, int, float) {}

void OBModWheelSlider::modWheelChanged (OBPitchBendModWheelState& source, int, float)
{
    if (&source == &state)
        changed = true;
}
