#pragma once

#include <JuceHeader.h>

// The microtuning state (placeholder until the tuning code lands): 12-tone
// equal temperament with A4 at 440 Hz.
class OBTuningManager
{
public:
    OBTuningManager();
    ~OBTuningManager();

    double getReferenceFrequency() const noexcept { return referenceFrequency; }

private:
    double referenceFrequency = 440.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBTuningManager)
};
