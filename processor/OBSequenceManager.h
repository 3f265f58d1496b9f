#pragma once

#include <JuceHeader.h>
#include "processor/OBTempoManager.h"

class OBInstrument;

// The note-sequence players of one instance. The 128 players arrive with the
// sequencer; the manager already follows the host transport (a stop ends all
// sequences) and has its place in the audio road.
class OBSequenceManager : public OBTempoManager::Listener
{
public:
    OBSequenceManager (OBTempoManager& tempoManager, OBInstrument& instrument);
    ~OBSequenceManager() override;

    // Audio thread: every player adds its events for this block.
    void renderAll (juce::MidiBuffer& midi, int numSamples);

    void stopAllSequences();
    void resetAll();

    void playingStateChanged (bool playing) override;

private:
    OBTempoManager& tempoManager;
    OBInstrument& instrument;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSequenceManager)
};
