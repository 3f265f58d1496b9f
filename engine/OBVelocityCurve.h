#pragma once

#include <JuceHeader.h>

#include <atomic>

// Maps every note-on velocity (0..127) to the velocity the note road uses:
// drive bends the curve up (tanh) or down (atanh), compression pulls the
// values towards the middle or pushes them apart, then the output range and
// a random spread apply.
//
// Threads: the settings are written on the message thread and read by map
// on the audio thread; each is an atomic of its own.
//
// The processor can keep one of these as its velocity preprocessor, or keep
// the five values and the two shape tables itself and call the static map.
class OBVelocityCurve
{
public:
    // The processor's velocity preprocessor values.
    struct Settings
    {
        int outputLow = 0;          // 0..127
        int outputHigh = 127;       // 0..127
        float drive = 0.0f;         // -1..1
        float compression = 0.0f;   // -1..1
        int random = 0;             // 0..64, spread in velocity steps
    };

    // The two compression curves over 0..1, 1024 points each. Expansion
    // pushes values away from the middle, flattening pulls them towards it;
    // each is the other's inverse.
    struct ShapeTables
    {
        ShapeTables();

        juce::dsp::LookupTableTransform<float> expansion;
        juce::dsp::LookupTableTransform<float> flattening;
    };

    OBVelocityCurve() = default;

    // Values are limited to the ranges above.
    void setSettings (const Settings& settings) noexcept;
    Settings getSettings() const noexcept;

    void setOutputLow (int value) noexcept;
    void setOutputHigh (int value) noexcept;
    void setDrive (float value) noexcept;
    void setCompression (float value) noexcept;
    void setRandom (int value) noexcept;

    // Audio thread: draws the random spread from this curve's own generator.
    int map (int velocity) noexcept;

    // Any other thread (the settings graph) passes a generator of its own.
    int map (int velocity, juce::Random& random) const noexcept;

    // The curve itself; uniform is the random draw in [0, 1).
    static int map (int velocity, const Settings& settings, const ShapeTables& tables, float uniform) noexcept;

    const ShapeTables& getShapeTables() const noexcept { return tables; }

    // One set of shape tables for every caller of the static map that keeps
    // none of its own (the voices, the settings graph); built on first use.
    static const ShapeTables& sharedShapeTables();

private:
    ShapeTables tables;
    juce::Random audioRandom;

    std::atomic<int> outputLow { 0 };
    std::atomic<int> outputHigh { 127 };
    std::atomic<float> drive { 0.0f };
    std::atomic<float> compression { 0.0f };
    std::atomic<int> random { 0 };

    JUCE_DECLARE_NON_COPYABLE (OBVelocityCurve)
};
