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

    // Starts (start true) or stops the player of this name for the sequence
    // element; called where bindings are applied. loopMode holds the
    // binding's loop-mode value; position is the sample position of the
    // triggering event within its block.
    void startSequence (const juce::ValueTree& sequence, bool start, const juce::String& name, float playbackRate,
                        int transpose, float velocity, int loopMode, int position, bool followGlobalTempo);
    void resetAll();

    void playingStateChanged (bool playing) override;

private:
    OBTempoManager& tempoManager;
    OBInstrument& instrument;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSequenceManager)
};
