#pragma once

#include <JuceHeader.h>

class OBAudioProcessor;

// The instrument model that follows the preset state tree. This holds what
// the processor relies on today: the eight top-level children, the preset's
// pitch-bend range, the mapped-note table and the note-binding entry points;
// groups, bindings, tags, buses and effect settings arrive with the model.
//
// The model listens to the processor's state tree object (held by
// reference), so it keeps following the tree when a load swaps it.
class OBInstrument : public juce::ValueTree::Listener
{
public:
    OBInstrument (OBAudioProcessor& processor, juce::UndoManager& undoManager, juce::ValueTree& stateTree);
    ~OBInstrument() override;

    // Fetches or creates (through the undo manager) ui, effects, groups, tags,
    // buses, midi, modulators and noteSequences, in this order.
    void refreshChildTrees();
    void resetNoteTable();
    void readGlobalSettings (const juce::Identifier& attribute);

    int getPitchBendRange() const noexcept { return pitchBendRange.load(); }
    void setPitchBendRange (int semitones);

    // One byte per MIDI note: 1 when some sound maps the key.
    bool isNoteMapped (int note) const noexcept;
    void setNoteMapped (int note, bool mapped) noexcept;

    // Audio thread, from the processor's note filter.
    void handleNoteOnBindings (int note, float velocity, int samplePosition);
    void handleNoteOffBindings (int note, float velocity, int samplePosition);
    bool isNoteSwallowed (int note) const;

    juce::ValueTree& getStateTree() noexcept { return state; }
    juce::ValueTree getUiTree() const             { return uiTree; }
    juce::ValueTree getEffectsTree() const        { return effectsTree; }
    juce::ValueTree getGroupsTree() const         { return groupsTree; }
    juce::ValueTree getTagsTree() const           { return tagsTree; }
    juce::ValueTree getBusesTree() const          { return busesTree; }
    juce::ValueTree getMidiTree() const           { return midiTree; }
    juce::ValueTree getModulatorsTree() const     { return modulatorsTree; }
    juce::ValueTree getNoteSequencesTree() const  { return noteSequencesTree; }

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

private:
    void cacheChildTrees (bool createMissing);

    OBAudioProcessor& processor;
    juce::UndoManager& undoManager;
    juce::ValueTree& state;
    juce::ValueTree uiTree, effectsTree, groupsTree, tagsTree, busesTree, midiTree, modulatorsTree, noteSequencesTree;
    std::array<std::atomic<juce::uint8>, 128> mappedNotes {};
    std::atomic<int> pitchBendRange { 2 };
    bool listening = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBInstrument)
};
