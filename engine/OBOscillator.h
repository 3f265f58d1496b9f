#pragma once

// A periodic source read one sample at a time. The LFO modulator owns one.
class OBOscillator
{
public:
    virtual ~OBOscillator() = default;

    virtual void setFrequency (float frequency, float sampleRate) noexcept = 0;
    virtual void resetPhase() noexcept = 0;
    virtual float getNextSample() noexcept = 0;
    virtual void skip (int numSamples) noexcept = 0;

protected:
    // Brings a phase back into [0, length) however far outside it lies
    // (a negative frequency runs the table backwards; one above the sample
    // rate wraps more than once per sample). A non-finite phase restarts.
    static float wrapPhase (double phase, int length) noexcept;

    // The phase increment per sample for a table of the given length; 0 for
    // a rate or frequency that is not a usable number.
    static float incrementFor (int length, float frequency, float sampleRate) noexcept;

    // Interpolated read of a table (length + 1 values) at a phase in [0, length).
    static float readTable (const float* table, int length, float phase) noexcept;
};
