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
                                     .withValueFromStringFunction (std::move (textToValue))),
      displayName (name)
{
}

OBAudioParameterFloat::~OBAudioParameterFloat() = default;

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
