#pragma once

#include <JuceHeader.h>

#include <functional>
#include <map>

// The files that the `path` attributes of copied elements (samples, or
// groups with their samples) named when they were copied. A relative path
// reads from the open preset's folders: pasted once another preset is open,
// it names another file of that name or none. A pasted copy then names the
// file it had, in full (once loaded, its sound writes it back relative to
// the preset it is in now).
//
// Message thread.
class OBCopiedSampleFiles
{
public:
    // A preset's path to the file it names now (none when it names none).
    using Resolver = std::function<juce::File (const juce::String&)>;

    // Notes the file each `path` of the elements and their children names.
    void remember (const juce::Array<juce::ValueTree>& elements, const Resolver& resolve);

    // In a detached copy of a remembered element, each `path` that now names
    // another file than when it was copied names that file in full.
    void keepIn (juce::ValueTree& copy, const Resolver& resolve) const;

private:
    void rememberTree (const juce::ValueTree& element, const Resolver& resolve);

    std::map<juce::String, juce::File> files;
};
