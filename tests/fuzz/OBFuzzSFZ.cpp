// SFZ import: any bytes as an SFZ file, through the reader and the preset
// builder, and the preset that comes out through the preset reader again.
#include "OBFuzzSupport.h"
#include "files/OBImportedPresetBuilder.h"
#include "files/OBSFZImporter.h"
#include "model/OBPresetFormat.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    obfuzz::initialise (false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if ((juce::int64) size > OBSFZImporter::maxFileBytes)
        return -1;

    OBImportDiagnostics diagnostics;
    diagnostics.setEchoToStandardStreams (false);

    OBSFZImporter importer (&diagnostics);
    importer.parseText (OBSFZImporter::decodeText (obfuzz::bytesOf (data, size)));

    OBImportedPresetBuilder builder (&diagnostics);
    builder.buildFromSFZ (importer.getRoot());

    if (const auto& preset = builder.getPresetTree(); preset.isValid())
    {
        OBImportedPresetBuilder::countSamples (preset);
        if (auto xml = OBPresetFormat::createPresetXml (preset))
        {
            const auto reread = OBPresetFormat::readPresetText (xml->toString(), "fuzz.obpreset");
            if (! reread.wasOk())
                std::abort();   // the importer wrote a preset that does not read back
        }
    }
    return 0;
}
