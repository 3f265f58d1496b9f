#pragma once

#include <JuceHeader.h>
#include <memory>
#include <vector>

#include "engine/OBModulationData.h"
#include "engine/OBModulationSet.h"
#include "engine/OBOutputBusRenderer.h"
#include "engine/OBSamplerSound.h"
#include "engine/OBWavePlayer.h"

class OBAudioProcessor;
class OBInstrument;
class OBMPESampler;

// One note (or one controller movement) turned into wave-player starts, and
// the renderer of the players it started. The sampler keeps 15 of these in
// the framework's MPE voice list and 4 more that controller moves trigger.
//
// The note road (triggerSamples) decides which sounds answer a note, a
// release or a controller, which wave player each one gets (a free one, else
// the one started longest ago), and which players already sounding are
// released, silenced by tag or cut for tag polyphony.
//
// Threads: everything runs on the audio thread, except prepare and
// prepareModulators, which the sampler calls on the message thread while no
// block is rendered (its prepare, and its rebuild after a preset load under
// the global modulation lock). Locks: the voice lock is held across triggerSamples;
// inside it the sampler's player-and-sound lock is taken while a player is
// fetched or chosen (the held keys are read from the framework's MPE
// instrument, which changes on the audio thread only, or off it under the
// global modulation lock that every block holds).
class OBMPESamplerVoice : public juce::MPESynthesiserVoice
{
public:
    OBMPESamplerVoice (OBAudioProcessor& processor, OBMPESampler& sampler, OBInstrument& instrument, int number);
    ~OBMPESamplerVoice() override;

    //==============================================================================
    bool isActive() const override;
    void noteStarted() override;
    void noteStopped (bool allowTailOff) override;
    void notePressureChanged() override;
    void notePitchbendChanged() override;
    void noteTimbreChanged() override;
    void noteKeyStateChanged() override {}
    void renderNextBlock (juce::AudioBuffer<float>&, int, int) override {}
    void renderNextBlock (juce::AudioBuffer<double>&, int, int) override {}

    //==============================================================================
    // The note road: starts every sound that answers the trigger; true when
    // at least one started. note is -1 and velocity -1 for a controller.
    bool triggerSamples (int kind, int channel, int note, float velocity,
                         int controllerNumber, int controllerValue, double pitchBendSemitones);

    // The framework gives a busy voice to a new note without stopping the
    // players the old key started: they sound on. When that old key is let
    // go, its players here release and its release sounds start, as for a
    // key whose voice was never taken (without tail-off they stop at once
    // and no release sounds start).
    // True when the voice held such players of the key.
    bool releaseKeyTakenOver (const juce::MPENote& key, bool allowTailOff = true);

    // True from the note's start until its key is let go or the voice is
    // cut, whether or not its sounds still play.
    bool isKeyHeld() const noexcept { return keyHeld; }

    // The bend of such an old key reaches the players it started here; the
    // bend of the voice's own note reaches only the players of that note.
    void bendKeyTakenOver (const juce::MPENote& key);

    // Renders every player this voice started into the output and the bus
    // renderers; drops the players that have ended. The stretch lies
    // globalOffset samples into the block the global modulation covers
    // (a block is rendered in parts between its MIDI events).
    void renderVoice (juce::AudioBuffer<float>& output, OBOutputBusRenderers& busRenderers,
                      int startSample, int numSamples, const std::shared_ptr<OBModulationData>& globalModulation,
                      int globalOffset);

    // Rebuilds the voice-scope modulators and sizes the modulation data.
    void prepareModulators();

    // Stores rate and block size and rebuilds the voice modulators
    // (message thread, while no block renders).
    void prepare (double sampleRate, int blockSize);

    // Silences the voice as the sampler's turn-off does: note-off velocity
    // 64, key state off, then noteStopped.
    void turnOff (bool allowTailOff);

    // Takes one player out of this voice's list, resets it and refreshes the
    // engine status.
    void removeWavePlayer (OBWavePlayer* player);

    // Appends a started player to the list.
    void addWavePlayer (OBWavePlayer::Ptr player);

    // Makes room for as many players as the pool holds (message thread,
    // under the voice lock): every player may come to sound in one voice
    // (a key struck again and again under the pedal), and the list then
    // grows and shrinks on the audio thread without allocating.
    void reserveWavePlayers (int count);

    int getNumber() const noexcept             { return number; }
    float getVelocity() const noexcept         { return velocity; }
    int getNumWavePlayers() const;
    OBWavePlayer* getWavePlayer (int index) const;
    juce::CriticalSection& getVoiceLock() noexcept { return voiceLock; }

    // The responses of the MPE curve now stored for the voice's modulators.
    int getTimbreResponse() const noexcept     { return timbreResponse; }
    int getPressureResponse() const noexcept   { return pressureResponse; }

    //==============================================================================
    // The note-on velocity after the velocity curve (0..127) as the voices
    // carry it: the framework's 14-bit form divided by 16383.
    static float velocityFrom7Bit (int velocity) noexcept;

    // The 7-bit velocity a 0..1 velocity stands for (the nearest step), so
    // that velocity layers compare whole steps.
    static int velocityTo7Bit (float velocity) noexcept;

    // The MPE response curve: 16383 x (value / 16383) ^ exponent, rounded
    // half to even.
    static int mpeResponse (int value14Bit, double exponent) noexcept;

private:
    void storeMpeResponses();

    // Calls fn on each player this voice still owns, last first, and drops
    // from the list the ones that ended or that another voice has taken.
    template <typename Fn>
    void forEachOwnPlayer (Fn&& fn)
    {
        for (int i = getNumWavePlayers(); --i >= 0;)
        {
            OBWavePlayer::Ptr player (wavePlayers[(size_t) i]);
            if (player == nullptr)
                continue;
            if (player->getNote() == -1 || player->getVoice() != this)
                dropWavePlayer (i);
            else
                fn (*player);
        }
    }

    OBWavePlayer::Ptr chooseWavePlayer() const;
    // Takes the player at that index out of the list, keeping its room.
    void dropWavePlayer (int index);

    OBAudioProcessor& processor;
    OBMPESampler& sampler;
    OBInstrument& instrument;

    juce::CriticalSection voiceLock;
    // A vector rather than the framework's array, which gives back its
    // storage as players leave and allocates again as the next ones come.
    std::vector<OBWavePlayer::Ptr> wavePlayers;
    std::shared_ptr<OBModulationData> modulationData;
    const int number;
    float velocity = 0.0f;
    int blockSize = 512;
    // From the note's start until its key is let go (or the voice is cut):
    // the one let-go that releases the note and starts its release sounds.
    bool keyHeld = false;

    OBModulationSet modulationSet;
    int timbreResponse = 8192, pressureResponse = 8192;

    // Per-tag counts of the note road (sized once; grown only for presets
    // with more tags than reserved).
    std::vector<int> tagCounts;
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBMPESamplerVoice)
};
