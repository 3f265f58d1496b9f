#pragma once

#include <JuceHeader.h>

class OBInstrument;

// PLACEHOLDER: the least of a preset `binding` element that the engine's
// modulation routing reads (target codes, modulation mode, translation).
// The full binding (tags, sequence settings, tables, listening to its
// element) replaces this file.
class OBBinding
{
public:
    enum TranslationKind { passThrough = 0, fixedTranslation, linearTranslation, tableTranslation };

    explicit OBBinding (OBInstrument* owner);
    virtual ~OBBinding() = default;

    void setBindingTree (const juce::ValueTree& element);
    void resolveTarget();
    juce::var translateValue (double value, double inputMin, double inputMax) const;

    OBInstrument* owner = nullptr;
    juce::ValueTree element;

    bool enabled = true;
    int level = 0;
    int type = 0;
    int parameter = 0;
    int groupIndex = -1;
    int effectIndex = -1;
    int tagIndices[128] = {};
    int tagCount = 0;
    int modBehavior = 0;
    float factor = 1.0f;

    TranslationKind translationKind = passThrough;
    double inputMin = 0.0, inputMax = 1.0;
    double outputMin = 0.0, outputMax = 1.0;
    juce::var fixedValue;
    bool reversed = false;
};
