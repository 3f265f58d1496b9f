#pragma once

// The files the engine benchmark plays, written with the framework's writers
// (and, for the SoundFont, a small RIFF writer of our own) so that the same
// sample, key mapping and notes reach both our engine and an outside
// SoundFont player.
#include <JuceHeader.h>
#include <vector>

namespace OBEngineBenchFixtures
{
    // The process's resident memory in KiB (VmRSS of /proc/self/status).
    double residentKiB();

    // The one sample: stereo, 16-bit, a harmonic tone whose fundamental
    // period is a whole number of frames so that the loop is seamless.
    struct SampleSpec
    {
        double sampleRate = 48000.0;
        double seconds = 8.0;
        double loopStartSeconds = 6.0;     // the loop runs from here to the last frame
        int periodFrames = 184;            // 260.87 Hz at 48 kHz, a little under middle C
        int rootNote = 60;
        int variant = 0;                   // changes the harmonic weights (many distinct files)
    };

    struct SampleInfo
    {
        juce::File file;
        int frames = 0;
        int loopStart = 0;                 // first frame of the loop
        int loopEnd = 0;                   // last frame of the loop, inclusive
        int rootNote = 60;
        double sampleRate = 48000.0;
    };

    // Frames of the tone: channel 0 and 1 differ in their harmonics' phases.
    juce::AudioBuffer<float> makeTone (const SampleSpec& spec, int& loopStart, int& loopEnd);

    SampleInfo writeSample (const juce::File& file, const SampleSpec& spec);

    // A key mapping: the sample over keyLow..keyHigh and velLow..velHigh.
    struct Zone
    {
        SampleInfo sample;
        int keyLow = 0, keyHigh = 127, velLow = 0, velHigh = 127;
        int tuningCents = 0;               // the layer's detune: `tuning` in the preset, fine tune in the bank
        double gain = 1.0;                 // `volume` in the preset, attenuation in the bank
    };

    // `layers` zones of the same sample over the whole keyboard, detuned a
    // cent apart around the sample's pitch: a note then sounds `layers`
    // stereo sample voices, so that a few notes (our sampler plays at most 15
    // at a time) still make many voices.
    std::vector<Zone> layeredZones (const SampleInfo& sample, int layers);

    // A preset that plays the zones without effects: one group, each zone a
    // sample element with its path relative to the preset's folder, looping
    // from the file's loop points, a short release.
    bool writePreset (const juce::File& presetFile, const std::vector<Zone>& zones, const juce::String& name);

    // A preset of many sounds as an instrument imported from a large SFZ
    // file looks: the samples in groups of `soundsPerGroup`, each group
    // giving its sounds the envelope and loop attributes they inherit, each
    // sample a key and velocity zone of its own over its own file.
    bool writeManyGroupsPreset (const juce::File& presetFile, const std::vector<SampleInfo>& samples,
                                int soundsPerGroup, const juce::String& name);

    // A SoundFont 2 bank with one preset (bank 0, program 0) whose one
    // instrument has, for each zone, a left and a right zone panned hard over
    // a linked left/right sample pair, looping continuously, fine-tuned by
    // the zone's cents.
    bool writeSoundFont (const juce::File& sf2File, const std::vector<Zone>& zones, const juce::String& name);

    // Which (channel, note) pairs a test of n voices holds. Channel 10 is
    // left out (SoundFont players keep it for drums); each pair is distinct
    // (a player releases a note struck again on its channel); pitches spread
    // over the same range whatever n is, so that the pitch ratios, and with
    // them the cost of a voice, stay comparable between counts.
    struct HeldNote { int channel; int note; };   // channel 1..16
    std::vector<HeldNote> heldNotes (int n);
    int maxHeldNotes();

    // A type-1 MIDI file: the notes of heldNotes (n) struck at velocity 100
    // over the first `spreadSeconds`, held until `seconds`, then released.
    bool writeHeldNotesMidi (const juce::File& file, int n, double seconds, double spreadSeconds = 0.05);

    // One note on channel 1 held for `seconds`.
    bool writeSingleNoteMidi (const juce::File& file, int note, double seconds);

    // A MIDI file with no notes that lasts `seconds` (one controller at the end).
    bool writeEmptyMidi (const juce::File& file, double seconds);

    // Offset of the "data" chunk's samples in a RIFF WAVE file, or -1.
    juce::int64 findWavDataOffset (const juce::File& file);
}
