#pragma once

#include <JuceHeader.h>
#include "files/OBImportDiagnostics.h"

// The outcome of converting one instrument file into a preset: the preset
// tree, the reports the converter wrote, and whether the conversion failed.
// A failed conversion may still carry a preset (an instrument without a
// single region, say); a caller should not load it as if it had succeeded.
class OBImportResult
{
public:
    // The converted preset; invalid when the file could not be read at all.
    juce::ValueTree preset;
    OBImportDiagnostics diagnostics;

    // The instrument file, and the folder against which the preset's relative
    // sample paths are meant (the instrument file's folder).
    juce::File sourceFile;
    juce::File sampleFolder;

    // The sample elements the preset holds.
    int numSamples = 0;

    bool succeeded() const { return preset.isValid() && ! diagnostics.hasFailed(); }

    // The instrument file's name without its last extension.
    juce::String getPresetName() const;

    // The preset as an XML element (null when there is none).
    std::unique_ptr<juce::XmlElement> createXml() const;
};
