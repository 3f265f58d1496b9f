#pragma once

#include <JuceHeader.h>
#include <array>
#include <cstdint>
#include "processor/OBSequenceSnapshot.h"

class OBTempoManager;

// One run of a note sequence: turns the steps of a sequence into channel-1
// note-on and note-off events at their sample positions inside each block.
//
// Audio thread only: every member function except the constructor runs on
// the thread that renders (the sequence manager applies starts and stops
// that come from other threads there). Nothing here allocates or locks.
//
// Timing: a step lasts S / (sequence rate x playback rate) samples, where S is
// the tempo manager's samples per beat (or its samples per beat at 120 bpm
// when the run does not follow the tempo). The length is read again at the
// start of every block, so a tempo change takes effect from the next block
// while the samples counted since the last step are kept. When they already
// make up more than one of the new steps, the steps passed over are dropped
// rather than played one sample after another.
class OBSequencePlayer
{
public:
    enum class State : std::uint8_t { idle = 0, stopping = 1, playing = 2 };

    // The binding's loop modes, in their stored order.
    enum class LoopMode : std::uint8_t { none = 0, forward = 1, reverse = 2, random = 3, randomNoRepeat = 4 };

    struct Settings
    {
        float playbackRate = 1.0f;       // multiplies the sequence's own rate
        int transpose = 0;               // semitones
        float velocity = 1.0f;           // scale, 0..1
        LoopMode loopMode = LoopMode::forward;
        int startOffset = 0;             // sample of the next block that the first step falls on
        bool followsGlobalTempo = true;
    };

    // What a running player lets callers change without restarting it.
    enum class Parameter : std::uint8_t { playbackRate, transpose, velocity, loopMode, followsGlobalTempo };

    static constexpr float minimumPlaybackRate = 0.001f, maximumPlaybackRate = 8096.0f;
    static constexpr double maximumSamplesPerStep = 1.0e12;

    explicit OBSequencePlayer (const OBTempoManager& tempoManager);

    void start (const OBSequenceSnapshot::Sequence* sequence, const Settings& settings) noexcept;
    void stop() noexcept;      // playing becomes stopping; other states stay
    // A stop at a sample of the block rendered next, as a key's release: the
    // run plays the steps due before that sample, then ends its notes there
    // (a run that has not played its first step yet plays it, and ends on it
    // when it comes later), as a key held that long would; a tap shorter
    // than a block would otherwise start nothing, and a held key's notes
    // would end before the key is let go.
    void stopAt (int position) noexcept;
    void reset() noexcept;     // back to idle with the default settings; sounding notes end at the next block
    void setParameter (Parameter parameter, float value) noexcept;

    // A new snapshot replaced the one the player read from: find the sequence
    // again by its number (a deleted sequence leaves the player without one,
    // and it stops at the next block).
    void rebind (const OBSequenceSnapshot* snapshot) noexcept;

    void renderNextBlock (juce::MidiBuffer& midi, int numSamples) noexcept;

    State getState() const noexcept                  { return state; }
    // The next block only ends the notes still sounding (at its first sample).
    bool endsThisBlock() const noexcept              { return state == State::stopping || (state == State::playing && sequence == nullptr); }
    // A stop waits for its sample, or for the run's first step (see stopAt).
    bool isStopPending() const noexcept              { return state == State::playing && pendingStop >= 0; }
    bool hasSequence() const noexcept                { return sequence != nullptr; }
    std::uint32_t getSequenceId() const noexcept     { return sequenceId; }
    int getCurrentStep() const noexcept              { return currentStep; }
    double getSamplesPerStep() const noexcept        { return samplesPerStep; }
    const Settings& getSettings() const noexcept     { return settings; }
    bool isNoteSounding (int note) const noexcept    { return juce::isPositiveAndBelow (note, 128) && remainingSteps[(size_t) note] > 0; }

    void setRandomSeed (juce::int64 seed) noexcept   { random.setSeed (seed); }

    // The step after `current` in a pattern of `length` steps.
    static int nextStep (LoopMode mode, int current, int length, juce::Random& random) noexcept;

private:
    double computeSamplesPerStep() const noexcept;
    double counterValue() const noexcept { return counterBase + (double) samplesSinceBase; }
    void dropOverdueSteps() noexcept;
    juce::int64 samplesUntilStep() const noexcept;
    void playStep (juce::MidiBuffer& midi, int position) noexcept;
    void endAllNotes (juce::MidiBuffer& midi, int position) noexcept;

    const OBTempoManager& tempoManager;
    State state = State::idle;
    const OBSequenceSnapshot::Sequence* sequence = nullptr;
    std::uint32_t sequenceId = 0;
    Settings settings;
    double samplesPerStep = 48000.0;
    // The step counter: samples since the last step plus one, held as its
    // value just after that step (`counterBase`) and the whole samples since.
    double counterBase = 0.0;
    juce::int64 samplesSinceBase = 0;
    int currentStep = 0;
    bool firstStepDue = false;
    int pendingStop = -1;      // the sample of the coming block a stop waits for, or -1
    std::array<int, 128> remainingSteps {};
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE (OBSequencePlayer)
};
