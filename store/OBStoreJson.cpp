#include "store/OBStoreJson.h"

bool OBStoreJson::nestsTooDeeply (const juce::String& text)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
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
