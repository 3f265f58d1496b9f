#include "files/OBSFZImporter.h"
#include "files/OBImportedPresetBuilder.h"
#include "files/OBRegularFile.h"

const juce::Identifier OBSFZImporter::sfzType ("sfz");
const juce::Identifier OBSFZImporter::groupType ("group");
const juce::Identifier OBSFZImporter::regionType ("region");
const juce::Identifier OBSFZImporter::laterGlobalType ("global");

namespace
{
    bool isLineEnd (juce::juce_wchar c)     { return c == '\r' || c == '\n'; }
    bool isBlank (juce::juce_wchar c)       { return c == ' ' || c == '\t'; }
    bool isWhitespace (juce::juce_wchar c)  { return isBlank (c) || isLineEnd (c); }

    juce::String describe (const juce::File& file)
    {
        return "'" + OBImportDiagnostics::shorten (file.getFullPathName()) + "'";
    }

    bool startsWithUTF16Mark (const juce::MemoryBlock& bytes)
    {
        return bytes.getSize() >= 2 && ((bytes[0] == (char) 0xff && bytes[1] == (char) 0xfe)
                                     || (bytes[0] == (char) 0xfe && bytes[1] == (char) 0xff));
    }

    // Byte offset of the first NUL character (a zero 16-bit unit in UTF-16
    // text), -1 when there is none.
    juce::int64 findNul (const juce::MemoryBlock& bytes)
    {
        const auto* b = static_cast<const unsigned char*> (bytes.getData());
        const auto size = bytes.getSize();
        if (startsWithUTF16Mark (bytes))
        {
            for (size_t i = 2; i + 1 < size; i += 2)
                if (b[i] == 0 && b[i + 1] == 0)
                    return (juce::int64) i;
            return -1;
        }

        for (size_t i = 0; i < size; ++i)
            if (b[i] == 0)
                return (juce::int64) i;
        return -1;
    }

    // 1-based line of a byte offset, counting line feeds (in UTF-16 text
    // the feeds' units).
    int lineOfByte (const juce::MemoryBlock& bytes, juce::int64 offset)
    {
        const auto* b = static_cast<const unsigned char*> (bytes.getData());
        const bool utf16 = startsWithUTF16Mark (bytes);
        const bool littleEndian = utf16 && b[0] == 0xff;
        int line = 1;
        for (juce::int64 i = utf16 ? 2 : 0; i < offset; i += utf16 ? 2 : 1)
        {
            const bool feed = ! utf16 ? b[i] == '\n'
                            : littleEndian ? (b[i] == '\n' && b[i + 1] == 0) : (b[i] == 0 && b[i + 1] == '\n');
            line += feed ? 1 : 0;
        }
        return line;
    }
}

OBSFZImporter::OBSFZImporter (OBImportDiagnostics* sink)
    : diagnostics (sink)
{
}

void OBSFZImporter::reportError (const juce::String& line)
{
    OBImportDiagnostics::write (diagnostics, OBImportDiagnostics::Stream::error, line);
}

juce::String OBSFZImporter::decodeText (const juce::MemoryBlock& bytes)
{
    if (bytes.getSize() > (size_t) std::numeric_limits<int>::max())
        return {};
    return juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
}

bool OBSFZImporter::parseFile (const juce::File& file)
{
    root = juce::ValueTree (sfzType);
    currentGroup = {};
    currentRegion = {};

    auto failWith = [this] (const juce::String& message)
    {
        if (diagnostics != nullptr)
            diagnostics->fail (message);
        else
            reportError (message);
        return false;
    };

    // Only a regular file is read: a pipe or a device would block the
    // read, a folder has no text.
    auto contents = OBRegularFile::read (file, maxFileBytes);
    if (contents.status == OBRegularFile::Status::tooLarge)
        return failWith ("ERROR: The SFZ file " + describe (file) + " is too large to import (more than "
                         + juce::String (maxFileBytes / (1024 * 1024)) + " MB).");
    if (! contents.ok())
        return failWith ("ERROR: Unable to read the SFZ file " + describe (file) + ": " + contents.problem + ".");

    auto& bytes = contents.bytes;
    if (bytes.isEmpty())
        return failWith ("ERROR: The SFZ file " + describe (file) + " is empty.");

    // The text reading ends at a NUL character: say so, and where, rather
    // than leave the rest of the instrument out unnoticed.
    if (const auto nul = findNul (bytes); nul >= 0)
    {
        reportError ("WARNING: The SFZ file " + describe (file) + " holds a NUL character at byte "
                     + juce::String (nul) + " (line " + juce::String (lineOfByte (bytes, nul))
                     + "); the text after it is ignored.");
        bytes.setSize ((size_t) nul);
    }

    const auto decoded = decodeText (bytes);
    if (decoded.trim().isEmpty())
        return failWith ("ERROR: The SFZ file " + describe (file) + " holds no text.");

    parseText (decoded);
    return true;
}

void OBSFZImporter::parseText (const juce::String& newText)
{
    root = juce::ValueTree (sfzType);
    currentGroup = {};
    currentRegion = {};
    laterGlobal = {};
    headerState = HeaderState::none;
    seenHeader = false;
    reportedEarlyOpcode = false;
    reportedNodeLimit = false;
    reportedOpcodes.clear();
    numNodes = 0;

    text = newText;
    chars.clear();
    chars.reserve ((size_t) text.length());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        chars.push_back (p.getAndAdvance());

    // The tokeniser counts positions in a signed 32-bit integer.
    if (chars.size() >= (size_t) std::numeric_limits<int>::max())
        chars.clear();

    blankBlockComments();
    reportDirectives();
    tokenise();
}

void OBSFZImporter::blankBlockComments()
{
    // A "/*" comment becomes spaces (its line ends stay, so lines still
    // count), so that the opcodes written inside it are never read. A "/*"
    // inside a "//" comment starts nothing.
    const auto n = chars.size();
    auto startsWord = [this] (size_t i) { return i == 0 || isWhitespace (chars[i - 1]) || chars[i - 1] == '>'; };

    for (size_t i = 0; i + 1 < n; ++i)
    {
        if (chars[i] != '/' || ! startsWord (i))
            continue;

        if (chars[i + 1] == '/')
        {
            while (i + 1 < n && ! isLineEnd (chars[i + 1]))
                ++i;
            continue;
        }
        if (chars[i + 1] != '*')
            continue;

        size_t end = i + 2;
        while (end + 1 < n && ! (chars[end] == '*' && chars[end + 1] == '/'))
            ++end;
        const bool closed = end + 1 < n;
        end = closed ? end + 2 : n;

        for (auto k = i; k < end; ++k)
            if (! isLineEnd (chars[k]))
                chars[k] = ' ';

        if (! closed)
            reportError ("WARNING: A /* comment is not closed; the rest of the SFZ file is ignored.");
        i = end - 1;
    }
}

void OBSFZImporter::skipWhitespace()
{
    const auto n = (int) chars.size();
    while (position < n && isWhitespace (chars[(size_t) position]))
        ++position;
}

void OBSFZImporter::skipComments()
{
    const auto n = (int) chars.size();
    while (position + 1 < n && chars[(size_t) position] == '/' && chars[(size_t) position + 1] == '/')
    {
        while (position < n && ! isLineEnd (chars[(size_t) position]))
            ++position;
        skipWhitespace();
    }
}

int OBSFZImporter::findChunkEnd (int from)
{
    // Positions only move forward, and a chunk read again after its first
    // opcode ends at the same "<": remember it instead of searching again.
    if (cachedChunkEnd >= from)
        return cachedChunkEnd;

    const auto n = (int) chars.size();
    int end = from;
    while (end < n && chars[(size_t) end] != '<')
        ++end;
    cachedChunkEnd = end;
    return end;
}

int OBSFZImporter::findValueEnd (int from, int to, bool anotherOpcodeFollows) const
{
    // A value never runs past its line or into a "//" comment.
    int limit = to;
    for (int i = from; i < to; ++i)
    {
        const auto c = chars[(size_t) i];
        if (isLineEnd (c)
             || (c == '/' && i + 1 < to && chars[(size_t) i + 1] == '/' && i > from && isBlank (chars[(size_t) i - 1])))
        {
            limit = i;
            break;
        }
    }

    if (! anotherOpcodeFollows)
        return limit;

    if (limit == to)
    {
        // The next opcode's name is the last word before its "=": the value
        // ends at the blanks in front of it, so that values holding spaces
        // (sample file names) stay whole.
        int nameStart = to;
        while (nameStart > from && ! isBlank (chars[(size_t) nameStart - 1]))
            --nameStart;
        if (nameStart == from)
            return -1;

        limit = nameStart - 1;
        while (limit > from && isBlank (chars[(size_t) limit - 1]))
            --limit;
    }

    return limit > from ? limit : -1;
}

void OBSFZImporter::tokenise()
{
    const auto n = (int) chars.size();
    position = 0;
    cachedChunkEnd = -1;

    juce::String pending;
    bool pendingIsHeader = false;

    auto flush = [&]
    {
        if (pending.isEmpty())
            return;
        const auto token = pending;
        pending = {};
        if (pendingIsHeader)
            handleHeader (token);
        else
            handleOpcode (token);
    };

    auto substring = [this] (int from, int to)
    {
        return juce::String (juce::CharPointer_UTF32 (chars.data() + from),
                             juce::CharPointer_UTF32 (chars.data() + to));
    };

    auto find = [this] (juce::juce_wchar c, int from, int to)
    {
        for (int i = from; i < to; ++i)
            if (chars[(size_t) i] == c)
                return i;
        return -1;
    };

    for (;;)
    {
        if (position >= n)
        {
            flush();
            break;
        }

        skipWhitespace();
        skipComments();

        if (position >= n)
        {
            flush();
            break;
        }

        if (chars[(size_t) position] == '<')
        {
            flush();

            // A header runs to its ">" (taken), or to a line end or the end
            // of the text (not taken); the position stays on its last place.
            const int start = position;
            int end = start;
            while (position < n)
            {
                const auto c = chars[(size_t) position];
                if (isLineEnd (c))
                    break;
                if (c == '>')
                {
                    end = position + 1;
                    break;
                }
                end = ++position;
            }

            pending = substring (start, end);
            pendingIsHeader = true;
        }
        else
        {
            flush();

            // A chunk runs up to the next "<". Its first opcode's value ends
            // at a space or line end when another "=" follows; the rest of
            // the chunk is read again from there.
            const int start = position;
            const int end = findChunkEnd (start);
            position = end - 1;

            const int firstEquals = find ('=', start, end);
            if (firstEquals >= 0)
            {
                const int secondEquals = find ('=', firstEquals + 1, end);
                const bool anotherFollows = secondEquals >= 0;
                const int valueEnd = findValueEnd (firstEquals + 1, anotherFollows ? secondEquals : end, anotherFollows);

                if (valueEnd < 0)
                {
                    reportError ("ERROR: Unable to determine the end of the opcode's value.");
                }
                else
                {
                    pending = substring (start, valueEnd);
                    pendingIsHeader = false;

                    // Read on from the value's end when another opcode
                    // follows; otherwise the rest holds no opcode.
                    if (anotherFollows)
                        position = valueEnd - 1;
                }
            }
        }

        ++position;
    }
}

bool OBSFZImporter::canAddNode()
{
    if (numNodes < maxNodes)
    {
        ++numNodes;
        return true;
    }

    if (! reportedNodeLimit)
    {
        reportedNodeLimit = true;
        reportError ("ERROR: The SFZ file holds more than " + juce::String (maxNodes)
                     + " groups and regions; the rest are ignored.");
    }
    return false;
}

void OBSFZImporter::handleHeader (const juce::String& header)
{
    seenHeader = true;

    // A header above the group level ends the current group: a region that
    // follows it without a "<group>" of its own takes nothing from the group
    // before it (the unsupported ones' opcodes are dropped, as always).
    if (header == "<global>" || header == "<master>" || header == "<control>")
        currentGroup = {};

    if (header == "<global>")
    {
        headerState = HeaderState::global;

        // The root's opcodes reach every group. Once groups exist, a global
        // reaches only the groups after it: the earlier groups take the
        // root's opcodes as their own, and the later ones copy this one's.
        if (laterGlobal.isValid())
        {
            laterGlobal.removeAllProperties (nullptr);
        }
        else if (root.getNumChildren() > 0)
        {
            for (auto group : root)
            {
                const auto own = group.createCopy();
                group.copyPropertiesFrom (root, nullptr);
                addPropertiesOf (own, group);
            }
            root.removeAllProperties (nullptr);
            laterGlobal = juce::ValueTree (laterGlobalType);
        }
    }
    else if (header == "<group>")
    {
        if (! canAddNode())
        {
            headerState = HeaderState::none;
            return;
        }

        headerState = HeaderState::group;
        startGroup();
    }
    else if (header == "<region>")
    {
        if (! currentGroup.isValid())
        {
            if (! canAddNode())
            {
                headerState = HeaderState::none;
                return;
            }
            startGroup();
        }

        if (! canAddNode())
        {
            headerState = HeaderState::none;
            return;
        }

        headerState = HeaderState::region;
        currentRegion = juce::ValueTree (regionType);
        currentGroup.appendChild (currentRegion, nullptr);
    }
    else
    {
        headerState = HeaderState::none;
        reportError ("The header '" + OBImportDiagnostics::shorten (header) + "' is unsupported by SFZ2OB!");
    }
}

void OBSFZImporter::startGroup()
{
    // After a later <global>, the group starts with its opcodes; its own
    // replace them in their places.
    currentGroup = juce::ValueTree (groupType);
    if (laterGlobal.isValid())
        addPropertiesOf (laterGlobal, currentGroup);
    root.appendChild (currentGroup, nullptr);
}

void OBSFZImporter::addPropertiesOf (const juce::ValueTree& source, juce::ValueTree& target)
{
    // In the source's order after the target's own; a name the target has
    // already keeps its place and takes the source's value.
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto name = source.getPropertyName (i);
        target.setProperty (name, source[name], nullptr);
    }
}

void OBSFZImporter::handleOpcode (const juce::String& opcode)
{
    if (headerState == HeaderState::none)
    {
        if (! seenHeader && ! reportedEarlyOpcode)
        {
            reportedEarlyOpcode = true;
            reportError ("WARNING: Opcodes before the first header are ignored by SFZ2OB.");
        }
        return;
    }

    const auto name = opcode.upToFirstOccurrenceOf ("=", false, false);
    if (name.isEmpty())
        return;

    auto value = opcode.fromFirstOccurrenceOf ("=", false, false);
    auto end = value.getCharPointer().findTerminatingNull();
    const auto begin = value.getCharPointer();
    while (end != begin)
    {
        auto previous = end;
        --previous;
        if (! isWhitespace (*previous))
            break;
        end = previous;
    }
    value = juce::String (begin, end);

    auto& target = headerState == HeaderState::global ? (laterGlobal.isValid() ? laterGlobal : root)
                 : headerState == HeaderState::group  ? currentGroup
                                                      : currentRegion;

    // Only the opcodes the converter maps are kept: every distinct name
    // would otherwise become a pooled identifier for the life of the
    // process, and a hostile file holds millions of them.
    if (! OBImportedPresetBuilder::mapsSFZOpcode (name))
    {
        reportUnsupportedOpcode (name);
        return;
    }

    const juce::Identifier key (name);
    target.setProperty (key, value, nullptr);
}

void OBSFZImporter::reportUnsupportedOpcode (const juce::String& name)
{
    if (reportedOpcodes.count (name) != 0 || reportedOpcodes.size() > maxNamedOpcodes)
        return;

    reportedOpcodes.insert (name);
    if (reportedOpcodes.size() > maxNamedOpcodes)
        reportError ("WARNING: Further unsupported opcodes are not named.");
    else
        reportError ("WARNING: The opcode '" + OBImportDiagnostics::shorten (name) + "' is unsupported by SFZ2OB and is ignored.");
}

void OBSFZImporter::reportDirectives()
{
    // Preprocessor directives are not expanded: their text is read like any
    // other. Say so, since an unexpanded include leaves regions out.
    const auto n = chars.size();
    size_t lineStart = 0;
    while (lineStart < n)
    {
        size_t lineEnd = lineStart;
        while (lineEnd < n && ! isLineEnd (chars[lineEnd]))
            ++lineEnd;

        size_t first = lineStart;
        while (first < lineEnd && (chars[first] == ' ' || chars[first] == '\t'))
            ++first;

        if (first < lineEnd && chars[first] == '#')
        {
            const juce::String line (juce::CharPointer_UTF32 (chars.data() + first),
                                     juce::CharPointer_UTF32 (chars.data() + lineEnd));
            if (line.startsWith ("#include") || line.startsWith ("#define"))
                reportError ("WARNING: The directive '" + OBImportDiagnostics::shorten (line.trimEnd())
                             + "' is unsupported by SFZ2OB and is not expanded.");
        }

        lineStart = lineEnd + 1;
    }
}

OBImportResult OBSFZImporter::convertFile (const juce::File& file, bool echoToStandardStreams)
{
    OBImportResult result;
    result.sourceFile = file;
    result.sampleFolder = file.getParentDirectory();
    result.diagnostics.setEchoToStandardStreams (echoToStandardStreams);

    OBSFZImporter importer (&result.diagnostics);
    if (! importer.parseFile (file))
        return result;

    OBImportedPresetBuilder builder (&result.diagnostics);
    builder.buildFromSFZ (importer.getRoot());
    builder.reportMissingSamples (result.sampleFolder);
    result.preset = builder.getPresetTree();
    result.numSamples = OBImportedPresetBuilder::countSamples (result.preset);

    if (result.numSamples == 0)
        result.diagnostics.fail ("ERROR: The SFZ file " + describe (file) + " holds no region that could be imported.");

    return result;
}
