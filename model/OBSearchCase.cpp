/*
 * Folds letter case one character at a time by testing fixed code ranges. Where small letters lie
 * at a constant distance from their capitals that distance is added, where the two alternate pair
 * picks by parity, and single exceptions are mapped one by one. The text version applies this to
 * each character, and the search folds both of its arguments the same way.
 */
#include "model/OBSearchCase.h"

namespace
{
    bool in (juce::juce_wchar c, juce::juce_wchar first, juce::juce_wchar last) { return c >= first && c <= last; }

    // In a range where capital and small letters alternate, the capital is
    // the one of the range's first letter's parity.
    juce::juce_wchar pair (juce::juce_wchar c, juce::juce_wchar first) { return ((c - first) % 2 == 0) ? c + 1 : c; }
}

juce::juce_wchar OBSearchCase::toLower (juce::juce_wchar c)
{
    if (c < 0x80)
        return in (c, 'A', 'Z') ? c + ('a' - 'A') : c;

    // Latin-1, Latin Extended-A and -B
    if (in (c, 0xc0, 0xde))           return c == 0xd7 ? c : c + 0x20;
    // Has to come before the 0x100 range, where pair would turn 0x130 into 0x131, the dotless i.
    if (c == 0x130)                   return 'i';
    if (c == 0x178)                   return 0xff;
    if (in (c, 0x100, 0x137))         return pair (c, 0x100);
    // Capitals are odd in this range, so it has its own start: 0x139 becomes 0x13a, and 0x13a
    // stays.
    if (in (c, 0x139, 0x148))         return pair (c, 0x139);
    if (in (c, 0x14a, 0x177))         return pair (c, 0x14a);
    if (in (c, 0x179, 0x17e))         return pair (c, 0x179);
    if (in (c, 0x1cd, 0x1dc))         return pair (c, 0x1cd);
    if (in (c, 0x1de, 0x1ef))         return pair (c, 0x1de);
    if (in (c, 0x1f8, 0x21f))         return pair (c, 0x1f8);
    if (in (c, 0x222, 0x233))         return pair (c, 0x222);

    // Greek; a final sigma is a sigma
    if (c == 0x386)                   return 0x3ac;
    if (in (c, 0x388, 0x38a))         return c + 37;
    if (c == 0x38c)                   return 0x3cc;
    if (in (c, 0x38e, 0x38f))         return c + 63;
    // 0x3a2 is an unassigned gap among the capitals.
    if (in (c, 0x391, 0x3ab))         return c == 0x3a2 ? c : c + 0x20;
    if (c == 0x3c2)                   return 0x3c3;

    // Cyrillic
    if (in (c, 0x400, 0x40f))         return c + 0x50;
    if (in (c, 0x410, 0x42f))         return c + 0x20;
    if (in (c, 0x460, 0x481))         return pair (c, 0x460);
    if (in (c, 0x48a, 0x4bf))         return pair (c, 0x48a);
    // This capital's small letter lies after the alternating run, which therefore starts at 0x4c1
    // and ends at 0x4ce.
    if (c == 0x4c0)                   return 0x4cf;
    if (in (c, 0x4c1, 0x4ce))         return pair (c, 0x4c1);
    if (in (c, 0x4d0, 0x52f))         return pair (c, 0x4d0);

    // Armenian
    if (in (c, 0x531, 0x556))         return c + 0x30;

    // Latin Extended Additional (Vietnamese among others); the capital sharp s
    if (in (c, 0x1e00, 0x1e95))       return pair (c, 0x1e00);
    if (c == 0x1e9e)                  return 0xdf;
    if (in (c, 0x1ea0, 0x1eff))       return pair (c, 0x1ea0);

    // Full-width Latin
    if (in (c, 0xff21, 0xff3a))       return c + 0x20;

    return c;
}

juce::String OBSearchCase::toLower (const juce::String& text)
{
    juce::String result;
    // A size hint only: folding can change the byte count, as 0x130 takes two bytes and "i" one.
    result.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        result += toLower (p.getAndAdvance());
    return result;
}

bool OBSearchCase::contains (const juce::String& text, const juce::String& part)
{
    return toLower (text).contains (toLower (part));
}
