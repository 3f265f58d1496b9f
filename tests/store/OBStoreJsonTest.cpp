#include <gtest/gtest.h>
#include <JuceHeader.h>

#include "store/OBStoreJson.h"

#include <cstring>

namespace
{
    juce::String nested (int levels, const juce::String& inside = {})
    {
        return juce::String::repeatedString ("[", levels) + inside + juce::String::repeatedString ("]", levels);
    }
}

// Text nested past the limit is no JSON, and is told apart without the
// parser's recursion (a million levels ran the thread out of stack); brackets
// inside strings do not count.
TEST (OBStoreJson, DeepNestingIsRefusedBeforeParsing)
{
    struct Case { const char* name; juce::String text; bool parses; };
    const Case cases[] = {
        { "at the limit",          nested (OBStoreJson::maximumDepth), true },
        { "one level beyond",      nested (OBStoreJson::maximumDepth + 1), false },
        { "a million levels",      nested (1000000), false },
        { "objects count too",     juce::String::repeatedString ("{\"a\":", 300) + "1" + juce::String::repeatedString ("}", 300), false },
        { "brackets in a string",  "[\"" + juce::String::repeatedString ("[", 1000) + "\"]", true },
        { "an escaped quote",      "[\"\\\"" + juce::String::repeatedString ("{", 1000) + "\"]", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::var result;
        EXPECT_EQ (OBStoreJson::parse (c.text, result).wasOk(), c.parses);
        EXPECT_EQ (OBStoreJson::parse (c.text).isArray(), c.parses && c.text.startsWithChar ('['));
    }

    // A reply that is no valid UTF-8, its last sequence cut short by the end
    // (the nesting count read past the end of the text; AddressSanitizer
    // tells).
    for (const char* bytes : { "{\"a\":36\xe4", "[[\xf0", "\"\xe4" })
    {
        const auto text = juce::String::fromUTF8 (bytes, (int) std::strlen (bytes));
        EXPECT_FALSE (OBStoreJson::nestsTooDeeply (text));
        juce::var result;
        OBStoreJson::parse (text, result);
    }
}

// Lifetimes and release dates of any size a reply can hold come out held in
// range: the parser wraps integers past 64 bits, and a double past the
// integer range made the conversion undefined.
TEST (OBStoreJson, SecondsOfAnySizeBecomeMillisecondsInRange)
{
    const auto limit = (juce::int64) OBStoreJson::maximumSeconds * 1000;
    const struct { const char* json; juce::int64 expected; } rows[] = {
        { R"({"s":3600})", 3600000 },
        { R"({"s":-5})", -5000 },
        { R"({"s":1700000000})", (juce::int64) 1700000000 * 1000 },
        { R"({"s":"42"})", 42000 },
        { R"({"s":1e300})", limit },
        { R"({"s":-1e300})", -limit },
        { R"({"s":9223372036854775807})", limit },
        { R"({"s":null})", 0 },
        { R"({"s":[1]})", 0 },
    };
    for (const auto& row : rows)
    {
        const auto parsed = OBStoreJson::parse (row.json);
        EXPECT_EQ (OBStoreJson::secondsToMilliseconds (parsed.getProperty ("s", {})), row.expected) << row.json;
    }

    // The wrapped numbers the fuzzer found stay within the limit.
    for (const char* json : { R"({"s":11111111111111111111111111111111111111111111111113600})",
                              R"({"s":-99999999999999999999999999})" })
    {
        const auto ms = OBStoreJson::secondsToMilliseconds (OBStoreJson::parse (json).getProperty ("s", {}));
        EXPECT_LE (std::abs (ms), limit) << json;
    }
}
