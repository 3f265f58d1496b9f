#pragma once

#include <JuceHeader.h>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>
#include "processor/OBSequencePlayer.h"
#include "processor/OBSequenceSnapshot.h"
#include "processor/OBTempoManager.h"

class OBInstrument;

// The 128 note-sequence players of one instance, the names under which runs
// play, and the hand-over of sequences and commands to the audio thread.
//
// Threads
// - The players and the name of each run belong to the audio thread: only
//   renderAll and the ...Now operations (called by the audio thread inside
//   the block, before renderAll) touch them.
// - Every other thread (the user interface, bindings of controls, the
//   preset loader) uses the queued operations. They write a small fixed-size
//   record into a lock-free queue that renderAll drains at the start of the
//   next block; they never wait for the audio thread. Producers share the
//   queue under a spin lock that the audio thread never takes.
// - The manager follows the state tree on the message thread: any change
//   under `noteSequences` (and a swapped tree) rebuilds an OBSequenceSnapshot,
//   which is handed to the audio thread through an atomic pointer; the
//   audio thread hands the copy it stops using back through a second queue,
//   and the message thread deletes it. The audio thread never reads the tree.
// - A host transport stop (playingStateChanged) sets a flag that the next
//   renderAll acts on, from whichever thread the tempo manager calls.
class OBSequenceManager : public OBTempoManager::Listener,
                          private juce::ValueTree::Listener,
                          private juce::AsyncUpdater
{
public:
    using Settings = OBSequencePlayer::Settings;
    using LoopMode = OBSequencePlayer::LoopMode;
    using Parameter = OBSequencePlayer::Parameter;

    static constexpr int numPlayers = 128;
    static constexpr int commandQueueSize = 512;

    // How a binding that a MIDI note fires starts and stops its sequence.
    enum class TriggerBehaviour : std::uint8_t { on = 0, off = 1, midiKey = 2 };

    // The name of a run, held without allocation so that the audio thread
    // can build and compare names. Names are compared exactly (the first 63
    // bytes directly, the rest through the length and a 64-bit hash).
    class RunName
    {
    public:
        RunName() = default;
        explicit RunName (const juce::String& text) noexcept;
        explicit RunName (const char* utf8) noexcept;

        // "MIDI_NOTE_" + note + "_SEQUENCE_" + sequence index.
        static RunName forMidiNote (int note, int sequenceIndex) noexcept;

        bool operator== (const RunName& other) const noexcept;
        bool operator!= (const RunName& other) const noexcept { return ! operator== (other); }
        const char* getPrefix() const noexcept { return text.data(); }

    private:
        void assign (const char* utf8, size_t numBytes) noexcept;

        std::array<char, 64> text {};
        std::uint32_t length = 0;
        std::uint64_t hash = 0;
    };

    OBSequenceManager (OBTempoManager& tempoManager, OBInstrument& instrument);

    // Follows the given state tree handle (which a preset load may redirect).
    OBSequenceManager (OBTempoManager& tempoManager, juce::ValueTree& stateTree);
    ~OBSequenceManager() override;

    //==============================================================================
    // Queued operations: any thread except the audio thread. Each returns false
    // when it cannot be sent (the queue is full, or the sequence or player
    // does not exist), true once the audio thread will act on it.

    // Starts a run of the sequence under the name, after stopping the run
    // that already has the name; with `start` false only stops that run.
    bool startSequence (const juce::ValueTree& sequence, bool start, const juce::String& name, const Settings& settings);
    // The same for the n-th `sequence` of `noteSequences`.
    bool startSequence (int sequenceIndex, bool start, const juce::String& name, const Settings& settings);
    bool stopSequence (const juce::String& name);

    // A note event for a binding that plays sequence `sequenceIndex`: the run
    // is named "MIDI_NOTE_" + note + "_SEQUENCE_" + index, so each key plays
    // its own run. midiKey starts on note-on and stops on note-off; on starts
    // (again) on both; off stops on both. The settings' offset is the sample
    // of the next block that the first step falls on.
    bool triggerFromNote (int sequenceIndex, int note, bool isNoteOn, TriggerBehaviour behaviour, const Settings& settings);
    static bool startsRun (TriggerBehaviour behaviour, bool isNoteOn) noexcept;

    // The players addressed by their index 0..127 (a run started this way has no name).
    bool startPlayer (int playerIndex, int sequenceIndex, const Settings& settings);
    bool stopPlayer (int playerIndex);
    bool setPlayerParameter (int playerIndex, Parameter parameter, float value);

    // Every playing run becomes stopping; no name remains.
    bool stopAllSequences();
    // The same at the next block, from any thread (the audio thread too),
    // and never refused.
    void stopAllSequencesAtNextBlock() noexcept;
    // Every player back to idle with its default settings; no name remains.
    bool resetAll();

    //==============================================================================
    // Audio thread only, inside the block before renderAll (bindings applied
    // while the note filter runs). They act at once.
    void startSequenceNow (const juce::ValueTree& sequence, bool start, const RunName& name, const Settings& settings) noexcept;
    void startSequenceNow (int sequenceIndex, bool start, const RunName& name, const Settings& settings) noexcept;

    // The note-triggered form of triggerFromNote (below), at once.
    void triggerFromNoteNow (int sequenceIndex, int note, bool isNoteOn, TriggerBehaviour behaviour, const Settings& settings) noexcept;

    void startPlayerNow (int playerIndex, int sequenceIndex, const Settings& settings) noexcept;
    void stopPlayerNow (int playerIndex) noexcept;
    void setPlayerParameterNow (int playerIndex, Parameter parameter, float value) noexcept;
    void stopAllSequencesNow() noexcept;
    void resetAllNow() noexcept;

    // Audio thread, once per block: takes the newest sequences and the queued
    // commands, then every player adds its events for the block, in index
    // order, those that only end their notes before the others.
    void renderAll (juce::MidiBuffer& midi, int numSamples) noexcept;

    //==============================================================================
    // Any thread: the state of a player as of the end of the last block.
    OBSequencePlayer::State getPlayerState (int playerIndex) const noexcept;
    int getNumActivePlayers() const noexcept;

    // Message thread: rebuilds the snapshot now if the tree changed since the last one.
    void flushPendingChanges();

    // Any thread: no change of the sequences waits for its snapshot (the
    // starts made "Now" then find the sequences the tree holds).
    bool isSnapshotCurrent() const noexcept;

    // Direct access for tests and tools that play the audio thread's part.
    OBSequencePlayer& getPlayer (int playerIndex) noexcept { return *players[(size_t) playerIndex]; }

    void playingStateChanged (bool playing) override;

private:
    enum class CommandKind : std::uint8_t { startByName, startPlayer, stopPlayer, setParameter, stopAll, resetAll };

    struct Command
    {
        CommandKind kind = CommandKind::stopAll;
        bool start = false;
        int playerIndex = -1;
        std::uint32_t sequenceId = 0;
        RunName name;
        Settings settings;
        Parameter parameter = Parameter::playbackRate;
        float value = 0.0f;
    };

    void initialise();
    bool post (const Command& command);
    void applyCommand (const Command& command) noexcept;
    // The newest sequences, then the queued operations in order.
    void applyQueued() noexcept;
    void applyStart (const OBSequenceSnapshot::Sequence* sequence, bool start, const RunName& name, const Settings& settings) noexcept;
    void startPlayerWith (int playerIndex, const OBSequenceSnapshot::Sequence* sequence, const Settings& settings) noexcept;
    bool adoptPublishedSnapshot() noexcept;
    const OBSequenceSnapshot::Sequence* sequenceById (std::uint32_t id) noexcept;
    const OBSequenceSnapshot::Sequence* sequenceByIndex (int index) noexcept;
    const OBSequenceSnapshot::Sequence* sequenceByElement (const juce::ValueTree& element) noexcept;

    // Message side.
    void rebuildSnapshot();
    void deleteRetiredSnapshots();
    std::uint32_t idFor (const juce::ValueTree& element);
    std::uint32_t findId (const juce::ValueTree& element);
    std::uint32_t findIdAt (int sequenceIndex);
    bool isSequenceTree (const juce::ValueTree& tree) const;
    void handleAsyncUpdate() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    OBTempoManager& tempoManager;
    juce::ValueTree& state;

    std::vector<std::unique_ptr<OBSequencePlayer>> players;
    std::array<RunName, numPlayers> runNames;
    std::array<bool, numPlayers> hasRunName {};
    std::array<std::atomic<std::uint8_t>, numPlayers> publishedStates {};
    // Raised by every start; lowered by a block after which all players are idle.
    std::atomic<bool> playersMayBeBusy { false };

    // Commands from other threads to the audio thread.
    juce::SpinLock producerLock;
    juce::AbstractFifo commandFifo { commandQueueSize };
    std::array<Command, commandQueueSize> commands;

    std::atomic<bool> stopAllRequested { false };

    // Snapshots: the message thread publishes, the audio thread adopts and
    // hands back the one it replaced.
    static constexpr int retireQueueSize = 16;
    std::atomic<OBSequenceSnapshot*> published { nullptr };
    // Changes asked for (tree edits, a load) and those the published snapshot holds.
    std::atomic<std::uint32_t> changesRequested { 0 }, changesPublished { 0 };
    void requestRebuild();
    OBSequenceSnapshot* active = nullptr;                    // audio thread
    juce::AbstractFifo retireFifo { retireQueueSize };
    std::array<OBSequenceSnapshot*, retireQueueSize> retired {};

    // The numbers given to sequence elements, in child order of the last build.
    juce::CriticalSection idLock;
    std::vector<std::pair<juce::ValueTree, std::uint32_t>> ids;
    std::uint32_t nextId = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSequenceManager)
};
