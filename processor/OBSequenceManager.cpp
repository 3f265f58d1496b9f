/*
 * Plays note sequences from a preset tree into the MIDI of audio blocks, with a fixed pool of
 * players. Tree changes lead to a fresh snapshot, which is handed to the audio side through an
 * atomic pointer; the audio side adopts it, moves its players over and hands the old one back for
 * deletion. Requests from other threads travel as commands through a queue that is emptied at the
 * start of renderAll or just before a triggered note, while the methods ending in Now act directly
 * on the players and belong to the audio side. Sequences are named in commands by ids that outlast
 * a rebuild.
 */
#include "processor/OBSequenceManager.h"
#include "model/OBIdentifiers.h"
#include "model/OBInstrument.h"
#include "processor/OBBinding.h"

#include <cstdio>
#include <cstring>

// A binding's loop mode and trigger behaviour convert by value.
static_assert ((int) OBSequencePlayer::LoopMode::none == OBBinding::loopNone
               && (int) OBSequencePlayer::LoopMode::forward == OBBinding::loopForward
               && (int) OBSequencePlayer::LoopMode::reverse == OBBinding::loopReverse
               && (int) OBSequencePlayer::LoopMode::random == OBBinding::loopRandom
               && (int) OBSequencePlayer::LoopMode::randomNoRepeat == OBBinding::loopRandomNoRepeat);
static_assert ((int) OBSequenceManager::TriggerBehaviour::on == OBBinding::triggerOn
               && (int) OBSequenceManager::TriggerBehaviour::off == OBBinding::triggerOff
               && (int) OBSequenceManager::TriggerBehaviour::midiKey == OBBinding::triggerMidiKey);

//==============================================================================
namespace
{
    std::uint64_t hashBytes (const char* bytes, size_t numBytes) noexcept
    {
        std::uint64_t h = 1469598103934665603ull; // FNV-1a
        for (size_t i = 0; i < numBytes; ++i)
        {
            h ^= (unsigned char) bytes[i];
            h *= 1099511628211ull;
        }
        return h;
    }

    // False when no message manager exists; asking this way does not create one.
    bool isMessageThread()
    {
        return juce::MessageManager::existsAndIsCurrentThread();
    }
}

OBSequenceManager::RunName::RunName (const juce::String& s) noexcept
{
    const char* utf8 = s.toRawUTF8();
    assign (utf8, std::strlen (utf8));
}

OBSequenceManager::RunName::RunName (const char* utf8) noexcept
{
    assign (utf8 != nullptr ? utf8 : "", utf8 != nullptr ? std::strlen (utf8) : 0);
}

// Length and hash are taken from the whole name, while the text is cut to fit its fixed array. Two
// long names that share the stored part can therefore still be told apart, and no memory is
// allocated.
void OBSequenceManager::RunName::assign (const char* utf8, size_t numBytes) noexcept
{
    length = (std::uint32_t) numBytes;
    hash = hashBytes (utf8, numBytes);
    const auto kept = juce::jmin (numBytes, text.size() - 1);
    std::memcpy (text.data(), utf8, kept);
    text[kept] = 0;
}

// Note 60 with sequence 2 gives MIDI_NOTE_60_SEQUENCE_2. The note-on and the note-off build the
// same name, which is how the note-off finds the run to end.
OBSequenceManager::RunName OBSequenceManager::RunName::forMidiNote (int note, int sequenceIndex) noexcept
{
    char buffer[64];
    const int written = std::snprintf (buffer, sizeof (buffer), "MIDI_NOTE_%d_SEQUENCE_%d", note, sequenceIndex);
    RunName name;
    // snprintf returns a negative number on an error and the untruncated length when the text does
    // not fit, so the result is held to what the buffer can contain.
    name.assign (buffer, (size_t) juce::jlimit (0, (int) sizeof (buffer) - 1, written));
    return name;
}

bool OBSequenceManager::RunName::operator== (const RunName& other) const noexcept
{
    // The two numbers are compared first, so most differing names never reach the text comparison.
    return length == other.length && hash == other.hash && std::strcmp (text.data(), other.text.data()) == 0;
}

//==============================================================================
OBSequenceManager::OBSequenceManager (OBTempoManager& t, OBInstrument& instrument)
    : tempoManager (t), state (instrument.getStateTree())
{
    initialise();
}

OBSequenceManager::OBSequenceManager (OBTempoManager& t, juce::ValueTree& stateTree)
    : tempoManager (t), state (stateTree)
{
    initialise();
}

// The players are created here once, so that a start on the audio thread only has to pick one. The
// first snapshot is built before the listeners are attached and waits for the first block.
void OBSequenceManager::initialise()
{
    players.reserve ((size_t) numPlayers);
    for (int i = 0; i < numPlayers; ++i)
        players.push_back (std::make_unique<OBSequencePlayer> (tempoManager));

    rebuildSnapshot();
    state.addListener (this);
    tempoManager.addListener (this);
}

// No block may be rendering any more, since the active snapshot is deleted here. The listeners go
// first, so that no late change can trigger another update after the pending one is cancelled.
OBSequenceManager::~OBSequenceManager()
{
    tempoManager.removeListener (this);
    state.removeListener (this);
    cancelPendingUpdate();

    deleteRetiredSnapshots();
    delete published.exchange (nullptr);
    delete active;
    active = nullptr;
}

//==============================================================================
// Message side: following the tree.

bool OBSequenceManager::isSequenceTree (const juce::ValueTree& tree) const
{
    // True for the list of sequences, for a sequence directly inside it and for a direct child of
    // such a sequence. Anything deeper, or a sequence held elsewhere in the tree, does not count.
    if (tree.hasType (OBIdentifiers::noteSequences))
        return true;
    const auto parent = tree.getParent();
    if (tree.hasType (OBIdentifiers::sequence))
        return parent.hasType (OBIdentifiers::noteSequences);
    return parent.hasType (OBIdentifiers::sequence) && parent.getParent().hasType (OBIdentifiers::noteSequences);
}

void OBSequenceManager::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    if (isSequenceTree (tree))
        requestRebuild();
}

void OBSequenceManager::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // The second test catches the whole list being added: its parent is not a sequence tree
    // itself.
    if (isSequenceTree (parent) || child.hasType (OBIdentifiers::noteSequences))
        requestRebuild();
}

void OBSequenceManager::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    // A removed child has already lost its parent, so its place in the tree can only be judged
    // from the parent passed in.
    if (isSequenceTree (parent) || child.hasType (OBIdentifiers::noteSequences))
        requestRebuild();
}

void OBSequenceManager::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (isSequenceTree (parent))
        requestRebuild();
}

// The tree now stands for other data, so everything read from it may be out of date.
void OBSequenceManager::valueTreeRedirected (juce::ValueTree&)
{
    requestRebuild();
}

// Counts the change and leaves the rebuild to the message loop. Several changes made before it
// runs share one rebuild: after three, the requested count is 3 higher, and the single rebuild
// publishes that count.
void OBSequenceManager::requestRebuild()
{
    changesRequested.fetch_add (1, std::memory_order_acq_rel);
    triggerAsyncUpdate();
}

// Equal counts mean that the published snapshot covers the changes counted so far. They do not
// tell whether the audio thread has adopted it yet.
bool OBSequenceManager::isSnapshotCurrent() const noexcept
{
    return changesPublished.load (std::memory_order_acquire) == changesRequested.load (std::memory_order_acquire);
}

void OBSequenceManager::handleAsyncUpdate()
{
    rebuildSnapshot();
}

// On the message thread a pending rebuild is run at once, so that a sequence added a moment ago
// already has an id. On another thread nothing happens, and the lookups work with the ids of the
// last rebuild.
void OBSequenceManager::flushPendingChanges()
{
    if (isMessageThread())
        handleUpdateNowIfNeeded();
}

// Two ValueTrees are equal when they refer to the same underlying node, so a sequence keeps its id
// when it is edited or moved. The list is read without idLock because its only writer,
// rebuildSnapshot, is also the caller.
std::uint32_t OBSequenceManager::idFor (const juce::ValueTree& element)
{
    for (const auto& [tree, id] : ids)
        if (tree == element)
            return id;
    return nextId++;
}

void OBSequenceManager::rebuildSnapshot()
{
    // Read before the tree: a change counted during the build leaves the counts unequal, so the
    // snapshot is not taken for current.
    const auto upTo = changesRequested.load (std::memory_order_acquire);
    std::vector<std::pair<juce::ValueTree, std::uint32_t>> newIds;
    auto snapshot = OBSequenceSnapshot::build (state.getChildWithName (OBIdentifiers::noteSequences),
                                               [this, &newIds] (const juce::ValueTree& element)
                                               {
                                                   const auto id = idFor (element);
                                                   // Only elements met in this build are carried over,
                                                   // so the id of a removed sequence is forgotten. The
                                                   // order of these entries is what findIdAt relies on.
                                                   newIds.emplace_back (element, id);
                                                   return id;
                                               });
    {
        // The lock covers just the swap; the old list is freed when the function ends, with the
        // lock released.
        const juce::ScopedLock sl (idLock);
        ids.swap (newIds);
    }

    deleteRetiredSnapshots();
    // A copy the audio thread never took can go at once.
    delete published.exchange (snapshot.release(), std::memory_order_acq_rel);
    // Stored after the exchange, so whoever reads the new count can rely on the snapshot having
    // been published.
    changesPublished.store (upTo, std::memory_order_release);
}

void OBSequenceManager::deleteRetiredSnapshots()
{
    // A read can wrap round the end of the ring and then comes in two blocks: in a ring of 8,
    // three entries from slot 6 are slots 6 and 7, then slot 0. The slots become free again when
    // the scope ends, after the deletes.
    const auto scope = retireFifo.read (retireFifo.getNumReady());
    for (int i = 0; i < scope.blockSize1; ++i) delete retired[(size_t) (scope.startIndex1 + i)];
    for (int i = 0; i < scope.blockSize2; ++i) delete retired[(size_t) (scope.startIndex2 + i)];
}

// Returns 0, which stands for no sequence throughout the commands, when the element has no id.
std::uint32_t OBSequenceManager::findId (const juce::ValueTree& element)
{
    flushPendingChanges();
    const juce::ScopedLock sl (idLock);
    for (const auto& [tree, id] : ids)
        if (tree == element)
            return id;
    return 0;
}

// Treats the position in the id list as the sequence index; a negative index or one past the end
// gives 0.
std::uint32_t OBSequenceManager::findIdAt (int sequenceIndex)
{
    flushPendingChanges();
    const juce::ScopedLock sl (idLock);
    return juce::isPositiveAndBelow (sequenceIndex, (int) ids.size()) ? ids[(size_t) sequenceIndex].second : 0;
}

//==============================================================================
// Queued operations.

bool OBSequenceManager::post (const Command& command)
{
    // The queue's write side takes one writer at a time, so producers share this lock; the audio
    // thread does not take it to read. The write scope is declared after the lock and so ends
    // before it, which makes the command visible only once it is copied and before the next
    // producer gets in.
    const juce::SpinLock::ScopedLockType sl (producerLock);
    const auto scope = commandFifo.write (1);
    // The queue is full: the command is dropped and the caller is told.
    if (scope.blockSize1 + scope.blockSize2 == 0)
        return false;
    commands[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = command;
    return true;
}

// The result is true when the command was queued and, for a start, the sequence was found. The
// command is posted before the id is tested.
bool OBSequenceManager::startSequence (const juce::ValueTree& sequence, bool start, const juce::String& name, const Settings& settings)
{
    Command c;
    c.kind = CommandKind::startByName;
    c.start = start;
    c.name = RunName (name);
    c.settings = settings;
    c.sequenceId = findId (sequence);
    // A start of a sequence that does not exist still ends the run under the name.
    return post (c) && (! start || c.sequenceId != 0);
}

bool OBSequenceManager::startSequence (int sequenceIndex, bool start, const juce::String& name, const Settings& settings)
{
    Command c;
    c.kind = CommandKind::startByName;
    c.start = start;
    c.name = RunName (name);
    c.settings = settings;
    // The index is turned into an id now, so a reordering before the command is applied does not
    // make it start another sequence.
    c.sequenceId = findIdAt (sequenceIndex);
    // A start of a sequence that does not exist still ends the run under the name.
    return post (c) && (! start || c.sequenceId != 0);
}

// Sent as a named start with start set to false, which applyStart carries out as a stop of the
// players holding that name.
bool OBSequenceManager::stopSequence (const juce::String& name)
{
    Command c;
    c.kind = CommandKind::startByName;
    c.start = false;
    c.name = RunName (name);
    return post (c);
}

bool OBSequenceManager::triggerFromNote (int sequenceIndex, int note, bool isNoteOn, TriggerBehaviour behaviour, const Settings& settings)
{
    Command c;
    c.kind = CommandKind::startByName;
    // With midiKey a note-on gives a start and a note-off a stop; with on and off the result does
    // not depend on isNoteOn.
    c.start = startsRun (behaviour, isNoteOn);
    c.name = RunName::forMidiNote (note, sequenceIndex);
    c.settings = settings;
    c.sequenceId = findIdAt (sequenceIndex);
    return post (c) && (! c.start || c.sequenceId != 0);
}

bool OBSequenceManager::startPlayer (int playerIndex, int sequenceIndex, const Settings& settings)
{
    if (! juce::isPositiveAndBelow (playerIndex, numPlayers))
        return false;
    Command c;
    c.kind = CommandKind::startPlayer;
    c.playerIndex = playerIndex;
    c.settings = settings;
    c.sequenceId = findIdAt (sequenceIndex);
    // Unlike a named start, an unknown sequence queues nothing here, and the player goes on with
    // what it was doing.
    return c.sequenceId != 0 && post (c);
}

bool OBSequenceManager::stopPlayer (int playerIndex)
{
    if (! juce::isPositiveAndBelow (playerIndex, numPlayers))
        return false;
    Command c;
    c.kind = CommandKind::stopPlayer;
    c.playerIndex = playerIndex;
    return post (c);
}

bool OBSequenceManager::setPlayerParameter (int playerIndex, Parameter parameter, float value)
{
    if (! juce::isPositiveAndBelow (playerIndex, numPlayers))
        return false;
    Command c;
    c.kind = CommandKind::setParameter;
    c.playerIndex = playerIndex;
    c.parameter = parameter;
    c.value = value;
    return post (c);
}

bool OBSequenceManager::stopAllSequences()
{
    Command c;
    c.kind = CommandKind::stopAll;
    return post (c);
}

bool OBSequenceManager::resetAll()
{
    // Called when a new preset's samples have loaded: its sequences are read
    // again on the message thread as well.
    requestRebuild();
    Command c;
    c.kind = CommandKind::resetAll;
    return post (c);
}

// A flag and not a command, so it gets through when the queue is full, and repeated calls before a
// block count as one.
void OBSequenceManager::stopAllSequencesAtNextBlock() noexcept
{
    stopAllRequested.store (true, std::memory_order_release);
}

// Only the end of playback matters here; when the transport starts, sequences are left as they
// are.
void OBSequenceManager::playingStateChanged (bool playing)
{
    if (! playing)
        stopAllSequencesAtNextBlock();
}

//==============================================================================
// Audio thread.

bool OBSequenceManager::adoptPublishedSnapshot() noexcept
{
    // The copy being replaced needs a place in the hand-back queue first.
    if (active != nullptr && retireFifo.getFreeSpace() == 0)
        return false;

    // Taking the pointer and leaving null passes ownership to the audio side, so the next rebuild
    // cannot delete this copy as one that was never taken.
    auto* snapshot = published.exchange (nullptr, std::memory_order_acq_rel);
    if (snapshot == nullptr)
        return false;

    if (active != nullptr)
    {
        // The old copy is handed back and not deleted here, which keeps the freeing of its memory
        // off the audio thread.
        const auto scope = retireFifo.write (1);
        retired[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = active;
    }
    active = snapshot;

    // Players hold pointers into the snapshot they were started from, so they have to be moved to
    // the new one; the old one will be deleted on the message side.
    for (auto& p : players)
        p->rebind (active);
    return true;
}

const OBSequenceSnapshot::Sequence* OBSequenceManager::sequenceById (std::uint32_t id) noexcept
{
    if (id == 0)
        return nullptr;
    // The copy in use is tried first. An id means the same sequence in either copy, so a newer one
    // is needed only when the id is missing.
    if (auto* s = active != nullptr ? active->findById (id) : nullptr)
        return s;
    // Built after the copy this block started with.
    return adoptPublishedSnapshot() ? active->findById (id) : nullptr;
}

const OBSequenceSnapshot::Sequence* OBSequenceManager::sequenceByIndex (int index) noexcept
{
    // An index depends on the order within one snapshot, so the newest copy is adopted before it
    // is looked up.
    adoptPublishedSnapshot();
    return active != nullptr ? active->at (index) : nullptr;
}

const OBSequenceSnapshot::Sequence* OBSequenceManager::sequenceByElement (const juce::ValueTree& element) noexcept
{
    if (auto* s = active != nullptr ? active->findByElement (element) : nullptr)
        return s;
    return adoptPublishedSnapshot() ? active->findByElement (element) : nullptr;
}

// Ends the runs under the name, then starts a new one if asked, so a start also acts as a restart.
// A run that finishes by itself keeps its name entry until a stop, a reset or another start on
// that player replaces it.
void OBSequenceManager::applyStart (const OBSequenceSnapshot::Sequence* sequence, bool start,
                                    const RunName& name, const Settings& settings) noexcept
{
    for (int i = 0; i < numPlayers; ++i)
    {
        if (hasRunName[(size_t) i] && runNames[(size_t) i] == name)
        {
            // At the event's own sample, so that a run started earlier in
            // this block (a tap on a pad) still plays until then.
            players[(size_t) i]->stopAt (settings.startOffset);
            hasRunName[(size_t) i] = false;
        }
    }

    if (! start || sequence == nullptr)
        return;

    // The lowest idle player is taken: with 0 and 1 playing and 2 idle, the run goes to 2.
    for (int i = 0; i < numPlayers; ++i)
    {
        if (players[(size_t) i]->getState() == OBSequencePlayer::State::idle)
        {
            players[(size_t) i]->start (sequence, settings);
            // Without this flag renderAll would return early and the new run would not be heard.
            playersMayBeBusy.store (true, std::memory_order_relaxed);
            runNames[(size_t) i] = name;
            hasRunName[(size_t) i] = true;
            return;
        }
    }
    // All 128 players are busy: the start is dropped.
}

// Takes the player by its number whether or not it is idle. Its name entry is cleared, so that a
// later stop by name does not end this run.
void OBSequenceManager::startPlayerWith (int playerIndex, const OBSequenceSnapshot::Sequence* sequence, const Settings& settings) noexcept
{
    if (! juce::isPositiveAndBelow (playerIndex, numPlayers) || sequence == nullptr)
        return;
    players[(size_t) playerIndex]->start (sequence, settings);
    playersMayBeBusy.store (true, std::memory_order_relaxed);
    hasRunName[(size_t) playerIndex] = false;
}

void OBSequenceManager::startSequenceNow (const juce::ValueTree& sequence, bool start, const RunName& name, const Settings& settings) noexcept
{
    // A stop needs no lookup, so a run can be ended after its sequence has been removed from the
    // tree.
    applyStart (start ? sequenceByElement (sequence) : nullptr, start, name, settings);
}

void OBSequenceManager::startSequenceNow (int sequenceIndex, bool start, const RunName& name, const Settings& settings) noexcept
{
    applyStart (start ? sequenceByIndex (sequenceIndex) : nullptr, start, name, settings);
}

bool OBSequenceManager::startsRun (TriggerBehaviour behaviour, bool isNoteOn) noexcept
{
    switch (behaviour)
    {
        case TriggerBehaviour::on:      return true;
        case TriggerBehaviour::off:     return false;
        case TriggerBehaviour::midiKey: return isNoteOn;
    }
    // Reached only with a value outside the enum, which is then treated like midiKey.
    return isNoteOn;
}

void OBSequenceManager::triggerFromNoteNow (int sequenceIndex, int note, bool isNoteOn, TriggerBehaviour behaviour, const Settings& settings) noexcept
{
    // What was asked before this note (a reset after a preset load, a stop)
    // acts before it, as it would at the block's start.
    applyQueued();
    startSequenceNow (sequenceIndex, startsRun (behaviour, isNoteOn), RunName::forMidiNote (note, sequenceIndex), settings);
}

void OBSequenceManager::startPlayerNow (int playerIndex, int sequenceIndex, const Settings& settings) noexcept
{
    startPlayerWith (playerIndex, sequenceByIndex (sequenceIndex), settings);
}

void OBSequenceManager::stopPlayerNow (int playerIndex) noexcept
{
    if (! juce::isPositiveAndBelow (playerIndex, numPlayers))
        return;
    players[(size_t) playerIndex]->stop();
    hasRunName[(size_t) playerIndex] = false;
}

void OBSequenceManager::setPlayerParameterNow (int playerIndex, Parameter parameter, float value) noexcept
{
    if (juce::isPositiveAndBelow (playerIndex, numPlayers))
        players[(size_t) playerIndex]->setParameter (parameter, value);
}

// playersMayBeBusy is left as it is, so the next renderAll still visits the players that were
// stopped.
void OBSequenceManager::stopAllSequencesNow() noexcept
{
    for (auto& p : players)
        p->stop();
    hasRunName.fill (false);
}

void OBSequenceManager::resetAllNow() noexcept
{
    for (auto& p : players)
        p->reset();
    hasRunName.fill (false);
}

void OBSequenceManager::applyCommand (const Command& c) noexcept
{
    switch (c.kind)
    {
        // For a stop the lookup is skipped and null is passed; the name alone finds the runs.
        case CommandKind::startByName:  applyStart (c.start ? sequenceById (c.sequenceId) : nullptr, c.start, c.name, c.settings); break;
        case CommandKind::startPlayer:  startPlayerWith (c.playerIndex, sequenceById (c.sequenceId), c.settings); break;
        case CommandKind::stopPlayer:   stopPlayerNow (c.playerIndex); break;
        case CommandKind::setParameter: setPlayerParameterNow (c.playerIndex, c.parameter, c.value); break;
        case CommandKind::stopAll:      stopAllSequencesNow(); break;
        case CommandKind::resetAll:     resetAllNow(); break;
    }
}

// The order matters: the snapshot comes first so that ids in the commands can be found, and the
// stop-all flag comes before the commands, so a start waiting in the queue is applied after it and
// survives.
void OBSequenceManager::applyQueued() noexcept
{
    adoptPublishedSnapshot();

    if (stopAllRequested.exchange (false, std::memory_order_acq_rel))
        stopAllSequencesNow();

    // The number of commands is taken once, so one posted while these are applied waits for the
    // next call. They are applied in the order they were posted.
    const auto scope = commandFifo.read (commandFifo.getNumReady());
    for (int i = 0; i < scope.blockSize1; ++i) applyCommand (commands[(size_t) (scope.startIndex1 + i)]);
    for (int i = 0; i < scope.blockSize2; ++i) applyCommand (commands[(size_t) (scope.startIndex2 + i)]);
}

// Adds the players' events to the block's MIDI in two passes, the ending players first, and
// publishes their states for other threads.
void OBSequenceManager::renderAll (juce::MidiBuffer& midi, int numSamples) noexcept
{
    applyQueued();

    // A player leaves idle only through start (above): while every player
    // has been idle since the last block, none is visited (128 players a
    // block add up at small blocks).
    if (! playersMayBeBusy.load (std::memory_order_relaxed))
        return;

    // The players that end send their note-offs first: a run started again
    // under its name may take a lower player than the run it replaces, and
    // its note-ons at the block's first sample (or at the sample where the
    // old run was stopped) must come after the old run's note-offs of the
    // same keys, or the new notes would be cut at once.
    std::array<bool, numPlayers> ending {};
    for (int i = 0; i < numPlayers; ++i)
    {
        // Remembered before rendering, because the player's state may change while it renders and
        // the second pass must not render it again. If player 3 ends key 60 at sample 100 and
        // player 1 starts it there, the note-off is added first, and a MidiBuffer keeps events at
        // the same position in the order they were added.
        ending[(size_t) i] = players[(size_t) i]->endsThisBlock() || players[(size_t) i]->isStopPending();
        if (ending[(size_t) i])
            players[(size_t) i]->renderNextBlock (midi, numSamples);
    }

    bool busy = false;
    for (int i = 0; i < numPlayers; ++i)
    {
        auto& player = *players[(size_t) i];
        if (! ending[(size_t) i])
            player.renderNextBlock (midi, numSamples);
        const auto state = player.getState();
        // Done for ending players too, so that a run which finished in the first pass shows its
        // new state.
        publishedStates[(size_t) i].store ((std::uint8_t) state, std::memory_order_relaxed);
        busy = busy || state != OBSequencePlayer::State::idle;
    }
    // Cleared only after a pass that found every player idle. The idle states have been published
    // by then, so the getters stay right while later blocks return early.
    if (! busy)
        playersMayBeBusy.store (false, std::memory_order_relaxed);
}

// Gives the state at the end of the last block that visited the players, so a start still in the
// queue does not show yet. An index out of range reads as idle.
OBSequencePlayer::State OBSequenceManager::getPlayerState (int playerIndex) const noexcept
{
    return juce::isPositiveAndBelow (playerIndex, numPlayers)
         ? (OBSequencePlayer::State) publishedStates[(size_t) playerIndex].load (std::memory_order_relaxed)
         : OBSequencePlayer::State::idle;
}

// The states are read one by one without a lock, so a count taken during a block may mix old and
// new ones.
int OBSequenceManager::getNumActivePlayers() const noexcept
{
    int n = 0;
    for (const auto& s : publishedStates)
        n += s.load (std::memory_order_relaxed) != (std::uint8_t) OBSequencePlayer::State::idle ? 1 : 0;
    return n;
}
