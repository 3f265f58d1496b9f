/*
 * Finds openable files among command-line arguments, and either loads one through the file manager
 * or writes the arguments as a single line of text. Both uses recognise a file by its ending once
 * surrounding quotes are trimmed.
 */
#include "shell/OBCommandLine.h"
#include "model/OBAsciiCase.h"
#include "files/OBFileManager.h"

namespace
{
    juce::String trimQuotes (const juce::String& text)
    {
        return text.trimCharactersAtStart ("\"'").trimCharactersAtEnd ("\"'");
    }

    bool hasOpenableEnding (const juce::String& text)
    {
        for (auto* ending : { ".obbundle", ".obpreset", ".oblibrary", ".zip" })
            if (OBAsciiCase::endsWith (text, ending))
                return true;
        return false;
    }
}

juce::File OBCommandLine::findFile (const juce::String& argument, const juce::File& workingDirectory)
{
    const auto text = trimQuotes (argument);
    if (text.isEmpty() || ! hasOpenableEnding (text))
        return {};

    // An absolute path replaces the working directory here; a relative one is resolved against it.
    // A folder with a fitting ending also counts as existing.
    const auto file = workingDirectory.getChildFile (text);
    return file.exists() ? file : juce::File();
}

bool OBCommandLine::openFile (OBFileManager& fileManager, const juce::String& argument, const juce::File& workingDirectory)
{
    const auto file = findFile (argument, workingDirectory);
    if (file == juce::File())
        return false;
    return fileManager.openFile (juce::URL (file), false, false, OBLoadOrigin::commandLine).loaded;
}

bool OBCommandLine::openFirstFile (OBFileManager& fileManager, const juce::StringArray& arguments,
                                   const juce::File& workingDirectory)
{
    // An argument that names no file, or whose load fails, does not end the search; the first
    // successful load does.
    for (const auto& argument : arguments)
        if (openFile (fileManager, argument, workingDirectory))
            return true;
    return false;
}

juce::String OBCommandLine::makeHandOverText (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    juce::StringArray parts;
    for (const auto& argument : arguments)
    {
        auto part = argument;
        const auto text = trimQuotes (argument);
        // Resolved relative paths no longer depend on the working directory: My Song.obpreset in
        // /home becomes "/home/My Song.obpreset", quoted below for its space. Other arguments keep
        // their text.
        if (text.isNotEmpty() && hasOpenableEnding (text) && ! juce::File::isAbsolutePath (text))
            part = workingDirectory.getChildFile (text).getFullPathName();
        if (part.containsChar (' ') && ! part.isQuotedString())
            part = part.quoted ('"');
        parts.add (part);
    }
    return parts.joinIntoString (" ");
}
