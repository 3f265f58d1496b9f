#pragma once

#include <JuceHeader.h>
#include <memory>

#include "engine/OBModulationData.h"
#include "engine/OBOutputBusRenderer.h"
#include "engine/OBWavePlayer.h"

class OBAudioProcessor;
class OBInstrument;
class OBMPESampler;

// One voice of the sampler: turns a note (or a controller move) into wave
// player starts and renders the players it started. The sampler keeps 15 in
// the framework's voice list and 4 more that controller moves trigger.
//
// STAND-IN: renders the players in its list; starts nothing yet. The note
// road replaces this file.
class OBMPESamplerVoice : public juce::MPESynthesiserVoice
{
public:
    OBMPESamplerVoice (OBAudioProcessor& processor, OBMPESampler& sampler, OBInstrument& instrument, int number);
    ~OBMPESamplerVoice() override;

    // Active while the voice holds at least one wave player.
    bool isActive() const override;

    void noteStarted() override;
    void noteStopped (bool allowTailOff) override;
    void notePressureChanged() override {}
    void notePitchbendChanged() override {}
    void noteTimbreChanged() override {}
    void noteKeyStateChanged() override {}
    void renderNextBlock (juce::AudioBuffer<float>&, int, int) override {}
    void renderNextBlock (juce::AudioBuffer<double>&, int, int) override {}

    // Starts the sounds that answer the trigger; true when one started.
    bool triggerSamples (int kind, int channel, int note, float velocity,
                         int controllerNumber, int controllerValue, double pitchBendSemitones);

    // Renders every player of the list (dropping those that ended or that
    // another voice took over) into the output and the bus renderers.
    void renderVoice (juce::AudioBuffer<float>& output, OBOutputBusRenderers& busRenderers,
                      int startSample, int numSamples, const std::shared_ptr<OBModulationData>& globalModulation);

    // Rebuilds the voice modulators and sizes the modulation data.
    void prepareModulators();

    // Stores rate and block size and rebuilds the voice modulators.
    void prepare (double sampleRate, int blockSize);

    // Silences the voice as the sampler's turn-off does: note-off velocity
    // 64, key state off, then noteStopped.
    void turnOff (bool allowTailOff);

    // Takes one player out of the list, resets it and refreshes the status.
    void removeWavePlayer (OBWavePlayer* player);

    // Appends a started player to the list (the note road and the tests).
    void addWavePlayer (OBWavePlayer::Ptr player);

    int getNumWavePlayers() const;
    int getNumber() const noexcept { return number; }
    float getVelocity() const noexcept { return velocity; }
    juce::CriticalSection& getVoiceLock() noexcept { return voiceLock; }

private:
    OBAudioProcessor& processor;
    OBMPESampler& sampler;
    OBInstrument& instrument;
    juce::CriticalSection voiceLock;
    juce::ReferenceCountedArray<OBWavePlayer> wavePlayers;
    std::shared_ptr<OBModulationData> modulationData;
    int number = 0;
    float velocity = 0.0f;
    int blockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBMPESamplerVoice)
};
