#pragma once

#include <JuceHeader.h>
#include "processor/OBPitchBendModWheelState.h"

#include <atomic>
#include <functional>

// The on-screen pitch-bend wheel: a drag bends, releasing springs back to the
// centre, and a bend arriving as MIDI moves the wheel on the next tick.
//
// Threads: the state's listener call may come from the audio thread and only
// raises a flag; everything else runs on the message thread. Sending takes
// the state's lock for the queue, the value and the listener call.
class OBPitchBendSlider : public juce::Component,
                          public OBPitchBendModWheelState::Listener,
                          public juce::Timer
{
public:
    static constexpr int timerIntervalMs = 50;

    explicit OBPitchBendSlider (OBPitchBendModWheelState& state);
    ~OBPitchBendSlider() override;

    // Shows x (clamped to -1..1); when sending and the state holds another
    // bend, queues the pitch-wheel message for the state's wheel channel.
    void setValue (float x, bool sendToState);
    float getValue() const noexcept { return value; }

    // A drag to pointer height y, and the release. A wheel 6 pixels high or
    // less has no span to drag over and ignores drags.
    void dragTo (int y);
    void release();

    // Where the millisecond stamps of sent messages come from.
    void setClock (std::function<juce::uint32()> newClock) { clock = std::move (newClock); }

    //==============================================================================
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    void pitchBendChanged (OBPitchBendModWheelState&, int channel, float value) override;
    void modWheelChanged (OBPitchBendModWheelState&, int channel, float value) override;

    void timerCallback() override;

private:
    OBPitchBendModWheelState& state;
    float value = 0.0f;
    std::atomic<bool> changed { false };
    std::function<juce::uint32()> clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBPitchBendSlider)
};
