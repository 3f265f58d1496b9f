/*
 * Reads dotted text into three integers and compares versions by them. Equality and less-than do
 * the real comparing, and the other operators are derived from these two, so a change to the
 * ordering belongs in operator< alone.
 */
#include "model/OBVersionNumber.h"
#include "model/OBValueHelpers.h"
#include "processor/OBProcessorConfig.h"

#include <tuple>

OBVersionNumber::OBVersionNumber (int majorToUse, int minorToUse, int patchToUse) noexcept
    : major { majorToUse }, minor { minorToUse }, patch { patchToUse }
{
}

OBVersionNumber::OBVersionNumber (const juce::String& text)
{
    juce::StringArray parts;
    // Empty parts are kept and read as 0, so "1..3" is 1.0.3. Text after a part's digits is
    // dropped, while a letter in front makes the part 0: "v2.1" is 0.1.0.
    parts.addTokens (text, ".", {});

    int* fields[] = { &major, &minor, &patch };
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        *fields[i] = parseLeadingInteger (parts[i]);
}

juce::String OBVersionNumber::toString() const
{
    return juce::String (major) + "." + juce::String (minor) + "." + juce::String (patch);
}

bool OBVersionNumber::operator== (const OBVersionNumber& o) const noexcept
{
    return major == o.major && minor == o.minor && patch == o.patch;
}

bool OBVersionNumber::operator!= (const OBVersionNumber& o) const noexcept { return ! operator== (o); }

bool OBVersionNumber::operator< (const OBVersionNumber& o) const noexcept
{
    // Compared as numbers, not text, so 1.9.0 comes before 1.13.0.
    return std::tie (major, minor, patch) < std::tie (o.major, o.minor, o.patch);
}

bool OBVersionNumber::operator>  (const OBVersionNumber& o) const noexcept { return o < *this; }
bool OBVersionNumber::operator<= (const OBVersionNumber& o) const noexcept { return ! (o < *this); }
bool OBVersionNumber::operator>= (const OBVersionNumber& o) const noexcept { return ! (*this < o); }

OBVersionNumber OBVersionNumber::getProgramVersion()
{
    return OBVersionNumber (juce::String (OBProcessorConfig::productVersion));
}
