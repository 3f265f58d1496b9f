/*
 * Holds one pitch-bend and one modulation value that incoming MIDI and the on-screen wheels both
 * change. A wheel move queues a MIDI message and stores its value at once; the next block first
 * reads its own messages into the same two values, then takes in the queued ones and empties the
 * queue. One lock covers the values, the queue and the listener calls, and a value equal to the
 * one held is not reported, whatever its channel.
 */
#include "processor/OBPitchBendModWheelState.h"

OBPitchBendModWheelState::OBPitchBendModWheelState()
{
    queue.ensureSize (queueCapacityBytes);
}

OBPitchBendModWheelState::~OBPitchBendModWheelState() = default;

// Maps 0 to -1 and 16383 to 1. No whole number falls on the exact middle, so 8192 gives about
// 0.00006 and not 0.
float OBPitchBendModWheelState::pitchBendFromWheelValue (int value14Bit) noexcept
{
    return (float) value14Bit * 2.0f / 16383.0f - 1.0f;
}

void OBPitchBendModWheelState::processNextMidiBuffer (juce::MidiBuffer& midi, int numSamples)
{
    const juce::ScopedLock sl (lock);

    // Runs before the queue is merged, so a wheel's own message is not read back as a change: its
    // value was stored when it was queued.
    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;
        if (metadata.numBytes < 3)
            continue;

        const int status = data[0] & 0xf0;
        const int channel = (data[0] & 0x0f) + 1;

        auto setPitchBend = [&] (int wheelValue)
        {
            const float v = pitchBendFromWheelValue (wheelValue);
            if (v != pitchBend)
            {
                pitchBend = v;
                listeners.call ([&] (Listener& l) { l.pitchBendChanged (*this, channel, v); });
            }
        };

        if (status == 0xe0)
            setPitchBend ((data[2] & 0x7f) * 128 + (data[1] & 0x7f));
        else if (status == 0xb0 && data[1] == 121)
            setPitchBend (8192);   // Reset All Controllers: the sampler centres the bend too
        else if (status == 0xb0 && data[1] == 1)
        {
            const float v = (float) (data[2] & 0x7f) / 127.0f;
            if (v != modWheel)
            {
                modWheel = v;
                listeners.call ([&] (Listener& l) { l.modWheelChanged (*this, channel, v); });
            }
        }
    }

    if (! queue.isEmpty() && numSamples > 0)
    {
        const double first = (double) queue.getFirstEventTime();
        const double last = (double) queue.getLastEventTime();
        // With stamps 1000 and 1009 and 480 samples the scale is 48, which puts the events on
        // samples 0 and 432. The added 1.0 keeps the divisor above zero when the stamps are equal.
        const double scale = (double) numSamples / (last - first + 1.0);

        for (const auto metadata : queue)
        {
            // Rounding can reach numSamples: stamps 0 to 99 in 10 samples put the last at 9.9,
            // which rounds to 10 and is held to 9.
            const auto position = juce::jlimit (0, numSamples - 1,
                                                juce::roundToInt (scale * ((double) metadata.samplePosition - first)));
            midi.addEvent (metadata.data, metadata.numBytes, position);
        }
    }

    queue.clear();
}

// The caller must hold the lock.
void OBPitchBendModWheelState::queueMessage (const juce::MidiMessage& message, juce::uint32 nowMs)
{
    // The stamps are the millisecond counter, kept in the buffer's position
    // field; those older than the limit go.
    const auto stamp = (int) nowMs;
    const auto oldest = (int) (nowMs - maxQueueAgeMs);

    // The buffer stays in position order, so its first event is the oldest. At 10600 ms a message
    // stamped 10100 stays and one stamped 10099 goes.
    if (! queue.isEmpty() && queue.getFirstEventTime() < oldest)
    {
        juce::MidiBuffer kept;
        for (const auto metadata : queue)
            if (metadata.samplePosition >= oldest)
                kept.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
        queue.swapWith (kept);
        // The swap brought in the storage of kept, so the reserve has to be made again.
        queue.ensureSize (queueCapacityBytes);
    }

    queue.addEvent (message, stamp);
}

void OBPitchBendModWheelState::pitchWheelMoved (int channel, float value, juce::uint32 nowMs)
{
    channel = juce::jlimit (1, 16, channel);
    value = juce::jlimit (-1.0f, 1.0f, value);

    const juce::ScopedLock sl (lock);
    if (value == pitchBend)
        return;

    queueMessage (juce::MidiMessage::pitchWheel (channel, pitchWheelValue (value)), nowMs);
    pitchBend = value;
    listeners.call ([&] (Listener& l) { l.pitchBendChanged (*this, channel, value); });
}

void OBPitchBendModWheelState::modWheelMoved (int channel, float value, juce::uint32 nowMs)
{
    channel = juce::jlimit (1, 16, channel);

    // Outside the wheel's range (or not a number): nothing is sent.
    if (! (value >= 0.0f && value <= 1.0f))
        return;

    const juce::ScopedLock sl (lock);
    if (value == modWheel)
        return;

    queueMessage (juce::MidiMessage::controllerEvent (channel, 1, modWheelValue (value)), nowMs);
    modWheel = value;
    listeners.call ([&] (Listener& l) { l.modWheelChanged (*this, channel, value); });
}

int OBPitchBendModWheelState::pitchWheelValue (float pitchBendValue) noexcept
{
    // Truncated, so the centre is 8191 (0x3F 0x7F), not 8192.
    return juce::jlimit (0, 16383, (int) ((pitchBendValue + 1.0f) * 16383.0f * 0.5f));
}

int OBPitchBendModWheelState::modWheelValue (float wheelValue) noexcept
{
    return (int) (wheelValue * 127.0f) & 0x7f;
}

float OBPitchBendModWheelState::getPitchBend() const
{
    const juce::ScopedLock sl (lock);
    return pitchBend;
}

float OBPitchBendModWheelState::getModWheel() const
{
    const juce::ScopedLock sl (lock);
    return modWheel;
}

int OBPitchBendModWheelState::getNumQueued() const
{
    const juce::ScopedLock sl (lock);
    return queue.getNumEvents();
}
