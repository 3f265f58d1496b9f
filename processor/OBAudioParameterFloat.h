#pragma once

#include <JuceHeader.h>
#include "processor/OBSharedText.h"

// A float host parameter whose display name can change after construction
// (generic parameters take the names of the preset's controls after a load).
class OBAudioParameterFloat : public juce::AudioParameterFloat
{
public:
    OBAudioParameterFloat (const juce::ParameterID& parameterID,
                           const juce::String& name,
                           juce::NormalisableRange<float> range,
                           float defaultValue,
                           const juce::String& label,
                           std::function<juce::String (float, int)> valueToText = nullptr,
                           std::function<float (const juce::String&)> textToValue = nullptr);
    ~OBAudioParameterFloat() override;

    juce::String getName (int maximumStringLength) const override;

    // Replaces the name the host sees; safe while a host thread reads it.
    // True when the name changed.
    bool setDisplayName (const juce::String& newName) { return displayName.set (newName); }
    juce::String getDisplayName() const               { return displayName.get(); }

    // Message thread: gives the parameter a linear range, writing it only
    // when it differs. A host converts values through the range on its own
    // threads at any time, and the framework's range cannot be swapped under
    // those reads: a load that keeps a parameter's range leaves it untouched.
    void setLinearRange (float start, float end, float interval);

    // The number a person types into a host's parameter editor, read as the
    // framework reads it, and also with the typographic minus (U+2212), "∞"
    // for "inf", and a decimal comma where the text has no point. A text
    // without a number, "nan" among them, reads as 0, never as NaN.
    static double readTypedNumber (const juce::String& text);

private:
    // The decimals a value's text has: those of the range's step, or enough
    // to show a hundredth of a continuous range.
    static int decimalPlacesFor (const juce::NormalisableRange<float>& range);
    static float readTypedValue (const juce::String& text);
    juce::String textOfValue (float value, int maximumLength) const;

    OBSharedText displayName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBAudioParameterFloat)
};
