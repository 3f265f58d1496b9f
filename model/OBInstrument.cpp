#include "model/OBInstrument.h"
#include "model/OBIdentifiers.h"

OBInstrument::OBInstrument (OBAudioProcessor& p, juce::UndoManager& um, juce::ValueTree& tree)
    : processor (p), undoManager (um), state (tree)
{
    juce::ignoreUnused (processor);
    resetNoteTable();
    state.addListener (this);
    listening = true;
}

OBInstrument::~OBInstrument()
{
    if (listening)
        state.removeListener (this);
}

void OBInstrument::cacheChildTrees (bool createMissing)
{
    auto fetch = [this, createMissing] (const juce::Identifier& type)
    {
        auto child = state.getChildWithName (type);
        if (! child.isValid() && createMissing && state.isValid())
        {
            child = juce::ValueTree (type);
            state.appendChild (child, &undoManager);
        }
        return child;
    };

    uiTree            = fetch (OBIdentifiers::ui);
    effectsTree       = fetch (OBIdentifiers::effects);
    groupsTree        = fetch (OBIdentifiers::groups);
    tagsTree          = fetch (OBIdentifiers::tags);
    busesTree         = fetch (OBIdentifiers::buses);
    midiTree          = fetch (OBIdentifiers::midi);
    modulatorsTree    = fetch (OBIdentifiers::modulators);
    noteSequencesTree = fetch (OBIdentifiers::noteSequences);
}

void OBInstrument::refreshChildTrees()
{
    resetNoteTable();
    cacheChildTrees (true);
}

void OBInstrument::resetNoteTable()
{
    for (auto& b : mappedNotes)
        b = 0;
}

void OBInstrument::readGlobalSettings (const juce::Identifier& attribute)
{
    if (attribute == OBIdentifiers::pitchBendRange)
        setPitchBendRange (groupsTree.isValid() ? (int) groupsTree.getProperty (OBIdentifiers::pitchBendRange, 2) : 2);
}

void OBInstrument::setPitchBendRange (int semitones)
{
    pitchBendRange = juce::jlimit (0, 48, semitones);
}

bool OBInstrument::isNoteMapped (int note) const noexcept
{
    return juce::isPositiveAndBelow (note, 128) && mappedNotes[(size_t) note].load() != 0;
}

void OBInstrument::setNoteMapped (int note, bool mapped) noexcept
{
    if (juce::isPositiveAndBelow (note, 128))
        mappedNotes[(size_t) note] = mapped ? 1 : 0;
}

void OBInstrument::handleNoteOnBindings (int, float, int) {}
void OBInstrument::handleNoteOffBindings (int, float, int) {}
bool OBInstrument::isNoteSwallowed (int) const { return false; }

void OBInstrument::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree.hasType (OBIdentifiers::groups) && tree == groupsTree)
        readGlobalSettings (property);
}

void OBInstrument::valueTreeRedirected (juce::ValueTree&)
{
    cacheChildTrees (false);
    readGlobalSettings (OBIdentifiers::pitchBendRange);
}
