#pragma once

#include <JuceHeader.h>

#include "processor/OBBinding.h"
#include "processor/OBMessageThreadQueue.h"

#include <array>
#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

class OBAudioProcessor;
class OBAudioBusSetting;
class OBEffectSetting;
class OBGroup;
class OBMPESampler;
class OBSampleTag;

// The instrument model: follows the preset state tree, caches its eight
// top-level elements, owns the objects built from them (groups, tags, bus
// settings, effect settings, the bindings of controls, MIDI controllers,
// notes and velocity) and turns control, note and controller events into
// binding applications.
//
// Threads:
// - The tree and the model belong to the message thread; the tree callbacks
//   and control dispatch run there.
// - loadFromValueTree and clear run on the thread that loads the preset; tree
//   writes they make off the message thread (missing top-level elements,
//   control `_index`, note `_uid`, new tags) go through the message-thread
//   queue, so the tree is only written on the message thread.
// - The processor's note filter calls handleNoteOnBindings,
//   handleNoteOffBindings, handleControllerBindings and isNoteSwallowed on
//   the audio thread. Those post an event record and return; the bindings are
//   dispatched when the message thread drains the queue. isNoteSwallowed
//   reads a 128-entry atomic table kept in step with the note mappings.
//   Note bindings that start or stop note sequences are the exception: the
//   note filter runs them at once from a copy of them (replaced under a spin
//   lock the audio thread only try-locks), so a sequence's first step falls
//   on its note's own sample; the queued event then skips them. When the
//   copy is being replaced at that moment, the queued event runs them.
//
// The model listens to the processor's state tree object (held by
// reference), so it keeps following the tree when a load swaps it.
class OBInstrument : public juce::ValueTree::Listener,
                     private OBMessageThreadQueue::EventHandler
{
public:
    enum class EventKind { control = 0, noteOn, noteOff, controller };

    struct MIDINoteMapping
    {
        juce::String uid;
        bool enabled = true;
        bool swallowNotes = false;
        int loNote = 0;
        int hiNote = 127;
        bool onNoteOn = true;
        bool onNoteOff = true;
        OBBinding::List bindings;
    };

    using BindingListPtr = std::shared_ptr<OBBinding::List>;

    // Told on the message thread of every binding application after its
    // translation (the target writers act after the listeners).
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void bindingApplied (const OBBinding&, const juce::var& /*translated*/, EventKind, int /*note*/, int /*position*/) {}
    };

    OBInstrument (OBAudioProcessor& processor, juce::UndoManager& undoManager, juce::ValueTree& stateTree);
    ~OBInstrument() override;

    //==============================================================================
    void loadFromValueTree (OBMPESampler& sampler, const juce::ValueTree& tree);
    void clear();

    // Fetches or creates (through the undo manager) ui, effects, groups, tags,
    // buses, midi, modulators and noteSequences, in this order. Off the
    // message thread the new children are queued for it.
    void refreshChildTrees();
    // The same, writing the new children at once from any thread: for the
    // processor's constructor, while nothing else holds the tree, so that a
    // host reading the state of a new instance finds them.
    void createChildTreesNow();
    void resetNoteTable();
    void readGlobalSettings (const juce::Identifier& attribute);

    void readBuses();
    void readTags();
    void readGroups (OBMPESampler& sampler);
    // Gives every group its position in the list again (after an insertion
    // or a removal).
    void renumberGroups();
    void readUIBindings();
    void readControllerBindings();
    void readEffects();
    void readNoteBindings (const juce::ValueTree& noteElement);

    //==============================================================================
    // Tags, addressed by position.
    static constexpr int reservedTags = 1024;
    int findTagIndex (const juce::String& name) const;
    int getOrAddTag (const juce::String& name);
    OBSampleTag* getTag (int position) const;
    int getNumTags() const;

    //==============================================================================
    BindingListPtr getControllerBindings (int controller, bool store);
    BindingListPtr getControlBindings (int controlIndex) const;
    int getControlBindingIndex (const juce::ValueTree& control);
    int getControlIndex (const juce::ValueTree& control) const;
    juce::ValueTree getControlAt (int index) const;
    const std::vector<std::shared_ptr<MIDINoteMapping>>& getNoteMappings() const noexcept { return noteMappings; }
    // Any thread but the audio thread: the velocity bindings as they are now.
    BindingListPtr getVelocityBindings() const
    {
        const juce::SpinLock::ScopedLockType lock (velocityBindingsLock);
        return velocityBindings;
    }
    // Audio thread: runs fn for each velocity binding, under the lock their
    // replacement takes (try-locked: never waits), so the list is neither
    // replaced nor freed while a note start reads it. False, and nothing run,
    // while the list is being replaced at that moment.
    template <typename Fn>
    bool visitVelocityBindings (Fn&& fn) const noexcept
    {
        const juce::SpinLock::ScopedTryLockType lock (velocityBindingsLock);
        if (! lock.isLocked() || velocityBindings == nullptr)
            return false;
        for (const auto& b : *velocityBindings)
            fn (b);
        return true;
    }

    void setGlobalTuning (float semitones, bool write);
    void setVolumeDecibels (float gain, bool write);
    void setGlobalPan (float pan);
    void setPitchBendRange (int semitones);
    void refreshAllControlValues();

    // Message thread: a control held by the mouse (a knob dragged from press
    // to release). Every change it makes in between, with everything its
    // bindings and any automation meanwhile write, is one step of the undo
    // history.
    void beginControlGesture();
    void endControlGesture();
    // The same for a drag that names its step (a sample's region dragged in
    // the preset editor's mapper): the step begins now, under that name.
    void beginNamedControlGesture (const juce::String& stepName);
    bool isControlGestureActive() const noexcept { return controlGestureActive; }

    // Message thread: a change that comes from host automation, a MIDI
    // controller or a note played into note or velocity bindings, held for
    // its lifetime; its own writes go through getUndoManager(). A run of
    // them with nothing else put into the undo history in between (the same
    // knob automated for a minute, a controller turned, a passage played) is
    // one undo step, so they neither push the user's own edits out of the
    // history nor bury them under thousands of steps. A new transaction begun
    // with nothing in it (the preset editor's tick) does not part the run,
    // and whatever is put into the history after a change gets a step of its
    // own. A step holds at most maxAutomationStepActions changes before the
    // next begins, which bounds what a long run keeps.
    struct AutomationChange
    {
        explicit AutomationChange (OBInstrument& m) : model (m) { model.beginAutomationChange(); }
        ~AutomationChange() { model.endAutomationChange(); }
        juce::UndoManager* getUndoManager() const noexcept { return model.automationUndoManager(); }
        OBInstrument& model;
        JUCE_DECLARE_NON_COPYABLE (AutomationChange)
    };
    static constexpr int maxAutomationStepActions = 4096;

    //==============================================================================
    // Audio thread (also fine from any other): queue the event for dispatch.
    void handleNoteOnBindings (int note, float velocity, int samplePosition);
    void handleNoteOffBindings (int note, float velocity, int samplePosition);

    // Audio thread: starts or stops at once the note sequences that note
    // mappings bind to this note event. False when nothing was done: no such
    // binding, their copy was being replaced, or the sequences changed and
    // their new copy is not out yet.
    bool startNoteSequencesNow (EventKind kind, int note, float velocity, int samplePosition) noexcept;
    void handleControllerBindings (int controller, int value);
    bool isNoteSwallowed (int note) const noexcept;

    // Message thread: the dispatch itself (without the sequence bindings
    // startNoteSequencesNow has already run, when sequencesStarted).
    void dispatchNoteBindings (EventKind kind, int note, float velocity, int samplePosition,
                               bool sequencesStarted = false);
    void dispatchControllerBindings (int controller, int value);

    // Message thread: translates, logs, tells the listeners and hands the
    // value to the target writers.
    void applyBinding (OBBinding binding, const juce::var& value, float minimum, float maximum,
                       EventKind kind, int note = 0, int position = 0);

    // Bindings that feed each other through the tree (a control's binding
    // writes another control's value whose binding writes back) stop at
    // this depth of nested applications.
    static constexpr int maxBindingDepth = 16;
    int getNumBindingsStopped() const noexcept { return bindingsStopped; }

    // What a note_sequence binding hands the sequence manager when it starts
    // or stops a player: the player name, start or stop, the root note, the
    // transpose and the velocity for this event.
    struct SequenceTrigger
    {
        bool start = true;
        juce::String playerName;
        int rootNote = 0;
        int transpose = 0;
        float velocity = 1.0f;
    };
    static SequenceTrigger makeSequenceTrigger (const OBBinding& binding, const juce::var& translated,
                                                EventKind kind, int note);

    // The words the binding reads back for the loop mode and the trigger
    // behaviour, for the enumeration value written by a binding.
    static juce::String loopModeWord (int loopMode);
    static juce::String triggerBehaviorWord (int behavior);

    //==============================================================================
    const juce::OwnedArray<OBGroup>& getGroups() const noexcept { return groups; }

    // True while every group goes at once (clearing the instrument): the
    // groups then leave the sample files to the instrument, which lets go of
    // all they used in one step instead of each group searching the others.
    bool isRemovingAllGroups() const noexcept { return removingAllGroups; }
    const std::vector<std::shared_ptr<OBEffectSetting>>& getEffectSettings() const noexcept { return effectSettings; }
    const juce::OwnedArray<OBAudioBusSetting>& getBusSettings() const noexcept { return busSettings; }
    const juce::OwnedArray<OBSampleTag>& getTags() const noexcept { return tags; }

    float getVolume() const noexcept       { return volume.load(); }
    float getGlobalPan() const noexcept    { return globalPan.load(); }
    float getGlobalTuning() const noexcept { return globalTuning.load(); }
    int getPitchBendRange() const noexcept { return pitchBendRange.load(); }

    // One byte per MIDI note: 1 when some sound maps the key.
    bool isNoteMapped (int note) const noexcept;
    void setNoteMapped (int note, bool mapped) noexcept;
    // Marks the table again from the key ranges the groups' samples hold now
    // (with what they take from their group and from groups), for after an
    // edit: the sounds mark their keys only as they are built, so a narrowed
    // or removed range left its old keys marked. Message thread.
    void refreshNoteTableFromGroups();

    juce::ValueTree& getStateTree() noexcept { return state; }
    juce::ValueTree getUiTree() const             { return uiTree; }
    juce::ValueTree getEffectsTree() const        { return effectsTree; }
    juce::ValueTree getGroupsTree() const         { return groupsTree; }
    // The cached handle itself: a listener added to it follows every newly
    // loaded preset, as the handle is re-pointed (a copy would stay behind).
    juce::ValueTree& getCachedGroupsTree() noexcept { return groupsTree; }
    juce::ValueTree getTagsTree() const           { return tagsTree; }
    juce::ValueTree getBusesTree() const          { return busesTree; }
    juce::ValueTree getMidiTree() const           { return midiTree; }
    // Copied under a lock: the audio thread takes it when voices rebuild their
    // modulators while the message thread may be caching a new one.
    juce::ValueTree getModulatorsTree() const
    {
        const juce::SpinLock::ScopedLockType sl (modulatorsTreeLock);
        return modulatorsTree;
    }
    juce::ValueTree getNoteSequencesTree() const  { return noteSequencesTree; }
    // The cached handle itself, as getCachedGroupsTree.
    juce::ValueTree& getCachedNoteSequencesTree() noexcept { return noteSequencesTree; }

    OBMessageThreadQueue& getMessageThreadQueue() noexcept { return queue; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    void addListener (Listener* l)    { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

private:
    enum QueuedEvent { noteOnEvent = 1, noteOffEvent, controllerEvent,
                       noteOnSequencesStartedEvent, noteOffSequencesStartedEvent };

    // A note binding the note filter runs itself: one that starts or stops a
    // note sequence (not one that writes a sequence's rate).
    static bool startsNoteSequence (const OBBinding& binding) noexcept;
    void refreshSequenceTriggers();

    struct NoteSequenceTrigger
    {
        int loNote = 0, hiNote = 127;
        bool onNoteOn = true, onNoteOff = true;
        OBBinding binding;
    };

    void handleQueuedEvent (const OBMessageThreadQueue::Record& record) override;
    void dispatchControllerEvent (int controller, int value, juce::uint32 serial);
    void dispatchDroppedControllers();
    void cacheChildTrees (bool createMissing, bool writeNow = false);
    void addLoadMessage (const juce::String& text);
    void applyChildBindings (const juce::ValueTree& element, double value, float minimum, float maximum);
    // A knob's bindings, applied with the value given and the knob's range.
    void applyKnobBindings (const juce::ValueTree& knob, double value);
    void refreshSwallowTable();
    void startListening();
    void stopListening();
    static void addBindingsOf (const juce::ValueTree& element, OBInstrument* owner, OBBinding::List& list,
                               double inputMin, double inputMax);

    // Where the level appliers write the binding's target.
    void applyToTarget (const OBBinding& binding, const juce::var& translated, EventKind kind, int note, int position);
    void applyBusBinding (const OBBinding& binding, const juce::var& translated);
    void applyGroupBinding (const OBBinding& binding, const juce::var& translated);
    void applyInstrumentBinding (const OBBinding& binding, const juce::var& translated, EventKind kind, int note, int position);
    void applyMidiBinding (const OBBinding& binding, const juce::var& translated);
    void applyTagBinding (const OBBinding& binding, const juce::var& translated);
    void applyControlBinding (const OBBinding& binding, const juce::var& translated);

    // The shared target writers.
    void applyEffectBinding (const OBBinding& binding, const juce::var& translated, juce::ValueTree element);
    void applyModulatorBinding (const OBBinding& binding, const juce::var& translated, juce::ValueTree element);
    void applySequenceBinding (const OBBinding& binding, const juce::var& translated, juce::ValueTree element);
    void applyUIElementBinding (const OBBinding& binding, const juce::var& translated, juce::ValueTree element);

    // Sets one attribute through the undo manager, telling every listener.
    void writeTarget (juce::ValueTree target, const juce::Identifier& attribute, const juce::var& value);

    OBAudioProcessor& processor;
    juce::UndoManager& undoManager;
    juce::ValueTree& state;
    juce::ValueTree uiTree, effectsTree, groupsTree, tagsTree, busesTree, midiTree, modulatorsTree, noteSequencesTree;
    mutable juce::SpinLock modulatorsTreeLock;

    juce::OwnedArray<OBGroup> groups;
    bool removingAllGroups = false;
    void removeAllGroups();
    std::vector<std::shared_ptr<OBEffectSetting>> effectSettings;
    juce::OwnedArray<OBSampleTag> tags;
    juce::OwnedArray<OBAudioBusSetting> busSettings;

    std::atomic<float> volume { 1.0f };
    std::atomic<float> globalPan { 0.0f };
    std::atomic<float> globalTuning { 0.0f };
    std::array<std::atomic<juce::uint8>, 128> mappedNotes {};
    std::atomic<int> pitchBendRange { 2 };
    bool listening = false;
    int bindingDepth = 0;
    int bindingsStopped = 0;

    // One change of a source (a control's value, a controller, a note) and
    // everything its bindings write is one step of the undo history: the
    // step begins with the first binding the change applies.
    struct SourceChange;
    int sourceChangeDepth = 0;
    bool sourceChangeStepBegun = false;
    bool controlGestureActive = false;
    bool controlGestureStepBegun = false;

    // The run of automation changes: the step it keeps in the history, with
    // the name it is known by there, and, while a change that opens a new
    // one is under way, that step before it goes in.
    struct AutomationStep;
    void beginAutomationChange();
    void endAutomationChange();
    AutomationStep* findOpenAutomationStep() const;
    juce::UndoManager* automationUndoManager() noexcept;
    int automationDepth = 0;
    AutomationStep* automationStep = nullptr;
    juce::String automationStepName;
    int automationSteps = 0;
    std::unique_ptr<AutomationStep> newAutomationStep;
    bool automationInControlGesture = false;

    // While the controls' values are re-applied the bindings write outside
    // the undo history.
    bool reapplyingValues = false;
    juce::UndoManager* bindingUndoManager() noexcept
    {
        return reapplyingValues ? nullptr : automationDepth > 0 ? automationUndoManager() : &undoManager;
    }

    BindingListPtr velocityBindings;   // replaced under velocityBindingsLock (setVelocityBindings)
    juce::SpinLock velocityBindingsLock;
    void setVelocityBindings (BindingListPtr list);
    std::unordered_map<int, BindingListPtr> controllerBindings;
    std::vector<std::shared_ptr<MIDINoteMapping>> noteMappings;
    std::unordered_map<int, BindingListPtr> controlBindings;
    std::array<std::atomic<juce::uint8>, 128> swallowedNotes {};
    std::vector<NoteSequenceTrigger> sequenceTriggers;
    juce::SpinLock sequenceTriggersLock;

    OBMessageThreadQueue queue;

    // Controller moves carry a serial per controller. When the queue is full
    // the newest move of each controller is kept here (serial << 16 | value,
    // 0 for none) and dispatched after the next drain; a move older than
    // one already dispatched is skipped, so a flood still ends on its last
    // value.
    std::array<std::atomic<juce::uint32>, 128> controllerSerials {};
    std::array<std::atomic<juce::int64>, 128> droppedControllerMoves {};
    std::array<juce::uint32, 128> dispatchedControllerSerials {};
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBInstrument)
};
