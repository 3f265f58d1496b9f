#pragma once

#include <JuceHeader.h>

// A folder's content as indented lines, sorted by name at each level:
// "name/" for folders (their content below, two spaces further in),
// "name  (N bytes)" for files and "name -> target" for links, which are
// never followed. For the developer tools that show what an installation
// wrote.
namespace OBFolderTree
{
    inline void describe (const juce::File& folder, const juce::String& indent, juce::StringArray& lines)
    {
        auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
        children.sort();
        for (const auto& child : children)
        {
            if (child.isSymbolicLink())
                lines.add (indent + child.getFileName() + " -> " + child.getNativeLinkedTarget());
            else if (child.isDirectory())
            {
                lines.add (indent + child.getFileName() + "/");
                describe (child, indent + "  ", lines);
            }
            else
                lines.add (indent + child.getFileName() + "  (" + juce::String (child.getSize()) + " bytes)");
        }
    }

    inline juce::StringArray describe (const juce::File& folder, const juce::String& indent = "  ")
    {
        juce::StringArray lines;
        describe (folder, indent, lines);
        return lines;
    }
}
