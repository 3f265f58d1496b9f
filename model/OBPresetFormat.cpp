#include "model/OBPresetFormat.h"
#include "files/OBRegularFile.h"
#include "model/OBIdentifiers.h"

#include <algorithm>
#include <set>
#include <cctype>
#include <string_view>

const juce::Identifier OBPresetFormat::minVersion ("minVersion");

juce::String OBPresetFormat::getParseErrorMessage (const juce::String& fullPath)
{
    return "Unable to parse XML from Ombrellophone preset file: " + fullPath;
}

bool OBPresetFormat::isPresetRoot (const juce::XmlElement& element)
{
    return element.getTagName().equalsIgnoreCase (rootTagName);
}

bool OBPresetFormat::holdsCommentsOrText (const juce::String& xmlText, const juce::XmlElement& document)
{
    if (xmlText.contains ("<!--"))
        return true;

    for (auto* child : document.getChildIterator())
        if (child->isTextElement() ? child->getText().containsNonWhitespaceChars() : holdsCommentsOrText ({}, *child))
            return true;
    return false;
}

juce::String OBPresetFormat::keepFirstOfRepeatedAttributes (juce::XmlElement& document)
{
    juce::String found;
    std::set<juce::String> names;
    for (int i = 0; i < document.getNumAttributes(); ++i)
        if (! names.insert (document.getAttributeName (i)).second && found.isEmpty())
            found = "<" + document.getTagName() + "> holds " + document.getAttributeName (i) + " twice";

    if (found.isNotEmpty())
    {
        juce::StringArray keys, values;
        for (int i = 0; i < document.getNumAttributes(); ++i)
            if (! keys.contains (document.getAttributeName (i)))
            {
                keys.add (document.getAttributeName (i));
                values.add (document.getAttributeValue (i));
            }
        document.removeAllAttributes();
        for (int i = 0; i < keys.size(); ++i)
            document.setAttribute (keys[i], values[i]);
    }

    for (auto* child : document.getChildIterator())
    {
        const auto inChild = keepFirstOfRepeatedAttributes (*child);
        if (found.isEmpty())
            found = inChild;
    }
    return found;
}

namespace
{
    // "line N: " + what, N counted from 1 up to the byte at pos.
    juce::String atLine (std::string_view text, size_t pos, const juce::String& what)
    {
        const auto line = 1 + std::count (text.begin(), text.begin() + (std::ptrdiff_t) juce::jmin (pos, text.size()), '\n');
        return "line " + juce::String ((juce::int64) line) + ": " + what;
    }

    // Whether the parser would misread the tags of the body:
    // - elements nested deeper than the limit. Every element the parser meets
    //   costs it (and each walk of the tree after it) stack, so a small file
    //   of nested tags would overflow the stack;
    // - an attribute value without quotes (volume=1). The parser ends the
    //   element there without a word and reads the rest of its tag as text,
    //   so its children and everything after them land under other elements;
    // - a closing tag without its ">": the parser takes in the next tag up
    //   to its ">", so that element is lost and its children move up;
    // - markup after the root element has ended (an extra closing tag closed
    //   it early, or a second root): the parser stops at the root's end, so
    //   the rest would be lost.
    // Comments, CDATA sections, declarations and quoted attribute values are
    // stepped over. Gives what it found (empty when nothing), with its line.
    juce::String findMisreadTag (std::string_view text, size_t pos, int limit)
    {
        int depth = 0;
        bool rootEnded = false;
        auto skipPast = [&] (std::string_view terminator)
        {
            const auto found = text.find (terminator, pos);
            pos = found == std::string_view::npos ? text.size() : found + terminator.size();
        };

        while ((pos = text.find ('<', pos)) != std::string_view::npos)
        {
            if (text.compare (pos, 4, "<!--") == 0)
                skipPast ("-->");
            else if (rootEnded)
                return atLine (text, pos, "markup after the end of the root element");
            else if (text.compare (pos, 9, "<![CDATA[") == 0)
                skipPast ("]]>");
            else if (text.compare (pos, 2, "<?") == 0)
                skipPast ("?>");
            else if (text.compare (pos, 2, "<!") == 0)
                skipPast (">");
            else if (text.compare (pos, 2, "</") == 0)
            {
                const auto end = text.find ('>', pos);
                if (end == std::string_view::npos || text.find ('<', pos + 2) < end)
                    return atLine (text, pos, "a closing tag without its \">\"");
                pos = end + 1;
                if (depth > 0 && --depth == 0)
                    rootEnded = true;
            }
            else
            {
                // An opening tag: up to its ">", quotes kept whole; after an
                // "=" the value's quote must come first.
                char quote = 0, last = 0;
                bool awaitingValue = false;
                for (++pos; pos < text.size(); ++pos)
                {
                    const char c = text[pos];
                    const bool blank = juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (juce::uint8) c);
                    if (quote != 0)
                    {
                        if (c == quote)
                            quote = 0;
                    }
                    else if (awaitingValue && ! blank)
                    {
                        if (c != '"' && c != '\'')
                            return atLine (text, pos, "an attribute value without quotes");
                        quote = c;
                        awaitingValue = false;
                    }
                    else if (c == '"' || c == '\'')
                        quote = c;
                    else if (c == '=')
                        awaitingValue = true;
                    else if (c == '>')
                        break;
                    if (! blank)
                        last = c;
                }
                ++pos;
                if (last != '/' && ++depth > limit)
                    return atLine (text, pos - 1, "elements nested more than " + juce::String (limit) + " deep");
                if (last == '/' && depth == 0)
                    rootEnded = true;
            }
        }
        return {};
    }

    // An "&" that begins neither a name nor a character reference closed by
    // ";" (Bass & Drums). The parser takes everything up to the next ";" in
    // the document for the entity's name, closing quotes and tags included,
    // so the attributes and elements in between would be lost. Comments and
    // CDATA sections are stepped over. Gives what it found (empty when
    // nothing), with its line.
    juce::String findBareAmpersand (std::string_view text, size_t pos)
    {
        auto isNameChar = [] (char c)
        {
            return std::isalnum ((unsigned char) c) || c == '#' || c == '_' || c == '-' || c == '.' || c == ':'
                || (unsigned char) c >= 0x80;
        };

        while ((pos = text.find_first_of ("&<", pos)) != std::string_view::npos)
        {
            auto skipPast = [&] (std::string_view terminator)
            {
                const auto found = text.find (terminator, pos);
                pos = found == std::string_view::npos ? text.size() : found + terminator.size();
            };

            if (text.compare (pos, 4, "<!--") == 0)
                skipPast ("-->");
            else if (text.compare (pos, 9, "<![CDATA[") == 0)
                skipPast ("]]>");
            else if (text[pos] == '<')
                ++pos;
            else
            {
                auto end = pos + 1;
                while (end < text.size() && isNameChar (text[end]))
                    ++end;
                if (end == pos + 1 || end >= text.size() || text[end] != ';')
                    return atLine (text, pos, "an \"&\" that begins no entity (the character itself is written \"&amp;\")");
                pos = end + 1;
            }
        }
        return {};
    }

    // Markup that presets never use and that the framework's parser cannot
    // take safely, so documents holding it are refused unread:
    // - a document type declaration in the prolog (nested entities declared
    //   there make the parser loop forever);
    // - a processing instruction ("<?...?>") after the prolog (one followed
    //   by text makes the parser loop forever). A "<?" in an attribute value
    //   is not well-formed either, and one in a comment is refused as well;
    // - an "&" that begins no entity (see findBareAmpersand);
    // - elements nested deeper than OBPresetFormat::maximumDepth, or tags
    //   the parser misreads without a word (see findMisreadTag).
    // Gives what it found (empty when nothing), with its line.
    juce::String findUnsafeMarkup (const juce::String& xmlText)
    {
        const std::string_view text (xmlText.toRawUTF8());
        size_t pos = 0;

        auto startsWith = [&] (std::string_view prefix) { return text.compare (pos, prefix.size(), prefix) == 0; };

        // Moves past the terminator; false when the text ends first.
        auto skipPast = [&] (std::string_view terminator)
        {
            const auto found = text.find (terminator, pos);
            if (found == std::string_view::npos)
                return false;
            pos = found + terminator.size();
            return true;
        };

        // The prolog: blanks, the declaration, processing instructions and comments.
        for (;;)
        {
            while (pos < text.size() && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (juce::uint8) text[pos]))
                ++pos;

            if (startsWith ("<?"))
            {
                if (! skipPast ("?>"))
                    return {};
            }
            else if (startsWith ("<!--"))
            {
                if (! skipPast ("-->"))
                    return {};
            }
            else
            {
                break;
            }
        }

        constexpr std::string_view doctype ("<!doctype");
        if (text.size() - pos >= doctype.size()
             && std::equal (doctype.begin(), doctype.end(), text.begin() + (std::ptrdiff_t) pos,
                            [] (char a, char b) { return a == (char) std::tolower ((unsigned char) b); }))
            return atLine (text, pos, "a document type declaration");

        // The body: the parser skips a processing instruction wherever it skips
        // blanks, also where a broken tag made it stop early, so any "<?" after
        // the prolog is refused.
        const auto instruction = text.find ("<?", pos);
        if (instruction != std::string_view::npos)
            return atLine (text, instruction, "a processing instruction after the first element begins");
        const auto ampersand = findBareAmpersand (text, pos);
        if (ampersand.isNotEmpty())
            return ampersand;
        return findMisreadTag (text, pos, OBPresetFormat::maximumDepth);
    }
}

std::unique_ptr<juce::XmlElement> OBPresetFormat::parseDocument (const juce::String& xmlText, juce::String* problem)
{
    auto refuse = [problem] (const juce::String& what) -> std::unique_ptr<juce::XmlElement>
    {
        if (problem != nullptr)
            *problem = what;
        return nullptr;
    };

    const auto unsafe = findUnsafeMarkup (xmlText);
    if (unsafe.isNotEmpty())
        return refuse (unsafe);

    // The parser takes a document cut off inside its first tag as a whole
    // one, and reads past text after the root; a complete document always
    // ends with the ">" of its root (or of a comment after it).
    if (! xmlText.trimEnd().endsWithChar ('>'))
        return refuse ("the text does not end with the last \">\" of the document: it is cut off, or text follows it");

    // Errors the parser carries on after (an unknown entity) do not refuse
    // the document; they are named all the same.
    juce::XmlDocument parser (xmlText);
    auto xml = parser.getDocumentElement();
    if (xml == nullptr)
        return refuse (parser.getLastParseError().isNotEmpty() ? parser.getLastParseError() : juce::String ("no element"));
    if (problem != nullptr)
        *problem = parser.getLastParseError();
    return xml;
}

OBPresetFormat::ReadResult OBPresetFormat::readPresetText (const juce::String& xmlText, const juce::String& sourcePath)
{
    const auto xml = parseDocument (xmlText);
    if (xml != nullptr)
        keepFirstOfRepeatedAttributes (*xml);
    if (xml == nullptr || ! isPresetRoot (*xml))
        return { {}, getParseErrorMessage (sourcePath) };

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return { {}, getParseErrorMessage (sourcePath) };

    return { tree, {} };
}

OBPresetFormat::ReadResult OBPresetFormat::readPresetFile (const juce::File& file)
{
    juce::String text;
    if (! OBRegularFile::readText (file, text))
        return { {}, getParseErrorMessage (file.getFullPathName()) };

    return readPresetText (text, file.getFullPathName());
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
