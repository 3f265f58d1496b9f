#pragma once

#include <JuceHeader.h>

// Text from the store service, its site or a file of the store client read as
// JSON. The framework's parser descends once for every level of nesting, so a
// reply of a million "[" would run the calling thread out of stack: text
// nested deeper than maximumDepth is refused as not JSON at all. Any thread.
struct OBStoreJson
{
    static constexpr int maximumDepth = 256;

    // The parsed value, or a void var for text that is no JSON.
    static juce::var parse (const juce::String& text);
    static juce::Result parse (const juce::String& text, juce::var& result);

    // Whether the text's arrays and objects (outside strings) nest deeper than maximumDepth.
    static bool nestsTooDeeply (const juce::String& text);

    // A count of whole seconds in a reply (a token's lifetime, a release
    // date) in milliseconds. A number too large for an integer arrives
    // wrapped or as a double; it is held within +-maximumSeconds (some
    // 300 years) so that no reply can overflow what is worked out from it.
    static constexpr double maximumSeconds = 1.0e10;
    static juce::int64 secondsToMilliseconds (const juce::var& seconds);
};
