#include "processor/OBAudioParameterFloat.h"

OBAudioParameterFloat::OBAudioParameterFloat (const juce::ParameterID& parameterID,
                                              const juce::String& name,
                                              juce::NormalisableRange<float> range,
                                              float defaultValue,
                                              const juce::String& label,
                                              std::function<juce::String (float, int)> valueToText,
                                              std::function<float (const juce::String&)> textToValue)
    : juce::AudioParameterFloat (parameterID, name, range, defaultValue,
                                 juce::AudioParameterFloatAttributes()
                                     .withLabel (label)
                                     .withStringFromValueFunction (std::move (valueToText))
                                     .withValueFromStringFunction (textToValue != nullptr ? std::move (textToValue)
                                                                                          : readTypedValue)),
      displayName (name)
{
}

OBAudioParameterFloat::~OBAudioParameterFloat() = default;

double OBAudioParameterFloat::readTypedNumber (const juce::String& typed)
{
    auto text = typed.trimStart();
    if (text.startsWithChar ((juce::juce_wchar) 0x2212))
        text = "-" + text.substring (1);
    text = text.replace (juce::String::charToString ((juce::juce_wchar) 0x221e), "inf");
    if (! text.containsChar ('.'))
        text = text.replaceFirstOccurrenceOf (",", ".");

    const auto number = text.getDoubleValue();
    return std::isnan (number) ? 0.0 : number;
}

// A host hands the value it reads straight on to the parameter: a NaN would
// reach the engine and the preset tree, and be saved with the session.
float OBAudioParameterFloat::readTypedValue (const juce::String& text)
{
    return (float) readTypedNumber (text);
}

juce::String OBAudioParameterFloat::getName (int maximumStringLength) const
{
    return getDisplayName().substring (0, juce::jmax (0, maximumStringLength));
}

void OBAudioParameterFloat::setLinearRange (float start, float end, float interval)
{
    const auto& r = range;
    if (r.start == start && r.end == end && r.interval == interval && r.skew == 1.0f && ! r.symmetricSkew)
        return;
    range = juce::NormalisableRange<float> (start, end, interval);
}
