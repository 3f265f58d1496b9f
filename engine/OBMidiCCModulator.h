#pragma once

#include "engine/OBModulator.h"

// A `midiCC` element: follows the last value of its MIDI controller, as
// value / 127, from the sampler's table of controller values.
class OBMidiCCModulator : public OBModulator,
                          private juce::ValueTree::Listener
{
public:
    // controllerValues: the 128 last controller values (0..127), or null.
    OBMidiCCModulator (const int* controllerValues, OBInstrument* bindingOwner, const juce::ValueTree& element);
    ~OBMidiCCModulator() override;

    void noteOn() override { reset(); }
    void getNextValue() override;
    float getModulatedValue() const override { return modAmount * value; }
    void refreshFromTree (const juce::ValueTree& element) override;
    void applyPendingSettings() override;

    int getControllerNumber() const noexcept { return number; }

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void readAttribute (const juce::Identifier& property);

    const int* controllerValues;
    OBInstrument* bindingOwner;
    juce::ValueTree element;
    float value = 0.0f;
    int number = 0;
    float modAmount = 1.0f;

    struct Settings
    {
        std::atomic<int> number { 0 };
        std::atomic<float> modAmount { 1.0f };
        std::atomic<unsigned> version { 1 };
    } pending;
    unsigned appliedVersion = 0;
};
