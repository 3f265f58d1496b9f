#pragma once

#include <JuceHeader.h>

// Letter case of the file formats' own words (opcodes, attribute values,
// parameter and bus names, file extensions, HTTP header names), folded for
// the ASCII letters A to Z only. JUCE's case functions ask the C library,
// which follows the process's locale: a plug-in in a host that took a Turkish
// locale upper-cases "i" to a dotted capital I, and "fx_mix" no longer
// equals "FX_MIX". Searches fold the same way, as the library database's
// LIKE does.
namespace OBAsciiCase
{
    juce::String toLower (const juce::String& text);
    juce::String toUpper (const juce::String& text);

    // Like String::compareIgnoreCase in the C locale: < 0, 0 or > 0. Names
    // shown in order (folder listings) sort by this, the same in every locale.
    int compare (juce::StringRef a, juce::StringRef b);
    bool equal (juce::StringRef a, juce::StringRef b);
    bool startsWith (const juce::String& text, juce::StringRef start);
    bool endsWith (const juce::String& text, juce::StringRef end);

    bool contains (const juce::String& text, const juce::String& part);

    // As File::hasFileExtension: one extension or several separated by ";",
    // each with or without its dot ("mid", ".wav;aif;aiff").
    bool hasExtension (const juce::File& file, juce::StringRef extensions);
}
