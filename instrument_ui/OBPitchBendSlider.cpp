/*
 * Turns pointer drags into pitch bend and shows the bend the state holds. Drag and release both go
 * through setValue(), which passes the new bend to the state. In the other direction
 * pitchBendChanged() only raises a flag, and timerCallback() later reads the state and moves the
 * wheel without sending.
 */
#include "instrument_ui/OBPitchBendSlider.h"

OBPitchBendSlider::OBPitchBendSlider (OBPitchBendModWheelState& s)
    : state (s), clock ([] { return juce::Time::getMillisecondCounter(); })
{
    // A wheel made while the bend stands off centre (a plug-in's window
    // opened again) shows it; a bend arriving after this raises the flag.
    state.addListener (this);
    value = state.getPitchBend();
    startTimer (timerIntervalMs);
}

OBPitchBendSlider::~OBPitchBendSlider()
{
    stopTimer();
    state.removeListener (this);
}

void OBPitchBendSlider::setValue (float x, bool sendToState)
{
    x = juce::jlimit (-1.0f, 1.0f, x);
    // An unchanged value ends here, so a drag that stays at one height, or a release at the
    // centre, sends no further message.
    if (x == value)
        return;

    value = x;
    repaint();

    if (sendToState)
        state.pitchWheelMoved (state.getWheelChannel(), x, clock());
}

void OBPitchBendSlider::dragTo (int y)
{
    const int span = getHeight() - 6;
    if (span <= 0)
        return;

    // At height 106 the span is 100: y = 2 gives 1, y = 52 gives 0 and y = 102 gives -1. These are
    // the heights at which paint() puts the top of the bar, so the bar follows the pointer.
    setValue ((float) (span / 2 - y + 2) / ((float) span * 0.5f), true);
}

void OBPitchBendSlider::release()
{
    setValue (0.0f, true);
}

void OBPitchBendSlider::mouseDrag (const juce::MouseEvent& e)
{
    dragTo (e.getPosition().y);
}

void OBPitchBendSlider::mouseUp (const juce::MouseEvent&)
{
    release();
}

void OBPitchBendSlider::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    g.fillAll (findColour (juce::MidiKeyboardComponent::upDownButtonBackgroundColourId));

    g.setColour (findColour (juce::MidiKeyboardComponent::keySeparatorLineColourId));
    g.drawRect (getLocalBounds().toFloat(), 1.0f);

    // The bar sits at mid-height at rest and rises with the bend.
    const int barY = (int) ((float) ((h - 4) / 2) - (float) (h - 6) * 0.5f * value) + 1;
    g.setColour (findColour (juce::MidiKeyboardComponent::upDownButtonArrowColourId).withAlpha (0.4f));
    g.fillRect (2, barY, w - 4, 2);
}

void OBPitchBendSlider::pitchBendChanged (OBPitchBendModWheelState& source, int, float)
{
    if (&source == &state)
        changed = true;
}

void OBPitchBendSlider::modWheelChanged (OBPitchBendModWheelState&, int, float) {}

void OBPitchBendSlider::timerCallback()
{
    // The flag is cleared before the state is read: a bend arriving in between raises it again and
    // is picked up on the next tick.
    if (! changed.exchange (false))
        return;

    const auto bend = state.getPitchBend();
    // Not sent, since the bend came from the state and would otherwise be queued again as a new
    // message.
    if (bend != value)
        setValue (bend, false);
}
