#pragma once

#include <JuceHeader.h>
#include "files/OBImportDiagnostics.h"
#include "files/OBImportResult.h"

#include <set>

// Reads an SFZ instrument (headers and opcodes as text) into an intermediate
// tree that keeps the SFZ structure: the root ("sfz") holds the <global>
// opcodes as properties and one "group" child per group, each holding its
// opcodes and one "region" child per region. Every opcode value stays text,
// under the opcode name as written; opcodes the converter does not map are
// reported (once a name) and left out. Only <global>, <group> and <region>
// are understood; there is no preprocessor. <global>, <master> and <control>
// end the current group, so a region after one of them without a <group>
// gets a group of its own. A <global> after groups reaches only the groups
// after it (copied into each, before their own opcodes). OBImportedPresetBuilder::
// buildFromSFZ turns the tree into a preset.
//
// Reading: white space is spaces, tabs and line ends; "//" starts a comment
// where a token would start, and "/*" one that runs to its "*/" wherever a
// word could start (after white space or a header). A header runs from "<" to its ">" or to the end
// of its line. Text up to the next "<" is a chunk of opcodes: a chunk without
// "=" is dropped; an opcode's value ends at its line end, at a comment, or
// before the next opcode's name (so file names with spaces stay whole); a
// value whose end cannot be told is reported and its chunk dropped.
class OBSFZImporter
{
public:
    // Node types of the intermediate tree (SFZ's own words, not the preset's).
    static const juce::Identifier sfzType;
    static const juce::Identifier groupType;
    static const juce::Identifier regionType;

    // The opcodes of a <global> that follows groups, kept apart from the
    // tree.
    static const juce::Identifier laterGlobalType;

    // Limits against hostile files: the file size and the group and region
    // nodes of one file. Real instruments stay far below them.
    static constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;
    static constexpr int maxNodes = 100000;

    // Distinct unsupported opcode names reported before the rest go unnamed.
    static constexpr size_t maxNamedOpcodes = 100;

    enum class HeaderState { none, group, region, global };

    explicit OBSFZImporter (OBImportDiagnostics* diagnostics = nullptr);

    // Reads the file whole and tokenises it; afterwards getRoot() holds the
    // instrument. Only a regular file is read (a folder, a pipe or a device
    // is refused without waiting on it). Returns false (with a failure on
    // the diagnostics) when the file cannot be read, is too large or is
    // empty; the root is then an empty "sfz" tree. A NUL character ends the
    // text: it is reported with its place.
    bool parseFile (const juce::File& file);

    // Tokenises a text that is already in memory.
    void parseText (const juce::String& text);

    void handleHeader (const juce::String& header);
    void handleOpcode (const juce::String& opcode);
    void skipWhitespace();
    void skipComments();

    const juce::ValueTree& getRoot() const { return root; }

    // The file's text by the framework's text reading: UTF-16 after a UTF-16
    // byte-order mark, else UTF-8 (a UTF-8 mark skipped), else one character
    // a byte.
    static juce::String decodeText (const juce::MemoryBlock& bytes);

    // Converts one SFZ file into a preset: reads it, builds the preset on a
    // fresh OBImportedPresetBuilder, and reports on the diagnostics of the
    // result (echoed to the standard streams unless asked not to). The
    // conversion fails when the file cannot be read, is too large, is empty,
    // or yields no region; relative sample paths in the preset are meant
    // against the result's sample folder, the SFZ file's own folder.
    static OBImportResult convertFile (const juce::File& file, bool echoToStandardStreams = true);

private:
    void tokenise();
    void reportError (const juce::String& line);
    void blankBlockComments();
    void reportDirectives();
    void reportUnsupportedOpcode (const juce::String& name);
    bool canAddNode();
    int findChunkEnd (int from);
    int findValueEnd (int from, int to, bool anotherOpcodeFollows) const;
    void startGroup();
    static void addPropertiesOf (const juce::ValueTree& source, juce::ValueTree& target);

    juce::ValueTree root;
    juce::ValueTree currentGroup;
    juce::ValueTree currentRegion;
    juce::ValueTree laterGlobal;
    juce::String text;
    int position = 0;
    HeaderState headerState = HeaderState::none;

    // The text as code points, for indexing by position.
    std::vector<juce::juce_wchar> chars;
    int cachedChunkEnd = -1;
    bool seenHeader = false;
    bool reportedEarlyOpcode = false;
    bool reportedNodeLimit = false;
    std::set<juce::String> reportedOpcodes;
    int numNodes = 0;
    OBImportDiagnostics* diagnostics = nullptr;

    JUCE_DECLARE_NON_COPYABLE (OBSFZImporter)
};
