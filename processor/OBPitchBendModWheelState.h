#pragma once

#include <JuceHeader.h>

// Pitch bend (-1..1) and modulation wheel (0..1), shared between the audio
// road and the on-screen wheels under the state's own lock. The wheels queue
// MIDI here; the audio road merges the queue once per block.
class OBPitchBendModWheelState
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void pitchBendChanged (OBPitchBendModWheelState&, int /*channel*/, float /*value*/) {}
        virtual void modWheelChanged (OBPitchBendModWheelState&, int /*channel*/, float /*value*/) {}
    };

    OBPitchBendModWheelState();
    ~OBPitchBendModWheelState();

    // Audio thread, once per block: tracks the wheels and merges the queue.
    // (The tracking itself arrives with the MIDI intake.)
    void processNextMidiBuffer (juce::MidiBuffer& midi, int numSamples);

    void addListener (Listener* l)    { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    juce::CriticalSection lock;
    float pitchBend = 0.0f;
    float modWheel = 0.0f;
    juce::MidiBuffer queue;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBPitchBendModWheelState)
};
