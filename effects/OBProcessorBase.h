/*
 * Answers the framework's mandatory questions once with fixed, neutral replies, so that an effect
 * has only its preparing and rendering left to write.
 */
#pragma once

#include <JuceHeader.h>

// The framework processor that every effect is: no editor, no MIDI, no
// programs or state of its own.
class OBProcessorBase : public juce::AudioProcessor
{
public:
    OBProcessorBase() = default;

    // Stays 0 unless an effect overrides it; whether an effect rings on is told by isWithoutTail
    // in the modulatable base.
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    // One and not none, since some hosts cope badly with a count of 0.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    void releaseResources() override {}

    JUCE_DECLARE_NON_COPYABLE (OBProcessorBase)
};
