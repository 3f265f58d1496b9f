/*
 * Carries sample files across a copy and a later paste by mapping each path text to the file it
 * resolved to at copy time. The copy side fills the map by walking the elements and their
 * children, and the paste side walks the same way and rewrites the paths that now resolve
 * differently.
 */
#include "sample_editor/OBCopiedSampleFiles.h"

#include "model/OBIdentifiers.h"

namespace id = OBIdentifiers;

void OBCopiedSampleFiles::remember (const juce::Array<juce::ValueTree>& elements, const Resolver& resolve)
{
    files.clear();
    if (resolve == nullptr)
        return;

    for (const auto& element : elements)
        rememberTree (element, resolve);
}

void OBCopiedSampleFiles::rememberTree (const juce::ValueTree& element, const Resolver& resolve)
{
    if (element.hasProperty (id::path))
    {
        const auto path = element[id::path].toString();
        // Once a path text has a file, repeats skip the resolver.
        if (files.find (path) == files.end())
            if (const auto file = resolve (path); file != juce::File())
                files.emplace (path, file);
    }

    for (const auto& child : element)
        rememberTree (child, resolve);
}

void OBCopiedSampleFiles::keepIn (juce::ValueTree& copy, const Resolver& resolve) const
{
    if (files.empty() || resolve == nullptr)
        return;

    if (copy.hasProperty (id::path))
    {
        // A path edited since the copy names what it names now.
        const auto path = copy[id::path].toString();
        // No undo manager: the copy is still detached, so its later insertion is the undoable
        // step.
        if (const auto found = files.find (path); found != files.end() && resolve (path) != found->second)
            copy.setProperty (id::path, found->second.getFullPathName(), nullptr);
    }

    for (auto child : copy)
        keepIn (child, resolve);
}
