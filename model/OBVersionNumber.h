#pragma once

#include <JuceHeader.h>
#include <tuple>

// A dotted version number "major.minor.patch"; 0.0.0 means no version.
// Missing parts read as 0, parts after the third are ignored, and a part
// that is not a number reads as its leading digits (0 when there are none).
struct OBVersionNumber
{
    int major = 0;
    int minor = 0;
    int patch = 0;

    OBVersionNumber() = default;
    OBVersionNumber (int ma, int mi, int pa) : major (ma), minor (mi), patch (pa) {}
    explicit OBVersionNumber (const juce::String& text) { fromString (text); }

    void fromString (const juce::String& text)
    {
        major = minor = patch = 0;
        auto parts = juce::StringArray::fromTokens (text, ".", {});
        if (parts.size() > 0 && text.isNotEmpty()) major = parts[0].getIntValue();
        if (parts.size() > 1) minor = parts[1].getIntValue();
        if (parts.size() > 2) patch = parts[2].getIntValue();
    }

    juce::String toString() const
    {
        return juce::String (major) + "." + juce::String (minor) + "." + juce::String (patch);
    }

    bool isZero() const { return major == 0 && minor == 0 && patch == 0; }

    bool operator== (const OBVersionNumber& o) const { return std::tie (major, minor, patch) == std::tie (o.major, o.minor, o.patch); }
    bool operator!= (const OBVersionNumber& o) const { return ! operator== (o); }
    bool operator<  (const OBVersionNumber& o) const { return std::tie (major, minor, patch) < std::tie (o.major, o.minor, o.patch); }
};
