#include "model/OBPresetFormat.h"
#include "model/OBIdentifiers.h"

#include <cstring>

const juce::Identifier OBPresetFormat::minVersion ("minVersion");

juce::String OBPresetFormat::getParseErrorMessage (const juce::String& fullPath)
{
    return "Unable to parse XML from Ombrellophone preset file: " + fullPath;
}

bool OBPresetFormat::isPresetRoot (const juce::XmlElement& element)
{
    return element.getTagName().equalsIgnoreCase (rootTagName);
}

namespace
{
    // True when the document's prolog declares a document type. Presets never
    // need one, and the framework's parser can loop forever expanding nested
    // entities declared there, so such documents are refused unread.
    bool declaresDocumentType (const juce::String& xmlText)
    {
        using Ascii = juce::CharPointer_ASCII;
        auto p = xmlText.getCharPointer();

        auto startsWith = [&p] (const char* prefix, bool ignoreCase)
        {
            const auto length = (int) std::strlen (prefix);
            return ignoreCase ? juce::CharacterFunctions::compareIgnoreCaseUpTo (p, Ascii (prefix), length) == 0
                              : juce::CharacterFunctions::compareUpTo (p, Ascii (prefix), length) == 0;
        };

        // Skips past the terminator; false when the text ends first.
        auto skipPast = [&p] (const char* terminator)
        {
            const int index = juce::CharacterFunctions::indexOf (p, Ascii (terminator));
            if (index < 0)
                return false;
            p += index + (int) std::strlen (terminator);
            return true;
        };

        for (;;)
        {
            p = p.findEndOfWhitespace();

            if (startsWith ("<?", false))
            {
                if (! skipPast ("?>"))
                    return false;
            }
            else if (startsWith ("<!--", false))
            {
                if (! skipPast ("-->"))
                    return false;
            }
            else
            {
                return startsWith ("<!DOCTYPE", true);
            }
        }
    }
}

OBPresetFormat::ReadResult OBPresetFormat::readPresetText (const juce::String& xmlText, const juce::String& sourcePath)
{
    if (declaresDocumentType (xmlText))
        return { {}, getParseErrorMessage (sourcePath) };

    juce::XmlDocument document (xmlText);
    const auto xml = document.getDocumentElement();

    // The parser accepts a document cut off inside its first tag; a complete
    // document always ends with the ">" of its root (or of a comment after it).
    const bool complete = document.getLastParseError().isEmpty() && xmlText.trimEnd().endsWithChar ('>');

    if (xml == nullptr || ! complete || ! isPresetRoot (*xml))
        return { {}, getParseErrorMessage (sourcePath) };

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return { {}, getParseErrorMessage (sourcePath) };

    return { tree, {} };
}

OBPresetFormat::ReadResult OBPresetFormat::readPresetFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return { {}, getParseErrorMessage (file.getFullPathName()) };

    return readPresetText (file.loadFileAsString(), file.getFullPathName());
}

std::unique_ptr<juce::XmlElement> OBPresetFormat::createPresetXml (const juce::ValueTree& tree)
{
    auto xml = tree.createXml();
    if (xml != nullptr)
        stripRunTimeAttributes (*xml);
    return xml;
}

void OBPresetFormat::stripRunTimeAttributes (juce::XmlElement& element, int depthBudget)
{
    juce::StringArray runTimeNames;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (element.getAttributeName (i).startsWithChar ('_'))
            runTimeNames.add (element.getAttributeName (i));

    for (const auto& name : runTimeNames)
        element.removeAttribute (name);

    if (depthBudget > 0)
        for (auto* child : element.getChildIterator())
            stripRunTimeAttributes (*child, depthBudget - 1);
}

bool OBPresetFormat::needsNewerProgram (const juce::String& minVersion)
{
    return needsNewerProgram (minVersion, OBVersionNumber::getProgramVersion());
}

bool OBPresetFormat::needsNewerProgram (const juce::String& minVersion, const OBVersionNumber& programVersion)
{
    return OBVersionNumber (minVersion) > programVersion;
}

const juce::Array<juce::Identifier>& OBPresetFormat::getRootChildTypes()
{
    namespace id = OBIdentifiers;
    static const juce::Array<juce::Identifier> types { id::ui, id::effects, id::groups, id::tags,
                                                       id::buses, id::midi, id::modulators, id::noteSequences };
    return types;
}

void OBPresetFormat::addMissingChildren (juce::ValueTree& root)
{
    namespace id = OBIdentifiers;

    for (const auto& type : getRootChildTypes())
        if (! root.getChildWithName (type).isValid())
            root.appendChild (juce::ValueTree (type), nullptr);

    auto addEffects = [] (juce::ValueTree parent, const juce::Identifier& childType)
    {
        for (auto child : parent)
            if (child.hasType (childType) && ! child.getChildWithName (id::effects).isValid())
                child.appendChild (juce::ValueTree (id::effects), nullptr);
    };

    addEffects (root.getChildWithName (id::groups), id::group);
    addEffects (root.getChildWithName (id::buses), id::bus);
}
