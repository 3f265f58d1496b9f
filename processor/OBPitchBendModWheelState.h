#pragma once

#include <JuceHeader.h>

// Pitch bend (-1..1) and modulation wheel (0..1), shared between the audio
// road and the on-screen wheels under the state's own lock. The wheels queue
// MIDI here, stamped with the millisecond counter; the audio road tracks the
// block's pitch-wheel and controller-1 messages and merges the queue once
// per block.
//
// Threads: processNextMidiBuffer runs on the audio thread, the wheel entry
// points on the message thread; both hold the lock only for their own short
// work, and listeners are called with it held (they must not block).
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

    // Queued wheel messages older than this are dropped when the next one is queued.
    static constexpr juce::uint32 maxQueueAgeMs = 500;
    // Room the queue keeps so that a block's merge never allocates.
    static constexpr int queueCapacityBytes = 2048;

    OBPitchBendModWheelState();
    ~OBPitchBendModWheelState();

    // Audio thread, once per block: tracks the wheels and merges the queue.
    void processNextMidiBuffer (juce::MidiBuffer& midi, int numSamples);

    // The on-screen wheels: when the value differs from the one held, queue a
    // pitch-wheel (value clamped to -1..1) or controller-1 (value 0..1, others
    // ignored) message for channel 1..16 stamped with nowMs, drop queued
    // messages older than 500 ms, store the value and tell the listeners, all
    // under the lock. An unchanged value queues nothing.
    void pitchWheelMoved (int channel, float value, juce::uint32 nowMs);
    void modWheelMoved (int channel, float value, juce::uint32 nowMs);
    void pitchWheelMoved (int channel, float value) { pitchWheelMoved (channel, value, juce::Time::getMillisecondCounter()); }
    void modWheelMoved (int channel, float value)   { modWheelMoved (channel, value, juce::Time::getMillisecondCounter()); }

    // The channel the on-screen wheels send on (1..16): the one the
    // instrument listens to, set with the MIDI settings.
    void setWheelChannel (int channel) noexcept { wheelChannel = juce::jlimit (1, 16, channel); }
    int getWheelChannel() const noexcept        { return wheelChannel.load(); }

    float getPitchBend() const;
    float getModWheel() const;
    int getNumQueued() const;

    // The pitch bend a pitch-wheel message's 14-bit value stands for.
    static float pitchBendFromWheelValue (int value14Bit) noexcept;
    // What the wheels send: int ((x + 1) x 16383 / 2) and int (x x 127),
    // both truncated (-1 -> 0, 0 -> 8191, 1 -> 16383; 0.5 -> 63).
    static int pitchWheelValue (float pitchBendValue) noexcept;
    static int modWheelValue (float wheelValue) noexcept;

    // Under the lock, since the audio thread calls the listeners: a wheel
    // that goes away is never called afterwards.
    void addListener (Listener* l)    { const juce::ScopedLock sl (lock); listeners.add (l); }
    void removeListener (Listener* l) { const juce::ScopedLock sl (lock); listeners.remove (l); }

    juce::CriticalSection lock;
    float pitchBend = 0.0f;
    float modWheel = 0.0f;
    juce::MidiBuffer queue;
    juce::ListenerList<Listener> listeners;

private:
    std::atomic<int> wheelChannel { 1 };

    void queueMessage (const juce::MidiMessage& message, juce::uint32 nowMs);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBPitchBendModWheelState)
};
