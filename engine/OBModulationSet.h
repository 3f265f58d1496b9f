#pragma once

#include "engine/OBModulationData.h"
#include "engine/OBModulator.h"
#include "engine/OBWavetables.h"

#include <memory>
#include <vector>

// The modulators of one scope (the sampler's global ones, or one voice's
// own), stepped every 64 samples into modulation records.
//
// The list keeps one place per child of the `modulators` element; a place
// whose child belongs to the other scope (or is of no known type) is empty,
// so a modulator never outlives the child it was made for.
class OBModulationSet
{
public:
    enum Scope { globalScope = 0, voiceScope = 1 };

    // tables: the sampler's oscillator tables; controllerValues: its 128 last
    // controller values (may be null); bindingOwner: handed to every binding.
    OBModulationSet (const OBWavetables& tables, const int* controllerValues, OBInstrument* bindingOwner);
    ~OBModulationSet();

    // Message or loading thread, while no block renders with the set: makes, refreshes or deletes modulators to match the
    // element's children of this scope.
    void rebuild (const juce::ValueTree& modulatorsElement, double sampleRate, int scope);

    // Audio thread: steps every modulator over numSamples, adding one record
    // per binding and step to the data.
    void process (OBModulationData& data, int numSamples) noexcept;

    int countBindings() const noexcept;

    // Gives every modulator a new rate (when it differs from the stored one).
    void setSampleRate (double sampleRate);
    int getSampleRate() const noexcept { return sampleRate; }
    void setBlockSize (int size) noexcept { blockSize = size; }
    int getBlockSize() const noexcept     { return blockSize; }

    // The note's 14-bit MPE dimensions (8192 for the global set).
    void setTimbre (int value) noexcept   { timbre = value; }
    void setPressure (int value) noexcept { pressure = value; }

    void noteOn();
    void noteOff();
    // The pressure and timbre modulators take their next inputs at once, as
    // after they were made (a voice that sounded nothing since its last note
    // keeps no trace of that note's expression).
    void restartMpeModulators() noexcept;
    void clear();

    // Places in element child order; an empty place gives null.
    int getNumPlaces() const noexcept { return (int) modulators.size(); }
    OBModulator* getModulator (int place) const noexcept;

private:
    std::unique_ptr<OBModulator> makeModulator (const juce::ValueTree& child) const;

    const OBWavetables& tables;
    const int* controllerValues;
    OBInstrument* bindingOwner;
    int timbre = OBEngineConfig::mpeCentreValue;
    int pressure = OBEngineConfig::mpeCentreValue;
    std::vector<std::unique_ptr<OBModulator>> modulators;
    int sampleRate = 0;
    int blockSize = 0;

    JUCE_DECLARE_NON_COPYABLE (OBModulationSet)
};
