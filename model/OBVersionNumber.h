#pragma once

#include <JuceHeader.h>

// A program or library version: three signed integers read from dotted text.
// "1.13" reads as 1.13.0, "2" as 2.0.0, empty text as 0.0.0; parts after the
// third are ignored. Versions order lexicographically (major, minor, patch).
struct OBVersionNumber
{
    int major = 0;
    int minor = 0;
    int patch = 0;

    OBVersionNumber() = default;
    OBVersionNumber (int majorToUse, int minorToUse, int patchToUse) noexcept;
    explicit OBVersionNumber (const juce::String& text);

    // The three numbers joined by ".", e.g. "1.13.0".
    juce::String toString() const;

    // True for 0.0.0, the value of an absent or unreadable version.
    bool isZero() const noexcept { return major == 0 && minor == 0 && patch == 0; }

    bool operator== (const OBVersionNumber& other) const noexcept;
    bool operator!= (const OBVersionNumber& other) const noexcept;
    bool operator<  (const OBVersionNumber& other) const noexcept;
    bool operator>  (const OBVersionNumber& other) const noexcept;
    bool operator<= (const OBVersionNumber& other) const noexcept;
    bool operator>= (const OBVersionNumber& other) const noexcept;

    // The version of this program ("1.13.0").
    static OBVersionNumber getProgramVersion();
};
