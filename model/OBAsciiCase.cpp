#include "model/OBAsciiCase.h"

namespace
{
    juce::juce_wchar lower (juce::juce_wchar c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
    juce::juce_wchar upper (juce::juce_wchar c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

    template <typename Fold>
    juce::String mapped (const juce::String& text, Fold fold)
    {
        juce::String result;
        result.preallocateBytes (text.getNumBytesAsUTF8());
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            result += fold (p.getAndAdvance());
        return result;
    }
}

juce::String OBAsciiCase::toLower (const juce::String& text) { return mapped (text, lower); }
juce::String OBAsciiCase::toUpper (const juce::String& text) { return mapped (text, upper); }

int OBAsciiCase::compare (juce::StringRef a, juce::StringRef b)
{
    auto p = a.text;
    auto q = b.text;
    for (;;)
    {
        const auto c = lower (p.getAndAdvance());
        const auto d = lower (q.getAndAdvance());
        if (c != d)
            return c < d ? -1 : 1;
        if (c == 0)
            return 0;
    }
}

bool OBAsciiCase::equal (juce::StringRef a, juce::StringRef b) { return compare (a, b) == 0; }

bool OBAsciiCase::startsWith (const juce::String& text, juce::StringRef start)
{
    const auto length = start.length();
    return text.length() >= length && equal (text.substring (0, length), start);
}

bool OBAsciiCase::endsWith (const juce::String& text, juce::StringRef end)
{
    const auto length = end.length();
    return text.length() >= length && equal (text.substring (text.length() - length), end);
}

bool OBAsciiCase::contains (const juce::String& text, const juce::String& part)
{
    return toLower (text).contains (toLower (part));
}

bool OBAsciiCase::hasExtension (const juce::File& file, juce::StringRef extensions)
{
    const auto own = file.getFileExtension().trimCharactersAtStart (".");
    juce::StringArray list;
    list.addTokens (extensions, ";", "");
    for (const auto& e : list)
        if (equal (own, e.trim().trimCharactersAtStart (".")) && (own.isNotEmpty() || e.trim().isEmpty()))
            return true;
    return false;
}
