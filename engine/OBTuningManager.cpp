#include "engine/OBTuningManager.h"

#include "engine/TuningError.h"

#include <cmath>

OBTuningManager::OBTuningManager()
{
    for (int key = 0; key < OBTuningTable::numKeys; ++key)
        adjustedNotes[static_cast<std::size_t> (key)].store (static_cast<float> (key));

    resetToDefault();
}

void OBTuningManager::resetToDefault()
{
    active = false;
    rebuild (OBScalaScale(), OBKeyboardMapping());
    scaleFile = juce::File();
    mappingFile = juce::File();
    referenceFrequency = defaultReferenceFrequency;
}

void OBTuningManager::setReferenceFrequency (float hz)
{
    if (! (hz >= minReferenceFrequency && hz <= maxReferenceFrequency))
        return;

    rebuild (scale, OBKeyboardMapping::startingAtMiddleC (69, hz));
    mappingFile = juce::File();
    if (hz != defaultReferenceFrequency)
        active = true;
    referenceFrequency = hz;
}

void OBTuningManager::resetKeyboardMapping()
{
    try
    {
        rebuild (scale, OBKeyboardMapping());
    }
    catch (const Tunings::TuningError&)
    {
        // A scale that only a narrow mapping keeps audible cannot stay
        // without it: equal temperament returns with the standard mapping.
        rebuild (OBScalaScale(), OBKeyboardMapping());
        scaleFile = juce::File();
    }
    mappingFile = juce::File();
    // The standard mapping tunes key 69 to 440 Hz: an A4 frequency set
    // before is gone from the sound, and kept it would be saved and, restored,
    // replace the standard mapping again.
    referenceFrequency = defaultReferenceFrequency;
}

void OBTuningManager::loadKbmFile (const juce::File& file)
{
    rebuild (scale, OBKeyboardMapping::fromFile (file));
    mappingFile = file;
    active = true;
    // The file brings its own reference key and frequency; an A4 frequency
    // set before no longer tunes anything. Kept, it would be saved beside the
    // file and, restored after it, replace the file's mapping.
    referenceFrequency = defaultReferenceFrequency;
}

void OBTuningManager::resetScale()
{
    try
    {
        rebuild (OBScalaScale(), mapping);
    }
    catch (const Tunings::TuningError&)
    {
        rebuild (OBScalaScale(), OBKeyboardMapping());
        mappingFile = juce::File();
    }
    scaleFile = juce::File();
}

void OBTuningManager::loadSclFile (const juce::File& file)
{
    rebuild (OBScalaScale::fromFile (file), mapping);
    scaleFile = file;
    active = true;
}

float OBTuningManager::getAdjustedNote (int midiNote) const noexcept
{
    if (! active.load (std::memory_order_relaxed))
        return static_cast<float> (midiNote);
    const int key = juce::jlimit (0, OBTuningTable::numKeys - 1, midiNote);
    return adjustedNotes[static_cast<std::size_t> (key)].load (std::memory_order_relaxed);
}

float OBTuningManager::frequencyToNote (double hz) noexcept
{
    const double limited = std::isnan (hz) ? lowestFrequency : juce::jlimit (lowestFrequency, highestFrequency, hz);
    return static_cast<float> (12.0 * std::log2 (limited / 440.0) + 69.0);
}

void OBTuningManager::rebuild (OBScalaScale newScale, OBKeyboardMapping newMapping)
{
    OBTuningTable newTable (newScale, newMapping); // may throw: nothing changed yet

    scale = std::move (newScale);
    mapping = std::move (newMapping);
    table = newTable;

    for (int key = 0; key < OBTuningTable::numKeys; ++key)
        adjustedNotes[static_cast<std::size_t> (key)].store (frequencyToNote (table.getFrequency (key)),
                                                            std::memory_order_relaxed);
}
