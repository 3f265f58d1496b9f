/*
 * Folds, compares and searches text by ASCII case alone. Ordering and equality walk both strings
 * by character, folded to capitals; the prefix and suffix tests compare UTF-8 bytes folded to
 * small letters; substring search works on lowered copies. The extension test runs the listed
 * entries through the equality test until one matches.
 */
#include "model/OBAsciiCase.h"

#include <cstring>

namespace
{
    juce::juce_wchar lower (juce::juce_wchar c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
    juce::juce_wchar upper (juce::juce_wchar c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

    template <typename Fold>
    juce::String mapped (const juce::String& text, Fold fold)
    {
        juce::String result;
        // The fold keeps each character's byte length, so the source's size is room enough.
        result.preallocateBytes (text.getNumBytesAsUTF8());
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            result += fold (p.getAndAdvance());
        return result;
    }
}

juce::String OBAsciiCase::toLower (const juce::String& text) { return mapped (text, lower); }
juce::String OBAsciiCase::toUpper (const juce::String& text) { return mapped (text, upper); }

// Folded to capitals, as the framework's compareIgnoreCase does: names sort
// as they do in the C locale ("_" after the letters).
int OBAsciiCase::compare (juce::StringRef a, juce::StringRef b)
{
    auto p = a.text;
    auto q = b.text;
    for (;;)
    {
        // The shorter string's zero ends the walk: "pad" against "PADS" meets 0 against S and
        // gives -1.
        const auto c = upper (p.getAndAdvance());
        const auto d = upper (q.getAndAdvance());
        if (c != d)
            return c < d ? -1 : 1;
        if (c == 0)
            return 0;
    }
}

bool OBAsciiCase::equal (juce::StringRef a, juce::StringRef b) { return compare (a, b) == 0; }

// On the bytes, so that a name holding bytes that are not UTF-8 (which the
// framework's strings read as longer characters) still shows its ending.
namespace
{
    // Bytes from 128 up lie outside the letter ranges and must match exactly. Both sides must hold
    // at least length bytes, which the callers check.
    bool sameBytes (const char* a, const char* b, size_t length)
    {
        for (size_t i = 0; i < length; ++i)
            if (lower ((juce::uint8) a[i]) != lower ((juce::uint8) b[i]))
                return false;
        return true;
    }
}

bool OBAsciiCase::startsWith (const juce::String& text, juce::StringRef start)
{
    const auto length = std::strlen (start.text.getAddress());
    return text.getNumBytesAsUTF8() >= length && sameBytes (text.toRawUTF8(), start.text.getAddress(), length);
}

bool OBAsciiCase::endsWith (const juce::String& text, juce::StringRef end)
{
    const auto length = std::strlen (end.text.getAddress());
    const auto size = text.getNumBytesAsUTF8();
    // The size test comes first so that size - length can't wrap: "Kick.WAV" has 8 bytes and
    // ".wav" 4, so the comparison starts at byte 4.
    return size >= length && sameBytes (text.toRawUTF8() + (size - length), end.text.getAddress(), length);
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
    // For "Loop.AIF" and ".wav;aif" the second entry matches. A file without an extension matches
    // only a blank entry, not a lone dot.
    for (const auto& e : list)
        if (equal (own, e.trim().trimCharactersAtStart (".")) && (own.isNotEmpty() || e.trim().isEmpty()))
            return true;
    return false;
}
