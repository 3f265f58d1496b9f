#pragma once

#include <JuceHeader.h>
#include "files/OBImportDiagnostics.h"

#include <set>

// Builds the preset of an imported instrument. Every imported preset starts
// from the default template (an effects section and a one-page panel, see
// OBDefaultPresetTemplate) and gets its groups and samples from the importer
// that drives the builder. A builder is a local object of one import.
class OBImportedPresetBuilder
{
public:
    // Which SFZ node an opcode was read under.
    enum class SFZLevel { global, group, region };

    explicit OBImportedPresetBuilder (OBImportDiagnostics* diagnostics = nullptr);

    // Appends the template's effects section, then its user-interface
    // section, to the preset root. A text that does not parse, or a missing
    // root, appends nothing.
    void addDefaultTemplate();

    // Fills the preset from an SFZ intermediate tree (see OBSFZImporter):
    // global opcodes go onto groups, group opcodes onto each group, region
    // opcodes onto each sample.
    void buildFromSFZ (const juce::ValueTree& sfzRoot);

    // Writes the preset attributes of every opcode of one SFZ node onto one
    // preset element.
    void applySFZOpcodes (const juce::ValueTree& source, juce::ValueTree& target, SFZLevel level);

    // The preset being built; invalid until a build starts.
    const juce::ValueTree& getPresetTree() const { return presetTree; }

    juce::AudioFormatManager& getAudioFormats() { return audioFormats; }

    // Whether applySFZOpcodes maps an opcode of this name.
    static bool mapsSFZOpcode (const juce::String& opcode);

    // The sample elements under the preset's groups.
    static int countSamples (const juce::ValueTree& preset);

private:
    void report (const juce::String& line);

    juce::AudioFormatManager audioFormats;
    juce::ValueTree presetTree;
    OBImportDiagnostics* diagnostics = nullptr;

    JUCE_DECLARE_NON_COPYABLE (OBImportedPresetBuilder)
};
