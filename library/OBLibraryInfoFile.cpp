/*
 * Reads and writes the small XML file that describes a sample-library folder, and recognises
 * library and preset paths. Reading and writing both start from the same parse of the file on
 * disk, which gives nothing when the file can't be read, doesn't parse or has another root
 * element. A read then leaves the caller's values as they were, while a write starts from an empty
 * root. Nothing is kept between calls.
 */
#include "library/OBLibraryInfoFile.h"
#include "model/OBAsciiCase.h"
#include "files/OBFileReplace.h"
#include "files/OBRegularFile.h"
#include "model/OBPresetFormat.h"
#include "processor/OBLogger.h"

namespace
{
    std::unique_ptr<juce::XmlElement> readRoot (const juce::File& folder)
    {
        auto file = folder.getChildFile (OBLibraryInfoFile::fileName);
        juce::String text;
        if (! OBRegularFile::readText (file, text))
            return nullptr;
        auto xml = OBPresetFormat::parseDocument (text);
        if (xml == nullptr || ! xml->hasTagName (OBLibraryInfoFile::rootElement))
            return nullptr;
        return xml;
    }

    // Logs at once on the message thread and otherwise posts a copy of the text there, since the
    // caller's string may be gone when the posted call runs. With no message manager the text is
    // dropped.
    void logErrorFromAnyThread (const juce::String& text)
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm == nullptr)
            return;
        if (mm->isThisTheMessageThread())
            OBLogger::logError (text);
        else
            juce::MessageManager::callAsync ([text] { OBLogger::logError (text); });
    }
}

void OBLibraryInfoFile::read (const juce::File& folder, juce::String& name, juce::String& productId,
                              juce::URL& coverArt, OBVersionNumber& version)
{
    auto xml = readRoot (folder);
    if (xml == nullptr)
        return;

    if (xml->hasAttribute ("name"))
        name = xml->getStringAttribute ("name");
    if (xml->hasAttribute ("productId"))
        productId = xml->getStringAttribute ("productId");
    // An empty version counts as absent, whereas a present but empty name or productId replaces
    // the caller's value.
    if (xml->getStringAttribute ("version").isNotEmpty())
        version = OBVersionNumber (xml->getStringAttribute ("version"));
    // The cover art is a path inside the folder: an absolute path or one
    // leading out of the folder is not taken.
    if (xml->hasAttribute ("coverArt"))
    {
        const auto relative = xml->getStringAttribute ("coverArt").replaceCharacter ('\\', '/');
        // getChildFile resolves "..", so "../cover.png" lands beside the folder and fails the
        // child test below.
        const auto cover = folder.getChildFile (relative);
        if (relative.isNotEmpty() && ! juce::File::isAbsolutePath (relative) && cover.isAChildOf (folder))
            coverArt = juce::URL (cover);
    }
}

bool OBLibraryInfoFile::write (const juce::File& folder, const juce::String& name, const juce::String& productId,
                               const juce::URL& coverArt, const OBVersionNumber& version)
{
    if (! folder.isDirectory() && ! OBAsciiCase::equal (folder.getFileExtension(), ".obbundle"))
        return false;

    auto xml = readRoot (folder);
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> (rootElement);

    xml->setAttribute ("name", name);
    // An empty id, a cover outside the folder or a zero version is skipped, not cleared: a value
    // already in the file stays.
    if (productId.isNotEmpty())
        xml->setAttribute ("productId", productId);
    if (coverArt.isLocalFile() && coverArt.getLocalFile().isAChildOf (folder))
        xml->setAttribute ("coverArt", coverArt.getLocalFile().getRelativePathFrom (folder).replaceCharacter ('\\', '/'));
    if (! version.isZero())
        xml->setAttribute ("version", version.toString());

    auto file = folder.getChildFile (fileName);
    auto options = juce::XmlElement::TextFormat().withoutHeader();
    options.lineWrapLength = 60;
    options.newLineChars = "\r\n";
    const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n" + xml->toString (options);

    if (juce::String existing; OBRegularFile::readText (file, existing) && existing == text)
        return true;

    // sizeInBytes counts the terminating zero, which must stay out of the file: "abc" measures 4
    // and 3 are written.
    const auto bytes = text.toUTF8();
    if (! OBFileReplace::replaceWithData (file, bytes.getAddress(), bytes.sizeInBytes() - 1))
    {
        logErrorFromAnyThread ("Unable to write a OBLibraryInfo.xml file to " + file.getFullPathName());
        return false;
    }
    return true;
}

bool OBLibraryInfoFile::isSampleLibrary (const juce::File& file)
{
    const auto extension = file.getFileExtension();
    if (OBAsciiCase::equal (extension, ".oblibrary") || OBAsciiCase::equal (extension, ".obbundle"))
        return true;
    return file.isDirectory() && file.getChildFile (fileName).existsAsFile();
}

bool OBLibraryInfoFile::isPresetFile (const juce::File& file)
{
    // A folder with this ending is refused, unlike in the library test, where the ending alone is
    // enough.
    return file.existsAsFile() && OBAsciiCase::equal (file.getFileExtension(), ".obpreset");
}
