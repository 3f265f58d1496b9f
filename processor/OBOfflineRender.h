#pragma once

#include <JuceHeader.h>
#include <vector>

class OBAudioProcessor;

// Renders a preset offline through a whole processor: the file manager loads
// the preset (the message loop runs until its samples have loaded), then MIDI
// events given in seconds are fed block by block at their exact sample
// positions inside the blocks, and the main output is collected.
//
// Used by the ob-render tool and by tests; runs on the message thread (the
// blocks are rendered on it, standing in for the audio thread).
class OBOfflineRender
{
public:
    struct Note
    {
        int note = 60;
        int velocity = 100;     // 1..127
        double start = 0.0;     // seconds
        double end = 1.0;       // seconds; the note-off
        int channel = 1;
    };

    struct Options
    {
        double sampleRate = 44100.0;
        int blockSize = 512;
        double tailSeconds = 1.0;   // rendered after the last event
        int engineMode = 1;         // 1 samples in memory, 2 disk streaming (reads
                                    // waited for before every block)
        bool everyOutput = false;   // render returns every channel of the
                                    // processor's layout, not the main output alone
    };

    explicit OBOfflineRender (OBAudioProcessor& processor);

    // Prepares the processor for the options and loads the preset, running
    // the message loop until the load has completed. Returns an error text,
    // empty on success.
    juce::String loadPreset (const juce::File& presetFile, const Options& options, int timeOutMilliseconds = 120000);

    // "60:100@0.0-1.0,64:90@0.5-1.5" (note:velocity@start-end, seconds;
    // an optional "/channel" after the velocity). Note names ("C4") are
    // accepted. Returns an error text, empty on success.
    static juce::String parseNotes (const juce::String& text, std::vector<Note>& notes);

    // Note-ons and note-offs, timestamps in seconds, in time order.
    static juce::MidiMessageSequence toSequence (const std::vector<Note>& notes);

    // Every channel event and tempo change of every track, timestamps in
    // seconds (the file's tempo map applied). Returns an error text, empty
    // on success.
    static juce::String readMidiFile (const juce::File& file, juce::MidiMessageSequence& events);

    // Sample position of a time in seconds at a rate (rounded to nearest).
    static juce::int64 toSamplePosition (double seconds, double sampleRate) noexcept;

    // The longest render: the last event plus the tail, in seconds (the
    // whole render is held in memory).
    static constexpr double maximumSeconds = 3600.0;
    // And the most frames (an hour at 48 kHz; 1.4 GB for the two channels).
    static constexpr juce::int64 maximumFrames = 3600 * 48000;

    // Why the events plus the tail cannot be rendered (longer than
    // maximumSeconds, or more than maximumFrames); empty when they can.
    static juce::String checkLength (const juce::MidiMessageSequence& events, const Options& options);

    // The auxiliary outputs (1..16) the loaded preset's groups and buses
    // send to, in order.
    std::vector<int> getUsedAuxOutputs() const;

    // Turns the main output and the given auxiliary outputs (1..16) on and
    // every other output off, and prepares the processor again for the
    // options. Returns an error text (an output the processor does not
    // have, a layout it refuses), empty on success.
    juce::String setAuxOutputs (const std::vector<int>& auxOutputs, const Options& options);

    // A host's transport that plays throughout at the tempo it is given.
    struct TempoPlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo position;
            position.setBpm (bpm);
            position.setIsPlaying (true);
            return position;
        }
        double bpm = 120.0;
    };

    // Renders the events (seconds) plus the tail; returns the main output
    // (2 channels; with everyOutput, every channel of the layout), cut at
    // maximumSeconds and maximumFrames. Call after loadPreset with the same
    // options. While it renders, the processor's play head plays at the
    // tempo of the events' tempo changes (without any: no play head, so
    // 120 bpm); other meta events are skipped.
    juce::AudioBuffer<float> render (const juce::MidiMessageSequence& events, const Options& options);

    // 16, 24 or 32 (float) bits. The file is replaced only once it is
    // written whole; a folder is never replaced.
    static juce::String writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio,
                                  double sampleRate, int bits = 32);

    // The fundamental of a stretch of audio in Hz, searched from minHz to
    // maxHz: the first lag whose normalised autocorrelation comes close to
    // the best peak (so that an octave below is not taken), refined by a
    // parabola. 0 when the stretch is too short for the range.
    static double measureFundamental (const float* samples, int numSamples, double sampleRate,
                                      double minHz = 40.0, double maxHz = 4000.0);

    // Runs the message loop until the condition holds or the time is up.
    static bool pumpUntil (const std::function<bool()>& done, int timeOutMilliseconds);

private:
    void waitForStreamingReads();

    OBAudioProcessor& processor;
};
