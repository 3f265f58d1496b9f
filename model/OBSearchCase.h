#pragma once

#include <JuceHeader.h>

// Letter case of what people name things and type into a search box, folded
// by a fixed table for the letters of the Latin, Greek, Cyrillic and
// Armenian scripts and the full-width Latin letters, so that "ÉCHO" finds
// "écho" as "ECHO" finds "echo". The C library's case functions would do
// this only in some locales (none at all in the "C" locale a plug-in often
// runs in), and a Turkish locale folds "I" to a dotless i; the table is the
// same in every process. Letters without case (CJK, emoji) stay as they are.
namespace OBSearchCase
{
    juce::juce_wchar toLower (juce::juce_wchar c);
    juce::String toLower (const juce::String& text);

    // Whether `text` holds `part`, letter case folded as above.
    bool contains (const juce::String& text, const juce::String& part);
}
