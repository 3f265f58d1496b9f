/*
 * Keeps an import's lines up to a fixed limit and echoes them as they arrive. Member write() alone
 * applies that limit, and fail() passes through it too. The static write() forwards to a sink or,
 * without one, echoes directly, so nothing is kept or counted. Nothing here locks, so threads
 * sharing a sink must take turns.
 */
#include "files/OBImportDiagnostics.h"

#include <iostream>

void OBImportDiagnostics::echoLine (Stream stream, const juce::String& line)
{
    auto& out = stream == Stream::output ? std::cout : std::cerr;
    out << line.toStdString() << std::endl;
}

void OBImportDiagnostics::write (Stream stream, const juce::String& line)
{
    if (lines.size() >= maxLines)
    {
        // The increment stands left of && so that dropped lines are counted even with echo off;
        // the notice itself is not kept in lines.
        if (numSuppressed++ == 0 && echo)
            echoLine (Stream::error, "Further import messages are suppressed.");
        return;
    }

    lines.add ({ stream, line });
    if (echo)
        echoLine (stream, line);
}

void OBImportDiagnostics::write (OBImportDiagnostics* sink, Stream stream, const juce::String& line)
{
    if (sink != nullptr)
        sink->write (stream, line);
    else
        echoLine (stream, line);
}

void OBImportDiagnostics::fail (const juce::String& message)
{
    // Kept apart from the lines, so a failure after the limit still registers although its message
    // is suppressed.
    if (! failed)
    {
        failed = true;
        failureMessage = message;
    }
    writeError (message);
}

juce::String OBImportDiagnostics::getText (Stream stream) const
{
    juce::String text;
    for (const auto& line : lines)
        if (line.stream == stream)
            text << line.text << "\n";
    return text;
}

juce::String OBImportDiagnostics::printable (const juce::String& text)
{
    // Control characters (terminal escapes among them), the C1 block and the
    // invisible marks that reorder or hide text are shown as their code.
    auto isHidden = [] (juce::juce_wchar c)
    {
        return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0xad
            || (c >= 0x200b && c <= 0x200f) || (c >= 0x2028 && c <= 0x202e)
            || (c >= 0x2060 && c <= 0x2069) || c == 0xfeff;
    };

    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Tested before isHidden, which would match these three as well.
        if (c == '\r' || c == '\n' || c == '\t')
            out << ' ';
        else if (isHidden (c))
            out << (c < 0x100 ? "\\x" + juce::String::toHexString ((int) c).paddedLeft ('0', 2)
                              : "\\u" + juce::String::toHexString ((int) c).paddedLeft ('0', 4));
        else
            out << juce::String::charToString (c);
    }
    return out;
}

juce::String OBImportDiagnostics::shorten (const juce::String& text)
{
    constexpr int maxShown = 200;
    // Cut before escaping, so no code is split; 200 escape characters still grow to 800.
    const auto shown = text.length() > maxShown ? text.substring (0, maxShown) : text;
    return printable (shown) + (text.length() > maxShown ? "..." : "");
}
