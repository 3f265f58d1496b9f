/*
 * Scans text for its nesting before the framework's recursive parser may see it, and turns a count
 * of seconds into milliseconds that cannot overflow. Both parse calls pass through the same scan.
 */
#include "store/OBStoreJson.h"

#include <cmath>

bool OBStoreJson::nestsTooDeeply (const juce::String& text)
{
    // Brackets inside a string don't count, and an escaped quote doesn't end one: in ["\"["] the
    // depth stays at 1.
    int depth = 0;
    bool inString = false, escaped = false;
    // Read as the framework's parser reads: getAndAdvance never steps over
    // the terminating zero, where ++ would on a sequence cut short by the
    // end of a reply that is no valid UTF-8.
    for (auto p = text.getCharPointer();;)
    {
        const auto c = p.getAndAdvance();
        if (c == 0)
            break;
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            // 256 open levels pass; the 257th ends the scan at once.
            if (++depth > maximumDepth)
                return true;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return false;
}

juce::Result OBStoreJson::parse (const juce::String& text, juce::var& result)
{
    if (nestsTooDeeply (text))
    {
        result = juce::var();
        return juce::Result::fail ("The text is nested more than " + juce::String (maximumDepth) + " levels deep");
    }
    return juce::JSON::parse (text, result);
}

juce::var OBStoreJson::parse (const juce::String& text)
{
    juce::var result;
    return parse (text, result).wasOk() ? result : juce::var();
}

juce::int64 OBStoreJson::secondsToMilliseconds (const juce::var& seconds)
{
    const double value = seconds.isInt() || seconds.isInt64() ? (double) (juce::int64) seconds : (double) seconds;
    // Must come before the clamp, which a NaN would pass through.
    if (! std::isfinite (value))
        return 0;
    // Clamped before the cast, so the product is at most 1.0e13; 1.9 gives 1000.
    return (juce::int64) std::trunc (juce::jlimit (-maximumSeconds, maximumSeconds, value)) * 1000;
}
