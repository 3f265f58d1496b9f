#pragma once

#include <JuceHeader.h>
#include <functional>
#include <string_view>

// Hashes a path (or any text) by its UTF-8 bytes, for the unordered maps and
// sets that look up many thousand paths: the string's own hash decodes it
// character by character, which over long paths is most of the look-up.
struct OBPathHash
{
    size_t operator() (const juce::String& path) const noexcept
    {
        return std::hash<std::string_view>() (std::string_view (path.toRawUTF8()));
    }
};
