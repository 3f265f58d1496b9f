#include "files/OBFileNameCase.h"
#include "files/OBRegularFile.h"
#include "model/OBAsciiCase.h"
#include "model/OBPathHelpers.h"

#include <dirent.h>

namespace
{
    // The entries of the folder whose name equals the given one ignoring
    // letter case. Only names are read, so that a large folder costs one
    // listing and no look at each entry.
    void addEntriesNamed (const juce::File& folder, const juce::String& name, juce::Array<juce::File>& out)
    {
        auto* dir = ::opendir (folder.getFullPathName().toRawUTF8());
        if (dir == nullptr)
            return;

        while (const auto* entry = ::readdir (dir))
        {
            const auto entryName = juce::String::fromUTF8 (entry->d_name);
            if (entryName != "." && entryName != ".." && OBAsciiCase::equal (entryName, name))
                out.addIfNotAlreadyThere (getChildFileLiterally (folder, entryName));
        }
        ::closedir (dir);
    }
}

juce::File OBFileNameCase::findIgnoringCase (const juce::File& base, const juce::String& relativePath)
{
    if (base.getFullPathName().isEmpty() || relativePath.isEmpty() || juce::File::isAbsolutePath (relativePath))
        return {};

    auto parts = juce::StringArray::fromTokens (relativePath, "/", {});
    parts.removeEmptyStrings (false);
    if (parts.isEmpty())
        return {};

    // Every folder (then file) the path can lead to so far: more than one
    // when a folder name matches several folders ignoring case.
    juce::Array<juce::File> reached { base };
    for (int i = 0; i < parts.size(); ++i)
    {
        const auto& part = parts[i];
        const bool last = i == parts.size() - 1;
        juce::Array<juce::File> next;

        for (const auto& at : reached)
        {
            if (part == ".")
                next.addIfNotAlreadyThere (at);
            else if (part == "..")
                next.addIfNotAlreadyThere (at.getParentDirectory());
            else
                addEntriesNamed (at, part, next);
        }

        next.removeIf ([last] (const juce::File& f) { return last ? ! OBRegularFile::isReadable (f) : ! f.isDirectory(); });
        if (next.isEmpty())
            return {};
        reached = std::move (next);
    }

    return reached.size() == 1 ? reached.getFirst() : juce::File();
}
