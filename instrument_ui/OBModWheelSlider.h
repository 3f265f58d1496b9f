#pragma once

#include <JuceHeader.h>
#include "processor/OBPitchBendModWheelState.h"

#include <atomic>
#include <functional>

// The on-screen modulation wheel: a vertical bar slider 0..1 that sends
// controller 1 on the state's wheel channel, and follows the state when
// the wheel moves as MIDI.
//
// Threads: as the pitch-bend wheel; the listener call only raises a flag.
class OBModWheelSlider : public juce::Slider,
                         public juce::Timer,
                         public OBPitchBendModWheelState::Listener
{
public:
    static constexpr int timerIntervalMs = 33;

    explicit OBModWheelSlider (OBPitchBendModWheelState& state);
    ~OBModWheelSlider() override;

    // Where the millisecond stamps of sent messages come from.
    void setClock (std::function<juce::uint32()> newClock) { clock = std::move (newClock); }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void valueChanged() override;
    void timerCallback() override;

    void pitchBendChanged (OBPitchBendModWheelState&, int channel, float value) override;
    void modWheelChanged (OBPitchBendModWheelState&, int channel, float value) override;

private:
    OBPitchBendModWheelState& state;
    std::atomic<bool> changed { false };
    std::function<juce::uint32()> clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBModWheelSlider)
};
