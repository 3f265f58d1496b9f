// MIDI files: any bytes read by the framework's MIDI-file reader the way a
// note-sequence import reads one: tracks with matched note-offs, times in
// seconds, every event's note pairing and time looked at.
#include "OBFuzzSupport.h"
#include "model/OBIdentifiers.h"
#include "processor/OBMidiSequenceImport.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    obfuzz::initialise (false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > 4 * 1024 * 1024)
        return -1;

    // The sequence manager's import, into a scratch preset, at a grid and
    // at the file's own ticks.
    {
        juce::ValueTree preset ("Ombrellophone"), sequences ("noteSequences");
        preset.appendChild (sequences, nullptr);
        for (const int quantisation : { 4, OBMidiSequenceImport::noQuantize })
        {
            juce::MemoryInputStream importStream (data, size, false);
            const auto result = OBMidiSequenceImport::fromStream (importStream, "fuzz", quantisation);
            if (result.ok())
                sequences.appendChild (result.sequence, nullptr);
            else if (result.error.isEmpty())
                __builtin_trap();
        }
    }

    juce::MemoryInputStream stream (data, size, false);
    juce::MidiFile file;
    int format = 0;
    if (! file.readFrom (stream, true, &format))
        return 0;

    (void) file.getTimeFormat();
    (void) file.getLastTimestamp();

    juce::MidiMessageSequence tempos, signatures;
    file.findAllTempoEvents (tempos);
    file.findAllTimeSigEvents (signatures);
    file.convertTimestampTicksToSeconds();

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        juce::MidiMessageSequence track (*file.getTrack (t));
        track.updateMatchedPairs();
        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            const auto* event = track.getEventPointer (i);
            const auto& message = event->message;
            if (message.isNoteOn())
            {
                (void) track.getTimeOfMatchingKeyUp (i);
                (void) message.getNoteNumber();
                (void) message.getVelocity();
            }
            else if (message.isTempoMetaEvent())
            {
                (void) message.getTempoSecondsPerQuarterNote();
            }
            else if (message.isTextMetaEvent() || message.isTrackNameEvent())
            {
                (void) message.getTextFromTextMetaEvent();
            }
        }
        juce::MidiMessageSequence sorted;
        sorted.addSequence (track, 0.0);
        sorted.sort();
    }
    return 0;
}
