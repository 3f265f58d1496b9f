#include "processor/OBAudioParameterFloat.h"

#include "model/OBValueHelpers.h"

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
                                     .withStringFromValueFunction (valueToText != nullptr ? std::move (valueToText)
                                                                    : [this] (float v, int n) { return textOfValue (v, n); })
                                     .withValueFromStringFunction (textToValue != nullptr ? std::move (textToValue)
                                                                                          : readTypedValue)),
      displayName (name)
{
}

OBAudioParameterFloat::~OBAudioParameterFloat() = default;

double OBAudioParameterFloat::readTypedNumber (const juce::String& typed)
{
    const auto text = typedNumberText (typed).replace (juce::String::charToString ((juce::juce_wchar) 0x221e), "inf");

    const auto number = text.getDoubleValue();
    return std::isnan (number) ? 0.0 : number;
}

// A host hands the value it reads straight on to the parameter: a NaN would
// reach the engine and the preset tree, and be saved with the session.
float OBAudioParameterFloat::readTypedValue (const juce::String& text)
{
    return (float) readTypedNumber (text);
}

// The decimals follow the range the parameter has now: the generic
// parameters are built from 0 to 1 in steps of 0.01 and take a control's
// range later, and the decimals of that first range showed a knob from 0 to
// 0.02 as "0.01" over half its travel, and a whole-number one as "3.00". A
// stepped range has the decimals of its step, as the framework gives a
// parameter built with it; a continuous one shows a hundredth of its span, as
// the first range did.
int OBAudioParameterFloat::decimalPlacesFor (const juce::NormalisableRange<float>& r)
{
    constexpr int mostDecimals = 15;
    if (r.interval == 0.0f)
    {
        const auto hundredth = ((double) r.end - (double) r.start) / 100.0;
        if (! (hundredth > 0.0) || ! std::isfinite (hundredth))
            return 2;
        // (A span held as a float lies a little off its decimal value.)
        return juce::jlimit (2, mostDecimals, (int) std::ceil (-std::log10 (hundredth) - 1.0e-4));
    }

    if (r.interval == std::floor (r.interval))
        return 0;

    int decimals = 7;
    for (auto v = std::abs (juce::roundToInt (r.interval * std::pow (10.0, decimals))); v % 10 == 0 && decimals > 0; v /= 10)
        --decimals;
    return decimals;
}

juce::String OBAudioParameterFloat::textOfValue (float value, int maximumLength) const
{
    const juce::String text (value, decimalPlacesFor (range));
    return maximumLength > 0 ? text.substring (0, maximumLength) : text;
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
