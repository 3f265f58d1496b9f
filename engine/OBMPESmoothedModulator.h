#pragma once

#include "engine/OBModulator.h"

// The common code of the MPE pressure and timbre modulators: follows a
// 0..1 input with separate linear smoothing for rising and falling moves.
class OBMPESmoothedModulator : public OBModulator,
                               private juce::ValueTree::Listener
{
public:
    ~OBMPESmoothedModulator() override;

    void setSampleRate (double rate) override;
    void noteOn() override { reset(); }
    void getNextValue() override;
    float getModulatedValue() const override { return modAmount * current; }
    void refreshFromTree (const juce::ValueTree& element) override;
    void skip (int numSamples) override;
    void applyPendingSettings() override;

    // Once per step: the note's 14-bit dimension as value / 16383.
    void setInput (float x) noexcept;

    float getCurrent() const noexcept { return current; }
    bool hasStarted() const noexcept  { return started; }

    // Forgets the value followed so far: the next input is taken at once.
    void restart() noexcept { started = false; }

protected:
    OBMPESmoothedModulator (const juce::Identifier& type, OBInstrument* bindingOwner);
    // Concrete classes finish construction with this (reads the element and
    // computes the first value).
    void initialise (const juce::ValueTree& element);

    bool started = false;

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void readAttribute (const juce::Identifier& property);
    void resetRamps() noexcept;

    OBInstrument* bindingOwner;
    juce::ValueTree element;
    float sampleRate = 44100.0f;
    float target = 0.0f, current = 0.0f;
    float risingTime = 0.0f, fallingTime = 0.0f;
    juce::LinearSmoothedValue<float> rising, falling;
    float modAmount = 1.0f;

    struct Settings
    {
        std::atomic<float> risingMs { 0.0f }, fallingMs { 0.0f }, modAmount { 1.0f };
        std::atomic<unsigned> version { 1 };
    } pending;
    unsigned appliedVersion = 0;
};
