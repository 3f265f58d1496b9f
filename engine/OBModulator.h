#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <memory>
#include <vector>

class OBBinding;
class OBInstrument;

// A control source declared by a child of the preset's `modulators`
// element. A modulation set steps it once per 64 samples and turns its value
// into records through the modulator's bindings.
//
// Threads: the set's owner builds and refreshes modulators on the message
// thread while nothing renders with them (the sampler for its global set and
// for every voice's set, when a preset loads). Attribute changes reported later arrive on the message thread;
// the concrete modulators only note them there, and the audio thread takes
// them up at the next step (applyPendingSettings).
class OBModulator
{
public:
    OBModulator();
    virtual ~OBModulator();

    virtual void setSampleRate (double) {}
    virtual void noteOn() {}
    virtual void noteOff() {}
    virtual void reset() {}
    // Advances one sample and computes the current value.
    virtual void getNextValue() {}
    // The current value times the modulation amount.
    virtual float getModulatedValue() const { return 1.0f; }
    // Takes a new element, re-reads every attribute and rebuilds the bindings.
    virtual void refreshFromTree (const juce::ValueTree&) {}
    // Advances without computing values.
    virtual void skip (int) {}
    // Audio thread: applies attribute changes noted since the last step.
    virtual void applyPendingSettings() {}

    const juce::Identifier& getTypeName() const noexcept { return typeName; }
    bool isRetriggered() const noexcept { return retrigger.load(); }

    using BindingList = std::vector<std::unique_ptr<OBBinding>>;
    const BindingList& getBindings() const noexcept { return *bindings; }
    int getNumBindings() const noexcept { return (int) bindings->size(); }

protected:
    // One binding per `binding` child, in order, with the given input range.
    void rebuildBindings (const juce::ValueTree& element, OBInstrument* owner, double inputMin, double inputMax);

    std::atomic<bool> retrigger { false };
    std::shared_ptr<BindingList> bindings;
    juce::Identifier typeName;

    JUCE_DECLARE_NON_COPYABLE (OBModulator)
};
