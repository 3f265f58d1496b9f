/*
 * Declares a modulator whose output is the envelope's last drawn sample scaled by modAmount, with
 * edits parked in atomics until applyPendingSettings takes them over.
 */
#pragma once

#include "engine/OBADSREnvelope.h"
#include "engine/OBModulator.h"

// An `envelope` element: the envelope core run as a modulation source.
class OBEnvelopeModulator : public OBModulator,
                            private juce::ValueTree::Listener
{
public:
    OBEnvelopeModulator (OBInstrument* bindingOwner, const juce::ValueTree& element);
    ~OBEnvelopeModulator() override;

    void setSampleRate (double rate) override;
    void noteOn() override;
    void noteOff() override;
    void reset() override;
    void getNextValue() override;
    // Draws no sample: with value 0.8 and modAmount 0.5 it returns 0.4 until getNextValue or
    // applyPendingSettings changes one of them.
    float getModulatedValue() const override { return modAmount * value; }
    void refreshFromTree (const juce::ValueTree& element) override;
    void skip (int numSamples) override;
    void applyPendingSettings() override;

    const OBADSREnvelope& getEnvelope() const noexcept { return envelope; }

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void readAttribute (const juce::Identifier& property);

    OBADSREnvelope envelope;
    juce::ValueTree element;
    OBInstrument* bindingOwner;
    float value = 0.0f;
    float modAmount = 1.0f;

    // Attribute values as last read, waiting for the audio thread.
    struct Settings
    {
        // These defaults match the fallbacks in readAttribute, so a missing attribute reads as the
        // same number.
        std::atomic<float> attack { 0.0f }, attackCurve { -100.0f }, decay { 0.0f }, decayCurve { 100.0f },
                           sustain { 1.0f }, release { 0.5f }, releaseCurve { 100.0f }, modAmount { 1.0f };
        std::atomic<unsigned> version { 1 };
    } pending;
    // Starts different from version, so the first applyPendingSettings copies the settings.
    unsigned appliedVersion = 0;
};
