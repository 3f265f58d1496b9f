#pragma once

#include <JuceHeader.h>
#include <vector>

class OBAudioProcessor;
class OBImportResult;

// Plays each region of an imported instrument once, at its key centre, and
// measures the pitch that comes out, so that a user sees whether the
// instrument came over in tune. A region sounds alone (the others, the
// effects and whatever limits when it plays - key and velocity ranges,
// triggers, round robins, previous notes - are taken away), so every
// region is heard whatever its conditions. The expected pitch is that of
// the key centre itself, moved by the region's tuning: what a sample
// recorded at the note its key centre names sounds at.
class OBImportPitchCheck
{
public:
    struct Region
    {
        int number = 0;            // 1-based, in preset order
        juce::String samplePath;   // as the preset names it
        int keyCentre = 0;         // the MIDI key played
        double tuningSemitones = 0.0;
        double expectedHz = 0.0;
        double measuredHz = 0.0;   // 0 when nothing could be measured
        juce::String problem;      // why not: the region did not load, was silent, ...

        // Measured against expected, in cents (0 when nothing was measured).
        double centsOff() const;
    };

    // Seconds of each note and the stretch measured within it.
    static constexpr double noteSeconds = 0.6;
    static constexpr double measureFromSeconds = 0.1;
    static constexpr double measureToSeconds = 0.5;

    // Renders every region of a converted instrument on the processor (which
    // it prepares and loads). Runs on the message thread.
    static std::vector<Region> run (const OBImportResult& imported, OBAudioProcessor& processor, double sampleRate = 44100.0);

    // The one-region preset that run renders for sample number index
    // (0-based, preset order): the region and its group, no effects, no
    // playing conditions, its sample path made absolute against the folder.
    static juce::ValueTree makeSingleRegionPreset (const juce::ValueTree& preset, int index, const juce::File& sampleFolder);

    // The frequency of a MIDI key at A4 = 440 Hz.
    static double keyFrequency (double key) noexcept;
};
