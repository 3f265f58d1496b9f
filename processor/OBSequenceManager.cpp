#include "processor/OBSequenceManager.h"

OBSequenceManager::OBSequenceManager (OBTempoManager& t, OBInstrument& i)
    : tempoManager (t), instrument (i)
{
    juce::ignoreUnused (instrument);
    tempoManager.addListener (this);
}

OBSequenceManager::~OBSequenceManager()
{
    tempoManager.removeListener (this);
}

void OBSequenceManager::renderAll (juce::MidiBuffer&, int) {}
void OBSequenceManager::stopAllSequences() {}
void OBSequenceManager::startSequence (const juce::ValueTree&, bool, const juce::String&, float, int, float, int, int, bool) {}
void OBSequenceManager::resetAll() {}

void OBSequenceManager::playingStateChanged (bool playing)
{
    if (! playing)
        stopAllSequences();
}
