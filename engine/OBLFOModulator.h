#pragma once

#include "engine/OBModulator.h"
#include "engine/SteppedWavetableOscillator.h"
#include "engine/WavetableOscillator.h"

// An `lfo` element: a table oscillator (sine, square or saw), each shape
// spanning -1..1.
class OBLFOModulator : public OBModulator,
                       private juce::ValueTree::Listener
{
public:
    enum Shape { noShape = 0, sineShape = 1, squareShape = 2, sawShape = 3 };

    OBLFOModulator (const OBWavetables& tables, OBInstrument* bindingOwner, const juce::ValueTree& element);
    ~OBLFOModulator() override;

    void setSampleRate (double rate) override;
    void noteOn() override { reset(); }
    void reset() override;
    void getNextValue() override;
    float getModulatedValue() const override { return modAmount * value; }
    void refreshFromTree (const juce::ValueTree& element) override;
    void skip (int numSamples) override;
    void applyPendingSettings() override;

    int getShape() const noexcept          { return shape; }
    float getFrequency() const noexcept    { return frequency; }
    const OBOscillator& getOscillator() const noexcept { return *oscillator; }

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void readAttribute (const juce::Identifier& property);
    void setupOscillator (int newShape);

    // The three oscillators are kept, so a shape change never allocates or
    // frees while audio runs; the one in use starts from phase 0 when chosen.
    WavetableOscillator sine;
    SteppedWavetableOscillator saw, square;
    OBOscillator* oscillator = &sine;

    juce::ValueTree element;
    OBInstrument* bindingOwner;
    float frequency = 10.0f;
    double sampleRate = 44100.0;
    float value = 0.0f;
    float modAmount = 1.0f;
    int shape = noShape;

    struct Settings
    {
        std::atomic<int> shape { sineShape };
        std::atomic<float> frequency { 10.0f }, modAmount { 1.0f };
        std::atomic<unsigned> version { 1 };
    } pending;
    unsigned appliedVersion = 0;
};
