#pragma once

#include <JuceHeader.h>
#include "model/OBVersionNumber.h"

// The preset document: one XML document whose root element is
// "Ombrellophone" (compared ignoring case), read into the preset state tree
// with every element and attribute kept, and written back from it.
class OBPresetFormat
{
public:
    static constexpr const char* rootTagName = "Ombrellophone";
    static constexpr const char* fileExtension = ".obpreset";

    // The root attribute naming the oldest program version a preset needs.
    static const juce::Identifier minVersion;

    // How far below the root saving removes run-time ("_") attributes.
    static constexpr int runTimeAttributeDepth = 10;

    //==============================================================================
    struct ReadResult
    {
        juce::ValueTree tree;      // invalid when the document was refused
        juce::String errorMessage; // the text to show the user when refused

        bool wasOk() const noexcept { return tree.isValid(); }
    };

    // How deep elements may nest in a document read from outside.
    static constexpr int maximumDepth = 256;

    // Parses a document that comes from outside (a preset, a host's state, a
    // library's information file), or gives null without parsing it when it
    // holds markup the framework's parser cannot take safely: a document type
    // declaration, a processing instruction after the prolog, elements
    // nested deeper than maximumDepth, or markup the parser misreads without
    // reporting it (an attribute value without quotes, a closing tag without
    // its ">", markup after the root has ended, an "&" that begins no
    // entity). Text cut off inside
    // its first tag (which the parser takes for a whole document), text
    // after the root and text the parser refuses give null too. When it
    // gives null, problem (if given) says what was wrong, with the line where
    // that is known; when it gives a document, problem names what the parser
    // read past (an unknown entity, kept as its bare name), or is empty.
    static std::unique_ptr<juce::XmlElement> parseDocument (const juce::String& xmlText, juce::String* problem = nullptr);

    // Parses the text and builds the tree. Text that is not well-formed XML or
    // whose root is not the preset root is refused with
    // getParseErrorMessage (sourcePath).
    static ReadResult readPresetText (const juce::String& xmlText, const juce::String& sourcePath);

    // The same for a file (a missing or unreadable file is refused the same way).
    static ReadResult readPresetFile (const juce::File& file);

    // "Unable to parse XML from Ombrellophone preset file: " + the full path.
    static juce::String getParseErrorMessage (const juce::String& fullPath);

    static bool isPresetRoot (const juce::XmlElement& element);

    // Whether the document's text holds comments, or its elements text or
    // CDATA: the preset tree keeps elements and attributes only, so these
    // are not written back when the preset is saved.
    static bool holdsCommentsOrText (const juce::String& xmlText, const juce::XmlElement& document);

    // Removes every repeat of an attribute that an element already holds, so
    // that each element keeps the first value of each name. Every reader
    // takes the first, but a tree built with the repeats would be saved with
    // the last (an edit of the value would be lost). Gives the first repeat
    // found (in document order) as "<tag> holds name twice", or empty.
    static juce::String keepFirstOfRepeatedAttributes (juce::XmlElement& document);

    //==============================================================================
    // The tree as a document for a preset file: the same elements, attributes
    // and order, with the run-time attributes removed (see below).
    static std::unique_ptr<juce::XmlElement> createPresetXml (const juce::ValueTree& tree);

    // Removes every attribute whose name begins with "_" from the element and
    // its descendants down to depthBudget levels below it; deeper elements
    // keep theirs.
    static void stripRunTimeAttributes (juce::XmlElement& element, int depthBudget = runTimeAttributeDepth);

    //==============================================================================
    // True when a preset's `minVersion` names a newer program than the given
    // one (by default this program, 1.13.0). Parts are compared as integers,
    // missing parts count as 0; empty text never asks for a newer program.
    static bool needsNewerProgram (const juce::String& minVersion);
    static bool needsNewerProgram (const juce::String& minVersion, const OBVersionNumber& programVersion);

    //==============================================================================
    // The eight single children of the root, in their order: ui, effects,
    // groups, tags, buses, midi, modulators, noteSequences.
    static const juce::Array<juce::Identifier>& getRootChildTypes();

    // Appends any missing root child (empty, in the order above) and an empty
    // `effects` child to every group and bus that lacks one. No undo.
    static void addMissingChildren (juce::ValueTree& root);

private:
    OBPresetFormat() = delete;
};
