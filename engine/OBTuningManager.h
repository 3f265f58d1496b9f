#pragma once

#include "engine/OBKeyboardMapping.h"
#include "engine/OBScalaScale.h"
#include "engine/OBTuningTable.h"
#include "engine/TuningError.h"

#include <JuceHeader.h>

#include <array>
#include <atomic>

// The instrument's microtuning: a scale, a keyboard mapping and the
// frequency of A4 (key 69). The voices ask it one thing: which fractional
// standard note number sounds at the pitch the tuning gives a key.
//
// Threads: every change runs on the message thread; getAdjustedNote runs on
// the audio thread and reads only atomics, so a change never blocks a voice
// (a voice reading during a change may see some keys already retuned).
//
// A failed load or rebuild raises Tunings::TuningError and changes nothing:
// the previous scale, mapping, their files and the sounding tuning all stay.
class OBTuningManager
{
public:
    static constexpr float minReferenceFrequency = 50.0f;
    static constexpr float maxReferenceFrequency = 1000.0f;
    static constexpr float defaultReferenceFrequency = 440.0f;

    // The range the frequency-to-note conversion is limited to.
    static constexpr double lowestFrequency = 8.0;
    static constexpr double highestFrequency = 13000.0;

    OBTuningManager();

    // Equal temperament, standard mapping, A4 = 440 Hz, not active.
    void resetToDefault();

    // Ignored outside 50..1000 Hz. Replaces the keyboard mapping by the
    // linear one (scale on key 60) with key 69 at hz and forgets the mapping
    // file; any frequency but 440 makes the tuning active. Throws
    // Tunings::TuningError, changing nothing, when the scale would give a key
    // no usable frequency on that mapping.
    void setReferenceFrequency (float hz);

    // Standard mapping (key 69 at 440 Hz, which the stored reference
    // frequency returns to); the active flag stays. Never throws: a scale
    // unusable on the standard mapping is reset with it. resetScale()
    // likewise.
    void resetKeyboardMapping();
    // A loaded mapping replaces an A4 frequency set before (the stored
    // reference frequency returns to 440 Hz).
    void loadKbmFile (const juce::File& file);

    void resetScale();
    void loadSclFile (const juce::File& file);

    // Audio thread. Keys are MIDI notes 0..127 (others read as the nearest
    // end). Inactive: the key itself.
    float getAdjustedNote (int midiNote) const noexcept;

    bool isActive() const noexcept { return active.load (std::memory_order_relaxed); }

    // For the host state and the menus (message thread).
    const juce::File& getScaleFile() const noexcept { return scaleFile; }
    const juce::File& getKeyboardMappingFile() const noexcept { return mappingFile; }
    double getReferenceFrequency() const noexcept { return referenceFrequency; }

    const OBScalaScale& getScale() const noexcept { return scale; }
    const OBKeyboardMapping& getKeyboardMapping() const noexcept { return mapping; }
    const OBTuningTable& getTuningTable() const noexcept { return table; }

    // 12 * log2 (hz / 440) + 69 with hz limited to 8..13000 Hz.
    static float frequencyToNote (double hz) noexcept;

private:
    // Builds the table for the pair, then commits pair and table together.
    void rebuild (OBScalaScale newScale, OBKeyboardMapping newMapping);

    OBScalaScale scale;
    OBKeyboardMapping mapping;
    OBTuningTable table;
    juce::File scaleFile, mappingFile;
    double referenceFrequency = defaultReferenceFrequency;

    std::atomic<bool> active { false };
    std::array<std::atomic<float>, OBTuningTable::numKeys> adjustedNotes;

    JUCE_DECLARE_NON_COPYABLE (OBTuningManager)
};
