/*
 * Derives the preset's name and XML from a conversion's outcome.
 */
#include "files/OBImportResult.h"

juce::String OBImportResult::getPresetName() const
{
    const auto name = sourceFile.getFileName();
    // "Grand.v2.sfz" gives "Grand.v2"; ".sfz" gives an empty name.
    return name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;
}

std::unique_ptr<juce::XmlElement> OBImportResult::createXml() const
{
    return preset.isValid() ? preset.createXml() : nullptr;
}
