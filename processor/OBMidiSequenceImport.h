#pragma once

#include <JuceHeader.h>

// Turns a standard MIDI file into a `sequence` element of the preset: the
// note-ons and note-offs of the file's first track that has notes (a tempo
// track before it is passed over), each note's start and
// length in steps of `quantisation` per quarter note (-1: one step per tick
// of the file), the sequence's `rate` that number of steps and its `length`
// the last note event (a note that rounding puts on the length, past the
// last step, falls on the last step).
//
// Pure: reads the file and builds a detached tree; the caller adds it to the
// preset (through its undo manager). Any thread.
namespace OBMidiSequenceImport
{
    // The three ways an import stops, as the user reads them.
    inline constexpr const char* unreadableMessage = "Unable to read from this MIDI file.";
    inline constexpr const char* timeFormatMessage = "MIDI file's time is not in a compatible format.";
    inline constexpr const char* noTracksMessage = "This MIDI file does not contain any tracks.";

    // -1 asks for one step per tick of the file.
    inline constexpr int noQuantize = -1;

    struct Result
    {
        juce::ValueTree sequence; // invalid when the import stopped
        juce::String error;       // one of the messages above when it stopped

        bool ok() const { return sequence.isValid(); }
    };

    // `name` becomes the sequence's name (the file's name without extension).
    Result fromStream (juce::InputStream& stream, const juce::String& name, int quantisation);

    // Reads only regular files (a FIFO or device is unreadable, not waited on).
    Result fromFile (const juce::File& file, int quantisation);
}
