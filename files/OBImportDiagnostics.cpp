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

juce::String OBImportDiagnostics::shorten (const juce::String& text)
{
    constexpr int maxShown = 200;
    const auto oneLine = text.replaceCharacters ("\r\n", "  ");
    return oneLine.length() > maxShown ? oneLine.substring (0, maxShown) + "..." : oneLine;
}
